/*
 * Turns a parsed animation back into a source folder: one 24-bit BMP per frame and a liste.txt
 * with the centres. The size limits and the guards against overwriting run first, then the folder
 * is created, the frames are written action by action, and the centre list follows last. Pixels
 * are rebuilt by painting each frame's runs through the action's palette, widened from 5 to 8 bits
 * a channel. Whatever a new conversion of the result would do differently does not stop the
 * extract but ends up as warnings in the report.
 */
#include "conversion/vd_extract.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <system_error>

#include "platform/errors.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// The largest frame written (8192 x 8192 pixels, a BMP of 192 MiB). A frame header may claim up
// to 65535 x 65535 pixels in 12 bytes; drawn pixels can only lie within 2048 columns and rows of
// the centre, so anything larger is almost all margin, and refusing it keeps a tiny file from
// demanding gigabytes.
constexpr std::uint64_t kMaxFramePixels = std::uint64_t{8192} * 8192;

// Fills the three new low bits with the top three bits of the value, so the ends of the range stay
// exact: 0 gives 0, 31 gives 248 + 7 = 255, and 16 gives 128 + 4 = 132.
std::uint32_t Widen5(std::uint32_t v) { return (v << 3) | (v >> 2); }

// Writes one file; its notice, if any, joins `notices` unless one is there already (one folder,
// one reason).
void WriteWhole(Files& files, const fs::path& path, const void* data, std::size_t size,
                std::vector<std::string>& notices) {
  const std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  // The notice is asked of every file but only the first is kept, or a folder of many frames would
  // repeat one message for each of them.
  if (std::string note = out->Notice(); !note.empty() && notices.empty()) {
    notices.push_back(std::move(note));
  }
  out->Write(data, size);
  // Reached only when Write has returned without throwing, so a failed write is never committed.
  out->Commit();
}

// Whether a new conversion of the action's frames would give its pixels the same indices: the
// encoder numbers colours 1, 2, ... in the order the frames first use them, one index per colour.
bool PaletteInFirstUseOrder(const VdFile& file, const VdAction& action) {
  std::bitset<256> seenIndex;
  std::bitset<32768> seenColor;
  // The index a new conversion would give to the next colour it has not met; it starts at 1
  // because 0 is the background.
  int next = 1;
  for (const VdFrame& frame : action.frames) {
    for (const VdRun& run : frame.runs) {
      for (const std::uint8_t index : file.Indices(run)) {
        // Background pixels take no number, and an index already checked needs no second look.
        if (index == 0 || seenIndex[index]) continue;
        const Color555 color = action.palette[index];
        // Two things break the match. An index may come too early, such as 3 while 2 is next, or a
        // second index may hold a colour already seen, which a new conversion would merge into the
        // first.
        if (index != next || seenColor[color]) return false;
        seenIndex[index] = true;
        seenColor[color] = true;
        ++next;
      }
    }
  }
  return true;
}

void CollectWarnings(const VdFile& file, const VdAction& action, std::vector<std::string>& out) {
  const std::string name = "action " + std::to_string(action.action) + ": ";
  if (action.indexZeroPixels > 0) {
    out.push_back(name + std::to_string(action.indexZeroPixels) +
                  " pixels use palette index 0 (colours that found no palette slot); they are "
                  "written as background");
  }
  // The search starts behind the used entries, but the position reported counts from the palette's
  // start: with 10 entries used and a value in entry 12, the warning names 12.
  const auto unused = std::find_if(action.palette.begin() + action.entriesUsed,
                                   action.palette.end(), [](Color555 entry) { return entry != 0; });
  if (unused != action.palette.end()) {
    out.push_back(name + "palette entry " + std::to_string(unused - action.palette.begin()) +
                  " and maybe others after the last one used are not 0; converting the "
                  "extracted frames writes 0 there");
  }
  if (!PaletteInFirstUseOrder(file, action)) {
    out.push_back(name +
                  "the palette does not number the colours in the order the frames first use "
                  "them; converting the extracted frames numbers them differently");
  }
}

// Frame files already in `directory` that a conversion would take as further frames: for every
// action of the type, the file (q_k.bmp, else q_k.png) numbered right after its last extracted
// frame.
void WarnAboutStrayFrames(const VdFile& file, const fs::path& directory, Files& files,
                          std::vector<std::string>& out) {
  // Sized by the type rather than by the actions in the file, so an action that has none keeps 0
  // and its frame 0 is looked for as well.
  std::vector<std::size_t> frameCounts(static_cast<std::size_t>(file.type.actionCount), 0);
  for (const VdAction& action : file.actions) {
    // The action number is used as an index, so it must lie within 0 to actionCount - 1.
    frameCounts[static_cast<std::size_t>(action.action)] = action.frames.size();
  }
  const SourceContents contents = SourceFolder::FromPath(directory).Scan(files);
  for (std::size_t q = 0; q < frameCounts.size(); ++q) {
    const int frame = static_cast<int>(frameCounts[q]);
    // One look per action is enough, since numbering stops at the first gap. After 5 extracted
    // frames, 0 to 4, a file for frame 5 would extend the action, while one for frame 7 alone
    // would not be reached.
    const auto found = contents.FrameFile(static_cast<int>(q), frame);
    if (found) {
      out.push_back("the folder already holds " + PathToUtf8(found->path.filename()) +
                    ", which a conversion takes as frame " + std::to_string(frameCounts[q]) +
                    " of action " + std::to_string(q));
    }
  }
}

// Refuses, before anything is written, an extract that would write more than `limits` allow.
void RequireRoom(const VdFile& file, const fs::path& directory, const ExtractLimits& limits) {
  const std::uint64_t needed = ExtractedBytes(file);
  const std::string head = DisplayPath(directory) + ": the frames and liste.txt take " +
                           std::to_string(needed) + " bytes, more than ";
  // Free space is checked only when the caller supplied it, and ahead of the set limit, because
  // raising the limit would not help on a full disk. Needing exactly the allowed amount passes
  // both tests.
  if (limits.freeBytes && needed > *limits.freeBytes) {
    throw Error(head + "the " + std::to_string(*limits.freeBytes) +
                " bytes free on its file system");
  }
  if (needed > limits.maxBytes) {
    throw Error(head + "the limit of " + std::to_string(limits.maxBytes) +
                " bytes (--max-bytes raises it)");
  }
}

}  // namespace

// Adds up the file sizes from the frame dimensions without painting a pixel, so it can run before
// anything large is allocated. The centre list is built in full just for its exact length.
std::uint64_t ExtractedBytes(const VdFile& file) {
  std::uint64_t total = CenterListText(file).size();
  for (const VdAction& action : file.actions) {
    for (const VdFrame& frame : action.frames) total += Bmp24FileSize(frame.width, frame.height);
  }
  return total;
}

// Red sits in bits 10 to 14 of the 15-bit colour and moves to the lowest byte of the result:
// 0x7C00, pure red, gives 0x0000FF.
std::uint32_t WidenColor555(Color555 color) {
  const std::uint32_t red = Widen5((color >> 10) & 0x1F);
  const std::uint32_t green = Widen5((color >> 5) & 0x1F);
  const std::uint32_t blue = Widen5(color & 0x1F);
  return red | (green << 8) | (blue << 16);
}

// REQUIRES: every run lies within the frame's width and height, as its pixels are copied through a
// plain pointer.
Bitmap FrameBitmap(const VdFile& file, const VdAction& action, const VdFrame& frame) {
  std::array<std::uint32_t, 256> colors{};
  // Starts at 1 so that index 0 stays 0 whatever the palette holds there. That is also the value
  // the bitmap is filled with, so index 0 inside a run looks like the area no run covers.
  for (std::size_t i = 1; i < colors.size(); ++i) colors[i] = WidenColor555(action.palette[i]);
  Bitmap bitmap;
  bitmap.Resize(frame.width, frame.height, 0);
  for (const VdRun& run : frame.runs) {
    std::uint32_t* out = bitmap.Row(static_cast<std::uint32_t>(run.row)) + run.column;
    for (const std::uint8_t index : file.Indices(run)) *out++ = colors[index];
  }
  return bitmap;
}

// Each frame gives three lines; frame 2 of action 3 with the centre (40, -5) gives "3:2", "x:40"
// and "y:-5". Frame numbers restart at 0 in each action, as in the picture file names, which ties
// each group to its file.
std::string CenterListText(const VdFile& file) {
  std::string text;
  for (const VdAction& action : file.actions) {
    for (std::size_t k = 0; k < action.frames.size(); ++k) {
      const VdFrame& frame = action.frames[k];
      text += std::to_string(action.action) + ":" + std::to_string(k) + "\r\n";
      text += "x:" + std::to_string(frame.centerX) + "\r\n";
      text += "y:" + std::to_string(frame.centerY) + "\r\n";
    }
  }
  return text;
}

// The files ExtractVd writes: every frame's q_k.bmp, then liste.txt.
std::vector<fs::path> ExtractedFiles(const VdFile& file, const fs::path& directory) {
  // The names must be built just as ExtractVd builds them, or RequireNothingLost would compare the
  // input with files that are not the ones written.
  std::vector<fs::path> paths;
  for (const VdAction& action : file.actions) {
    for (std::size_t k = 0; k < action.frames.size(); ++k) {
      paths.push_back(directory / PathFromUtf8(SourceFolder::FrameFileName(action.action,
                                                                           static_cast<int>(k))));
    }
  }
  paths.push_back(directory / PathFromUtf8(SourceFolder::kCenterListName));
  return paths;
}

// Refuses, before anything is written, what ExtractGuards rules out.
void RequireNothingLost(const VdFile& file, const fs::path& directory, Files& files,
                        const ExtractGuards& guards) {
  // Stands before the test of `force` on purpose: forcing allows mixing with other files, but not
  // overwriting the file being extracted.
  if (!guards.sourceFile.empty()) {
    if (const auto same = SameFileAmong(ExtractedFiles(file, directory), guards.sourceFile)) {
      throw FileError(DisplayPath(*same) + ": cannot write file (it is " +
                      DisplayPath(guards.sourceFile) + ", the file being extracted)");
    }
  }
  if (guards.force) return;
  // With an error code is_directory does not throw; a folder that does not exist simply counts as
  // no directory.
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return;  // created new: nothing in it
  const std::vector<std::string> names =
      SourceFolder::FromPath(directory).Scan(files).SourceFileNames();
  if (names.empty()) return;
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  throw FileError(DisplayPath(directory) + ": already holds source files (" + list +
                  "); extracting there would mix the two animations (--force writes there "
                  "anyway)");
}

ExtractReport ExtractVd(const VdFile& file, const fs::path& directory, Files& files,
                        const ExtractLimits& limits, const ExtractGuards& guards) {
  // Both checks come before CreateFolder, so a refusal leaves neither a new folder nor a changed
  // file behind.
  RequireRoom(file, directory, limits);
  RequireNothingLost(file, directory, files, guards);
  CreateFolder(directory);
  ExtractReport report;
  std::vector<std::string> notices;
  for (const VdAction& action : file.actions) {
    for (std::size_t k = 0; k < action.frames.size(); ++k) {
      const VdFrame& frame = action.frames[k];
      const fs::path path =
          directory / SourceFolder::FrameFileName(action.action, static_cast<int>(k));
      // Checked before FrameBitmap allocates the pixels. The product is taken in 64 bits because
      // 65535 x 65535 does not fit a signed 32-bit number. A frame of exactly 8192 x 8192 still
      // passes.
      if (std::uint64_t{frame.width} * frame.height > kMaxFramePixels) {
        throw Error(DisplayPath(path) + ": cannot write a frame of " + std::to_string(frame.width) +
                    " x " + std::to_string(frame.height) + " pixels (at most " +
                    std::to_string(kMaxFramePixels) + ")");
      }
      const std::vector<std::uint8_t> bmp = EncodeBmp24(FrameBitmap(file, action, frame));
      WriteWhole(files, path, bmp.data(), bmp.size(), notices);
      ++report.frames;
    }
    CollectWarnings(file, action, report.warnings);
  }
  // Written after all the frames, so an extract into a new folder that fails on a frame leaves no
  // liste.txt, without which a conversion refuses the folder.
  const std::string centers = CenterListText(file);
  WriteWhole(files, directory / SourceFolder::kCenterListName, centers.data(), centers.size(),
             notices);
  // Notices are gathered apart and added here, so the warnings about the actions come first in the
  // report.
  report.warnings.insert(report.warnings.end(), notices.begin(), notices.end());
  WarnAboutStrayFrames(file, directory, files, report.warnings);
  return report;
}

}  // namespace orvane
