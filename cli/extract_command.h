#pragma once
// `orvane extract FILE DIR`: a VD file's frames back as q_k.bmp files and liste.txt.

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "conversion/vd_extract.h"

namespace orvane::cli {

struct ExtractOptions {
  std::string file;
  std::string directory;
  bool quiet = false;  // no summary line
  bool force = false;  // write into a folder that already holds source files
  std::uint64_t maxBytes = kDefaultExtractMaxBytes;
};

CLI::App* AddExtractCommand(CLI::App& app, ExtractOptions& options);

// Checks the file, then writes its frames and centre list into the directory (created when
// missing; refused when it holds source files already, unless --force, or when a file to write
// is FILE itself). Prints a summary line to standard output and each warning ("orvane: warning:
// ...") to standard error. Returns kExitDone. Throws VdFormatError for an invalid file (nothing is
// written), FileError when the file cannot be read or the directory and its files cannot be
// written.
int RunExtract(const ExtractOptions& options);

}  // namespace orvane::cli
