#include "preview/action_export.h"

#include <memory>
#include <system_error>
#include <vector>

#include "platform/errors.h"

namespace orvane::preview {

namespace fs = std::filesystem;

namespace {

std::string Stem(const ActionPreview& action) {
  return "action-" + std::to_string(action.Number());
}

// Runs `make`; a picture that cannot be made is reported as an Error naming `path`.
template <typename Make>
void Naming(const fs::path& path, Make make) {
  try {
    make();
  } catch (const FileError&) {
    throw;
  } catch (const Error& error) {
    throw Error(DisplayPath(path) + ": cannot render (" + error.what() + ")");
  }
}

}  // namespace

void CheckExport(std::span<const ActionPreview* const> actions, const fs::path& directory,
                 const RenderOptions& options) {
  for (const ActionPreview* action : actions) {
    const fs::path gif = directory / (Stem(*action) + ".gif");
    const fs::path png = directory / (Stem(*action) + ".png");
    Naming(gif, [&] { CheckGifSize(*action, options); });
    Naming(png, [&] { CheckSheetSize(*action, options.scale); });
  }
}

std::size_t ExportStepCount(std::span<const ActionPreview* const> actions) {
  std::size_t steps = 1;  // moving the files in place
  for (const ActionPreview* action : actions) {
    steps += action->FrameCount() * (1 + kSheetStepsPerFrame);
  }
  return steps;
}

namespace {

// Thrown out of the GIF's sink to stop encoding once the export is no longer wanted.
struct Stopped {};

// Counts the steps done and reports them.
class StepCounter {
 public:
  StepCounter(const ExportSteps& steps, std::size_t total) : steps_(steps), total_(total) {}
  // Throws Stopped once the export is no longer wanted.
  void GoOn() const {
    if (steps_.cancel != nullptr && steps_.cancel->load()) throw Stopped{};
  }
  void Done(std::size_t count) {
    done_ += count;
    if (steps_.progress) steps_.progress(done_, total_);
  }

 private:
  const ExportSteps& steps_;
  std::size_t total_;
  std::size_t done_ = 0;
};

// ExportActions after its checks. Throws Stopped when cancelled; every file made so far stays
// under its temporary name until all are complete, so a failure or a cancel removes them.
void WriteAll(std::span<const ActionPreview* const> actions, const fs::path& directory,
              const RenderOptions& options, Files& files, StepCounter& counter) {
  std::vector<std::unique_ptr<OutputFile>> made;
  for (const ActionPreview* action : actions) {
    counter.GoOn();
    const fs::path gif = directory / (Stem(*action) + ".gif");
    made.push_back(files.CreateReplacing(gif));
    OutputFile& gifFile = *made.back();
    std::size_t pieces = 0;
    Naming(gif, [&] {
      WriteActionGif(*action, options, [&](std::span<const std::uint8_t> bytes) {
        gifFile.Write(bytes.data(), bytes.size());
        if (++pieces > action->FrameCount()) return;  // one piece per frame, then the trailer
        counter.Done(1);
        counter.GoOn();
      });
    });
    const fs::path png = directory / (Stem(*action) + ".png");
    std::vector<std::uint8_t> sheet;
    Naming(png, [&] { sheet = ActionSheetPng(*action, options.scale); });
    counter.Done(action->FrameCount() * kSheetStepsPerFrame);
    counter.GoOn();
    made.push_back(files.CreateReplacing(png));
    made.back()->Write(sheet.data(), sheet.size());
  }
  counter.GoOn();
  for (const std::unique_ptr<OutputFile>& file : made) file->Commit();
  counter.Done(1);
}

}  // namespace

bool ExportActions(std::span<const ActionPreview* const> actions, const fs::path& directory,
                   const RenderOptions& options, Files& files, const ExportSteps& steps) {
  CheckExport(actions, directory, options);
  StepCounter counter(steps, ExportStepCount(actions));
  try {
    WriteAll(actions, directory, options, files, counter);
  } catch (const Stopped&) {
    return false;
  }
  return true;
}

bool ExportAction(const ActionPreview& action, const fs::path& directory,
                  const RenderOptions& options, Files& files, const ExportSteps& steps) {
  const ActionPreview* const one[] = {&action};
  return ExportActions(one, directory, options, files, steps);
}

}  // namespace orvane::preview
