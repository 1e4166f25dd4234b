#pragma once
// The source loader: a source folder (its centre list and numbered frames) into the index and
// data stores.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/pipeline_shape.h"
#include "conversion/sinks.h"
#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

// What one load found, beyond the stores it filled.
struct ActionColorReport {
  int action;          // action number
  int distinctColors;  // drawn colours met in the action, kept or not
  std::uint64_t lostPixels;
};
// An action whose colours were reduced (LoadOptions::reduceColours). Errors are distances in
// 8-bit RGB between a drawn pixel's 15-bit colour and the colour it was given.
struct ReducedActionReport {
  int action;
  int colorsBefore;  // distinct drawn colours in the action's frames
  int colorsAfter;   // the chosen colours (255)
  double meanError;  // over the drawn pixels
  double maxError;
};
struct LoadReport {
  std::uint64_t problemCount = 0;                    // pixels whose colour found no palette slot
  std::vector<ActionColorReport> actionsOutOfSlots;  // actions with at least one lost colour
  // Frames whose folder held both q_k.bmp and q_k.png (the BMP file was read), in load order,
  // as (action, frame).
  std::vector<std::pair<int, int>> framesWithBmpAndPng;
  // Whole-action files (q.aseprite, q.ase, q.gif) not read because the folder holds frame files
  // of their action (q_0.bmp or q_0.png), in action order.
  std::vector<std::filesystem::path> actionFilesNotRead;
  // A whole-animation file without centres of its own or a liste.txt beside it (LoadAnimationFile):
  // the one-line notice that its centres are all (0, 0).
  std::string centersNotice;
  // Entries named like a frame that are no regular file (a FIFO, a device, a folder, a link to
  // nothing or a loop of links): each ended its action as a missing frame would. One text each,
  // "<full path>: <what it is>, not a frame file; action q ends with its frame F-1" (or
  // "...; action q has no frame").
  std::vector<std::string> entriesNotFrames;
  // Actions whose drawn colours were reduced to 255, ascending (LoadOptions::reduceColours).
  std::vector<ReducedActionReport> reducedActions;
  // The load stopped at LoadOptions::cancel; the stores hold part of the animation.
  bool cancelled = false;
};

// What a load does beyond the plain conversion; the defaults give the plain conversion.
struct LoadOptions {
  // Decoded pixel bytes an action keeps for its reduction; beyond, its frames are read twice.
  static constexpr std::size_t kKeptFrameBytes = std::size_t{32} << 20;

  // An action whose frames draw more than 255 colours (after the reduction to 15 bits) gets
  // 255 colours chosen for all its frames together (colour_reduction.h) and each drawn pixel
  // takes its nearest, so no pixel loses its colour to index 0. Runs, the palette's first-use
  // order and every other action stay as the plain conversion writes them.
  bool reduceColors = false;
  std::size_t keptFrameBytes = kKeptFrameBytes;
  // Threads that reduce actions' colours, each action on one, while the loading thread goes on
  // with the next actions; 0: one per core the process may run on (LookAtMachine().usableCores).
  // With 1 the loading thread reduces each action itself. The stores and the report are the same
  // with any number, and so is the failure raised: the first in action order.
  int reductionThreads = 0;
  // Checked before each frame: once set, the load stops and its report says cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Whether the frames are read ahead on a second thread, or whole actions worked on by several;
  // unset, the load decides from what the machine gives it (ChoosePipelineShape(LookAtMachine()))
  // when it starts, and works on actions apart only through SystemFiles() (see LoadAnimation).
  std::optional<PipelineShape> shape;
  // Worker threads for PipelineShape::kActionsOnEveryCore; 0: one per core the process may run
  // on. The stores and the report are the same with any number.
  int actionWorkers = 0;
  // Called after each action's block and index record are in the stores, on the thread that
  // called the load: every byte of the data store up to its size is then final, and the callee
  // may take them out (ByteStore::DropFront).
  std::function<void()> actionStored;
};

// The colour-problem message for `count` lost pixels.
std::string ColorProblemMessage(std::uint64_t count);

// Appends to `list` the pieces of `text` between occurrences of `separator`, in order, and
// returns `list`. "3:0" gives "3","0"; "a:b:" gives "a","b",""; a text without the separator
// gives itself. REQUIRES: separator is not empty.
std::vector<std::string>& SplitFields(std::string_view text, std::string_view separator,
                                      std::vector<std::string>& list);

// Reads the source folder (liste.txt and the numbered frames, q_k.bmp or else q_k.png) into the
// stores: one index record per action of `type` in `index`, one block per action with frames in
// `data`. Progress gets (q + 1) * 100 / N before action q. When pixels lost their colour, `message`
// gets ColourProblemMessage once, at the end.
// REQUIRES: both stores empty.
// Throws FileError, ConversionError, BitmapError, EncodeError and Error (centre-list lines
// without ':'), each naming the file (and for the centre list the line number and the text).
// The frames are read and decoded on a second thread, ahead of the encoding, when the process may
// use two cores (options.shape): `files` is used from that thread for the frames (never
// from two threads at once), and failures are raised here, in frame order, as if each frame had
// been read just before it was encoded.
// With PipelineShape::kActionsOnEveryCore (a plain conversion only), actions are read, decoded
// and encoded on options.actionWorkers threads at once, each into a block of its own, and put in
// place here in action order: `files` is then used from several threads at once (SystemFiles()
// allows it; a layer that does not must not be given with that shape forced). The stores, the
// report, the progress and the failure raised (the first in action order) are those of one
// thread; a few actions per worker are held ahead of the one being put in place.
// With options.reduceColours an action's decoded frames are kept until its end, up to
// options.keptFrameBytes; an action whose frames need more is read a second time when its
// colours must be reduced (the first read counts its colours). Actions whose frames were kept
// are reduced on options.reductionThreads worker threads while this thread reads on; they wait
// for their turn in action order holding at most options.keptFrameBytes of frames between them
// (and at most 4 per worker), beside the action being read.
// A "folder" that names a file is read as one file holding a whole animation (LoadAnimationFile).
LoadReport LoadAnimation(const SourceFolder& folder, const AnimationType& type, IndexStream& index,
                         DataStream& data, const ProgressSink& progress, const MessageSink& message,
                         Files& files = SystemFiles(), const LoadOptions& options = {});
// The same, from a listing of the folder already made (the frames it lists are the ones read).
LoadReport LoadAnimation(const SourceContents& contents, const AnimationType& type,
                         IndexStream& index, DataStream& data, const ProgressSink& progress,
                         const MessageSink& message, Files& files = SystemFiles(),
                         const LoadOptions& options = {});

// Reads one file holding a whole animation (an Aseprite file or an animated GIF, by content) into
// the stores as LoadAnimation does a folder: an Aseprite file's numbered tags are its actions (a
// file without such tags, and a GIF, is action 0 with every frame). Centres come from the file's
// centre slice, else from the liste.txt beside the file, else they are (0, 0) and
// report.centresNotice says so. Throws FileError, BitmapError (naming the file, or its tags),
// ConversionError and EncodeError.
// REQUIRES: both stores empty.
LoadReport LoadAnimationFile(const std::filesystem::path& file, const AnimationType& type,
                             IndexStream& index, DataStream& data, const ProgressSink& progress,
                             const MessageSink& message, Files& files = SystemFiles(),
                             const LoadOptions& options = {});

}  // namespace orvane
