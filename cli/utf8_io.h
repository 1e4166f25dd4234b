#pragma once
// The command line's text in UTF-8 on every system. POSIX systems hand a program its arguments
// as the bytes typed and pass printed bytes on as they are, so nothing changes there. Windows
// gives main() its arguments in the ANSI code page, which cannot hold every file name, and its
// console shows bytes in the console's code page; there the arguments are taken from the wide
// command line instead and the console is set to UTF-8 while the program runs.

#include <string>
#include <vector>

namespace orvane::cli {

// The program's arguments as UTF-8 texts, in the argc/argv form CLI11 parses.
class Utf8Arguments {
 public:
  // REQUIRES: argc and argv as main() received them.
  Utf8Arguments(int argc, char** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int Count() const { return static_cast<int>(texts_.size()); }
  // Valid while this object lives.
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;  // into texts_, ended by a null pointer as argv is
};

// While it lives, the console shows the program's output as UTF-8; the console's own code page
// comes back when it goes. Does nothing where output is not a Windows console.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
#ifdef _WIN32
  unsigned int previousCodePage_ = 0;  // 0: nothing to give back
#endif
};

}  // namespace orvane::cli
