#pragma once
// Private to the PNG reader: a zlib inflater that hands out its output a piece at a time, so a
// picture's rows can be taken one by one without the whole inflated stream ever being held. It
// keeps the last 32 KiB it produced (all a deflate copy can reach back) and nothing else; every
// code, length and distance is checked before it is used, and the Adler-32 is summed over the
// output as it comes.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/png_zlib.h"

namespace orvane::png {

class StreamInflater {
 public:
  // `pieces` are the stream's bytes in order (a PNG's IDAT chunks' data), read where they lie.
  // REQUIRES: the pieces outlive the inflater.
  explicit StreamInflater(std::span<const std::span<const std::uint8_t>> pieces);

  // Fills `out` whole with the stream's next bytes: kDone when it did, kTooShort when the stream
  // ends (or its bytes run out) first, kCorrupt when it is not sound deflate data.
  Decoded Fill(std::span<std::uint8_t> out);

  // After the last Fill: kDone when the stream ends here and its Adler-32 matches; kTooLong when
  // it would make more bytes; kBadChecksum when the checksum is missing or wrong; kCorrupt else.
  Decoded Finish();

 private:
  // A canonical Huffman code as a table indexed by the next `bits` input bits (least significant
  // first): each entry the symbol << 4 | its code length, or 0 for no code.
  struct Code {
    std::vector<std::uint16_t> table;
    unsigned bits = 1;
  };
  enum class State { kHeader, kStored, kCoded, kEnd };

  std::size_t Produce(std::uint8_t* out, std::size_t wanted);
  bool StartBlock();
  bool ReadDynamicCodes();
  bool Build(std::span<const std::uint8_t> lengths, Code& code);
  bool Decode(const Code& code, unsigned& symbol);
  bool StartCopy(unsigned lengthSymbol);
  void Put(std::uint8_t byte, std::uint8_t* out, std::size_t& made);

  // The bit reader. Bytes past the input's end read as zeros and are counted, so that using one
  // of their bits is known for running out.
  std::uint8_t NextByte();
  void Refill();
  bool Bits(unsigned count, std::uint32_t& value);
  bool Drop(unsigned count);

  std::span<const std::span<const std::uint8_t>> pieces_;
  std::size_t piece_ = 0;
  std::size_t inPiece_ = 0;
  std::uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
  unsigned madeUpBytes_ = 0;  // zero bytes in the bit buffer that lie past the input

  State state_ = State::kHeader;
  bool lastBlock_ = false;
  bool headerRead_ = false;
  Decoded failure_ = Decoded::kDone;
  std::uint32_t storedLeft_ = 0;
  std::uint32_t copyLeft_ = 0;
  std::uint32_t copyDistance_ = 0;
  Code literals_;
  Code distances_;

  std::vector<std::uint8_t> window_;  // the last 32 KiB made, as a ring
  std::uint64_t made_ = 0;            // bytes made so far
  std::uint32_t adler_ = 1;
};

}  // namespace orvane::png
