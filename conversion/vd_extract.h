#pragma once
// Writing a parsed VD file back as a source directory: one 24-bit BMP per frame, named q_k.bmp,
// and a liste.txt with every frame's centre. Converting that directory again with the file's
// type gives the same file byte for byte when the file came from a conversion in which no
// colour was lost and whose centres fit in 16 bits; ExtractVd warns about each action where
// that cannot hold.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_reader.h"
#include "image/bmp_writer.h"
#include "platform/files.h"

namespace orvane {

// The 24-bit colour (0x00BBGGRR) of a 15-bit one: each 5-bit channel v becomes (v << 3) | (v >> 2),
// which reduces back to v.
std::uint32_t WidenColor555(Color555 color);

// The picture of `frame`: its width and height, black wherever no run draws, and each run's
// pixels in their palette colours widened to 24 bits (index 0 stays black).
// REQUIRES: `frame` belongs to `action` of a file that ParseVd accepted.
Bitmap FrameBitmap(const VdFile& file, const VdAction& action, const VdFrame& frame);

// The centre list for every frame of `file`, in action and frame order: the three lines "q:k",
// "x:<centre x>", "y:<centre y>" per frame, each ended by CR LF.
std::string CenterListText(const VdFile& file);

// The default cap on what one extract writes: 4 GiB.
inline constexpr std::uint64_t kDefaultExtractMaxBytes = std::uint64_t{4} << 30;

// What an extract may write at most. A VD file of a few kilobytes can describe frames of
// gigabytes (each 12-byte frame header may claim a large empty frame), so the total is worked
// out before anything is written and refused above either figure.
struct ExtractLimits {
  std::uint64_t maxBytes = kDefaultExtractMaxBytes;
  std::optional<std::uint64_t> freeBytes;  // on the target's file system; nothing: not known
};

// The bytes ExtractVd writes for `file`: every frame's BMP file and liste.txt.
std::uint64_t ExtractedBytes(const VdFile& file);

// What an extract must not write over.
struct ExtractGuards {
  // The VD file being extracted: no file written is it, by identity (empty: not checked).
  std::filesystem::path sourceFile;
  // Write into a folder that already holds source files (frames of any format, liste.txt).
  bool force = false;
};

struct ExtractReport {
  int frames = 0;                     // BMP files written
  std::vector<std::string> warnings;  // why converting the directory again would differ
};

// Writes every frame of `file` to `directory` (created with its parents when missing) as
// q_k.bmp, then liste.txt, each through `files` so that no file is left half-written.
// Existing files of those names are replaced; other files in the directory are left alone.
// Frames of more than 8192 x 8192 pixels are refused (Error naming the BMP path).
// Before writing, refuses (Error naming the directory, the bytes needed and the limit) when
// ExtractedBytes exceeds `limits.maxBytes` or `limits.freeBytes`; nothing is written then.
// Warns, per action, when pixels use index 0 (colours that found no palette slot: they come out
// black), when the palette does not number colours in the order the frames first use them
// (or names a used colour twice), and when palette entries after the last one used are not 0:
// a new conversion would number them otherwise, or write zeros there. Warns also about
// a frame file already in the directory that a conversion would take as one more frame (for
// example 0_3.bmp left there when action 0 has three frames).
// Before writing, refuses (FileError) a file to write that is `guards.sourceFile` itself (by
// identity: any name or link of it), naming both; and, unless `guards.force`, a directory that
// already holds source files (SourceContents::SourceFileNames), naming them: "<dir>: already
// holds source files (0_0.png, liste.txt); extracting there would mix the two animations
// (--force writes there anyway)". Nothing is written then.
// Throws FileError naming the path and the reason when the directory or a file cannot be
// created or written.
ExtractReport ExtractVd(const VdFile& file, const std::filesystem::path& directory, Files& files,
                        const ExtractLimits& limits = {}, const ExtractGuards& guards = {});

}  // namespace orvane
