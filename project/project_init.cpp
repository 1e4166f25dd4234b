#include "project/project_init.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "image/image_formats.h"
#include "platform/errors.h"

#include "project/project_file.h"

namespace orvane {
namespace {

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `path` relative to `root`, with '/' between parts ("." for the root itself).
std::string RelativeText(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::string relative = PathToUtf8(path.lexically_relative(root));
  std::replace(relative.begin(), relative.end(), '\\', '/');  // Windows' separator
  return relative.empty() ? "." : relative;
}

// Whether a file named `name` is part of a source folder: its centre list, a frame file
// "q_k<extension>" of a one-frame format or an action file "q<extension>" of a whole-action
// format (any case).
bool IsSourceFileName(const std::string& name) {
  const std::string lower = LowerCase(name);
  if (lower == "liste.txt") return true;
  for (const ImageFormat& format : ImageFormats()) {
    if (!lower.ends_with(format.extension)) continue;
    const std::string_view stem =
        std::string_view(lower).substr(0, lower.size() - format.extension.size());
    if (format.holds == FileHolds::kWholeAction) {
      if (IsDigits(stem)) return true;
      continue;
    }
    const std::size_t underscore = stem.find('_');
    if (underscore != std::string_view::npos && IsDigits(stem.substr(0, underscore)) &&
        IsDigits(stem.substr(underscore + 1))) {
      return true;
    }
  }
  return false;
}

// Whether a file named `name` is a whole animation of its own: an Aseprite file not named as
// an action. A lone GIF is left out: it is as often a preview (`orvane render` writes them) as
// a source, so the user adds it by hand.
bool IsAnimationFileName(const std::string& name) {
  const std::string lower = LowerCase(name);
  for (const std::string_view extension :
       {std::string_view(".aseprite"), std::string_view(".ase")}) {
    if (lower.ends_with(extension) &&
        !IsDigits(std::string_view(lower).substr(0, lower.size() - extension.size()))) {
      return true;
    }
  }
  return false;
}

// The sources `folder` holds, relative to `root`: the folder itself when it holds source
// files; otherwise each Aseprite file in it (in a source folder, an Aseprite file beside the
// frames is taken for the file they were exported from).
void AddSourcesOf(const std::filesystem::path& folder, const std::filesystem::path& root,
                  std::vector<std::string>& sources) {
  std::error_code error;
  std::vector<std::filesystem::path> animationFiles;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = PathToUtf8(entry.path().filename());
    std::error_code kindError;
    if (!entry.is_regular_file(kindError)) continue;
    if (IsSourceFileName(name)) {
      sources.push_back(RelativeText(folder, root));
      return;
    }
    if (IsAnimationFileName(name)) animationFiles.push_back(entry.path());
  }
  for (const std::filesystem::path& file : animationFiles) {
    sources.push_back(RelativeText(file, root));
  }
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

std::vector<std::string> FindSources(const std::filesystem::path& folder) {
  std::vector<std::string> sources;
  AddSourcesOf(folder, folder, sources);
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
    AddSourcesOf(at->path(), folder, sources);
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
    std::string name = source == "." ? "animation" : source;
    if (IsAnimationFileName(name)) name = PathToUtf8(PathFromUtf8(name).replace_extension());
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
  const std::string text = StartingProjectText(FindSources(folder));
  // A project file written by someone else after the check above is never replaced.
  const std::unique_ptr<OutputFile> output = files.CreateNew(file);
  output->Write(text.data(), text.size());
  output->Commit();
  return file;
}

}  // namespace orvane
