#pragma once
// Text facilities of the platform layer: a text file read as lines, and integer conversion.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Splits the bytes of a text file into lines, as UTF-8 strings.
// - A byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF) and is
//   skipped; without one each byte is one character (bytes above 0x7F taken as Windows-1252).
// - A line ends at CR, at LF, or at CR LF (one break); a break at the very end of the text does
//   not begin a further line; an empty line inside the text counts; a NUL character ends the text.
// - Lines may be of any length.
std::vector<std::string> SplitTextLines(std::span<const std::uint8_t> bytes);

// The integer a text stands for, or nothing when it is not an integer. The accepted form:
// optional leading spaces, an optional '+' or '-', then either decimal digits with a value in
// -2147483648..2147483647, or hexadecimal digits (either case, value at most FFFFFFFF, taken as a
// 32-bit two's complement value) behind "$", "x", "X", "0x" or "0X"; a '-' negates that 32-bit
// value. Nothing may follow the digits; an empty text is not an integer.
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace orvane
