#pragma once
// A small PNG writer for the tests: every colour type and bit depth, plain or Adam7 interlaced,
// each row with the filter type asked for, and the zlib data in stored (uncompressed) deflate
// blocks, so no zlib library is needed.
// The chunks come out as a list, so tests can add, move, split or spoil them before putting the
// file together.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

// A picture as a PNG file stores it.
struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colorType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  // width * height * channels samples, top row first, each below 2^bitDepth; palette indices
  // for colour type 3.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;       // the PLTE chunk's bytes (colour type 3)
  std::vector<std::uint8_t> transparency;  // the tRNS chunk's bytes; empty: no tRNS chunk
  // Each row's filter type, in the order the rows are stored (Adam7: pass by pass), used in
  // turn and from the start again; empty: all 0 (None). A type above 4 is written as it is,
  // before the row's unfiltered bytes. ("= {}": brace-initialised pictures may leave it out
  // without a warning.)
  std::vector<int> rowFilters = {};
};

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Samples per pixel of a colour type.
int PngChannels(int colorType);

// IHDR, PLTE (when there is a palette), tRNS (when given), one IDAT, IEND.
std::vector<PngChunk> PngChunks(const PngPicture& picture);
// Splits the (first) IDAT chunk into consecutive IDAT chunks of at most `size` bytes each.
void SplitIdat(std::vector<PngChunk>& chunks, std::size_t size);

// The signature and the chunks, each with its length and CRC-32.
std::vector<std::uint8_t> AssemblePng(const std::vector<PngChunk>& chunks);
std::vector<std::uint8_t> EncodePng(const PngPicture& picture);

// A zlib stream (one fixed-Huffman block) inflating to `count` copies of `byte`, with its Adler-32:
// about 13 bits for every 258 bytes, so a few MB of it inflate to gigabytes.
// REQUIRES: byte < 144; count >= 1.
std::vector<std::uint8_t> RepeatedByteZlib(std::uint8_t byte, std::uint64_t count);
// A zlib stream of `bytes` in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& bytes);

std::uint32_t PngCrc(const std::string& type, const std::vector<std::uint8_t>& data);

}  // namespace orvane::testing
