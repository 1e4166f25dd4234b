#include "conversion/center_list_editor.h"

#include <array>
#include <memory>
#include <utility>

#include "conversion/loader.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace orvane {

namespace {

constexpr std::uint32_t kCr = 0x0D;
constexpr std::uint32_t kLf = 0x0A;
constexpr std::uint32_t kColon = 0x3A;

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> mark) {
  if (bytes.size() < mark.size()) return false;
  std::size_t i = 0;
  for (const std::uint8_t b : mark) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

}  // namespace

CenterListDocument::CenterListDocument(std::vector<std::uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {
  if (StartsWith(bytes_, {0xEF, 0xBB, 0xBF})) {
    textBegin_ = 3;
  } else if (StartsWith(bytes_, {0xFF, 0xFE})) {
    encoding_ = Encoding::kUtf16Le;
    textBegin_ = 2;
  } else if (StartsWith(bytes_, {0xFE, 0xFF})) {
    encoding_ = Encoding::kUtf16Be;
    textBegin_ = 2;
  }
  Scan();
  ReadGroups();
}

std::uint32_t CenterListDocument::UnitAt(std::size_t offset) const {
  switch (encoding_) {
    case Encoding::kSingleByte:
      return bytes_[offset];
    case Encoding::kUtf16Le:
      return bytes_[offset] | (std::uint32_t{bytes_[offset + 1]} << 8);
    case Encoding::kUtf16Be:
      return (std::uint32_t{bytes_[offset]} << 8) | bytes_[offset + 1];
  }
  return 0;
}

// Cuts the text into lines as the platform's line reader does: CR, LF and CR LF end a line, a
// break at the very end starts no further line, and a NUL ends the text.
void CenterListDocument::Scan() {
  lines_.clear();
  const std::size_t unit = UnitSize();
  std::size_t at = textBegin_;
  std::size_t lineBegin = at;
  bool lineOpen = false;
  bool ended = false;
  while (at + unit <= bytes_.size()) {
    const std::uint32_t u = UnitAt(at);
    if (u == 0) {
      ended = true;
      break;
    }
    if (u != kCr && u != kLf) {
      lineOpen = true;
      at += unit;
      continue;
    }
    std::size_t breakEnd = at + unit;
    if (u == kCr && breakEnd + unit <= bytes_.size() && UnitAt(breakEnd) == kLf) breakEnd += unit;
    lines_.push_back({lineBegin, at, breakEnd});
    at = lineBegin = breakEnd;
    lineOpen = false;
  }
  if (!ended && at < bytes_.size()) {  // an odd byte at the end of UTF-16 text
    lineOpen = true;
    at = bytes_.size();
  }
  if (lineOpen) lines_.push_back({lineBegin, at, at});
}

void CenterListDocument::ReadGroups() {
  groups_.clear();
  const std::vector<std::string> text = SplitTextLines(bytes_);
  if (text.size() != lines_.size()) {
    throw Error(name_ + ": the centre list's lines could not be told apart (" +
                std::to_string(text.size()) + " read, " + std::to_string(lines_.size()) +
                " found)");
  }
  std::vector<std::string> fields;
  const auto integer = [&](std::size_t line, std::size_t field) {
    const std::string where = name_ + ": line " + std::to_string(line + 1) + ": ";
    fields.clear();
    SplitFields(text[line], ":", fields);
    if (field >= fields.size()) {
      throw Error(where + "'" + Shortened(text[line]) +
                  "' has no second field (expected name:value)");
    }
    const auto value = ParseInt32(fields[field]);
    if (!value) {
      throw ConversionError(where + "'" + Shortened(fields[field]) +
                            "' is not a valid integer value");
    }
    return *value;
  };
  for (std::size_t first = 0; first + 3 <= text.size(); first += 3) {
    Group group;
    group.firstLine = first;
    group.action = integer(first, 0);
    group.frame = integer(first, 1);
    group.center.x = integer(first + 1, 1);
    group.center.y = integer(first + 2, 1);
    groups_.push_back(group);
  }
}

std::optional<CenterSource> CenterListDocument::Find(int action, int frame) const {
  for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) {
    if (group->action == action && group->frame == frame) {
      return CenterSource{group->center, group->firstLine + 1};
    }
  }
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> CenterListDocument::SecondField(std::size_t index) const {
  const Line& line = lines_[index];
  const std::size_t unit = UnitSize();
  std::size_t at = line.begin;
  while (at < line.end && UnitAt(at) != kColon) at += unit;
  const std::size_t begin = at + unit;
  std::size_t end = begin;
  while (end < line.end && UnitAt(end) != kColon) end += unit;
  return {begin, end};
}

std::vector<std::uint8_t> CenterListDocument::Encode(const std::string& ascii) const {
  std::vector<std::uint8_t> out;
  out.reserve(ascii.size() * UnitSize());
  for (const char c : ascii) {
    const auto b = static_cast<std::uint8_t>(c);
    if (encoding_ == Encoding::kUtf16Be) out.push_back(0);
    out.push_back(b);
    if (encoding_ == Encoding::kUtf16Le) out.push_back(0);
  }
  return out;
}

std::string CenterListDocument::MostUsedBreak() const {
  std::array<int, 3> counts{};  // CR LF, LF, CR
  for (const Line& line : lines_) {
    if (line.breakEnd == line.end) continue;
    if (line.breakEnd - line.end == 2 * UnitSize()) {
      ++counts[0];
    } else {
      ++counts[UnitAt(line.end) == kLf ? 1 : 2];
    }
  }
  if (counts[1] > counts[0] && counts[1] >= counts[2]) return "\n";
  if (counts[2] > counts[0] && counts[2] > counts[1]) return "\r";
  return "\r\n";
}

void CenterListDocument::Replace(std::size_t begin, std::size_t end,
                                 const std::vector<std::uint8_t>& with) {
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
               bytes_.begin() + static_cast<std::ptrdiff_t>(end));
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(begin), with.begin(), with.end());
}

void CenterListDocument::AppendGroup(int action, int frame, Center center) {
  const std::string lineBreak = MostUsedBreak();
  const std::string first = std::to_string(action) + ":" + std::to_string(frame);
  const std::string x = "x:" + std::to_string(center.x);
  const std::string y = "y:" + std::to_string(center.y);
  const std::size_t wholeLines = lines_.size() / 3 * 3;
  if (wholeLines == 0) {
    Replace(textBegin_, textBegin_, Encode(first + lineBreak + x + lineBreak + y + lineBreak));
    return;
  }
  const Line& last = lines_[wholeLines - 1];
  if (last.breakEnd > last.end) {
    Replace(last.breakEnd, last.breakEnd,
            Encode(first + lineBreak + x + lineBreak + y + lineBreak));
  } else {
    // The group ends the text without a final break: the new one does too.
    Replace(last.end, last.end, Encode(lineBreak + first + lineBreak + x + lineBreak + y));
  }
}

void CenterListDocument::Set(int action, int frame, Center center) {
  const auto found = Find(action, frame);
  if (!found) {
    AppendGroup(action, frame, center);
  } else {
    const std::size_t first = found->line - 1;
    // The y line first: it lies after the x line, whose offsets then still hold.
    const auto [yBegin, yEnd] = SecondField(first + 2);
    Replace(yBegin, yEnd, Encode(std::to_string(center.y)));
    const auto [xBegin, xEnd] = SecondField(first + 1);
    Replace(xBegin, xEnd, Encode(std::to_string(center.x)));
  }
  Scan();
  ReadGroups();
}

CenterListDocument ReadCenterList(Files& files, const SourceFolder& folder) {
  const std::filesystem::path path = folder.CenterListPath();
  std::vector<std::uint8_t> bytes;
  if (files.IsFile(path)) files.ReadAll(path, bytes);
  return CenterListDocument(std::move(bytes), DisplayPath(path));
}

void SaveCenterList(Files& files, const SourceFolder& folder, const CenterListDocument& document) {
  const std::unique_ptr<OutputFile> out = files.CreateReplacing(folder.CenterListPath());
  out->Write(document.Bytes().data(), document.Bytes().size());
  out->Commit();
}

}  // namespace orvane
