// Converting with reduced colours: an action that draws more than 255 colours gets 255 chosen
// ones and keeps every run as the plain conversion writes it; an action that fits is written
// byte for byte as without the option; the result is the same every time, whether the frames
// were kept or read a second time, on one thread or several; failures are those of a plain run.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/colour_reduction.h"
#include "conversion/vd_reader.h"
#include "tests/support/faulty_files.h"
#include "tests/support/shaded_actions.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint32_t Pixel(int r5, int g5, int b5) {
  return static_cast<std::uint32_t>(WidenChannel(r5)) |
         static_cast<std::uint32_t>(WidenChannel(g5)) << 8 |
         static_cast<std::uint32_t>(WidenChannel(b5)) << 16;
}
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// Frames drawing the colours `colour(i)` for i = 0..count-1, one pixel each in reading order,
// on `background`, with a background pixel after every seventh drawn one so that rows hold
// several runs. Frames are `width` wide and `height` high.
std::vector<Bitmap> FramesOfColors(int count, const std::function<std::uint32_t(int)>& color,
                                   std::uint32_t background, std::uint32_t width = 64,
                                   std::uint32_t height = 48) {
  std::vector<Bitmap> frames;
  int next = 0;
  while (next < count) {
    Bitmap frame = testing::MakeBitmap(width, height, background);
    for (std::size_t p = 0; p < frame.pixels.size() && next < count; ++p) {
      if (p % 8 == 7) continue;
      frame.pixels[p] = color(next++);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// `count` colours spread over the drawn 15-bit colours (never background), in a fixed order.
std::uint32_t SpreadColor(int i, int count) {
  const int c = 1 + static_cast<int>(static_cast<std::int64_t>(i) * 32765 / count);
  return Pixel((c >> 10) & 31, (c >> 5) & 31, c & 31);
}

struct ManyColorCase {
  std::string name;
  std::function<std::vector<Bitmap>()> frames;
};

std::vector<ManyColorCase> ManyColorCases() {
  return {
      {"gradient_1024",
       [] {
         return FramesOfColors(
             1024, [](int i) { return Pixel(i % 32, i / 32, 9); }, kWhite);
       }},
      {"exactly_256",
       [] {
         return FramesOfColors(
             256, [](int i) { return SpreadColor(i, 256); }, kBlack);
       }},
      {"every_drawn_colour_32766",
       [] {
         return FramesOfColors(
             32766, [](int i) { return SpreadColor(i, 32766); }, kWhite, 160, 120);
       }},
      {"noise",
       [] {
         std::mt19937 random(11);
         return FramesOfColors(
             6000, [&](int) { return Pixel(random() % 32, random() % 32, random() % 32); }, kBlack);
       }},
      {"next_to_black",
       [] {
         return FramesOfColors(
             343, [](int i) { return Pixel(i % 7, i / 7 % 7, i / 49); }, kBlack);
       }},
      {"next_to_white",
       [] {
         return FramesOfColors(
             343, [](int i) { return Pixel(31 - i % 7, 31 - i / 7 % 7, 31 - i / 49); }, kWhite);
       }},
      {"shaded_rainbow",
       [] { return testing::ShadedAction(testing::ShadedScene::kRainbow, 4, 64); }},
  };
}

// A source folder of type Other: `frames` as action 0, centres spread out, and as action 2 a
// small action of three colours.
void WriteFolder(const fs::path& folder, const std::vector<Bitmap>& frames) {
  std::string list;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    testing::WriteBmp(folder / ("0_" + std::to_string(k) + ".bmp"), frames[k]);
    list += "0:" + std::to_string(k) + "\nx:" + std::to_string(10 + 3 * k) +
            "\ny:" + std::to_string(-5 - static_cast<int>(k)) + "\n";
  }
  testing::WriteBmp(folder / "2_0.bmp", testing::BitmapFromRows({"ab.c", "..ab"}, "abc",
                                                                {0x0000F8, 0x00F800, 0xF80000}));
  testing::WriteFile(folder / "liste.txt", list);
}

struct Converted {
  std::vector<std::uint8_t> bytes;
  LoadReport report;
  std::vector<int> progress;
};

Converted Convert(const fs::path& folder, const AnimationType& type, const LoadOptions& options,
                  Files& files = SystemFiles()) {
  IndexStream index;
  DataStream data;
  Converted out;
  out.report = LoadAnimation(
      SourceFolder::FromPath(folder), type, index, data, [&](int p) { out.progress.push_back(p); },
      nullptr, files, options);
  out.bytes = AssembleAnimation(type, index, data, "test");
  return out;
}

LoadOptions Reducing(std::size_t keptFrameBytes = LoadOptions::kKeptFrameBytes) {
  LoadOptions options;
  options.reduceColors = true;
  options.keptFrameBytes = keptFrameBytes;
  return options;
}

const AnimationType& kOther = kAnimationTypes[2];

class ReducedAction : public ::testing::TestWithParam<ManyColorCase> {};

TEST_P(ReducedAction, KeepsItsRunsAndGivesEveryDrawnPixelItsNearestChosenColor) {
  const TempDir dir;
  const std::vector<Bitmap> frames = GetParam().frames();
  WriteFolder(dir.path(), frames);
  ColorHistogram histogram;
  for (const Bitmap& frame : frames) histogram.AddPixels(frame);
  ASSERT_GT(histogram.Distinct(), kMaxDrawnColors);

  const Converted plain = Convert(dir.path(), kOther, {});
  const Converted reduced = Convert(dir.path(), kOther, Reducing());
  EXPECT_GT(plain.report.problemCount, 0u);
  EXPECT_EQ(reduced.report.problemCount, 0u);
  EXPECT_TRUE(reduced.report.actionsOutOfSlots.empty());
  ASSERT_EQ(reduced.report.reducedActions.size(), 1u);
  const ReducedActionReport& line = reduced.report.reducedActions[0];
  const ColorReduction expected = ReduceColors(histogram);
  EXPECT_EQ(line.action, 0);
  EXPECT_EQ(line.colorsBefore, histogram.Distinct());
  EXPECT_EQ(line.colorsAfter, 255);
  EXPECT_DOUBLE_EQ(line.meanError, expected.meanError);
  EXPECT_DOUBLE_EQ(line.maxError, expected.maxError);
  EXPECT_EQ(plain.progress, reduced.progress);

  const VdFile a = ParseVd(plain.bytes, "plain");
  const VdFile b = ParseVd(reduced.bytes, "reduced");
  ASSERT_EQ(a.actions.size(), 2u);
  ASSERT_EQ(b.actions.size(), 2u);
  // The small action is written as without the option.
  EXPECT_EQ(std::vector<std::uint8_t>(a.bytes.begin() + a.actions[1].offset, a.bytes.end()),
            std::vector<std::uint8_t>(b.bytes.begin() + b.actions[1].offset, b.bytes.end()));

  const VdAction& action = b.actions[0];
  std::set<Color555> entries;
  for (int e = 1; e < action.entriesUsed; ++e) {
    EXPECT_FALSE(IsBackground(action.palette[e])) << "entry " << e;
    entries.insert(action.palette[e]);
  }
  EXPECT_EQ(static_cast<int>(entries.size()), action.entriesUsed - 1) << "an entry twice";
  EXPECT_EQ(action.entriesUsed, 256);

  int newestIndex = 0;  // first use: each new index is the next one
  ASSERT_EQ(action.frames.size(), frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const VdFrame& plainFrame = a.actions[0].frames[f];
    const VdFrame& frame = action.frames[f];
    ASSERT_EQ(frame.runs.size(), plainFrame.runs.size()) << "frame " << f;
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
      const VdRun& run = frame.runs[r];
      ASSERT_EQ(run.row, plainFrame.runs[r].row);
      ASSERT_EQ(run.column, plainFrame.runs[r].column);
      ASSERT_EQ(run.length, plainFrame.runs[r].length);
      const auto indices = b.Indices(run);
      for (int i = 0; i < run.length; ++i) {
        const int index = indices[static_cast<std::size_t>(i)];
        ASSERT_NE(index, 0) << "frame " << f << " row " << run.row;
        ASSERT_LE(index, newestIndex + 1) << "an index used before the ones below it";
        if (index > newestIndex) newestIndex = index;
        const Color555 source = ToColor555(frames[f].At(run.column + i, run.row));
        ASSERT_EQ(action.palette[index], expected.map[source])
            << "frame " << f << " (" << run.column + i << ", " << run.row << ")";
      }
    }
  }
}

TEST_P(ReducedAction, IsTheSameEveryTimeWhetherItsFramesWereKeptOrReadAgain) {
  const TempDir dir;
  WriteFolder(dir.path(), GetParam().frames());
  const Converted kept = Convert(dir.path(), kOther, Reducing());
  EXPECT_EQ(Convert(dir.path(), kOther, Reducing()).bytes, kept.bytes);
  for (const std::size_t limit : {std::size_t{0}, std::size_t{64 * 48 * 4 + 1}}) {
    SCOPED_TRACE("frames kept up to " + std::to_string(limit) + " bytes");
    const Converted readTwice = Convert(dir.path(), kOther, Reducing(limit));
    EXPECT_EQ(readTwice.bytes, kept.bytes);
    EXPECT_EQ(readTwice.progress, kept.progress);
    ASSERT_EQ(readTwice.report.reducedActions.size(), 1u);
    EXPECT_EQ(readTwice.report.reducedActions[0].colorsBefore,
              kept.report.reducedActions[0].colorsBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Loader, ReducedAction, ::testing::ValuesIn(ManyColorCases()),
                         [](const auto& info) { return info.param.name; });

// Actions at or under 255 colours, the last of them at exactly 255, in every type: the same
// bytes with the option as without it.
TEST(ReducedColors, LeaveActionsThatFitByteForByte) {
  const TempDir dir;
  std::string list;
  const int counts[] = {1, 40, 255};
  for (int action = 0; action < 3; ++action) {
    const std::vector<Bitmap> frames = FramesOfColors(
        counts[action], [&](int i) { return SpreadColor(i, counts[action]); }, kWhite, 32, 16);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      testing::WriteBmp(dir / (std::to_string(action * 20) + "_" + std::to_string(k) + ".bmp"),
                        frames[k]);
    }
    list += std::to_string(action * 20) + ":0\nx:4\ny:7\n";
  }
  testing::WriteFile(dir / "liste.txt", list);
  for (const AnimationType& type : kAnimationTypes) {
    SCOPED_TRACE(type.name);
    const Converted reduced = Convert(dir.path(), type, Reducing());
    EXPECT_EQ(reduced.bytes, Convert(dir.path(), type, {}).bytes);
    EXPECT_TRUE(reduced.report.reducedActions.empty());
  }
}

// A frame that cannot be read fails the run as it does without the option, with the same text,
// whether the action's frames are kept or not.
TEST(ReducedColors, FailLikeAPlainRun) {
  const TempDir dir;
  WriteFolder(dir.path(), FramesOfColors(
                              1024, [](int i) { return Pixel(i % 32, i / 32, 9); }, kWhite));
  testing::WriteFile(dir / "0_1.bmp", "BM not a bitmap");
  std::string plainError;
  try {
    Convert(dir.path(), kOther, {});
  } catch (const Error& e) {
    plainError = e.what();
  }
  ASSERT_NE(plainError, "");
  for (const std::size_t limit : {LoadOptions::kKeptFrameBytes, std::size_t{0}}) {
    try {
      Convert(dir.path(), kOther, Reducing(limit));
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), plainError);
    }
  }
}

TEST(ReducedColors, AReadFailingWhenTheFramesAreReadAgainNamesTheFrame) {
  const TempDir dir;
  WriteFolder(dir.path(), FramesOfColors(
                              1024, [](int i) { return Pixel(i % 32, i / 32, 9); }, kWhite));
  // Everything reads once (the centre list, action 0's frames, and after them the count of
  // actions 1 and 2 and action 2's frame, which the reading thread may reach), then fails.
  std::uintmax_t once = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) once += entry.file_size();
  testing::FaultyFiles faulty;
  faulty.raw.FailReadsAfter(static_cast<std::size_t>(once));
  try {
    Convert(dir.path(), kOther, Reducing(0), faulty.files);
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              DisplayPath(dir / "0_0.bmp") + ": cannot read file (Input/output error)");
  }
  EXPECT_EQ(faulty.raw.OpenHandles(), 0);
}

// ---- Reducing on several threads ----

// Actions of type Other for the threads' tests: action a draws colours[a] colours (0: no frames)
// in frames `width` wide; actions in `broken` have a frame 1 that is no bitmap.
struct ActionsFolder {
  std::vector<int> colors;
  std::vector<std::uint32_t> widths;
  std::set<int> broken;
};

void WriteActions(const fs::path& folder, const ActionsFolder& actions) {
  std::string list;
  for (std::size_t a = 0; a < actions.colors.size(); ++a) {
    const int count = actions.colors[a];
    if (count == 0) continue;
    const std::vector<Bitmap> frames = FramesOfColors(
        count, [&](int i) { return SpreadColor((i + static_cast<int>(a)) % count, count); },
        a % 2 == 0 ? kWhite : kBlack, actions.widths[a % actions.widths.size()], 24);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const fs::path file = folder / (std::to_string(a) + "_" + std::to_string(k) + ".bmp");
      testing::WriteBmp(file, frames[k]);
      list += std::to_string(a) + ":" + std::to_string(k) + "\nx:" + std::to_string(a) +
              "\ny:" + std::to_string(k) + "\n";
    }
    if (actions.broken.count(static_cast<int>(a)) != 0) {
      testing::WriteFile(folder / (std::to_string(a) + "_1.bmp"), "BM not a bitmap");
    }
  }
  testing::WriteFile(folder / "liste.txt", list);
}

LoadOptions ReducingOn(int threads, std::size_t keptFrameBytes) {
  LoadOptions options = Reducing(keptFrameBytes);
  options.reductionThreads = threads;
  return options;
}

// Everything a conversion gives, but for the frames with both a BMP and a PNG file (none here).
void ExpectSameConversion(const Converted& got, const Converted& expected) {
  EXPECT_EQ(got.bytes, expected.bytes);
  EXPECT_EQ(got.progress, expected.progress);
  EXPECT_EQ(got.report.problemCount, expected.report.problemCount);
  ASSERT_EQ(got.report.reducedActions.size(), expected.report.reducedActions.size());
  for (std::size_t i = 0; i < got.report.reducedActions.size(); ++i) {
    const ReducedActionReport& a = got.report.reducedActions[i];
    const ReducedActionReport& b = expected.report.reducedActions[i];
    EXPECT_EQ(a.action, b.action);
    EXPECT_EQ(a.colorsBefore, b.colorsBefore);
    EXPECT_EQ(a.colorsAfter, b.colorsAfter);
    EXPECT_EQ(a.meanError, b.meanError);
    EXPECT_EQ(a.maxError, b.maxError);
  }
}

// Many-colour actions among actions that fit and actions without frames, their frames kept or
// (some or all of them) read again: the same bytes and report on any number of threads.
TEST(ReducedColors, AreTheSameOnOneThreadAndOnSeveral) {
  const TempDir dir;
  WriteActions(dir.path(),
               {{1500, 0, 300, 40, 2000, 700, 0, 256, 3000, 255, 900, 600}, {64, 160, 32}, {}});
  // Frames 64 wide hold 6 KiB of pixels: with the lower limit, the actions drawn in wider
  // frames are read again; with 0, all are.
  for (const std::size_t limit :
       {LoadOptions::kKeptFrameBytes, std::size_t{20000}, std::size_t{0}}) {
    SCOPED_TRACE("frames kept up to " + std::to_string(limit) + " bytes");
    const Converted one = Convert(dir.path(), kOther, ReducingOn(1, limit));
    ASSERT_EQ(one.report.reducedActions.size(), 8u);
    for (const int threads : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ExpectSameConversion(Convert(dir.path(), kOther, ReducingOn(threads, limit)), one);
    }
  }
}

// Two actions with a frame that cannot be read, after and between actions being reduced: on
// any number of threads the failure is the one a single thread meets first.
TEST(ReducedColors, FailWithTheFirstFailureInActionOrderOnSeveralThreads) {
  for (const std::set<int>& broken : {std::set<int>{3, 5}, std::set<int>{0, 4}}) {
    const TempDir dir;
    WriteActions(dir.path(), {{2000, 1200, 30, 1800, 2500, 1000, 400}, {64}, broken});
    for (const std::size_t limit : {LoadOptions::kKeptFrameBytes, std::size_t{0}}) {
      std::string expected;
      try {
        Convert(dir.path(), kOther, ReducingOn(1, limit));
      } catch (const Error& e) {
        expected = e.what();
      }
      ASSERT_NE(expected.find(std::to_string(*broken.begin()) + "_1.bmp"), std::string::npos)
          << expected;
      for (const int threads : {2, 4}) {
        try {
          Convert(dir.path(), kOther, ReducingOn(threads, limit));
          ADD_FAILURE() << "no failure on " << threads << " threads";
        } catch (const Error& e) {
          EXPECT_EQ(e.what(), expected) << threads << " threads, frames kept up to " << limit;
        }
      }
    }
  }
}

// The cancel flag, set while reductions are under way, ends the load as cancelled.
TEST(ReducedColors, StopWhenCancelledOnSeveralThreads) {
  const TempDir dir;
  WriteActions(dir.path(), {{2000, 2000, 2000, 2000, 2000, 2000}, {64}, {}});
  std::atomic<bool> cancel = false;
  LoadOptions options = ReducingOn(2, LoadOptions::kKeptFrameBytes);
  options.cancel = &cancel;
  IndexStream index;
  DataStream data;
  const LoadReport report = LoadAnimation(
      SourceFolder::FromPath(dir.path()), kOther, index, data,
      [&](int percent) {
        if (percent >= 3 * 100 / kOther.actionCount) cancel = true;
      },
      nullptr, SystemFiles(), options);
  EXPECT_TRUE(report.cancelled);
}

}  // namespace
}  // namespace orvane
