// Setting centres in a centre list: only the intended bytes change, in every encoding and
// line-break form, and the loader reads back exactly the centres set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

#include "conversion/anims.h"
#include "conversion/center_list_editor.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

using testing::MakeBitmap;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

enum class Form { kAnsi, kUtf8Bom, kUtf16Le, kUtf16Be };

// `text` (ASCII, plus bytes 0x80..0xFF taken as single characters) in `form`, with its mark.
Bytes InForm(const std::string& text, Form form) {
  Bytes out;
  if (form == Form::kUtf8Bom) out = {0xEF, 0xBB, 0xBF};
  if (form == Form::kUtf16Le) out = {0xFF, 0xFE};
  if (form == Form::kUtf16Be) out = {0xFE, 0xFF};
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (form == Form::kUtf16Be) out.push_back(0);
    out.push_back(b);
    if (form == Form::kUtf16Le) out.push_back(0);
  }
  return out;
}

struct EditCase {
  const char* name;
  std::string before;
  int action;
  int frame;
  Center center;
  std::string after;
};

const EditCase kEdits[] = {
    {"CrLfAndAFinalBreak", "3:0\r\nx:-12\r\ny:40\r\n", 3, 0, {7, -8}, "3:0\r\nx:7\r\ny:-8\r\n"},
    {"BareLfWithoutAFinalBreak", "3:0\nx:1\ny:2", 3, 0, {100, 200}, "3:0\nx:100\ny:200"},
    {"BareCr", "3:0\rx:1\ry:2\r", 3, 0, {-1, -1}, "3:0\rx:-1\ry:-1\r"},
    {"EveryLineItsOwnBreak", "3:0\rx:1\r\ny:2\n", 3, 0, {5, 6}, "3:0\rx:5\r\ny:6\n"},
    {"FieldZeroTextsAndExtraFieldsStay",
     "3:0:junk\r\nX pos:1:more\r\n\xE9:2:\r\n",
     3,
     0,
     {9, 10},
     "3:0:junk\r\nX pos:9:more\r\n\xE9:10:\r\n"},
    {"TheLastGroupForAFrameIsTheOneChanged",
     "3:0\r\nx:1\r\ny:2\r\n3:0\r\nx:3\r\ny:4\r\n",
     3,
     0,
     {30, 40},
     "3:0\r\nx:1\r\ny:2\r\n3:0\r\nx:30\r\ny:40\r\n"},
    {"HexAndSignedValuesInOtherLinesStay",
     "1:0\r\nx:$1F\r\ny:-0x10\r\n3:0\r\nx:+5\r\ny:1\r\n",
     3,
     0,
     {6, 2},
     "1:0\r\nx:$1F\r\ny:-0x10\r\n3:0\r\nx:6\r\ny:2\r\n"},
    {"ANewGroupGoesAfterTheLastWholeGroup",
     "1:0\r\nx:1\r\ny:2\r\nleft\r\nover\r\n",
     3,
     4,
     {5, -6},
     "1:0\r\nx:1\r\ny:2\r\n3:4\r\nx:5\r\ny:-6\r\nleft\r\nover\r\n"},
    {"ANewGroupTakesTheBreakUsedMost",
     "1:0\nx:1\ny:2\r\n",
     3,
     4,
     {5, 6},
     "1:0\nx:1\ny:2\r\n3:4\nx:5\ny:6\n"},
    {"ANewGroupKeepsAMissingFinalBreakMissing",
     "1:0\r\nx:1\r\ny:2",
     3,
     4,
     {5, 6},
     "1:0\r\nx:1\r\ny:2\r\n3:4\r\nx:5\r\ny:6"},
    {"ANewGroupInAnEmptyListUsesCrLf", "", 0, 0, {5, 6}, "0:0\r\nx:5\r\ny:6\r\n"},
    {"ANewGroupBeforeLeftOverLinesOfAListWithoutGroups",
     "only\r\n",
     0,
     1,
     {2, 3},
     "0:1\r\nx:2\r\ny:3\r\nonly\r\n"},
    {"TextAfterANulStays",
     "3:0\r\nx:1\r\ny:2\r\n\0garbage"s,
     3,
     0,
     {4, 5},
     "3:0\r\nx:4\r\ny:5\r\n\0garbage"s},
};

class CenterListEdit : public ::testing::TestWithParam<std::tuple<EditCase, Form>> {};

TEST_P(CenterListEdit, ChangesOnlyTheIntendedBytes) {
  const auto& [edit, form] = GetParam();
  CenterListDocument list(InForm(edit.before, form), "/x/liste.txt");
  list.Set(edit.action, edit.frame, edit.center);
  EXPECT_EQ(list.Bytes(), InForm(edit.after, form));
  const auto found = list.Find(edit.action, edit.frame);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->center.x, edit.center.x);
  EXPECT_EQ(found->center.y, edit.center.y);
  // The document reads its own result as a fresh one does.
  const CenterListDocument again(list.Bytes(), "/x/liste.txt");
  EXPECT_EQ(again.Find(edit.action, edit.frame)->line, found->line);
}

std::string EditName(const ::testing::TestParamInfo<std::tuple<EditCase, Form>>& info) {
  static const char* const kForms[] = {"Ansi", "Utf8", "Utf16Le", "Utf16Be"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kForms[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Table, CenterListEdit,
                         ::testing::Combine(::testing::ValuesIn(kEdits),
                                            ::testing::Values(Form::kAnsi, Form::kUtf8Bom,
                                                              Form::kUtf16Le, Form::kUtf16Be)),
                         EditName);

TEST(CenterListDocument, FindsTheGroupTheLoaderUses) {
  const CenterListDocument list(InForm("3:0\r\nx:1\r\ny:2\r\n3:0\r\nx:3\r\ny:4\r\n5", Form::kAnsi),
                                "/x/liste.txt");
  EXPECT_EQ(list.Find(3, 0)->line, 4u);
  EXPECT_EQ(list.Find(3, 0)->center.x, 3);
  EXPECT_FALSE(list.Find(3, 1));
}

TEST(CenterListDocument, RefusesWhatTheLoaderRefusesWithTheSameText) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"3:0\r\nx\r\ny:2\r\n",
       "/x/liste.txt: line 2: 'x' has no second field (expected name:value)"},
      {"3:zero\r\nx:1\r\ny:2\r\n", "/x/liste.txt: line 1: 'zero' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      CenterListDocument list(InForm(c.text, Form::kAnsi), "/x/liste.txt");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The centre stored in the header of frame `frame` of action `action` after loading `dir`.
Center LoadedCenter(const TempDir& dir, int action, int frame) {
  ByteStore index;
  ByteStore data;
  LoadAnimation(SourceFolder(dir.text()), *AnimationTypeAt(1), index, data, nullptr, nullptr);
  const IndexRecord record =
      IndexRecord::Decode(index.Data() + static_cast<std::size_t>(action) * kIndexRecordSize);
  const std::uint8_t* block = data.Data() + record.offset;
  const std::uint32_t offset = LoadU32(block + kPaletteBytes + 4 + 4 * frame);
  const std::uint8_t* header = block + kPaletteBytes + offset;
  return {LoadI16(header), LoadI16(header + 2)};
}

TEST(SaveCenterList, TheLoaderReadsBackTheCentersSet) {
  const TempDir dir;
  for (const char* name : {"2_0.bmp", "2_1.bmp"}) WriteBmp(dir / name, MakeBitmap(2, 2, 0xFF));
  WriteFile(dir / "liste.txt", "2:0\r\nx:1\r\ny:1\r\nleft over\r\n");
  const SourceFolder folder(dir.text());
  CenterListDocument list = ReadCenterList(SystemFiles(), folder);
  list.Set(2, 0, {-3, 4});
  list.Set(2, 1, {5, -6});
  SaveCenterList(SystemFiles(), folder, list);

  EXPECT_EQ(LoadedCenter(dir, 2, 0).x, -3);
  EXPECT_EQ(LoadedCenter(dir, 2, 0).y, 4);
  EXPECT_EQ(LoadedCenter(dir, 2, 1).x, 5);
  EXPECT_EQ(LoadedCenter(dir, 2, 1).y, -6);
  EXPECT_EQ(testing::ListFolder(dir.path()),
            (std::vector<std::string>{"2_0.bmp", "2_1.bmp", "liste.txt"}));
}

TEST(SaveCenterList, AFolderWithoutAListGetsANewOne) {
  const TempDir dir;
  const SourceFolder folder(dir.text());
  CenterListDocument list = ReadCenterList(SystemFiles(), folder);
  list.Set(0, 0, {1, 2});
  SaveCenterList(SystemFiles(), folder, list);
  EXPECT_EQ(testing::ReadFileBytes(dir / "liste.txt"),
            InForm("0:0\r\nx:1\r\ny:2\r\n", Form::kAnsi));
}

// Where the list is written in place (its folder takes no new file, or it has several names),
// the room for the new bytes is secured before the first one changes: when it cannot be, the
// file keeps every byte; when it can, every name sees the new list, cut to its new length.
TEST(UpdateCenterList, InPlaceReplacesTheListWholeOrLeavesItAsItWas) {
  const std::string before = "2:0\r\nx:-12345\r\ny:1\r\n";
  struct Case {
    const char* name;
    bool folderTakesNoNewFile;
    bool secondName;
    bool roomSecured;
    std::vector<CenterChange> changes;
    std::string after;  // empty: the file as it was, and a refusal
  };
  const std::vector<Case> cases = {
      {"no new file, no room", true, false, false, {{2, 1, {5, 6}}}, ""},
      {"second name, no room", false, true, false, {{2, 0, {5, 6}}}, ""},
      {"no new file, longer",
       true,
       false,
       true,
       {{2, 1, {5, 6}}},
       before + "2:1\r\nx:5\r\ny:6\r\n"},
      {"second name, shorter", false, true, true, {{2, 0, {5, 6}}}, "2:0\r\nx:5\r\ny:6\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    WriteFile(dir / "liste.txt", before);
    if (c.secondName) {
      std::filesystem::create_hard_link(dir / "liste.txt", dir / "other.txt");
      // Where the system's library does not count a file's names (MinGW's), the layer cannot
      // tell that it has two and replaces it through a new file, as for one name.
      if (std::filesystem::hard_link_count(dir / "liste.txt") < 2) continue;
    }
    testing::FaultyFiles faulty;
    if (c.folderTakesNoNewFile) faulty.raw.FailCreate();
    if (!c.roomSecured) faulty.raw.FailReserve();
    std::string notice;
    const auto update = [&] {
      UpdateCenterList(faulty.files, SourceFolder(dir.text()), c.changes, true, notice);
    };
    if (c.after.empty()) {
      try {
        update();
        ADD_FAILURE() << "written";
      } catch (const FileError& e) {
        EXPECT_THAT(std::string(e.what()),
                    ::testing::EndsWith("could not be secured, so it was left as it was"));
      }
    } else {
      update();
      EXPECT_EQ(!notice.empty(), c.folderTakesNoNewFile);
    }
    const std::string expected = c.after.empty() ? before : c.after;
    EXPECT_EQ(testing::ReadFileBytes(dir / "liste.txt"), InForm(expected, Form::kAnsi));
    if (c.secondName) {
      EXPECT_EQ(testing::ReadFileBytes(dir / "other.txt"), InForm(expected, Form::kAnsi));
    }
    EXPECT_EQ(faulty.raw.OpenHandles(), 0);
  }
}

// Writers at once, each setting its own frames one at a time: under the lock each reads what the
// one before wrote, so no centre set is lost.
TEST(UpdateCenterList, WritersAtOnceLoseNoUpdate) {
  const TempDir dir;
  WriteFile(dir / "liste.txt", "0:0\r\nx:0\r\ny:0\r\n");
  const SourceFolder folder(dir.text());
  constexpr int kWriters = 6;
  constexpr int kFramesEach = 8;
  std::vector<std::thread> writers;
  std::vector<std::string> failures(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      try {
        for (int k = 0; k < kFramesEach; ++k) {
          const CenterChange change{1 + writer, k, {writer, k}};
          std::string notice;
          UpdateCenterList(SystemFiles(), folder, std::span(&change, 1), true, notice);
        }
      } catch (const std::exception& e) {
        failures[static_cast<std::size_t>(writer)] = e.what();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const CenterListDocument list = ReadCenterList(SystemFiles(), folder);
  for (int writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(failures[static_cast<std::size_t>(writer)], "");
    for (int k = 0; k < kFramesEach; ++k) {
      const auto found = list.Find(1 + writer, k);
      ASSERT_TRUE(found) << writer << ":" << k;
      EXPECT_EQ(found->center.x, writer);
      EXPECT_EQ(found->center.y, k);
    }
  }
}

// Only centres that differ are changes; setting a value back to what the file holds leaves its
// text (hexadecimal here) as it is.
TEST(CenterListDocument, ChangesAreTheCentersThatDiffer) {
  CenterListDocument list(InForm("1:0\r\nx:$10\r\ny:2\r\n", Form::kAnsi), "/x/liste.txt");
  list.Set(1, 0, {16, 3});
  list.Set(1, 0, {16, 2});
  list.Set(4, 2, {0, 0});
  const std::vector<CenterChange> changes = list.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].action, 4);
  EXPECT_EQ(list.Bytes(), InForm("1:0\r\nx:$10\r\ny:2\r\n4:2\r\nx:0\r\ny:0\r\n", Form::kAnsi));
}

}  // namespace
}  // namespace orvane
