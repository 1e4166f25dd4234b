#pragma once
// The animation type option every command that reads a source takes: high, low or other (any
// case), or 0, 1, 2, turned into the selector position.

#include <map>
#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

inline constexpr const char* kTypeOptionHelp =
    "Animation type: high, low or other (any case), or 0, 1, 2";

inline CLI::CheckedTransformer AnimationTypeNames() {
  const std::map<std::string, int> types{{"high", 0}, {"low", 1}, {"other", 2}};
  return CLI::CheckedTransformer(types, CLI::ignore_case);
}

}  // namespace orvane::cli
