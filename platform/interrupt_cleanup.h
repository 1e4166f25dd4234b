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

#include <atomic>
#include <cstddef>
#include <filesystem>

namespace orvane {

// How many temporary files the registry guards at once: one per converting thread of a build
// (its --jobs is at most this), with room for the state file and a window's save.
inline constexpr std::size_t kTemporaryFileSlots = 264;
inline constexpr int kMostJobs = 256;

// Installs the handlers, once per program, before any file is written. Signals the program
// was started with ignored (nohup) stay ignored. Also has a write beyond the file-size limit
// (RLIMIT_FSIZE) fail with "File too large" instead of killing the process (SIGXFSZ ignored).
void RemoveTemporaryFilesOnInterrupt();

// While it lives, an interrupt sets `cancel` instead of ending the process, so that a long job
// stops between its steps and keeps what it finished; a second interrupt ends the process as
// the first would have (temporary files removed). One lives at a time.
// REQUIRES: RemoveTemporaryFilesOnInterrupt() was called; `cancel` outlives the guard.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(std::atomic<bool>& cancel);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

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
