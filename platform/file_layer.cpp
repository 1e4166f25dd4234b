#include "platform/file_layer.h"

#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/errors.h"
#include "platform/interrupt_cleanup.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class FileKindCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvane.file-kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

// "<full path>: cannot <action> file (<reason>)".
std::string FailureText(const fs::path& path, std::string_view action, std::string_view reason) {
  std::string text = DisplayPath(path);
  text += ": cannot ";
  text += action;
  text += " file (";
  text += reason;
  text += ')';
  return text;
}

[[noreturn]] void ThrowFailure(const fs::path& path, std::string_view action, std::error_code ec) {
  throw FileError(FailureText(path, action, ec.message()));
}

// Closes a handle when the scope ends (reading: a close error loses nothing).
class HandleCloser {
 public:
  HandleCloser(RawFiles& raw, RawHandle handle) : raw_(raw), handle_(handle) {}
  ~HandleCloser() { raw_.Close(handle_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  RawFiles& raw_;
  RawHandle handle_;
};

// A file open for reading through the raw primitives; closed when destroyed.
class LayerInput final : public InputFile {
 public:
  LayerInput(RawFiles& raw, fs::path path, RawHandle handle, std::uint64_t size)
      : raw_(raw), path_(std::move(path)), handle_(handle), size_(size) {}
  ~LayerInput() override { raw_.Close(handle_); }
  LayerInput(const LayerInput&) = delete;
  LayerInput& operator=(const LayerInput&) = delete;

  std::uint64_t Size() const override { return size_; }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      std::size_t got = 0;
      std::error_code ec = raw_.ReadAt(handle_, offset + done, bytes + done, count - done, got);
      if (!ec && got > count - done) ec = std::make_error_code(std::errc::io_error);
      if (ec) ThrowFailure(path_, "read", ec);
      if (got == 0) break;  // the end of the file
      done += got;
    }
    return done;
  }

 private:
  RawFiles& raw_;
  fs::path path_;
  RawHandle handle_;
  std::uint64_t size_;
};

// Where the bytes for `target` finally go, and what an existing file there asks of the new one.
struct Destination {
  fs::path path;
  bool exists = false;                   // a regular file this process may write
  std::optional<fs::perms> permissions;  // of the file being replaced
  std::uintmax_t names = 1;              // its hard links
};

// Writes all `count` bytes, continuing short writes.
std::error_code WriteAll(RawFiles& raw, RawHandle handle, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    std::size_t written = 0;
    std::error_code ec = raw.Write(handle, bytes, count, written);
    // A write that takes nothing and names no reason would loop for ever.
    if (!ec && (written == 0 || written > count)) ec = std::make_error_code(std::errc::io_error);
    if (ec) return ec;
    bytes += written;
    count -= written;
  }
  return {};
}

// WriteAll at `offset`.
std::error_code WriteAllAt(RawFiles& raw, RawHandle handle, std::uint64_t offset, const void* data,
                           std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    std::size_t written = 0;
    std::error_code ec = raw.WriteAt(handle, offset, bytes, count, written);
    if (!ec && (written == 0 || written > count)) ec = std::make_error_code(std::errc::io_error);
    if (ec) return ec;
    bytes += written;
    offset += written;
    count -= written;
  }
  return {};
}

// The file a chain of symbolic links starting at `target` ends at, whether it exists or not
// (`target` itself when it is no link). Throws FileError naming `target` for a loop.
fs::path FollowLinks(const fs::path& target) {
  constexpr int kMaxLinks = 40;  // as the system's own limit
  fs::path path = target;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  ThrowFailure(target, "create", std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// The folder holding `path` ("." for a bare name).
fs::path FolderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The temporary file's name part from `name`: at most 200 bytes of its UTF-8 form, cut at a
// character boundary, so that the prefix and suffix still fit the usual 255-byte name limit.
std::string ShortName(const fs::path& name) {
  constexpr std::size_t kMaxBytes = 200;
  std::string text = PathToUtf8(name);
  if (text.size() <= kMaxBytes) return text;
  std::size_t cut = kMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string RandomSuffix(std::random_device& random) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[pick(random)];
  return suffix;
}

// Creates a new temporary file ".<name>.orvane-XXXXXX" beside `destination`.
std::error_code CreateTemporary(RawFiles& raw, const fs::path& destination, RawHandle& handle,
                                fs::path& temporary) {
  constexpr int kAttempts = 100;
  std::random_device random;
  // Appended piece by piece: GCC 12 warns (-Wrestrict) on "literal" + a temporary string.
  std::string prefix = ".";
  prefix += ShortName(destination.filename());
  prefix += ".orvane-";
  std::error_code ec;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temporary = destination;
    temporary.replace_filename(PathFromUtf8(prefix + RandomSuffix(random)));
    ec = raw.CreateNew(temporary, handle);
    if (ec != std::errc::file_exists) return ec;
  }
  return ec;
}

// Decides where the bytes for `target` go; throws FileError when what stands there already
// must not be replaced (see file_layer.h).
Destination InspectTarget(RawFiles& raw, const fs::path& target) {
  if (!target.has_filename()) {
    ThrowFailure(target, "create", std::make_error_code(std::errc::is_a_directory));
  }
  Destination destination;
  destination.path = FollowLinks(target);  // a dangling link: the file it names is created
  std::error_code ec;
  const fs::file_status status = fs::status(destination.path, ec);
  // Absent, or not reachable: creating the temporary file then tells why.
  if (ec || !fs::exists(status)) return destination;
  if (fs::is_directory(status)) {
    ThrowFailure(target, "create", std::make_error_code(std::errc::is_a_directory));
  }
  if (!fs::is_regular_file(status)) {
    ThrowFailure(target, "create", NotARegularFile());
  }
  if (const std::error_code denied = raw.CheckWritable(destination.path)) {
    ThrowFailure(target, "create", denied);
  }
  destination.exists = true;
  destination.permissions = status.permissions();
  destination.names = fs::hard_link_count(destination.path, ec);
  if (ec) destination.names = 1;
  return destination;
}

// A file under a temporary name that becomes `destination` on Commit(). Every failure, and
// destruction before Commit(), closes and removes the temporary file.
class ReplacingFile final : public OutputFile {
 public:
  enum class Mode { kReplace, kOnlyNew };

  // REQUIRES: `handle` is open for writing on `temporary`.
  ReplacingFile(RawFiles& raw, fs::path target, fs::path destination, fs::path temporary,
                RawHandle handle, Mode mode = Mode::kReplace)
      : mode_(mode),
        raw_(raw),
        target_(std::move(target)),
        destination_(std::move(destination)),
        temporary_(std::move(temporary)),
        guard_(temporary_),
        handle_(handle) {}
  ~ReplacingFile() override { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void Write(const void* data, std::size_t count) override {
    RequireOpen("write");
    if (const std::error_code ec = WriteAll(raw_, handle_, data, count)) Fail("write", ec);
  }

  void WriteAt(std::uint64_t offset, const void* data, std::size_t count) override {
    RequireOpen("write");
    if (const std::error_code ec = WriteAllAt(raw_, handle_, offset, data, count)) {
      Fail("write", ec);
    }
  }

  void StartWriteback() override {
    if (state_ == State::kOpen) raw_.StartWriteback(handle_);
  }

  void Commit() override {
    RequireOpen("write");
    if (const std::error_code ec = raw_.Sync(handle_)) Fail("write", ec);
    handleOpen_ = false;  // closed even when Close reports an error
    if (const std::error_code ec = raw_.Close(handle_)) Fail("write", ec);
    const std::error_code ec = mode_ == Mode::kReplace
                                   ? raw_.Rename(temporary_, destination_)
                                   : raw_.RenameNoReplace(temporary_, destination_);
    if (ec) Fail("create", ec);
    state_ = State::kCommitted;
    raw_.SyncFolder(FolderOf(destination_));
  }

 private:
  enum class State { kOpen, kCommitted, kDiscarded };

  // A file that failed once (or was committed) takes no more bytes: committing what is left
  // after a lost write would put a damaged file in the target's place.
  void RequireOpen(std::string_view action) const {
    if (state_ != State::kOpen) throw FileError(FailureText(target_, action, "the file is closed"));
  }

  [[noreturn]] void Fail(std::string_view action, std::error_code ec) {
    Discard();
    ThrowFailure(target_, action, ec);
  }

  void Discard() noexcept {
    if (handleOpen_) {
      raw_.Close(handle_);
      handleOpen_ = false;
    }
    if (state_ == State::kOpen) {
      raw_.Remove(temporary_);
      state_ = State::kDiscarded;
    }
  }

  Mode mode_;
  RawFiles& raw_;
  fs::path target_;       // as the caller named it, for messages
  fs::path destination_;  // the file replaced (the target, or where its link points)
  fs::path temporary_;
  TemporaryFileGuard guard_;  // removes temporary_ should a signal end the process
  RawHandle handle_;
  bool handleOpen_ = true;
  State state_ = State::kOpen;
};

// The existing file itself, truncated and written over: where it has several names (each of
// them sees the new content) or where its folder takes no new file. Not atomic: a failure
// leaves the file cut short, and the error says so.
class InPlaceFile final : public OutputFile {
 public:
  // REQUIRES: `handle` is open for writing on the truncated target.
  InPlaceFile(RawFiles& raw, fs::path target, RawHandle handle, std::string notice)
      : raw_(raw), target_(std::move(target)), handle_(handle), notice_(std::move(notice)) {}
  ~InPlaceFile() override { CloseHandle(); }
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  void Write(const void* data, std::size_t count) override {
    RequireOpen();
    if (const std::error_code ec = WriteAll(raw_, handle_, data, count)) Fail(ec);
  }

  void Commit() override {
    RequireOpen();
    if (const std::error_code ec = raw_.Sync(handle_)) Fail(ec);
    open_ = false;
    if (const std::error_code ec = raw_.Close(handle_)) Fail(ec);
  }

  std::string Notice() const override { return notice_; }

 private:
  void RequireOpen() const {
    if (!open_) throw FileError(FailureText(target_, "write", "the file is closed"));
  }

  [[noreturn]] void Fail(std::error_code ec) {
    CloseHandle();
    throw FileError(FailureText(target_, "write", ec.message()) +
                    "; it was being written in place and is incomplete");
  }

  void CloseHandle() noexcept {
    if (open_) raw_.Close(handle_);
    open_ = false;
  }

  RawFiles& raw_;
  fs::path target_;
  RawHandle handle_;
  bool open_ = true;
  std::string notice_;
};

// Opens the existing destination to be written in place.
std::unique_ptr<OutputFile> OpenInPlace(RawFiles& raw, const fs::path& target,
                                        const Destination& destination, std::string notice) {
  RawHandle handle{};
  if (const std::error_code ec = raw.OpenToOverwrite(destination.path, handle)) {
    ThrowFailure(target, "create", ec);
  }
  try {
    return std::make_unique<InPlaceFile>(raw, target, handle, std::move(notice));
  } catch (...) {
    raw.Close(handle);
    throw;
  }
}

std::string InPlaceNotice(const fs::path& target, std::error_code ec) {
  return DisplayPath(target) + ": its folder takes no new file (" + ec.message() +
         "); the existing file is written over in place instead";
}

// Writes `bytes` over the existing destination, in place: room for all of them is secured
// first, and when it cannot be the file is left as it was (cut back to its old size, should
// securing the room have grown it).
void WriteWholeInPlace(RawFiles& raw, const fs::path& target, const Destination& destination,
                       Files::Pieces pieces) {
  std::uint64_t size = 0;
  for (const auto piece : pieces) size += piece.size();
  RawHandle handle{};
  if (const std::error_code ec = raw.OpenToUpdate(destination.path, handle)) {
    ThrowFailure(target, "create", ec);
  }
  std::uint64_t oldSize = 0;
  std::error_code ec = raw.Size(handle, oldSize);
  if (!ec) {
    ec = raw.Reserve(handle, size);
    std::uint64_t now = oldSize;
    if (ec && !raw.Size(handle, now) && now != oldSize) raw.Truncate(handle, oldSize);
  }
  if (ec) {
    raw.Close(handle);
    throw FileError(FailureText(target, "write", ec.message()) + "; room for its " +
                    std::to_string(size) + " bytes could not be secured, so it was left as it was");
  }
  for (const auto piece : pieces) {
    if (!ec) ec = WriteAll(raw, handle, piece.data(), piece.size());
  }
  if (!ec) ec = raw.Truncate(handle, size);
  if (!ec) ec = raw.Sync(handle);
  const std::error_code closed = raw.Close(handle);
  if (!ec) ec = closed;
  if (ec) {
    throw FileError(FailureText(target, "write", ec.message()) +
                    "; it was being written in place and is incomplete");
  }
}

// An exclusive lock held by an open handle, let go when the handle closes.
class HeldLock final : public FileLock {
 public:
  HeldLock(RawFiles& raw, RawHandle handle) : raw_(raw), handle_(handle) {}
  ~HeldLock() override { raw_.Close(handle_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  RawFiles& raw_;
  RawHandle handle_;
};

std::unique_ptr<OutputFile> ReplaceThroughTemporary(RawFiles& raw_, const fs::path& target,
                                                    const Destination& destination,
                                                    RawHandle handle, const fs::path& temporary);

}  // namespace

std::error_code NotARegularFile() {
  static const FileKindCategory category;
  return {1, category};
}

bool FileLayer::IsFile(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

std::vector<FolderEntry> FileLayer::ListFolder(const fs::path& folder) {
  std::vector<FolderEntry> entries;
  if (const std::error_code ec = raw_.ListFolder(folder, entries)) {
    throw FileError(DisplayPath(folder) + ": cannot list folder (" + ec.message() + ")");
  }
  return entries;
}

void FileLayer::ReadAll(const fs::path& path, std::vector<std::uint8_t>& out) {
  // The bytes already in `out` (a previous file's, when a buffer is reused from file to file)
  // take the new ones without being cleared first. When they run out, `out` grows by a small
  // step first (a file as long as the one before needs room only to show its end), then by
  // steps that double; what it grows by is zero-filled, so it is kept small.
  constexpr std::size_t kFirstStep = std::size_t{1} << 12;
  constexpr std::size_t kMaxStep = std::size_t{1} << 24;
  RawHandle handle{};
  if (const std::error_code ec = raw_.OpenForReading(path, handle)) {
    out.clear();
    ThrowFailure(path, "open", ec);
  }
  const HandleCloser closer(raw_, handle);
  // Room for the whole file at once (and the read that finds its end), so that a large file
  // takes its own size in memory, not that and a copy while the vector grows.
  const std::uint64_t expected = raw_.SizeHint(handle);
  try {
    if (expected < out.max_size() && expected + 1 > out.capacity()) {
      out.reserve(static_cast<std::size_t>(expected) + 1);
    }
    std::size_t used = 0;
    std::size_t step = kFirstStep;
    for (;;) {
      if (used == out.size()) {
        // Within the room reserved while there is some left.
        const std::size_t room = out.capacity() - used;
        out.resize(used + (room > 0 && room < step ? room : step));
        if (step < kMaxStep) step *= 2;
      }
      std::size_t got = 0;
      const std::error_code ec = raw_.Read(handle, out.data() + used, out.size() - used, got);
      if (ec) {
        out.resize(used);
        ThrowFailure(path, "read", ec);
      }
      if (got == 0) break;
      used += got;
    }
    out.resize(used);
  } catch (const std::bad_alloc&) {
    out = {};
    throw FileError(DisplayPath(path) + ": out of memory while reading the file (" +
                    std::to_string(expected) + " bytes)");
  }
}

std::unique_ptr<InputFile> FileLayer::OpenForReading(const fs::path& path) {
  RawHandle handle{};
  std::uint64_t size = 0;
  if (const std::error_code ec = raw_.OpenForReadingWithSize(path, handle, size)) {
    ThrowFailure(path, "open", ec);
  }
  try {
    return std::make_unique<LayerInput>(raw_, path, handle, size);
  } catch (...) {
    raw_.Close(handle);
    throw;
  }
}

std::unique_ptr<OutputFile> FileLayer::CreateReplacing(const fs::path& target) {
  const Destination destination = InspectTarget(raw_, target);
  if (destination.exists && destination.names > 1) {
    return OpenInPlace(raw_, target, destination, "");
  }
  RawHandle handle{};
  fs::path temporary;
  if (const std::error_code ec = CreateTemporary(raw_, destination.path, handle, temporary)) {
    if (destination.exists && ec == std::errc::permission_denied) {
      return OpenInPlace(raw_, target, destination, InPlaceNotice(target, ec));
    }
    ThrowFailure(target, "create", ec);
  }
  return ReplaceThroughTemporary(raw_, target, destination, handle, temporary);
}

std::unique_ptr<OutputFile> FileLayer::CreateReplacingAhead(const fs::path& target) {
  try {
    const Destination destination = InspectTarget(raw_, target);
    if (destination.exists && destination.names > 1) return nullptr;  // written in place
    RawHandle handle{};
    fs::path temporary;
    if (CreateTemporary(raw_, destination.path, handle, temporary)) return nullptr;
    return ReplaceThroughTemporary(raw_, target, destination, handle, temporary);
  } catch (const FileError&) {
    return nullptr;  // CreateReplacing, when the content is known, says why
  }
}

std::unique_ptr<OutputFile> FileLayer::CreateNew(const fs::path& target) {
  const Destination destination = InspectTarget(raw_, target);
  if (destination.exists) {
    ThrowFailure(target, "create", std::make_error_code(std::errc::file_exists));
  }
  RawHandle handle{};
  fs::path temporary;
  if (const std::error_code ec = CreateTemporary(raw_, destination.path, handle, temporary)) {
    ThrowFailure(target, "create", ec);
  }
  try {
    return std::make_unique<ReplacingFile>(raw_, target, destination.path, temporary, handle,
                                           ReplacingFile::Mode::kOnlyNew);
  } catch (...) {
    raw_.Close(handle);
    raw_.Remove(temporary);
    throw;
  }
}

std::string FileLayer::ReplaceWhole(const fs::path& target, Pieces bytes) {
  const Destination destination = InspectTarget(raw_, target);
  if (destination.exists && destination.names > 1) {
    WriteWholeInPlace(raw_, target, destination, bytes);
    return {};
  }
  RawHandle handle{};
  fs::path temporary;
  if (const std::error_code ec = CreateTemporary(raw_, destination.path, handle, temporary)) {
    if (destination.exists && ec == std::errc::permission_denied) {
      WriteWholeInPlace(raw_, target, destination, bytes);
      return InPlaceNotice(target, ec);
    }
    ThrowFailure(target, "create", ec);
  }
  const std::unique_ptr<OutputFile> out =
      ReplaceThroughTemporary(raw_, target, destination, handle, temporary);
  for (const auto piece : bytes) out->Write(piece.data(), piece.size());
  out->Commit();
  return {};
}

std::unique_ptr<FileLock> FileLayer::LockForUpdate(const fs::path& path) {
  // Only a regular file is locked; for anything else reading it says what it is.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  RawHandle handle{};
  if (const std::error_code failure = raw_.LockExclusive(path, handle)) {
    ThrowFailure(path, "lock", failure);
  }
  return std::make_unique<HeldLock>(raw_, handle);
}

namespace {

std::unique_ptr<OutputFile> ReplaceThroughTemporary(RawFiles& raw_, const fs::path& target,
                                                    const Destination& destination,
                                                    RawHandle handle, const fs::path& temporary) {
  std::unique_ptr<ReplacingFile> file;
  try {
    file = std::make_unique<ReplacingFile>(raw_, target, destination.path, temporary, handle);
  } catch (...) {
    raw_.Close(handle);
    raw_.Remove(temporary);
    throw;
  }
  // Best effort: a system without owners or permission bits keeps the new file's defaults, and
  // only root may give a file to another user. The owner goes first: changing it may clear
  // the set-user-ID bits that the permissions then put back.
  if (destination.exists) raw_.CopyOwner(destination.path, handle);
  if (destination.permissions) raw_.SetPermissions(handle, *destination.permissions);
  return file;
}

}  // namespace

}  // namespace orvane
