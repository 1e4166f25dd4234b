#pragma once
// Helpers shared by the tests: temporary folders, small files and bitmaps, the BMP suite.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/bitmap.h"

namespace orvane::testing {

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose shadow memory makes
// limits on a process's address space (RLIMIT_AS) unusable.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A fresh empty folder under the system's temporary folder, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  std::string text() const { return path_.string(); }  // the folder as a directory text

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& path);

// A bitmap of width x height with every pixel `fill` (0x00BBGGRR).
Bitmap MakeBitmap(std::uint32_t width, std::uint32_t height, std::uint32_t fill = 0);
// A bitmap drawn from rows of characters: '.' black (background), 'W' white (background), and
// other characters from `colours`, looked up by their position in `keys`.
Bitmap BitmapFromRows(std::initializer_list<std::string_view> rows, std::string_view keys = "",
                      std::initializer_list<std::uint32_t> colors = {});
// Writes `bitmap` as a 24-bit BMP file.
void WriteBmp(const std::filesystem::path& path, const Bitmap& bitmap);

// The BMP suite's folder: $ORVANE_BMPSUITE, else the built-in default beside the project.
// Nothing when it does not exist. When $ORVANE_REQUIRE_BMPSUITE is set, a missing suite fails
// the calling test instead of letting it skip.
std::optional<std::filesystem::path> BmpSuiteDir();

// Failures of the system whose reason texts the file layer passes on.
enum class SystemFailure {
  kNoSuchFile,    // the file is missing (its folder exists)
  kNoSuchFolder,  // a folder on the way is missing
  kAccessDenied,  // the file may not be written
};

// The reason text the file layer gives for `failure`, in the system's own words: strerror's
// text on POSIX ("No such file or directory"), FormatMessage's on Windows ("The system cannot
// find the file specified", without the full stop).
std::string SystemReason(SystemFailure failure);

}  // namespace orvane::testing
