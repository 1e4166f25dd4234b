#pragma once
// The program's standard output as the system has it (descriptor 1, or the standard output
// handle on Windows), written without a library buffer in between, so that a failed write is
// seen at once and with the system's reason ("No space left on device").

#include <cstddef>
#include <system_error>

namespace orvane {

// Writes all `count` bytes to standard output, retrying short and interrupted writes. Returns
// the first failure (empty on success); what was written before it stays written.
std::error_code WriteStandardOutput(const void* data, std::size_t count);

}  // namespace orvane
