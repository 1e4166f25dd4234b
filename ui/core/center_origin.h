#pragma once
// Where the viewer's centres come from when they are not liste.txt's to edit: a whole-animation
// file opened as a source (an Aseprite file or an animated GIF), and an action drawn from an
// Aseprite file in a source folder (q.aseprite) whose centre slice gives its centres. The viewer
// never writes such a file, so these centres are shown, with where they come from, and not
// edited.

#include <filesystem>
#include <map>
#include <string>

#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane::viewer {

// What the viewer says about centres it does not edit, and for which actions.
struct FixedCenters {
  // Every action's centres are fixed (a whole-animation file): the text for all of them.
  std::string wholeSource;
  // Otherwise, the actions (by number) whose centres come from a centre slice, with their text.
  std::map<int, std::string> actions;

  // The text for action `action`, or "" when its centres come from liste.txt.
  std::string TextFor(int action) const;
};

// "Centres from the slice 'pivot' in walker.aseprite: edit them in Aseprite"
std::string SliceCenterText(const std::string& sliceName, const std::filesystem::path& file);

// Finds which centres of `source` (a source folder or a whole-animation file) are fixed.
// Throws what reading an Aseprite file throws (naming the file).
FixedCenters FindFixedCenters(const SourceFolder& source, const AnimationType& type, Files& files);

}  // namespace orvane::viewer
