/*
 * Prints a VD file as a table in two passes over the same bytes. The first VisitVd call fills
 * ActionFigures with the counts of each action; the second drives FrameRows, which prints a row as
 * each frame arrives and looks up the finished counts. The first pass is needed because an
 * action's first row already shows its frame total. The two visitors are tied by position only, so
 * both walks must report the same actions in the same order.
 */
#include "cli/info_command.h"

#include <array>
#include <iomanip>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "platform/files.h"

namespace orvane::cli {

namespace {

// The array fixes the number of columns and, through PrintRow, their widths; FrameRows must list
// its cells in this same order.
constexpr std::array<const char*, 10> kHeadings = {"action",   "frames", "palette", "lost",
                                                   "frame",    "width",  "height",  "centre x",
                                                   "centre y", "runs"};

// One table row; empty cells stay blank. Each column is as wide as its heading (at least 6).
void PrintRow(std::ostream& out, const std::array<std::string, kHeadings.size()>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // "centre x" gives a width of 8, while "lost" is raised from 4 to 6. A longer cell is not cut,
    // since setw sets only a minimum, but it pushes the rest of its row to the right.
    const std::size_t width = std::max<std::size_t>(6, std::string_view(kHeadings[i]).size());
    // setw holds for the next insertion only, so the separator has to come before it or it would
    // use up the width.
    out << (i == 0 ? "" : "  ") << std::setw(static_cast<int>(width)) << cells[i];
  }
  out << '\n';
}

// First walk: the type and each action's figures.
class ActionFigures final : public VdVisitor {
 public:
  struct Figures {
    std::size_t frames = 0;
    int entriesUsed = 1;
    std::uint64_t indexZeroPixels = 0;
  };

  void Index(const VdFile& file) override { type = file.type; }
  void Frame(const VdAction&, std::size_t, const VdFrame&) override { ++frameCount_; }
  void ActionEnd(const VdAction& action) override {
    // The frame count is complete only when the action ends; it is stored here and then set back
    // to 0 for the next action.
    actions.push_back({frameCount_, action.entriesUsed, action.indexZeroPixels});
    totalFrames += frameCount_;
    frameCount_ = 0;
  }

  AnimationType type{};
  std::vector<Figures> actions;  // in action order
  std::size_t totalFrames = 0;

 private:
  std::size_t frameCount_ = 0;
};

// Second walk: one row per frame, its action's figures on the action's first row.
class FrameRows final : public VdVisitor {
 public:
  FrameRows(const ActionFigures& figures, std::ostream& out) : figures_(figures), out_(out) {}

  void Frame(const VdAction& action, std::size_t k, const VdFrame& frame) override {
    // actionIndex_ is the number of ActionEnd calls so far, which is the position the first walk
    // gave this action. at() throws instead of reading past the end if the walks ever disagreed.
    const ActionFigures::Figures& of = figures_.actions.at(actionIndex_);
    // Only frame 0 carries the action's own columns: an action with 3 frames gives one full row
    // and two whose first four cells are blank.
    const bool first = k == 0;
    PrintRow(
        out_,
        {first ? std::to_string(action.action) : "", first ? std::to_string(of.frames) : "",
         first ? std::to_string(of.entriesUsed) : "",
         first ? std::to_string(of.indexZeroPixels) : "", std::to_string(k),
         std::to_string(frame.width), std::to_string(frame.height), std::to_string(frame.centerX),
         std::to_string(frame.centerY), std::to_string(frame.runCount)});
  }
  void ActionEnd(const VdAction&) override { ++actionIndex_; }

 private:
  const ActionFigures& figures_;
  std::ostream& out_;
  std::size_t actionIndex_ = 0;
};

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& options) {
  CLI::App* command = app.add_subcommand("info", "Show the type, actions and frames of a VD file");
  command->add_option("file", options.file, "VD file")->required()->check(NonEmptyPath());
  return command;
}

void PrintVdInfo(const std::string& path, std::span<const std::uint8_t> bytes, std::ostream& out) {
  ActionFigures figures;
  VisitVd(bytes, path, figures);
  out << path << '\n'
      << "type: " << figures.type.name << " (code " << figures.type.code << "), "
      << figures.type.actionCount << " actions, " << figures.actions.size() << " with frames, "
      << figures.totalFrames << " frames\n";
  // Without actions there are no rows, so the output ends after the path and type lines, with no
  // headings.
  if (figures.actions.empty()) return;
  out << '\n';
  // The headings go through PrintRow like the data, so both share the same widths and alignment.
  std::array<std::string, kHeadings.size()> headings;
  for (std::size_t i = 0; i < headings.size(); ++i) headings[i] = kHeadings[i];
  PrintRow(out, headings);
  FrameRows rows(figures, out);
  VisitVd(bytes, path, rows);
}

void PrintVdInfo(const std::string& path, const VdFile& file, std::ostream& out) {
  PrintVdInfo(path, file.bytes, out);
}

int RunInfo(const InfoOptions& options) {
  const std::filesystem::path path = PathFromUtf8(options.file);
  std::vector<std::uint8_t> bytes;
  SystemFiles().ReadAll(path, bytes);
  PrintVdInfo(DisplayPath(path), bytes, std::cout);
  return kExitDone;
}

}  // namespace orvane::cli
