/*
 * Declares the extract subcommand and writes a VD file's frames into a directory. RunExtract reads
 * the input first, so a file that ReadVdFile rejects ends the run before ExtractVd starts writing.
 * Warnings go to standard error even with --quiet, which silences only the summary on standard
 * output.
 */
#include "cli/extract_command.h"

#include <iostream>

#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "conversion/vd_extract.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"

namespace orvane::cli {

CLI::App* AddExtractCommand(CLI::App& app, ExtractOptions& options) {
  CLI::App* command = app.add_subcommand(
      "extract", "Write every frame of a VD file as a 24-bit q_k.bmp, plus liste.txt, into DIR");
  command->add_option("file", options.file, "VD file")->required()->check(NonEmptyPath());
  command->add_option("directory", options.directory, "Directory to write (created if needed)")
      ->required()
      ->check(NonEmptyPath());
  command->add_flag("-q,--quiet", options.quiet, "Print no summary line");
  command->add_flag("--force", options.force,
                    "Write into DIR even when it already holds frames (.bmp, .png) or liste.txt");
  command->add_option("--max-bytes", options.maxBytes,
                      "Write at most this many bytes in all (default 4 GiB)");
  return command;
}

int RunExtract(const ExtractOptions& options) {
  const VdFile file = ReadVdFile(SystemFiles(), PathFromUtf8(options.file));
  const std::filesystem::path directory = PathFromUtf8(options.directory);
  // Two bounds travel together: the --max-bytes value and the free space found for the target
  // before the extraction begins.
  const ExtractLimits limits{options.maxBytes, FreeSpaceFor(directory)};
  // The input path goes along so that the extraction can recognise an output file that is the
  // input itself; the second value carries --force.
  const ExtractGuards guards{PathFromUtf8(options.file), options.force};
  const ExtractReport report = ExtractVd(file, directory, SystemFiles(), limits, guards);
  for (const std::string& warning : report.warnings) {
    std::cerr << "orvane: warning: " << warning << '\n';
  }
  if (!options.quiet) {
    std::cout << "wrote " << report.frames << " frames of " << file.actions.size()
              << " actions and liste.txt to " << DisplayPath(directory) << " (type "
              << file.type.name << ")\n";
  }
  return kExitDone;
}

}  // namespace orvane::cli
