#pragma once
// The operating system's file primitives, one small call each, as the file layer (file_layer.h)
// needs them. Each system has one implementation (files_posix.cpp, files_win.cpp); all
// the logic above them (write loops, temporary files, cleanup, error texts) is shared.
//
// Tests put their own RawFiles in place of the system's, usually one that passes most calls on
// to SystemRawFiles() and fails some on purpose, so the real cleanup code is what they exercise.
//
// Every call reports failure through its std::error_code result (empty = success) and never
// throws; the error's message() is the system's reason text ("No space left on device").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace orvane {

// An open file of the system: a file descriptor on POSIX, a HANDLE on Windows.
using RawHandle = std::intptr_t;

class RawFiles {
 public:
  virtual ~RawFiles() = default;

  // Opens an existing regular file for reading, without waiting (a pipe would wait for a
  // writer). A directory is refused with std::errc::is_a_directory, anything else that is not a
  // regular file (a pipe, a device, which may never end) with NotARegularFile().
  virtual std::error_code OpenForReading(const std::filesystem::path& path, RawHandle& handle) = 0;

  // OpenForReading and Size in one: systems that learn the size while opening override it to
  // save a call.
  virtual std::error_code OpenForReadingWithSize(const std::filesystem::path& path,
                                                 RawHandle& handle, std::uint64_t& size) {
    if (const std::error_code ec = OpenForReading(path, handle)) return ec;
    if (const std::error_code ec = Size(handle, size)) {
      Close(handle);
      return ec;
    }
    return {};
  }
  // The size of the open file as the system reports it now, 0 when it cannot tell; a hint
  // for the room to read it into (the file may change meanwhile).
  virtual std::uint64_t SizeHint(RawHandle handle) = 0;

  // Reads at most `count` bytes; `got` = 0 with no error means the end of the file.
  // Interrupted calls are retried inside.
  virtual std::error_code Read(RawHandle handle, void* buffer, std::size_t count,
                               std::size_t& got) = 0;

  // The size in bytes of an open file.
  virtual std::error_code Size(RawHandle handle, std::uint64_t& size) = 0;

  // Reads at most `count` bytes from `offset`, wherever the handle's own position is;
  // `got` = 0 with no error means `offset` is at or past the end of the file. Interrupted calls
  // are retried inside.
  virtual std::error_code ReadAt(RawHandle handle, std::uint64_t offset, void* buffer,
                                 std::size_t count, std::size_t& got) = 0;

  // Creates `path`, which must not exist yet (std::errc::file_exists when it does), for
  // writing, with the permissions a new file normally gets.
  virtual std::error_code CreateNew(const std::filesystem::path& path, RawHandle& handle) = 0;

  // Opens the existing regular file `path` for writing and truncates it to nothing (saving in
  // place, where no new file can be made beside it or the file has several names).
  virtual std::error_code OpenToOverwrite(const std::filesystem::path& path, RawHandle& handle) = 0;

  // Opens the existing regular file `path` for writing without changing it (saving in place
  // when the whole new content is known: see Reserve).
  virtual std::error_code OpenToUpdate(const std::filesystem::path& path, RawHandle& handle) = 0;

  // Secures room on the disk for the file's first `size` bytes, so that writing them cannot run
  // out of space; a shorter file grows to `size` (with zeros) where the system must. The bytes
  // the file holds do not change.
  virtual std::error_code Reserve(RawHandle handle, std::uint64_t size) = 0;

  // Cuts or extends the open file to `size` bytes.
  virtual std::error_code Truncate(RawHandle handle, std::uint64_t size) = 0;

  // Takes an exclusive lock for the existing regular file `path`, waiting while another process
  // (or another handle of this one) holds it; the lock lasts until the handle is closed. Every
  // holder in turn sees what the one before left, also when that one replaced the file by
  // moving a new one over it. Locks only exclude each other: reading and writing the file are
  // not held up. POSIX: flock on the file itself, checked to be still the file at `path` once
  // locked. Windows (which moves no file over an open one): a hidden lock file beside it,
  // ".<name>.orvane-lock", removed when the last holder closes it; the file itself where the
  // folder takes no new file.
  virtual std::error_code LockExclusive(const std::filesystem::path& path, RawHandle& handle) = 0;

  // Writes at most `count` bytes; `written` may be less than `count` (a short write).
  // Interrupted calls are retried inside.
  virtual std::error_code Write(RawHandle handle, const void* data, std::size_t count,
                                std::size_t& written) = 0;

  // Writes at most `count` bytes at `offset`, as Write does but without moving on from where
  // the last Write ended; beyond the file's end the gap reads as zeros.
  virtual std::error_code WriteAt(RawHandle handle, std::uint64_t offset, const void* data,
                                  std::size_t count, std::size_t& written) = 0;

  // Asks the system to start putting the file's written bytes on the disk now, without waiting
  // for them, so that a Sync later waits less. Best effort; the default does nothing.
  virtual void StartWriteback(RawHandle /*handle*/) {}

  // Pushes a written file's bytes to the disk.
  virtual std::error_code Sync(RawHandle handle) = 0;

  // Gives the file's permission bits (as far as the system has them) to an open file.
  virtual std::error_code SetPermissions(RawHandle handle, std::filesystem::perms permissions) = 0;

  // Gives the open file the owner and group of the file `from`, where the system has them and
  // lets this process (root may give any; others only their own groups).
  virtual std::error_code CopyOwner(const std::filesystem::path& from, RawHandle handle) = 0;

  // Closes the handle. For a written file an error means bytes may have been lost.
  virtual std::error_code Close(RawHandle handle) = 0;

  // Whether this process may write to the existing file `path` (as opening it for writing
  // would decide).
  virtual std::error_code CheckWritable(const std::filesystem::path& path) = 0;

  // Moves `from` over `to` in one step, replacing `to` if it is a file.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;

  // Moves `from` to `to` in one step only when nothing is at `to`; std::errc::file_exists (and
  // nothing moved) when something is, even if it appeared a moment before.
  virtual std::error_code RenameNoReplace(const std::filesystem::path& from,
                                          const std::filesystem::path& to) = 0;

  virtual std::error_code Remove(const std::filesystem::path& path) = 0;

  // The entries of `folder` ("." and ".." left out), their kinds with links followed.
  virtual std::error_code ListFolder(const std::filesystem::path& folder,
                                     std::vector<FolderEntry>& entries) = 0;

  // Makes a rename inside `folder` durable where the system needs that; best effort.
  virtual void SyncFolder(const std::filesystem::path& folder) = 0;
};

// The error of opening or replacing something that is not a regular file; its message is
// "not a regular file".
std::error_code NotARegularFile();

// The machine's own primitives. Stateless; one instance serves the whole program.
RawFiles& SystemRawFiles();

}  // namespace orvane
