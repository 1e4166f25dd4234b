// The Aseprite reader: small files written by the tests' own writer, each frame compared with
// the picture Aseprite shows (after the PNG rule), tags into actions, slices into centres, and
// the refusals.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/aseprite_actions.h"
#include "image/aseprite_reader.h"
#include "platform/errors.h"
#include "tests/support/aseprite_writer.h"

namespace orvane {
namespace {

using testing::AseCel;
using testing::AseLayer;
using testing::AseSprite;
using testing::AseTileset;
using testing::RgbaBytes;
using testing::WriteAseprite;

// Only a label: the tests hand over the bytes in memory, and the refusal test expects each message
// to start with this name.
constexpr const char* kName = "/x/walker.aseprite";

// Packs red into the lowest byte and alpha into the highest, so Rgba(1, 2, 3) is 0xFF030201.
constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                             std::uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
// The colour the reader gives a drawn pixel: 0x00BBGGRR.
constexpr std::uint32_t Drawn(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // With alpha 0, Drawn(0, 0, 0) would equal the 0 that stands for background, so no case expects
  // a drawn black pixel.
  return Rgba(r, g, b, 0);
}

constexpr std::uint32_t kRed = Rgba(255, 0, 0);
constexpr std::uint32_t kGreen = Rgba(0, 255, 0);
constexpr std::uint32_t kBlue = Rgba(0, 0, 255);
constexpr std::uint32_t kWhite = Rgba(255, 255, 255);

// The pixels run row by row and must number width times height, or the cel's data does not have
// the size its header states. A negative x or y puts part of the cel outside the canvas.
AseCel RgbaCel(std::uint16_t layer, std::int16_t x, std::int16_t y, std::uint16_t width,
               std::uint16_t height, std::initializer_list<std::uint32_t> pixels) {
  AseCel cel;
  cel.layer = layer;
  cel.x = x;
  cel.y = y;
  cel.width = width;
  cel.height = height;
  cel.pixels = RgbaBytes(pixels);
  return cel;
}

AseCel WithOpacity(AseCel cel, std::uint8_t opacity) {
  cel.opacity = opacity;
  return cel;
}

// Makes the writer store the pixels as they are instead of as a zlib stream, to reach the reader's
// other way of loading a cel.
AseCel Raw(AseCel cel) {
  cel.compressed = false;
  return cel;
}

// A linked cel carries no size or pixels of its own. It names a frame, and the picture is taken
// from the cel of the same layer there.
AseCel Linked(std::uint16_t layer, std::uint16_t frame) {
  AseCel cel;
  cel.layer = layer;
  cel.linkedFrame = frame;
  return cel;
}

// A single row with one byte per pixel, so `width` must equal the number of indices.
AseCel IndexCel(std::uint16_t layer, std::uint16_t width, std::vector<std::uint8_t> indices) {
  AseCel cel;
  cel.layer = layer;
  cel.width = width;
  cel.height = 1;
  cel.pixels = std::move(indices);
  return cel;
}

// In `flags`, 1 means visible, 8 background and 64 reference layer. `level` is the nesting depth:
// a layer belongs to the nearest group before it that is one level up.
AseLayer Layer(std::string name, std::uint16_t flags = 1, std::uint16_t level = 0,
               std::uint8_t opacity = 255) {
  AseLayer layer;
  layer.name = std::move(name);
  layer.flags = flags;
  layer.level = level;
  layer.opacity = opacity;
  return layer;
}

// The group sits at level 0. The nesting cases below set `level` themselves afterwards.
AseLayer Group(std::string name, std::uint16_t flags, std::uint8_t opacity = 255) {
  AseLayer layer = Layer(std::move(name), flags, 0, opacity);
  layer.type = 1;
  return layer;
}

// Mode 0 is Normal and mode 1 is Multiply, the one the refusal test names.
AseLayer WithBlend(AseLayer layer, std::uint16_t mode) {
  layer.blendMode = mode;
  return layer;
}

// Reads the whole file and draws a single frame. The size check comes first because callers
// compare a flat list of pixels, which does not show the width or height it came from.
std::vector<std::uint32_t> Render(const std::vector<std::uint8_t>& bytes, std::uint32_t frame) {
  const AsepriteFile file(bytes, kName);
  Bitmap out;
  file.RenderFrame(frame, out);
  EXPECT_EQ(out.pixels.size(), std::size_t{file.Width()} * file.Height());
  return out.pixels;
}

struct RenderCase {
  const char* name;
  AseSprite sprite;
  std::uint32_t frame;
  std::vector<std::uint32_t> expected;
};

// Three tiles of 2 x 1 pixels: tile 0 is empty, tile 1 red and green, tile 2 blue and white. The
// cel's size counts tiles, not pixels, so its 3 tiles fill the 6 pixels of the canvas, and the
// order 2, 0, 1 gives blue, white, two background pixels, red, green.
AseSprite TilemapSprite() {
  AseSprite s{.width = 6, .height = 1};
  AseTileset tileset{.id = 0, .tileWidth = 2, .tileHeight = 1, .count = 3};
  tileset.pixels = RgbaBytes({0, 0, kRed, kGreen, kBlue, kWhite});
  s.tilesets = {tileset};
  AseLayer map = Layer("map");
  map.type = 2;
  s.layers = {map};
  AseCel cel{.layer = 0, .width = 3, .height = 1};
  cel.tiles = {2, 0, 1};
  s.frames = {{cel}};
  return s;
}

// Opacity 128 moves a colour 128/255 of the way to the upper one: from 100 to 200 gives 150. With
// cel opacity 128 as well, 128 * 128 / 255 is 64, which gives 125. In the group case blue first
// covers red inside the group, and the result goes over white as (127, 127, 255); drawing each
// child at 128 by itself would let red show through and give about (127, 63, 191).
TEST(AsepriteReader, FramesLookAsAsepriteShowsThem) {
  const std::vector<RenderCase> cases = {
      {"the PNG rule: alpha below 128 is background",
       {.width = 3,
        .layers = {Layer("a")},
        .frames = {{RgbaCel(0, 0, 0, 3, 1, {Rgba(255, 0, 0, 127), Rgba(0, 255, 0, 128), kBlue})}}},
       0,
       {0, Drawn(0, 255, 0), Drawn(0, 0, 255)}},
      {"raw cels",
       {.width = 2,
        .layers = {Layer("a")},
        .frames = {{Raw(RgbaCel(0, 0, 0, 2, 1, {kRed, kGreen}))}}},
       0,
       {Drawn(255, 0, 0), Drawn(0, 255, 0)}},
      {"cels outside the canvas are clipped",
       {.width = 2,
        .height = 2,
        .layers = {Layer("a"), Layer("b")},
        .frames = {{RgbaCel(0, -1, 1, 2, 2, {kRed, kGreen, kBlue, kWhite}),
                    RgbaCel(1, 1, -1, 1, 2, {kRed, kBlue})}}},
       0,
       {0, Drawn(0, 0, 255), Drawn(0, 255, 0), 0}},
      {"layer opacity",
       {.layers = {Layer("bottom"), Layer("top", 1, 0, 128)},
        .frames = {{RgbaCel(0, 0, 0, 1, 1, {Rgba(100, 0, 0)}),
                    RgbaCel(1, 0, 0, 1, 1, {Rgba(200, 100, 0)})}}},
       0,
       {Drawn(150, 50, 0)}},
      {"layer and cel opacity multiply",
       {.layers = {Layer("bottom"), Layer("top", 1, 0, 128)},
        .frames = {{RgbaCel(0, 0, 0, 1, 1, {Rgba(100, 0, 0)}),
                    WithOpacity(RgbaCel(1, 0, 0, 1, 1, {Rgba(200, 100, 0)}), 128)}}},
       0,
       {Drawn(125, 25, 0)}},
      {"half-transparent over half-transparent, rounded as Aseprite does",
       {.layers = {Layer("bottom"), Layer("top")},
        .frames = {{RgbaCel(0, 0, 0, 1, 1, {Rgba(0, 0, 200, 128)}),
                    RgbaCel(1, 0, 0, 1, 1, {Rgba(255, 0, 0, 128)})}}},
       0,
       {Drawn(170, 0, 67)}},
      {"at full opacity: translucent, transparent and opaque pixels over opaque ones",
       {.width = 3,
        .layers = {Layer("bottom"), Layer("top")},
        .frames = {{RgbaCel(0, 0, 0, 3, 1, {Rgba(0, 0, 200), Rgba(0, 0, 200), Rgba(0, 0, 200)}),
                    RgbaCel(1, 0, 0, 3, 1, {Rgba(255, 0, 0, 230), Rgba(0, 255, 0, 0), kGreen})}}},
       0,
       {Drawn(230, 0, 20), Drawn(0, 0, 200), Drawn(0, 255, 0)}},
      {"hidden layers, hidden groups and reference layers are not drawn",
       {.width = 2,
        .layers = {Layer("bottom"), Group("hidden group", 0), Layer("in hidden group", 1, 1),
                   Layer("hidden", 0), Layer("reference", 1 | 64),
                   WithBlend(Layer("hidden multiply", 0), 1)},
        .frames = {{RgbaCel(0, 0, 0, 2, 1, {kRed, kRed}), RgbaCel(2, 0, 0, 1, 1, {kGreen}),
                    RgbaCel(3, 1, 0, 1, 1, {kGreen}), RgbaCel(4, 0, 0, 2, 1, {kBlue, kBlue}),
                    RgbaCel(5, 0, 0, 2, 1, {kWhite, kWhite})}}},
       0,
       {Drawn(255, 0, 0), Drawn(255, 0, 0)}},
      {"a translucent group is composed first, then drawn at its opacity",
       {.layers = {Layer("bottom"), Group("group", 1, 128), Layer("child", 1, 1),
                   Layer("child above", 1, 1)},
        .frames = {{RgbaCel(0, 0, 0, 1, 1, {kWhite}), RgbaCel(2, 0, 0, 1, 1, {kRed}),
                    RgbaCel(3, 0, 0, 1, 1, {kBlue})}}},
       0,
       {Drawn(127, 127, 255)}},
      {"a linked cel shows the cel it links to",
       {.width = 2,
        .layers = {Layer("a")},
        .frames = {{RgbaCel(0, 1, 0, 1, 1, {kBlue})}, {}, {Linked(0, 0)}}},
       2,
       {0, Drawn(0, 0, 255)}},
      {"a frame without cels is empty",
       {.width = 2,
        .layers = {Layer("a")},
        .frames = {{RgbaCel(0, 1, 0, 1, 1, {kBlue})}, {}, {Linked(0, 0)}}},
       1,
       {0, 0}},
      {"greyscale",
       {.width = 2, .depth = 16, .layers = {Layer("a")}, .frames = {{[] {
                                                           AseCel cel{
                                                               .layer = 0, .width = 2, .height = 1};
                                                           // Each greyscale pixel is a value and an alpha: 90
                                                           // at alpha 255 is drawn as grey, while 200 at alpha
                                                           // 100 falls below 128 and becomes background.
                                                           cel.pixels = {90, 255, 200, 100};
                                                           return cel;
                                                         }()}}},
       0,
       {Drawn(90, 90, 90), 0}},
      {"indexed: the transparent index is transparent except on the background",
       {.width = 3,
        .depth = 8,
        .transparentIndex = 1,
        .palette = {kRed, Rgba(1, 2, 3), kBlue},
        .layers = {Layer("background", 1 | 8), Layer("top")},
        .frames = {{IndexCel(0, 3, {1, 1, 1}), IndexCel(1, 3, {1, 2, 0})}}},
       0,
       {Drawn(1, 2, 3), Drawn(0, 0, 255), Drawn(255, 0, 0)}},
      {"the background layer is opaque",
       {.layers = {Layer("background", 1 | 8)},
        .frames = {{RgbaCel(0, 0, 0, 1, 1, {Rgba(10, 20, 30, 0)})}}},
       0,
       {Drawn(10, 20, 30)}},
      {"tilemaps are drawn from their tileset, tile 0 empty",
       TilemapSprite(),
       0,
       {Drawn(0, 0, 255), Drawn(255, 255, 255), 0, 0, Drawn(255, 0, 0), Drawn(0, 255, 0)}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A sprite the reader refuses throws here and ends the test, so the cases after it do not run.
    EXPECT_EQ(Render(WriteAseprite(c.sprite), c.frame), c.expected);
  }
}

// Four frames without cels are enough, because actions depend only on the tags and the frame
// count. Valid frame numbers are 0 to 3.
std::vector<std::uint8_t> TaggedFile(std::vector<AsepriteTag> tags) {
  AseSprite s{.layers = {Layer("a")}, .frames = {{}, {}, {}, {}}};
  s.tags = std::move(tags);
  return WriteAseprite(s);
}

// Both ends of the range belong to the tag. The name comes first here but last in AsepriteTag.
AsepriteTag Tag(std::string name, std::uint16_t from, std::uint16_t to,
                AsepriteDirection direction = AsepriteDirection::kForward) {
  return {from, to, direction, std::move(name)};
}

// A ping-pong does not repeat its end frames, since the next loop starts with the first one again:
// 0 to 3 plays 0, 1, 2, 3, 2, 1. A tag counts as numbered when its leading digits end the name or
// are followed by a separator such as a space, "_" or "-"; "12abc" is therefore no action.
TEST(AsepriteActions, TagsGiveActionsInTheOrderOneLoopPlays) {
  using D = AsepriteDirection;
  struct Case {
    const char* name;
    std::vector<AsepriteTag> tags;
    std::vector<std::pair<int, std::vector<std::uint32_t>>> expected;
  };
  const std::vector<Case> cases = {
      {"no tags: action 0, every frame", {}, {{0, {0, 1, 2, 3}}}},
      {"no numbered tag: the same", {Tag("idle", 1, 2), Tag("12abc", 0, 0)}, {{0, {0, 1, 2, 3}}}},
      {"forward", {Tag("3", 1, 3)}, {{3, {1, 2, 3}}}},
      {"reverse, leading zero and underscore",
       {Tag("03_walk", 1, 3, D::kReverse)},
       {{3, {3, 2, 1}}}},
      {"ping-pong", {Tag("5 run", 0, 3, D::kPingPong)}, {{5, {0, 1, 2, 3, 2, 1}}}},
      {"ping-pong of one frame", {Tag("7-x", 2, 2, D::kPingPong)}, {{7, {2}}}},
      {"ping-pong reverse", {Tag("8", 0, 2, D::kPingPongReverse)}, {{8, {2, 1, 0, 1}}}},
      {"several, unnumbered ignored, in action order",
       {Tag("9", 3, 3), Tag("idle", 0, 3), Tag("1 a", 0, 1)},
       {{1, {0, 1}}, {9, {3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AsepriteFile file(TaggedFile(c.tags), kName);
    std::vector<std::pair<int, std::vector<std::uint32_t>>> got;
    // The limit 65 allows actions 0 to 64. The pairs keep the order in which the actions are
    // returned, so the comparison checks that as well.
    for (const AsepriteAction& action : AsepriteActions(file, 65)) {
      got.emplace_back(action.action, action.frames);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AsepriteActions, CentersComeFromTheKeyInForce) {
  AseSprite s{.layers = {Layer("a")}, .frames = {{}, {}, {}}};
  // Without a pivot the centre is the origin plus half the size, rounded down: (10 + 5 / 2, 20 + 7
  // / 2) is (12, 23). The second key gives (-4 + 1, 1 + 1), which is (-3, 2).
  AsepriteSliceKey first{.frame = 0, .origin = {10, 20}, .width = 5, .height = 7};
  AsepriteSliceKey second{.frame = 2, .origin = {-4, 1}, .width = 2, .height = 2};
  // The hitbox slice stands first and would give (99, 99), so the expected centres also show that
  // a slice is chosen by its name and not by its place.
  s.slices = {{"hitbox", {{.frame = 0, .origin = {99, 99}, .width = 1, .height = 1}}},
              {"Centre", {first, second}}};
  const AsepriteFile bounds(WriteAseprite(s), kName);
  EXPECT_EQ(SliceCenter(bounds, 0), (AsepritePoint{12, 23}));
  // Frame 1 has no key of its own and keeps the one from frame 0.
  EXPECT_EQ(SliceCenter(bounds, 1), (AsepritePoint{12, 23}));
  EXPECT_EQ(SliceCenter(bounds, 2), (AsepritePoint{-3, 2}));

  // The pivot counts from the origin, so the centre is (4 + 2, 5 - 1), which is (6, 4). The middle
  // of the 9 x 9 bounds would be (8, 9), so the result tells which of the two was used.
  AsepriteSliceKey pivot{.frame = 1, .origin = {4, 5}, .width = 9, .height = 9};
  pivot.pivot = AsepritePoint{2, -1};
  s.slices = {{"PIVOT", {pivot}}};
  const AsepriteFile pivots(WriteAseprite(s), kName);
  // The slice is found although its name is in capitals. Having a centre slice does not mean that
  // every frame has a centre: frame 0 comes before the first key and gets none.
  EXPECT_TRUE(HasCenterSlice(pivots));
  EXPECT_EQ(SliceCenter(pivots, 0), std::nullopt);
  EXPECT_EQ(SliceCenter(pivots, 2), (AsepritePoint{6, 4}));

  s.slices = {{"middle", {first}}};
  EXPECT_FALSE(HasCenterSlice(AsepriteFile(WriteAseprite(s), kName)));
}

// Opens the file, renders every frame and takes its actions for 65 actions.
void ReadAll(const std::vector<std::uint8_t>& bytes) {
  // A refusal can come from opening the file, from drawing a frame or from taking the actions.
  // Going through all three lets one table hold every refusal; the action range, for example, is
  // known only to the last call.
  const AsepriteFile file(bytes, kName);
  Bitmap out;
  for (std::uint32_t frame = 0; frame < file.FrameCount(); ++frame) file.RenderFrame(frame, out);
  AsepriteActions(file, 65);
}

// The canvas is 2 pixels wide and 1 high, which sets the sizes in the cases below. Their expected
// messages quote the layer name "ink".
AseSprite OneCel(AseCel cel, AseLayer layer = Layer("ink")) {
  return {.width = 2, .layers = {std::move(layer)}, .frames = {{std::move(cel)}}};
}

TEST(AsepriteReader, RefusesNamingTheFileAndTheReason) {
  // An accepted file that the first cases copy and then damage in one place, so that the damage
  // alone explains the refusal.
  const auto good = WriteAseprite(OneCel(RgbaCel(0, 0, 0, 2, 1, {kRed, kRed})));
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"bad magic",
       [&] {
         auto f = good;
         // Bytes 4 and 5 of the header hold the magic number.
         f[4] = 0;
         return f;
       },
       "bad magic number"},
      {"a header cut short", [&] { return std::vector(good.begin(), good.begin() + 100); },
       "header ends early"},
      {"a canvas beyond the pixel limit",
       [&] {
         auto f = good;
         // Width and height are two little-endian 16-bit fields side by side, so four bytes of
         // 0xFF make both 65535.
         f[8] = f[9] = f[10] = f[11] = 0xFF;
         return f;
       },
       "canvas of 65535 x 65535 pixels is too large"},
      {"more frames than the file holds",
       [&] {
         auto f = good;
         // Raises the frame count from 1 to 2 without adding a frame. Frames are numbered from 0,
         // so the message names frame 1 as the one that is not there.
         f[6] = 2;
         return f;
       },
       "frame 1 lies beyond the end of the file"},
      {"a chunk beyond the file",
       [&] {
         auto f = good;
         // The file header takes 128 bytes and the frame header 16, so this is the second byte of
         // the first chunk's size. Setting it to 0x70 makes the chunk claim at least 28672 bytes.
         f[128 + 16 + 1] = 0x70;
         return f;
       },
       "runs beyond its frame and the end of the file"},
      {"a cel larger than the canvas",
       [&] {
         return WriteAseprite(OneCel(RgbaCel(0, 0, 0, 3, 1, {kRed, kRed, kRed})));
       },
       "cel of 3 x 1 pixels is larger than the canvas"},
      {"a zlib stream inflating to more than its cel",
       [&] {
         AseCel cel = RgbaCel(0, 0, 0, 2, 1, {kRed, kRed});
         // The cel needs 2 x 1 pixels of 4 bytes, which is 8. The extra byte makes the stream
         // inflate to 9, and the case after this one makes it 7.
         cel.extraInflated = {1};
         return WriteAseprite(OneCel(cel));
       },
       "does not inflate to exactly its 8 bytes"},
      {"a zlib stream inflating to less",
       [&] {
         AseCel cel = RgbaCel(0, 0, 0, 2, 1, {kRed, kRed});
         cel.pixels.pop_back();
         return WriteAseprite(OneCel(cel));
       },
       "does not inflate to exactly its 8 bytes"},
      {"another blend mode",
       [&] {
         // The layer is visible, and that matters: the rendering test has a hidden Multiply layer
         // in a file that is read without complaint.
         return WriteAseprite(OneCel(RgbaCel(0, 0, 0, 1, 1, {kRed}), WithBlend(Layer("ink"), 1)));
       },
       "the blend mode Multiply of layer \"ink\" (only Normal is drawn) is not supported"},
      {"a z-index",
       [&] {
         AseCel cel = RgbaCel(0, 0, 0, 1, 1, {kRed});
         cel.zIndex = 1;
         return WriteAseprite(OneCel(cel));
       },
       "z-index of the cel of layer \"ink\" in frame 0"},
      {"a linked cel without a cel to link to", [&] { return WriteAseprite(OneCel(Linked(0, 0))); },
       "linked cel of layer \"ink\" names frame 0"},
      {"a cel of a layer that does not exist",
       [&] { return WriteAseprite(OneCel(RgbaCel(1, 0, 0, 1, 1, {kRed}))); },
       "cel of layer 1, which does not exist"},
      {"a flipped tile",
       [] {
         AseSprite s = TilemapSprite();
         // Sets a flip bit above the tile's number. The number itself stays 2, a tile that exists,
         // so the flip is the only reason to refuse.
         s.frames[0][0].tiles[0] |= 0x20000000;
         return WriteAseprite(s);
       },
       "flipped or rotated tiles of layer \"map\""},
      {"a tile beyond its tileset",
       [] {
         AseSprite s = TilemapSprite();
         // With 3 tiles the valid numbers are 0 to 2, so 3 is the first one outside.
         s.frames[0][0].tiles[0] = 3;
         return WriteAseprite(s);
       },
       "tile 3 is not one of the tileset's 3"},
      {"translucent groups nested five deep",
       [] {
         AseSprite s{.layers = {}, .frames = {{}}};
         // Five groups, each inside the one before and each at opacity 200, with the layer inside
         // them all: one more than the 4 allowed.
         for (std::uint16_t level = 0; level < 5; ++level) {
           AseLayer group = Group("g", 1, 200);
           group.level = level;
           s.layers.push_back(group);
         }
         s.layers.push_back(Layer("deep", 1, 5));
         return WriteAseprite(s);
       },
       "layer \"deep\" inside more than 4 groups below full opacity"},
      {"groups nested beyond 64",
       [] {
         AseSprite s{.layers = {}, .frames = {{}}};
         // Levels 0 to 64 make 65 groups, one more than allowed. They are at full opacity, so the
         // lower limit for translucent groups does not come into play.
         for (std::uint16_t level = 0; level < 65; ++level) {
           AseLayer group = Group("g", 1);
           group.level = level;
           s.layers.push_back(group);
         }
         s.layers.push_back(Layer("deep", 1, 65));
         return WriteAseprite(s);
       },
       "layer \"deep\", inside 65 groups (at most 64)"},
      {"two tags for one action",
       [] {
         // The frame ranges do not overlap, so the clash comes only from both names reading as the
         // number 3, with or without the leading zero.
         return TaggedFile({Tag("3 walk", 0, 1), Tag("03_run", 2, 3)});
       },
       "the tags \"3 walk\" and \"03_run\" both name action 3"},
      {"an action outside the type's range", [] { return TaggedFile({Tag("65", 0, 1)}); },
       "the tag \"65\" names action 65, but this animation type has actions 0 to 64"},
      {"a tag beyond the frames", [] { return TaggedFile({Tag("1", 2, 4)}); },
       "tag \"1\" names frames 2 to 4 of 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadAll(c.file());
      // Reached only when nothing was thrown; without it a file wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const BitmapError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the message begins with the file name. The reason may stand anywhere after it.
      EXPECT_EQ(message.rfind(std::string(kName) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace orvane
