// Reading a text file as lines, and converting texts to 32-bit integers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// A plain literal is measured up to its first NUL, so a case with a NUL inside passes a
// string_view with its length spelled out: "a\nb\0c\nd" with 7 keeps all seven characters, where
// the bare literal would give three.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// UTF-16 bytes of `units` with the byte order mark of the chosen order in front.
std::vector<std::uint8_t> Utf16(std::initializer_list<char16_t> units, bool bigEndian) {
  // The mark takes the first two bytes, FE FF for high byte first and FF FE for low byte first.
  std::vector<std::uint8_t> bytes =
      bigEndian ? std::vector<std::uint8_t>{0xFE, 0xFF} : std::vector<std::uint8_t>{0xFF, 0xFE};
  for (const char16_t unit : units) {
    // Units go out one by one with no check of surrogates, which lets the cases build lone halves
    // as well as pairs. 0x20AC is stored as 20 AC in big-endian order and as AC 20 in
    // little-endian order.
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

// One input and the lines it must give. The expected lines are UTF-8 whatever the encoding of the
// bytes, and hold no line break characters.
struct SplitCase {
  // Becomes the end of the test's name through the lambdas below. GoogleTest accepts letters,
  // digits and underscores there and refuses a name used twice in one instantiation.
  const char* name;
  std::vector<std::uint8_t> bytes;
  Lines lines;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// contents of its vectors.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Each case given to this fixture runs through both tests below, whole and in pieces, so a new
// case needs no test of its own.
class SplitTextLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextLinesTest, GivesTheLines) {
  EXPECT_EQ(SplitTextLines(GetParam().bytes), GetParam().lines);
}

// Read piece by piece, pieces of every size give the same lines (characters, marks and CR LF
// pairs cut anywhere).
TEST_P(SplitTextLinesTest, GivesTheSameLinesPieceByPiece) {
  const std::vector<std::uint8_t>& bytes = GetParam().bytes;
  // Sizes run from one byte to the whole input. For the four bytes of "a\r\nb", sizes 1 and 2 both
  // part the CR from its LF, and the reader must still count one break. An empty input has no size
  // to try, so the loop does not run for it.
  for (std::size_t size = 1; size <= bytes.size(); ++size) {
    SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
    Lines lines;
    // The callback gets a view, so it copies the line into a string; the comparison after the last
    // piece then needs nothing of the reader's memory.
    TextLineReader reader([&](std::string_view line) { lines.emplace_back(line); });
    for (std::size_t at = 0; at < bytes.size(); at += size) {
      // The last piece takes what is left: seven bytes in pieces of three go in as 3, 3 and 1.
      const std::size_t n = std::min(size, bytes.size() - at);
      // The flag is true for the last piece only. It tells the reader that no later byte can
      // complete an unfinished line or a cut character. In the cases with a NUL, pieces may keep
      // coming after it, and they must add no lines.
      reader.Add(std::span(bytes).subspan(at, n), at + n == bytes.size());
    }
    EXPECT_EQ(lines, GetParam().lines);
  }
}

// A break ends a line, so text after the last break counts as a line only if there is some.
// "a\n\n\r\n\rb\n\n" gives "a", then an empty line each for the LF, the CR LF and the CR, then "b"
// and one more empty line.
INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitTextLinesTest,
    ::testing::Values(
        SplitCase{"Empty", Bytes(""), {}}, SplitCase{"NoBreak", Bytes("3:0"), {"3:0"}},
        SplitCase{"Lf", Bytes("a\nb"), {"a", "b"}}, SplitCase{"Cr", Bytes("a\rb"), {"a", "b"}},
        SplitCase{"CrLfIsOneBreak", Bytes("a\r\nb"), {"a", "b"}},
        SplitCase{"LfCrIsTwoBreaks", Bytes("a\n\rb"), {"a", "", "b"}},
        SplitCase{"Mixed", Bytes("a\rb\nc\r\nd"), {"a", "b", "c", "d"}},
        SplitCase{"TrailingBreakStartsNoLine", Bytes("a\nb\n"), {"a", "b"}},
        SplitCase{"TrailingCrLfStartsNoLine", Bytes("a\r\n"), {"a"}},
        SplitCase{"OnlyABreakIsOneEmptyLine", Bytes("\n"), {""}},
        SplitCase{"EmptyLinesInsideCount", Bytes("a\n\n\r\n\rb\n\n"), {"a", "", "", "", "b", ""}},
        SplitCase{"CrThenCrLf", Bytes("a\r\r\nb"), {"a", "", "b"}},
        SplitCase{"NulEndsTheText", Bytes(std::string_view("a\nb\0c\nd", 7)), {"a", "b"}},
        SplitCase{"NulRightAfterABreak", Bytes(std::string_view("a\n\0b", 4)), {"a"}}),
    [](const auto& info) { return info.param.name; });

// The mark at the front picks the decoding, and the same text must come out as UTF-8: the unit
// 0x20AC becomes E2 82 AC, and the pair D83D DE00 becomes the one character U+1F600, F0 9F 98 80.
// Some literals are split in two because a hex escape takes in every hex digit that follows:
// "\xE9" directly before "cd" would be read as one long escape.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SplitTextLinesTest,
    ::testing::Values(
        SplitCase{"Utf8BomSkipped",
                  Bytes("\xEF\xBB\xBF"
                        "3:0\nx:\xC3\xA9"),
                  {"3:0", "x:\xC3\xA9"}},
        SplitCase{"Utf8BomAlone", Bytes("\xEF\xBB\xBF"), {}},
        SplitCase{"Utf8NulEnds",
                  Bytes(std::string_view("\xEF\xBB\xBF"
                                         "a\0b",
                                         6)),
                  {"a"}},
        SplitCase{
            "Utf8FourByteCharacter", Bytes("\xEF\xBB\xBF\xF0\x9F\x98\x80"), {"\xF0\x9F\x98\x80"}},
        SplitCase{"Utf16LeBom",
                  Utf16({u'3', u':', u'0', u'\r', u'\n', u'y', u':', 0x00E9}, false),
                  {"3:0", "y:\xC3\xA9"}},
        SplitCase{"Utf16BeBom",
                  Utf16({u'3', u':', u'0', u'\n', u'x', u':', 0x20AC}, true),
                  {"3:0", "x:\xE2\x82\xAC"}},
        SplitCase{"Utf16SurrogatePair",
                  Utf16({0xD83D, 0xDE00, u'a'}, false),
                  {"\xF0\x9F\x98\x80"
                   "a"}},
        SplitCase{"Utf16NulUnitEnds", Utf16({u'a', u'\n', u'b', 0, u'c'}, true), {"a", "b"}},
        // Without a mark each byte is one Windows-1252 character: 0xE9 is e-acute, 0x80 the
        // euro sign, 0xFF y-diaeresis.
        SplitCase{"AnsiHighBytes", Bytes("\xE9\x80\n\xFF"), {"\xC3\xA9\xE2\x82\xAC", "\xC3\xBF"}},
        // Plain characters on both sides of others, in one line.
        SplitCase{"AnsiPlainAroundHighBytes",
                  Bytes("ab\xE9"
                        "cd\ne"),
                  {"ab\xC3\xA9"
                   "cd",
                   "e"}},
        SplitCase{"Utf8PlainAroundOthers",
                  Bytes("\xEF\xBB\xBF"
                        "ab\xC3\xA9"
                        "cd\r\ne\xE2\x82\xAC"),
                  {"ab\xC3\xA9"
                   "cd",
                   "e\xE2\x82\xAC"}},
        // A single FF or FE byte is not a mark.
        SplitCase{"AnsiLoneFf",
                  Bytes("\xFF"
                        "a"),
                  {"\xC3\xBF"
                   "a"}}),
    [](const auto& info) { return info.param.name; });

// Ill-formed sequences become U+FFFD (EF BF BD) and decoding goes on after them.
INSTANTIATE_TEST_SUITE_P(
    IllFormed, SplitTextLinesTest,
    ::testing::Values(
        SplitCase{"Utf8StrayContinuation",
                  Bytes("\xEF\xBB\xBF"
                        "a\x80"
                        "b"),
                  {"a\xEF\xBF\xBD"
                   "b"}},
        SplitCase{"Utf8TruncatedAtEnd",
                  Bytes("\xEF\xBB\xBF"
                        "a\xE2\x82"),
                  {"a\xEF\xBF\xBD"}},
        SplitCase{"Utf8TruncatedBeforeBreak", Bytes("\xEF\xBB\xBF\xC3\nb"), {"\xEF\xBF\xBD", "b"}},
        SplitCase{"Utf8Overlong",
                  Bytes("\xEF\xBB\xBF\xC0\x80"
                        "a"),
                  {"\xEF\xBF\xBD\xEF\xBF\xBD"
                   "a"}},
        SplitCase{"Utf8OverlongNulDoesNotEnd",
                  Bytes("\xEF\xBB\xBF\xE0\x80\x80"
                        "a"),
                  {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                   "a"}},
        SplitCase{"Utf8Surrogate",
                  Bytes("\xEF\xBB\xBF\xED\xA0\x80"),
                  {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        SplitCase{"Utf8AboveUnicode",
                  Bytes("\xEF\xBB\xBF\xF4\x90\x80\x80"),
                  {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        SplitCase{"Utf8InvalidLeadByte",
                  Bytes("\xEF\xBB\xBF\xFF"
                        "a"),
                  {"\xEF\xBF\xBD"
                   "a"}},
        SplitCase{"Utf16LoneHighSurrogate",
                  Utf16({0xD800, u'a'}, false),
                  {"\xEF\xBF\xBD"
                   "a"}},
        SplitCase{"Utf16LoneLowSurrogate",
                  Utf16({0xDC00, u'a'}, true),
                  {"\xEF\xBF\xBD"
                   "a"}},
        SplitCase{"Utf16HighSurrogateAtEnd", Utf16({u'a', 0xDBFF}, false), {"a\xEF\xBF\xBD"}},
        SplitCase{"Utf16OddByteAtEnd",
                  Bytes(std::string_view("\xFF\xFE"
                                         "a\0b",
                                         5)),
                  {"a\xEF\xBF\xBD"}}),
    [](const auto& info) { return info.param.name; });

TEST(SplitTextLinesLong, KeepsAVeryLongLineWhole) {
  const std::string longLine(100000, '7');
  const Lines lines = SplitTextLines(Bytes("1:" + longLine + "\r\nx:1"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1:" + longLine);
  EXPECT_EQ(lines[1], "x:1");
}

TEST(TextLineReader, ALineBeyondTheLimitIsReportedWhileItGrows) {
  Lines lines;
  // Stays 0 if the limit's callback is not called, so the final check for 1 also proves that it
  // ran after the first line was delivered.
  std::size_t reportedAfter = 0;
  TextLineReader reader([&](std::string_view line) { lines.emplace_back(line); }, 8,
                        [&] {
                          reportedAfter = lines.size();
                          throw std::length_error("long");
                        });
  // The first line has exactly 8 characters and must pass, so the limit is inclusive. The second
  // is already too long at its ninth character and has no break after it.
  const auto text = Bytes("12345678\n123456789" + std::string(1000, 'x'));
  // The exception thrown in the callback must come out of Add unchanged. No part of the long line
  // may reach the line callback, hence the single line expected below.
  EXPECT_THROW(reader.Add(text, true), std::length_error);
  EXPECT_EQ(lines, Lines{"12345678"});
  EXPECT_EQ(reportedAfter, 1u);
}

// ---- ParseInt32 -----------------------------------------------------------------------------

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;  // nothing: not an integer
};
// The quotes make leading and trailing spaces visible, as in '5 ' and '   '.
void PrintTo(const IntCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class ParseInt32Test : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseInt32Test, ReadsOrRefuses) {
  // Both sides are optionals, so one comparison covers a wrong value, a refusal of a good text and
  // a value given for a bad one.
  EXPECT_EQ(ParseInt32(GetParam().text), GetParam().value) << "text: '" << GetParam().text << "'";
}

// Hex digits give a 32-bit pattern, so $FFFFFFFF is -1 while decimal stops at 2147483647. A minus
// sign then negates that pattern: -$FFFFFFFF is 1, and -0x80000000 wraps back to the minimum.
// Leading zeros do not count towards the size.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseInt32Test,
    ::testing::Values(
        IntCase{"0", 0}, IntCase{"-12", -12}, IntCase{"+40", 40}, IntCase{"007", 7},
        IntCase{"-0", 0}, IntCase{"   5", 5}, IntCase{" -5", -5}, IntCase{"2147483647", 2147483647},
        IntCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
        IntCase{"+2147483647", 2147483647}, IntCase{"00000000002147483647", 2147483647},
        IntCase{"$1F", 31}, IntCase{"$ff", 255}, IntCase{"x10", 16}, IntCase{"X10", 16},
        IntCase{"0x7fffffff", 2147483647}, IntCase{"0X7FFFFFFF", 2147483647},
        IntCase{"$FFFFFFFF", -1}, IntCase{"$80000000", std::numeric_limits<std::int32_t>::min()},
        IntCase{"$000000000001", 1}, IntCase{"-$1", -1}, IntCase{"+$1", 1},
        IntCase{"-0x80000000", std::numeric_limits<std::int32_t>::min()}, IntCase{"-$FFFFFFFF", 1},
        IntCase{"  -x10", -16}, IntCase{"0x0", 0}));

// Spaces are allowed in front only, before the sign, and a tab is not one of them. A sign or
// prefix needs a digit after it, and just one zero may stand before the x. $100000000 needs 33
// bits and is refused, not cut to 0.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseInt32Test,
    ::testing::Values(
        IntCase{"", std::nullopt}, IntCase{"   ", std::nullopt}, IntCase{"+", std::nullopt},
        IntCase{"-", std::nullopt}, IntCase{"x", std::nullopt}, IntCase{"$", std::nullopt},
        IntCase{"-$", std::nullopt}, IntCase{"0x", std::nullopt}, IntCase{"+-1", std::nullopt},
        IntCase{"--1", std::nullopt}, IntCase{"- 1", std::nullopt}, IntCase{"5 ", std::nullopt},
        IntCase{"\t5", std::nullopt}, IntCase{"1e3", std::nullopt}, IntCase{"12a", std::nullopt},
        IntCase{"1.0", std::nullopt}, IntCase{"2147483648", std::nullopt},
        IntCase{"-2147483649", std::nullopt}, IntCase{"99999999999999999999", std::nullopt},
        IntCase{"$100000000", std::nullopt}, IntCase{"$G", std::nullopt},
        IntCase{"0x-1", std::nullopt}, IntCase{"$ 1", std::nullopt}, IntCase{"00x1", std::nullopt},
        IntCase{"0b101", std::nullopt},
        IntCase{"\xEF\xBC\x91", std::nullopt}));  // a full-width digit one

}  // namespace
}  // namespace orvane
