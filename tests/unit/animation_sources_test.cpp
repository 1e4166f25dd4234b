// Aseprite files and animated GIFs as an action's source in a folder: each converts to the same
// bytes as its frames written as PNG files with their centres in liste.txt; frame files win over
// a whole-action file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/anims.h"
#include "image/gif_writer.h"
#include "tests/support/aseprite_writer.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::AseCel;
using testing::AseLayer;
using testing::AseSprite;
using testing::RgbaBytes;
using testing::TempDir;
using testing::WriteAseprite;
using testing::WriteFile;

// Copies the store into a vector so that EXPECT_EQ can compare two stores byte by byte.
std::vector<std::uint8_t> Bytes(const ByteStore& store) {
  return {store.Bytes().begin(), store.Bytes().end()};
}

// Everything one load leaves behind: both stores, so that two sources can be compared byte for
// byte, and the report, which names the files passed over.
struct Loaded {
  ByteStore index;
  ByteStore data;
  LoadReport report;
};

// Loads the folder as animation type 1 with both callbacks empty. Each test here uses the same
// type for both of its sources, so a difference in the bytes can only come from the sources
// themselves.
std::unique_ptr<Loaded> Load(const TempDir& dir) {
  auto out = std::make_unique<Loaded>();
  out->report =
      LoadAnimation(SourceFolder(dir.text()), *AnimationTypeAt(1), out->index, out->data, {}, {});
  return out;
}

// A frame as a PNG file would draw it: each pixel 0x00BBGGRR, 0 for background.
using Frame = std::vector<std::uint32_t>;

// The height follows from the pixel count, so `width` must not be 0 and must divide that count: 2
// pixels at width 2 make one row.
void WritePngFrame(const fs::path& path, std::uint32_t width, const Frame& pixels) {
  testing::PngPicture picture;
  picture.width = width;
  picture.height = static_cast<std::uint32_t>(pixels.size() / width);
  // PNG colour type 2 is plain RGB without alpha, three samples a pixel. A background pixel is
  // therefore written as black, not as a transparent one.
  picture.colorType = 2;
  for (const std::uint32_t pixel : pixels) {
    // Shifts 0, 8 and 16 take red, green and blue in the order PNG stores them: kBlue, 0xFF0000,
    // gives the samples 0, 0, 255.
    for (int shift = 0; shift < 24; shift += 8) picture.samples.push_back((pixel >> shift) & 0xFF);
  }
  WriteFile(path, testing::EncodePng(picture));
}

// One source file and the PNG folder it must match. The two lists differ when the centres are
// inside the file: `list` is then empty, while `pngList` spells out the centres the slice gives.
struct Case {
  const char* name;
  std::string file;  // its name in the folder
  std::vector<std::uint8_t> bytes;
  std::string list;  // liste.txt beside it
  std::uint32_t width;
  std::vector<Frame> frames;  // what the action's frames show
  std::string pngList;        // liste.txt beside the same frames as PNG files
};

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;

// Frame 0 is red with green at opacity 128 over its second pixel, which mixes to red 127 and green
// 128, the 0x00807F the test expects. Frame 1 has only the linked cel of the lower layer, so both
// of its pixels stay red.
std::vector<std::uint8_t> SlicedSprite() {
  AseSprite s{.width = 2, .layers = {AseLayer{.name = "a"}, AseLayer{.name = "b", .opacity = 128}}};
  AseCel red{.layer = 0, .width = 2, .height = 1};
  red.pixels = RgbaBytes({0xFF0000FF, 0xFF0000FF});
  AseCel green{.layer = 1, .x = 1, .width = 1, .height = 1};
  green.pixels = RgbaBytes({0xFF00FF00});
  AseCel linked{.layer = 0};
  linked.linkedFrame = 0;
  s.frames = {{red, green}, {linked}};
  s.tags = {{1, 1, AsepriteDirection::kForward, "9"}};  // a folder's file gives all its frames
  // A pivot counts from the slice's origin: (3, 4) with (1, -7) gives the centre (4, -3) for frame
  // 0, and the second key gives (2, 1) for frame 1. These are the numbers in the case's `pngList`.
  AsepriteSliceKey first{.frame = 0, .origin = {3, 4}, .width = 2, .height = 2};
  first.pivot = AsepritePoint{1, -7};
  AsepriteSliceKey second{.frame = 1, .origin = {0, 0}, .width = 5, .height = 3};
  second.pivot = AsepritePoint{2, 1};
  s.slices = {{"Center", {first, second}}};
  return WriteAseprite(s);
}

// Palette entry 0 is opaque black, but index 0 is the transparent one, so the three pixels come
// out as background, red and blue.
std::vector<std::uint8_t> IndexedSprite() {
  AseSprite s{.width = 3, .depth = 8, .transparentIndex = 0};
  s.palette = {0xFF000000, 0xFF0000FF, 0xFFFF0000};
  s.layers = {AseLayer{.name = "a"}};
  AseCel cel{.layer = 0, .width = 3, .height = 1};
  cel.pixels = {0, 1, 2};
  s.frames = {{cel}};
  return WriteAseprite(s);
}

std::vector<std::uint8_t> Gif() {
  GifWriter writer(2, 1, {{255, 0, 0}, {0, 0, 255}});
  GifImage first;
  first.width = 2;
  first.height = 1;
  first.indices = {0, 1};
  // Clears the first image before the second is drawn. Without it the left pixel would keep its
  // red and the second frame would be red, red instead of background, red.
  first.disposal = GifDisposal::kRestoreBackground;
  GifImage second = first;
  // The second image covers only the right pixel. Its height of 1 comes from the copy of the
  // first.
  second.left = 1;
  second.width = 1;
  second.indices = {0};
  second.disposal = GifDisposal::kNone;
  writer.Add(first);
  writer.Add(second);
  return writer.Finish();
}

TEST(AnimationSources, AFileInAFolderConvertsAsItsFramesAsPngFiles) {
  const std::vector<Case> cases = {
      {"layers, opacity, a linked cel, centres from the slice's keys",
       "2.aseprite",
       SlicedSprite(),
       "",
       2,
       {{kRed, 0x00807F}, {kRed, kRed}},
       "2:0\nx:4\ny:-3\n2:1\nx:2\ny:1\n"},
      {"indexed, centres from liste.txt",
       "4.ase",
       IndexedSprite(),
       "4:0\nx:5\ny:6\n",
       3,
       {{0, kRed, kBlue}},
       "4:0\nx:5\ny:6\n"},
      {"an animated GIF",
       "0.gif",
       Gif(),
       "0:1\nx:1\ny:1\n",
       2,
       {{kRed, kBlue}, {0, kRed}},
       "0:1\nx:1\ny:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir files;
    WriteFile(files / c.file, c.bytes);
    WriteFile(files / "liste.txt", c.list);
    TempDir pngs;
    // The part of the name before the dot is the action number, so 2.aseprite is compared with
    // 2_0.png and 2_1.png.
    const std::string action = c.file.substr(0, c.file.find('.'));
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      WritePngFrame(pngs / (action + "_" + std::to_string(k) + ".png"), c.width, c.frames[k]);
    }
    WriteFile(pngs / "liste.txt", c.pngList);
    const auto fromFile = Load(files);
    const auto fromPngs = Load(pngs);
    // Two empty stores would also be equal, so the comparison counts only once the PNG side has
    // produced data.
    ASSERT_GT(fromPngs->data.Size(), 0u);
    EXPECT_EQ(Bytes(fromFile->index), Bytes(fromPngs->index));
    EXPECT_EQ(Bytes(fromFile->data), Bytes(fromPngs->data));
  }
}

// The two sources of action 3 show different pictures, one green pixel against three indexed ones.
// Equal data therefore shows that the frame file was used, and the report must still name the file
// left out.
TEST(AnimationSources, FrameFilesWinOverAWholeActionFile) {
  TempDir both;
  WriteFile(both / "3.aseprite", IndexedSprite());
  WritePngFrame(both / "3_0.png", 1, {kGreen});
  WriteFile(both / "liste.txt", std::string());
  TempDir pngs;
  WritePngFrame(pngs / "3_0.png", 1, {kGreen});
  WriteFile(pngs / "liste.txt", std::string());
  const auto fromBoth = Load(both);
  EXPECT_EQ(Bytes(fromBoth->data), Bytes(Load(pngs)->data));
  EXPECT_EQ(fromBoth->report.actionFilesNotRead, std::vector<fs::path>{both / "3.aseprite"});
}

// Converts a file or a folder to `output` and reads the result back. Exceptions pass through to
// the caller, which the refusal check with EXPECT_THROW needs.
std::vector<std::uint8_t> ConvertedBytes(const std::string& source, const fs::path& output,
                                         ConvertSinks sinks = {}) {
  const ConvertResult result = ConvertAnimation({source, *AnimationTypeAt(1), output, {}}, sinks);
  EXPECT_EQ(result.outcome, ConvertOutcome::kDone);
  return testing::ReadFileBytes(output);
}

TEST(AnimationSources, AWholeFileIsTheSourceItsTagsTheActions) {
  AseSprite s{.width = 1, .layers = {AseLayer{.name = "a"}}};
  for (const std::uint32_t color : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}) {
    AseCel cel{.layer = 0, .width = 1, .height = 1};
    cel.pixels = RgbaBytes({color});
    s.frames.push_back({cel});
  }
  // Tag 3 plays frames 0, 1, 2, 1 and tag 05 plays 2, 1. That makes red, green, blue, green for
  // action 3 and blue, green for action 5, the six PNG files below.
  s.tags = {{0, 2, AsepriteDirection::kPingPong, "3 walk"},
            {1, 2, AsepriteDirection::kReverse, "05"}};
  // Without a pivot the centre is the origin plus half the size, rounded down: 2 + 3 / 2 = 3 and 2
  // + 5 / 2 = 4. The key at frame 0 holds for the later frames too, so every PNG frame gets x 3
  // and y 4.
  AsepriteSliceKey key{.frame = 0, .origin = {2, 2}, .width = 3, .height = 5};
  s.slices = {{"pivot", {key}}};
  TempDir dir;
  WriteFile(dir / "walker.aseprite", WriteAseprite(s));

  TempDir pngs;
  const std::vector<std::pair<std::string, std::uint32_t>> frames = {
      {"3_0", kRed},   {"3_1", kGreen}, {"3_2", kBlue},
      {"3_3", kGreen}, {"5_0", kBlue},  {"5_1", kGreen}};
  std::string list;
  for (const auto& [name, color] : frames) {
    WritePngFrame(pngs / (name + ".png"), 1, {color});
    // Turns "3_1" into the entry "3:1". This works for one-digit actions only, because it takes
    // the first character as the action.
    list += name.substr(0, 1) + ":" + name.substr(2) + "\nx:3\ny:4\n";
  }
  WriteFile(pngs / "liste.txt", list);
  EXPECT_EQ(ConvertedBytes((dir / "walker.aseprite").string(), dir / "walker.vd"),
            ConvertedBytes(pngs.text(), pngs / "walker.vd"));

  // An output that is the source itself is refused before anything is read.
  EXPECT_THROW(ConvertedBytes((dir / "walker.aseprite").string(), dir / "walker.aseprite"),
               FileError);
}

TEST(AnimationSources, AGifWithoutCentersIsActionZeroAtZeroWithANotice) {
  TempDir dir;
  WriteFile(dir / "run.gif", Gif());
  TempDir pngs;
  WritePngFrame(pngs / "0_0.png", 2, {kRed, kBlue});
  WritePngFrame(pngs / "0_1.png", 2, {0, kRed});
  WriteFile(pngs / "liste.txt", std::string());
  std::string notice;
  ConvertSinks sinks;
  // Only the GIF conversion below is given these sinks, so the notice cannot come from the PNG
  // folder.
  sinks.loaded = [&](const LoadReport& report) { notice = report.centersNotice; };
  EXPECT_EQ(ConvertedBytes((dir / "run.gif").string(), dir / "run.vd", sinks),
            ConvertedBytes(pngs.text(), pngs / "run.vd"));
  EXPECT_NE(notice.find("run.gif has no centre slice and no liste.txt"), std::string::npos)
      << notice;
}

}  // namespace
}  // namespace orvane
