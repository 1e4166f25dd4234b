/*
 * Writes one action of an animation to a folder as a GIF and a PNG, on the calling thread or on a
 * job's own. RunExport converts the pictures again first when the request carries edited centres,
 * then exports, reporting both stages as one run of steps. ExportJob runs it on a worker that
 * publishes progress and the end through atomics and announces each change by the callback. The
 * outcome may be read only once the job has ended.
 */
#include "ui/core/export_job.h"

#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "preview/action_export.h"
#include "ui/core/edited_centre_files.h"
#include "ui/core/form_design.h"

namespace orvane::viewer {

namespace {

std::string FolderText(const ExportRequest& request) {
  return PathToUtf8(std::filesystem::absolute(request.directory));
}

const preview::ActionPreview& ActionOf(const preview::AnimationPreview& animation, int number) {
  const preview::ActionPreview* action = animation.FindAction(number);
  if (!action) throw Error("No action has frames: nothing to export");
  return *action;
}

// Removes the export's folder at the end unless kept, when the export made it and left it
// empty (a cancel, a failure), as `orvane render` does: a cancelled export leaves the disk as it
// was. A folder with anything in it is never removed.
class FolderMadeForExport {
 public:
  explicit FolderMadeForExport(const std::filesystem::path& folder) : folder_(folder) {
    std::error_code ec;
    // An error while looking counts as the folder being there, so a folder in an unknown state is
    // not removed.
    wasThere_ = std::filesystem::exists(folder_, ec) || ec;
  }
  ~FolderMadeForExport() {
    if (kept_ || wasThere_) return;
    std::error_code ignored;
    std::filesystem::remove(folder_, ignored);  // fails, harmlessly, when not empty
  }
  FolderMadeForExport(const FolderMadeForExport&) = delete;
  FolderMadeForExport& operator=(const FolderMadeForExport&) = delete;

  void Keep() { kept_ = true; }

 private:
  std::filesystem::path folder_;
  bool wasThere_ = true;
  bool kept_ = false;
};

}  // namespace

std::string ExportingText(const ExportRequest& request) {
  return "Exporting action " + std::to_string(request.action) + " to " + FolderText(request);
}

ExportOutcome RunExport(const ExportRequest& request, Files& files,
                        const ExportProgressSink& progress, const std::atomic<bool>* cancel) {
  const ExportOutcome cancelled{ExportEnd::kCancelled,
                                "Export cancelled: nothing was written to " + FolderText(request)};
  const auto stopped = [&] { return cancel != nullptr && cancel->load(); };
  const preview::ActionPreview* shown = &ActionOf(*request.animation, request.action);
  const preview::ActionPreview* const one[] = {shown};
  // A conversion with the edited centres counts one step per frame, before the export's own.
  const std::size_t converting = request.edited ? shown->FrameCount() : 0;
  const auto report = [&](std::size_t done, std::size_t total) {
    if (progress) progress({done, total});
  };
  report(0, converting + preview::ExportStepCount(one));
  // Built before CreateFolder: afterwards the folder would always seem to have been there.
  FolderMadeForExport folder(request.directory);
  CreateFolder(request.directory);

  std::optional<preview::AnimationPreview> converted;
  if (request.edited) {
    const EditedSource& edited = *request.edited;
    EditedCenterFiles withEdits(files, edited.centerList, edited.bytes);
    LoadOptions load = edited.load;
    load.cancel = cancel;
    const std::size_t total = converting + preview::ExportStepCount(one);
    try {
      // Percent becomes steps: with 12 frames, 50 % reports 12 × 50 / 100 = 6 steps done.
      converted = preview::AnimationPreview::LoadSourceFolder(
          edited.folder, edited.type,
          [&](int percent) { report(converting * static_cast<std::size_t>(percent) / 100, total); },
          withEdits, load);
    } catch (const std::exception&) {
      if (stopped()) return cancelled;  // a load cut short cannot be assembled
      throw;
    }
    if (stopped()) return cancelled;
    // `converted` is declared outside this block so that the pointer stays valid through the
    // export.
    shown = &ActionOf(*converted, request.action);
  }
  preview::ExportSteps steps;
  steps.cancel = cancel;
  steps.progress = [&](std::size_t done, std::size_t total) {
    report(converting + done, converting + total);
  };
  if (!preview::ExportAction(*shown, request.directory, request.options, files, steps)) {
    return cancelled;
  }
  folder.Keep();
  const std::string stem = "action-" + std::to_string(request.action);
  return {ExportEnd::kDone,
          "Exported 2 files to " + FolderText(request) + ": " + stem + ".gif and " + stem + ".png"};
}

// The thread may call `changed` before this constructor returns, so the callback cannot count on
// its caller holding the job yet.
ExportJob::ExportJob(ExportRequest request, Files& files, Changed changed)
    : request_(std::move(request)),
      files_(files),
      changed_(std::move(changed)),
      thread_([this] { Run(); }) {}

// The thread uses the job's members, so it must end before they go; the flag alone does not end
// it.
ExportJob::~ExportJob() {
  Cancel();
  Wait();
}

void ExportJob::Wait() {
  if (thread_.joinable()) thread_.join();
}

// Reads done before total, the reverse of the order Run stores them in, so a new done is never
// paired with an older total.
ExportProgress ExportJob::Progress() const { return {done_.load(), total_.load()}; }

void ExportJob::Run() {
  const auto tell = [this] {
    if (changed_) changed_();
  };
  ExportOutcome outcome;
  try {
    outcome = RunExport(
        request_, files_,
        [&](ExportProgress progress) {
          total_ = progress.total;
          done_ = progress.done;
          tell();
        },
        &cancel_);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it. An exception
    // leaving the thread's function would end the program.
    outcome = {ExportEnd::kFailed, std::string(orvane::design::kOutOfMemoryText)};
  } catch (const std::exception& failure) {
    outcome = {ExportEnd::kFailed, failure.what()};
  }
  outcome_ = std::move(outcome);
  // Pairs with the acquire load in Ended(): a thread that sees true also sees the whole of
  // outcome_, which has no lock. The callback comes after, so it finds the job ended.
  ended_.store(true, std::memory_order_release);
  tell();
}

}  // namespace orvane::viewer
