#pragma once
// The file layer: the only place that talks to the operating system's files.
//
// Everything above it (bitmap loading, the centre list, the VD writer) reaches files through
// `Files`, so tests can put a layer that fails on purpose in its place (fault injection).
// Every failure is a FileError whose text names the file's full path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Conversions between the UTF-8 text the program uses for names and std::filesystem paths
// (on Windows a path is UTF-16 inside; plain std::string would go through the ANSI code page).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// The full path of `path` as UTF-8 text for messages (made absolute against the current
// directory when it is relative; never throws).
std::string DisplayPath(const std::filesystem::path& path);

// Creates `directory` and its missing parents. A link to nothing (through a chain of links)
// gets its folder created where it leads. Throws FileError "<full path>: cannot create folder
// (<reason>)", naming `directory` as given, also when a file of that name is in the way and
// for a loop of links.
void CreateFolder(const std::filesystem::path& directory);

// When a file was last written and how large it is, to notice that it changed; nothing when it
// does not exist (or cannot be looked at). Never throws.
struct FileStamp {
  std::int64_t writeTime = 0;  // in the file system's own ticks
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// The bytes free for this user on the file system that holds `path`, or would hold it: the
// nearest folder on the way that exists is asked. Nothing when the system cannot tell.
std::optional<std::uint64_t> FreeSpaceFor(const std::filesystem::path& path);

// Whether `a` and `b` both exist and are the same file, by identity rather than by name (links
// followed): device and inode on POSIX, volume and file index on Windows. Never throws.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A file's identity (links followed): device and inode on POSIX, volume and file index on
// Windows. Two names with the same identity are the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Nothing when `path` does not exist or cannot be looked at. Never throws.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// Whether `path` names a file that no other name can reach: it is not itself a link and its
// file has one name (no hard links). False when it cannot be told. Never throws.
bool OnlyNameOfItsFile(const std::filesystem::path& path);

// The first of `candidates` that is `target` by identity (any name, link or case variant of it);
// nothing when `target` does not exist or is none of them. Never throws.
std::optional<std::filesystem::path> SameFileAmong(
    const std::vector<std::filesystem::path>& candidates, const std::filesystem::path& target);

// What a folder entry is, links followed.
enum class EntryKind {
  kFile,  // a regular file
  kFolder,
  kFifo,
  kDevice,  // a block or character device
  kSocket,
  kBrokenLink,  // a link that leads to no file (to nothing, or a loop of links)
  kUnreadable,  // an entry whose kind the system would not tell
  kOther,       // anything else that is not a regular file
};

// One entry of a folder listing: its name as the system spells it (UTF-8), its kind, and whether
// the entry itself is a link.
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
  bool link = false;  // a symbolic link (on Windows, any reparse point), whatever it leads to
};

// A file being written. Bytes go to a temporary file in the target's folder; Commit() flushes
// them to the disk and moves the temporary file over the target in one step. Destroying an
// OutputFile that was not committed removes the temporary file, so the target keeps its old
// content (or stays absent).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends bytes. Throws FileError (target's path and the system's reason) on a failed or
  // short write.
  virtual void Write(const void* data, std::size_t count) = 0;
  // Writes bytes at `offset` from the file's start, past its end too (the gap reads as zeros),
  // as Write does otherwise. Only files from Files::CreateReplacingAhead take it; the default
  // throws Error.
  virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t count);
  // Lets the system start putting the bytes written so far on the disk, so that Commit waits
  // less. Best effort; the default does nothing.
  virtual void StartWriteback() {}
  // Flushes, closes and renames over the target. Throws FileError on failure, in which case
  // the temporary file is removed and the target is untouched.
  // REQUIRES: called at most once.
  virtual void Commit() = 0;
  // A note for the user about how the file is written, empty as a rule. Set when the target's
  // folder takes no new file and the existing file is written in place instead (a failure then
  // leaves it incomplete).
  virtual std::string Notice() const { return {}; }
};

// A file open for reading parts of it at any offset. Closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // The file's size in bytes when it was opened.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `count` bytes from `offset` into `buffer` and returns how many it read: fewer
  // than `count` only where the file ends (0 at or past its end).
  // Throws FileError "<full path>: cannot read file (<reason>)".
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// An exclusive lock on a file, held until destroyed (Files::LockForUpdate).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // True when `path` names an existing regular file (symbolic links followed). Never throws.
  virtual bool IsFile(const std::filesystem::path& path) = 0;

  // The entries of `folder` ("." and ".." left out), in no particular order.
  // Throws FileError "<full path>: cannot list folder (<reason>)".
  virtual std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) = 0;

  // Whether this file system matches names without regard to letter case (Windows) rather than
  // exactly (Linux).
  virtual bool NamesIgnoreCase() const;

  // The file's stamp (StampOf), to notice that it changed. Never throws.
  virtual std::optional<FileStamp> Stamp(const std::filesystem::path& path);

  // Replaces the content of `out` with the whole file (its capacity is reused).
  // Throws FileError: "<full path>: cannot open file (<reason>)" or "...: cannot read file (...)".
  virtual void ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& out) = 0;

  // Opens `path` for reading parts of it; what ReadAll takes, this takes.
  // Throws FileError "<full path>: cannot open file (<reason>)".
  // The default reads the whole file with ReadAll and serves the parts from memory (for layers
  // that hold their files in memory anyway); the system's layer reads only what is asked for.
  virtual std::unique_ptr<InputFile> OpenForReading(const std::filesystem::path& path);

  // Starts a file that will replace `target` when committed.
  // Throws FileError "<full path>: cannot create file (<reason>)" when the temporary file
  // cannot be created in the target's folder.
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::filesystem::path& target) = 0;

  // Starts a file that becomes `target` when committed, only where nothing is there: a file
  // already there is refused now, and one that appears before Commit() makes Commit() throw;
  // either way nothing is replaced. Throws FileError "<full path>: cannot create file (File
  // exists)" or as CreateReplacing does. The default (for layers that hold their files in
  // memory, with no other writer) checks IsFile and then calls CreateReplacing.
  virtual std::unique_ptr<OutputFile> CreateNew(const std::filesystem::path& target);

  // A file that replaces `target` whole when committed, opened before its content is known (a
  // conversion writes its blocks as they are done, at their offsets: OutputFile::WriteAt), or
  // nullptr: where the target could only be written in place (a failure before Commit would
  // then leave it damaged), where this layer cannot, or where creating it failed (CreateReplacing
  // then says why, once the content is known). Never throws. The default gives nullptr. The file
  // is written while other threads use this layer (reading the frames ahead), so a layer that
  // gives one takes calls from several threads at once.
  virtual std::unique_ptr<OutputFile> CreateReplacingAhead(const std::filesystem::path& target);

  // Replaces `target` with the bytes of `pieces` one after another, whole or not at all, as
  // CreateReplacing, Write and Commit would; where the file is written in place, room for all
  // of them is secured on the disk before its first byte changes, and when it cannot be the
  // file is left as it was. Returns the OutputFile's Notice(). Throws FileError naming the file
  // and the reason.
  using Pieces = std::span<const std::span<const std::uint8_t>>;
  virtual std::string ReplaceWhole(const std::filesystem::path& target, Pieces pieces);

  // Waits for and takes an exclusive lock on the existing file `path`, for one
  // read-change-write at a time among the writers that take it; nothing (and no lock) when no
  // regular file is there (reading it then says what is there). The default takes no lock (for
  // layers that hold their files in memory). Throws FileError "<full path>: cannot lock file
  // (<reason>)".
  virtual std::unique_ptr<FileLock> LockForUpdate(const std::filesystem::path& path);
};

// The machine's own file system. Stateless; one instance serves the whole program.
Files& SystemFiles();

}  // namespace orvane
