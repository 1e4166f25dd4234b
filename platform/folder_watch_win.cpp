/*
 * Brings directory changes and console interrupts together on one completion port, so a single
 * call waits for both. A folder's reads complete with its index as key, while the console handler
 * posts a reserved key. Wait takes a packet, collects its names, starts the next read and drains
 * what else is queued. The system writes into a folder's buffer while a read is in flight, so the
 * destructor ends the reads before that memory goes.
 */
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/windows_api.h"

namespace orvane {
namespace {

// The largest key value, out of reach of the folder indexes, which count up from 0.
constexpr ULONG_PTR kInterruptKey = ~ULONG_PTR{0};
constexpr DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// The completion port of the wait in progress: the console's handler runs on a thread of its
// own and reaches nothing else.
std::atomic<HANDLE>& WaitingPort() {
  static std::atomic<HANDLE> port{nullptr};
  return port;
}

// FALSE hands the event to the next handler, by default the one that ends the process; TRUE
// consumes it. A packet posted between two waits stays queued for the next one.
BOOL WINAPI PostInterrupt(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  const HANDLE port = WaitingPort().load();
  if (port == nullptr) return FALSE;
  ::PostQueuedCompletionStatus(port, 0, kInterruptKey, nullptr);
  return TRUE;
}

}  // namespace

// One directory handle per folder, each with a change read in flight, all completing on one
// port.
struct FolderWatch::System {
  // Must not move in memory while a read is in flight, since the system holds the addresses of
  // `overlapped` and `buffer`; hence the vector of pointers.
  struct Folder {
    std::filesystem::path path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    alignas(DWORD) std::byte buffer[16 * 1024];

    // One call yields one completion, so a folder is armed again after each packet. FALSE leaves
    // subfolders out.
    bool Arm() {
      overlapped = OVERLAPPED{};
      return ::ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, kChangeFilter, nullptr,
                                     &overlapped, nullptr) != 0;
    }
  };

  HANDLE port = nullptr;
  std::vector<std::unique_ptr<Folder>> folders;
  bool taking = false;  // the console's interrupts are posted to `port`

  ~System() {
    if (taking) {
      ::SetConsoleCtrlHandler(PostInterrupt, FALSE);
      WaitingPort().store(nullptr);
    }
    for (const std::unique_ptr<Folder>& folder : folders) {
      DWORD bytes = 0;
      // Cancelling is a request: the wait for the result makes sure the system is done with the
      // buffer. ERROR_NOT_FOUND means no read was pending, so there is nothing to wait for.
      if (::CancelIoEx(folder->handle, &folder->overlapped) ||
          ::GetLastError() != ERROR_NOT_FOUND) {
        ::GetOverlappedResult(folder->handle, &folder->overlapped, &bytes, TRUE);
      }
      ::CloseHandle(folder->handle);
    }
    if (port != nullptr) ::CloseHandle(port);
  }

  // The names in a completed read of `folder`; the folder itself when the system lost count.
  static void Collect(const Folder& folder, DWORD bytes,
                      std::vector<std::filesystem::path>& changed) {
    if (bytes == 0) {
      changed.push_back(folder.path);
      return;
    }
    for (std::size_t at = 0;;) {
      // FileNameLength is in bytes and the name has no terminator: "a.txt" gives 10 / 2 = 5
      // characters.
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder.buffer + at);
      changed.push_back(folder.path /
                        std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
      if (info->NextEntryOffset == 0) return;
      at += info->NextEntryOffset;
    }
  }
};

FolderWatch::FolderWatch(const std::vector<std::filesystem::path>& folders)
    : system_(std::make_unique<System>()) {
  system_->port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (system_->port == nullptr) {
    throw FileError("cannot watch folders (" + windows::LastError().message() + ")");
  }
  for (const std::filesystem::path& path : folders) {
    auto folder = std::make_unique<System::Folder>();
    folder->path = path;
    // Backup semantics are what lets CreateFileW open a directory, and the overlapped flag makes
    // its reads asynchronous.
    folder->handle = ::CreateFileW(
        path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder->handle == INVALID_HANDLE_VALUE) continue;
    // The index this folder gets if it is kept. A skipped folder uses up no key: of three folders
    // with the second missing, the keys are 0 and 1.
    const ULONG_PTR key = system_->folders.size();
    if (::CreateIoCompletionPort(folder->handle, system_->port, key, 0) == nullptr ||
        !folder->Arm()) {
      ::CloseHandle(folder->handle);
      continue;
    }
    system_->folders.push_back(std::move(folder));
  }
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::TakeInterrupts() {
  if (system_->taking) return;
  // Stored before the handler is installed; the other way round, a Ctrl+C in between would find no
  // port and end the program.
  WaitingPort().store(system_->port);
  ::SetConsoleCtrlHandler(PostInterrupt, TRUE);
  system_->taking = true;
}

FolderWatch::Wake FolderWatch::Wait(std::optional<std::chrono::milliseconds> timeout) {
  changed_.clear();
  TakeInterrupts();
  Wake wake = Wake::kTimedOut;
  DWORD wait = timeout ? static_cast<DWORD>(timeout->count()) : INFINITE;
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL done = ::GetQueuedCompletionStatus(system_->port, &bytes, &key, &overlapped, wait);
    // A failed read also returns FALSE but comes with its `overlapped`, so it goes on below. The
    // interrupt packet has a null one but returns TRUE.
    if (!done && overlapped == nullptr) break;  // timed out (or nothing more at once)
    if (key == kInterruptKey) {
      wake = Wake::kInterrupted;
      break;
    }
    if (key < system_->folders.size()) {
      System::Folder& folder = *system_->folders[key];
      // A failed read counts as 0 bytes, which reports the folder itself. Names are copied out
      // before Arm, which lets the system overwrite the buffer.
      System::Collect(folder, done ? bytes : 0, changed_);
      folder.Arm();
      wake = Wake::kChanged;
    }
    wait = 0;  // take what else is there, then return
  }
  return wake;
}

}  // namespace orvane
