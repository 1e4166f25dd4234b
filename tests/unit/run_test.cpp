// ConversionRun: the sequence of one conversion as its surroundings see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "tests/support/faulty_files.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFiles;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;
using Events = std::vector<std::string>;

const std::string kLoading = std::string("status:") + kStatusLoading;
const std::string kSaving = std::string("status:") + kStatusSaving;
const std::string kDoneText = std::string("status:") + kStatusDone;
const std::string kLoadError = std::string("status:") + kStatusLoadError;

// A source folder: `actions` each get one small frame, liste.txt centres them.
void MakeSource(const fs::path& folder, std::initializer_list<int> actions, std::uint32_t color) {
  fs::create_directories(folder);
  std::string list;
  for (const int action : actions) {
    WriteBmp(folder / (std::to_string(action) + "_0.bmp"),
             testing::BitmapFromRows({"a.", ".a"}, "a", {color}));
    list += std::to_string(action) + ":0\nx:1\ny:1\n";
  }
  WriteFile(folder / "liste.txt", list);
}

// Hooks that record what the run does, in order, as "status:<text>", "message:<text>",
// "process", "directory", "output", "loaded".
struct Surroundings {
  int position = 1;
  std::string directory;
  std::optional<fs::path> output;
  Events events;
  std::vector<int> progress;
  std::function<void()> onProcess = [] {};
  Files* files = nullptr;

  RunHooks Hooks() {
    RunHooks hooks;
    hooks.selectorPosition = [this] {
      events.push_back("selector");
      return position;
    };
    hooks.directoryText = [this] {
      events.push_back("directory");
      return directory;
    };
    hooks.askOutputFile = [this] {
      events.push_back("output");
      return output;
    };
    hooks.status = [this](const std::string& text) { events.push_back("status:" + text); };
    hooks.progress = [this](int percent) { progress.push_back(percent); };
    hooks.message = [this](const std::string& text) { events.push_back("message:" + text); };
    hooks.processMessages = [this] {
      events.push_back("process");
      onProcess();
    };
    hooks.loaded = [this](const LoadReport&) { events.push_back("loaded"); };
    hooks.files = files;
    return hooks;
  }
};

// The file a conversion of `source` as `type` should give, made without the run.
std::vector<std::uint8_t> ConvertDirectly(const TempDir& scratch, const std::string& source,
                                          const AnimationType& type) {
  IndexStream index;
  DataStream data;
  LoadAnimation(SourceFolder(source), type, index, data, nullptr, nullptr);
  const fs::path file = scratch / "direct.vd";
  SaveAnimation(file, type, index, data, nullptr);
  return ReadFileBytes(file);
}

TEST(ConversionRun, ReportsEachPhaseAndWritesTheFile) {
  const TempDir dir;
  MakeSource(dir / "src", {0, 3}, 0x0000FF);
  Surroundings s;
  s.directory = (dir / "src").string();
  s.output = dir / "out.vd";
  RunGate gate;

  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kDone);
  EXPECT_EQ(s.events, (Events{"selector", "output", kLoading, "process", "directory", "loaded",
                              kSaving, "process", kDoneText}));
  EXPECT_EQ(s.progress.size(), 2u * 65);  // loading, then saving, one value per action
  EXPECT_FALSE(gate.Busy());
  const TempDir scratch;
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"),
            ConvertDirectly(scratch, s.directory, kAnimationTypes[1]));
}

TEST(ConversionRun, WithoutATypeOnlyTheMessage) {
  for (const int position : {-1, 3, -2, 1000}) {
    SCOPED_TRACE(position);
    const TempDir dir;
    MakeSource(dir / "src", {0}, 0x0000FF);
    Surroundings s;
    s.position = position;
    s.directory = (dir / "src").string();
    s.output = dir / "out.vd";
    RunGate gate;
    EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kNoTypeSelected);
    EXPECT_EQ(s.events, (Events{"selector", std::string("message:") + kMessageNoType}));
    EXPECT_TRUE(s.progress.empty());
    EXPECT_EQ(ListFolder(dir.path()), Events{"src"});
  }
}

TEST(ConversionRun, ACancelledDialogDoesNothingElse) {
  const TempDir dir;
  MakeSource(dir / "src", {0}, 0x0000FF);
  Surroundings s;
  s.directory = (dir / "src").string();
  RunGate gate;
  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kCancelled);
  EXPECT_EQ(s.events, (Events{"selector", "output"}));
  EXPECT_TRUE(s.progress.empty());
  EXPECT_EQ(ListFolder(dir.path()), Events{"src"});
}

TEST(ConversionRun, NothingToLoadGivesTheErrorStatusAndNoFile) {
  const TempDir dir;
  fs::create_directory(dir / "src");
  WriteFile(dir / "src" / "liste.txt", "0:0\nx:1\ny:1\n");
  Surroundings s;
  s.directory = (dir / "src").string();
  s.output = dir / "out.vd";
  RunGate gate;
  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kNothingLoaded);
  EXPECT_EQ(s.events,
            (Events{"selector", "output", kLoading, "process", "directory", "loaded", kLoadError}));
  EXPECT_EQ(ListFolder(dir.path()), Events{"src"});
  EXPECT_FALSE(gate.Busy());
}

// A failure propagates; the status keeps the phase that failed, no file appears, and the gate
// opens again.
TEST(ConversionRun, AFailureEndsTheRunInItsPhase) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, Surroundings&, FaultyFiles&)> spoil;
    std::string lastStatus;
    std::string text;  // after the output or source file's full path and ": "
  };
  const std::vector<Case> cases = {
      {"liste.txt missing",
       [](const TempDir& d, Surroundings&, FaultyFiles&) { fs::remove(d / "src" / "liste.txt"); },
       kLoading,
       "cannot open file (" + testing::SystemReason(testing::SystemFailure::kNoSuchFile) + ")"},
      {"reading a bitmap fails",
       [](const TempDir&, Surroundings&, FaultyFiles& f) { f.raw.FailReadsAfter(20); }, kLoading,
       "cannot read file (Input/output error)"},
      {"output folder missing",
       [](const TempDir& d, Surroundings& s, FaultyFiles&) { s.output = d / "absent" / "out.vd"; },
       kSaving,
       "cannot create file (" + testing::SystemReason(testing::SystemFailure::kNoSuchFolder) + ")"},
      {"disk full while saving",
       [](const TempDir&, Surroundings&, FaultyFiles& f) { f.raw.FailWritesAfter(1000); }, kSaving,
       "cannot write file (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    MakeSource(dir / "src", {0}, 0x0000FF);
    FaultyFiles faulty;
    Surroundings s;
    s.directory = (dir / "src").string();
    s.output = dir / "out.vd";
    s.files = &faulty.files;
    c.spoil(dir, s, faulty);
    RunGate gate;
    try {
      ConversionRun(gate, s.Hooks());
      ADD_FAILURE() << "no error raised";
    } catch (const FileError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(": " + c.text), std::string::npos) << text;
    }
    std::string lastStatus;
    for (const std::string& event : s.events) {
      if (event.rfind("status:", 0) == 0) lastStatus = event;
    }
    EXPECT_EQ(lastStatus, c.lastStatus);
    EXPECT_FALSE(fs::exists(*s.output));
    EXPECT_EQ(ListFolder(dir.path()), Events{"src"});
    EXPECT_FALSE(gate.Busy());
  }
}

// A "Convert" taken while the window handles its messages comes back into ConversionRun with
// the same gate; it must not start a second run over the first one's stores.
TEST(ConversionRun, ARequestDuringARunIsRefused) {
  const TempDir dir;
  MakeSource(dir / "src", {0}, 0x0000FF);
  Surroundings s;
  s.directory = (dir / "src").string();
  s.output = dir / "out.vd";
  RunGate gate;
  std::vector<RunOutcome> nested;
  s.onProcess = [&] {
    Surroundings other;
    other.directory = s.directory;
    other.output = dir / "other.vd";
    nested.push_back(ConversionRun(gate, other.Hooks()));
    EXPECT_TRUE(other.events.empty());
  };
  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kDone);
  EXPECT_EQ(nested,
            (std::vector<RunOutcome>{RunOutcome::kAlreadyRunning, RunOutcome::kAlreadyRunning}));
  EXPECT_EQ(ListFolder(dir.path()), (Events{"out.vd", "src"}));
}

TEST(ConversionRun, TwoRunsInARowGiveIndependentFiles) {
  const TempDir dir;
  MakeSource(dir / "first", {0, 1, 2}, 0x0000FF);
  MakeSource(dir / "second", {1}, 0x00FF00);
  RunGate gate;
  for (const char* name : {"first", "second"}) {
    Surroundings s;
    s.directory = (dir / name).string();
    s.output = dir / (std::string(name) + ".vd");
    ASSERT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kDone);
  }
  const TempDir scratch;
  EXPECT_EQ(ReadFileBytes(dir / "second.vd"),
            ConvertDirectly(scratch, (dir / "second").string(), kAnimationTypes[1]));

  // A third run over a folder without frames finds nothing, whatever the earlier runs loaded.
  fs::create_directory(dir / "third");
  WriteFile(dir / "third" / "liste.txt", "");
  Surroundings s;
  s.directory = (dir / "third").string();
  s.output = dir / "third.vd";
  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kNothingLoaded);
  EXPECT_FALSE(fs::exists(dir / "third.vd"));
}

// The type is taken when the run starts; the directory when loading starts, so a folder chosen
// while the window handled its messages is the one converted.
TEST(ConversionRun, InputsChangedDuringTheRun) {
  const TempDir dir;
  MakeSource(dir / "chosen-later", {0}, 0x0000FF);
  Surroundings s;
  s.position = 2;
  s.directory = (dir / "not-there").string();
  s.output = dir / "out.vd";
  bool changed = false;
  s.onProcess = [&] {
    if (changed) return;
    changed = true;
    s.position = 0;
    s.directory = (dir / "chosen-later").string();
  };
  RunGate gate;
  EXPECT_EQ(ConversionRun(gate, s.Hooks()), RunOutcome::kDone);
  EXPECT_EQ(std::count(s.events.begin(), s.events.end(), "selector"), 1);
  const TempDir scratch;
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"),
            ConvertDirectly(scratch, (dir / "chosen-later").string(), kAnimationTypes[2]));
}

// ---- ConvertAnimation: the converter call without a window ---------------------------------

// The cancel flag, set at any point of the load, ends the call without a file: an existing
// output keeps its bytes and no temporary file is left.
TEST(ConvertAnimation, ACancelFlagEndsTheCallWithoutWritingAnything) {
  struct Case {
    const char* name;
    int setAtProgress;  // the flag is set at this progress call (1 = before action 0's frames)
  };
  for (const Case c : {Case{"before the first frame", 1}, Case{"between actions", 3},
                       Case{"after the last action", 65}}) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    MakeSource(dir / "src", {0, 1, 2, 60}, 0x0000FF);
    WriteFile(dir / "out.vd", std::string_view("old"));
    std::atomic<bool> cancel{false};
    int calls = 0;
    ConvertSinks sinks;
    sinks.progress = [&](int) {
      if (++calls == c.setAtProgress) cancel = true;
    };
    const ConvertRequest request{(dir / "src").string(), kAnimationTypes[1], dir / "out.vd", {}};
    EXPECT_EQ(ConvertAnimation(request, sinks, SystemFiles(), &cancel).outcome,
              ConvertOutcome::kCancelled);
    EXPECT_EQ(ReadFileBytes(dir / "out.vd"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ListFolder(dir.path()), (Events{"out.vd", "src"}));
  }
}

TEST(ConvertAnimation, WritesWhatTheWindowWrites) {
  const TempDir dir;
  MakeSource(dir / "src", {0, 3}, 0x00FF00);
  const ConvertRequest request{(dir / "src").string(), kAnimationTypes[0], dir / "out.vd", {}};
  const ConvertResult result = ConvertAnimation(request);
  EXPECT_EQ(result.outcome, ConvertOutcome::kDone);
  EXPECT_EQ(result.frames, 2);
  const TempDir scratch;
  const std::vector<std::uint8_t> expected =
      ConvertDirectly(scratch, request.source, kAnimationTypes[0]);
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), expected);
  EXPECT_EQ(result.bytes, expected.size());
}

// No output is one of the conversion's inputs, whatever name reaches it: every frame file of
// every format (also one not read because the BMP file is), the centre list, links to them.
TEST(ConvertAnimation, RefusesAnyInputAsOutput) {
  struct Case {
    const char* name;
    const char* input;                                // in the source folder
    std::function<fs::path(const fs::path&)> output;  // from the source folder
  };
  const auto same = [](const char* name) {
    return [name](const fs::path& src) { return src / name; };
  };
  // Empty when this system or user cannot make the link.
  const auto linked = [](const char* name, bool hard) {
    return [name, hard](const fs::path& src) {
      const fs::path link = src.parent_path() / "link.vd";
      std::error_code error;
      if (hard) {
        fs::create_hard_link(src / name, link, error);
      } else {
        fs::create_symlink(src / name, link, error);
      }
      return error ? fs::path() : link;
    };
  };
  const Case cases[] = {
      {"a BMP frame", "0_0.bmp", same("0_0.bmp")},
      {"a PNG frame", "1_0.png", same("1_0.png")},
      {"a PNG file the BMP file shadows", "0_0.png", same("0_0.png")},
      {"the centre list", "liste.txt", same("liste.txt")},
      {"a link to a PNG frame", "1_0.png", linked("1_0.png", false)},
      {"a hard link to the centre list", "liste.txt", linked("liste.txt", true)},
      {"another spelling of the folder", "0_0.bmp",
       [](const fs::path& src) { return src / ".." / "src" / "." / "0_0.bmp"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path src = dir / "src";
    MakeSource(src, {0}, 0x0000FF);
    const testing::PngPicture dot{1, 1, 0, 8, false, {200}, {}, {}};
    WriteFile(src / "0_0.png", testing::EncodePng(dot));
    WriteFile(src / "1_0.png", testing::EncodePng(dot));
    const std::vector<std::uint8_t> before = ReadFileBytes(src / c.input);
    const fs::path output = c.output(src);
    if (output.empty()) continue;  // no links here
    try {
      ConvertAnimation({src.string(), kAnimationTypes[1], output, {}});
      ADD_FAILURE() << "not refused";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), DisplayPath(output) + ": cannot write file (it is " +
                                               DisplayPath(src / c.input) +
                                               ", an input of this conversion)");
    }
    EXPECT_EQ(ReadFileBytes(src / c.input), before);
  }
}

// Where names match without regard to case, a case variant of a frame's name is that frame.
TEST(ConvertAnimation, RefusesACaseVariantWhereNamesIgnoreCase) {
  class CaseBlindFiles : public FileLayer {
   public:
    CaseBlindFiles() : FileLayer(SystemRawFiles()) {}
    bool NamesIgnoreCase() const override { return true; }
  } files;
  const TempDir dir;
  MakeSource(dir / "src", {}, 0);
  WriteBmp(dir / "src" / "0_0.BMP", testing::MakeBitmap(2, 2, 0xFF0000FF));
  EXPECT_THROW(
      ConvertAnimation({(dir / "src").string(), kAnimationTypes[1], dir / "src" / "0_0.BMP", {}},
                       {}, files),
      FileError);
  EXPECT_EQ(
      ConvertAnimation({(dir / "src").string(), kAnimationTypes[1], dir / "out.vd", {}}, {}, files)
          .frames,
      1);
}

}  // namespace
}  // namespace orvane
