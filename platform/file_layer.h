#pragma once
// FileLayer: the `Files` of this program, built on a table of raw primitives (raw_files.h).
//
// SystemFiles() is a FileLayer over SystemRawFiles(); tests build their own FileLayer over
// primitives that fail on purpose.
//
// Reading (ReadAll, OpenForReading) takes regular files only: a pipe, a device or a socket is
// refused as
// "<path>: cannot open file (not a regular file)" (a pipe would wait for a writer, a device may
// never end).
//
// Saving (CreateReplacing) works through a temporary file ".<name>.orvane-XXXXXX" beside the
// target, moved over it only when complete. Decisions about what stands at the target already:
// - a directory or any other thing that is not a regular file is refused
//   ("<path>: cannot create file (Is a directory)" / "(not a regular file)");
// - a regular file this process could not open for writing (read-only, for example) is refused
//   as a plain overwrite would be ("<path>: cannot create file (Permission denied)");
// - a symbolic link is followed through every link of a chain; when the last one names no
//   file, that file is created (and the link stays); a loop is refused;
// - a replaced file keeps its permission bits, and its owner and group where this process may
//   give them (root); a new file gets those of any new file;
// - a file with several names (hard links) is written in place (truncated, written, synced),
//   so that every name sees the new content;
// - when the folder takes no new file (Permission denied) but the file there may be written,
//   it is written in place too, and the OutputFile's Notice() says so.
// CreateNew writes through a temporary file too, but moves it to the target only where nothing
// is there at that moment (RawFiles::RenameNoReplace).
// ReplaceWhole, which knows the whole new content first, writes in place only once room for
// all of it is secured (RawFiles::Reserve); when that fails the file keeps its old bytes.
// LockForUpdate locks the file itself (flock on POSIX, LockFileEx on Windows).
// While the temporary file exists it is registered for removal should a signal end the
// process (interrupt_cleanup.h).

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/raw_files.h"

namespace orvane {

class FileLayer : public Files {
 public:
  // REQUIRES: `raw` outlives this object and every OutputFile it hands out.
  explicit FileLayer(RawFiles& raw) : raw_(raw) {}

  bool IsFile(const std::filesystem::path& path) override;
  std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) override;
  void ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& out) override;
  // REQUIRES: the raw primitives (this layer's `raw`) outlive the returned file.
  std::unique_ptr<InputFile> OpenForReading(const std::filesystem::path& path) override;
  std::unique_ptr<OutputFile> CreateReplacing(const std::filesystem::path& target) override;
  std::unique_ptr<OutputFile> CreateReplacingAhead(const std::filesystem::path& target) override;
  std::unique_ptr<OutputFile> CreateNew(const std::filesystem::path& target) override;
  std::string ReplaceWhole(const std::filesystem::path& target, Pieces pieces) override;
  std::unique_ptr<FileLock> LockForUpdate(const std::filesystem::path& path) override;

 private:
  RawFiles& raw_;
};

}  // namespace orvane
