#pragma once
// Source problems: input that a conversion reads without failing but drops or changes without
// a word. Finding them reads the folder as a conversion does and changes nothing; a
// conversion's bytes are the same whether or not anyone looked.
//
// The kinds:
//   - a frame file after a gap in its action's numbering (3_0, 3_1, 3_3: 3_3 is never read);
//   - frame files of an action beyond the type's count (never read);
//   - a frame that no centre group names (converted with the centre (0, 0));
//   - a centre outside -32768..32767 (the frame record keeps only its low 16 bits);
//   - pixels of a frame drawn in a colour that reduces to black or white, the background, and
//     so are not drawn (near black or near white where the frame's background is another
//     colour, or black outlines on a white frame);
//   - an action that draws more than 255 colours (the pixels of the later ones are written as
//     index 0).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

enum class SourceProblemKind {
  kFrameAfterGap,
  kActionBeyondType,
  kFrameWithoutCenter,
  kCenterNotStorable,
  kPixelsBecomeBackground,
  kColorsLost,
};

// A name for scripts that never changes: "frame-after-gap", "action-beyond-type",
// "frame-without-centre", "centre-not-storable", "pixels-become-background", "colours-lost".
std::string_view SourceProblemKindName(SourceProblemKind kind);

struct SourceProblem {
  SourceProblemKind kind;
  int action = 0;
  std::optional<int> frame;  // the frame it is about (for lost colours: the first that lost one)
  std::string file;          // full path of the file it is about (a frame file or liste.txt)
  std::string text;          // what happens and what to do, for the user
};

// Every problem of `folder` converted as `type`, ordered by action, then frame (a problem of a
// whole action first), then kind.
// Throws what LoadAnimation throws for the same folder (liste.txt missing or broken, a frame
// file that cannot be read or decoded), naming the file.
std::vector<SourceProblem> FindSourceProblems(const SourceFolder& folder, const AnimationType& type,
                                              Files& files = SystemFiles());

// A frame file the folder holds: frame `frame` of action `action`, read from `file`.
struct FrameFileEntry {
  int action = 0;
  int frame = 0;
  std::string file;  // full path
};

// The problems of a folder's numbering alone: `present` holds every frame file in the folder,
// in any order; `frameCounts[q]` is the frame count a conversion finds for action q of `type`.
// Gives one problem for every frame file after a gap in its action's numbering and one for
// every action at or beyond the type's count that has a frame file.
// REQUIRES: frameCounts.size() == type.actionCount.
std::vector<SourceProblem> FindNumberingProblems(const AnimationType& type,
                                                 std::vector<FrameFileEntry> present,
                                                 const std::vector<int>& frameCounts);

}  // namespace orvane
