// Deflate as RFC 1951 defines it, behind the zlib wrapper of RFC 1950: stored blocks, blocks
// with the fixed codes and blocks with codes of their own. Codes are looked up in one table per
// code, indexed by as many input bits as the code's longest length.

#include "image/png_inflate.h"

#include <algorithm>

namespace orvane::png {
namespace {

// Matches the farthest distance a code can give: base 24577 plus 13 extra bits, 24577 + 8191 =
// 32768.
constexpr std::size_t kWindow = 32768;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kEndOfBlock = 256;

// Lengths of symbols 257..285 (base and extra bits) and distances of symbols 0..29.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
// Symbol 266 is entry 9: base 13 with one extra bit, so it stands for a length of 13 or 14.
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths of the code-length code.
constexpr std::uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

StreamInflater::StreamInflater(std::span<const std::span<const std::uint8_t>> pieces)
    : pieces_(pieces), window_(kWindow) {}

// Reads the pieces as one run of bytes, stepping over empty ones. Past the end it supplies zeros
// and counts them, so that a table lookup near the end can peek further than the input goes; Drop
// notices if such bits are really used.
std::uint8_t StreamInflater::NextByte() {
  while (piece_ < pieces_.size() && inPiece_ == pieces_[piece_].size()) {
    ++piece_;
    inPiece_ = 0;
  }
  if (piece_ == pieces_.size()) {
    ++madeUpBytes_;
    return 0;
  }
  return pieces_[piece_][inPiece_++];
}

// Leaves 57 to 64 bits held. The largest single request is 16 bits, so one refill is enough for
// any read or lookup.
void StreamInflater::Refill() {
  while (bitCount_ <= 56) {
    bitBuffer_ |= std::uint64_t{NextByte()} << bitCount_;
    bitCount_ += 8;
  }
}

bool StreamInflater::Drop(unsigned count) {
  bitBuffer_ >>= count;
  bitCount_ -= count;
  // Made-up bytes are the last in the buffer, so real bits are used up first. With 20 bits held
  // and 2 made-up bytes, dropping 4 leaves 16 and is fine; dropping 5 leaves 15 and fails.
  if (bitCount_ >= madeUpBytes_ * 8u) return true;
  failure_ = Decoded::kTooShort;  // a bit was used that the input does not have
  return false;
}

// A count of 0 is allowed and gives 0, which symbols without extra bits rely on.
bool StreamInflater::Bits(unsigned count, std::uint32_t& value) {
  if (bitCount_ < count) Refill();
  value = static_cast<std::uint32_t>(bitBuffer_ & ((std::uint64_t{1} << count) - 1));
  return Drop(count);
}

// Builds the lookup table of a canonical code from its code lengths, which must not exceed 15. A
// code that leaves room unused is accepted; its free slots stay 0 and fail when Decode meets them.
bool StreamInflater::Build(std::span<const std::uint8_t> lengths, Code& code) {
  unsigned counts[kMaxCodeBits + 1] = {};
  for (const std::uint8_t length : lengths) ++counts[length];
  // Length 0 means the symbol has no code; counting those would shift the first code of each
  // length.
  counts[0] = 0;
  // At least 1, so a code without symbols still gets a table, of two empty slots.
  unsigned longest = 1;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    if (counts[bits] > 0) longest = bits;
  }
  // The first code of each length; more codes of a length than it has room for are refused.
  unsigned next[kMaxCodeBits + 2] = {};
  unsigned first = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    // Lengths 1, 2, 2 give first codes 0 for length 1 and (0 + 1) << 1 = 2 for length 2, so the
    // codes are 0, 10 and 11. That fills the code exactly, and passes the check below.
    first = (first + counts[bits - 1]) << 1;
    next[bits] = first;
    if (first + counts[bits] > (1u << bits)) {
      failure_ = Decoded::kCorrupt;
      return false;
    }
  }
  code.bits = longest;
  code.table.assign(std::size_t{1} << longest, 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const unsigned value = next[length]++;
    unsigned reversed = 0;  // codes are sent most significant bit first
    for (unsigned bit = 0; bit < length; ++bit)
      reversed |= ((value >> bit) & 1u) << (length - 1 - bit);
    // The length is at least 1 here, so no assigned entry is 0 and 0 can mark a free slot.
    const auto entry = static_cast<std::uint16_t>((symbol << 4) | length);
    // Repeats the entry for every value of the bits after the code: in a table of 3 bits, the
    // 1-bit code 0 fills slots 0, 2, 4 and 6.
    for (std::size_t at = reversed; at < code.table.size(); at += std::size_t{1} << length) {
      code.table[at] = entry;
    }
  }
  return true;
}

bool StreamInflater::Decode(const Code& code, unsigned& symbol) {
  if (bitCount_ < code.bits) Refill();
  const std::uint16_t entry = code.table[bitBuffer_ & ((std::uint64_t{1} << code.bits) - 1)];
  if (entry == 0) {
    // A free slot found with the help of made-up bits means the input ran out; otherwise the data
    // itself is wrong.
    failure_ = bitCount_ - code.bits < madeUpBytes_ * 8u ? Decoded::kTooShort : Decoded::kCorrupt;
    return false;
  }
  symbol = entry >> 4;
  return Drop(entry & 15u);
}

bool StreamInflater::ReadDynamicCodes() {
  std::uint32_t literalCount = 0;
  std::uint32_t distanceCount = 0;
  std::uint32_t lengthCodeCount = 0;
  if (!Bits(5, literalCount) || !Bits(5, distanceCount) || !Bits(4, lengthCodeCount)) return false;
  literalCount += 257;
  distanceCount += 1;
  lengthCodeCount += 4;
  // The 5-bit fields can say up to 288 and 32; these limits also keep the total within the 316
  // entries of `lengths`.
  if (literalCount > 286 || distanceCount > 30) {
    failure_ = Decoded::kCorrupt;
    return false;
  }
  std::array<std::uint8_t, 19> lengthCodeLengths{};
  for (std::uint32_t i = 0; i < lengthCodeCount; ++i) {
    std::uint32_t length = 0;
    if (!Bits(3, length)) return false;
    lengthCodeLengths[kLengthOrder[i]] = static_cast<std::uint8_t>(length);
  }
  Code lengthCode;
  if (!Build(lengthCodeLengths, lengthCode)) return false;

  std::array<std::uint8_t, 286 + 30> lengths{};
  const std::uint32_t total = literalCount + distanceCount;
  // Literal and distance lengths form one sequence, so a repeat may run from the first set into
  // the second; they are split at the end.
  for (std::uint32_t at = 0; at < total;) {
    unsigned symbol = 0;
    if (!Decode(lengthCode, symbol)) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint32_t repeat = 0;
    std::uint8_t value = 0;
    // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11
    // to 138 zeros.
    if (symbol == 16) {
      if (at == 0) {
        failure_ = Decoded::kCorrupt;  // nothing to repeat
        return false;
      }
      value = lengths[at - 1];
      if (!Bits(2, repeat)) return false;
      repeat += 3;
    } else if (symbol == 17) {
      if (!Bits(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!Bits(7, repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - at) {
      failure_ = Decoded::kCorrupt;
      return false;
    }
    std::fill_n(lengths.begin() + at, repeat, value);
    at += repeat;
  }
  if (lengths[kEndOfBlock] == 0) {
    failure_ = Decoded::kCorrupt;  // a block that could never end
    return false;
  }
  const std::span<const std::uint8_t> all(lengths.data(), total);
  return Build(all.first(literalCount), literals_) && Build(all.subspan(literalCount), distances_);
}

bool StreamInflater::StartBlock() {
  // At this point lastBlock_ still describes the block just finished.
  if (lastBlock_) {
    state_ = State::kEnd;
    return true;
  }
  std::uint32_t last = 0;
  std::uint32_t type = 0;
  if (!Bits(1, last) || !Bits(2, type)) return false;
  lastBlock_ = last == 1;
  switch (type) {
    case 0: {
      std::uint32_t length = 0;
      std::uint32_t complement = 0;
      // Stored data starts at a byte boundary. The buffer is filled in whole bytes, so the
      // remainder is what is left of the current byte: 5 bits if the block header began it.
      if (!Drop(bitCount_ % 8) || !Bits(16, length) || !Bits(16, complement)) return false;
      if ((length ^ 0xFFFFu) != complement) {
        failure_ = Decoded::kCorrupt;
        return false;
      }
      storedLeft_ = length;
      state_ = State::kStored;
      return true;
    }
    case 1: {
      // The fixed code needs all 288 symbols and 32 distances to be complete, though 286, 287 and
      // distances 30 and 31 stand for nothing; StartCopy refuses them.
      std::array<std::uint8_t, 288> literalLengths{};
      std::fill(literalLengths.begin(), literalLengths.begin() + 144, 8);
      std::fill(literalLengths.begin() + 144, literalLengths.begin() + 256, 9);
      std::fill(literalLengths.begin() + 256, literalLengths.begin() + 280, 7);
      std::fill(literalLengths.begin() + 280, literalLengths.end(), 8);
      std::array<std::uint8_t, 32> distanceLengths{};
      distanceLengths.fill(5);
      if (!Build(literalLengths, literals_) || !Build(distanceLengths, distances_)) return false;
      state_ = State::kCoded;
      return true;
    }
    case 2:
      if (!ReadDynamicCodes()) return false;
      state_ = State::kCoded;
      return true;
    default:
      failure_ = Decoded::kCorrupt;
      return false;
  }
}

// Reads a copy's length and distance and records them; Produce does the copying, which may span
// several calls. The symbol must be above 256, or the subtraction wraps.
bool StreamInflater::StartCopy(unsigned lengthSymbol) {
  const unsigned lengthIndex = lengthSymbol - 257;
  if (lengthIndex >= 29) {
    failure_ = Decoded::kCorrupt;
    return false;
  }
  std::uint32_t extra = 0;
  if (!Bits(kLengthExtra[lengthIndex], extra)) return false;
  const std::uint32_t length = kLengthBase[lengthIndex] + extra;
  unsigned distanceSymbol = 0;
  if (!Decode(distances_, distanceSymbol)) return false;
  if (distanceSymbol >= 30) {
    failure_ = Decoded::kCorrupt;
    return false;
  }
  if (!Bits(kDistanceExtra[distanceSymbol], extra)) return false;
  const std::uint32_t distance = kDistanceBase[distanceSymbol] + extra;
  // After 4 bytes a distance of 5 is refused. This also keeps made_ - copyDistance_ from wrapping
  // in Produce.
  if (distance > made_) {
    failure_ = Decoded::kCorrupt;  // reaches back before the stream's first byte
    return false;
  }
  copyLeft_ = length;
  copyDistance_ = distance;
  return true;
}

void StreamInflater::Put(std::uint8_t byte, std::uint8_t* out, std::size_t& made) {
  out[made++] = byte;
  // A later copy reads from the window, since the output of earlier calls is no longer at hand.
  window_[made_++ % kWindow] = byte;
}

// Makes up to `wanted` bytes into `out`; fewer when the stream ends or fails (failure_ says).
std::size_t StreamInflater::Produce(std::uint8_t* out, std::size_t wanted) {
  std::size_t made = 0;
  while (made < wanted && failure_ == Decoded::kDone) {
    if (copyLeft_ > 0) {
      // What does not fit in this request stays in copyLeft_ for the next call.
      const std::size_t run = std::min<std::size_t>(copyLeft_, wanted - made);
      // Goes byte by byte because a copy may overlap its own output: distance 1 and length 5
      // repeat the last byte five times.
      for (std::size_t i = 0; i < run; ++i)
        Put(window_[(made_ - copyDistance_) % kWindow], out, made);
      copyLeft_ -= static_cast<std::uint32_t>(run);
      continue;
    }
    switch (state_) {
      case State::kEnd:
        return made;
      case State::kHeader:
        // The results of StartBlock and StartCopy can be ignored, as each failure sets failure_
        // and so ends the loop.
        StartBlock();
        break;
      case State::kStored: {
        if (storedLeft_ == 0) {
          state_ = State::kHeader;
          break;
        }
        std::uint32_t byte = 0;
        if (!Bits(8, byte)) break;
        --storedLeft_;
        Put(static_cast<std::uint8_t>(byte), out, made);
        break;
      }
      case State::kCoded: {
        unsigned symbol = 0;
        if (!Decode(literals_, symbol)) break;
        if (symbol < kEndOfBlock) {
          Put(static_cast<std::uint8_t>(symbol), out, made);
        } else if (symbol == kEndOfBlock) {
          state_ = State::kHeader;
        } else {
          StartCopy(symbol);
        }
        break;
      }
    }
  }
  return made;
}

Decoded StreamInflater::Fill(std::span<std::uint8_t> out) {
  if (!headerRead_) {
    headerRead_ = true;
    std::uint32_t method = 0;
    std::uint32_t flags = 0;
    if (!Bits(8, method) || !Bits(8, flags)) return Decoded::kCorrupt;
    // Requires deflate, a window of at most 32 KiB, a header divisible by 31 and no preset
    // dictionary. 0x78 0x9C passes: 30876 = 31 * 996.
    const bool sound = (method & 15) == 8 && (method >> 4) <= 7 &&
                       ((method << 8) | flags) % 31 == 0 && (flags & 0x20) == 0;
    if (!sound) failure_ = Decoded::kCorrupt;
  }
  const std::size_t made = Produce(out.data(), out.size());
  // Carried from call to call, so the sum covers the whole output however it is divided.
  adler_ = Adler32(out.first(made), adler_);
  if (made == out.size()) return Decoded::kDone;
  // Too few bytes without a failure means the last block ended early.
  return failure_ == Decoded::kDone ? Decoded::kTooShort : failure_;
}

Decoded StreamInflater::Finish() {
  std::uint8_t more = 0;
  // Asking for one more byte also reads the pending end-of-block code and any empty blocks after
  // it, which brings the input to the checksum. Fill must have run before, as it reads the zlib
  // header.
  if (Produce(&more, 1) == 1) return Decoded::kTooLong;
  if (failure_ != Decoded::kDone) return Decoded::kCorrupt;  // ends inside its last block
  // The checksum follows the last block at a byte boundary, big-endian.
  std::uint32_t stored = 0;
  if (!Drop(bitCount_ % 8)) return Decoded::kBadChecksum;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t byte = 0;
    if (!Bits(8, byte)) return Decoded::kBadChecksum;
    stored = (stored << 8) | byte;
  }
  return stored == adler_ ? Decoded::kDone : Decoded::kBadChecksum;
}

}  // namespace orvane::png
