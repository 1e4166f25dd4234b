// Path conversions shared by every file layer.
#include "platform/files.h"

#include <system_error>

namespace orvane {

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string DisplayPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return PathToUtf8(error ? path : full);
}

std::optional<std::uint64_t> FreeSpaceFor(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path existing = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  while (!std::filesystem::exists(existing, error)) {
    if (!existing.has_relative_path()) return std::nullopt;  // not even the root exists
    existing = existing.parent_path();
  }
  const std::filesystem::space_info space = std::filesystem::space(existing, error);
  if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return space.available;
}

}  // namespace orvane
