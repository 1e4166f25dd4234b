#pragma once
// Standard output whose failures are not lost. While a CheckedOutput lives, std::cout writes
// through it straight to the system's standard output (platform/standard_output.h); the first
// failed write is kept, and everything printed after it is dropped. A full disk or /dev/full
// then ends the command with "orvane: cannot write to standard output (<reason>)", exit 1,
// instead of a cut-off listing and exit 0.

#include <array>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

namespace orvane::cli {

class CheckedOutput final : private std::streambuf {
 public:
  // REQUIRES: at most one CheckedOutput at a time.
  CheckedOutput();
  // Puts std::cout's previous buffer back; what is still buffered is written first.
  ~CheckedOutput() override;
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  // Writes what is buffered. The message for the first failed write, if any:
  // "cannot write to standard output (<reason>)".
  std::optional<std::string> Finish();

 private:
  int_type overflow(int_type c) override;
  int sync() override;
  bool Drain();

  std::array<char, 1 << 16> buffer_{};
  std::streambuf* previous_;
  std::error_code failure_;
};

}  // namespace orvane::cli
