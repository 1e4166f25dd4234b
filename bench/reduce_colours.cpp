// The colour reduction on whole actions, for bench/colour_quality.py:
//
//   orvane_reduce_bench generate FOLDER
//       writes the shaded test actions as FOLDER/<scene>/<k>.bmp (24-bit, 12 frames of 160 x 160)
//   orvane_reduce_bench reduce [--output FOLDER] FRAME.bmp...
//       reduces the frames' drawn colours together, as one action, and prints one line of JSON:
//       distinct colours, drawn pixels, chosen colours, squared error, PSNR over the drawn pixels,
//       mean and largest error, and the processor time of the fastest of five reductions in
//       milliseconds. With --output, writes each frame with its drawn colours replaced, under
//       the same name.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/colour_reduction.h"
#include "conversion/vd_extract.h"
#include "image/bitmap.h"
#include "image/image_reader.h"
#include "platform/files.h"
#include "tests/support/shaded_actions.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kTimedRuns = 5;

[[noreturn]] void Usage(std::string_view problem) {
  std::cerr << "orvane_reduce_bench: " << problem << "\n"
            << "usage: orvane_reduce_bench generate FOLDER\n"
            << "       orvane_reduce_bench reduce [--output FOLDER] FRAME.bmp...\n";
  std::exit(2);
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int Generate(const fs::path& folder) {
  for (const testing::ShadedScene scene : testing::kShadedScenes) {
    const fs::path sceneFolder = folder / std::string(testing::SceneName(scene));
    fs::create_directories(sceneFolder);
    const std::vector<Bitmap> frames = testing::ShadedAction(scene);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      WriteBytes(sceneFolder / (std::to_string(k) + ".bmp"), EncodeBmp24(frames[k]));
    }
  }
  return 0;
}

// The frame with each drawn pixel replaced by its chosen colour; background stays as it was.
Bitmap Reduced(Bitmap frame, const ColorReduction& reduction) {
  for (std::uint32_t& pixel : frame.pixels) {
    const Color555 c = ToColor555(pixel);
    if (!IsBackground(c)) pixel = WidenColor555(reduction.map[c]);
  }
  return frame;
}

int Reduce(const std::vector<fs::path>& files, const fs::path& output) {
  std::vector<Bitmap> frames(files.size());
  std::vector<std::uint8_t> scratch;
  ColorHistogram histogram;
  for (std::size_t k = 0; k < files.size(); ++k) {
    LoadImageFile(SystemFiles(), files[k], frames[k], scratch);
    histogram.AddPixels(frames[k]);
  }
  ColorReduction reduction;
  double fastest = 0;  // processor time: other programs running do not count
  for (int run = 0; run < kTimedRuns; ++run) {
    const std::clock_t start = std::clock();
    reduction = ReduceColors(histogram);
    const double took = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    fastest = run == 0 ? took : std::min(fastest, took);
  }
  if (!output.empty()) {
    fs::create_directories(output);
    for (std::size_t k = 0; k < files.size(); ++k) {
      WriteBytes(output / files[k].filename(), EncodeBmp24(Reduced(frames[k], reduction)));
    }
  }
  const double psnr = PsnrOverDrawnPixels(reduction.squaredError, histogram.Total());
  const std::string psnrText = std::isinf(psnr) ? "Infinity" : std::to_string(psnr);
  std::printf(
      "{\"distinct\": %d, \"pixels\": %llu, \"chosen\": %zu, \"squared_error\": %llu, "
      "\"psnr\": %s, \"mean_error\": %.4f, \"max_error\": %.4f, \"ms\": %.3f}\n",
      histogram.Distinct(), static_cast<unsigned long long>(histogram.Total()),
      reduction.colors.size(), static_cast<unsigned long long>(reduction.squaredError),
      psnrText.c_str(), reduction.meanError, reduction.maxError, fastest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage("too few arguments");
  const std::string_view command = argv[1];
  try {
    if (command == "generate") {
      if (argc != 3) Usage("generate takes one folder");
      return Generate(argv[2]);
    }
    if (command != "reduce") Usage("unknown command");
    fs::path output;
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--output" && i + 1 < argc) {
        output = argv[++i];
      } else {
        files.emplace_back(arg);
      }
    }
    if (files.empty()) Usage("reduce needs frames");
    return Reduce(files, output);
  } catch (const std::exception& e) {
    std::cerr << "orvane_reduce_bench: " << e.what() << "\n";
    return 1;
  }
}
