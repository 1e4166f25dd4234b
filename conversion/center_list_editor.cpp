/*
 * Edits a centre list at byte level: the bytes stay as read, and changes are laid over them when
 * output is built. Construction picks the encoding from the leading mark, then reads the text
 * once, keeping the centre and line offsets of the groups wanted. New centres are recorded beside
 * those groups, and lookups prefer them. Output is cut from the old bytes, with replaced numbers
 * and added groups between, so the rest of the text survives unchanged. Updating a file runs lock,
 * read, set and save in that order.
 */
#include "conversion/center_list_editor.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "conversion/center_group.h"
#include "conversion/vd_format.h"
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

bool SameCenter(Center a, Center b) { return a.x == b.x && a.y == b.y; }

}  // namespace

CenterListDocument::CenterListDocument(std::vector<std::uint8_t> bytes, std::string name,
                                       WantedFrames wanted)
    : bytes_(std::move(bytes)), name_(std::move(name)) {
  // UTF-8 is handled a byte at a time: digits, colons and line breaks are single bytes that never
  // occur inside a longer character. The encoding and text start must be settled before Read,
  // which relies on both.
  if (StartsWith(bytes_, {0xEF, 0xBB, 0xBF})) {
    textBegin_ = 3;
  } else if (StartsWith(bytes_, {0xFF, 0xFE})) {
    encoding_ = Encoding::kUtf16Le;
    textBegin_ = 2;
  } else if (StartsWith(bytes_, {0xFE, 0xFF})) {
    encoding_ = Encoding::kUtf16Be;
    textBegin_ = 2;
  }
  Read(wanted);
}

// REQUIRES: a whole unit at `offset`, that is offset + UnitSize() within the bytes.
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

// Cuts lines as the platform's line reader does: CR, LF and CR LF end a line, a break at the
// very end starts no further line, a NUL ends the text, and an odd byte at the end of UTF-16
// text belongs to the last line.
std::optional<CenterListDocument::Line> CenterListDocument::LineAt(std::size_t at) const {
  const std::size_t unit = UnitSize();
  std::size_t end = at;
  while (end + unit <= bytes_.size()) {
    const std::uint32_t u = UnitAt(end);
    if (u == 0) break;
    if (u == kCr || u == kLf) {
      std::size_t breakEnd = end + unit;
      // CR LF is taken as one break: in single-byte "ab\r\ncd" the line from 0 ends at 2 and the
      // next begins at 4. Taken apart, it would add an empty line and upset the groups of three.
      if (u == kCr && breakEnd + unit <= bytes_.size() && UnitAt(breakEnd) == kLf) {
        breakEnd += unit;
      }
      return Line{at, end, breakEnd};
    }
    end += unit;
  }
  if (end + unit > bytes_.size() && end < bytes_.size())
    return Line{at, bytes_.size(), bytes_.size()};
  // An empty line that has a break was returned above, so nothing here means the text is over.
  if (end > at) return Line{at, end, end};
  return std::nullopt;
}

// One pass over the text, a line at a time: the platform's line reader gives each line's text
// (decoded as the loader decodes it), LineAt the same line's bytes. Each group of three is
// converted as the loader converts it (ParseCenterGroup), with its texts.
void CenterListDocument::Read(const WantedFrames& wanted) {
  std::size_t cursor = textBegin_;
  std::size_t taken = 0;
  std::string text[3];
  Line lines[3];
  const auto mismatch = [&] {
    throw Error(name_ + ": the centre list's lines could not be told apart (line " +
                std::to_string(taken + 1) + ")");
  };
  const auto addGroup = [&](std::size_t first) {
    // Parsing comes before the filters, so a bad number fails even in a group nobody asked for.
    // The last group's place is noted before them too, since new groups must go after every whole
    // group, kept or not.
    const CenterGroup group = ParseCenterGroup(text, first, name_);
    lastGroupLine_ = lines[2];
    if (group.action < 0 || group.action >= kMaxActionCount || group.frame < 0) return;
    if (wanted && !wanted(group.action, group.frame)) return;
    // A later group for the same frame overwrites an earlier one, so lookups and edits act on the
    // last.
    groups_[{group.action, group.frame}] =
        Group{group.center, first, lines[1].begin, lines[2].begin};
  };
  TextLineReader reader(
      [&](std::string_view line) {
        // The cursor moves one line per line the reader delivers; the offsets are right only while
        // both cut the text alike, hence the mismatch checks here and after the last piece.
        const std::optional<Line> found = LineAt(cursor);
        if (!found) mismatch();
        cursor = found->breakEnd;
        if (found->breakEnd != found->end) {
          const bool pair = found->breakEnd - found->end == 2 * UnitSize();
          ++breakCounts_[pair ? 0 : UnitAt(found->end) == kLf ? 1 : 2];
        }
        text[taken % 3].assign(line);
        lines[taken % 3] = *found;
        ++taken;
        if (taken % 3 == 0) addGroup(taken - 3);
      },
      kCenterListMaxLineBytes, [&] { RefuseLongCenterLine(name_, taken); });
  // In pieces, as the loader reads the file: the reader holds a piece's text, not the list's.
  const std::span<const std::uint8_t> all(bytes_);
  std::size_t at = 0;
  // The body runs at least once, so an empty list still gives the reader its final call.
  do {
    const std::size_t piece = std::min(kCenterListPieceBytes, all.size() - at);
    reader.Add(all.subspan(at, piece), at + piece == all.size());
    at += piece;
  } while (at < all.size() && !reader.Ended());
  if (LineAt(cursor)) mismatch();
  // Includes one or two lines left over after the last whole group.
  lineCount_ = taken;
}

std::optional<CenterSource> CenterListDocument::Find(int action, int frame) const {
  const Key key{action, frame};
  const auto group = groups_.find(key);
  const auto set = set_.find(key);
  // Line numbers returned are 1-based; a frame the list already names keeps its group's line even
  // when its centre was set.
  if (set == set_.end()) {
    if (group == groups_.end()) return std::nullopt;
    return CenterSource{group->second.center, group->second.firstLine + 1};
  }
  if (group != groups_.end()) return CenterSource{set->second, group->second.firstLine + 1};
  // A new group: after the last whole group, in the order the frames were set.
  std::size_t line = lineCount_ / 3 * 3 + 1;
  for (const Key& other : setOrder_) {
    if (other == key) break;
    if (!groups_.contains(other)) line += 3;
  }
  return CenterSource{set->second, line};
}

// Setting a frame again replaces its centre but keeps its first place in the order, which decides
// where new groups are written. When the list was read with a filter, set only frames it accepts:
// an existing group that was filtered out would look new and be added twice.
void CenterListDocument::Set(int action, int frame, Center center) {
  const Key key{action, frame};
  if (!set_.contains(key)) setOrder_.push_back(key);
  set_[key] = center;
}

std::vector<CenterChange> CenterListDocument::Changes() const {
  std::vector<CenterChange> changes;
  for (const Key& key : setOrder_) {
    const Center center = set_.at(key);
    const auto group = groups_.find(key);
    // A frame set back to the centre it has in the list is no change.
    if (group != groups_.end() && SameCenter(group->second.center, center)) continue;
    changes.push_back({key.first, key.second, center});
  }
  return changes;
}

// The byte range after the first colon, up to the next colon or the line's end. For single-byte
// "x:12" starting at offset 10 it is 12 to 14; in "x:12:note" the tail stays outside the range and
// is preserved. REQUIRES: the start of a line whose second field Read has parsed.
std::pair<std::size_t, std::size_t> CenterListDocument::SecondField(std::size_t lineBegin) const {
  const std::size_t lineEnd = LineAt(lineBegin)->end;
  const std::size_t unit = UnitSize();
  std::size_t at = lineBegin;
  while (at < lineEnd && UnitAt(at) != kColon) at += unit;
  const std::size_t begin = at + unit;
  std::size_t end = begin;
  while (end < lineEnd && UnitAt(end) != kColon) end += unit;
  return {begin, end};
}

// Widens each ASCII character to one unit of the list's encoding. No byte order mark is added, as
// the result goes inside existing text.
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
  const std::size_t* counts = breakCounts_;  // CR LF, LF, CR
  // CR LF wins its ties and is the choice for a list without breaks; LF wins a tie with CR alone.
  if (counts[1] > counts[0] && counts[1] >= counts[2]) return "\n";
  if (counts[2] > counts[0] && counts[2] > counts[1]) return "\r";
  return "\r\n";
}

// The groups of the frames set that no group names, as they are inserted.
std::vector<std::uint8_t> CenterListDocument::NewGroups() const {
  const std::string lineBreak = MostUsedBreak();
  // With no group to follow, the new ones are written with a break after each, as they may stand
  // before leftover lines.
  const bool finalBreak = !lastGroupLine_ || lastGroupLine_->breakEnd > lastGroupLine_->end;
  std::string text;
  for (const Key& key : setOrder_) {
    if (groups_.contains(key)) continue;
    const Center center = set_.at(key);
    const std::string group = std::to_string(key.first) + ":" + std::to_string(key.second) +
                              lineBreak + "x:" + std::to_string(center.x) + lineBreak +
                              "y:" + std::to_string(center.y);
    // After a group without a final break the new ones have none either.
    text += finalBreak ? group + lineBreak : lineBreak + group;
  }
  return Encode(text);
}

// The spans point into bytes_ and made_, so they hold while this document lives unchanged and
// until the next call, which clears made_.
std::vector<std::span<const std::uint8_t>> CenterListDocument::Pieces() const {
  made_.clear();
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> edits;  // begin, end, made_
  const auto add = [&](std::size_t begin, std::size_t end, std::vector<std::uint8_t> with) {
    made_.push_back(std::move(with));
    edits.emplace_back(begin, end, made_.size() - 1);
  };
  for (const auto& [key, center] : set_) {
    const auto group = groups_.find(key);
    if (group == groups_.end() || SameCenter(group->second.center, center)) continue;
    // Only the two numbers are replaced, so the names before them and the group's position stay.
    const auto [xBegin, xEnd] = SecondField(group->second.xLine);
    const auto [yBegin, yEnd] = SecondField(group->second.yLine);
    add(xBegin, xEnd, Encode(std::to_string(center.x)));
    add(yBegin, yEnd, Encode(std::to_string(center.y)));
  }
  std::vector<std::uint8_t> added = NewGroups();
  // New groups go straight after the last whole group, or at the text's start if there is none.
  // Placed after leftover lines, they would be read out of step with the groups of three.
  if (!added.empty()) {
    std::size_t at = textBegin_;
    if (lastGroupLine_) {
      at = lastGroupLine_->breakEnd > lastGroupLine_->end ? lastGroupLine_->breakEnd
                                                          : lastGroupLine_->end;
    }
    add(at, at, std::move(added));
  }
  // Edits were gathered by frame, but the list may hold its groups in another order; the walk
  // below needs rising offsets.
  std::sort(edits.begin(), edits.end());
  std::vector<std::span<const std::uint8_t>> pieces;
  // Each edit gives the untouched bytes before it and its replacement, and the tail comes last:
  // one changed centre is two edits, so five pieces.
  pieces.reserve(2 * edits.size() + 1);
  std::size_t at = 0;
  for (const auto& [begin, end, made] : edits) {
    pieces.emplace_back(bytes_.data() + at, begin - at);
    pieces.emplace_back(made_[made]);
    at = end;
  }
  pieces.emplace_back(bytes_.data() + at, bytes_.size() - at);
  return pieces;
}

// Reads the edited bytes afresh: centres that were set become ordinary groups with current
// offsets, and nothing is left pending.
CenterListDocument CenterListDocument::Rebased() const {
  return CenterListDocument(Bytes(), name_);
}

std::vector<std::uint8_t> CenterListDocument::Bytes() const {
  const std::vector<std::span<const std::uint8_t>> pieces = Pieces();
  std::size_t size = 0;
  for (const auto piece : pieces) size += piece.size();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  for (const auto piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

CenterListDocument ReadCenterList(Files& files, const SourceFolder& folder, bool absentIsEmpty,
                                  WantedFrames wanted) {
  const std::filesystem::path path = folder.CenterListPath();
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  std::vector<std::uint8_t> bytes;
  // Only a path that does not exist counts as empty. Links are not followed, so a dangling link,
  // like a status that cannot be had, goes on to ReadAll instead of passing for an absent list.
  if (!absentIsEmpty || status.type() != std::filesystem::file_type::not_found) {
    files.ReadAll(path, bytes);  // refused as the loader's open refuses it
  }
  return CenterListDocument(std::move(bytes), DisplayPath(path), std::move(wanted));
}

std::string SaveCenterList(Files& files, const SourceFolder& folder,
                           const CenterListDocument& document) {
  return files.ReplaceWhole(folder.CenterListPath(), document.Pieces());
}

CenterListDocument UpdateCenterList(Files& files, const SourceFolder& folder,
                                    std::span<const CenterChange> changes, bool absentIsEmpty,
                                    std::string& notice) {
  std::set<std::pair<int, int>> frames;
  for (const CenterChange& change : changes) frames.insert({change.action, change.frame});
  const auto wanted = [&frames](int action, int frame) { return frames.contains({action, frame}); };
  // The lock is taken before reading and held until return, so changes are applied to the list as
  // it stands under the lock, not to an older copy.
  const std::unique_ptr<FileLock> lock = files.LockForUpdate(folder.CenterListPath());
  CenterListDocument list = ReadCenterList(files, folder, absentIsEmpty, wanted);
  for (const CenterChange& change : changes) list.Set(change.action, change.frame, change.center);
  notice = SaveCenterList(files, folder, list);
  // The list returned still has the changes pending over the old bytes; Rebased gives it as saved.
  return list;
}

}  // namespace orvane
