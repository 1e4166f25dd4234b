// Fuzzes the VD reader behind `orvane info`, `check` and `extract`. Any bytes are either refused
// with a VdFormatError naming the file and a byte (and `check` reports the same text), or parse
// into actions whose runs all lie inside their frames. A parsed file is printed as `info` does,
// extracted into memory, and converted again from the extracted frames: the new file is valid,
// has the same frames, sizes and centres, shows the same pictures in frames up to 1024 pixels a
// side (where a run's place is unique), and is the same file byte for byte when the original is
// one a conversion could have written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/info_command.h"
#include "conversion/anims.h"
#include "conversion/vd_extract.h"
#include "conversion/vd_reader.h"
#include "fuzz/memory_files.h"
#include "platform/errors.h"

namespace {

using orvane::VdAction;
using orvane::VdFile;
using orvane::VdFrame;
using orvane::VdRun;
using orvane::fuzz::Broken;

constexpr const char* kName = "/fuzz/in.vd";
const std::string kExtracted = "/fuzz/frames";
const std::string kConverted = "/fuzz/again.vd";
// Files whose frames hold more pixels than this in all are not extracted (each frame header may
// claim 65535 x 65535 pixels in 12 bytes; the size refusal itself needs no pixels).
constexpr std::uint64_t kExtractPixels = std::uint64_t{1} << 20;

void CheckRunsInsideFrames(const VdFile& file) {
  for (const VdAction& action : file.actions) {
    for (const VdFrame& frame : action.frames) {
      int lastRow = -1;
      std::int64_t lastEnd = -1;  // one past the previous run of the same row
      for (const VdRun& run : frame.runs) {
        if (run.row < 0 || run.row >= frame.height || run.column < 0 || run.length < 1 ||
            std::int64_t{run.column} + run.length > frame.width) {
          Broken("a run lies outside its frame");
        }
        if (run.row < lastRow || (run.row == lastRow && run.column <= lastEnd)) {
          Broken("runs touch, overlap or leave row-major order");
        }
        if (run.row != lastRow) lastEnd = -1;
        lastRow = run.row;
        lastEnd = std::int64_t{run.column} + run.length;
      }
    }
  }
}

std::uint64_t TotalPixels(const VdFile& file) {
  std::uint64_t total = 0;
  for (const VdAction& action : file.actions) {
    for (const VdFrame& frame : action.frames) total += std::uint64_t{frame.width} * frame.height;
  }
  return total;
}

// True when a conversion could have written `file`: the palettes number colours in first-use
// order with nothing behind the last used entry, no pixel uses index 0, and every frame is at
// most 1024 pixels wide and high (where a run's place is unique).
bool ConversionCouldHaveWritten(const VdFile& file, const orvane::ExtractReport& report) {
  if (!report.warnings.empty()) return false;
  for (const VdAction& action : file.actions) {
    for (std::size_t i = static_cast<std::size_t>(action.entriesUsed); i < 256; ++i) {
      if (action.palette[i] != 0) return false;
    }
    for (const VdFrame& frame : action.frames) {
      if (frame.width > 1024 || frame.height > 1024) return false;
    }
  }
  return true;
}

void CheckSamePictures(const VdFile& original, const VdFile& again) {
  if (again.actions.size() != original.actions.size()) Broken("converting again lost actions");
  for (std::size_t a = 0; a < original.actions.size(); ++a) {
    const VdAction& was = original.actions[a];
    const VdAction& now = again.actions[a];
    if (was.action != now.action || was.frames.size() != now.frames.size()) {
      Broken("converting again changed which frames an action has");
    }
    for (std::size_t k = 0; k < was.frames.size(); ++k) {
      const VdFrame& before = was.frames[k];
      const VdFrame& after = now.frames[k];
      if (before.centerX != after.centerX || before.centerY != after.centerY) {
        Broken("converting again moved a frame's centre");
      }
      if (before.width != after.width || before.height != after.height) {
        Broken("converting again changed a frame's size");
      }
      // In a wider or taller frame a run's field fits several places; the reader takes the
      // earliest after the previous run, so dropping a run (index 0 pixels become background)
      // may move the next one.
      if (before.width > 1024 || before.height > 1024) continue;
      if (orvane::FrameBitmap(original, was, before).pixels !=
          orvane::FrameBitmap(again, now, after).pixels) {
        Broken("converting again changed a frame's picture");
      }
    }
  }
}

// Extracts `file` into memory and converts the frames again with the file's type.
void CheckExtractAndConvertAgain(const VdFile& file) {
  if (TotalPixels(file) > kExtractPixels) return;
  orvane::fuzz::MemoryFiles files;
  const orvane::ExtractReport report = orvane::ExtractVd(file, kExtracted, files);
  std::size_t frames = 0;
  for (const VdAction& action : file.actions) frames += action.frames.size();
  if (report.frames != static_cast<int>(frames)) Broken("extract did not write every frame");

  orvane::IndexStream index;
  orvane::DataStream data;
  try {
    orvane::LoadAnimation(orvane::SourceFolder(kExtracted), file.type, index, data, nullptr,
                          nullptr, files);
  } catch (const orvane::EncodeError&) {
    return;  // a frame over 1024 pixels whose runs only fit with the full centre; refused
  }
  if (file.actions.empty()) {
    if (!data.Empty()) Broken("an empty file converted into blocks");
    return;
  }
  orvane::SaveAnimation(kConverted, file.type, index, data, nullptr, files);
  const std::vector<std::uint8_t>& bytes = files.Get(kConverted);
  const VdFile again = orvane::ParseVd(bytes, kConverted);  // a VdFormatError escapes: a finding
  CheckSamePictures(file, again);
  if (ConversionCouldHaveWritten(file, report) && bytes != file.bytes) {
    Broken("extract and convert again did not give the same bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<std::string> violation = orvane::FirstVdViolation(bytes, kName);
  VdFile file;
  try {
    file = orvane::ParseVd(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kName);
  } catch (const orvane::VdFormatError& error) {
    if (!violation || *violation != error.what()) Broken("check and the reader disagree");
    if (violation->rfind(std::string(kName) + ": byte ", 0) != 0) {
      Broken("a violation that does not name the file and byte: " + *violation);
    }
    return 0;
  }
  if (violation) Broken("check refused a file the reader accepts: " + *violation);
  CheckRunsInsideFrames(file);
  std::ostringstream table;
  orvane::cli::PrintVdInfo(kName, file, table);
  CheckExtractAndConvertAgain(file);
  return 0;
}
