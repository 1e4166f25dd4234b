/*
 * Gives tests scratch folders, whole-file reading and writing, bitmaps drawn from text, and the
 * system's own error texts. Bitmaps bound for disk are encoded by WriteBmp and pass through the
 * byte-vector WriteFile to the text one, where the stream is opened and checked. The file and
 * bitmap helpers report trouble by throwing, whereas BmpSuiteDir returns nothing and may also
 * record a test failure.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "image/bmp_writer.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_api.h"
#endif

namespace orvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("orvane-test-" + std::to_string(random()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another attempt and an existing folder is never adopted; other errors throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // Errors are collected here and dropped, because an exception leaving a destructor would end the
  // test program.
  std::error_code ignored;
  // Make everything writable again so that permission tests do not leave folders behind.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // With nofollow, a symbolic link inside the folder does not get its target's permissions
    // changed, which may lie outside.
    fs::permissions(it->path(), fs::perms::owner_all,
                    fs::perm_options::add | fs::perm_options::nofollow, ignored);
  }
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream-buffer iterators take the raw bytes, whitespace included; an empty file gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ListFolder(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting lets tests compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

Bitmap MakeBitmap(std::uint32_t width, std::uint32_t height, std::uint32_t fill) {
  Bitmap bitmap;
  bitmap.Resize(width, height, fill);
  return bitmap;
}

Bitmap BitmapFromRows(std::initializer_list<std::string_view> rows, std::string_view keys,
                      std::initializer_list<std::uint32_t> colors) {
  const std::vector<std::uint32_t> palette(colors);
  Bitmap bitmap;
  // The first row sets the width for all; no rows give a 0 x 0 bitmap.
  const auto width = rows.size() == 0 ? 0u : static_cast<std::uint32_t>(rows.begin()->size());
  bitmap.Resize(width, static_cast<std::uint32_t>(rows.size()));
  std::uint32_t y = 0;
  for (std::string_view row : rows) {
    if (row.size() != width) throw std::invalid_argument("rows of different lengths");
    for (std::uint32_t x = 0; x < width; ++x) {
      const char c = row[x];
      std::uint32_t color = 0;
      // 'W' and '.' are settled before the lookup, so listing them in `keys` has no effect.
      if (c == 'W') {
        color = 0xFFFFFF;
      } else if (c != '.') {
        const auto key = keys.find(c);
        // With keys "ab" and colours {0x0000FF, 0xFF0000}, 'b' is found at 1 and gives 0xFF0000,
        // blue. A key without a colour at its position throws too.
        if (key == std::string_view::npos || key >= palette.size())
          throw std::invalid_argument("unknown key");
        color = palette[key];
      }
      bitmap.Row(y)[x] = color;
    }
    ++y;
  }
  return bitmap;
}

void WriteBmp(const fs::path& path, const Bitmap& bitmap) { WriteFile(path, EncodeBmp24(bitmap)); }

std::optional<fs::path> BmpSuiteDir() {
  fs::path dir = ORVANE_BMPSUITE_DEFAULT;
  if (const char* env = std::getenv("ORVANE_BMPSUITE"); env != nullptr && *env != '\0') dir = env;
  // The manifest decides: a folder without it counts as missing.
  if (fs::is_regular_file(dir / "MANIFEST.tsv")) return dir;
  if (std::getenv("ORVANE_REQUIRE_BMPSUITE") != nullptr) {
    // ADD_FAILURE does not leave the function, so the caller still receives an empty result to
    // handle.
    ADD_FAILURE() << "the BMP suite is required but missing at " << dir.string();
  }
  return std::nullopt;
}

std::string SystemReason(SystemFailure failure) {
#ifdef _WIN32
  const auto code = [failure]() -> unsigned long {
    switch (failure) {
      case SystemFailure::kNoSuchFile:
        return ERROR_FILE_NOT_FOUND;
      case SystemFailure::kNoSuchFolder:
        return ERROR_PATH_NOT_FOUND;
      case SystemFailure::kAccessDenied:
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
  }();
  return windows::MakeError(code).message();
#else
  const auto condition = [failure]() {
    switch (failure) {
      case SystemFailure::kNoSuchFile:
      // POSIX has one error, ENOENT, for both cases; Windows tells them apart.
      case SystemFailure::kNoSuchFolder:
        return std::errc::no_such_file_or_directory;
      case SystemFailure::kAccessDenied:
        return std::errc::permission_denied;
    }
    return std::errc::invalid_argument;
  }();
  return std::make_error_code(condition).message();
#endif
}

}  // namespace orvane::testing
