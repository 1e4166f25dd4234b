#pragma once
// What an Aseprite file gives an animation: its actions from its tags, and each frame's centre
// from its centre slice.
//
// A tag whose name is an action number, or begins with one followed by a space, "-" or "_"
// ("3", "3 walk", "03_walk"), is that action; its frames are those one loop of the tag plays
// (forward: from..to; reverse: to..from; ping-pong: from..to, then back down to from + 1;
// ping-pong reverse: to..from, then back up to to - 1). Other tags are ignored. A file without
// such tags is action 0 with all its frames.
//
// The centre slice is the first slice named "centre", "center" or "pivot" (any letter case);
// a frame's centre is the slice key in force at that frame (the last key that begins at or
// before it): its origin plus its pivot, or without a pivot the middle of its bounds, rounded
// down.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/aseprite_reader.h"

namespace orvane {

struct AsepriteAction {
  int action = 0;
  std::vector<std::uint32_t> frames;  // file frame numbers, in playing order
};

// The actions of `file`, in ascending order. Throws BitmapError naming the file and the tags
// when two tags give the same action, or a tag names an action that is not below
// `actionCount`.
std::vector<AsepriteAction> AsepriteActions(const AsepriteFile& file, int actionCount);

// The file's frame numbers one loop of `tag` plays, in order.
std::vector<std::uint32_t> TagFrames(const AsepriteTag& tag);

// The action number a tag's name gives, or nullopt when it gives none (the number may be of any
// size: a number beyond int's range is given as INT_MAX).
std::optional<int> TagAction(const std::string& name);

// The file's centre slice, or nullptr when it has none.
const AsepriteSlice* CenterSlice(const AsepriteFile& file);

// True when the file has a centre slice.
bool HasCenterSlice(const AsepriteFile& file);

// Frame `frame`'s centre from the centre slice; nullopt without a centre slice or when no key of
// it has begun by that frame.
std::optional<AsepritePoint> SliceCenter(const AsepriteFile& file, std::uint32_t frame);

}  // namespace orvane
