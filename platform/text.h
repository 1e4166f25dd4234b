#pragma once
// Text facilities of the platform layer: a text file read as lines, and integer conversion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Quoted texts in messages are cut to about this many bytes so a huge line cannot flood an
// error box.
inline constexpr std::size_t kQuoteLimit = 60;

// `text` cut to kQuoteLimit bytes (never inside a UTF-8 sequence) with "..." when it was longer.
std::string Shortened(std::string_view text);

// Splits the bytes of a text file into lines, as UTF-8 strings.
// - A byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF) and is
//   skipped; without one each byte is one character (bytes above 0x7F taken as Windows-1252).
// - A line ends at CR, at LF, or at CR LF (one break); a break at the very end of the text does
//   not begin a further line; an empty line inside the text counts; a NUL character ends the text.
// - Lines may be of any length.
std::vector<std::string> SplitTextLines(std::span<const std::uint8_t> bytes);

// The same rules for a text read piece by piece: each line goes to `line` as soon as it ends
// (the view is valid during the call only), so no more than one line is held at once. A line
// growing beyond `maxLineBytes` (in UTF-8) calls `tooLong`, which is expected to throw.
class TextLineReader {
 public:
  explicit TextLineReader(std::function<void(std::string_view)> line,
                          std::size_t maxLineBytes = SIZE_MAX, std::function<void()> tooLong = {});
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // Takes the next piece of the text; `last` when no more follow (the text then ends).
  void Add(std::span<const std::uint8_t> piece, bool last);
  // Whether the text has ended (a NUL character, or the last piece): later pieces are ignored.
  bool Ended() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The integer a text stands for, or nothing when it is not an integer. The accepted form:
// optional leading spaces, an optional '+' or '-', then either decimal digits with a value in
// -2147483648..2147483647, or hexadecimal digits (either case, value at most FFFFFFFF, taken as a
// 32-bit two's complement value) behind "$", "x", "X", "0x" or "0X"; a '-' negates that 32-bit
// value. Nothing may follow the digits; an empty text is not an integer.
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace orvane
