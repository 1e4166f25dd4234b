#pragma once
// Waiting for files to change in a set of folders, without polling: inotify on Linux, the
// directory change notifications (ReadDirectoryChangesW) on Windows. A wait also ends on the
// user's interrupt (Ctrl+C), so a watching program can stop cleanly.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class FolderWatch {
 public:
  // Watches each of `folders` (not their subfolders); folders that do not exist are left out.
  // Throws FileError when the system refuses to watch at all.
  explicit FolderWatch(const std::vector<std::filesystem::path>& folders);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  enum class Wake {
    kChanged,      // files changed: see Changed()
    kInterrupted,  // the user interrupted (SIGINT or SIGTERM; Ctrl+C, Ctrl+Break)
    kTimedOut,
  };

  // Waits until a file in a watched folder is created, written, moved in or out or removed,
  // until the user interrupts, or until `timeout` passes (nothing: no limit). While it waits,
  // an interrupt is taken by the watch instead of ending the program.
  Wake Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // The files that changed, as of the last Wait that returned kChanged (folder / name).
  const std::vector<std::filesystem::path>& Changed() const { return changed_; }

 private:
  struct System;
  std::unique_ptr<System> system_;
  std::vector<std::filesystem::path> changed_;
};

}  // namespace orvane
