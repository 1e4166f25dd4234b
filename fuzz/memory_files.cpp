/*
 * Keeps whole files as byte vectors in one map, keyed by normalised path text, which lookups,
 * listings, readers and writers share. A writer gathers its bytes apart and touches the map only
 * when committed, while a reader looks straight into the stored vector. Both hold references into
 * the MemoryFiles object that made them, so neither may outlive it. Reading a missing path throws,
 * and a broken property ends the whole process.
 */
#include "fuzz/memory_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/errors.h"

namespace orvane::fuzz {

namespace {

class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(std::map<std::string, std::vector<std::uint8_t>>& files, std::string key)
      : files_(files), key_(std::move(key)) {}

  void Write(const void* data, std::size_t count) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Bytes wait here until Commit, so an output dropped without one leaves the previous contents,
    // or the absence of the file, unchanged.
    pending_.insert(pending_.end(), bytes, bytes + count);
  }
  // Commit once, after the last Write: the bytes are moved out, so a second call would not store
  // them again.
  void Commit() override { files_[key_] = std::move(pending_); }

 private:
  std::map<std::string, std::vector<std::uint8_t>>& files_;
  std::string key_;
  std::vector<std::uint8_t> pending_;
};

class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    // This test has to come before the subtraction below, which would wrap around for an offset
    // past the end. With 10 bytes stored, offset 8 and count 5 give 2 bytes.
    if (offset >= bytes_.size()) return 0;
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, bytes_.size() - from);
    std::copy_n(bytes_.data() + from, n, static_cast<std::uint8_t*>(buffer));
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

[[noreturn]] void ThrowMissing(const std::filesystem::path& path) {
  throw FileError(DisplayPath(path) + ": cannot open file (No such file or directory)");
}

}  // namespace

std::string MemoryFiles::Key(const std::filesystem::path& path) {
  return path.lexically_normal().generic_string();
}

bool MemoryFiles::IsFile(const std::filesystem::path& path) { return files_.count(Key(path)) != 0; }

std::vector<FolderEntry> MemoryFiles::ListFolder(const std::filesystem::path& folder) {
  // Normalising keeps a trailing slash that parent_path() lacks, so "/d/" must become "/d" to
  // match its files; the root "/" stays as it is.
  std::string key = Key(folder);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  std::vector<FolderEntry> entries;
  // Entries come out in the map's key order. A file deeper down is skipped, and the subfolder
  // holding it is not listed either.
  for (const auto& [name, bytes] : files_) {
    const std::filesystem::path path(name);
    if (path.parent_path().generic_string() == key) {
      entries.push_back({path.filename().string(), EntryKind::kFile});
    }
  }
  return entries;
}

void MemoryFiles::ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  const auto it = files_.find(Key(path));
  if (it == files_.end()) ThrowMissing(path);
  out = it->second;
}

std::unique_ptr<InputFile> MemoryFiles::OpenForReading(const std::filesystem::path& path) {
  const auto it = files_.find(Key(path));
  if (it == files_.end()) ThrowMissing(path);
  return std::make_unique<MemoryInput>(it->second);
}

std::unique_ptr<OutputFile> MemoryFiles::CreateReplacing(const std::filesystem::path& target) {
  return std::make_unique<MemoryOutput>(files_, Key(target));
}

void MemoryFiles::Put(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
  files_[Key(path)] = std::move(bytes);
}

const std::vector<std::uint8_t>& MemoryFiles::Get(const std::filesystem::path& path) const {
  return files_.at(Key(path));
}

void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  // Aborting rather than throwing keeps a target's own catch clauses from swallowing the finding.
  std::abort();
}

}  // namespace orvane::fuzz
