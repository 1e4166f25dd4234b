#pragma once
// `orvane info FILE`: what a VD file holds, as a table.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "conversion/vd_reader.h"

namespace orvane::cli {

struct InfoOptions {
  std::string file;
};

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& options);

// Writes the table for `file`, read from `path`, to `out`: the type, then one line per frame
// with its action's frame count, palette entries used (highest index + 1) and pixels written as
// index 0, and the frame's size, centre and number of runs.
// The file is walked twice (VisitVd), first for each action's figures, then for the frames, so
// memory stays in proportion to the file whatever its runs.
// An invalid file throws VdFormatError from the first walk, before anything is printed.
void PrintVdInfo(const std::string& path, std::span<const std::uint8_t> bytes, std::ostream& out);
void PrintVdInfo(const std::string& path, const VdFile& file, std::ostream& out);

// Reads and checks the file, then prints the table to standard output. Returns kExitDone.
// Throws FileError or VdFormatError (an invalid file is not described).
int RunInfo(const InfoOptions& options);

}  // namespace orvane::cli
