// `orvane`: the command line. Parses the arguments with CLI11, runs one subcommand, and turns
// its outcome into an exit code (cli/exit_codes.h).

#include <iostream>
#include <new>

#include <CLI/CLI.hpp>

#include "cli/centres_command.h"
#include "cli/check_command.h"
#include "cli/convert_command.h"
#include "cli/exit_codes.h"
#include "cli/extract_command.h"
#include "cli/info_command.h"
#include "cli/render_command.h"
#include "cli/utf8_io.h"
#include "platform/errors.h"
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Orvane: turns numbered BMP frames and their liste.txt into a VD animation file, "
               "and inspects, checks and extracts VD files.",
               "orvane"};
  app.set_version_flag("--version", "orvane " + std::string(orvane::kVersion));
  app.require_subcommand(1);

  ConvertOptions convert;
  InfoOptions info;
  CheckOptions check;
  ExtractOptions extract;
  RenderOptions render;
  CentresOptions centres;
  const CLI::App* convertCommand = AddConvertCommand(app, convert);
  const CLI::App* infoCommand = AddInfoCommand(app, info);
  const CLI::App* checkCommand = AddCheckCommand(app, check);
  const CLI::App* extractCommand = AddExtractCommand(app, extract);
  const CLI::App* renderCommand = AddRenderCommand(app, render);
  const CLI::App* centresCommand = AddCentresCommand(app, centres);

  const Utf8Console console;
  Utf8Arguments arguments(argc, argv);
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::ParseError& error) {
    return ReportParseError(app, error);
  }

  try {
    if (convertCommand->parsed()) return RunConvert(convert);
    if (infoCommand->parsed()) return RunInfo(info);
    if (checkCommand->parsed()) return RunCheck(check);
    if (extractCommand->parsed()) return RunExtract(extract);
    if (renderCommand->parsed()) return RunRender(render);
    if (centresCommand->parsed()) return RunCentres(centres);
  } catch (const orvane::Error& error) {
    return ReportFailure(error.what());
  } catch (const std::bad_alloc&) {
    return ReportFailure("out of memory");
  } catch (const std::exception& error) {
    return ReportFailure(error.what());
  }
  return kExitUsage;  // unreachable: one subcommand is required
}
