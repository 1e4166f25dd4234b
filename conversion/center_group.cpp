/*
 * Turns three centre-list lines into numbers and builds the messages for lines that fail. Fields
 * are cut as views into the caller's lines, then parsed as 32-bit integers. Line numbers come in
 * 0-based and are shown 1-based.
 */
#include "conversion/center_group.h"

#include <cstdint>
#include <optional>

#include "platform/errors.h"
#include "platform/text.h"

namespace orvane {
namespace {

// Field 0 or 1 of a line, as SplitFields at ':' would give it, without the others; nothing when
// the line has no such field.
std::optional<std::string_view> Field(std::string_view line, std::size_t field) {
  // Without a colon, find gives npos and substr returns the whole line, so field 0 always exists.
  const std::size_t colon = line.find(':');
  if (field == 0) return line.substr(0, colon);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(colon + 1);
  return rest.substr(0, rest.find(':'));
}

std::string Where(std::string_view listName, std::size_t line) {
  return std::string(listName) + ": line " + std::to_string(line + 1) + ": ";
}

std::int32_t Integer(const std::string (&lines)[3], std::size_t firstLine, std::size_t index,
                     std::size_t field, std::string_view listName) {
  const std::string& text = lines[index];
  const auto piece = Field(text, field);
  if (!piece) {
    throw Error(Where(listName, firstLine + index) + "'" + Shortened(text) +
                "' has no second field (expected name:value)");
  }
  const auto value = ParseInt32(*piece);
  if (!value) {
    throw ConversionError(Where(listName, firstLine + index) + "'" + Shortened(*piece) +
                          "' is not a valid integer value");
  }
  return *value;
}

}  // namespace

CenterGroup ParseCenterGroup(const std::string (&lines)[3], std::size_t firstLine,
                             std::string_view listName) {
  // Every field is converted, in line order, so a bad field always fails.
  CenterGroup group;
  group.action = Integer(lines, firstLine, 0, 0, listName);
  group.frame = Integer(lines, firstLine, 0, 1, listName);
  group.center.x = Integer(lines, firstLine, 1, 1, listName);
  group.center.y = Integer(lines, firstLine, 2, 1, listName);
  return group;
}

void RefuseLongCenterLine(std::string_view listName, std::size_t line) {
  throw Error(Where(listName, line) + "longer than " + std::to_string(kCenterListMaxLineBytes) +
              " bytes; a centre-list line is never that long");
}

}  // namespace orvane
