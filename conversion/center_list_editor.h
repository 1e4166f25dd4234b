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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

class CenterListDocument {
 public:
  // The list in `bytes` (a whole liste.txt). `name` names it in messages (its full path).
  // Throws what the loader throws for the same bytes: Error for a group line without a second
  // field, ConversionError for a field that is not an integer, each naming the file and line.
  CenterListDocument(std::vector<std::uint8_t> bytes, std::string name);

  // The group the loader uses for frame `frame` of action `action`, or nothing.
  std::optional<CenterSource> Find(int action, int frame) const;

  // Gives the frame the centre `center`, in its last group or in a new one.
  void Set(int action, int frame, Center center);

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  enum class Encoding { kSingleByte, kUtf16Le, kUtf16Be };
  struct Line {
    std::size_t begin = 0;     // byte offset of the first unit
    std::size_t end = 0;       // byte offset after the last unit, before the break
    std::size_t breakEnd = 0;  // byte offset after the break (== end when there is none)
  };
  struct Group {
    int action = 0;
    int frame = 0;
    Center center;
    std::size_t firstLine = 0;  // 0-based index into lines_
  };

  void Scan();
  void ReadGroups();
  std::size_t UnitSize() const { return encoding_ == Encoding::kSingleByte ? 1 : 2; }
  std::uint32_t UnitAt(std::size_t offset) const;
  // Byte range of field 1 of line `index`. REQUIRES: the line has a second field.
  std::pair<std::size_t, std::size_t> SecondField(std::size_t index) const;
  std::vector<std::uint8_t> Encode(const std::string& ascii) const;
  std::string MostUsedBreak() const;
  void Replace(std::size_t begin, std::size_t end, const std::vector<std::uint8_t>& with);
  void AppendGroup(int action, int frame, Center center);

  std::vector<std::uint8_t> bytes_;
  std::string name_;
  Encoding encoding_ = Encoding::kSingleByte;
  std::size_t textBegin_ = 0;  // after the byte-order mark
  std::vector<Line> lines_;
  std::vector<Group> groups_;
};

// The centre list of `folder` as a document. A folder without liste.txt gives an empty list
// (the loader would refuse it; setting a centre there writes a new one).
// Throws FileError when the file exists but cannot be read, and what the document throws.
CenterListDocument ReadCenterList(Files& files, const SourceFolder& folder);

// Writes `document` over the folder's liste.txt: complete under a temporary name in the folder,
// then moved over it. Throws FileError naming the file and the reason; the old file then stays.
void SaveCenterList(Files& files, const SourceFolder& folder, const CenterListDocument& document);

}  // namespace orvane
