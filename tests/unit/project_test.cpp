// Project builds: the project file's refusals, which animations a build converts after what
// change, parallel outputs against single conversions, failures among good animations, an
// interrupted build, and the starting project file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "platform/file_layer.h"
#include "platform/files.h"
#include "platform/raw_files.h"
#include "project/build.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFileBytes;
using ::testing::StartsWith;
using testing::TempDir;
using testing::WriteFile;

// A source folder: action 0 with `frames` frames of 2 x 2 pixels drawn in `colour`, each
// centred in liste.txt.
void MakeSource(const fs::path& folder, int frames, std::uint32_t color) {
  fs::create_directories(folder);
  std::string list;
  for (int frame = 0; frame < frames; ++frame) {
    // Each frame gets its own shade, so no two frames of a source have the same bytes. From
    // 0x0000C0 the frames are C0, D0, E0 and F0 in the lowest byte; a fifth would carry into the
    // next one. A frame's shade does not depend on the frame count, so calling this again with a
    // larger count rewrites the earlier frames unchanged and adds the new ones.
    const std::uint32_t shade = color + static_cast<std::uint32_t>(frame) * 0x000010;
    testing::WriteBmp(folder / ("0_" + std::to_string(frame) + ".bmp"),
                      testing::BitmapFromRows({"a.", ".a"}, "a", {shade}));
    list += "0:" + std::to_string(frame) + "\nx:1\ny:1\n";
  }
  WriteFile(folder / "liste.txt", list);
}

std::string AnimationText(const std::string& source, const std::string& extra = "") {
  return "[[animation]]\nsource = \"" + source + "\"\noutput = \"out/" + source + ".vd\"\n" + extra;
}

// ---- The project file ---------------------------------------------------------------------

// Files the project then names through another name: made in the project's folder before it is
// loaded; false where the system cannot make them (links on Windows without the right).
using Preparation = std::function<bool(const fs::path& folder)>;

struct RefusalCase {
  RefusalCase(const char* name, std::string text, const char* expected,
              Preparation prepare = nullptr, bool namesIgnoreCase = false)
      : name(name),
        text(std::move(text)),
        expected(expected),
        prepare(std::move(prepare)),
        namesIgnoreCase(namesIgnoreCase) {}
  // Becomes the test's name, so it must be unique in the suite and hold only characters GoogleTest
  // accepts there.
  const char* name;
  std::string text;
  const char* expected;  // after the file's name
  Preparation prepare;
  bool namesIgnoreCase;  // loaded as on a file system that ignores the case of names
};

// The system's files, where names match without regard to case.
class CaseBlindFiles : public FileLayer {
 public:
  CaseBlindFiles() : FileLayer(SystemRawFiles()) {}
  // The disk underneath is still the real one; only this answer differs. That lets the
  // case-variant refusals run on a system whose names are case-sensitive.
  bool NamesIgnoreCase() const override { return true; }
};

// `link` made a symbolic link to `target` (relative to `folder`), its folder created.
bool MakeLink(const fs::path& folder, const std::string& link, const std::string& target) {
  std::error_code error;
  // A failure here is not checked on its own: the link cannot be created without its folder, so
  // the next call fails as well and sets `error` again.
  fs::create_directories((folder / link).parent_path(), error);
  // The link stores the joined path. A bare relative target would be looked up from the link's own
  // folder, so "made/a.vd" inside made/ would lead to made/made/a.vd.
  fs::create_symlink(folder / target, folder / link, error);
  return !error;
}

Preparation Links(std::vector<std::pair<std::string, std::string>> links) {
  // The list is captured by value because the function runs later, inside the test, when the
  // argument of Links is gone.
  return [links](const fs::path& folder) {
    fs::create_directories(folder / "made");
    // Gives links to made/a.vd an existing file to resolve to, as an earlier build's output would
    // be.
    WriteFile(folder / "made" / "a.vd", "old");
    for (const auto& [link, target] : links) {
      if (!MakeLink(folder, link, target)) return false;
    }
    return true;
  };
}

class ProjectFileRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProjectFileRefusal, NamesFileLineAndKey) {
  const TempDir dir;
  MakeSource(dir / "a", 1, 0x0000FF);
  // Runs after source `a` is made, since a link may point at its frame, and before the project is
  // loaded, since loading is what has to see through the link.
  if (GetParam().prepare && !GetParam().prepare(dir.path())) GTEST_SKIP() << "no links here";
  const fs::path file = dir / "orvane.toml";
  WriteFile(file, GetParam().text);
  CaseBlindFiles caseBlind;
  try {
    if (GetParam().namesIgnoreCase) {
      LoadProject(file, caseBlind);
    } else {
      LoadProject(file);
    }
    // FAIL records the failure and leaves the test, so the check after the catch block is reached
    // only when a ProjectError was thrown. Another exception type is not caught here and fails the
    // test by itself.
    FAIL() << "not refused";
  } catch (const ProjectError& error) {
    // The message must open with the project file's path and a colon; the expected text then
    // supplies the line, the key and the reason.
    EXPECT_THAT(error.what(), StartsWith(DisplayPath(file) + ":"));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().expected));
  }
  // Nothing in the setup creates out/, not even Links, which uses made/. If the folder exists
  // here, loading has written something.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Exactly one line with its newline, so adding it moves the following text down by one in the
// expected line numbers.
const std::string kLow = "type = \"low\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectFileRefusal,
    ::testing::Values(
        RefusalCase{"UnknownAnimationKey", AnimationText("a", kLow + "sorce = \"b\"\n"),
                    ":5: sorce: not a known key"},
        RefusalCase{"UnknownTopLevelKey", "name = 1\n" + AnimationText("a", kLow),
                    ":1: name: not a known key"},
        RefusalCase{"UnknownDefaultsKey", "[defaults]\ncolour = 1\n",
                    ":2: colour: not a known key"},
        RefusalCase{"MissingSource", "[[animation]]\noutput = \"x.vd\"\n" + kLow,
                    ":1: source: missing"},
        RefusalCase{"MissingOutput", "[[animation]]\nsource = \"a\"\n" + kLow,
                    ":1: output: missing"},
        RefusalCase{"MissingType", AnimationText("a"), ":1: type: missing"},
        RefusalCase{"UnknownType", AnimationText("a", "type = \"medium\"\n"),
                    ":4: type: must be high, low, other, 0, 1 or 2"},
        RefusalCase{"TypeOutOfRange", AnimationText("a", "type = 3\n"), ":4: type: must be"},
        RefusalCase{"ReduceColoursNotBoolean",
                    AnimationText("a", kLow + "reduce-colours = \"yes\"\n"),
                    ":5: reduce-colours: must be true or false"},
        RefusalCase{"EmptySource", "[[animation]]\nsource = \"\"\noutput = \"x.vd\"\n" + kLow,
                    ":2: source: must be a non-empty text"},
        RefusalCase{"TwoAnimationsOneOutput",
                    "[defaults]\n" + kLow + AnimationText("a") +
                        "[[animation]]\nsource = \"b\"\noutput = \"out/./a.vd\"\n",
                    ":8: output: 'out/./a.vd' is already the output of 'a' (line 3)"},
        RefusalCase{"OutputIsAnotherAnimationsFrame",
                    "[defaults]\n" + kLow + AnimationText("a") +
                        "[[animation]]\nsource = \"b\"\noutput = \"a/0_0.bmp\"\n",
                    ":8: output: 'a/0_0.bmp' is an input of 'a' (line 3)"},
        RefusalCase{"OutputIsAnotherAnimationsCentreList",
                    "[defaults]\n" + kLow + AnimationText("a") +
                        "[[animation]]\nsource = \"b\"\noutput = \"a/liste.txt\"\n",
                    ":8: output: 'a/liste.txt' is an input of 'a' (line 3)"},
        RefusalCase{"OutputIsALinkToAnotherOutput",
                    "[defaults]\n" + kLow +
                        "[[animation]]\nsource = \"a\"\noutput = "
                        "\"made/a.vd\"\n[[animation]]\nsource = \"b\"\noutput = \"made/b.vd\"\n",
                    ":8: output: 'made/b.vd' is already the output of 'a' (line 3)",
                    Links({{"made/b.vd", "made/a.vd"}})},
        RefusalCase{"OutputIsALinkToAnotherAnimationsFrame",
                    "[defaults]\n" + kLow + AnimationText("a") +
                        "[[animation]]\nsource = \"b\"\noutput = \"made/frame.vd\"\n",
                    ":8: output: 'made/frame.vd' is an input of 'a' (line 3)",
                    Links({{"made/frame.vd", "a/0_0.bmp"}})},
        RefusalCase{"CaseVariantOfAnotherOutputWhereNamesIgnoreCase",
                    "[defaults]\n" + kLow + AnimationText("a") +
                        "[[animation]]\nsource = \"b\"\noutput = \"OUT/A.vd\"\n",
                    ":8: output: 'OUT/A.vd' is already the output of 'a' (line 3)", nullptr, true},
        RefusalCase{"CaseVariantOfAMissingCentreListWhereNamesIgnoreCase",
                    "[defaults]\n" + kLow +
                        "[[animation]]\nsource = \"c\"\noutput = "
                        "\"c.vd\"\n[[animation]]\nsource = \"b\"\noutput = \"C/Liste.TXT\"\n",
                    ":8: output: 'C/Liste.TXT' is an input of 'c' (line 3)", nullptr, true},
        RefusalCase{"OutputIsTheProjectFile",
                    "[[animation]]\nsource = \"a\"\noutput = \"orvane.toml\"\n" + kLow,
                    ":3: output: 'orvane.toml' is the project's own file"},
        RefusalCase{"OutputIsTheStateFile",
                    "[[animation]]\nsource = \"a\"\noutput = \".orvane.toml.state\"\n" + kLow,
                    ":3: output: '.orvane.toml.state' is the project's own file"},
        RefusalCase{"NotToml", "[[animation]\n", ":1: not a valid TOML file"},
        RefusalCase{"AnimationNotTables", "animation = 3\n",
                    ":1: animation: must be a list of tables"},
        RefusalCase{"DefaultsNotTable", "defaults = 3\n", ":1: defaults: must be a table"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(ProjectFile, DefaultsFillWhatAnAnimationLeavesOutAndPathsAreRelativeToTheFile) {
  const TempDir dir;
  fs::create_directories(dir / "mod");
  // The project lies one folder below the temporary one, so paths taken relative to anything but
  // the project file would give a different result.
  WriteFile(dir / "mod" / "orvane.toml",
            "[defaults]\ntype = \"LOW\"\nreduce-colours = true\n\n" + AnimationText("a") +
                AnimationText("b", "type = 2\nreduce-colours = false\n") +
                AnimationText("c", "type = \"High\"\n"));
  const Project project = LoadProject(dir / "mod" / "orvane.toml");
  ASSERT_EQ(project.animations.size(), 3u);
  const ProjectAnimation& a = project.animations[0];
  // Type names match in any case: "LOW" gives position 1 and "High" position 0, while the number 2
  // is taken as the position itself.
  EXPECT_EQ(a.type.position, 1);
  EXPECT_TRUE(a.options.reduceColors);
  EXPECT_EQ(a.line, 5);
  EXPECT_EQ(PathFromUtf8(a.sourceText), dir.path() / "mod" / "a");
  EXPECT_EQ(a.output, dir.path() / "mod" / "out" / "a.vd");
  EXPECT_EQ(project.animations[1].type.position, 2);
  // A false written in the animation has to win over the true in [defaults], so an absent key and
  // a false one must be told apart.
  EXPECT_FALSE(project.animations[1].options.reduceColors);
  EXPECT_EQ(project.animations[2].type.position, 0);
}

// ---- What a build converts ----------------------------------------------------------------

// A project of two animations, a (3 frames) and b (2 frames), built once.
class BuiltProject {
 public:
  BuiltProject() {
    MakeSource(dir_ / "a", 3, 0x0000C0);
    MakeSource(dir_ / "b", 2, 0x00C000);
    WriteProject("");
    // This first build leaves the outputs and the state file that later builds compare against.
    // Its summary is dropped, so a failure here shows up only in the test's own checks.
    Build({});
  }

  void WriteProject(const std::string& extraForA) {
    // The extra lines land in a's table because they come before b's header. They override
    // [defaults] for `a` alone, which is why a settings change is expected to rebuild `a` and not
    // `b`.
    WriteFile(file(), "[defaults]\n" + kLow + AnimationText("a", extraForA) + AnimationText("b"));
  }

  BuildSummary Build(BuildOptions options) {
    // Replaces whatever job count the caller gave; the other options pass through.
    options.jobs = 2;
    // The project file is read again for each build, so a change made through WriteProject takes
    // effect without further steps.
    return BuildProject(LoadProject(file()), options);
  }

  fs::path file() const { return dir_ / "orvane.toml"; }
  fs::path operator/(std::string_view name) const { return dir_ / name; }
  fs::path state() const { return StateFilePath(file()); }

 private:
  TempDir dir_;
};

void MoveTime(const fs::path& path, std::chrono::seconds by) {
  // Sets the time outright instead of waiting for the clock, since a rewrite soon after the first
  // build could fall within the file system's time resolution. A negative `by` makes the file
  // older.
  fs::last_write_time(path, fs::last_write_time(path) + by);
}

// Replaces every `from` in the file.
void ReplaceInFile(const fs::path& path, const std::string& from, const std::string& to) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
  std::size_t at = text.find(from);
  // Without this a text that does not occur would leave the file as it was and the case would test
  // nothing. A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_NE(at, std::string::npos) << from;
  // The search resumes after the inserted text. The replacement may contain `from`, as
  // "version\t0." contains "version\t", and searching from `at` again would find it without end.
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  WriteFile(path, text);
}

struct DecisionCase {
  const char* name;
  std::function<void(BuiltProject&)> change;
  std::vector<std::string> built;  // the sources converted, in the project's order
  // Checked for the first animation only; what happens to `b` is seen through `built`.
  BuildReason reasonForA;
  bool force = false;
  bool stateKept = false;  // the state file is not written again
};

class BuildDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(BuildDecision, ConvertsWhatTheChangeTouches) {
  BuiltProject project;
  GetParam().change(project);
  // Taken after the change, because some cases edit or remove the state file themselves. It is
  // compared only where stateKept is set.
  const auto stateBefore = StampOf(project.state());

  const BuildSummary summary = project.Build({.force = GetParam().force});

  std::vector<std::string> built;
  // Loaded again to turn result indexes into source names. The build does not alter the project
  // file, so the indexes fit this copy too.
  const Project loaded = LoadProject(project.file());
  for (const AnimationResult& result : summary.results) {
    EXPECT_NE(result.outcome, AnimationOutcome::kFailed) << result.message;
    if (result.outcome == AnimationOutcome::kBuilt) {
      built.push_back(loaded.animations[result.index].source);
    }
  }
  EXPECT_EQ(built, GetParam().built);
  // `a` is the first animation in the project file, hence results[0]. On a mismatch the reason is
  // printed in words.
  EXPECT_EQ(summary.results[0].plan.reason, GetParam().reasonForA)
      << DescribeReason(summary.results[0].plan, loaded.folder);
  if (GetParam().stateKept) {
    EXPECT_EQ(StampOf(project.state()), stateBefore) << "a build with nothing to do wrote";
  }
  // Whatever changed, the build after it has nothing to do.
  EXPECT_EQ(project.Build({}).built, 0);
}

// The cases pair a changed time with kept content and the other way round: touching a frame or an
// output converts nothing, while new bytes do, even under an older time. Changes to one source
// must leave `b` alone; a changed program version or an unusable state file affects both. Only
// "NothingChanged" demands an untouched state file, as a touched input may be worth recording
// anew.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildDecision,
    ::testing::Values(
        DecisionCase{
            "NothingChanged", [](BuiltProject&) {}, {}, BuildReason::kUpToDate, false, true},
        DecisionCase{"FrameTouchedContentKept",
                     [](BuiltProject& p) { MoveTime(p / "a/0_1.bmp", std::chrono::hours(1)); },
                     {},
                     BuildReason::kUpToDate},
        DecisionCase{"FrameReplacedByAnOlderCopy",
                     [](BuiltProject& p) {
                       // The frame from `b` is drawn from the same rows and differs only in
                       // colour, so the picture's shape gives no hint of the change.
                       WriteFile(p / "a/0_1.bmp", ReadFileBytes(p / "b/0_0.bmp"));
                       // A day older than before, so a build that looked only for inputs newer
                       // than the output would miss it.
                       MoveTime(p / "a/0_1.bmp", -std::chrono::hours(24));
                     },
                     {"a"},
                     BuildReason::kInputChanged},
        DecisionCase{"CentreListChanged",
                     [](BuiltProject& p) {
                       // Changes the x of all three frames and keeps the file's length, so size
                       // alone cannot reveal the edit.
                       ReplaceInFile(p / "a/liste.txt", "x:1", "x:7");
                       MoveTime(p / "a/liste.txt", std::chrono::hours(1));
                     },
                     {"a"},
                     BuildReason::kInputChanged},
        DecisionCase{"FrameAdded",
                     [](BuiltProject& p) { MakeSource(p / "a", 4, 0x0000C0); },
                     {"a"},
                     BuildReason::kInputAdded},
        DecisionCase{"LastFrameRemoved",
                     [](BuiltProject& p) { fs::remove(p / "a/0_2.bmp"); },
                     {"a"},
                     BuildReason::kInputRemoved},
        DecisionCase{"OutputRemoved",
                     [](BuiltProject& p) { fs::remove(p / "out/a.vd"); },
                     {"a"},
                     BuildReason::kMissingOutput},
        DecisionCase{"OutputChanged",
                     [](BuiltProject& p) {
                       std::vector<std::uint8_t> bytes = ReadFileBytes(p / "out/a.vd");
                       // Flips one bit of the last byte: the length stays the same and only the
                       // content tells the output from the one that was built.
                       bytes.back() ^= 1;
                       WriteFile(p / "out/a.vd", bytes);
                       MoveTime(p / "out/a.vd", std::chrono::hours(1));
                     },
                     {"a"},
                     BuildReason::kOutputChanged},
        DecisionCase{"OutputTouchedOnly",
                     [](BuiltProject& p) { MoveTime(p / "out/a.vd", std::chrono::hours(1)); },
                     {},
                     BuildReason::kUpToDate},
        DecisionCase{"TypeChanged",
                     [](BuiltProject& p) { p.WriteProject("type = \"high\"\n"); },
                     {"a"},
                     BuildReason::kSettingsChanged},
        DecisionCase{"ColourReductionTurnedOn",
                     [](BuiltProject& p) { p.WriteProject("reduce-colours = true\n"); },
                     {"a"},
                     BuildReason::kSettingsChanged},
        DecisionCase{"ProgramChanged",
                     [](BuiltProject& p) { ReplaceInFile(p.state(), "version\t", "version\t0."); },
                     {"a", "b"},
                     BuildReason::kProgramChanged},
        DecisionCase{"StateFileRemoved",
                     [](BuiltProject& p) { fs::remove(p.state()); },
                     {"a", "b"},
                     BuildReason::kNeverBuilt},
        DecisionCase{"StateFileGarbled",
                     [](BuiltProject& p) { WriteFile(p.state(), "x\ty\n"); },
                     {"a", "b"},
                     BuildReason::kNeverBuilt},
        DecisionCase{"Forced", [](BuiltProject&) {}, {"a", "b"}, BuildReason::kForced, true}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

TEST(BuildDecision, DryRunSaysWhyAndWritesNothing) {
  BuiltProject project;
  fs::remove(project / "out/b.vd");
  WriteFile(project / "a/0_1.bmp", ReadFileBytes(project / "b/0_0.bmp"));
  // With `a` given a different frame and `b` left without its output, the two animations have
  // different reasons to be built.
  MoveTime(project / "a/0_1.bmp", -std::chrono::hours(24));
  const auto state = StampOf(project.state());

  const BuildSummary summary = project.Build({.dryRun = true});

  // Counts animations that a real build would convert; the checks below make sure that none was.
  EXPECT_EQ(summary.wouldBuild, 2);
  const fs::path folder = LoadProject(project.file()).folder;
  EXPECT_EQ(DescribeReason(summary.results[0].plan, folder),
            "input changed: " + PathToUtf8(fs::path("a") / "0_1.bmp"));
  EXPECT_EQ(DescribeReason(summary.results[1].plan, folder), "missing output");
  EXPECT_FALSE(fs::exists(project / "out/b.vd"));
  EXPECT_EQ(StampOf(project.state()), state);
}

// ---- Running ------------------------------------------------------------------------------

TEST(BuildRun, EveryOutputIsWhatASingleConversionWrites) {
  const TempDir dir;
  std::string text = "[defaults]\n" + kLow;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "s" + std::to_string(i);
    // The sources get 1, 2, 3, 4, 1 and 2 frames and a colour each, so outputs swapped between
    // parallel jobs would not compare equal.
    MakeSource(dir / name, 1 + i % 4, 0x102030u * static_cast<std::uint32_t>(i + 1));
    // Sources 0, 2 and 4 reduce colours and the others do not, so options leaking from one job
    // into another would show as well.
    text += AnimationText(name, i % 2 == 0 ? "reduce-colours = true\n" : "");
  }
  WriteFile(dir / "orvane.toml", text);
  const Project project = LoadProject(dir / "orvane.toml");

  // Six animations on four jobs: some run side by side and the rest wait for a free job.
  const BuildSummary summary = BuildProject(project, {.jobs = 4});

  EXPECT_EQ(summary.built, 6);
  for (const ProjectAnimation& animation : project.animations) {
    // Written beside out/ and not into it, so the single conversion cannot overwrite the output it
    // is compared with.
    const fs::path single = dir / ("single-" + animation.source + ".vd");
    ConvertAnimation(
        {PathToUtf8(dir / animation.source), animation.type, single, animation.options});
    // Byte for byte, so an output may not depend on the job count or on the order in which jobs
    // finish.
    EXPECT_EQ(ReadFileBytes(animation.output), ReadFileBytes(single)) << animation.source;
  }
}

TEST(BuildRun, AFailingAnimationStopsNoOtherAndKeepsItsOldOutput) {
  BuiltProject project;
  const std::vector<std::uint8_t> oldA = ReadFileBytes(project / "out/a.vd");
  // Replaces the middle one of three frames, so the failure comes from a source that also has good
  // frames.
  WriteFile(project / "a/0_1.bmp", "not a picture");
  fs::create_directories(project / "empty");
  // A centre list without any entry and no frames: the folder exists but holds nothing to convert.
  WriteFile(project / "empty/liste.txt", "");
  // Gives `b` work to do after two failing animations; otherwise it would be up to date and prove
  // nothing about carrying on.
  fs::remove(project / "out/b.vd");
  WriteFile(project.file(), "[defaults]\n" + kLow + AnimationText("a") + AnimationText("empty") +
                                AnimationText("b"));

  const BuildSummary summary = project.Build({});

  ASSERT_EQ(summary.results.size(), 3u);
  EXPECT_EQ(summary.results[0].outcome, AnimationOutcome::kFailed);
  EXPECT_THAT(summary.results[0].message, HasSubstr("0_1.bmp"));
  EXPECT_EQ(summary.results[1].outcome, AnimationOutcome::kFailed);
  EXPECT_THAT(summary.results[1].message, HasSubstr("nothing to convert"));
  EXPECT_EQ(summary.results[2].outcome, AnimationOutcome::kBuilt);
  EXPECT_EQ(summary.failed, 2);
  // The output of the first build must survive, so a conversion may not truncate or remove it
  // before it has succeeded.
  EXPECT_EQ(ReadFileBytes(project / "out/a.vd"), oldA);
  EXPECT_FALSE(fs::exists(project / "out/empty.vd"));
  // The failures are tried again; what was built stays built.
  const BuildSummary again = project.Build({});
  // A failure must not be recorded as a finished build. The second run fails on `a` and `empty`
  // again and finds `b` up to date.
  EXPECT_EQ(again.failed, 2);
  EXPECT_EQ(again.upToDate, 1);
}

TEST(BuildRun, AnInterruptedBuildKeepsWhatItFinished) {
  const TempDir dir;
  std::string text = "[defaults]\n" + kLow;
  for (const char* name : {"a", "b", "c"}) {
    MakeSource(dir / name, 2, 0x0000C0);
    text += AnimationText(name);
  }
  WriteFile(dir / "orvane.toml", text);
  const Project project = LoadProject(dir / "orvane.toml");
  std::atomic<bool> cancel{false};
  BuildEvents events;
  // Asks for the stop from within the build, as soon as the first animation is reported finished.
  events.finished = [&](const Project&, const AnimationResult&) { cancel = true; };

  // One job makes the counts exact: `a` is built, the flag is set, and `b` and `c` are cancelled.
  // With more jobs, others could already be converting when the flag changes.
  const BuildSummary summary = BuildProject(project, {.jobs = 1}, events, SystemFiles(), &cancel);

  EXPECT_EQ(summary.built, 1);
  EXPECT_EQ(summary.cancelled, 2);
  EXPECT_TRUE(fs::exists(dir / "out/a.vd"));
  EXPECT_FALSE(fs::exists(dir / "out/b.vd"));
  // Runs without the flag. Finding `a` up to date shows that the interrupted build recorded it;
  // only `b` and `c` are converted.
  const BuildSummary next = BuildProject(project, {.jobs = 1});
  EXPECT_EQ(next.upToDate, 1);
  EXPECT_EQ(next.built, 2);
}

// ---- The starting project file ------------------------------------------------------------

TEST(StartingProject, ListsEverySourceAndRefusesToOverwrite) {
  const TempDir dir;
  MakeSource(dir / "art/walker", 1, 0x0000FF);
  fs::create_directories(dir / "art/knight");
  // An empty file is enough, so sources are found by file names and not by content. The capital
  // extension must match too.
  WriteFile(dir / "art/knight/0_0.PNG", "");
  // Must not become a source of its own beside the folder's frame: the expected list has
  // art/knight once.
  WriteFile(dir / "art/knight/knight.ase", "");  // what the frames were exported from
  fs::create_directories(dir / "art/ghost");
  WriteFile(dir / "art/ghost/3.aseprite", "");  // action 3 as one file
  fs::create_directories(dir / "art/bat");
  // Its name is not an action number, so the file itself is listed as the source, unlike ghost,
  // where the folder is.
  WriteFile(dir / "art/bat/Bat.Aseprite", "");
  fs::create_directories(dir / "art/notes");
  WriteFile(dir / "art/notes/read me.txt", "");
  fs::create_directories(dir / "previews");
  // Neither this folder nor art/notes may appear in the list, as a preview picture or a text file
  // does not make a source.
  WriteFile(dir / "previews/action-0.gif", "");
  fs::create_directories(dir / "art/walker_0.bmp");  // a folder named like a frame
  // A complete source under a folder whose name starts with a dot, which the search must leave
  // out.
  MakeSource(dir / ".backup/walker", 1, 0x0000FF);

  const fs::path file = WriteStartingProject(dir.path());

  // The comparison covers the order as well: the sources are expected sorted by path.
  EXPECT_EQ(FindSources(dir.path()), (std::vector<std::string>{"art/bat/Bat.Aseprite", "art/ghost",
                                                               "art/knight", "art/walker"}));
  std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_THROW(ParseProject(text, file), ProjectError);  // the type is left to fill in
  std::string filled = text;
  // Takes the comment sign off the type line; 6 is the length of "# type". If the text were
  // absent, find would return npos and replace would throw, failing the test. One replacement is
  // enough for all four animations to load.
  filled.replace(filled.find("# type"), 6, "type");
  const Project project = ParseProject(filled, file);
  ASSERT_EQ(project.animations.size(), 4u);
  // A source that is a file loses its extension in the output name, while a folder such as
  // art/knight gives its own name. Both keep their path below out/.
  EXPECT_EQ(project.animations[0].output, dir.path() / "out/art/bat/Bat.vd");
  EXPECT_EQ(project.animations[2].output, dir.path() / "out/art/knight.vd");
  EXPECT_THROW(WriteStartingProject(dir.path()), ProjectError);
  // The refused second call must leave the file byte for byte as it was, or a user's edits to it
  // could be lost.
  EXPECT_EQ(ReadFileBytes(file), bytes);
}

}  // namespace
}  // namespace orvane
