// The PNG reader's two inflaters: streams built bit by bit here (stored, fixed-code and own-code
// blocks), taken whole into a buffer of the size asked for, and in small pieces from input split
// in every way, and every way a stream can be unsound.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/png_inflate.h"
#include "image/png_writer.h"
#include "image/png_zlib.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using png::Decoded;

// Writes deflate's bit order: fields from the low bit up, Huffman codes from their top bit.
class BitWriter {
 public:
  void Field(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1u);
  }
  // A symbol of the fixed literal/length code.
  void Fixed(unsigned symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    Code(0xC0 + symbol - 280, 8);
  }
  // A stored block of `data` (at most 65535 bytes).
  void Stored(const Bytes& data, bool last) {
    Field(last ? 1 : 0, 1);
    Field(0, 2);
    Align();
    Field(static_cast<std::uint32_t>(data.size()), 16);
    Field(static_cast<std::uint32_t>(data.size()) ^ 0xFFFFu, 16);
    for (const std::uint8_t byte : data) Field(byte, 8);
  }
  void Align() {
    while (used_ != 0) Bit(0);
  }
  Bytes Done() {
    Align();
    return bytes_;
  }

 private:
  void Bit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

// A zlib stream of deflate data made by `write`, ending with the Adler-32 of `inflated`.
Bytes Zlib(const std::function<void(BitWriter&)>& write, const Bytes& inflated) {
  BitWriter bits;
  write(bits);
  Bytes stream = {0x78, 0x01};
  const Bytes deflated = bits.Done();
  stream.insert(stream.end(), deflated.begin(), deflated.end());
  const std::uint32_t adler = png::Adler32(inflated);
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Varied(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// An own-code block making "abbbb": literals 'a', 'b', end of block and length 3 have 2-bit
// codes, distance 1 the only distance code. The code-length code gives 0, 1, 2 and 18 (a run of
// zeros) 2-bit codes each.
void OwnCodeBlock(BitWriter& bits, bool spoilCodeLengths) {
  bits.Field(1, 1);
  bits.Field(2, 2);
  bits.Field(258 - 257, 5);  // literal/length codes 0..257
  bits.Field(0, 5);          // one distance code
  bits.Field(18 - 4, 4);     // code-length code lengths for the first 18 in the order below
  // In the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18, 0, 2 and 1 take 2 bits; a
  // spoilt one gives 16 too, so that five codes of 2 bits are more than two bits can tell.
  const unsigned lengths[18] = {
      spoilCodeLengths ? 2u : 0u, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (const unsigned length : lengths) bits.Field(length, 3);
  // Code-length code: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
  const auto zeros = [&](unsigned count) {
    bits.Code(3, 2);
    bits.Field(count - 11, 7);
  };
  zeros(97);        // 0..96
  bits.Code(2, 2);  // 'a'
  bits.Code(2, 2);  // 'b'
  zeros(138);       // 99..236
  zeros(19);        // 237..255
  bits.Code(2, 2);  // 256
  bits.Code(2, 2);  // 257
  bits.Code(1, 2);  // distance code 0: 1 bit
  // Literal code: 'a' 00, 'b' 01, 256 10, 257 11; distance 0: 0.
  bits.Code(0, 2);
  bits.Code(1, 2);
  bits.Code(3, 2);
  bits.Code(0, 1);
  bits.Code(2, 2);
}

struct Case {
  const char* name;
  Bytes stream;
  std::size_t wanted;   // bytes asked for, in pieces
  Decoded outcome;      // of the Fill that fails, or of Finish; of the whole inflating
  Bytes inflated = {};  // what the pieces hold, when every Fill succeeds
};

std::vector<Case> Cases() {
  const Bytes hello = Text("hello");
  const Bytes far = Varied(32768);
  Bytes farCopied = far;
  farCopied.insert(farCopied.end(), far.begin(), far.begin() + 258 + 3);
  const auto fixedAbc = [](BitWriter& bits) {
    bits.Field(1, 1);
    bits.Field(1, 2);
    for (const char c : std::string("abc")) bits.Fixed(static_cast<unsigned>(c));
    bits.Fixed(259);  // length 5
    bits.Code(2, 5);  // distance 3
    bits.Fixed(256);
  };
  Bytes truncatedStored = Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello);
  truncatedStored.resize(truncatedStored.size() - 4 - 2);
  Bytes truncatedFixed = Zlib(fixedAbc, Text("abcabcab"));
  truncatedFixed.resize(4);
  Bytes noChecksum = Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello);
  noChecksum.resize(noChecksum.size() - 4);
  Bytes wrongChecksum = Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello);
  wrongChecksum.back() ^= 1;
  Bytes presetDictionary = Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello);
  presetDictionary[1] = 0x20;  // FDICT; the check bits still hold: 0x7820 % 31 == 0
  Bytes badLengthCheck = Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello);
  badLengthCheck[5] ^= 1;

  return {
      {"stored blocks, an empty one first",
       Zlib(
           [&](BitWriter& b) {
             b.Stored({}, false);
             b.Stored(hello, true);
           },
           hello),
       5, Decoded::kDone, hello},
      {"fixed codes, a copy longer than its distance", Zlib(fixedAbc, Text("abcabcab")), 8,
       Decoded::kDone, Text("abcabcab")},
      {"own codes", Zlib([](BitWriter& b) { OwnCodeBlock(b, false); }, Text("abbbb")), 5,
       Decoded::kDone, Text("abbbb")},
      {"a copy reaching back the whole window, across pieces",
       Zlib(
           [&](BitWriter& b) {
             b.Stored(far, false);
             b.Field(1, 1);
             b.Field(1, 2);
             b.Fixed(285);       // length 258
             b.Code(29, 5);      // distances 24577..32768: 13 extra bits
             b.Field(8191, 13);  // 32768
             b.Fixed(257);       // length 3
             b.Code(29, 5);
             b.Field(8191, 13);  // 32768 again: now the bytes after those the first copy took
             b.Fixed(256);
           },
           farCopied),
       farCopied.size(), Decoded::kDone, farCopied},
      {"a distance beyond what was made",
       Zlib(
           [](BitWriter& b) {
             b.Field(1, 1);
             b.Field(1, 2);
             b.Fixed('a');
             b.Fixed(257);
             b.Code(1, 5);  // distance 2
             b.Fixed(256);
           },
           Text("aaaa")),
       4, Decoded::kCorrupt},
      {"literal/length symbol 286",
       Zlib(
           [](BitWriter& b) {
             b.Field(1, 1);
             b.Field(1, 2);
             b.Fixed(286);
           },
           {}),
       1, Decoded::kCorrupt},
      {"distance symbol 30",
       Zlib(
           [](BitWriter& b) {
             b.Field(1, 1);
             b.Field(1, 2);
             b.Fixed('a');
             b.Fixed(257);
             b.Code(30, 5);
           },
           {}),
       4, Decoded::kCorrupt},
      {"more code lengths than their code can hold",
       Zlib([](BitWriter& b) { OwnCodeBlock(b, true); }, Text("abbbb")), 5, Decoded::kCorrupt},
      {"block type 3", Zlib([](BitWriter& b) { b.Field(7, 3); }, {}), 1, Decoded::kCorrupt},
      {"a stored block's length against its complement", badLengthCheck, 5, Decoded::kCorrupt},
      {"a preset dictionary", presetDictionary, 5, Decoded::kCorrupt},
      {"the bytes end inside a stored block", truncatedStored, 5, Decoded::kTooShort},
      {"the bytes end inside a code", truncatedFixed, 8, Decoded::kTooShort},
      {"the last block ends before the bytes asked for",
       Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello), 6, Decoded::kTooShort},
      {"data past the bytes asked for", Zlib([&](BitWriter& b) { b.Stored(hello, true); }, hello),
       4, Decoded::kTooLong, Text("hell")},
      {"no checksum after the last block", noChecksum, 5, Decoded::kBadChecksum, hello},
      {"a wrong checksum", wrongChecksum, 5, Decoded::kBadChecksum, hello},
  };
}

// Inflates `pieces` in pieces of up to 7 bytes, up to `wanted` bytes, then finishes.
Decoded Inflate(std::span<const std::span<const std::uint8_t>> pieces, std::size_t wanted,
                Bytes& inflated) {
  png::StreamInflater inflater(pieces);
  inflated.clear();
  for (std::size_t at = 0; at < wanted;) {
    Bytes piece(std::min<std::size_t>(7, wanted - at));
    const Decoded filled = inflater.Fill(piece);
    if (filled != Decoded::kDone) return filled;
    inflated.insert(inflated.end(), piece.begin(), piece.end());
    at += piece.size();
  }
  return inflater.Finish();
}

TEST(PngStreamInflater, MakesSoundStreamsAndRefusesUnsoundOnes) {
  for (const Case& c : Cases()) {
    // The stream whole, and split into input pieces of 1 and 3 bytes.
    for (const std::size_t split : {c.stream.size(), std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", input in pieces of " + std::to_string(split));
      std::vector<std::span<const std::uint8_t>> pieces;
      for (std::size_t at = 0; at < c.stream.size(); at += split) {
        pieces.push_back(std::span(c.stream).subspan(at, std::min(split, c.stream.size() - at)));
      }
      Bytes inflated;
      EXPECT_EQ(Inflate(pieces, c.wanted, inflated), c.outcome);
      if (!c.inflated.empty()) {
        EXPECT_EQ(inflated, c.inflated);
      }
    }
  }
}

// The whole inflater, into a buffer of exactly the bytes asked for, comes to the same outcome,
// but for a few unsound streams it refuses another way: input that ends early reads as corrupt
// (no more can come), and symbols 286 and 287 are taken for copies of 258 bytes, more than the
// byte asked for. A stream found too long leaves the buffer unspecified.
TEST(PngWholeInflater, MakesSoundStreamsAndRefusesUnsoundOnes) {
  const std::map<std::string, Decoded> refusedOtherwise = {
      {"literal/length symbol 286", Decoded::kTooLong},
      {"the bytes end inside a stored block", Decoded::kCorrupt},
      {"the bytes end inside a code", Decoded::kCorrupt},
  };
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto other = refusedOtherwise.find(c.name);
    const Decoded outcome = other == refusedOtherwise.end() ? c.outcome : other->second;
    Bytes inflated(c.wanted);
    EXPECT_EQ(png::Inflate(c.stream, inflated), outcome);
    if (!c.inflated.empty() && outcome != Decoded::kTooLong) {
      EXPECT_EQ(inflated, c.inflated);
    }
  }
}

// The image data of PNG files stb_image_write compresses (fixed codes, copies of every length
// and distance) inflates, a row at a time, to what the whole inflater makes of it.
TEST(PngStreamInflater, AgreesWithTheWholeInflaterOnCompressedPictures) {
  for (const std::uint32_t side : {1u, 37u, 300u}) {
    SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side));
    Bytes rgba(std::size_t{side} * side * 4);
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      rgba[i] = static_cast<std::uint8_t>(i / 4 % side + ((noise >> 16) & 3) * (i / 4 % 5));
    }
    const Bytes file = EncodePngRgba(side, side, rgba);
    const std::size_t at = 8 + 25;  // after the signature and the IHDR chunk: the one IDAT
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    const std::span<const std::uint8_t> stream(file.data() + at + 8, length);
    const std::size_t stride = 1 + std::size_t{side} * 4;
    Bytes whole(stride * side);
    ASSERT_EQ(png::Inflate(stream, whole), Decoded::kDone);

    const std::span<const std::uint8_t> pieces[] = {stream};
    png::StreamInflater inflater(pieces);
    Bytes byRows;
    Bytes row(stride);
    for (std::uint32_t y = 0; y < side; ++y) {
      ASSERT_EQ(inflater.Fill(row), Decoded::kDone) << "row " << y;
      byRows.insert(byRows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(inflater.Finish(), Decoded::kDone);
    EXPECT_EQ(byRows, whole);
  }
}

}  // namespace
}  // namespace orvane
