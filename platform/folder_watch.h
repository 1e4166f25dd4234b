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

  // From this call until the watch is destroyed, the user's interrupt no longer ends the
  // program: it ends the current or the next Wait. Wait calls it; call it earlier to say
  // "press Ctrl+C" with no gap in which the interrupt would still end the program.
  // REQUIRES: called on the thread that destroys the watch.
  void TakeInterrupts();

  // Waits until a file in a watched folder is created, written, moved in or out or removed,
  // until the user interrupts, or until `timeout` passes (nothing: no limit).
  Wake Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // The files that changed, as of the last Wait that returned kChanged (folder / name).
  const std::vector<std::filesystem::path>& Changed() const { return changed_; }

 private:
  struct System;
  std::unique_ptr<System> system_;
  std::vector<std::filesystem::path> changed_;
};

}  // namespace orvane
