#pragma once
// Helpers for the code that calls the Windows API (Windows builds only): text conversion
// between the program's UTF-8 and the wide (UTF-16) strings of the API, and Windows error
// codes as std::error_code with the system's own reason texts.

#ifndef _WIN32
#error "windows_api.h is for Windows builds only"
#endif

#include <string>
#include <string_view>
#include <system_error>

namespace orvane::windows {

// UTF-8 to UTF-16. Ill-formed input becomes U+FFFD; never throws but for memory.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD; never throws but for memory.
std::string Utf8FromWide(std::wstring_view text);

// The category of GetLastError() values. message() is the system's text (FormatMessageW) as
// UTF-8, without the trailing full stop and line break, so it reads well inside parentheses;
// error conditions map to std::errc where one fits (ERROR_FILE_EXISTS to file_exists,
// ERROR_ACCESS_DENIED to permission_denied, ...).
const std::error_category& SystemErrorCategory();

// The calling thread's last Windows error as an error_code of SystemErrorCategory().
std::error_code LastError();

// A Windows error code (a DWORD value) as an error_code of SystemErrorCategory().
std::error_code MakeError(unsigned long code);

}  // namespace orvane::windows
