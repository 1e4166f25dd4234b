#pragma once
// The VD file writer: the stores into a file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/sinks.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

// Writes the VD file for the stores to `file`: complete under a temporary name in the same
// folder, then moved over `file`. Progress gets (i + 1) * 100 / N before action i.
// Throws FileError naming the file and the reason when it cannot be created or written; the
// target then keeps its old content (or stays absent) and no temporary file is left.
// `notice` gets the file's Notice() when it has one (written in place: file_layer.h).
// REQUIRES: `index` holds N records for `type` whose blocks lie in `data` back to back in
// action order from its start, as LoadAnimation lays them.
void SaveAnimation(const std::filesystem::path& file, const AnimationType& type,
                   const IndexStream& index, const DataStream& data, const ProgressSink& progress,
                   Files& files = SystemFiles(), const StatusSink& notice = nullptr);

// A VD file written while the loader fills the stores (LoadOptions::actionStored): the finished
// blocks go to a temporary file beside the target at their places as soon as they are stored,
// and the system is asked to start putting them on the disk; the header word, type code and
// index table go in front once the load is over, and the file then replaces the target whole,
// as SaveAnimation's would. The bytes are SaveAnimation's.
//
// Measured (`scripts/bench`, 2,100 frames, output 11 / 35 MB): writing the file at the end and
// then waiting for the disk took 9 / 25 ms of a conversion's end after all its work, most of it
// the wait; with the blocks written while converting, the disk has taken most of them by then.
// It also keeps only the action being stored in memory, not the whole output.
class StreamedSave {
 public:
  // Opens the temporary file for `file`; nullptr where the target can only be written in place
  // or the file cannot be created now (Files::CreateReplacingAhead): SaveAnimation then writes
  // it after the load, and says why it cannot. Never throws.
  static std::unique_ptr<StreamedSave> Start(const std::filesystem::path& file,
                                             const AnimationType& type, Files& files);

  // Writes the blocks `data` holds to the file and lets go of them (DropFront), counting their
  // frames. Throws FileError naming the file and the reason; the file is then abandoned.
  // REQUIRES: every byte of `data` up to its size is final, and `index` holds the records of
  // the actions whose blocks these are (LoadOptions::actionStored).
  void TakeStored(const IndexStream& index, DataStream& data);

  // Frames in the blocks taken so far.
  int Frames() const { return frames_; }

  // Takes what `data` still holds, writes the header word, type code and index table in front
  // and moves the file over the target (SaveAnimation's contract, progress and failures).
  // REQUIRES: as SaveAnimation, for the stores as the load left them.
  void Finish(const IndexStream& index, DataStream& data, const ProgressSink& progress);

  // Abandons the file unless Finish committed it: the target stays as it was.
  ~StreamedSave();
  StreamedSave(const StreamedSave&) = delete;
  StreamedSave& operator=(const StreamedSave&) = delete;

 private:
  StreamedSave(std::filesystem::path file, const AnimationType& type,
               std::unique_ptr<OutputFile> out);

  std::filesystem::path file_;
  AnimationType type_;
  std::unique_ptr<OutputFile> out_;
  int nextAction_ = 0;  // the first action whose record TakeStored has not looked at
  int frames_ = 0;
  std::uint64_t sinceWriteback_ = 0;  // bytes written since the disk was last asked to start
};

// The bytes SaveAnimation writes for the stores, assembled in memory (nothing is written).
// `name` stands for the file in error messages. Throws Error as SaveAnimation does for stores
// whose index does not fit `type` or does not lay its blocks back to back in `data`.
// REQUIRES: as SaveAnimation.
std::vector<std::uint8_t> AssembleAnimation(const AnimationType& type, const IndexStream& index,
                                            const DataStream& data, const std::string& name);

}  // namespace orvane
