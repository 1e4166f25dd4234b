#pragma once
// Temporary files that an interrupted run must not leave behind.
//
// The file layer writes each new file under a temporary name first (file_layer.h). Should the
// process be ended meanwhile (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl+C, Ctrl+Break or the
// console window closing), the handler that RemoveTemporaryFilesOnInterrupt() installs removes
// every temporary file still registered, then lets the process end as that signal ends it.
// The handler can only use what is safe in a signal handler, so the registry is a fixed table
// of paths kept by the system layer (files_posix.cpp, files_win.cpp), the one place of the
// program with state of its own; a path too long for it is not guarded.

#include <filesystem>

namespace orvane {

// Installs the handlers, once per program, before any file is written. Signals the program
// was started with ignored (nohup) stay ignored. Also has a write beyond the file-size limit
// (RLIMIT_FSIZE) fail with "File too large" instead of killing the process (SIGXFSZ ignored).
void RemoveTemporaryFilesOnInterrupt();

// Keeps `path` in the registry while it lives.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(const std::filesystem::path& path);
  ~TemporaryFileGuard();
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
  int slot_;  // -1: not registered (the table is full or the path too long)
};

}  // namespace orvane
