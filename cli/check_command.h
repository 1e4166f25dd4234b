#pragma once
// `orvane check FILE`: whether a VD file keeps every rule of the layout.

#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct CheckOptions {
  std::string file;
};

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& options);

// Prints "<full path>: valid" to standard output and returns kExitDone when the file is valid.
// Throws VdFormatError naming the first rule broken and its byte, FileError when the file cannot
// be read.
int RunCheck(const CheckOptions& options);

}  // namespace orvane::cli
