/*
 * Formats one reduced action as text; snprintf handles the two errors because std::to_string
 * cannot limit the decimals, and it writes no more than the array holds.
 */
#include "cli/colour_report.h"

#include <cstdio>

namespace orvane::cli {

std::string ReducedActionLine(const ReducedActionReport& action) {
  char errors[96];
  std::snprintf(errors, sizeof errors, " (mean error %.1f, largest %.1f)", action.meanError,
                action.maxError);
  return "action " + std::to_string(action.action) + ": " + std::to_string(action.colorsBefore) +
         " colours reduced to " + std::to_string(action.colorsAfter) + errors;
}

}  // namespace orvane::cli
