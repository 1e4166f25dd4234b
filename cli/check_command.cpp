/*
 * Reads a whole VD file into memory and runs the reader over it with a visitor that keeps nothing,
 * leaving the checks as the one effect.
 */
#include "cli/check_command.h"

#include <iostream>

#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"

namespace orvane::cli {

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& options) {
  CLI::App* command = app.add_subcommand(
      "check", "Check a VD file against the layout; report the first rule broken and its byte");
  command->add_option("file", options.file, "VD file")->required()->check(NonEmptyPath());
  return command;
}

int RunCheck(const CheckOptions& options) {
  const std::filesystem::path path = PathFromUtf8(options.file);
  std::vector<std::uint8_t> bytes;
  SystemFiles().ReadAll(path, bytes);
  VdVisitor checkOnly;  // every rule checked, no run kept
  VisitVd(bytes, DisplayPath(path), checkOnly);
  // Reached only when neither the read nor the visit threw, so the line itself is the verdict.
  std::cout << DisplayPath(path) << ": valid\n";
  return kExitDone;
}

}  // namespace orvane::cli
