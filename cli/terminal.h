#pragma once
// The one question the command line asks of the console.

namespace orvane::cli {

// True when the standard error stream goes to a terminal (so a redrawn progress bar makes
// sense there). Never throws.
bool StandardErrorIsTerminal();

}  // namespace orvane::cli
