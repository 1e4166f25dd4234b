// Path conversions shared by every file layer.
#include "platform/files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/errors.h"

namespace orvane {
namespace {

// A whole file held in memory, read in parts.
class BytesInput final : public InputFile {
 public:
  // Takes the bytes over by move, so the file serves a fixed snapshot and later changes on disk do
  // not show.
  explicit BytesInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    // Must come before the subtraction below, which would wrap for an offset past the end. It also
    // keeps the cast to size_t from losing bits.
    if (offset >= bytes_.size()) return 0;
    const std::size_t from = static_cast<std::size_t>(offset);
    // With 10 bytes held, offset 8 and count 5, this gives min(5, 2) = 2, a short read at the end.
    const std::size_t n = std::min(count, bytes_.size() - from);
    std::copy_n(bytes_.data() + from, n, static_cast<std::uint8_t*>(buffer));
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<InputFile> Files::OpenForReading(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  // Virtual call: the layer's own ReadAll decides what is refused, and its FileError passes
  // through before any InputFile exists.
  ReadAll(path, bytes);
  return std::make_unique<BytesInput>(std::move(bytes));
}

bool Files::NamesIgnoreCase() const {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

std::optional<FileStamp> Files::Stamp(const std::filesystem::path& path) { return StampOf(path); }

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<FileIdentity> first = IdentityOf(a);
  // Testing `first` matters: two missing files both give an empty optional, and those compare
  // equal.
  return first && first == IdentityOf(b);
}

std::optional<std::filesystem::path> SameFileAmong(
    const std::vector<std::filesystem::path>& candidates, const std::filesystem::path& target) {
  const std::optional<FileIdentity> identity = IdentityOf(target);
  // Without this return, a missing target would match the first candidate that is missing too.
  if (!identity) return std::nullopt;
  for (const std::filesystem::path& candidate : candidates) {
    if (IdentityOf(candidate) == identity) return candidate;
  }
  return std::nullopt;
}
std::string Files::ReplaceWhole(const std::filesystem::path& target, Pieces pieces) {
  // If a Write or Commit throws, `out` is destroyed on the way out, which drops an uncommitted
  // temporary file.
  const std::unique_ptr<OutputFile> out = CreateReplacing(target);
  for (const auto piece : pieces) out->Write(piece.data(), piece.size());
  out->Commit();
  return out->Notice();
}

std::unique_ptr<OutputFile> Files::CreateNew(const std::filesystem::path& target) {
  if (IsFile(target)) {
    throw FileError(DisplayPath(target) + ": cannot create file (" +
                    std::make_error_code(std::errc::file_exists).message() + ")");
  }
  return CreateReplacing(target);
}

std::unique_ptr<OutputFile> Files::CreateReplacingAhead(const std::filesystem::path&) {
  return nullptr;
}

void OutputFile::WriteAt(std::uint64_t, const void*, std::size_t) {
  throw Error("this file takes its bytes in order only");
}

std::unique_ptr<FileLock> Files::LockForUpdate(const std::filesystem::path&) { return nullptr; }

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t string makes the path constructor read the bytes as UTF-8 on every platform.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string DisplayPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  // When absolute() fails its result is of no use, so the path is shown as it was given.
  return PathToUtf8(error ? path : full);
}

namespace {

// Where `path` leads when it is a link to nothing (through every link of a chain): the folder to
// create in its place. `path` itself otherwise. Throws FileError naming `path` for a loop.
std::filesystem::path WhereLinkLeads(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  constexpr int kMaxLinks = 40;
  fs::path at = path;
  std::error_code error;
  for (int links = 0; fs::is_symlink(fs::symlink_status(at, error)); ++links) {
    // A link that reaches something is returned unresolved; CreateFolder then checks whether that
    // is a directory. A loop never counts as existing, so it runs on to the limit.
    if (fs::exists(fs::status(at, error))) return at;
    if (links == kMaxLinks) {
      throw FileError(DisplayPath(path) + ": cannot create folder (a loop of links)");
    }
    const fs::path next = fs::read_symlink(at, error);
    if (error) {
      throw FileError(DisplayPath(path) + ": cannot create folder (" + error.message() + ")");
    }
    // A relative link counts from the folder that holds it: "a/link" pointing to "b" leads to
    // "a/b".
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

}  // namespace

void CreateFolder(const std::filesystem::path& link) {
  const std::filesystem::path directory = WhereLinkLeads(link);
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw FileError(DisplayPath(link) + ": cannot create folder (" + error.message() + ")");
  }
  // Errors name `link`, the path the caller knows, although the work was done on the resolved one.
  if (!std::filesystem::is_directory(directory, error)) {
    throw FileError(DisplayPath(link) + ": cannot create folder (a file of that name exists)");
  }
}

std::optional<std::uint64_t> FreeSpaceFor(const std::filesystem::path& path) {
  std::error_code error;
  // Made absolute so that the climb below ends at a root; a bare "out.bin" has an empty parent.
  std::filesystem::path existing = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  while (!std::filesystem::exists(existing, error)) {
    // The parent of a root is the root itself, so the loop would never end without this. For
    // "/data/new/out.bin" with only "/data" present, two steps up suffice.
    if (!existing.has_relative_path()) return std::nullopt;  // not even the root exists
    existing = existing.parent_path();
  }
  const std::filesystem::space_info space = std::filesystem::space(existing, error);
  // The library uses -1, the largest value, for an amount it cannot tell; returned as is, it would
  // pass for boundless space.
  if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return space.available;
}

}  // namespace orvane
