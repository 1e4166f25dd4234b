#pragma once
// The viewer's "Export..." on a thread of its own: what it writes (copied from the viewer when
// Export is pressed, so the window goes on playing, stepping and even reloading meanwhile), its
// progress in steps, cancelling, and the text the window shows at its end. The windows start a
// job, show its progress with their toolkit's bar and a "Cancel" button, and show its outcome;
// the job tells them of each step through a callback they pass on to their own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/loader.h"
#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"
#include "preview/action_render.h"
#include "preview/animation_preview.h"

namespace orvane::viewer {

// The centres shown when they are not those the pictures were converted with: the folder is
// converted again through them (liste.txt read as `bytes`, nothing written) before the export.
struct EditedSource {
  SourceFolder folder;
  AnimationType type;
  LoadOptions load;
  std::filesystem::path centerList;
  std::vector<std::uint8_t> bytes;
};

// Everything one export needs, taken from the viewer when Export is pressed.
struct ExportRequest {
  std::shared_ptr<const preview::AnimationPreview> animation;  // the pictures shown
  int action = 0;                                              // the action's number
  std::filesystem::path directory;
  preview::RenderOptions options;  // the zoom and delay shown
  std::optional<EditedSource> edited;
};

struct ExportProgress {
  std::size_t done = 0;
  std::size_t total = 0;
};

enum class ExportEnd { kDone, kCancelled, kFailed };

struct ExportOutcome {
  ExportEnd end = ExportEnd::kDone;
  // kDone: "Exported 2 files to <folder>: action-<q>.gif and action-<q>.png"; kCancelled:
  // "Export cancelled: nothing was written to <folder>"; kFailed: the failure's text, naming
  // the file and the reason.
  std::string text;
};

// "Exporting action <q> to <folder>", the progress window's line.
std::string ExportingText(const ExportRequest& request);

// Runs `request` on the calling thread: creates the folder, converts again with the edited
// centres when there are some, writes the files as `orvane render` does (all or none).
// `progress` is told of each step (done, total); `cancel` is checked between steps.
// Returns the kDone or kCancelled outcome; throws what creating, converting and writing throw.
using ExportProgressSink = std::function<void(ExportProgress)>;
ExportOutcome RunExport(const ExportRequest& request, Files& files,
                        const ExportProgressSink& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

class ExportJob {
 public:
  // Called on the job's thread after each step and once after the outcome is set.
  using Changed = std::function<void()>;

  // Starts RunExport(request) on a thread of its own. REQUIRES: `files` outlives the job;
  // `changed` may be called until the job is destroyed.
  ExportJob(ExportRequest request, Files& files, Changed changed);
  // Cancels and waits for the thread.
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  const ExportRequest& Request() const { return request_; }
  ExportProgress Progress() const;
  // Stops the export at its next step: what it made is removed, nothing changes in the folder.
  void Cancel() { cancel_ = true; }
  bool Cancelling() const { return cancel_; }
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // REQUIRES: Ended().
  const ExportOutcome& Outcome() const { return outcome_; }
  // Waits for the thread to end.
  void Wait();

 private:
  void Run();

  ExportRequest request_;
  Files& files_;
  Changed changed_;
  std::atomic<bool> cancel_ = false;
  std::atomic<std::size_t> done_ = 0;
  std::atomic<std::size_t> total_ = 0;
  ExportOutcome outcome_;  // set before ended_
  std::atomic<bool> ended_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace orvane::viewer
