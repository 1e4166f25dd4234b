/*
 * Fills a temporary folder with numbered shaded bitmaps and a text list that has one entry per
 * bitmap, then hands out its path; the static initialiser does the work on the first call, and
 * later calls reuse the result.
 */
#include "bench/viewer_folder.h"

#include <fstream>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/bmp_writer.h"

namespace orvane::bench {

const std::filesystem::path& ViewerFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "orvane-viewer-bench";
    std::filesystem::create_directories(dir);
    std::ofstream list(dir / "liste.txt", std::ios::binary);
    for (int k = 0; k < kViewerFrames; ++k) {
      Bitmap frame;
      frame.Resize(kViewerFrameSide, kViewerFrameSide);
      for (std::uint32_t y = 0; y < kViewerFrameSide; ++y) {
        for (std::uint32_t x = 0; x < kViewerFrameSide; ++x) {
          // Red stays within 8 to 248, so it cannot spill into another channel. Each frame shifts
          // the pattern 7 columns: at x 0, frame 0 gives 8 and frame 1 gives 64.
          const std::uint32_t red = 8 + (x + 7 * k) % 31 * 8;
          const std::uint32_t green = 8 + y % 31 * 8;
          frame.Row(y)[x] = red << 16 | green << 8 | 0x40;
        }
      }
      const std::vector<std::uint8_t> bytes = EncodeBmp24(frame);
      std::ofstream(dir / ("0_" + std::to_string(k) + ".bmp"), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      list << "0:" << k << "\r\nx:80\r\ny:150\r\n";
    }
    return dir;
  }();
  return folder;
}

}  // namespace orvane::bench
