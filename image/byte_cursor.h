#pragma once
// ByteCursor: reads little-endian fields from a byte span in order, never past its end. Used by
// the readers of container formats (Aseprite, GIF) for every field they take from a file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/integers.h"

namespace orvane {

class ByteCursor {
 public:
  // `refusal` begins the message of the BitmapError thrown when a read would pass the end, for
  // example "/x/a.ase: not a valid Aseprite file (layer chunk"; " ends early)" completes it.
  ByteCursor(std::span<const std::uint8_t> bytes, std::string refusal)
      : bytes_(bytes), refusal_(std::move(refusal)) {}

  std::size_t Offset() const { return at_; }
  std::size_t Left() const { return bytes_.size() - at_; }

  std::span<const std::uint8_t> Take(std::size_t count) {
    Need(count);
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }
  void Skip(std::size_t count) { Take(count); }
  std::uint8_t U8() { return Take(1)[0]; }
  std::uint16_t U16() { return LoadU16(Take(2).data()); }
  std::int16_t I16() { return LoadI16(Take(2).data()); }
  std::uint32_t U32() { return LoadU32(Take(4).data()); }
  std::int32_t I32() { return LoadI32(Take(4).data()); }
  // A u16 byte count followed by that many bytes.
  std::string String() {
    const std::uint16_t length = U16();
    const auto text = Take(length);
    return std::string(text.begin(), text.end());
  }

 private:
  void Need(std::size_t count) const {
    if (count > Left()) throw BitmapError(refusal_ + " ends early)");
  }

  std::span<const std::uint8_t> bytes_;
  std::string refusal_;
  std::size_t at_ = 0;
};

}  // namespace orvane
