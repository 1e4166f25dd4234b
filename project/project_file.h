#pragma once
// The project file `orvane.toml`: which sources become which VD files, with which settings.
//
//   [defaults]               # optional; any animation key may stand here
//   type = "low"
//
//   [[animation]]
//   source = "art/walker"    # relative to the project file's folder
//   output = "out/walker.vd" # likewise; missing folders are created when it is written
//   type = "low"             # high|low|other|0|1|2, any case; here or in [defaults]
//   reduce-colours = false   # optional
//
// A project is refused whole, before anything is built, when it has an unknown key, misses a
// key, gives two animations one output, or names as an output a file another animation reads.

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/loader.h"
#include "conversion/vd_format.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace orvane {

// A project file that cannot be used. what() names the file, the line and the key:
// "<file>:<line>: <key>: <reason>".
class ProjectError : public Error {
 public:
  using Error::Error;
};

// The keys an animation (or [defaults]) may hold.
inline constexpr const char* kSourceKey = "source";
inline constexpr const char* kOutputKey = "output";
inline constexpr const char* kTypeKey = "type";
inline constexpr const char* kReduceColorsKey = "reduce-colours";

struct ProjectAnimation {
  std::string source;            // the source as written in the project file (its name)
  std::string sourceText;        // the source resolved against the project's folder, UTF-8
  std::string outputText;        // the output as written
  std::filesystem::path output;  // the output resolved against the project's folder
  AnimationType type;
  LoadOptions options;
  int line = 0;  // where its [[animation]] starts
  // Every file its conversion reads, as the project was loaded (ConversionInputs).
  std::vector<std::filesystem::path> inputs;
};

struct Project {
  std::filesystem::path file;    // the project file, absolute
  std::filesystem::path folder;  // its folder: sources and outputs are relative to it
  std::vector<ProjectAnimation> animations;
};

// Reads and checks the project file. Throws ProjectError for a file that breaks the rules above
// and FileError when it cannot be read.
Project LoadProject(const std::filesystem::path& file, Files& files = SystemFiles());

// The same for a project file's text; `file` names it in messages and anchors relative paths.
Project ParseProject(std::string_view text, const std::filesystem::path& file,
                     Files& files = SystemFiles());

// The animation type named by `text`: high, low or other in any case, or 0, 1, 2.
std::optional<AnimationType> AnimationTypeNamed(std::string_view text);

}  // namespace orvane
