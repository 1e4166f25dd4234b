// UTF-8 / UTF-16 conversion and the Windows error category.
#include "platform/windows_api.h"

#include <windows.h>

#include <climits>

namespace orvane::windows {
namespace {

// MultiByteToWideChar and its twin take int lengths; longer texts are converted in pieces cut
// at character boundaries.
constexpr std::size_t kMaxPiece = INT_MAX / 4;

// Moves the cut back to the start of the character that `limit` falls in. If a three-byte
// character begins at limit - 1, text[limit] is a continuation byte and the cut becomes limit - 1.
// Needs text.size() > limit, since text[limit] is read.
std::size_t Utf8Cut(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // With only continuation bytes to step over, cut at the limit anyway: a piece of length 0 would
  // keep the caller's loop from ending.
  return cut == 0 ? limit : cut;
}

// A high surrogate at the end of the piece is left to the next one, where its low half follows;
// converted apart, each half would become U+FFFD.
std::size_t Utf16Cut(std::wstring_view text, std::size_t limit) {
  const wchar_t last = text[limit - 1];
  return (last >= 0xD800 && last <= 0xDBFF) ? limit - 1 : limit;
}

// Asks for the length first, then converts straight into the grown end of `out`. With flags 0,
// ill-formed bytes become U+FFFD instead of failing the call.
void AppendWide(std::string_view piece, std::wstring& out) {
  if (piece.empty()) return;
  const int length = static_cast<int>(piece.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, piece.data(), length, nullptr, 0);
  if (needed <= 0) return;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(CP_UTF8, 0, piece.data(), length, out.data() + start, needed);
}

void AppendUtf8(std::wstring_view piece, std::string& out) {
  if (piece.empty()) return;
  const int length = static_cast<int>(piece.size());
  // A UTF-16 unit takes at most three bytes in UTF-8, so the count for INT_MAX / 4 units still
  // fits an int.
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, piece.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  ::WideCharToMultiByte(CP_UTF8, 0, piece.data(), length, out.data() + start, needed, nullptr,
                        nullptr);
}

// The system's text for `code`, or nothing when it has none.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address through the buffer
  // argument, hence the cast of &buffer; IGNORE_INSERTS leaves placeholders such as %1 alone, as
  // no arguments are given.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  // Converted before LocalFree, because `text` only views the system's buffer.
  std::string result = Utf8FromWide(text);
  ::LocalFree(buffer);
  return result;
}

class SystemCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    std::string text = SystemText(static_cast<DWORD>(code));
    // Printed as unsigned: 0x80070005 is held as a negative int but shows as 2147942405.
    if (text.empty()) text = "Windows error " + std::to_string(static_cast<DWORD>(code));
    return text;
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<DWORD>(code)) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
      case ERROR_INVALID_NAME:
      case ERROR_BAD_PATHNAME:
        return std::errc::invalid_argument;
      case ERROR_FILENAME_EXCED_RANGE:
        return std::errc::filename_too_long;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      default:
        // The condition stays in this category, so it equals no std::errc value.
        return {code, *this};
    }
  }
};

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  while (!text.empty()) {
    const std::size_t piece = text.size() <= kMaxPiece ? text.size() : Utf8Cut(text, kMaxPiece);
    AppendWide(text.substr(0, piece), out);
    text.remove_prefix(piece);
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t piece = text.size() <= kMaxPiece ? text.size() : Utf16Cut(text, kMaxPiece);
    AppendUtf8(text.substr(0, piece), out);
    text.remove_prefix(piece);
  }
  return out;
}

const std::error_category& SystemErrorCategory() {
  // Error categories compare by address, so all codes must share this one object.
  static const SystemCategory category;
  return category;
}

std::error_code MakeError(unsigned long code) {
  return {static_cast<int>(code), SystemErrorCategory()};
}

// Call it straight after the failing function; another API call in between may replace the value.
std::error_code LastError() { return MakeError(::GetLastError()); }

}  // namespace orvane::windows
