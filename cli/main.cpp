// `orvane`: the command line. Parses the arguments with CLI11, runs one subcommand, and turns
// its outcome into an exit code (cli/exit_codes.h).

#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/build_command.h"
#include "cli/centres_command.h"
#include "cli/check_command.h"
#include "cli/checked_output.h"
#include "cli/convert_command.h"
#include "cli/exit_codes.h"
#include "platform/memory_reuse.h"
#include "cli/extract_command.h"
#include "cli/info_command.h"
#include "cli/lint_command.h"
#include "cli/render_command.h"
#include "cli/utf8_io.h"
#include "platform/errors.h"
#include "platform/interrupt_cleanup.h"
#include "platform/version.h"

namespace {

using namespace orvane::cli;

// Help and version end well (exit 0); every other parse error is bad usage (exit 2), shown
// with CLI11's message.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error) {
  return app.exit(error) == 0 ? kExitDone : kExitUsage;
}

int ReportFailure(const std::string& text) {
  std::cerr << "orvane: " << text << '\n';
  return kExitFailed;
}

struct Commands {
  ConvertOptions convert;
  InfoOptions info;
  CheckOptions check;
  ExtractOptions extract;
  CentersOptions centers;
  RenderOptions render;
  BuildCommandOptions build;
  LintOptions lint;
  const CLI::App* convertCommand = nullptr;
  const CLI::App* infoCommand = nullptr;
  const CLI::App* checkCommand = nullptr;
  const CLI::App* extractCommand = nullptr;
  const CLI::App* centersCommand = nullptr;
  const CLI::App* renderCommand = nullptr;
  const CLI::App* buildCommand = nullptr;
  const CLI::App* lintCommand = nullptr;
};

// Runs the subcommand the line named; failures become "orvane: <what>" and exit 1.
int RunParsedCommand(const Commands& commands) {
  try {
    if (commands.convertCommand->parsed()) return RunConvert(commands.convert);
    if (commands.infoCommand->parsed()) return RunInfo(commands.info);
    if (commands.checkCommand->parsed()) return RunCheck(commands.check);
    if (commands.extractCommand->parsed()) return RunExtract(commands.extract);
    if (commands.centersCommand->parsed()) return RunCenters(commands.centers);
    if (commands.renderCommand->parsed()) return RunRender(commands.render);
    if (commands.buildCommand->parsed()) return RunBuild(commands.build);
    if (commands.lintCommand->parsed()) return RunLint(commands.lint);
  } catch (const orvane::Error& error) {
    return ReportFailure(error.what());
  } catch (const std::bad_alloc&) {
    return ReportFailure("out of memory");
  } catch (const std::exception& error) {
    return ReportFailure(error.what());
  }
  return kExitUsage;  // unreachable: one subcommand is required
}

}  // namespace

int main(int argc, char** argv) {
  orvane::KeepFreedMemoryForReuse();
  CLI::App app{
      "Orvane: turns numbered BMP frames and their liste.txt into a VD animation file, "
      "builds the animations of a project file, inspects, checks, extracts and renders VD "
      "files, lists and sets frame centres, and lists what a conversion would pass over.",
      "orvane"};
  app.set_version_flag("--version", "orvane " + std::string(orvane::kVersion));
  app.require_subcommand(1);
  // Options are "-x" and "--name" on every system: CLI11 would take "/anims/walk" for an
  // option "/anims" on Windows, so a path starting with '/' would never reach a command.
  app.allow_windows_style_options(false);

  Commands commands;
  commands.convertCommand = AddConvertCommand(app, commands.convert);
  commands.infoCommand = AddInfoCommand(app, commands.info);
  commands.checkCommand = AddCheckCommand(app, commands.check);
  commands.extractCommand = AddExtractCommand(app, commands.extract);
  commands.centersCommand = AddCentersCommand(app, commands.centers);
  commands.renderCommand = AddRenderCommand(app, commands.render);
  commands.buildCommand = AddBuildCommand(app, commands.build);
  commands.lintCommand = AddLintCommand(app, commands.lint);
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    command->allow_windows_style_options(false);
  }

  const Utf8Console console;
  orvane::RemoveTemporaryFilesOnInterrupt();
  CheckedOutput output;
  Utf8Arguments arguments(argc, argv);
  int code = kExitUsage;
  try {
    app.parse(arguments.Count(), arguments.Values());
    code = RunParsedCommand(commands);
  } catch (const CLI::ParseError& error) {
    code = ReportParseError(app, error);
  }
  if (const std::optional<std::string> failure = output.Finish()) {
    ReportFailure(*failure);
    if (code == kExitDone) code = kExitFailed;
  }
  return code;
}
