/*
 * Wraps the system's file primitives and injects the failures a test has set. A call first checks
 * its fault, if it has one, and otherwise passes through to real_. Reads and writes run against
 * byte budgets that are totals for the object, not for a file or handle: Read and ReadAt use up
 * one, Write and WriteAt the other. Calls that obtain a handle and Close keep openHandles_ in
 * balance, which is how a test notices a leaked handle.
 */
#include "tests/support/faulty_files.h"

namespace orvane::testing {
namespace {

// How much of a `count`-byte transfer fits under `limit` once `done` bytes have gone.
std::size_t Allowance(const std::optional<std::size_t>& limit, std::size_t done,
                      std::size_t count) {
  // No limit leaves the count whole. With a limit of 10 and 8 bytes done, a request for 5 is cut
  // to 2, and the next one gets 0. The comparison before the subtraction keeps the unsigned
  // difference from wrapping.
  if (!limit) return count;
  const std::size_t left = *limit > done ? *limit - done : 0;
  return count < left ? count : left;
}

}  // namespace

std::error_code FaultyRawFiles::OpenForReading(const std::filesystem::path& path,
                                               RawHandle& handle) {
  const std::error_code ec = real_.OpenForReading(path, handle);
  // Only a successful open counts, since a failed one leaves the caller nothing to close.
  if (!ec) ++openHandles_;
  return ec;
}

std::error_code FaultyRawFiles::Read(RawHandle handle, void* buffer, std::size_t count,
                                     std::size_t& got) {
  // Cleared first so that an injected failure reports no bytes.
  got = 0;
  const std::size_t allowed = Allowance(readLimit_, bytesRead_, count);
  // The request that reaches the limit still succeeds with fewer bytes; the error comes with the
  // next one. A file of exactly the limit's length thus gives the error where its end would have
  // been reported. Requests for 0 bytes pass through even then.
  if (allowed == 0 && count > 0 && readLimit_) return std::make_error_code(readError_);
  const std::error_code ec = real_.Read(handle, buffer, allowed, got);
  // Counts what was really delivered, not what was asked, so a short read near the end of a file
  // uses up no more of the budget than it got.
  bytesRead_ += got;
  return ec;
}

std::error_code FaultyRawFiles::Size(RawHandle handle, std::uint64_t& size) {
  return real_.Size(handle, size);
}

std::error_code FaultyRawFiles::ReadAt(RawHandle handle, std::uint64_t offset, void* buffer,
                                       std::size_t count, std::size_t& got) {
  got = 0;
  // Draws on the same budget as Read, whatever the offset; reading the same range twice counts
  // twice.
  const std::size_t allowed = Allowance(readLimit_, bytesRead_, count);
  if (allowed == 0 && count > 0 && readLimit_) return std::make_error_code(readError_);
  const std::error_code ec = real_.ReadAt(handle, offset, buffer, allowed, got);
  bytesRead_ += got;
  return ec;
}

std::uint64_t FaultyRawFiles::SizeHint(RawHandle handle) { return real_.SizeHint(handle); }

std::error_code FaultyRawFiles::CreateNew(const std::filesystem::path& path, RawHandle& handle) {
  // Fails before the real call, so no file appears and no handle is counted.
  if (createError_) return std::make_error_code(*createError_);
  const std::error_code ec = real_.CreateNew(path, handle);
  if (!ec) ++openHandles_;
  return ec;
}

std::error_code FaultyRawFiles::OpenToOverwrite(const std::filesystem::path& path,
                                                RawHandle& handle) {
  const std::error_code ec = real_.OpenToOverwrite(path, handle);
  if (!ec) ++openHandles_;
  return ec;
}

std::error_code FaultyRawFiles::OpenToUpdate(const std::filesystem::path& path, RawHandle& handle) {
  const std::error_code ec = real_.OpenToUpdate(path, handle);
  if (!ec) ++openHandles_;
  return ec;
}

std::error_code FaultyRawFiles::Reserve(RawHandle handle, std::uint64_t size) {
  // Returns before the real call, so the file keeps the size it had.
  if (reserveError_) return std::make_error_code(*reserveError_);
  return real_.Reserve(handle, size);
}

std::error_code FaultyRawFiles::Truncate(RawHandle handle, std::uint64_t size) {
  return real_.Truncate(handle, size);
}

std::error_code FaultyRawFiles::LockExclusive(const std::filesystem::path& path,
                                              RawHandle& handle) {
  const std::error_code ec = real_.LockExclusive(path, handle);
  // A lock is held through a handle too, so it counts as open until it goes through Close.
  if (!ec) ++openHandles_;
  return ec;
}

std::error_code FaultyRawFiles::CopyOwner(const std::filesystem::path& from, RawHandle handle) {
  return real_.CopyOwner(from, handle);
}

std::error_code FaultyRawFiles::Write(RawHandle handle, const void* data, std::size_t count,
                                      std::size_t& written) {
  written = 0;
  std::size_t allowed = Allowance(writeLimit_, bytesWritten_, count);
  if (allowed == 0 && count > 0 && writeLimit_) return std::make_error_code(writeError_);
  // Applied after the total limit, so the smaller of the two wins. With 100 bytes left in total
  // and 30 per call, a write of 50 takes 30 and succeeds; the caller has to come back for the
  // other 20.
  if (writeCallLimit_ && allowed > *writeCallLimit_) allowed = *writeCallLimit_;
  const std::error_code ec = real_.Write(handle, data, allowed, written);
  bytesWritten_ += written;
  return ec;
}

std::error_code FaultyRawFiles::WriteAt(RawHandle handle, std::uint64_t offset, const void* data,
                                        std::size_t count, std::size_t& written) {
  written = 0;
  // Counts bytes sent, not file growth: overwriting the same range uses the budget again.
  std::size_t allowed = Allowance(writeLimit_, bytesWritten_, count);
  if (allowed == 0 && count > 0 && writeLimit_) return std::make_error_code(writeError_);
  if (writeCallLimit_ && allowed > *writeCallLimit_) allowed = *writeCallLimit_;
  const std::error_code ec = real_.WriteAt(handle, offset, data, allowed, written);
  bytesWritten_ += written;
  return ec;
}

std::error_code FaultyRawFiles::Sync(RawHandle handle) {
  if (syncError_) return std::make_error_code(*syncError_);
  return real_.Sync(handle);
}

std::error_code FaultyRawFiles::SetPermissions(RawHandle handle,
                                               std::filesystem::perms permissions) {
  return real_.SetPermissions(handle, permissions);
}

std::error_code FaultyRawFiles::Close(RawHandle handle) {
  // The handle counts as closed even if closing reports an error, so callers must not close it a
  // second time.
  --openHandles_;
  const std::error_code ec = real_.Close(handle);
  // The real close has already run, so an injected error leaves no system handle open. It replaces
  // whatever the real close returned.
  if (closeError_) return std::make_error_code(*closeError_);
  return ec;
}

std::error_code FaultyRawFiles::CheckWritable(const std::filesystem::path& path) {
  return real_.CheckWritable(path);
}

std::error_code FaultyRawFiles::Rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  // Nothing has moved at this point: source and target stay as they were, for the caller to clean
  // up. The same fault covers RenameNoReplace.
  if (renameError_) return std::make_error_code(*renameError_);
  return real_.Rename(from, to);
}

std::error_code FaultyRawFiles::RenameNoReplace(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
  if (renameError_) return std::make_error_code(*renameError_);
  return real_.RenameNoReplace(from, to);
}

std::error_code FaultyRawFiles::Remove(const std::filesystem::path& path) {
  return real_.Remove(path);
}

void FaultyRawFiles::SyncFolder(const std::filesystem::path& folder) { real_.SyncFolder(folder); }

std::error_code FaultyRawFiles::ListFolder(const std::filesystem::path& folder,
                                           std::vector<FolderEntry>& entries) {
  // Leaves the caller's entries untouched.
  if (listError_) return std::make_error_code(*listError_);
  return real_.ListFolder(folder, entries);
}

}  // namespace orvane::testing
