// Writes a benchmark animation: liste.txt and the frames q_k.bmp of a drawn figure.
//
//   orvane_make_workload FOLDER [--form 24|rle8] [--actions N] [--frames F] [--size S]
//                        [--style figure|pixelart|noise|manycolours]
//
// Defaults: 24-bit frames, 175 actions ("Other") of 12 frames of 160 x 160 pixels of the drawn
// figure. "pixelart" draws dithered sprites of about 60 x 100 (their size varies by action;
// --size is not used), "noise" a disc of colours in random order, "manycolours" the disc in
// random 15-bit colours, for --reduce-colours (24-bit only; workload_styles.h). The
// output is the same on every run. The folder is created if needed; files in it are overwritten.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/workload_bmp.h"
#include "bench/workload_figure.h"
#include "bench/workload_styles.h"
#include "conversion/source_folder.h"
#include "image/bmp_writer.h"

namespace {

using orvane::SourceFolder;

namespace fs = std::filesystem;
using orvane::bench::IndexedFrame;

// The settings of one run. Each default stands unless its option is given, and an empty folder is
// how Parse knows that none was named. After Parse the settings are only read.
struct Options {
  fs::path folder;
  bool rle8 = false;
  int actions = 175;
  int frames = 12;
  int size = 160;
  std::string style = "figure";
};

// Ends the program with exit code 2, while a folder or file that cannot be written gives 1. Since
// it does not return, callers need no error path after it.
[[noreturn]] void Usage(std::string_view problem) {
  std::cerr << "orvane_make_workload: " << problem << "\n"
            << "usage: orvane_make_workload FOLDER [--form 24|rle8] [--actions N] [--frames F]"
               " [--size S] [--style figure|pixelart|noise|manycolours]\n";
  std::exit(2);
}

// The whole text has to be a number: "12x" stops strtol at the x and is refused. An empty text
// gives 0 and fails the lower bound, and a number too big for long comes back as the largest or
// smallest long, which is outside the range as well.
int PositiveNumber(std::string_view name, const char* text, int max) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > max) {
    Usage(std::string(name) + " needs a whole number from 1 to " + std::to_string(max));
  }
  return static_cast<int>(value);
}

// An option takes the next argument as its value, whatever it looks like, and a repeated option
// overrides the earlier one. An option standing last without a value matches none of its branches
// and ends as an unexpected argument, as does a second folder.
Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--form" && hasValue) {
      const std::string_view form = argv[++i];
      if (form != "24" && form != "rle8") Usage("--form is 24 or rle8");
      options.rle8 = form == "rle8";
    } else if (arg == "--actions" && hasValue) {
      options.actions = PositiveNumber(arg, argv[++i], 175);
    } else if (arg == "--frames" && hasValue) {
      options.frames = PositiveNumber(arg, argv[++i], 24);
    } else if (arg == "--size" && hasValue) {
      options.size = PositiveNumber(arg, argv[++i], 1024);
      // PositiveNumber only checks from 1 up, so the lower limit is checked here.
      if (options.size < 16) Usage("--size is at least 16");
    } else if (arg == "--style" && hasValue) {
      options.style = argv[++i];
      if (options.style != "figure" && options.style != "pixelart" && options.style != "noise" &&
          options.style != "manycolours") {
        Usage("--style is figure, pixelart, noise or manycolours");
      }
    } else if (!arg.starts_with("-") && options.folder.empty()) {
      options.folder = arg;
    } else {
      Usage("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (options.folder.empty()) Usage("no folder given");
  // Checked after the loop because --form and --style may come in either order.
  if (options.rle8 && options.style == "manycolours") Usage("manycolours frames are 24-bit only");
  return options;
}

void Save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The flush comes before the check so that an error in writing buffered bytes is seen too. A
  // file that did not open also fails here.
  if (!out.flush()) {
    std::cerr << "orvane_make_workload: cannot write " << path << "\n";
    std::exit(1);
  }
}

// Not for "manycolours", which main draws itself; any style not named here falls through to the
// figure.
IndexedFrame Draw(const Options& options, int action, int frame) {
  const auto size = static_cast<std::uint32_t>(options.size);
  if (options.style == "pixelart") return orvane::bench::DrawPixelArt(action, frame);
  if (options.style == "noise") return orvane::bench::DrawNoise(action, frame, size);
  return orvane::bench::DrawFigure(action, frame, size);
}

// Every frame centred on the figure's feet.
std::string CenterList(const Options& options) {
  std::string text;
  for (int action = 0; action < options.actions; ++action) {
    int width = options.size;
    int height = options.size;
    // Pixel-art sizes vary by action, so the centre has to come from the action's own size and not
    // from --size.
    if (options.style == "pixelart") {
      const orvane::bench::FrameSize size = orvane::bench::PixelArtSize(action);
      width = static_cast<int>(size.width);
      height = static_cast<int>(size.height);
    }
    const int cx = width / 2;
    // A sixteenth of the height above the bottom edge: a 160 x 160 frame gets x 80 and y 160 - 10
    // = 150.
    const int cy = height - height / 16;
    for (int frame = 0; frame < options.frames; ++frame) {
      // The line ends are written out as CR LF, and Save's binary mode keeps them unchanged on
      // every platform.
      text += std::to_string(action) + ":" + std::to_string(frame) + "\r\n";
      text += "x:" + std::to_string(cx) + "\r\ny:" + std::to_string(cy) + "\r\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::error_code ec;
  // A folder that already exists is not an error.
  fs::create_directories(options.folder, ec);
  if (ec) {
    std::cerr << "orvane_make_workload: cannot create " << options.folder << ": " << ec.message()
              << "\n";
    return 1;
  }
  const std::string centers = CenterList(options);
  Save(SourceFolder::FromPath(options.folder).CenterListPath(),
       std::vector<std::uint8_t>(centers.begin(), centers.end()));

  // 64 bits, since 175 actions of 24 frames at 1024 x 1024 in 24-bit form come to over 13 billion
  // bytes.
  std::uint64_t bytes = 0;
  for (int action = 0; action < options.actions; ++action) {
    const auto colors = orvane::bench::ActionColors(action);
    for (int frame = 0; frame < options.frames; ++frame) {
      std::vector<std::uint8_t> file;
      // These frames go to the encoder without the action's colour table, which BmpRle8 needs;
      // Parse has therefore already refused rle8 with this style.
      if (options.style == "manycolours") {
        file = orvane::EncodeBmp24(
            orvane::bench::DrawManyColors(action, frame, static_cast<std::uint32_t>(options.size)));
      } else {
        const IndexedFrame figure = Draw(options, action, frame);
        file = options.rle8 ? orvane::bench::BmpRle8(figure, colors)
                            : orvane::bench::Bmp24(figure, colors);
      }
      Save(SourceFolder::FromPath(options.folder)
               .InFolder(SourceFolder::FrameFileName(action, frame)),
           file);
      bytes += file.size();
    }
  }
  std::cout << options.actions * options.frames << " frames, " << bytes << " bytes\n";
  return 0;
}
