#pragma once
// The centre list's groups, read one way by the loader and by the list's editor:
//
//   <action>:<frame>     e.g. "0:3"   (the name before each ':' is not read on the x and
//   x:<x>                e.g. "x:12"   y lines; a field ends at the next ':')
//   y:<y>                e.g. "y:-4"
//
// Lines are read a piece at a time and never longer than kCenterListMaxLineBytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/encoder.h"

namespace orvane {

// The longest centre-list line read (in UTF-8 bytes); no centre needs more.
inline constexpr std::size_t kCenterListMaxLineBytes = std::size_t{64} << 10;
// The centre list's text is handed to the line reader in pieces of this size.
inline constexpr std::size_t kCenterListPieceBytes = std::size_t{64} << 10;

struct CenterGroup {
  int action = 0;
  int frame = 0;
  Center center;
};

// The group whose three lines are `lines`, in order; the first is line `firstLine` (0-based)
// of the list `listName` (its full path, for messages).
// Throws Error "<list>: line N: '<text>' has no second field (expected name:value)" and
// ConversionError "<list>: line N: '<field>' is not a valid integer value".
CenterGroup ParseCenterGroup(const std::string (&lines)[3], std::size_t firstLine,
                             std::string_view listName);

// Throws Error "<list>: line N: longer than 65536 bytes; ..." for line `line` (0-based).
[[noreturn]] void RefuseLongCenterLine(std::string_view listName, std::size_t line);

}  // namespace orvane
