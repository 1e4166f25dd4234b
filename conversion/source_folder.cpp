/*
 * Lists a source folder once and answers later questions about frames, whole-action files and
 * inputs from that listing. Scan passes each entry to Add, which sorts it by name, then
 * PlaceFrames builds a sorted index with one slot per image format for each (action, frame).
 * Lookups go through EntriesOf into that index, and the position of a format in the table decides
 * which file is preferred. A listing that fails is kept as text and raised by the lookups that
 * need it, not by Scan.
 */
#include "conversion/source_folder.h"

#include <algorithm>
#include <limits>

#include "platform/errors.h"

namespace orvane {
namespace {

// Takes the decimal number at the front of `text` (no leading zeros, at most INT_MAX).
std::optional<int> TakeNumber(std::string_view& text) {
  // `text` moves forward only on success. "12_3" gives 12 and leaves "_3"; "007" is refused, so
  // each number has one spelling.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Ten digits are enough for INT_MAX, and the limit keeps the sum below far inside long long.
  if (digits == 0 || (digits > 1 && text[0] == '0') || digits > 10) return std::nullopt;
  long long value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<int>(value);
}

// "q_k" as (q, k).
std::optional<std::pair<int, int>> FrameNumbers(std::string_view stem) {
  const std::optional<int> action = TakeNumber(stem);
  if (!action || stem.empty() || stem.front() != '_') return std::nullopt;
  stem.remove_prefix(1);
  const std::optional<int> frame = TakeNumber(stem);
  if (!frame || !stem.empty()) return std::nullopt;
  return std::pair(*action, *frame);
}

// Changes A to Z only; other bytes, such as those of multi-byte UTF-8 characters, stay as they
// are.
std::string AsciiLowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string SourceFolder::FrameFileName(int action, int frame, std::string_view extension) {
  std::string name = std::to_string(action) + "_" + std::to_string(frame);
  name.append(extension);
  return name;
}

// An empty name gives the folder with a trailing separator, and an empty directory gives a path
// from the root.
std::filesystem::path SourceFolder::InFolder(std::string_view name) const {
  std::string text = directory_;
  text.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
  text.append(name);
  return PathFromUtf8(text);
}

std::filesystem::path SourceFolder::CenterListPath() const { return InFolder(kCenterListName); }

SourceContents SourceFolder::Scan(Files& files, std::span<const ImageFormat> formats) const {
  SourceContents contents(*this, formats);
  contents.displayFolder_ = DisplayPath(InFolder(""));
  try {
    const bool ignoreCase = files.NamesIgnoreCase();
    // The folder the frames' paths lie in: "" is the root, as "" + separator + name is.
    std::vector<FolderEntry> entries = files.ListFolder(InFolder(""));
    std::vector<SourceContents::ListedFrameEntry> listed;
    listed.reserve(entries.size());
    contents.frameEntries_.reserve(entries.size());
    for (FolderEntry& entry : entries) contents.Add(entry, ignoreCase, listed);
    contents.PlaceFrames(listed);
  } catch (const FileError& error) {
    // Entries may already have been added when the failure comes, so everything collected is
    // dropped and no lookup sees part of a folder.
    contents.listingFailure_ = error.what();
    contents.frameKeys_.clear();
    contents.framePlaces_.clear();
    contents.frameEntries_.clear();
    contents.actions_.clear();
    contents.sourceFileNames_.clear();
  }
  return contents;
}

// Entries that are not regular files are indexed too, since EntryEndingAction reports them, but
// only regular files enter sourceFileNames_. A frame or whole-action entry is moved from, so its
// name must be used before that.
void SourceContents::Add(FolderEntry& entry, bool ignoreCase,
                         std::vector<ListedFrameEntry>& listed) {
  std::string lowerCase;
  if (ignoreCase) lowerCase = AsciiLowerCase(entry.name);
  const std::string_view name = ignoreCase ? std::string_view(lowerCase) : entry.name;
  if (name == SourceFolder::kCenterListName) {
    if (entry.kind == EntryKind::kFile) sourceFileNames_.push_back(entry.name);
    centerListIsLink_ = centerListIsLink_ || entry.link;
    return;
  }
  for (std::size_t row = 0; row < formats_.size(); ++row) {
    const std::string_view extension = formats_[row].extension;
    if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
    std::string_view stem = name.substr(0, name.size() - extension.size());
    if (formats_[row].holds == FileHolds::kOneFrame) {
      const std::optional<std::pair<int, int>> numbers = FrameNumbers(stem);
      // A stem that does not fit this row may still fit a later one, so the search goes on.
      if (!numbers) continue;
      if (entry.kind == EntryKind::kFile) sourceFileNames_.push_back(entry.name);
      // The size before the push is the index the entry gets in frameEntries_; sorting `listed`
      // later leaves that index valid.
      listed.push_back({*numbers, row, static_cast<std::uint32_t>(frameEntries_.size())});
      frameEntries_.push_back(std::move(entry));
      return;
    }
    const std::optional<int> action = TakeNumber(stem);
    if (!action || !stem.empty()) continue;
    if (entry.kind == EntryKind::kFile) sourceFileNames_.push_back(entry.name);
    auto& entries = actions_[*action];
    // The first entry of an action makes one empty slot per format; later ones find the size
    // unchanged and keep the slots already filled.
    entries.resize(formats_.size());
    entries[row] = std::move(entry);
    return;
  }
}

// Sorting brings the entries of one frame together, and `order` settles ties, so of two entries
// with the same key and format the one listed later takes the slot.
void SourceContents::PlaceFrames(std::vector<ListedFrameEntry>& listed) {
  std::sort(listed.begin(), listed.end(), [](const ListedFrameEntry& a, const ListedFrameEntry& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });
  frameKeys_.reserve(listed.size());
  for (const ListedFrameEntry& frame : listed) {
    if (frameKeys_.empty() || frameKeys_.back() != frame.key) {
      frameKeys_.push_back(frame.key);
      framePlaces_.resize(framePlaces_.size() + formats_.size(), kNoEntry);
    }
    // Writes into the last block, the current key's. With 2 formats the third key owns places 4
    // and 5, so row 1 goes to 6 - 2 + 1 = 5.
    framePlaces_[framePlaces_.size() - formats_.size() + frame.row] = frame.order;
  }
}

void SourceContents::ThrowIfUnlisted() const {
  if (listingFailure_) throw FileError(*listingFailure_);
}

// Returns a view into framePlaces_, one place per format in table order, or an empty view for a
// frame that was not listed.
SourceContents::Entries SourceContents::EntriesOf(int action, int frame) const {
  ThrowIfUnlisted();
  const std::pair<int, int> key(action, frame);
  const auto it = std::lower_bound(frameKeys_.begin(), frameKeys_.end(), key);
  if (it == frameKeys_.end() || *it != key) return {};
  const auto at = static_cast<std::size_t>(it - frameKeys_.begin()) * formats_.size();
  return Entries(framePlaces_).subspan(at, formats_.size());
}

// The lowest row holding a regular file wins; a folder or device under a preferred extension does
// not hide a file in a later row.
std::optional<std::size_t> SourceContents::FirstFileRow(Entries entries) const {
  for (std::size_t row = 0; row < entries.size(); ++row) {
    const FolderEntry* entry = FrameEntry(entries[row]);
    if (entry != nullptr && entry->kind == EntryKind::kFile) return row;
  }
  return std::nullopt;
}

std::optional<SourceFolder::FoundFrame> SourceContents::FrameFile(int action, int frame) const {
  const Entries entries = EntriesOf(action, frame);
  const std::optional<std::size_t> first = FirstFileRow(entries);
  if (!first) return std::nullopt;
  const std::string& name = FrameEntry(entries[*first])->name;
  SourceFolder::FoundFrame found{folder_.InFolder(name), false};
  found.displayPath = displayFolder_ + name;
  for (std::size_t row = *first + 1; row < entries.size(); ++row) {
    const FolderEntry* entry = FrameEntry(entries[row]);
    if (entry != nullptr && entry->kind == EntryKind::kFile) found.bmpAndPng = true;
  }
  return found;
}

// Goes through all listed keys in ascending order, so frames after a gap are included, unlike in
// FindFrames.
std::vector<SourceContents::ListedFrame> SourceContents::ListedFrames() const {
  ThrowIfUnlisted();
  std::vector<ListedFrame> listed;
  for (const auto& key : frameKeys_) {
    std::optional<SourceFolder::FoundFrame> found = FrameFile(key.first, key.second);
    if (found) listed.push_back({key.first, key.second, std::move(found->path)});
  }
  return listed;
}

// Stops at the first number without a regular file: frames 0, 1 and 3 give two. The bound keeps
// the cast to int in range.
std::vector<SourceFolder::FoundFrame> SourceContents::FindFrames(int action) const {
  std::vector<SourceFolder::FoundFrame> found;
  while (found.size() < static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    std::optional<SourceFolder::FoundFrame> frame =
        FrameFile(action, static_cast<int>(found.size()));
    if (!frame) break;
    found.push_back(std::move(*frame));
  }
  return found;
}

// The same walk as FindFrames, without building paths.
int SourceContents::CountFrames(int action) const {
  int count = 0;
  while (count < std::numeric_limits<int>::max()) {
    if (!FirstFileRow(EntriesOf(action, count))) break;
    ++count;
  }
  return count;
}

// CountFrames stopped because no regular file stands at `end`, so an entry found there is of
// another kind.
std::optional<SourceContents::EntryNotFrame> SourceContents::EntryEndingAction(int action) const {
  const int end = CountFrames(action);
  for (const std::uint32_t place : EntriesOf(action, end)) {
    if (const FolderEntry* entry = FrameEntry(place))
      return EntryNotFrame{folder_.InFolder(entry->name), entry->kind};
  }
  return std::nullopt;
}

// The result points into actions_, so it must not outlive this object.
std::optional<SourceContents::ActionEntry> SourceContents::FirstActionFile(int action) const {
  const auto it = actions_.find(action);
  if (it == actions_.end()) return std::nullopt;
  for (std::size_t row = 0; row < it->second.size(); ++row) {
    const std::optional<FolderEntry>& entry = it->second[row];
    if (entry && entry->kind == EntryKind::kFile) return ActionEntry{&*entry, row};
  }
  return std::nullopt;
}

std::optional<SourceContents::ActionFile> SourceContents::WholeActionFile(int action) const {
  ThrowIfUnlisted();
  const std::optional<ActionEntry> file = FirstActionFile(action);
  if (!file) return std::nullopt;
  return ActionFile{folder_.InFolder(file->entry->name), &formats_[file->row]};
}

// A frame present in several formats adds each of its regular files, including those not read.
// EntriesOf throws after a failed listing, so both callers test listingFailure_ first.
std::vector<const FolderEntry*> SourceContents::InputEntries(int actionCount) const {
  std::vector<const FolderEntry*> inputs;
  for (int action = 0; action < actionCount; ++action) {
    if (const std::optional<ActionEntry> file = FirstActionFile(action)) {
      inputs.push_back(file->entry);
    }
    // Frames 0..F-1, as CountFrames counts them, each looked up once.
    for (int frame = 0; frame < std::numeric_limits<int>::max(); ++frame) {
      const Entries entries = EntriesOf(action, frame);
      if (!FirstFileRow(entries)) break;
      for (const std::uint32_t place : entries) {
        const FolderEntry* entry = FrameEntry(place);
        if (entry != nullptr && entry->kind == EntryKind::kFile) inputs.push_back(entry);
      }
    }
  }
  return inputs;
}

std::vector<std::filesystem::path> SourceContents::InputFiles(int actionCount) const {
  // The centre list's path comes first whether or not the folder holds one, and is the sole answer
  // when the listing failed.
  std::vector<std::filesystem::path> inputs{folder_.CenterListPath()};
  if (listingFailure_) return inputs;
  for (const FolderEntry* entry : InputEntries(actionCount)) {
    inputs.push_back(folder_.InFolder(entry->name));
  }
  return inputs;
}

bool SourceContents::AnInputIsALink(int actionCount) const {
  // A failed listing cannot rule out a link, so the answer is then true.
  if (listingFailure_ || centerListIsLink_) return true;
  const std::vector<const FolderEntry*> inputs = InputEntries(actionCount);
  return std::any_of(inputs.begin(), inputs.end(),
                     [](const FolderEntry* entry) { return entry->link; });
}

// Sorted, so the result does not depend on the order in which the folder was listed. Names keep
// their original case and include frames after a gap.
std::vector<std::string> SourceContents::SourceFileNames() const {
  std::vector<std::string> names = sourceFileNames_;
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvane
