#include "project/project_init.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/errors.h"

#include "project/project_file.h"

namespace orvane {
namespace {

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "q_k.bmp" or "q_k.png", any case.
bool IsFrameFileName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.size() < 4) return false;
  const std::string extension = name.substr(name.size() - 4);
  if (extension != ".bmp" && extension != ".png") return false;
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t underscore = stem.find('_');
  return underscore != std::string::npos && IsDigits(stem.substr(0, underscore)) &&
         IsDigits(stem.substr(underscore + 1));
}

bool HoldsSource(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = PathToUtf8(entry.path().filename());
    if (name == "liste.txt" || IsFrameFileName(name)) return true;
  }
  return false;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::vector<std::string> FindSourceFolders(const std::filesystem::path& folder) {
  std::vector<std::string> sources;
  if (HoldsSource(folder)) sources.push_back(".");
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  if (error)
    throw FileError(DisplayPath(folder) + ": cannot read folder (" + error.message() + ")");
  for (auto at = walk; at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
    if (error) break;
    if (!at->is_directory(error)) continue;
    if (PathToUtf8(at->path().filename()).starts_with(".")) {
      at.disable_recursion_pending();
      continue;
    }
    if (HoldsSource(at->path())) {
      std::string relative = PathToUtf8(at->path().lexically_relative(folder));
      std::replace(relative.begin(), relative.end(), '\\', '/');  // Windows' separator
      sources.push_back(std::move(relative));
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::string StartingProjectText(const std::vector<std::string>& sources) {
  std::string text =
      "# orvane build: each [[animation]] turns one source into one VD file. Paths are relative\n"
      "# to this file. Fill in the animation type (high, low or other): once under [defaults]\n"
      "# for every animation, or as type = \"...\" in an [[animation]] of its own.\n"
      "[defaults]\n"
      "# type = \"low\"\n"
      "# reduce-colours = false\n";
  for (const std::string& source : sources) {
    const std::string name = source == "." ? "animation" : source;
    text += "\n[[animation]]\nsource = " + Quoted(source) +
            "\noutput = " + Quoted("out/" + name + ".vd") + "\n";
  }
  return text;
}

std::filesystem::path WriteStartingProject(const std::filesystem::path& folder, Files& files) {
  const std::filesystem::path file = (folder / kProjectFileName).lexically_normal();
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    throw ProjectError(DisplayPath(file) +
                       ": a project file is already there; it is left as it is");
  }
  const std::string text = StartingProjectText(FindSourceFolders(folder));
  const std::unique_ptr<OutputFile> output = files.CreateReplacing(file);
  output->Write(text.data(), text.size());
  output->Commit();
  return file;
}

}  // namespace orvane
