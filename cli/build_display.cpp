/*
 * Shows a build's progress from the events that BuildProject raises. Events resets the counters
 * and hands out callbacks; Finished counts and prints each result, and Summary closes with a table
 * or a single line. The bar shares its stream with the result lines, so whatever prints there
 * clears the bar first and draws it again afterwards. Up-to-date lines are held back until the
 * number of animations to build is known.
 */
#include "cli/build_display.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace orvane::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr int kNameWidth = 24;

std::string Seconds(std::chrono::duration<double> time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", time.count());
  return text;
}

// Pads but never cuts: a longer name is kept whole and pushes the rest of its line to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string ResultLine(const Project& project, const AnimationResult& result) {
  const ProjectAnimation& animation = project.animations[result.index];
  const std::string name = Padded(animation.source, kNameWidth);
  switch (result.outcome) {
    case AnimationOutcome::kBuilt:
      return "built       " + name + "  " + std::to_string(result.frames) + " frames, " +
             std::to_string(result.bytes) + " bytes, " + Seconds(result.time) + " (" +
             DescribeReason(result.plan, project.folder) + ")";
    case AnimationOutcome::kUpToDate:
      return "up to date  " + animation.source;
    case AnimationOutcome::kWouldBuild:
      return "would build " + name + "  (" + DescribeReason(result.plan, project.folder) + ")";
    case AnimationOutcome::kFailed:
      return "failed      " + name + "  " + result.message;
    case AnimationOutcome::kCancelled:
      return "stopped     " + animation.source;
  }
  // Reached just for a value outside the enumeration; the cases above all return.
  return {};
}

}  // namespace

// Quiet switches the bar off here, so DrawBar needs to test `terminal_` alone.
BuildDisplay::BuildDisplay(std::ostream& out, std::ostream& err, bool quiet, bool terminal)
    : out_(out), err_(err), quiet_(quiet), terminal_(terminal && !quiet) {}

// Starting from zero lets one display serve build after build in watch mode. The callbacks capture
// `this`, so the display must outlive their use.
BuildEvents BuildDisplay::Events() {
  BuildEvents events;
  toBuild_ = 0;
  built_ = 0;
  upToDate_.clear();
  events.started = [this](std::size_t total) {
    toBuild_ = total;
    // With something to build, the ones up to date get their lines too.
    if (total > 0 && !quiet_) {
      for (const std::string& line : upToDate_) err_ << line << '\n';
    }
    // Dropped even when not shown, so they cannot turn up in a later build.
    upToDate_.clear();
    DrawBar();
  };
  events.finished = [this](const Project& project, const AnimationResult& result) {
    Finished(project, result);
  };
  return events;
}

void BuildDisplay::Finished(const Project& project, const AnimationResult& result) {
  const bool planned = result.outcome == AnimationOutcome::kUpToDate ||
                       result.outcome == AnimationOutcome::kWouldBuild;
  // Failed and cancelled animations count as well, since the bar measures work finished, not work
  // that succeeded.
  if (!planned) ++built_;
  // Failures go out before the quiet test below, which is what keeps them visible under --quiet.
  if (result.outcome == AnimationOutcome::kFailed) {
    Note(ResultLine(project, result));
    return;
  }
  // Up-to-date lines wait for the plan: a build with nothing to do says so in one line.
  if (result.outcome == AnimationOutcome::kUpToDate)
    upToDate_.push_back(ResultLine(project, result));
  if (quiet_ || planned) return;
  ClearBar();
  err_ << ResultLine(project, result) << '\n';
  DrawBar();
}

void BuildDisplay::Note(const std::string& text) {
  ClearBar();
  err_ << text << '\n';
  DrawBar();
}

void BuildDisplay::ClearBar() {
  if (!barShown_) return;
  // Overwrites with 64 blanks: the bar with its brackets and space takes 43, which leaves 21 for
  // the counts.
  err_ << '\r' << std::string(kBarWidth + 24, ' ') << '\r' << std::flush;
  barShown_ = false;
}

void BuildDisplay::DrawBar() {
  // The zero test also guards the division below, as results can arrive before the total is set.
  if (!terminal_ || toBuild_ == 0) return;
  // With 5 of 8 finished, 5 * 40 / 8 gives 25 marks and 15 blanks. `built_` must not exceed
  // `toBuild_`, or the unsigned subtraction for the blanks wraps.
  const std::size_t filled = built_ * kBarWidth / toBuild_;
  err_ << '\r' << '[' << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] "
       << built_ << '/' << toBuild_ << std::flush;
  barShown_ = true;
}

// A dry run prints its list and count even when quiet, because they are the result that was asked
// for.
void BuildDisplay::Summary(const Project& project, const BuildSummary& summary, bool dryRun) {
  ClearBar();
  if (dryRun) {
    for (const AnimationResult& result : summary.results) {
      if (result.outcome == AnimationOutcome::kFailed) continue;  // already shown
      out_ << ResultLine(project, result) << '\n';
    }
    out_ << summary.wouldBuild << " of " << project.animations.size()
         << " animations would be built.\n";
    return;
  }
  if (quiet_) return;
  const std::size_t total = project.animations.size();
  if (summary.built + summary.failed + summary.cancelled == 0) {
    out_ << "Nothing to do: " << total << (total == 1 ? " animation" : " animations")
         << " up to date (" << Seconds(summary.time) << ").\n";
    return;
  }
  // The setw values match the heading's columns, each counted with the blanks before it; change
  // the two together.
  out_ << "animations  built  up to date  failed  stopped  frames       bytes  time\n"
       << std::setw(10) << total << std::setw(7) << summary.built << std::setw(12)
       << summary.upToDate << std::setw(8) << summary.failed << std::setw(9) << summary.cancelled
       << std::setw(8) << summary.frames << std::setw(12) << summary.bytes << "  "
       << Seconds(summary.time) << '\n';
}

// Giving nothing instead of throwing lets a watch carry on until the project file is mended.
std::optional<Project> LoadProjectOrReport(const std::filesystem::path& file, std::ostream& err) {
  try {
    return LoadProject(file);
  } catch (const Error& error) {
    err << "orvane: " << error.what() << '\n';
  }
  return std::nullopt;
}

}  // namespace orvane::cli
