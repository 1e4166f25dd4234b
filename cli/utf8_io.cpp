#include "cli/utf8_io.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/windows_api.h"
#endif

namespace orvane::cli {

#ifdef _WIN32

namespace {

// The wide command line cut into arguments as the C runtime cuts it; nothing if that fails.
std::vector<std::string> WideArguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) texts.push_back(windows::Utf8FromWide(arguments[i]));
  ::LocalFree(arguments);
  return texts;
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(WideArguments()) {
  // Should the wide line not split as main()'s arguments did, keep those.
  if (texts_.size() != static_cast<std::size_t>(argc)) texts_.assign(argv, argv + argc);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

Utf8Console::Utf8Console() {
  const unsigned int current = ::GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    previousCodePage_ = current;
  }
}

Utf8Console::~Utf8Console() {
  if (previousCodePage_ != 0) ::SetConsoleOutputCP(previousCodePage_);
}

#else

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

#endif

}  // namespace orvane::cli
