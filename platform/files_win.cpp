// The file primitives on Windows, and SystemFiles() built on them: the Windows twin of
// files_posix.cpp. Paths reach the system only through the wide-character calls, so folder and
// file names in any script work. Error reasons are the system's own texts (FormatMessageW).

#include <windows.h>

#include <cstddef>

#include "platform/file_layer.h"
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

  std::error_code CreateNew(const fs::path& path, RawHandle& handle) override {
    // No sharing while the file is written: nobody sees it half-done under its temporary name.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    handle = ToRawHandle(file);
    return {};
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

  std::error_code Sync(RawHandle handle) override {
    if (!::FlushFileBuffers(Win32Handle(handle))) return LastError();
    return {};
  }

  // Windows keeps a file's access rules in its folder's inherited access list, which the new
  // file gets as well; its one permission bit, read-only, never needs carrying over, since a
  // read-only target is refused before (CheckWritable).
  std::error_code SetPermissions(RawHandle, fs::perms) override { return {}; }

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

  std::error_code Remove(const fs::path& path) override {
    if (!::DeleteFileW(path.c_str())) return LastError();
    return {};
  }

  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
  void SyncFolder(const fs::path&) override {}
};

}  // namespace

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
