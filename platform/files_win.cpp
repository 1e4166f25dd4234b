// The file primitives on Windows, and SystemFiles() built on them: the Windows twin of
// files_posix.cpp. Paths reach the system only through the wide-character calls, so folder and
// file names in any script work. Error reasons are the system's own texts (FormatMessageW).

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_layer.h"
#include "platform/interrupt_cleanup.h"
#include "platform/files.h"
#include "platform/raw_files.h"
#include "platform/standard_output.h"
#include "platform/windows_api.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using windows::LastError;

HANDLE Win32Handle(RawHandle handle) { return reinterpret_cast<HANDLE>(handle); }
RawHandle ToRawHandle(HANDLE handle) { return reinterpret_cast<RawHandle>(handle); }

// One ReadFile or WriteFile call moves at most this much (they count in DWORDs); the callers
// loop over the rest.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD TransferSize(std::size_t count) {
  return static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
}

bool IsDirectory(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The kind of a listed entry: from the listing where it tells, else (links and other reparse
// points) from the entry's status, links followed.
EntryKind KindOf(const fs::path& path, const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    std::error_code ec;
    const fs::file_status target = fs::status(path, ec);
    if (!fs::exists(target)) return EntryKind::kBrokenLink;
    if (fs::is_regular_file(target)) return EntryKind::kFile;
    if (fs::is_directory(target)) return EntryKind::kFolder;
    return EntryKind::kOther;
  }
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kDevice;
  return EntryKind::kFile;
}

// Whether the open `file` is the file `path` names now (volume and file index).
bool SameAsPath(HANDLE file, const fs::path& path);

// Locks `path` itself (one byte far beyond any file's end: lockers exclude each other, while
// reading and writing the file's bytes go on), making sure the file locked is still the one
// at `path`.
std::error_code LockTheFile(const fs::path& path, RawHandle& handle) {
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    if (::GetFileType(file) != FILE_TYPE_DISK) {
      ::CloseHandle(file);
      return NotARegularFile();
    }
    OVERLAPPED beyondEnd{};
    beyondEnd.Offset = 0xFFFFFFFEu;
    beyondEnd.OffsetHigh = 0x7FFFFFFFu;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyondEnd)) {
      const std::error_code ec = LastError();
      ::CloseHandle(file);
      return ec;
    }
    if (SameAsPath(file, path)) {
      handle = ToRawHandle(file);
      return {};
    }
    ::CloseHandle(file);  // replaced while this one waited: lock the new file
  }
  return std::make_error_code(std::errc::device_or_resource_busy);
}

// Whether the open `file` is the file `path` names now (volume and file index).
bool SameAsPath(HANDLE file, const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION held{};
  if (!::GetFileInformationByHandle(file, &held)) return false;
  const HANDLE named =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  const bool got = ::GetFileInformationByHandle(named, &now) != 0;
  ::CloseHandle(named);
  return got && now.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
         now.nFileIndexHigh == held.nFileIndexHigh && now.nFileIndexLow == held.nFileIndexLow;
}

class WindowsRawFiles final : public RawFiles {
 public:
  std::error_code OpenForReading(const fs::path& path, RawHandle& handle) override {
    // Others may go on reading and writing the file meanwhile, as with the POSIX open().
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const std::error_code ec = LastError();
      // Windows refuses to open a folder as a file with "Access is denied", which misleads.
      if (ec.value() == ERROR_ACCESS_DENIED && IsDirectory(path)) {
        return std::make_error_code(std::errc::is_a_directory);
      }
      return ec;
    }
    // A pipe or a device (CON, NUL...) is not a file to read to its end.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
      ::CloseHandle(file);
      return NotARegularFile();
    }
    handle = ToRawHandle(file);
    return {};
  }

  std::uint64_t SizeHint(RawHandle handle) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Win32Handle(handle), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::error_code Read(RawHandle handle, void* buffer, std::size_t count,
                       std::size_t& got) override {
    got = 0;
    DWORD n = 0;
    if (!::ReadFile(Win32Handle(handle), buffer, TransferSize(count), &n, nullptr)) {
      return LastError();
    }
    got = n;
    return {};
  }

  std::error_code Size(RawHandle handle, std::uint64_t& size) override {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(Win32Handle(handle), &value)) return LastError();
    size = static_cast<std::uint64_t>(value.QuadPart);
    return {};
  }

  std::error_code ReadAt(RawHandle handle, std::uint64_t offset, void* buffer, std::size_t count,
                         std::size_t& got) override {
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(Win32Handle(handle), buffer, TransferSize(count), &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return {};  // at or past the end
      return LastError();
    }
    got = n;
    return {};
  }

  std::error_code CreateNew(const fs::path& path, RawHandle& handle) override {
    // No sharing while the file is written, so nobody reads it half-done under its temporary
    // name; but deleting is shared, so the console handler can remove it (interrupt_cleanup.h).
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    handle = ToRawHandle(file);
    return {};
  }

  std::error_code OpenToOverwrite(const fs::path& path, RawHandle& handle) override {
    // TRUNCATE_EXISTING keeps the file itself: its access list, its other names.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    handle = ToRawHandle(file);
    return {};
  }

  std::error_code OpenToUpdate(const fs::path& path, RawHandle& handle) override {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    handle = ToRawHandle(file);
    return {};
  }

  std::error_code Reserve(RawHandle handle, std::uint64_t size) override {
    LARGE_INTEGER current{};
    if (!::GetFileSizeEx(Win32Handle(handle), &current)) return LastError();
    // Moving the file's end allocates its clusters (or fails for want of them); the clusters
    // it has already are its own.
    if (size <= static_cast<std::uint64_t>(current.QuadPart)) return {};
    return Truncate(handle, size);
  }

  std::error_code Truncate(RawHandle handle, std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(Win32Handle(handle), FileEndOfFileInfo, &end, sizeof end)) {
      return LastError();
    }
    return {};
  }

  std::error_code LockExclusive(const fs::path& path, RawHandle& handle) override {
    // Windows refuses to move a file over one that is open, so the lock cannot be held on the
    // file that a writer then replaces: it is held on a hidden file beside it,
    // ".<name>.orvane-lock", gone once the last holder closes it. Where the folder takes no
    // new file (the list is then written in place, nothing is moved over it), on the file.
    const fs::path beside =
        path.parent_path() / (L"." + path.filename().wstring() + L".orvane-lock");
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const HANDLE file =
          ::CreateFileW(beside.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        OVERLAPPED whole{};
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
          const std::error_code ec = LastError();
          ::CloseHandle(file);
          return ec;
        }
        handle = ToRawHandle(file);
        return {};
      }
      // Access denied: the folder takes no new file, or the last holder's file is being
      // removed (then a new one can be made in a moment).
      if (::GetLastError() != ERROR_ACCESS_DENIED || attempt >= 10) break;
      ::Sleep(1);
    }
    return LockTheFile(path, handle);
  }

  std::error_code Write(RawHandle handle, const void* data, std::size_t count,
                        std::size_t& written) override {
    written = 0;
    DWORD n = 0;
    if (!::WriteFile(Win32Handle(handle), data, TransferSize(count), &n, nullptr)) {
      return LastError();
    }
    written = n;
    return {};
  }

  std::error_code WriteAt(RawHandle handle, std::uint64_t offset, const void* data,
                          std::size_t count, std::size_t& written) override {
    written = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::WriteFile(Win32Handle(handle), data, TransferSize(count), &n, &at)) {
      return LastError();
    }
    written = n;
    return {};
  }

  std::error_code Sync(RawHandle handle) override {
    if (!::FlushFileBuffers(Win32Handle(handle))) return LastError();
    return {};
  }

  // Windows keeps a file's access rules in its folder's inherited access list, which the new
  // file gets as well; its one permission bit, read-only, never needs carrying over, since a
  // read-only target is refused before (CheckWritable).
  std::error_code SetPermissions(RawHandle, fs::perms) override { return {}; }

  // The new file's owner is whoever creates it, as Windows wants; its access list comes from
  // the folder.
  std::error_code CopyOwner(const fs::path&, RawHandle) override { return {}; }

  std::error_code Close(RawHandle handle) override {
    if (!::CloseHandle(Win32Handle(handle))) return LastError();
    return {};
  }

  std::error_code CheckWritable(const fs::path& path) override {
    // The read-only attribute is checked on its own as well: Windows refuses to write such a
    // file to everyone, but a file system emulated on POSIX may let an administrator through.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return windows::MakeError(ERROR_ACCESS_DENIED);
    // Opening for writing decides the rest as a real overwrite would: the access list, and
    // another program holding the file without sharing it for writing.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    ::CloseHandle(file);
    return {};
  }

  std::error_code Rename(const fs::path& from, const fs::path& to) override {
    // Within one folder this is a single rename of the file system: the target is either the
    // old file or the complete new one, never a mix. Write-through returns only once the
    // rename is on the disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastError();
    }
    return {};
  }

  std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at `to`.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const std::error_code ec = LastError();
      if (ec.value() == ERROR_ALREADY_EXISTS || ec.value() == ERROR_FILE_EXISTS) {
        return std::make_error_code(std::errc::file_exists);
      }
      return ec;
    }
    return {};
  }

  std::error_code Remove(const fs::path& path) override {
    if (!::DeleteFileW(path.c_str())) return LastError();
    return {};
  }

  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
  std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries) override {
    entries.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return LastError();
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({PathToUtf8(fs::path(name)), KindOf(folder / name, found),
                         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (::FindNextFileW(search, &found));
    const std::error_code ended = LastError();
    ::FindClose(search);
    if (ended.value() != ERROR_NO_MORE_FILES) return ended;
    return {};
  }

  void SyncFolder(const fs::path&) override {}
};

// ---- Temporary files removed when the console ends the process -------------------------------
//
// The registry is process-wide on purpose: the console's handler reaches nothing else. It runs
// on a thread of its own; a slot is free (0), being filled (1) or live (2), and the handler
// only reads live slots, whose path is complete before the slot turns live. A file still open
// is deleted when the process ends and its handle closes (it was opened sharing deletion).

constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotLive = 2;
constexpr std::size_t kRegistryPathChars = 4096;

struct RegistrySlot {
  std::atomic<int> state{kSlotFree};
  wchar_t path[kRegistryPathChars]{};
};

// Zero from the start, as part of the program's image: filled in slot by slot when the program
// started, it took 260 page faults and 0.3 ms of every run (`orvane --version`: 2.22 -> 1.93 ms).
constinit RegistrySlot g_temporaryFiles[kTemporaryFileSlots];

// The flag an interrupt sets instead of ending the process (CancelOnInterrupt), taken by the
// first interrupt.
std::atomic<std::atomic<bool>*> g_cancelOnInterrupt{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// True when an interrupt was taken as a cancel.
bool CancelInstead() {
  std::atomic<bool>* const cancel = g_cancelOnInterrupt.exchange(nullptr);
  if (cancel == nullptr) return false;
  cancel->store(true);
  return true;
}

// Ctrl+C, Ctrl+Break, the console closing, logoff, shutdown: remove the files, then let the
// default handler end the process.
BOOL WINAPI RemoveTemporaryFilesAndEnd(DWORD event) {
  // Closing the console, logoff and shutdown end the process whatever the handler says.
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && CancelInstead()) return TRUE;
  for (RegistrySlot& slot : g_temporaryFiles) {
    if (slot.state.load() == kSlotLive) ::DeleteFileW(slot.path);
  }
  return FALSE;
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
  ::SetConsoleCtrlHandler(RemoveTemporaryFilesAndEnd, TRUE);
}

CancelOnInterrupt::CancelOnInterrupt(std::atomic<bool>& cancel) {
  g_cancelOnInterrupt.store(&cancel);
}

CancelOnInterrupt::~CancelOnInterrupt() { g_cancelOnInterrupt.store(nullptr); }

TemporaryFileGuard::TemporaryFileGuard(const fs::path& path) : slot_(-1) {
  const std::wstring& text = path.native();
  if (text.size() >= kRegistryPathChars) return;
  for (std::size_t i = 0; i < kTemporaryFileSlots; ++i) {
    int expected = kSlotFree;
    if (!g_temporaryFiles[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
    std::wmemcpy(g_temporaryFiles[i].path, text.c_str(), text.size() + 1);
    g_temporaryFiles[i].state.store(kSlotLive);
    slot_ = static_cast<int>(i);
    return;
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  if (slot_ >= 0) g_temporaryFiles[slot_].state.store(kSlotFree);
}

std::optional<FileStamp> StampOf(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(time.time_since_epoch().count()), size};
}

namespace {

// The information of the file at `path`, links followed; nothing when it cannot be had.
std::optional<BY_HANDLE_FILE_INFORMATION> FileInformationOf(const fs::path& path) {
  // No access asked: only the file's information is read. Backup semantics open folders too.
  const HANDLE file =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!known) return std::nullopt;
  return info;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = FileInformationOf(path);
  if (!info) return std::nullopt;
  return FileIdentity{info->dwVolumeSerialNumber,
                      (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow};
}

bool OnlyNameOfItsFile(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = FileInformationOf(path);
  return info && info->nNumberOfLinks == 1;
}

std::error_code WriteStandardOutput(const void* data, std::size_t count) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) return LastError();
  if (output == nullptr) return windows::MakeError(ERROR_INVALID_HANDLE);  // no standard output
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    DWORD n = 0;
    if (!::WriteFile(output, bytes, TransferSize(count), &n, nullptr)) return LastError();
    if (n == 0) return windows::MakeError(ERROR_WRITE_FAULT);
    bytes += n;
    count -= n;
  }
  return {};
}

RawFiles& SystemRawFiles() {
  static WindowsRawFiles raw;
  return raw;
}

Files& SystemFiles() {
  static FileLayer files(SystemRawFiles());
  return files;
}

}  // namespace orvane
