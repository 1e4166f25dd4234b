#pragma once
// Helpers shared by the fuzz targets: a file system held in memory (so a target can extract
// and convert without touching the disk), and a reader of the fuzzer's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace orvane::fuzz {

// Files kept in a map from path to bytes. Paths are compared after lexical normalisation, so
// "d/x" and "d//x" name the same file. Nothing is a file until it is written.
class MemoryFiles : public Files {
 public:
  bool IsFile(const std::filesystem::path& path) override;
  // The files stored directly in `folder` (every one a regular file); empty for any other folder.
  std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) override;
  // Throws FileError "<path>: cannot open file (No such file or directory)" for a missing file.
  void ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& out) override;
  // Reads parts of the stored bytes, without a copy. REQUIRES: `path` is not written or replaced
  // while the returned file is open.
  std::unique_ptr<InputFile> OpenForReading(const std::filesystem::path& path) override;
  // The file appears (or is replaced) when the returned OutputFile is committed.
  std::unique_ptr<OutputFile> CreateReplacing(const std::filesystem::path& target) override;

  void Put(const std::filesystem::path& path, std::vector<std::uint8_t> bytes);
  // The bytes of `path`. REQUIRES: IsFile(path).
  const std::vector<std::uint8_t>& Get(const std::filesystem::path& path) const;

 private:
  static std::string Key(const std::filesystem::path& path);
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

// Takes values off the front of the fuzzer's input; once it runs dry every value is 0.
class InputReader {
 public:
  explicit InputReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t U8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | (std::uint32_t{U16()} << 16); }
  std::size_t Left() const { return bytes_.size() - at_; }
  // The bytes not taken yet.
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(at_); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Aborts with `what` on standard error: a property the target checks does not hold.
[[noreturn]] void Broken(const std::string& what);

}  // namespace orvane::fuzz
