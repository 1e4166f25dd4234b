// Fuzzes the centre list: the bytes of a liste.txt are cut into lines (any byte-order mark or
// none), every line into fields at ':', and every field goes through the integer conversion,
// which must agree with a plain reference on short fields. Then the loader reads the same bytes
// as the centre list of a directory without frames: it finds nothing to load, or fails with a
// message that names liste.txt and the line.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/anims.h"
#include "fuzz/memory_files.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace {

using orvane::fuzz::Broken;

// Fields up to this long are compared with the reference conversion.
constexpr std::size_t kReferenceLength = 24;

// Spells out the ASCII ranges, so a sign, space or tab is never a digit. A base other than 16
// allows 0 to 9 only.
bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The accepted integer form, checked character by character and valued with strtoull.
std::optional<std::int32_t> ReferenceInt32(std::string_view text) {
  // Only leading spaces are skipped; a tab, or a space after the digits, fails the digit check
  // below.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before the base prefix: "-$10" gives -16, while "$-10" is refused because '-'
  // is then taken for a digit.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const std::string digits(text.substr(i));
  // Refuses "", "-", "$" and "0x", which strtoull would turn into 0 without an error.
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    // This has to come before strtoull, which would skip white space, take a second sign and stop
    // quietly at the first foreign character.
    if (!IsDigitOf(c, base)) return std::nullopt;
  }
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  if (base == 16) {
    // Hex digits are a 32-bit pattern, not a magnitude: "$FFFFFFFF" gives -1. The minus wraps in
    // unsigned arithmetic, so "-$FFFFFFFF" gives 1.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // Decimal has one more value below zero than above. The negation is done in long long because
  // 2147483648 does not fit an int32.
  if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<long long>(value)
                                            : static_cast<long long>(value));
}

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot start a character: a continuation byte, C0 and C1
    // (overlong forms only), or F5 and up (beyond 10FFFF).
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2 to 4. C3 A9 gives
    // 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length: a smaller value is an overlong form, as E0 80 80, which would decode to
    // 0.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

void CheckLine(const std::string& line) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    Broken("a line holds a line break or NUL");
  }
  if (!IsWellFormedUtf8(line)) Broken("a line is not well-formed UTF-8");

  std::vector<std::string> fields;
  orvane::SplitFields(line, ":", fields);
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? "" : ":") + fields[i];
  if (joined != line) Broken("the fields of a line do not join back to the line");
  const std::size_t colons = static_cast<std::size_t>(std::count(line.begin(), line.end(), ':'));
  // Joining alone would miss an unsplit "a:b" or an empty list for an empty line, which must give
  // one empty field.
  if (fields.size() != colons + 1) Broken("a line with n colons gives other than n + 1 fields");

  for (const std::string& field : fields) {
    const std::optional<std::int32_t> value = orvane::ParseInt32(field);
    // Longer fields still go through ParseInt32, just without the comparison. Two refusals count
    // as agreement.
    if (field.size() <= kReferenceLength && value != ReferenceInt32(field)) {
      Broken("ParseInt32 and the reference disagree on '" + field + "'");
    }
  }
}

void CheckLoader(std::span<const std::uint8_t> bytes) {
  const std::string directory = "/fuzz/anim";
  orvane::fuzz::MemoryFiles files;
  files.Put(orvane::SourceFolder(directory).CenterListPath(),
            std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  orvane::IndexStream index;
  orvane::DataStream data;
  const std::string listName =
      orvane::DisplayPath(orvane::SourceFolder(directory).CenterListPath()) + ": line ";
  try {
    // Only BitmapError's and other failures derived from Error are caught below; anything else
    // escapes and ends the run as a finding.
    orvane::LoadAnimation(orvane::SourceFolder(directory), orvane::kAnimationTypes[0], index, data,
                          nullptr, nullptr, files);
  } catch (const orvane::Error& error) {
    if (std::string(error.what()).rfind(listName, 0) != 0) {
      Broken(std::string("a centre-list failure that does not name the file and line: ") +
             error.what());
    }
    return;
  }
  // Even with no frames the index must hold a record for each of the type's 110 actions.
  if (!data.Empty() || index.Size() != 110 * orvane::kIndexRecordSize) {
    Broken("a directory without frames loaded something");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const std::string& line : orvane::SplitTextLines(bytes)) CheckLine(line);
  CheckLoader(bytes);
  return 0;
}
