#pragma once
// `orvane lint DIR --type TYPE [--json]`: what a conversion of the source folder would pass
// over without a word (conversion/source_problems.h), one line per problem, or a JSON array.

#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct LintOptions {
  std::string directory;  // the source directory text, exactly as given
  int typePosition = -1;  // 0 High, 1 Low, 2 Other
  bool json = false;      // a JSON array on standard output instead of lines
};

CLI::App* AddLintCommand(CLI::App& app, LintOptions& options);

// Prints each problem as "<file>: action Q, frame K: <text>" ("<file>: action Q: <text>" for a
// whole action), or with `json` one array of objects with the keys "kind", "action", "frame"
// (null for a whole action), "file" and "text". Returns kExitProblemsFound when there is one,
// kExitDone when there is none.
// Throws what a conversion of the folder throws (liste.txt missing, a frame that cannot be
// read), naming the file.
int RunLint(const LintOptions& options);

}  // namespace orvane::cli
