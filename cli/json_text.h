#pragma once
// JSON string literals for the command line's --json output.

#include <string>
#include <string_view>

namespace orvane::cli {

// `text` (UTF-8) as a JSON string literal, quotes included: '"', '\\' and control characters
// escaped, every other byte as it is.
std::string JsonString(std::string_view text);

}  // namespace orvane::cli
