// Tags into actions and slices into centres.

#include "image/aseprite_actions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <string>

#include "platform/errors.h"

namespace orvane {
namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 become where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// The first matching slice in file order wins, whatever the case of its name. The pointer leads
// into the file's own slices, so it must not outlive the file.
const AsepriteSlice* CenterSlice(const AsepriteFile& file) {
  for (const AsepriteSlice& slice : file.Slices()) {
    const std::string name = Lower(slice.name);
    if (name == "centre" || name == "center" || name == "pivot") return &slice;
  }
  return nullptr;
}

// Reads the number a tag name starts with, which must be the whole name or be followed by a space,
// '-' or '_'. "12 walk" gives 12 and "007" gives 7, while "7up" and "walk" give nothing.
std::optional<int> TagAction(const std::string& name) {
  std::size_t digits = 0;
  long long value = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) {
    // Clamping at every digit keeps a long number from overflowing. The clamped INT_MAX is never
    // below an int action count, so AsepriteActions refuses it.
    value = std::min<long long>(value * 10 + (name[digits] - '0'), INT_MAX);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (digits < name.size() && name[digits] != ' ' && name[digits] != '-' && name[digits] != '_') {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Lists one pass of the tag in playing order. For frames 2 to 5, forward gives 2 3 4 5, reverse 5
// 4 3 2, ping-pong 2 3 4 5 4 3, and its reverse 5 4 3 2 3 4. The turning frames are not repeated,
// so a loop does not show them twice in a row.
std::vector<std::uint32_t> TagFrames(const AsepriteTag& tag) {
  std::vector<std::uint32_t> frames;
  const auto up = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t f = from; f <= to; ++f) frames.push_back(f);
  };
  const auto down = [&](std::uint32_t from, std::uint32_t to) {
    // Starting one past `from` and comparing before the decrement lets the unsigned counter
    // include frame 0 and still stop.
    for (std::uint32_t f = from + 1; f-- > to;) frames.push_back(f);
  };
  switch (tag.direction) {
    case AsepriteDirection::kForward:
      up(tag.from, tag.to);
      break;
    case AsepriteDirection::kReverse:
      down(tag.to, tag.from);
      break;
    case AsepriteDirection::kPingPong:
      up(tag.from, tag.to);
      if (tag.to > tag.from) down(tag.to - 1u, tag.from + 1u);
      break;
    case AsepriteDirection::kPingPongReverse:
      down(tag.to, tag.from);
      // Without the test, a tag holding only frame 0 would wrap `to - 1u` to the largest value and
      // this loop would never end. With two frames the inner range is simply empty.
      if (tag.to > tag.from) up(tag.from + 1u, tag.to - 1u);
      break;
  }
  return frames;
}

std::vector<AsepriteAction> AsepriteActions(const AsepriteFile& file, int actionCount) {
  // Ordering by number gives the ascending result whatever the order of the tags, and exposes
  // duplicates.
  std::map<int, const AsepriteTag*> byAction;
  for (const AsepriteTag& tag : file.Tags()) {
    const std::optional<int> action = TagAction(tag.name);
    // Tags without a leading number are skipped; if no tag has one, the fallback below applies.
    if (!action) continue;
    if (*action >= actionCount) {
      throw BitmapError(file.Name() + ": the tag \"" + tag.name + "\" names action " +
                        std::to_string(*action) + ", but this animation type has actions 0 to " +
                        std::to_string(actionCount - 1));
    }
    // On a duplicate, emplace keeps the earlier tag, so `at` supplies its name for the message.
    const auto [at, added] = byAction.emplace(*action, &tag);
    if (!added) {
      throw BitmapError(file.Name() + ": the tags \"" + at->second->name + "\" and \"" + tag.name +
                        "\" both name action " + std::to_string(*action));
    }
  }
  std::vector<AsepriteAction> actions;
  for (const auto& [action, tag] : byAction) actions.push_back({action, TagFrames(*tag)});
  if (actions.empty()) {
    AsepriteAction all;
    for (std::uint32_t f = 0; f < file.FrameCount(); ++f) all.frames.push_back(f);
    actions.push_back(std::move(all));
  }
  return actions;
}

bool HasCenterSlice(const AsepriteFile& file) { return CenterSlice(file) != nullptr; }

std::optional<AsepritePoint> SliceCenter(const AsepriteFile& file, std::uint32_t frame) {
  const AsepriteSlice* slice = CenterSlice(file);
  if (!slice) return std::nullopt;
  const AsepriteSliceKey* inForce = nullptr;
  for (const AsepriteSliceKey& key : slice->keys) {
    // Picks the latest key at or before the frame without needing sorted keys; of two keys on one
    // frame the later in the list wins. With keys at 0 and 4, frame 3 uses the first and frame 4
    // the second. A frame before every key has no centre.
    if (key.frame <= frame && (!inForce || key.frame >= inForce->frame)) inForce = &key;
  }
  if (!inForce) return std::nullopt;
  // The sums below are made in 64 bits so that they cannot overflow before being narrowed.
  const std::int64_t x = inForce->origin.x;
  const std::int64_t y = inForce->origin.y;
  if (inForce->pivot) {
    return AsepritePoint{static_cast<std::int32_t>(x + inForce->pivot->x),
                         static_cast<std::int32_t>(y + inForce->pivot->y)};
  }
  // Without a pivot the slice's middle serves, with halves dropped: origin 10 and width 5 give 12.
  return AsepritePoint{static_cast<std::int32_t>(x + inForce->width / 2),
                       static_cast<std::int32_t>(y + inForce->height / 2)};
}

}  // namespace orvane
