// The file primitives on POSIX systems, and SystemFiles() built on them. The only file of the
// program that calls the system's file functions directly.

#include <cerrno>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_layer.h"
#include "platform/files.h"
#include "platform/raw_files.h"
#include "platform/standard_output.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::error_code LastError() { return {errno, std::generic_category()}; }

int Descriptor(RawHandle handle) { return static_cast<int>(handle); }

// One read or write call moves at most this much; the callers loop over the rest.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

class PosixRawFiles final : public RawFiles {
 public:
  std::error_code OpenForReading(const fs::path& path, RawHandle& handle) override {
    // O_NONBLOCK: opening a pipe does not wait for a writer; it is refused below. Reads from a
    // regular file never block, so the flag changes nothing for the files that are accepted.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return LastError();
    struct stat info {};
    std::error_code ec;
    if (::fstat(fd, &info) != 0) {
      ec = LastError();
    } else if (S_ISDIR(info.st_mode)) {
      ec = std::make_error_code(std::errc::is_a_directory);  // read() would fail later, less clearly
    } else if (!S_ISREG(info.st_mode)) {
      ec = NotARegularFile();
    }
    if (ec) {
      ::close(fd);
      return ec;
    }
    handle = fd;
    return {};
  }

  std::error_code Read(RawHandle handle, void* buffer, std::size_t count,
                       std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(Descriptor(handle), buffer, count < kMaxTransfer ? count : kMaxTransfer);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  std::error_code CreateNew(const fs::path& path, RawHandle& handle) override {
    // 0666: the umask then takes away what it takes from any new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    handle = fd;
    return {};
  }

  std::error_code Write(RawHandle handle, const void* data, std::size_t count,
                        std::size_t& written) override {
    written = 0;
    for (;;) {
      const ssize_t n = ::write(Descriptor(handle), data, count < kMaxTransfer ? count : kMaxTransfer);
      if (n >= 0) {
        written = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  std::error_code Sync(RawHandle handle) override {
    while (::fsync(Descriptor(handle)) != 0) {
      if (errno != EINTR) return LastError();
    }
    return {};
  }

  std::error_code SetPermissions(RawHandle handle, fs::perms permissions) override {
    const auto mode = static_cast<mode_t>(permissions & fs::perms::all);
    if (::fchmod(Descriptor(handle), mode) != 0) return LastError();
    return {};
  }

  std::error_code Close(RawHandle handle) override {
    // After EINTR the descriptor is gone all the same, and the bytes were synced before.
    if (::close(Descriptor(handle)) != 0 && errno != EINTR) return LastError();
    return {};
  }

  std::error_code CheckWritable(const fs::path& path) override {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return LastError();
    return {};
  }

  std::error_code Rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
    return {};
  }

  std::error_code Remove(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) return LastError();
    return {};
  }

  void SyncFolder(const fs::path& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }
};

}  // namespace

std::error_code WriteStandardOutput(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, count < kMaxTransfer ? count : kMaxTransfer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return {};
}

RawFiles& SystemRawFiles() {
  static PosixRawFiles raw;
  return raw;
}

Files& SystemFiles() {
  static FileLayer files(SystemRawFiles());
  return files;
}

}  // namespace orvane
