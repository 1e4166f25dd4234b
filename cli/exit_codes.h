#pragma once
// The exit codes of `orvane`.

namespace orvane::cli {

inline constexpr int kExitDone = 0;    // the command did its job (check: the file is valid)
inline constexpr int kExitFailed = 1;  // a failure: unreadable or invalid input, a file not written
inline constexpr int kExitUsage = 2;   // bad command line
inline constexpr int kExitNothingToConvert = 3;  // convert found no frame in any action
inline constexpr int kExitProblemsFound = 1;     // lint found a problem
inline constexpr int kExitInterrupted = 130;  // build stopped by Ctrl+C (128 + SIGINT, as shells)

}  // namespace orvane::cli
