// `orvane render`, run as a separate program: the files it writes (the same bytes the preview
// core makes), what it prints, and its failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "preview/action_render.h"
#include "preview/animation_preview.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_support.h"

#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ListFolder;
using testing::ReadFileBytes;
using ::testing::StartsWith;

// How many pixels of a PNG file are opaque magenta, the colour of lost pixels.
std::size_t MagentaPixels(const fs::path& png) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(png);
  int width = 0;
  int height = 0;
  int channels = 0;
  // The last argument asks for four channels per pixel whatever the file holds, which is why the
  // loop can step by 4. `channels` receives the file's own count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) {
    // Returning 0 alone would satisfy a caller that expects no magenta, so the failure is recorded
    // here as well.
    ADD_FAILURE() << png << ": " << stbi_failure_reason();
    return 0;
  }
  std::size_t count = 0;
  // Starting with a std::size_t makes the whole product that type, so it is not worked out in int.
  for (std::size_t i = 0; i < std::size_t{4} * width * height; i += 4) {
    count += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255 && pixels[i + 3] == 255;
  }
  stbi_image_free(pixels);
  return count;
}

class CliRenderTest : public ::testing::Test {
 protected:
  CliRenderTest() {
    const testing::ProgramResult convert =
        Orvane({"convert", walker_, "-t", "low", "-o", vd_.string(), "-q"});
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed conversion is
    // recorded here and the test body still runs.
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
  }
  testing::ProgramResult Orvane(const std::vector<std::string>& args) {
    return testing::RunProgram(ORVANE_CLI_PATH, args, scratch_);
  }

  testing::TempDir scratch_;
  testing::TempDir work_;
  const std::string walker_ = ORVANE_EXAMPLES_DIR "/walker";
  // Initialised from work_, so it must stay declared after it.
  const fs::path vd_ = work_ / "walker.vd";
};

TEST_F(CliRenderTest, WritesAGifAndASheetPerActionAsThePreviewMakesThem) {
  const fs::path out = work_ / "new" / "pictures";  // parents created too
  const testing::ProgramResult result =
      Orvane({"render", vd_.string(), out.string(), "--scale", "2", "--delay", "50"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "wrote 3 actions as GIF and PNG to " + DisplayPath(out) + " (type Low)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ListFolder(out),
            (std::vector<std::string>{"action-0.gif", "action-0.png", "action-1.gif",
                                      "action-1.png", "action-2.gif", "action-2.png"}));
  // The expected bytes are made in this process from the same VD file. The scale of 2 and delay of
  // 50 passed below must match the options given to the program above.
  const preview::AnimationPreview animation = preview::AnimationPreview::OpenVdFile(vd_);
  for (const preview::ActionPreview& action : animation.Actions()) {
    const std::string stem = "action-" + std::to_string(action.Number());
    EXPECT_EQ(ReadFileBytes(out / (stem + ".gif")), preview::ActionGif(action, {2, 50})) << stem;
    EXPECT_EQ(ReadFileBytes(out / (stem + ".png")), preview::ActionSheetPng(action, 2)) << stem;
  }

  // From the source folder, only the actions asked for; the same pictures as from its file.
  const fs::path some = work_ / "some";
  // Also covers a type name in capitals, the short option names and actions asked for out of
  // order. The picture options equal those of the first run, or the byte comparison below would
  // fail.
  const testing::ProgramResult source =
      Orvane({"render", walker_, "--type", "LOW", some.string(), "--action", "2", "-a", "0", "-s",
              "2", "-d", "50", "-q"});
  ASSERT_EQ(source.exitCode, 0) << source.err;
  EXPECT_EQ(source.out, "");
  EXPECT_EQ(ListFolder(some), (std::vector<std::string>{"action-0.gif", "action-0.png",
                                                        "action-2.gif", "action-2.png"}));
  for (const char* name : {"action-0.gif", "action-0.png", "action-2.gif", "action-2.png"}) {
    EXPECT_EQ(ReadFileBytes(some / name), ReadFileBytes(out / name)) << name;
  }
}

TEST_F(CliRenderTest, LostPixelsAreCountedOnStandardError) {
  const fs::path source = work_ / "colourful";
  fs::create_directory(source);
  Bitmap stripe = testing::MakeBitmap(300, 1);
  for (std::uint32_t i = 0; i < 300; ++i) {
    // Gives 300 different colours: the low byte steps through 32 multiples of 8 and the next byte
    // rises by 8 every 32 pixels. Pixel 299 has 299 % 32 = 11 and 299 / 32 = 9, so it is 0x084858.
    // Steps of 8 keep them different even if the low three bits of each byte are dropped.
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  testing::WriteBmp(source / "4_0.bmp", stripe);
  testing::WriteFile(source / "liste.txt", "4:0\r\nx:0\r\ny:0\r\n");
  const testing::ProgramResult result =
      Orvane({"render", source.string(), "-t", "high", (work_ / "out").string(), "-q"});
  // Lost pixels are a warning and not a failure. The count follows from 300 colours and 255 slots:
  // 300 - 255 = 45. It is printed in spite of -q.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "orvane: action 4: 45 pixels whose colour found no palette slot (stored as index 0), "
            "drawn magenta\n");
  EXPECT_EQ(ListFolder(work_ / "out"), (std::vector<std::string>{"action-4.gif", "action-4.png"}));
}

// Action 4 draws 300 colours (45 lost in a plain conversion), action 2 a few: with
// --reduce-colours the pictures are those of the file `convert --reduce-colours` writes, and
// no pixel is magenta.
TEST_F(CliRenderTest, ReduceColorsRendersWhatConvertReduceColorsWrites) {
  const fs::path source = work_ / "colourful";
  fs::create_directory(source);
  Bitmap stripe = testing::MakeBitmap(300, 1);
  for (std::uint32_t i = 0; i < 300; ++i) {
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  testing::WriteBmp(source / "4_0.bmp", stripe);
  // Two colours need no reduction, so this action must never be named in the reduction messages.
  testing::WriteBmp(source / "2_0.bmp",
                    testing::BitmapFromRows({"RB", "BR"}, "RB", {0x0000FF, 0xFF0000}));
  testing::WriteFile(source / "liste.txt", "4:0\r\nx:3\r\ny:1\r\n");
  const fs::path reducedVd = work_ / "reduced.vd";
  const testing::ProgramResult convert = Orvane({"convert", source.string(), "-t", "high", "-o",
                                                 reducedVd.string(), "-q", "--reduce-colours"});
  ASSERT_EQ(convert.exitCode, 0) << convert.err;
  // Only the start is compared, as the mean error that follows is a computed figure. The full line
  // is kept in convert.err and compared with what render prints.
  ASSERT_THAT(convert.err, StartsWith("action 4: 300 colours reduced to 255 (mean error "));

  const fs::path fromFile = work_ / "from-file";
  const fs::path fromFolder = work_ / "from-folder";
  const fs::path plain = work_ / "plain";
  ASSERT_EQ(Orvane({"render", reducedVd.string(), fromFile.string(), "-q"}).exitCode, 0);
  const testing::ProgramResult reduced = Orvane(
      {"render", source.string(), "-t", "high", fromFolder.string(), "--reduce-colours", "-q"});
  ASSERT_EQ(reduced.exitCode, 0) << reduced.err;
  EXPECT_EQ(reduced.err, convert.err) << "the line convert prints for each reduced action";
  EXPECT_EQ(reduced.out, "");
  // Equal listings are required first, so that going through the names of one folder covers the
  // other completely.
  ASSERT_EQ(ListFolder(fromFolder), ListFolder(fromFile));
  for (const std::string& name : ListFolder(fromFile)) {
    EXPECT_EQ(ReadFileBytes(fromFolder / name), ReadFileBytes(fromFile / name)) << name;
  }
  EXPECT_EQ(MagentaPixels(fromFolder / "action-4.png"), 0u);

  // Without the option the same folder loses pixels: they are magenta.
  ASSERT_EQ(Orvane({"render", source.string(), "-t", "high", plain.string(), "-q"}).exitCode, 0);
  // One pixel per colour at the default scale, so the 45 colours without a slot show as exactly 45
  // magenta pixels.
  EXPECT_EQ(MagentaPixels(plain / "action-4.png"), 45u);

  // Only the actions rendered are named.
  const testing::ProgramResult some =
      Orvane({"render", source.string(), "-t", "high", (work_ / "some").string(), "-a", "2",
              "--reduce-colours", "-q"});
  // Action 4 is the one that needs reducing, but it is not rendered here, so standard error stays
  // empty.
  ASSERT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(some.err, "");
}

TEST_F(CliRenderTest, FailuresExitWithOneAndWriteNothing) {
  const fs::path invalid = work_ / "invalid.vd";
  std::vector<std::uint8_t> bytes = ReadFileBytes(vd_);
  // at() throws if the file is too short, where operator[] would write outside the vector.
  bytes.at(2) = 7;  // type code
  testing::WriteFile(invalid, bytes);
  const testing::ProgramResult check = Orvane({"check", invalid.string()});
  // The message printed by `check` serves as the expected text for `render`, so the two commands
  // must describe an invalid file in the same words.
  ASSERT_EQ(check.exitCode, 1);
  testing::WriteFile(work_ / "a file", "x");
  // Shared by the cases and never created by the test, so if one case left it behind, the
  // existence check would fail from then on.
  const fs::path out = work_ / "out";
  // Action 0 renders; action 1's sheet at scale 16 (17 cells of 1600 x 1600) is too large.
  const fs::path wide = work_ / "wide";
  fs::create_directory(wide);
  testing::WriteFile(wide / "liste.txt", "");
  testing::WriteBmp(wide / "0_0.bmp", testing::MakeBitmap(1, 1, 0xFF));
  // Seventeen frames are one more than fill a row of 16 cells. At scale 16 a cell is 1600 pixels
  // wide, so the sheet would be 16 x 1600 = 25600 by 2 x 1600 = 3200, or 81920000 pixels, above
  // the limit of 67108864.
  for (int k = 0; k < 17; ++k) {
    testing::WriteBmp(wide / ("1_" + std::to_string(k) + ".bmp"),
                      testing::MakeBitmap(100, 100, 0xFF));
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // the whole of standard error, or its start when `starts` is set
    // Set where the message goes on after the part given here, so that its ending is left open.
    bool starts;
  };
  const Case cases[] = {
      {"unreadable file",
       {"render", (work_ / "absent.vd").string(), out.string()},
       "orvane: " + DisplayPath(work_ / "absent.vd") + ": cannot open file",
       true},
      {"invalid file", {"render", invalid.string(), out.string()}, check.err, false},
      {"action without frames",
       {"render", vd_.string(), out.string(), "--action", "1", "--action", "5"},
       "orvane: " + DisplayPath(vd_) + ": action 5 has no frames (type Low has actions 0 to 64)\n",
       false},
      {"action beyond the type",
       {"render", walker_, "-t", "low", out.string(), "-a", "65"},
       "orvane: " + DisplayPath(walker_) +
           ": action 65 has no frames (type Low has actions 0 to 64)\n",
       false},
      {"source folder without a centre list",
       {"render", work_.path().string(), "-t", "low", out.string()},
       "orvane: " + DisplayPath(work_ / "liste.txt") + ": cannot open file",
       true},
      {"a later action's sheet too large",
       {"render", wide.string(), "-t", "low", out.string(), "-s", "16"},
       "orvane: " + DisplayPath(out / "action-1.png") +
           ": cannot render (the sheet would be 25600 x 3200 pixels (at most 67108864 pixels, "
           "67108864 a side))\n",
       false},
      {"output folder is a file",
       {"render", vd_.string(), (work_ / "a file").string()},
       "orvane: " + DisplayPath(work_ / "a file") + ": cannot create folder",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramResult result = Orvane(c.args);
    EXPECT_EQ(result.exitCode, 1);
    if (c.starts) {
      EXPECT_THAT(result.err, StartsWith(c.error));
    } else {
      EXPECT_EQ(result.err, c.error);
    }
    EXPECT_EQ(result.out, "");
    // This matters most for the oversized sheet: action 0 could be rendered, yet not even the
    // folder may exist. All pictures must therefore be ready before the first is written.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(CliRenderTest, BadOptionsAreUsageErrors) {
  const std::string out = (work_ / "out").string();
  // 0 and 17 lie just outside the accepted scales; 16 gets past option checking in the test above
  // and fails there only for the sheet's size. The last entry leaves out the output folder.
  const std::vector<std::vector<std::string>> cases = {
      {"render", vd_.string(), out, "--scale", "0"},
      {"render", vd_.string(), out, "--scale", "17"},
      {"render", vd_.string(), out, "--scale", "x"},
      {"render", vd_.string(), out, "--delay", "-1"},
      {"render", vd_.string(), out, "-a", "-1"},
      {"render", walker_, "--type", "medium", out},
      {"render", vd_.string()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const testing::ProgramResult result = Orvane(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("Run with --help"));
    EXPECT_FALSE(fs::exists(out));
  }

  // A VD file's colours are what they are: reducing them is for source folders.
  const testing::ProgramResult reduce = Orvane({"render", vd_.string(), out, "--reduce-colours"});
  // The option itself is valid, but not together with a VD file, so this counts as a usage error
  // (2) and not as a failed render (1).
  EXPECT_EQ(reduce.exitCode, 2);
  EXPECT_THAT(reduce.err, HasSubstr("--reduce-colours: applies to source folders only"));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace orvane
