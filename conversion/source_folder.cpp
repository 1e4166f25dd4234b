#include "conversion/source_folder.h"

#include <algorithm>
#include <limits>

#include "platform/errors.h"

namespace orvane {
namespace {

// Takes the decimal number at the front of `text` (no leading zeros, at most INT_MAX).
std::optional<int> TakeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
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
    for (const FolderEntry& entry : files.ListFolder(InFolder(""))) {
      contents.Add(entry, ignoreCase);
    }
  } catch (const FileError& error) {
    contents.listingFailure_ = error.what();
    contents.frames_.clear();
    contents.actions_.clear();
    contents.sourceFileNames_.clear();
  }
  std::sort(contents.sourceFileNames_.begin(), contents.sourceFileNames_.end());
  return contents;
}

void SourceContents::Add(const FolderEntry& entry, bool ignoreCase) {
  const std::string name = ignoreCase ? AsciiLowerCase(entry.name) : entry.name;
  if (name == SourceFolder::kCenterListName) {
    if (entry.kind == EntryKind::kFile) sourceFileNames_.push_back(entry.name);
    centerListIsLink_ = centerListIsLink_ || entry.link;
    return;
  }
  for (std::size_t row = 0; row < formats_.size(); ++row) {
    const std::string_view extension = formats_[row].extension;
    if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
    std::string_view stem(name.data(), name.size() - extension.size());
    Entries* entries = nullptr;
    if (formats_[row].holds == FileHolds::kOneFrame) {
      const std::optional<std::pair<int, int>> numbers = FrameNumbers(stem);
      if (!numbers) continue;
      entries = &frames_[*numbers];
    } else {
      const std::optional<int> action = TakeNumber(stem);
      if (!action || !stem.empty()) continue;
      entries = &actions_[*action];
    }
    entries->resize(formats_.size());
    (*entries)[row] = entry;
    if (entry.kind == EntryKind::kFile) sourceFileNames_.push_back(entry.name);
    return;
  }
}

void SourceContents::ThrowIfUnlisted() const {
  if (listingFailure_) throw FileError(*listingFailure_);
}

const SourceContents::Entries* SourceContents::EntriesOf(int action, int frame) const {
  ThrowIfUnlisted();
  const auto it = frames_.find({action, frame});
  return it == frames_.end() ? nullptr : &it->second;
}

std::optional<std::size_t> SourceContents::FirstFileRow(const Entries& entries) {
  for (std::size_t row = 0; row < entries.size(); ++row) {
    if (entries[row] && entries[row]->kind == EntryKind::kFile) return row;
  }
  return std::nullopt;
}

std::optional<SourceFolder::FoundFrame> SourceContents::FrameFile(int action, int frame) const {
  const Entries* entries = EntriesOf(action, frame);
  if (entries == nullptr) return std::nullopt;
  const std::optional<std::size_t> first = FirstFileRow(*entries);
  if (!first) return std::nullopt;
  const std::string& name = (*entries)[*first]->name;
  SourceFolder::FoundFrame found{folder_.InFolder(name), false};
  found.displayPath = displayFolder_ + name;
  for (std::size_t row = *first + 1; row < entries->size(); ++row) {
    const std::optional<FolderEntry>& entry = (*entries)[row];
    if (entry && entry->kind == EntryKind::kFile) found.bmpAndPng = true;
  }
  return found;
}

std::vector<SourceContents::ListedFrame> SourceContents::ListedFrames() const {
  ThrowIfUnlisted();
  std::vector<ListedFrame> listed;
  for (const auto& [key, entries] : frames_) {
    std::optional<SourceFolder::FoundFrame> found = FrameFile(key.first, key.second);
    if (found) listed.push_back({key.first, key.second, std::move(found->path)});
  }
  return listed;
}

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

int SourceContents::CountFrames(int action) const {
  int count = 0;
  while (count < std::numeric_limits<int>::max()) {
    const Entries* entries = EntriesOf(action, count);
    if (entries == nullptr || !FirstFileRow(*entries)) break;
    ++count;
  }
  return count;
}

std::optional<SourceContents::EntryNotFrame> SourceContents::EntryEndingAction(int action) const {
  const int end = CountFrames(action);
  const Entries* entries = EntriesOf(action, end);
  if (entries == nullptr) return std::nullopt;
  for (std::size_t row = 0; row < entries->size(); ++row) {
    const std::optional<FolderEntry>& entry = (*entries)[row];
    if (entry) return EntryNotFrame{folder_.InFolder(entry->name), entry->kind};
  }
  return std::nullopt;
}

std::optional<SourceContents::ActionFile> SourceContents::WholeActionFile(int action) const {
  ThrowIfUnlisted();
  const auto it = actions_.find(action);
  if (it == actions_.end()) return std::nullopt;
  for (std::size_t row = 0; row < it->second.size(); ++row) {
    const std::optional<FolderEntry>& entry = it->second[row];
    if (entry && entry->kind == EntryKind::kFile) {
      return ActionFile{folder_.InFolder(entry->name), &formats_[row]};
    }
  }
  return std::nullopt;
}

std::vector<const FolderEntry*> SourceContents::InputEntries(int actionCount) const {
  std::vector<const FolderEntry*> inputs;
  for (int action = 0; action < actionCount; ++action) {
    if (const auto it = actions_.find(action); it != actions_.end()) {
      if (const std::optional<std::size_t> row = FirstFileRow(it->second)) {
        inputs.push_back(&*it->second[*row]);
      }
    }
    const int frames = CountFrames(action);
    for (int frame = 0; frame < frames; ++frame) {
      for (const std::optional<FolderEntry>& entry : *EntriesOf(action, frame)) {
        if (entry && entry->kind == EntryKind::kFile) inputs.push_back(&*entry);
      }
    }
  }
  return inputs;
}

std::vector<std::filesystem::path> SourceContents::InputFiles(int actionCount) const {
  std::vector<std::filesystem::path> inputs{folder_.CenterListPath()};
  if (listingFailure_) return inputs;
  for (const FolderEntry* entry : InputEntries(actionCount)) {
    inputs.push_back(folder_.InFolder(entry->name));
  }
  return inputs;
}

bool SourceContents::AnInputIsALink(int actionCount) const {
  if (listingFailure_ || centerListIsLink_) return true;
  const std::vector<const FolderEntry*> inputs = InputEntries(actionCount);
  return std::any_of(inputs.begin(), inputs.end(),
                     [](const FolderEntry* entry) { return entry->link; });
}

std::vector<std::string> SourceContents::SourceFileNames() const { return sourceFileNames_; }

}  // namespace orvane
