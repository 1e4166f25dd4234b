// A "High" animation with every action filled: 110 actions of 16 frames, the last action with
// 20 (frames from 16 on have centres of their own), action 0 using all 255 palette slots. It
// converts, the VD reader finds nothing wrong with it, and its extracted frames convert back to
// the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_extract.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

constexpr int kActions = 110;
constexpr int kFrames = 16;
constexpr int kFramesOfLastAction = 20;
constexpr std::uint32_t kSide = 8;

int FramesOf(int action) { return action == kActions - 1 ? kFramesOfLastAction : kFrames; }
// Action 0 fills its palette; the others use a few colours each.
int ColorsOf(int action) { return action == 0 ? 255 : 2 + action % 6; }
Center CenterOf(int action, int frame) { return {(action + frame) % 9 - 2, frame % 5 + 1}; }

// Pixel (x, y) of a frame: black or white background on a diagonal pattern, otherwise one of
// the action's colours. Drawn colour i of an action is the 15-bit colour 1 + 3i + action,
// widened to 24 bits, so actions differ and no colour is background.
std::uint32_t PixelOf(int action, int frame, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t cell = x + y + static_cast<std::uint32_t>(frame);
  if (cell % 5 == 0) return 0x000000;
  if (cell % 5 == 1) return 0xFFFFFF;
  const auto color = static_cast<std::uint32_t>(frame) * 64 + y * kSide + x;
  const auto index = static_cast<int>(color % static_cast<std::uint32_t>(ColorsOf(action)));
  return WidenColor555(static_cast<Color555>(1 + 3 * index + action));
}

void WriteSource(const fs::path& folder) {
  fs::create_directories(folder);
  std::string list;
  for (int action = 0; action < kActions; ++action) {
    for (int frame = 0; frame < FramesOf(action); ++frame) {
      Bitmap bitmap = testing::MakeBitmap(kSide, kSide);
      for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) bitmap.Row(y)[x] = PixelOf(action, frame, x, y);
      }
      WriteBmp(folder / (std::to_string(action) + "_" + std::to_string(frame) + ".bmp"), bitmap);
      const Center center = CenterOf(action, frame);
      list += std::to_string(action) + ":" + std::to_string(frame) +
              "\r\nx:" + std::to_string(center.x) + "\r\ny:" + std::to_string(center.y) + "\r\n";
    }
  }
  WriteFile(folder / "liste.txt", list);
}

// Converts `folder` as "High" into `output` through a whole conversion.
void Convert(const fs::path& folder, const fs::path& output) {
  ConvertSinks sinks;
  std::vector<std::string> messages;
  sinks.message = [&](const std::string& text) { messages.push_back(text); };
  ASSERT_EQ(ConvertAnimation({PathToUtf8(folder), kAnimationTypes[0], output, {}}, sinks).outcome,
            ConvertOutcome::kDone);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(BigAnimation, EveryActionOfHighFilledConvertsChecksCleanAndRoundTrips) {
  const TempDir dir;
  WriteSource(dir / "source");
  const fs::path first = dir / "first.vd";
  ASSERT_NO_FATAL_FAILURE(Convert(dir / "source", first));

  VdFile file;
  ASSERT_NO_THROW(file = ReadVdFile(SystemFiles(), first));
  EXPECT_STREQ(file.type.name, "High");
  ASSERT_EQ(file.actions.size(), static_cast<std::size_t>(kActions));
  for (const VdAction& action : file.actions) {
    SCOPED_TRACE("action " + std::to_string(action.action));
    ASSERT_EQ(action.frames.size(), static_cast<std::size_t>(FramesOf(action.action)));
    EXPECT_EQ(action.entriesUsed, ColorsOf(action.action) + 1);
    EXPECT_EQ(action.indexZeroPixels, 0u);
    for (std::size_t k = 0; k < action.frames.size(); ++k) {
      const Center center = CenterOf(action.action, static_cast<int>(k));
      EXPECT_EQ(action.frames[k].centerX, center.x);
      EXPECT_EQ(action.frames[k].centerY, center.y);
    }
  }

  const ExtractReport report = ExtractVd(file, dir / "extracted", SystemFiles());
  EXPECT_EQ(report.frames, (kActions - 1) * kFrames + kFramesOfLastAction);
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  const fs::path again = dir / "again.vd";
  ASSERT_NO_FATAL_FAILURE(Convert(dir / "extracted", again));
  EXPECT_TRUE(ReadFileBytes(again) == ReadFileBytes(first)) << "converting again gave other bytes";
}

}  // namespace
}  // namespace orvane
