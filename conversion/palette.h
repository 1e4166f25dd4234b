#pragma once
// Colours and the palette of one action.

#include <array>
#include <bitset>
#include <cstdint>

namespace orvane {

using Color555 = std::uint16_t;

// Reduces 0x00BBGGRR to 0RRRRRGGGGGBBBBB, keeping the top five bits of each channel.
inline constexpr Color555 ToColor555(std::uint32_t c) {
  return static_cast<Color555>(((c & 0xF80000u) >> 19) | ((c & 0xF800u) >> 6) | ((c & 0xF8u) << 7));
}
inline constexpr bool IsBackground(Color555 c) { return c == 0 || c == 0x7FFF; }

// One action's palette. entries[0] is always 0; entries 1..count-1 hold drawn colours in the
// order they were first met. `slot` finds a colour's index in one step (0 = not in the palette),
// giving exactly the index a first-to-last search of the entries would. `lost` marks the colours
// that arrived when all 255 drawn slots were taken.
struct Palette {
  std::array<Color555, 256> entries{};
  int count = 1;
  std::array<std::uint8_t, 32768> slot{};
  std::bitset<32768> lost;

  // Distinct colours in `lost`.
  int LostColors() const { return static_cast<int>(lost.count()); }

  // Back to the state at the start of an action: entry 0 = 0, count = 1, nothing lost.
  void Reset();
};

}  // namespace orvane
