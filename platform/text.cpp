#include "platform/text.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "platform/errors.h"

namespace orvane {

std::string Shortened(std::string_view text) {
  if (text.size() <= kQuoteLimit) return std::string(text);
  std::size_t end = kQuoteLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 characters for the bytes 0x80..0x9F. The five bytes the code page leaves
// undefined (81, 8D, 8F, 90, 9D) keep their own value, as Windows itself maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Collects characters into lines. CR, LF and CR LF each end one line; a break at the very end
// does not start a further line. Each line goes to `emit` as soon as it ends.
class LineBuilder {
 public:
  LineBuilder(std::size_t maxLineBytes, std::function<void(std::string_view)> emit,
              std::function<void()> tooLong)
      : maxLineBytes_(maxLineBytes), emit_(std::move(emit)), tooLong_(std::move(tooLong)) {}

  void Add(char32_t c) {
    if (c == U'\n' && afterCr_) {  // the LF of a CR LF pair: the line has already ended
      afterCr_ = false;
      return;
    }
    afterCr_ = (c == U'\r');
    if (c == U'\r' || c == U'\n') {
      emit_(current_);
      current_.clear();
      lineOpen_ = false;
      return;
    }
    AppendUtf8(c, current_);
    lineOpen_ = true;
    if (current_.size() > maxLineBytes_ && tooLong_) tooLong_();
  }

  // Characters below 0x80 that hold no line break (nor NUL), all at once: as Add of each one,
  // but for `tooLong`, called once when the line first grows beyond the limit.
  void AddPlain(std::string_view run) {
    if (run.empty()) return;
    afterCr_ = false;
    lineOpen_ = true;
    if (tooLong_ && current_.size() + run.size() > maxLineBytes_) {
      const std::size_t fits =
          maxLineBytes_ > current_.size() ? maxLineBytes_ - current_.size() : 0;
      current_.append(run.substr(0, fits + 1));
      tooLong_();
      run.remove_prefix(fits + 1);
    }
    current_.append(run);
  }

  void Finish() {
    if (lineOpen_) emit_(current_);
    current_.clear();
    lineOpen_ = false;
  }

 private:
  std::size_t maxLineBytes_;
  std::function<void(std::string_view)> emit_;
  std::function<void()> tooLong_;
  std::string current_;
  bool lineOpen_ = false;  // characters have arrived since the last break
  bool afterCr_ = false;
};

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// A byte that is the same character in every encoding read here and neither breaks nor ends a
// line.
bool IsPlain(std::uint8_t b) { return b != 0 && b < 0x80 && b != '\r' && b != '\n'; }

// Gives the plain bytes from `i` on, up to `end`, to `lines` at once (a line of a centre list is
// made of them: one call per line rather than per character); returns where they end.
std::size_t TakePlainRun(std::span<const std::uint8_t> bytes, std::size_t i, std::size_t end,
                         LineBuilder& lines) {
  std::size_t run = i;
  while (run < end && IsPlain(bytes[run])) ++run;
  lines.AddPlain(std::string_view(reinterpret_cast<const char*>(bytes.data()) + i, run - i));
  return run;
}

// Decodes one UTF-8 character at bytes[i] and advances i. An ill-formed sequence gives
// U+FFFD for its longest valid-looking prefix (at least one byte), so decoding always moves on.
char32_t DecodeUtf8(std::span<const std::uint8_t> bytes, std::size_t& i) {
  const std::uint8_t lead = bytes[i++];
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;  // stray continuation byte, C0/C1 or F5..FF
  }
  for (int n = 1; n < length; ++n) {
    if (i >= bytes.size() || !IsContinuation(bytes[i])) return kReplacement;
    const char32_t next = (c << 6) | (bytes[i] & 0x3F);
    // Stop early on a prefix that can only lead to an overlong form, a surrogate or a value
    // above U+10FFFF, so the offending byte is read again as the start of what follows.
    if (n == 1) {
      const char32_t floor = minimum >> (6 * (length - 2));
      const char32_t top = next << (6 * (length - 2));
      if (next < floor || (length == 3 && top >= 0xD800 && top <= 0xDFFF) ||
          (length == 4 && top > 0x10FFFF)) {
        return kReplacement;
      }
    }
    c = next;
    ++i;
  }
  return c;
}

// Each decoder below takes the characters that begin before `end` (where the piece at hand may
// still be followed by more bytes, `end` leaves room for the longest character) and returns
// where it stopped; `ended` is set at a NUL character, which ends the text.
std::size_t SplitUtf8(std::span<const std::uint8_t> bytes, std::size_t end, LineBuilder& lines,
                      bool& ended) {
  std::size_t i = 0;
  while (i < end) {
    i = TakePlainRun(bytes, i, end, lines);
    if (i == end) break;
    const char32_t c = DecodeUtf8(bytes, i);
    if (c == 0) {
      ended = true;
      return i;
    }
    lines.Add(c);
  }
  return i;
}

std::size_t SplitUtf16(std::span<const std::uint8_t> bytes, std::size_t end, bool bigEndian,
                       LineBuilder& lines, bool& ended) {
  const auto unitAt = [&](std::size_t i) -> char32_t {
    return bigEndian ? (char32_t{bytes[i]} << 8) | bytes[i + 1]
                     : (char32_t{bytes[i + 1]} << 8) | bytes[i];
  };
  std::size_t i = 0;
  while (i < end && i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    if (unit == 0) {
      ended = true;
      return i;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {  // low surrogate without a high one
      lines.Add(kReplacement);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool paired = i + 1 < bytes.size() && unitAt(i) >= 0xDC00 && unitAt(i) <= 0xDFFF;
      if (!paired) {
        lines.Add(kReplacement);
        continue;
      }
      lines.Add(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i) - 0xDC00));
      i += 2;
    } else {
      lines.Add(unit);
    }
  }
  return i;
}

std::size_t SplitCp1252(std::span<const std::uint8_t> bytes, LineBuilder& lines, bool& ended) {
  std::size_t i = 0;
  for (; i < bytes.size(); ++i) {
    i = TakePlainRun(bytes, i, bytes.size(), lines);
    if (i == bytes.size()) break;
    const std::uint8_t b = bytes[i];
    if (b == 0) {
      ended = true;
      return i;
    }
    lines.Add(b >= 0x80 && b <= 0x9F ? char32_t{kCp1252High[b - 0x80]} : char32_t{b});
  }
  return i;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (const std::uint8_t b : prefix) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a non-empty run of digits in `base` that fills all of `digits`, or nothing
// when a character is not a digit or the value exceeds `limit`.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The hex digits behind a "$", "x", "X", "0x" or "0X" prefix, or nothing without a prefix.
std::optional<std::string_view> HexDigitsAfterPrefix(std::string_view text) {
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
    return text.substr(1);
  if (text.starts_with("0x") || text.starts_with("0X")) return text.substr(2);
  return std::nullopt;
}

}  // namespace

struct TextLineReader::State {
  State(std::size_t maxLineBytes, std::function<void(std::string_view)> emit,
        std::function<void()> tooLong)
      : lines(maxLineBytes, std::move(emit), std::move(tooLong)) {}
  LineBuilder lines;
  enum class Encoding {
    kUnknown,
    kUtf8,
    kUtf16Le,
    kUtf16Be,
    kCp1252
  } encoding = Encoding::kUnknown;
  std::vector<std::uint8_t> pending;  // bytes not decoded yet (a character's beginning, a mark)
  bool ended = false;
};

TextLineReader::TextLineReader(std::function<void(std::string_view)> line, std::size_t maxLineBytes,
                               std::function<void()> tooLong)
    : state_(std::make_unique<State>(maxLineBytes, std::move(line), std::move(tooLong))) {}

TextLineReader::~TextLineReader() = default;

void TextLineReader::Add(std::span<const std::uint8_t> piece, bool last) {
  State& s = *state_;
  if (s.ended) return;
  s.pending.insert(s.pending.end(), piece.begin(), piece.end());
  std::span<const std::uint8_t> bytes = s.pending;
  using Encoding = State::Encoding;
  if (s.encoding == Encoding::kUnknown) {
    if (bytes.size() < 3 && !last) return;  // a byte-order mark may still be coming
    std::size_t mark = 0;
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
      s.encoding = Encoding::kUtf8, mark = 3;
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
      s.encoding = Encoding::kUtf16Le, mark = 2;
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
      s.encoding = Encoding::kUtf16Be, mark = 2;
    } else {
      s.encoding = Encoding::kCp1252;
    }
    bytes = bytes.subspan(mark);
  }
  // Room for the longest character (4 bytes) unless no more bytes follow.
  const std::size_t end = last ? bytes.size() : (bytes.size() > 3 ? bytes.size() - 3 : 0);
  std::size_t used = 0;
  switch (s.encoding) {
    case Encoding::kUtf8:
      used = SplitUtf8(bytes, end, s.lines, s.ended);
      break;
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      used = SplitUtf16(bytes, end, s.encoding == Encoding::kUtf16Be, s.lines, s.ended);
      if (last && !s.ended && used < bytes.size()) s.lines.Add(kReplacement);  // an odd byte
      break;
    default:
      used = SplitCp1252(bytes, s.lines, s.ended);
      break;
  }
  if (s.ended || last) {
    s.pending.clear();
    s.lines.Finish();
    s.ended = true;
    return;
  }
  const std::size_t consumed = static_cast<std::size_t>(bytes.data() - s.pending.data()) + used;
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(consumed));
}

bool TextLineReader::Ended() const { return state_->ended; }

std::vector<std::string> SplitTextLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  TextLineReader reader([&](std::string_view line) { lines.emplace_back(line); });
  reader.Add(bytes, true);
  return lines;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  const std::size_t firstNonSpace = text.find_first_not_of(' ');
  if (firstNonSpace == std::string_view::npos) return std::nullopt;
  text.remove_prefix(firstNonSpace);

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  if (const auto hexDigits = HexDigitsAfterPrefix(text)) {
    const auto value = ParseDigits(*hexDigits, 16, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    // Negation works on the 32-bit pattern, so "-$80000000" stays -2147483648.
    const auto bits = static_cast<std::uint32_t>(*value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }

  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  const auto value = ParseDigits(text, 10, limit);
  if (!value) return std::nullopt;
  const auto magnitude = static_cast<std::int64_t>(*value);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace orvane
