// The file primitives on POSIX systems, and SystemFiles() built on them. The only file of the
// program that calls the system's file functions directly.

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_layer.h"
#include "platform/interrupt_cleanup.h"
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

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  return EntryKind::kOther;
}

// The kind of a listed entry: from the listing itself where it tells, else (links, file systems
// that do not tell) from the entry's status, links followed.
EntryKind KindOf(int folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_FIFO:
      return EntryKind::kFifo;
    case DT_CHR:
    case DT_BLK:
      return EntryKind::kDevice;
    case DT_SOCK:
      return EntryKind::kSocket;
    default:
      break;
  }
  struct stat info {};
  if (::fstatat(folder, entry.d_name, &info, 0) == 0) return KindOfMode(info.st_mode);
  if (errno == ENOENT || errno == ELOOP) return EntryKind::kBrokenLink;
  return EntryKind::kUnreadable;
}

// Whether a listed entry is itself a symbolic link: from the listing where it tells, else from
// the entry's own status (a file system that does not tell; one that cannot be read counts as a
// link, the cautious answer).
bool IsLink(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
  struct stat info {};
  if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  return S_ISLNK(info.st_mode);
}

class PosixRawFiles final : public RawFiles {
 public:
  std::error_code OpenForReading(const fs::path& path, RawHandle& handle) override {
    std::uint64_t size = 0;
    return OpenForReadingWithSize(path, handle, size);
  }

  std::error_code OpenForReadingWithSize(const fs::path& path, RawHandle& handle,
                                         std::uint64_t& size) override {
    // O_NONBLOCK: opening a pipe does not wait for a writer; it is refused below. Reads from a
    // regular file never block, so the flag changes nothing for the files that are accepted.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return LastError();
    struct stat info {};
    std::error_code ec;
    if (::fstat(fd, &info) != 0) {
      ec = LastError();
    } else if (S_ISDIR(info.st_mode)) {
      ec =
          std::make_error_code(std::errc::is_a_directory);  // read() would fail later, less clearly
    } else if (!S_ISREG(info.st_mode)) {
      ec = NotARegularFile();
    }
    if (ec) {
      ::close(fd);
      return ec;
    }
    handle = fd;
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
  }

  std::uint64_t SizeHint(RawHandle handle) override {
    struct stat info {};
    if (::fstat(Descriptor(handle), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::error_code Read(RawHandle handle, void* buffer, std::size_t count,
                       std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n =
          ::read(Descriptor(handle), buffer, count < kMaxTransfer ? count : kMaxTransfer);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  std::error_code Size(RawHandle handle, std::uint64_t& size) override {
    struct stat info {};
    if (::fstat(Descriptor(handle), &info) != 0) return LastError();
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
  }

  std::error_code ReadAt(RawHandle handle, std::uint64_t offset, void* buffer, std::size_t count,
                         std::size_t& got) override {
    got = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {};
    for (;;) {
      const ssize_t n =
          ::pread(Descriptor(handle), buffer, count < kMaxTransfer ? count : kMaxTransfer,
                  static_cast<off_t>(offset));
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

  std::error_code OpenToOverwrite(const fs::path& path, RawHandle& handle) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return LastError();
    handle = fd;
    return {};
  }

  std::error_code OpenToUpdate(const fs::path& path, RawHandle& handle) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return LastError();
    handle = fd;
    return {};
  }

  std::error_code Reserve(RawHandle handle, std::uint64_t size) override {
    if (size == 0) return {};
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::make_error_code(std::errc::file_too_large);
    }
    for (;;) {
      const int result = ::posix_fallocate(Descriptor(handle), 0, static_cast<off_t>(size));
      if (result == 0) return {};
      if (result != EINTR) return {result, std::generic_category()};
    }
  }

  std::error_code Truncate(RawHandle handle, std::uint64_t size) override {
    while (::ftruncate(Descriptor(handle), static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return LastError();
    }
    return {};
  }

  std::error_code LockExclusive(const fs::path& path, RawHandle& handle) override {
    // Each writer replaces the file with a new one; a lock taken on the old one after that is
    // let go and the new one locked, a bounded number of times.
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) return LastError();
      struct stat held {};
      std::error_code ec;
      if (::fstat(fd, &held) != 0) {
        ec = LastError();
      } else if (!S_ISREG(held.st_mode)) {
        ec = NotARegularFile();
      }
      // flock belongs to the open file, not the process: closing another descriptor of the
      // same file (reading it again) keeps it.
      while (!ec && ::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) ec = LastError();
      }
      struct stat named {};
      if (!ec && ::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino) {
        handle = fd;
        return {};
      }
      ::close(fd);
      if (ec) return ec;
    }
    return std::make_error_code(std::errc::device_or_resource_busy);
  }

  std::error_code Write(RawHandle handle, const void* data, std::size_t count,
                        std::size_t& written) override {
    written = 0;
    for (;;) {
      const ssize_t n =
          ::write(Descriptor(handle), data, count < kMaxTransfer ? count : kMaxTransfer);
      if (n >= 0) {
        written = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  std::error_code WriteAt(RawHandle handle, std::uint64_t offset, const void* data,
                          std::size_t count, std::size_t& written) override {
    written = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::make_error_code(std::errc::file_too_large);
    }
    for (;;) {
      const ssize_t n =
          ::pwrite(Descriptor(handle), data, count < kMaxTransfer ? count : kMaxTransfer,
                   static_cast<off_t>(offset));
      if (n >= 0) {
        written = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  void StartWriteback(RawHandle handle) override {
#if defined(__linux__)
    // The whole file: pages already on their way or clean are passed over.
    static_cast<void>(::sync_file_range(Descriptor(handle), 0, 0, SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(handle);
#endif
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

  std::error_code CopyOwner(const fs::path& from, RawHandle handle) override {
    struct stat source {};
    struct stat own {};
    if (::stat(from.c_str(), &source) != 0 || ::fstat(Descriptor(handle), &own) != 0) {
      return LastError();
    }
    if (source.st_uid == own.st_uid && source.st_gid == own.st_gid) return {};
    if (::fchown(Descriptor(handle), source.st_uid, source.st_gid) != 0) return LastError();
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

  std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system without the flag: a second name is made only where none exists, then the
    // temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return LastError();
    ::unlink(from.c_str());
    return {};
  }

  std::error_code Remove(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) return LastError();
    return {};
  }

  std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries) override {
    entries.clear();
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) return LastError();
    const struct Closer {
      DIR* listing;
      ~Closer() { ::closedir(listing); }
    } closer{listing};
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(
          {std::string(name), KindOf(::dirfd(listing), *entry), IsLink(::dirfd(listing), *entry)});
    }
    if (errno != 0) return LastError();
    return {};
  }

  void SyncFolder(const fs::path& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }
};

// ---- Temporary files removed on a signal ----------------------------------------------------
//
// The registry is process-wide on purpose: a signal handler reaches nothing else. A slot is
// free (0), being filled (1) or live (2); the handler only reads live slots, whose path is
// complete before the slot turns live, and only calls unlink, signal and raise.

constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotLive = 2;
constexpr std::size_t kRegistryPathBytes = 4096;

struct RegistrySlot {
  std::atomic<int> state{kSlotFree};
  char path[kRegistryPathBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free);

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

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryFilesAndEnd(int signalNumber) {
  if (CancelInstead()) return;
  for (RegistrySlot& slot : g_temporaryFiles) {
    if (slot.state.load() == kSlotLive) ::unlink(slot.path);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);  // delivered with the default action once the handler returns
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFilesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signalNumber, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

CancelOnInterrupt::CancelOnInterrupt(std::atomic<bool>& cancel) {
  g_cancelOnInterrupt.store(&cancel);
}

CancelOnInterrupt::~CancelOnInterrupt() { g_cancelOnInterrupt.store(nullptr); }

TemporaryFileGuard::TemporaryFileGuard(const fs::path& path) : slot_(-1) {
  const std::string& text = path.native();
  if (text.size() >= kRegistryPathBytes) return;
  for (std::size_t i = 0; i < kTemporaryFileSlots; ++i) {
    int expected = kSlotFree;
    if (!g_temporaryFiles[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
    std::memcpy(g_temporaryFiles[i].path, text.c_str(), text.size() + 1);
    g_temporaryFiles[i].state.store(kSlotLive);
    slot_ = static_cast<int>(i);
    return;
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  if (slot_ >= 0) g_temporaryFiles[slot_].state.store(kSlotFree);
}

// One status call (a build with nothing to do makes one per input), in the ticks of
// std::filesystem::last_write_time so that recorded stamps keep their meaning.
std::optional<FileStamp> StampOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::chrono::sys_time<std::chrono::nanoseconds> written{
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)};
  const auto time = std::chrono::file_clock::from_sys(written);
  return FileStamp{static_cast<std::int64_t>(time.time_since_epoch().count()),
                   static_cast<std::uint64_t>(info.st_size)};
}

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

bool OnlyNameOfItsFile(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return !S_ISLNK(info.st_mode) && info.st_nlink == 1;
}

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
