// Problems a conversion passes over without a word: each kind found in a small folder, a clean
// folder with none, and the failures that stop a conversion stopping the check too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/source_problems.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"

namespace orvane {

// For the failure messages (found by argument-dependent lookup, so outside the unnamed space).
void PrintTo(const SourceProblem& problem, std::ostream* out);
void PrintTo(const SourceProblem& problem, std::ostream* out) {
  *out << SourceProblemKindName(problem.kind) << " " << problem.action << ":"
       << (problem.frame ? std::to_string(*problem.frame) : "-") << " " << problem.file << ": "
       << problem.text;
}

namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using ::testing::HasSubstr;
using testing::TempDir;

constexpr std::uint32_t kRed = 0x0000FF;
constexpr AnimationType kHigh = kAnimationTypes[0];
constexpr AnimationType kLow = kAnimationTypes[1];

// A frame drawing one red pixel on black.
Bitmap RedDot() { return BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}); }

// A frame without drawn pixels.
Bitmap Blank() { return testing::MakeBitmap(2, 2); }

// One row of `count` distinct drawn colours, the first `first` colours of a fixed sequence left
// out.
Bitmap DistinctColors(int first, int count) {
  Bitmap bitmap;
  bitmap.Resize(static_cast<std::uint32_t>(count), 1);
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(first + i);
    bitmap.pixels[static_cast<std::size_t>(i)] = 0x400000u | ((n >> 5) << 11) | ((n & 31u) << 3);
  }
  return bitmap;
}

// Centre groups for frames 0..count-1 of `action`, each at (1, 1).
std::string Groups(int action, int count) {
  std::string text;
  for (int frame = 0; frame < count; ++frame) {
    text += std::to_string(action) + ":" + std::to_string(frame) + "\r\nx:1\r\ny:1\r\n";
  }
  return text;
}

struct Expected {
  SourceProblemKind kind;
  int action;
  std::optional<int> frame;
  std::string file;      // the file's name in the folder
  std::string textPart;  // a piece of the text
};

struct Case {
  const char* name;
  AnimationType type;
  std::string liste;
  std::map<std::string, Bitmap> frames;
  std::vector<Expected> expected;
};

TEST(SourceProblems, EachKindFoundInASmallFolder) {
  const std::uint32_t nearBlack = 0x050505;
  const std::uint32_t nearWhite = 0xFAFBFC;
  using K = SourceProblemKind;
  const std::vector<Case> cases = {
      {"clean: centres, drawn colours, 255 colours in an action",
       kLow,
       Groups(0, 2) + Groups(64, 1),
       {{"0_0.bmp", RedDot()}, {"0_1.bmp", DistinctColors(0, 254)}, {"64_0.bmp", RedDot()}},
       {}},
      {"frames after a gap in their action's numbering",
       kHigh,
       Groups(0, 2),
       {{"0_0.bmp", RedDot()},
        {"0_1.bmp", RedDot()},
        {"0_3.bmp", RedDot()},
        {"0_5.png", RedDot()},
        {"1_1.bmp", RedDot()}},
       {{K::kFrameAfterGap, 0, 3, "0_3.bmp", "ends with its frame 1, as there is no 0_2.bmp"},
        {K::kFrameAfterGap, 0, 5, "0_5.png", "frame 5 of action 0 is never read"},
        {K::kFrameAfterGap, 1, 1, "1_1.bmp", "the action has no frames"}}},
      {"actions beyond the type's count",
       kLow,
       Groups(64, 1),
       {{"64_0.bmp", RedDot()},
        {"65_0.bmp", RedDot()},
        {"65_1.bmp", RedDot()},
        {"200_3.bmp", RedDot()}},
       {{K::kActionBeyondType, 65, std::nullopt, "65_0.bmp", "(2 frame files)"},
        {K::kActionBeyondType, 200, std::nullopt, "200_3.bmp",
         "a Low animation has actions 0 to 64"}}},
      {"a frame no group names, and liste.txt cut inside a group",
       kHigh,
       Groups(0, 1) + "0:1\r\nx:1\r\n",
       {{"0_0.bmp", RedDot()}, {"0_1.bmp", RedDot()}, {"1_0.bmp", RedDot()}},
       {{K::kFrameWithoutCenter, 0, 1, "0_1.bmp", "centre (0, 0)"},
        {K::kFrameWithoutCenter, 1, 0, "1_0.bmp", "\"1:0\""}}},
      // (Runs are stored relative to the full centre, so only a frame without drawn pixels, or
      // one over 31744 pixels wide or high, converts with such a centre.)
      {"centres beyond 16 bits",
       kHigh,
       "0:0\nx:40000\ny:5\n0:1\nx:-1\ny:-32769\n0:2\nx:32767\ny:-32768\n",
       {{"0_0.bmp", Blank()}, {"0_1.bmp", Blank()}, {"0_2.bmp", Blank()}},
       {{K::kCenterNotStorable, 0, 0, "0_0.bmp", "stored as (-25536, 5)"},
        {K::kCenterNotStorable, 0, 1, "0_1.bmp", "from line 4"}}},
      {"near black on black, near white on white, black on white",
       kHigh,
       Groups(0, 4),
       {{"0_0.bmp", BitmapFromRows({"..N", "R.."}, "RN", {kRed, nearBlack})},
        {"0_1.bmp", BitmapFromRows({"WWW", "WNW", "WWW"}, "N", {nearWhite})},
        {"0_2.bmp", BitmapFromRows({"WWW", "W..", "WRW"}, "R", {kRed})},
        // 0x080000 (red 8) is drawn: nothing to report.
        {"0_3.bmp", BitmapFromRows({"...", ".D."}, "D", {0x000008})}},
       {{K::kPixelsBecomeBackground, 0, 0, "0_0.bmp", "1 pixel drawn"},
        {K::kPixelsBecomeBackground, 0, 1, "0_1.bmp", "(1, 1) in #FCFBFA"},
        {K::kPixelsBecomeBackground, 0, 2, "0_2.bmp", "2 pixels drawn"}}},
      {"more than 255 colours in an action, lost from its second frame on",
       kHigh,
       Groups(0, 3) + Groups(1, 1),
       {{"0_0.bmp", DistinctColors(0, 200)},
        {"0_1.bmp", RedDot()},
        {"0_2.bmp", DistinctColors(100, 160)},
        {"1_0.bmp", DistinctColors(0, 255)}},
       {{K::kColorsLost, 0, 2, "0_2.bmp", "draws 261 colours"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    testing::WriteFile(dir / "liste.txt", c.liste);
    for (const auto& [name, bitmap] : c.frames) testing::WriteBmp(dir / name, bitmap);

    const std::vector<SourceProblem> found = FindSourceProblems(SourceFolder(dir.text()), c.type);
    ASSERT_EQ(found.size(), c.expected.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(::testing::PrintToString(found[i]));
      EXPECT_EQ(found[i].kind, c.expected[i].kind);
      EXPECT_EQ(found[i].action, c.expected[i].action);
      EXPECT_EQ(found[i].frame, c.expected[i].frame);
      EXPECT_EQ(found[i].file, DisplayPath(dir / c.expected[i].file));
      EXPECT_THAT(found[i].text, HasSubstr(c.expected[i].textPart));
    }
  }
}

TEST(SourceProblems, FailuresThatStopAConversionStopTheCheck) {
  const TempDir dir;
  testing::WriteBmp(dir / "0_0.bmp", RedDot());
  EXPECT_THROW(FindSourceProblems(SourceFolder(dir.text()), kLow), FileError);

  // A run too far from its frame's centre to be stored, and a frame that is no picture.
  const std::string farCenter = "0:0\nx:5000\ny:0\n";
  for (const std::string& liste : {farCenter, Groups(0, 2)}) {
    testing::WriteFile(dir / "liste.txt", liste);
    testing::WriteFile(dir / "0_1.bmp", std::string_view("BM broken"));
    const std::string frame = liste == farCenter ? "0_0.bmp" : "0_1.bmp";
    try {
      FindSourceProblems(SourceFolder(dir.text()), kLow);
      ADD_FAILURE() << frame << " was passed over";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(DisplayPath(dir / frame)));
    }
  }
}

}  // namespace
}  // namespace orvane
