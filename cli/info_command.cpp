#include "cli/info_command.h"

#include <array>
#include <iomanip>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "platform/files.h"

namespace orvane::cli {

namespace {

constexpr std::array<const char*, 10> kHeadings = {"action", "frames", "palette", "lost",
                                                    "frame",  "width",  "height",  "centre x",
                                                    "centre y", "runs"};

// One table row; empty cells stay blank. Each column is as wide as its heading (at least 6).
void PrintRow(std::ostream& out, const std::array<std::string, kHeadings.size()>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t width = std::max<std::size_t>(6, std::string_view(kHeadings[i]).size());
    out << (i == 0 ? "" : "  ") << std::setw(static_cast<int>(width)) << cells[i];
  }
  out << '\n';
}

std::size_t FrameTotal(const VdFile& file) {
  std::size_t total = 0;
  for (const VdAction& action : file.actions) total += action.frames.size();
  return total;
}

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& options) {
  CLI::App* command = app.add_subcommand("info", "Show the type, actions and frames of a VD file");
  command->add_option("file", options.file, "VD file")->required()->check(NonEmptyPath());
  return command;
}

void PrintVdInfo(const std::string& path, const VdFile& file, std::ostream& out) {
  out << path << '\n'
      << "type: " << file.type.name << " (code " << file.type.code << "), "
      << file.type.actionCount << " actions, " << file.actions.size() << " with frames, "
      << FrameTotal(file) << " frames\n";
  if (file.actions.empty()) return;
  out << '\n';
  std::array<std::string, kHeadings.size()> cells;
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kHeadings[i];
  PrintRow(out, cells);
  for (const VdAction& action : file.actions) {
    for (std::size_t k = 0; k < action.frames.size(); ++k) {
      const VdFrame& frame = action.frames[k];
      const bool first = k == 0;
      cells = {first ? std::to_string(action.action) : "",
               first ? std::to_string(action.frames.size()) : "",
               first ? std::to_string(action.entriesUsed) : "",
               first ? std::to_string(action.indexZeroPixels) : "",
               std::to_string(k),
               std::to_string(frame.width),
               std::to_string(frame.height),
               std::to_string(frame.centerX),
               std::to_string(frame.centerY),
               std::to_string(frame.runs.size())};
      PrintRow(out, cells);
    }
  }
}

int RunInfo(const InfoOptions& options) {
  const std::filesystem::path path = PathFromUtf8(options.file);
  const VdFile file = ReadVdFile(SystemFiles(), path);
  PrintVdInfo(DisplayPath(path), file, std::cout);
  return kExitDone;
}

}  // namespace orvane::cli
