#pragma once
// The check every path argument of `orvane` gets: an empty text names no file or folder (the
// system would take it as the current folder, or refuse it with a reason that names nothing),
// so it is refused as bad usage before anything runs.

#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

inline CLI::Validator NonEmptyPath() {
  return CLI::Validator(
      [](const std::string& text) {
        return text.empty() ? std::string("an empty text is not a path; name a file or folder")
                            : std::string();
      },
      "PATH");
}

}  // namespace orvane::cli
