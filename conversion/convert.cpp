#include "conversion/convert.h"

#include "conversion/anims.h"

namespace orvane {
namespace {

bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The number of frames in the stores: the frame count F of every action's block.
int CountStoredFrames(const AnimationType& type, const IndexStream& index, const DataStream& data) {
  int frames = 0;
  const auto indexBytes = index.Bytes();
  const auto dataBytes = data.Bytes();
  for (int action = 0; action < type.actionCount; ++action) {
    const std::size_t at = static_cast<std::size_t>(action) * kIndexRecordSize;
    if (at + kIndexRecordSize > indexBytes.size()) break;
    const IndexRecord record = IndexRecord::Decode(indexBytes.data() + at);
    if (record.Empty()) continue;
    const std::size_t count = static_cast<std::size_t>(record.offset) + kPaletteBytes;
    if (count + 4 > dataBytes.size()) continue;
    frames += static_cast<int>(LoadU32(dataBytes.data() + count));
  }
  return frames;
}

// The inputs of a conversion of one whole-animation file: the file and the liste.txt beside it.
std::vector<std::filesystem::path> FileSourceInputs(const std::filesystem::path& file) {
  return {file, SourceFolder::FromPath(file.parent_path()).CenterListPath()};
}

// Whether `output`, an existing file, can be none of the conversion's inputs, told without
// looking at each input (a status call each: 2,100 for a folder of 2,100 frames, 6 of the 11 ms
// before the first frame is read). Every input is an entry of the source folder, so the output
// can be one only where it lies in that folder (under any path that leads there), where its
// file has another name (a hard link), or where it or an input entry is a link. False where
// any of that cannot be told.
bool NoInputCanBe(const SourceContents& contents, const AnimationType& type,
                  const std::filesystem::path& output) {
  if (!OnlyNameOfItsFile(output) || contents.AnInputIsALink(type.actionCount)) return false;
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(output, error);
  if (error) return false;
  const std::optional<FileIdentity> outputFolder = IdentityOf(whole.parent_path());
  const std::optional<FileIdentity> sourceFolder = IdentityOf(contents.Folder().InFolder(""));
  return outputFolder && sourceFolder && *outputFolder != *sourceFolder;
}

}  // namespace

void RefuseInputAsOutput(const SourceContents& contents, const AnimationType& type,
                         const std::filesystem::path& output) {
  // No file there, nothing to lose: the inputs' paths (one per frame) are not even made.
  if (!IdentityOf(output)) return;
  if (NoInputCanBe(contents, type, output)) return;
  const std::optional<std::filesystem::path> input =
      SameFileAmong(contents.InputFiles(type.actionCount), output);
  if (!input) return;
  throw FileError(DisplayPath(output) + ": cannot write file (it is " + DisplayPath(*input) +
                  ", an input of this conversion)");
}

void RefuseInputAsOutput(const SourceFolder& folder, const AnimationType& type,
                         const std::filesystem::path& output, Files& files) {
  if (!IdentityOf(output)) return;  // nothing there to lose: no need to list the folder
  RefuseInputAsOutput(folder.Scan(files), type, output);
}

ConvertResult ConvertAnimation(const ConvertRequest& request, const ConvertSinks& sinks,
                               Files& files, const std::atomic<bool>* cancel) {
  ConvertResult result;
  const ProgressSink progress = sinks.progress ? sinks.progress : ProgressSink([](int) {});
  const MessageSink message =
      sinks.message ? sinks.message : MessageSink([](const std::string&) {});

  if (sinks.status) sinks.status(kStatusLoading);
  IndexStream index;
  DataStream data;
  LoadOptions options = request.options;
  if (cancel != nullptr) options.cancel = cancel;
  const std::filesystem::path sourcePath = PathFromUtf8(request.source);
  // The blocks go to the file as they are stored, where it can be replaced whole (writer.h).
  std::unique_ptr<StreamedSave> streamed;
  const auto startStreaming = [&] {
    streamed = StreamedSave::Start(request.output, request.type, files);
    if (streamed) options.actionStored = [&] { streamed->TakeStored(index, data); };
  };
  if (files.IsFile(sourcePath)) {
    // One file holding the whole animation.
    if (const auto input = SameFileAmong(FileSourceInputs(sourcePath), request.output)) {
      throw FileError(DisplayPath(request.output) + ": cannot write file (it is " +
                      DisplayPath(*input) + ", an input of this conversion)");
    }
    if (Cancelled(cancel)) {
      result.outcome = ConvertOutcome::kCancelled;
      return result;
    }
    startStreaming();
    result.report =
        LoadAnimationFile(sourcePath, request.type, index, data, progress, message, files, options);
  } else {
    const SourceContents contents = SourceFolder(request.source).Scan(files);
    RefuseInputAsOutput(contents, request.type, request.output);
    if (Cancelled(cancel)) {
      result.outcome = ConvertOutcome::kCancelled;
      return result;
    }
    startStreaming();
    result.report =
        LoadAnimation(contents, request.type, index, data, progress, message, files, options);
  }
  if (result.report.cancelled) {
    result.outcome = ConvertOutcome::kCancelled;
    return result;
  }
  if (sinks.loaded) sinks.loaded(result.report);
  if (index.Empty() || data.Empty()) {
    result.outcome = ConvertOutcome::kNothingLoaded;
    return result;
  }
  if (Cancelled(cancel)) {
    result.outcome = ConvertOutcome::kCancelled;
    return result;
  }
  if (streamed) {
    streamed->TakeStored(index, data);
    result.frames = streamed->Frames();
  } else {
    result.frames = CountStoredFrames(request.type, index, data);
  }
  if (sinks.status) sinks.status(kStatusSaving);
  if (streamed) {
    streamed->Finish(index, data, progress);
  } else {
    SaveAnimation(request.output, request.type, index, data, progress, files, sinks.notice);
  }
  if (const std::optional<FileStamp> stamp = StampOf(request.output)) result.bytes = stamp->size;
  result.outcome = ConvertOutcome::kDone;
  return result;
}

std::vector<std::filesystem::path> ConversionInputs(const std::string& source,
                                                    const AnimationType& type, Files& files) {
  const std::filesystem::path sourcePath = PathFromUtf8(source);
  if (files.IsFile(sourcePath)) return FileSourceInputs(sourcePath);
  return SourceFolder(source).Scan(files).InputFiles(type.actionCount);
}

}  // namespace orvane
