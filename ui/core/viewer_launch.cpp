/*
 * Turns three ways of opening the viewer into one ViewerSource: program arguments, the main
 * window's preview request and a dropped or chosen whole-animation file. ParseViewerLaunch settles
 * the cases of no argument and of a single plain path itself and hands the rest to ParseOptions,
 * which walks the list with TakeOption. Bad arguments come back as a launch of kind kInvalid with
 * its text, not as an exception. The functions share no state, and extensions and type names are
 * compared in lower case.
 */
#include "ui/core/viewer_launch.h"

#include <algorithm>
#include <cctype>

#include "conversion/run.h"
#include "platform/files.h"

namespace orvane::viewer {
namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which the bytes of non-ASCII UTF-8 text can be where char is signed.
std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

ViewerLaunch Invalid(std::string reason) {
  ViewerLaunch launch;
  launch.kind = ViewerLaunch::Kind::kInvalid;
  launch.error = std::move(reason) + "\n" + std::string(kLaunchUsage);
  return launch;
}

ViewerLaunch ViewerOn(ViewerSource source) {
  ViewerLaunch launch;
  launch.kind = ViewerLaunch::Kind::kViewer;
  launch.source = std::move(source);
  return launch;
}

// An option's value: "--name=value" or "--name value" (taking the next argument).
// Returns nothing when `arguments[index]` is not the option `name`.
struct OptionValue {
  std::optional<std::string> value;  // nothing when the value is missing
};
// Tells three cases apart: nothing when the argument is another option, an OptionValue without a
// value when the option comes last, and one with its value otherwise. "--type=" counts as a value
// that is empty, not as a missing one.
std::optional<OptionValue> TakeOption(const std::vector<std::string>& arguments, std::size_t& index,
                                      std::string_view name) {
  const std::string& argument = arguments[index];
  if (argument == name) {
    if (index + 1 >= arguments.size()) return OptionValue{};
    // Moves the caller's index onto the value, so that the loop's own step then passes it. For
    // "--preview DIR --type low" the loop sees index 0, then index 2.
    ++index;
    return OptionValue{arguments[index]};
  }
  // The "=" right after the name keeps a longer word such as "--typeface" from passing as
  // "--type". The size test comes first so that this position exists.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    return OptionValue{argument.substr(name.size() + 1)};
  }
  return std::nullopt;
}

// Collects both options before judging them, which lets them come in either order. When an option
// is repeated, the later value wins.
ViewerLaunch ParseOptions(const std::vector<std::string>& arguments) {
  std::optional<std::string> folder;
  std::optional<std::string> typeText;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (auto preview = TakeOption(arguments, i, "--preview")) {
      if (!preview->value || preview->value->empty()) return Invalid("--preview needs a folder");
      folder = preview->value;
    } else if (auto type = TakeOption(arguments, i, "--type")) {
      if (!type->value) return Invalid("--type needs high, low or other");
      typeText = type->value;
    } else {
      return Invalid("Unexpected argument: " + arguments[i]);
    }
  }
  if (!folder) return Invalid("--type is only for --preview DIR");
  if (!typeText) return Invalid("--preview needs --type high, low or other");
  const std::optional<AnimationType> type = AnimationTypeFromText(*typeText);
  if (!type) return Invalid("Unknown animation type: " + *typeText + " (high, low or other)");
  ViewerSource source;
  source.folder = SourceFolder::FromPath(PathFromUtf8(*folder));
  source.type = *type;
  return ViewerOn(std::move(source));
}

}  // namespace

std::optional<AnimationType> AnimationTypeFromText(std::string_view text) {
  const std::string lower = Lowercase(text);
  for (const AnimationType& type : kAnimationTypes) {
    if (lower == Lowercase(type.name) || lower == std::to_string(type.position)) return type;
  }
  return std::nullopt;
}

ViewerLaunch ParseViewerLaunch(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return ViewerLaunch{};
  // A lone argument starting with "-" goes on to the options, so "--preview=DIR" by itself gets
  // the message that --type is needed. A plain path that is no animation file is taken as a VD
  // file without looking at its extension.
  if (arguments.size() == 1 && !arguments.front().starts_with("-")) {
    const std::filesystem::path file = PathFromUtf8(arguments.front());
    if (IsAnimationFile(file)) return ViewerOn(AnimationFileSource(file));
    ViewerSource source;
    source.vdFile = PathFromUtf8(arguments.front());
    return ViewerOn(std::move(source));
  }
  return ParseOptions(arguments);
}

FolderPreviewRequest PreviewFolderRequest(std::string_view directoryText, int selectorPosition) {
  FolderPreviewRequest request;
  const std::optional<AnimationType> type = AnimationTypeAt(selectorPosition);
  if (!type) {
    request.message = kMessageNoType;
    return request;
  }
  ViewerSource source;
  source.folder = SourceFolder(std::string(directoryText));
  source.type = *type;
  request.source = std::move(source);
  return request;
}

DropAction ActionForDrop(const std::filesystem::path& path, bool isDirectory) {
  // Tested before the extension, so a folder named "walk.vd" fills the path field and does not
  // open the viewer.
  if (isDirectory) return DropAction::kFillPath;
  const std::string extension = Lowercase(PathToUtf8(path.extension()));
  if (extension == ".vd") return DropAction::kOpenViewer;
  if (extension == ".toml") return DropAction::kOpenProject;
  if (IsAnimationFile(path)) return DropAction::kOpenAnimationFile;
  return DropAction::kIgnore;
}

bool IsAnimationFile(const std::filesystem::path& path) {
  const std::string extension = Lowercase(PathToUtf8(path.extension()));
  return extension == ".aseprite" || extension == ".ase" || extension == ".gif";
}

ViewerSource AnimationFileSource(const std::filesystem::path& file, int selectorPosition) {
  ViewerSource source;
  source.folder = SourceFolder::FromPath(file);
  // A position that names no type, such as -1, falls through to the third entry of kAnimationTypes
  // and leaves a notice for the viewer to show.
  if (const std::optional<AnimationType> chosen = AnimationTypeAt(selectorPosition)) {
    source.type = *chosen;
    return source;
  }
  source.type = kAnimationTypes[2];
  source.notice = "Opened as type Other (" + std::to_string(source.type.actionCount) +
                  " actions): no type was chosen";
  return source;
}

}  // namespace orvane::viewer
