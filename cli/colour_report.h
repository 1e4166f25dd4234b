#pragma once
// The line each command prints for an action whose colours were reduced.

#include <string>

#include "conversion/loader.h"

namespace orvane::cli {

// "action Q: N colours reduced to 255 (mean error M, largest L)", errors to one decimal.
std::string ReducedActionLine(const ReducedActionReport& action);

}  // namespace orvane::cli
