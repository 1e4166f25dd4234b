#pragma once
// File primitives that fail on purpose, for tests of the file layer's cleanup and of everything
// that writes or reads through it. Every call not told to fail goes to the machine's own
// primitives, so files really appear and disappear in the test's folder.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/file_layer.h"
#include "platform/raw_files.h"

namespace orvane::testing {

class FaultyRawFiles : public RawFiles {
 public:
  // Writes take `bytes` bytes in all (counted over every file), then fail with `error`; the
  // write that reaches the limit is cut short at it.
  void FailWritesAfter(std::size_t bytes, std::errc error = std::errc::no_space_on_device) {
    writeLimit_ = bytes;
    writeError_ = error;
  }
  // Reads (Read and ReadAt) deliver `bytes` bytes in all, then fail with `error`.
  void FailReadsAfter(std::size_t bytes, std::errc error = std::errc::io_error) {
    readLimit_ = bytes;
    readError_ = error;
  }
  // Every write call takes at most `bytes` bytes (short writes, as pipes and full disks give).
  void LimitWriteCalls(std::size_t bytes) { writeCallLimit_ = bytes; }
  void FailSync(std::errc error = std::errc::io_error) { syncError_ = error; }
  void FailClose(std::errc error = std::errc::io_error) { closeError_ = error; }
  void FailRename(std::errc error = std::errc::permission_denied) { renameError_ = error; }
  // Creating a new file fails with `error` (a folder that takes no new file).
  void FailCreate(std::errc error = std::errc::permission_denied) { createError_ = error; }

  // Listing a folder fails with `error`.
  void FailListing(std::errc error = std::errc::permission_denied) { listError_ = error; }
  // Securing room for a file written in place fails with `error` (a full disk).
  void FailReserve(std::errc error = std::errc::no_space_on_device) { reserveError_ = error; }

  // Handles opened and not yet closed: anything but 0 after an operation is a leak.
  int OpenHandles() const { return openHandles_; }

  std::error_code OpenForReading(const std::filesystem::path& path, RawHandle& handle) override;
  std::uint64_t SizeHint(RawHandle handle) override;
  std::error_code Read(RawHandle handle, void* buffer, std::size_t count,
                       std::size_t& got) override;
  std::error_code Size(RawHandle handle, std::uint64_t& size) override;
  std::error_code ReadAt(RawHandle handle, std::uint64_t offset, void* buffer, std::size_t count,
                         std::size_t& got) override;
  std::error_code CreateNew(const std::filesystem::path& path, RawHandle& handle) override;
  std::error_code OpenToOverwrite(const std::filesystem::path& path, RawHandle& handle) override;
  std::error_code OpenToUpdate(const std::filesystem::path& path, RawHandle& handle) override;
  std::error_code Reserve(RawHandle handle, std::uint64_t size) override;
  std::error_code Truncate(RawHandle handle, std::uint64_t size) override;
  std::error_code LockExclusive(const std::filesystem::path& path, RawHandle& handle) override;
  std::error_code Write(RawHandle handle, const void* data, std::size_t count,
                        std::size_t& written) override;
  std::error_code WriteAt(RawHandle handle, std::uint64_t offset, const void* data,
                          std::size_t count, std::size_t& written) override;
  void StartWriteback(RawHandle handle) override { real_.StartWriteback(handle); }
  std::error_code Sync(RawHandle handle) override;
  std::error_code SetPermissions(RawHandle handle, std::filesystem::perms permissions) override;
  std::error_code CopyOwner(const std::filesystem::path& from, RawHandle handle) override;
  std::error_code Close(RawHandle handle) override;
  std::error_code CheckWritable(const std::filesystem::path& path) override;
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code RenameNoReplace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) override;
  std::error_code Remove(const std::filesystem::path& path) override;
  void SyncFolder(const std::filesystem::path& folder) override;
  std::error_code ListFolder(const std::filesystem::path& folder,
                             std::vector<FolderEntry>& entries) override;

 private:
  RawFiles& real_ = SystemRawFiles();
  std::optional<std::size_t> writeLimit_;
  std::optional<std::size_t> readLimit_;
  std::optional<std::size_t> writeCallLimit_;
  std::errc writeError_{};
  std::errc readError_{};
  std::optional<std::errc> syncError_;
  std::optional<std::errc> closeError_;
  std::optional<std::errc> renameError_;
  std::optional<std::errc> createError_;
  std::optional<std::errc> listError_;
  std::optional<std::errc> reserveError_;
  std::size_t bytesWritten_ = 0;
  std::size_t bytesRead_ = 0;
  // Files are opened and closed on several threads at once (a conversion reads its frames on
  // one while it writes its output on another).
  std::atomic<int> openHandles_{0};
};

// A complete file layer over FaultyRawFiles: pass `files` where a Files& is wanted and set
// the faults on `raw`.
struct FaultyFiles {
  FaultyRawFiles raw;
  FileLayer files{raw};
};

}  // namespace orvane::testing
