#pragma once
// Running a program of ours as a separate process, its output captured.

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvane::testing {

struct ProgramResult {
  int exitCode;
  std::string out;  // standard output, lines ended by LF on every system
  std::string err;  // standard error, likewise
};

// Runs `program` with `args` (each quoted) through the shell, its output captured in files
// inside `scratch`, or standard output sent to `stdoutTarget` when one is given (a device such
// as /dev/full; `out` then stays empty).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const TempDir& scratch, const std::string& stdoutTarget = "");

}  // namespace orvane::testing
