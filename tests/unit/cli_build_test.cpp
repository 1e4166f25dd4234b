// `orvane build`, run as a separate program: exit codes, what it says, and --watch picking up
// a change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/program_runner.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using testing::WriteFile;

// A source folder: action 0 with one frame, centred in liste.txt.
void MakeSource(const fs::path& folder, std::uint32_t color) {
  fs::create_directories(folder);
  // Each source gets its own colour, so a and b are different pictures that still share the same
  // shape and the same centre (1, 1).
  testing::WriteBmp(folder / "0_0.bmp", testing::BitmapFromRows({"a.", ".a"}, "a", {color}));
  WriteFile(folder / "liste.txt", "0:0\nx:1\ny:1\n");
}

// The paths are relative, and the tests look for the results under the project's own folder:
// "out/a.vd" is expected at dir_ / "out/a.vd". The text is eight lines long, which the UnknownKey
// case counts on.
const std::string kTwoAnimations =
    "[defaults]\ntype = \"low\"\n"
    "[[animation]]\nsource = \"a\"\noutput = \"out/a.vd\"\n"
    "[[animation]]\nsource = \"b\"\noutput = \"out/b.vd\"\n";

// GoogleTest makes a new fixture object for each test, so each one starts with two unbuilt sources
// and an untouched orvane.toml, whatever another test changed or built.
class CliBuild : public ::testing::Test {
 protected:
  CliBuild() {
    MakeSource(dir_ / "a", 0x0000FF);
    MakeSource(dir_ / "b", 0x00FF00);
    WriteFile(dir_ / "orvane.toml", kTwoAnimations);
  }

  testing::ProgramResult Run(std::vector<std::string> args) {
    // `args` is taken by value, so this changes only the local copy. Callers pass just what
    // follows the subcommand.
    args.insert(args.begin(), "build");
    return testing::RunProgram(ORVANE_CLI_PATH, args, scratch_);
  }

  TempDir dir_;
  // Kept apart from the project, so nothing the runner puts there can turn up among the project's
  // own files.
  TempDir scratch_;
};

// One run of the program. Both texts are searched for as parts, so a case says nothing about the
// rest of either stream.
struct CommandCase {
  const char* name;
  std::function<void(const fs::path& dir)> setUp;
  std::vector<std::string> args;  // "{dir}" stands for the project's folder
  int exitCode;
  const char* out;  // a part of standard output
  const char* err;  // a part of standard error
};

// Joining the parameter to the existing fixture gives every case the same two-animation project
// and the same Run as the plain tests.
class CliBuildCommand : public CliBuild, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CliBuildCommand, ExitsAndSays) {
  // The fixture's constructor has already written the project, so setUp can overwrite or remove
  // its files before the program sees them.
  GetParam().setUp(dir_.path());
  std::vector<std::string> args;
  for (std::string arg : GetParam().args) {
    // Only the five characters of the mark are replaced and the rest is kept: "{dir}/orvane.toml"
    // becomes the temporary folder's path followed by "/orvane.toml". The folder is known only at
    // run time, so the table cannot hold it.
    if (arg.starts_with("{dir}")) arg.replace(0, 5, dir_.text());
    args.push_back(arg);
  }
  const testing::ProgramResult result = Run(args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr(GetParam().out));
  EXPECT_THAT(result.err, HasSubstr(GetParam().err));
}

// A do-nothing function rather than an empty std::function, because calling an empty one throws
// std::bad_function_call.
void Nothing(const fs::path&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBuildCommand,
    ::testing::Values(
        CommandCase{"BuildsAll",
                    Nothing,
                    {"{dir}/orvane.toml", "--jobs", "2"},
                    0,
                    "animations  built",
                    "built       a"},
        CommandCase{"ProjectGivenAsItsFolder", Nothing, {"{dir}"}, 0, "", "built       b"},
        CommandCase{"UnknownKey",
                    [](const fs::path& dir) {
                      WriteFile(dir / "orvane.toml", kTwoAnimations + "colour = 3\n");
                    },
                    {"{dir}"},
                    2,
                    "",
                    "orvane.toml:9: colour: not a known key"},
        CommandCase{"NoProjectFile",
                    [](const fs::path& dir) { fs::remove(dir / "orvane.toml"); },
                    {"{dir}/orvane.toml"},
                    2,
                    "",
                    "orvane.toml: cannot open file"},
        CommandCase{"NoJobs", Nothing, {"{dir}", "--jobs", "0"}, 2, "", "jobs"},
        CommandCase{"OneAnimationFails",
                    [](const fs::path& dir) { WriteFile(dir / "a/0_0.bmp", "not a picture"); },
                    {"{dir}"},
                    1,
                    "animations  built",
                    "failed      a"},
        CommandCase{"DryRun",
                    Nothing,
                    {"{dir}", "--dry-run"},
                    0,
                    "would build a                         (missing output)",
                    ""},
        CommandCase{"InitRefusesToOverwrite",
                    Nothing,
                    {"--init", "{dir}"},
                    1,
                    "",
                    "a project file is already there"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(CliBuild, ASecondBuildHasNothingToDoAndSaysSoInOneLine) {
  ASSERT_EQ(Run({dir_.text()}).exitCode, 0);
  const testing::ProgramResult again = Run({dir_.text()});
  EXPECT_EQ(again.exitCode, 0);
  // The elapsed time differs from run to run, so only the text on either side of it is compared.
  // The count of line breaks then rules out further lines between the two.
  EXPECT_THAT(again.out, ::testing::StartsWith("Nothing to do: 2 animations up to date ("));
  EXPECT_THAT(again.out, ::testing::EndsWith(" s).\n"));
  EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 1);
  EXPECT_EQ(again.err, "");
}

TEST_F(CliBuild, DryRunWritesNothing) {
  ASSERT_EQ(Run({dir_.text(), "--dry-run"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / ".orvane.toml.state"));
}

TEST_F(CliBuild, InitListsTheSourceFoldersAndTheListBuildsOnceTypesAreGiven) {
  // --init refuses a folder that already has a project file, so the fixture's one has to go first.
  fs::remove(dir_ / "orvane.toml");
  ASSERT_EQ(Run({"--init", dir_.text()}).exitCode, 0);
  EXPECT_EQ(Run({dir_.text()}).exitCode, 2);  // no type yet
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(dir_ / "orvane.toml");
  std::string text(bytes.begin(), bytes.end());
  // Removes the "# " in front of the first "# type" only; both animations must then build with
  // that one line active. If the text were absent, find would return npos and replace would throw,
  // which fails the test.
  text.replace(text.find("# type"), 6, "type");
  WriteFile(dir_ / "orvane.toml", text);
  EXPECT_EQ(Run({dir_.text()}).exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "out/a.vd"));
  EXPECT_TRUE(fs::exists(dir_ / "out/b.vd"));
}

#ifndef _WIN32
// `orvane build --watch` (or `orvane build` with `options`) as a child process, its standard
// error read line by line.
class WatchingBuild {
 public:
  explicit WatchingBuild(const fs::path& project, std::vector<std::string> options = {"--watch"}) {
    std::vector<const char*> args{ORVANE_CLI_PATH, "build", project.c_str()};
    for (const std::string& option : options) args.push_back(option.c_str());
    // execv finds the end of the argument list by this null pointer. The other pointers refer to
    // `project` and `options`, which outlive the fork inside this constructor.
    args.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // The child makes the pipe's write end its standard error, then becomes the program. Code 127
    // is reached only when execv fails, and _exit leaves without running the exit handlers copied
    // from the test process.
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], 2);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      ::execv(ORVANE_CLI_PATH, const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent has given up its own write end by now. Otherwise the read in WaitForLine would
    // never see end of file after the child ends.
    err_ = pipeEnds[0];
  }

  ~WatchingBuild() {
    // Interrupt sets pid_ to -1 once the child is collected. Passing -1 to kill would signal every
    // process the user may signal, so the check is essential.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
  }

  // Reads standard error until a line holds `text`; false when the program ends first or a
  // minute passes (a bound for a very slow machine, not a wait).
  bool WaitForLine(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      // Lines already received are searched before waiting again, since one read can bring
      // several. Each is removed before the match is reported, so the next call starts behind it
      // and the same text can be awaited twice.
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        seen_ += line + '\n';
        if (line.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{err_, POLLIN, 0};
      // A negative timeout makes poll wait without limit, so the time left is checked first. The
      // deadline is fixed once per call; steady output does not extend it.
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t count = ::read(err_, buffer, sizeof buffer);
      // Zero means end of file: the program has ended. An unfinished last line stays in pending_
      // and is not matched.
      if (count <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  // Ends the program as Ctrl+C would and returns its exit code.
  int Interrupt(int signalNumber = SIGTERM) {
    ::kill(pid_, signalNumber);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Ending through an unhandled signal gives -1, so it cannot be mistaken for a normal exit with
    // code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string pending_;
  std::string seen_;
};

TEST_F(CliBuild, WatchBuildsAgainWhatAChangedFrameTouchesAndEndsCleanly) {
  WatchingBuild watch(dir_ / "orvane.toml");
  ASSERT_TRUE(watch.WaitForLine("Watching for changes")) << watch.Seen();
  const auto before = fs::last_write_time(dir_ / "out/b.vd");
  // Marks where the first build's output ends. That build also reported b, so only what comes
  // after this point can show whether b was built again.
  const std::size_t firstBuild = watch.Seen().size();

  testing::WriteBmp(dir_ / "a/0_0.bmp", testing::BitmapFromRows({"aa", "aa"}, "a", {0xFF0000}));

  ASSERT_TRUE(watch.WaitForLine("built       a")) << watch.Seen();
  // Waiting for the second round to finish matters: only then would a needless rebuild of b
  // already have appeared in Seen().
  ASSERT_TRUE(watch.WaitForLine("Watching for changes")) << watch.Seen();
  EXPECT_EQ(watch.Interrupt(), 0);
  EXPECT_THAT(watch.Seen().substr(firstBuild), Not(HasSubstr("built       b")));
  EXPECT_EQ(fs::last_write_time(dir_ / "out/b.vd"), before);
}

// Ctrl+C while an animation converts: what finished before is recorded, the one being converted
// keeps its old output (none here), and no temporary file is left.
TEST_F(CliBuild, CtrlCDuringABuildKeepsWhatFinished) {
  const int frames = 600;  // long enough to be interrupted while b converts
  std::string list;
  for (int frame = 0; frame < frames; ++frame) {
    testing::WriteBmp(dir_ / "b" / ("0_" + std::to_string(frame) + ".bmp"),
                      testing::MakeBitmap(48, 48, 0xFF00FF00u + static_cast<std::uint32_t>(frame)));
    list += "0:" + std::to_string(frame) + "\nx:1\ny:1\n";
  }
  WriteFile(dir_ / "b" / "liste.txt", list);
  // With a single job the animations are converted one at a time, so the line for a arrives while
  // b is still to be finished.
  WatchingBuild build(dir_ / "orvane.toml", {"--jobs", "1"});
  ASSERT_TRUE(build.WaitForLine("built       a")) << build.Seen();
  const int exitCode = build.Interrupt(SIGINT);
  if (exitCode == 0) GTEST_SKIP() << "b was built before the interrupt arrived";
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
  EXPECT_EQ(exitCode, 130) << build.Seen();
  EXPECT_FALSE(fs::exists(dir_ / "out/b.vd"));
  EXPECT_EQ(testing::ListFolder(dir_ / "out"), std::vector<std::string>{"a.vd"});
  // A dry run shows what the interrupted build recorded: a counts as up to date, b does not.
  // Standard error is put first, so the two lines also match when one closes that stream and the
  // other opens standard output.
  const testing::ProgramResult dryRun = Run({dir_.text(), "--dry-run"});
  EXPECT_THAT(dryRun.err + dryRun.out, HasSubstr("up to date  a\nwould build b"));
  EXPECT_THAT(dryRun.err + dryRun.out, HasSubstr("(missing output)"));
}
#endif

}  // namespace
}  // namespace orvane
