#include "ui/core/viewer_launch.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "conversion/source_folder.h"
#include "platform/files.h"

namespace orvane::viewer {
namespace {

constexpr std::string_view kUsage =
    "Usage: orvane-gui [FILE.vd | --preview FOLDER --type high|low|other]";

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// high, low, other (any case) or their positions 0, 1, 2.
std::optional<AnimationType> TypeNamed(std::string_view text) {
  const std::string lower = Lower(text);
  for (const AnimationType& type : kAnimationTypes) {
    if (lower == Lower(type.name) || lower == std::to_string(type.position)) return type;
  }
  return std::nullopt;
}

std::optional<ViewerSource> Fail(std::string& error, std::string reason) {
  error = std::move(reason);
  error += "\n";
  error += kUsage;
  return std::nullopt;
}

}  // namespace

std::optional<ViewerSource> ViewerSourceFromArguments(const std::vector<std::string>& utf8Args,
                                                      std::string& error) {
  error.clear();
  if (utf8Args.empty()) return std::nullopt;
  if (utf8Args.size() == 1 && !utf8Args[0].starts_with("--")) {
    ViewerSource source;
    source.vdFile = PathFromUtf8(utf8Args[0]);
    return source;
  }
  std::optional<std::string> folder;
  std::optional<std::string> typeText;
  for (std::size_t i = 0; i < utf8Args.size(); i += 2) {
    const std::string& option = utf8Args[i];
    if (option != "--preview" && option != "--type") return Fail(error, "Unknown argument " + option);
    if (i + 1 == utf8Args.size()) return Fail(error, option + " needs a value");
    (option == "--preview" ? folder : typeText) = utf8Args[i + 1];
  }
  if (!folder) return Fail(error, "--type needs --preview FOLDER");
  if (!typeText) return Fail(error, "--preview needs --type");
  const std::optional<AnimationType> type = TypeNamed(*typeText);
  if (!type) return Fail(error, "Unknown animation type " + *typeText);
  ViewerSource source;
  source.folder = SourceFolder(*folder);
  source.type = *type;
  return source;
}

}  // namespace orvane::viewer
