#pragma once
// Changing frame centres in a centre list (liste.txt) without disturbing anything else in it.
//
// The loader reads the list as lines in groups of three: "q:k", then a line whose field 1 is the
// centre's x, then one whose field 1 is its y; the last group naming a frame wins. Setting a
// frame's centre rewrites field 1 of the x and y lines of that last group and nothing else: the
// other lines, field 0 texts, the byte-order mark or its absence, the encoding (Windows-1252,
// UTF-8, UTF-16 LE or BE), every line's own break and the presence of a final break stay byte for
// byte. A frame that no group names gets a new group after the last whole group, before any
// one or two lines left over, with the line break the file uses most (CR LF for a new file).
//
// The characters this touches (digits, '-', ':', CR, LF) are one code unit in every encoding,
// so the editor works on code units (one byte, or two for UTF-16) and never decodes the rest.
//
// The list is read once, a line at a time, as the loader reads it (the same line cap and the
// same refusals); what is kept beside its bytes is, per frame, where its last group lies. Set
// only records the new centre: the edited bytes are made in one pass when asked for, so setting
// every frame of a long action costs one read and one write of the list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversion/encoder.h"
#include "conversion/source_folder.h"
#include "platform/files.h"

namespace orvane {

// Where the loader takes a frame's centre from.
struct CenterSource {
  Center center;
  std::size_t line = 0;  // 1-based number of the group's first line ("q:k")
};

// One frame's new centre.
struct CenterChange {
  int action = 0;
  int frame = 0;
  Center center;
};

// The frames a document keeps the groups of (every other group is checked, then forgotten).
using WantedFrames = std::function<bool(int action, int frame)>;

class CenterListDocument {
 public:
  // The list in `bytes` (a whole liste.txt). `name` names it in messages (its full path).
  // Only the groups of frames `wanted` takes (every frame of the 175 actions when empty) are
  // kept, so that what is held beside the bytes grows with those frames, not with the list.
  // Throws what the loader throws for the same bytes, with the same texts: Error for a group
  // line without a second field or a line longer than the loader reads, ConversionError for a
  // field that is not an integer, each naming the file and line.
  CenterListDocument(std::vector<std::uint8_t> bytes, std::string name, WantedFrames wanted = {});

  // The group the loader uses for frame `frame` of action `action` once the centres set so far
  // are written, or nothing. REQUIRES: the frame is wanted.
  std::optional<CenterSource> Find(int action, int frame) const;

  // Gives the frame the centre `center`, in its last group or in a new one.
  // REQUIRES: the frame is wanted.
  void Set(int action, int frame, Center center);

  // The centres set that differ from the list as read, in the order they were first set.
  std::vector<CenterChange> Changes() const;

  // The list with the centres set: the pieces, in order, that make it (views into the bytes
  // read and into this document; valid until the next Set).
  std::vector<std::span<const std::uint8_t>> Pieces() const;
  // The same as one block of bytes.
  std::vector<std::uint8_t> Bytes() const;
  // A document of Bytes(), as read from a file holding them: nothing set.
  CenterListDocument Rebased() const;

 private:
  enum class Encoding { kSingleByte, kUtf16Le, kUtf16Be };
  struct Line {
    std::size_t begin = 0;     // byte offset of the first unit
    std::size_t end = 0;       // byte offset after the last unit, before the break
    std::size_t breakEnd = 0;  // byte offset after the break (== end when there is none)
  };
  struct Group {
    Center center;
    std::size_t firstLine = 0;  // 0-based line number of "q:k"
    std::size_t xLine = 0;      // byte offset of the x line
    std::size_t yLine = 0;      // byte offset of the y line
  };
  using Key = std::pair<int, int>;

  void Read(const WantedFrames& wanted);
  std::size_t UnitSize() const { return encoding_ == Encoding::kSingleByte ? 1 : 2; }
  std::uint32_t UnitAt(std::size_t offset) const;
  // The line that begins at byte `at` (the text's rules for breaks), or nothing at its end.
  std::optional<Line> LineAt(std::size_t at) const;
  // Byte range of field 1 of the line that begins at `lineBegin`.
  // REQUIRES: the line has a second field.
  std::pair<std::size_t, std::size_t> SecondField(std::size_t lineBegin) const;
  std::vector<std::uint8_t> Encode(const std::string& ascii) const;
  std::string MostUsedBreak() const;
  std::vector<std::uint8_t> NewGroups() const;

  std::vector<std::uint8_t> bytes_;
  std::string name_;
  Encoding encoding_ = Encoding::kSingleByte;
  std::size_t textBegin_ = 0;  // after the byte-order mark
  std::size_t lineCount_ = 0;
  std::size_t breakCounts_[3] = {0, 0, 0};  // CR LF, LF, CR
  std::optional<Line> lastGroupLine_;       // the last line of the last whole group
  std::map<Key, Group> groups_;             // the last group of each frame
  std::map<Key, Center> set_;               // centres set
  std::vector<Key> setOrder_;               // frames in the order first set
  // Edited field texts and new groups, made by Pieces() (views into them stay valid).
  mutable std::vector<std::vector<std::uint8_t>> made_;
};

// The centre list of `folder` as a document, read as the loader reads it (the same refusals
// with the same texts: a directory, a link loop, an unreadable file). When no file is there,
// an empty list if `absentIsEmpty`, otherwise the loader's refusal.
// Throws FileError when the file cannot be read, and what the document throws.
CenterListDocument ReadCenterList(Files& files, const SourceFolder& folder,
                                  bool absentIsEmpty = true, WantedFrames wanted = {});

// Writes `document` over the folder's liste.txt, whole or not at all (see
// Files::ReplaceWhole). Returns the note of a file written in place, empty as a rule.
// Throws FileError naming the file and the reason; the old file then stays.
std::string SaveCenterList(Files& files, const SourceFolder& folder,
                           const CenterListDocument& document);

// Sets centres in the folder's liste.txt with no update of another writer lost: the file is
// locked (Files::LockForUpdate), read again, given `changes` and written whole, then let go.
// Returns the list as written; `notice` gets SaveCenterList's note.
// Throws as ReadCenterList and SaveCenterList do; on failure the file stays as it was.
CenterListDocument UpdateCenterList(Files& files, const SourceFolder& folder,
                                    std::span<const CenterChange> changes, bool absentIsEmpty,
                                    std::string& notice);

}  // namespace orvane
