// Inputs whose size alone could exhaust the memory: huge frames and centre lists (sparse files,
// which cost no disk), frames that declare a size no animation takes, several frames too large
// to hold two of. Each conversion runs in a child process whose address space is limited with
// setrlimit(RLIMIT_AS), so reading more than the inputs need ends in a failure, not a slow test.

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "image/png_rows.h"
#include "platform/errors.h"
#include "platform/integers.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

constexpr bool kSanitized = testing::kSanitizedBuild;

// Makes `path` a file of `size` bytes that begins with `head` and holds zeros after it, without
// writing them (a sparse file where the file system has them).
void WriteSparse(const fs::path& path, const std::vector<std::uint8_t>& head, std::uint64_t size) {
  WriteFile(path, head);
  fs::resize_file(path, size);
}

// The headers of a 1-bit BMP of `width` x `height` with a black and a white palette entry; its
// pixel rows (all zero: black) are the rest of a file of OneBitBmpFileSize() bytes.
std::vector<std::uint8_t> OneBitBmpHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> head(62, 0);
  head[0] = 'B';
  head[1] = 'M';
  StoreU32(&head[10], 62);
  StoreU32(&head[14], 40);
  StoreU32(&head[18], width);
  StoreU32(&head[22], height);
  StoreU16(&head[26], 1);
  StoreU16(&head[28], 1);
  head[58] = head[59] = head[60] = 0xFF;  // entry 1: white
  return head;
}
// An RLE8 BMP of `width` x `height` with two palette entries whose data is at once the
// end-of-bitmap mark: every pixel takes palette colour 0.
// A PNG of the given form whose image data inflates to `inflated` zero bytes.
std::vector<std::uint8_t> ZeroPng(const png::PictureForm& form, std::uint64_t inflated) {
  std::vector<testing::PngChunk> chunks = testing::PngChunks({1, 1, 0, 8, false, {0}, {}, {}});
  auto& header = chunks.front().data;
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(form.width >> (24 - 8 * i));
    header[static_cast<std::size_t>(4 + i)] =
        static_cast<std::uint8_t>(form.height >> (24 - 8 * i));
  }
  header[8] = static_cast<std::uint8_t>(form.bitDepth);
  header[9] = static_cast<std::uint8_t>(form.colorType);
  header[12] = form.interlaced ? 1 : 0;
  chunks[1].data = testing::RepeatedByteZlib(0, inflated);
  return testing::AssemblePng(chunks);
}

// A grey 8-bit PNG of `width` x `height` whose image data inflates to `inflated` zero bytes (the
// rows take height * (width + 1)).
std::vector<std::uint8_t> ZeroGreyPng(std::uint32_t width, std::uint32_t height,
                                      std::uint64_t inflated) {
  return ZeroPng({width, height, 8, 0, false, {}, {}}, inflated);
}

// A PNG of the given form whose rows are all zeros (filter None; black, or transparent where
// there is alpha), in exactly the bytes they take.
std::vector<std::uint8_t> ZeroRowsPng(const png::PictureForm& form) {
  return ZeroPng(form, png::FilteredSize(form));
}

std::vector<std::uint8_t> EmptyRle8Bmp(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> file = OneBitBmpHeader(width, height);
  StoreU16(&file[28], 8);  // bits per pixel
  StoreU32(&file[30], 1);  // RLE8
  StoreU32(&file[46], 2);  // colours used
  file.push_back(0);
  file.push_back(1);
  return file;
}
std::uint64_t OneBitBmpFileSize(std::uint32_t width, std::uint32_t height) {
  return 62 + (std::uint64_t{width} + 31) / 32 * 4 * height;
}

// Converts `source` as type "Other" into `output` in a child process limited to `memoryLimit`
// bytes of address space; returns "done" or the text of the error the run raised.
std::string ConvertLimited(const fs::path& source, const fs::path& output,
                           std::uint64_t memoryLimit) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
#if defined(__GLIBC__)
    // A thread's first allocation may reserve 64 MiB of address space for a heap of its own,
    // memory it never uses; whether the reader thread does so before or after the picture is
    // allocated is a race. One heap for all threads keeps the limit about what is allocated.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    const rlimit limit{memoryLimit, memoryLimit};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string result;
    try {
      const ConvertRequest request{PathToUtf8(source), kAnimationTypes[2], output, {}};
      result = ConvertAnimation(request).outcome == ConvertOutcome::kDone ? "done" : "not done";
    } catch (const Error& e) {
      result = e.what();
    } catch (const std::exception& e) {
      result = std::string("unexpected: ") + e.what();
    }
    const ssize_t ignored = ::write(channel[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child ended abnormally (" + std::to_string(status) + ")";
  return text;
}

struct LargeCase {
  const char* name;
  // Fills the source folder.
  std::function<void(const fs::path& source)> make;
  std::uint64_t memoryLimit;
  // The outcome: "done", or the error after "<full path of `file`>: ".
  const char* file;
  std::string expected;
};

TEST(LargeInputs, AreRefusedOrConvertedWithinTheMemoryTheyNeed) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
  const std::string centers = "0:0\nx:0\ny:0\n";
  const std::vector<std::uint8_t> tinyBmpHeader = OneBitBmpHeader(16, 16);
  const LargeCase cases[] = {
      {"a 3 GB frame of zeros is refused from its first bytes",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.bmp", {0, 0, 0, 0}, 3ull << 30);
       },
       128 * kMiB, "0_0.bmp", "not a valid bitmap (missing the BM signature)"},
      {"a 3 GB frame's bytes beyond its pixel rows are not read",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.bmp", tinyBmpHeader, 3ull << 30);
       },
       128 * kMiB, nullptr, "done"},
      {"a 3 GB RLE frame's bytes beyond what its picture can need are not read",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.bmp", EmptyRle8Bmp(16, 16), 3ull << 30);
       },
       128 * kMiB, nullptr, "done"},
      {"a 3 GB centre list ending at its first byte",
       [&](const fs::path& d) {
         WriteSparse(d / "liste.txt", {}, 3ull << 30);
         WriteSparse(d / "0_0.bmp", tinyBmpHeader, OneBitBmpFileSize(16, 16));
       },
       128 * kMiB, nullptr, "done"},
      {"a frame wider than 65535 pixels is refused from its header",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.bmp", OneBitBmpHeader(70000, 3834), OneBitBmpFileSize(70000, 3834));
       },
       256 * kMiB, "0_0.bmp",
       "the frame is 70000 x 3834 pixels; an animation frame may be at most 65535 pixels wide "
       "and high"},
      // 64 MiB of pixels each, far beyond the read-ahead budget: about 90 MiB of address space
      // do for one at a time, two at once needed more than 200.
      {"three frames too large to read ahead are held one at a time",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         for (int frame = 0; frame < 3; ++frame) {
           WriteSparse(d / ("0_" + std::to_string(frame) + ".bmp"), OneBitBmpHeader(4096, 4096),
                       OneBitBmpFileSize(4096, 4096));
         }
       },
       160 * kMiB, nullptr, "done"},
      {"a frame too large for the memory names the file and its size",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.bmp", OneBitBmpHeader(16384, 16384), OneBitBmpFileSize(16384, 16384));
       },
       512 * kMiB, "0_0.bmp", "out of memory while reading the frame (16384 x 16384 pixels)"},
      {"a PNG frame whose 6.6 MB of data inflate to 1 GiB stops at its one pixel",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteFile(d / "0_0.png", ZeroGreyPng(1, 1, std::uint64_t{1} << 30));
       },
       64 * kMiB, "0_0.png",
       "not a valid PNG image (the image data holds more than the 1 x 1 pixels need)"},
      // 64 MiB of pixels; the 16 MiB of rows are inflated into the picture's own buffer.
      {"a 4096 x 4096 PNG frame takes its picture's memory and no more",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteFile(d / "0_0.png", ZeroGreyPng(4096, 4096, 4096ull * 4097));
       },
       96 * kMiB, nullptr, "done"},
      // 64 MiB of pixels, and 64 MiB (interlaced RGBA) or 128 MiB (16-bit RGBA) of rows that
      // are inflated one row at a time: held whole beside the picture, they would not fit.
      {"a 4096 x 4096 interlaced RGBA PNG frame takes its picture's memory and no more",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteFile(d / "0_0.png", ZeroRowsPng({4096, 4096, 8, 6, true, {}, {}}));
       },
       96 * kMiB, nullptr, "done"},
      {"a 4096 x 4096 16-bit RGBA PNG frame takes its picture's memory and no more",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteFile(d / "0_0.png", ZeroRowsPng({4096, 4096, 16, 6, false, {}, {}}));
       },
       96 * kMiB, nullptr, "done"},
      // 32 MiB of pixels from 32 MiB of stored rows in 1 MiB IDAT chunks: inflated where they
      // lie, not joined into a copy first.
      {"a 4096 x 2048 RGBA PNG frame of many IDAT chunks is not joined into a copy",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         std::vector<testing::PngChunk> chunks =
             testing::PngChunks({1, 1, 6, 8, false, {0, 0, 0, 0}, {}, {}});
         chunks[0].data[2] = 4096 >> 8;  // width 4096
         chunks[0].data[3] = 0;
         chunks[0].data[6] = 2048 >> 8;  // height 2048
         chunks[0].data[7] = 0;
         chunks[1].data = testing::StoredZlib(std::vector<std::uint8_t>(2048 * (1 + 4096 * 4)));
         testing::SplitIdat(chunks, kMiB);
         WriteFile(d / "0_0.png", testing::AssemblePng(chunks));
       },
       96 * kMiB, nullptr, "done"},
      {"a PNG frame above 64 MiB is refused for its size",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteSparse(d / "0_0.png", ZeroGreyPng(16, 16, 16 * 17), (64 + 1) * kMiB);
       },
       128 * kMiB, "0_0.png",
       "the PNG file is 68157440 bytes, above the 67108864 bytes a PNG frame may take"},
      {"a PNG frame wider than 65535 pixels is refused from its header",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", centers);
         WriteFile(d / "0_0.png", ZeroGreyPng(70000, 1, 70001));
       },
       64 * kMiB, "0_0.png",
       "the frame is 70000 x 1 pixels; an animation frame may be at most 65535 pixels wide "
       "and high"},
      {"a centre line of 0:0 and endless colons is refused at 64 KiB",
       [&](const fs::path& d) {
         WriteFile(d / "liste.txt", "0:0" + std::string(100000, ':') + "\nx:0\ny:0\n");
       },
       128 * kMiB, "liste.txt",
       "line 1: longer than 65536 bytes; a centre-list line is never that long"},
      {"ten million bare CRs fail at the first line",
       [&](const fs::path& d) { WriteFile(d / "liste.txt", std::string(10'000'000, '\r')); },
       64 * kMiB, "liste.txt", "line 1: '' is not a valid integer value"},
  };
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path source = dir / "source";
    fs::create_directory(source);
    c.make(source);
    const std::string outcome = ConvertLimited(source, dir / "out.vd", c.memoryLimit);
    if (c.file == nullptr) {
      EXPECT_EQ(outcome, c.expected);
    } else {
      EXPECT_EQ(outcome, DisplayPath(source / c.file) + ": " + c.expected);
    }
  }
}

}  // namespace
}  // namespace orvane
