/*
 * Collects what std::cout prints in a fixed array and passes it to WriteStandardOutput when the
 * array is full, on a flush, in Finish and in the destructor. The first error stays in failure_,
 * and from then on Drain discards its bytes and reports failure.
 */
#include "cli/checked_output.h"

#include <iostream>

#include "platform/standard_output.h"

namespace orvane::cli {

CheckedOutput::CheckedOutput() : previous_(std::cout.rdbuf()) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  std::cout.rdbuf(this);
}

CheckedOutput::~CheckedOutput() {
  Drain();
  std::cout.rdbuf(previous_);
}

std::optional<std::string> CheckedOutput::Finish() {
  std::cout.flush();
  Drain();
  if (!failure_) return std::nullopt;
  return "cannot write to standard output (" + failure_.message() + ")";
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CheckedOutput::sync() { return Drain() ? 0 : -1; }

// Writes the buffered bytes; after a failure they are dropped (and so is all that follows).
bool CheckedOutput::Drain() {
  const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
  // The count is taken first because setp moves pptr() back to the start; the bytes themselves
  // stay in buffer_ for the write below.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (failure_) return false;
  if (count > 0) failure_ = WriteStandardOutput(buffer_.data(), count);
  return !failure_;
}

}  // namespace orvane::cli
