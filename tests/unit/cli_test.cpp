// The command line `orvane`, run as a separate program: exit codes, what it prints where, and
// the files it writes or leaves alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "conversion/anims.h"
#include "conversion/vd_reader.h"
#include "platform/byte_store.h"
#include "platform/files.h"
#include "platform/version.h"
#include "tests/support/png_writer.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Result = testing::ProgramResult;

// Copies the bytes one for one, so the "\r" of a CRLF line end stays in the string and text
// comparisons are exact to the byte.
std::string Text(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Runs orvane with `args`, its output captured in files inside `scratch`, or standard output
// sent to `stdoutTarget` when one is given (then `out` stays empty).
Result RunOrvane(const std::vector<std::string>& args, const testing::TempDir& scratch,
                 const std::string& stdoutTarget = "") {
  // The tests that fork a child exec the same ORVANE_CLI_PATH themselves, because they must set
  // limits or a user id between fork and exec, which this wrapper has no argument for.
  return testing::RunProgram(ORVANE_CLI_PATH, args, scratch, stdoutTarget);
}

// The lines of `text`, each cut into its words.
std::vector<std::vector<std::string>> Words(const std::string& text) {
  // Starts with one empty line so that lines.back() is valid before any character is read.
  std::vector<std::vector<std::string>> lines(1);
  std::string word;
  // The added newline flushes a last word that has no line end of its own. Text that already ends
  // in a newline therefore gives two empty rows at the end: "a b\n" becomes {a, b}, {}, {}. Tests
  // that compare the whole result have to list both.
  for (const char c : text + "\n") {
    if (c != ' ' && c != '\n') {
      word.push_back(c);
      continue;
    }
    // A run of several spaces adds no empty word, so tables can be compared by their cells
    // whatever the column padding is.
    if (!word.empty()) lines.back().push_back(word);
    word.clear();
    if (c == '\n') lines.emplace_back();
  }
  return lines;
}

// A source directory: liste.txt and frame 0 of actions 0 and 2, centres (1, 2) and (-3, -4).
void WriteSource(const fs::path& dir) {
  testing::WriteFile(dir / "liste.txt", "0:0\r\nx:1\r\ny:2\r\n2:0\r\nx:-3\r\ny:-4\r\n");
  // A 4 x 2 picture in which just the R and G cells count as drawn: "RG" in the first row and "RR"
  // in the second. That makes two runs and two colours, which the info test relies on.
  testing::WriteBmp(dir / "0_0.bmp",
                    testing::BitmapFromRows({"RG..", "WWRR"}, "RG", {0x0000FF, 0x00FF00}));
  testing::WriteBmp(dir / "2_0.bmp", testing::BitmapFromRows({"R", "R"}, "R", {0x0000FF}));
}

// GoogleTest builds a new fixture object for each test, so a test may change or delete the source
// files without touching the next one. Captured output goes to scratch_ and not to work_, which
// lets tests compare a full listing of work_ with the files they expect there.
class CliTest : public ::testing::Test {
 protected:
  // The members are already initialised when the body runs, so source_ names a path inside the
  // existing work_ folder; the folder source_ itself still has to be made before files go into it.
  CliTest() {
    fs::create_directory(source_);
    WriteSource(source_);
  }
  Result Orvane(const std::vector<std::string>& args) { return RunOrvane(args, scratch_); }
  std::string Path(const char* name) const { return (work_ / name).string(); }

  testing::TempDir scratch_;
  testing::TempDir work_;
  // Has to be declared after work_: members are initialised in declaration order, and this one is
  // computed from work_.
  fs::path source_ = work_ / "source";
};

// Covers a missing or unknown command, a type name and a type number outside the accepted ones
// (the codes are 0, 1 and 2, so "3" is just past the end), missing arguments, and empty paths in
// each position. All share exit code 2, which keeps them apart from failures while working (1) and
// from nothing to convert (3).
TEST_F(CliTest, UsageErrorsExitWithTwoAndWriteNothing) {
  const std::string out = Path("out.vd");
  const std::string dir = source_.string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"convert", dir, "--type", "medium", "--output", out},
      {"convert", dir, "-t", "3", "-o", out},
      {"convert", dir, "--type", "low"},
      {"convert", "--type", "low", "-o", out},
      {"check"},
      {"extract", out},
      {"check", ""},
      {"info", ""},
      {"extract", out, ""},
      {"extract", "", dir},
      {"convert", dir, "-t", "low", "-o", ""},
      {"convert", "", "-t", "low", "-o", out},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result result = Orvane(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("Run with --help for more information."));
    // The cases share one output path and none may create it, so no clean-up is needed between
    // rounds; a file left by one case would also fail the ones after it.
    EXPECT_FALSE(fs::exists(out));
    // Cases that hold an empty argument must give the specific reason as well as the general hint
    // checked above.
    const bool emptyPath = std::find(args.begin(), args.end(), "") != args.end();
    if (emptyPath) {
      EXPECT_THAT(result.err, HasSubstr("an empty text is not a path"));
    }
  }
}

#ifndef _WIN32
// /dev/full takes no byte: every write fails with "No space left on device".
TEST_F(CliTest, AFailedWriteToStandardOutputIsAFailure) {
  const std::string vd = Path("out.vd");
  // The file is made with normal output first, so that the commands below have valid input and the
  // refused write is the one thing left that can fail.
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "low", "-o", vd, "-q"}).exitCode, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"info", vd}, {"check", vd}, {"extract", vd, Path("frames")}, {"--help"}, {"--version"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    // Standard error is still captured here, so the message can be checked although standard
    // output accepts nothing.
    const Result result = RunOrvane(args, scratch_, "/dev/full");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                HasSubstr("orvane: cannot write to standard output (No space left on device)\n"));
  }
}

// A write beyond the file-size limit (RLIMIT_FSIZE) is a write error with a message, not a
// process killed by SIGXFSZ with its temporary file left behind.
TEST_F(CliTest, AFileLargerThanTheFileSizeLimitIsAWriteError) {
  const fs::path err = scratch_ / "stderr.txt";
  const std::string out = Path("out.vd");
  // The limit is set in a child between fork and exec, where it holds for the program under test
  // and leaves the test process as it was.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The 784 bytes are a 4-byte header and 65 index records of 12 bytes: 4 + 65 * 12. The limit
    // also applies to the redirected stderr.txt, so it must stay large enough for the error
    // message, path included.
    const rlimit limit{600, 600};  // a type-Low file's index alone takes 784 bytes
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit codes 99 (preparation failed) and 98 (exec failed) lie outside the codes the program is
    // expected to return, so a broken set-up is not mistaken for its answer. _exit is used because
    // the child holds copies of the test's stdio buffers and exit handlers, which must not run
    // twice.
    if (errFd < 0 || ::dup2(errFd, 2) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(99);
    ::execl(ORVANE_CLI_PATH, "orvane", "convert", source_.c_str(), "-t", "low", "-o", out.c_str(),
            "-q", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by SIGXFSZ has no exit code to look at, so this has to hold before WEXITSTATUS
  // means anything.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Text(err), "orvane: " + DisplayPath(out) + ": cannot write file (File too large)\n");
  // An exact listing rules out both a partial out.vd and a temporary file under whatever name it
  // may have.
  EXPECT_EQ(testing::ListFolder(work_.path()), std::vector<std::string>{"source"});
}

// Entries named like a frame that are no file end their action as a missing frame does, and
// convert says so on standard error.
TEST_F(CliTest, EntriesNamedLikeAFrameThatAreNoFileAreReported) {
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
  // program that opened the entry to see whether it is a picture would hang instead of failing.
  ASSERT_EQ(::mkfifo((source_ / "0_1.bmp").c_str(), 0600), 0);
  fs::create_directory(source_ / "1_0.bmp");
  fs::create_symlink("2_1.bmp", source_ / "2_1.bmp");           // a loop of one link
  ASSERT_EQ(::mkfifo((source_ / "5_0.png").c_str(), 0600), 0);  // PNG names alike
  const Result result =
      Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q"});
  EXPECT_EQ(result.exitCode, 0);
  // The wording depends on what came before the entry: actions 0 and 2 have a valid frame 0 and
  // end there, while 1 and 5 have none at all. The warnings come in order of action, and -q does
  // not silence them.
  EXPECT_EQ(result.err,
            "orvane: warning: " + DisplayPath(source_ / "0_1.bmp") +
                ": a FIFO, not a frame file; action 0 ends with its frame 0\n"
                "orvane: warning: " +
                DisplayPath(source_ / "1_0.bmp") +
                ": a folder, not a frame file; action 1 has no frame\n"
                "orvane: warning: " +
                DisplayPath(source_ / "2_1.bmp") +
                ": a link that leads to no file, not a frame file; action 2 ends with its frame 0\n"
                "orvane: warning: " +
                DisplayPath(source_ / "5_0.png") +
                ": a FIFO, not a frame file; action 5 has no frame\n");
  // Actions 0 and 2 remain; 1 and 5 must not appear as actions without frames.
  EXPECT_EQ(ParseVd(testing::ReadFileBytes(Path("out.vd")), "out.vd").actions.size(), 2u);
}

// A valid type-Low file of `frames` frames of 1024 x 1024 pixels in action 0, every other pixel
// of every row drawn as a run of its own: 2.6 MB and 524,288 runs per frame.
std::vector<std::uint8_t> OnePixelRuns(std::uint32_t frames) {
  // 1024 values fill a 10-bit field exactly, which is the width of the x and y fields in the run
  // words below.
  constexpr int kSide = 1024;
  const AnimationType low = kAnimationTypes[1];
  ByteStore frame;
  // The frame header is four 16-bit values: centre x, centre y, width, height.
  frame.WriteU16(0);
  frame.WriteU16(0);
  frame.WriteU16(kSide);
  frame.WriteU16(kSide);
  for (int row = 0; row < kSide; ++row) {
    // Skipping every second column keeps neighbouring runs from touching, giving 512 runs per row
    // and 1024 * 512 = 524,288 per frame. A run word holds x from bit 22, y from bit 12 and the
    // length below that. Column 2 of row 3 gives (2 << 22) | (3 << 12) | 1 = 0x00803001. The
    // height of 1024 is 0 modulo 1024, which is why the row can be stored unchanged.
    for (int column = 0; column < kSide; column += 2) {
      // Offsets from the centre (0, 0): x = column, y = row - height, each modulo 1024.
      frame.WriteU32((static_cast<std::uint32_t>(column) << 22) |
                     (static_cast<std::uint32_t>(row) << 12) | 1u);
      // The one pixel of the run, as palette index 1. With the 4-byte word before it a run takes 5
      // bytes, so a frame is 8 + 524,288 * 5 + 4 = 2,621,452 bytes.
      frame.Write("\x01", 1);
    }
  }
  frame.WriteU32(kFrameTerminator);
  ByteStore block;
  // The action's block opens with 256 palette entries of 16 bits. Entry 1 is the colour the pixels
  // use; the rest stay 0 but must be written, since the frame count is found behind all 512 bytes.
  block.WriteU16(0);
  block.WriteU16(0x001F);
  for (int i = 2; i < 256; ++i) block.WriteU16(0);
  block.WriteU32(frames);
  for (std::uint32_t k = 0; k < frames; ++k) {
    // Offsets count from the frame-count word, not from the start of the block: 4 bytes for the
    // count and 4 for each table entry come before the first frame. With 9 frames the first offset
    // is 4 + 36 = 40 and the second 40 + 2,621,452 = 2,621,492.
    block.WriteU32(static_cast<std::uint32_t>(4 + 4 * frames + k * frame.Size()));
  }
  ByteStore file;
  file.WriteU16(kHeaderWord);
  file.WriteU16(low.code);
  // The index has a record for each action of the type, filled or not, because an action is found
  // by its position in it.
  for (int q = 0; q < low.actionCount; ++q) {
    const bool filled = q == 0;
    IndexRecord record;  // no frames: all three fields -1
    if (filled) {
      // Offset of the block in the file, then its length with the frames included. For 9 frames
      // the length is 552 + 9 * 2,621,452 = 23,593,620. The block is written straight after the
      // index, so the offset has to be the index's end, 784.
      record = {static_cast<std::int32_t>(FirstBlockOffset(low)),
                static_cast<std::int32_t>(block.Size() + frames * frame.Size()), 0};
    }
    std::uint8_t bytes[kIndexRecordSize];
    record.EncodeTo(bytes);
    file.Write(bytes, kIndexRecordSize);
  }
  file.Write(block.Bytes());
  // The frames follow in the order of the offset table and without gaps, as the offsets computed
  // above assume.
  for (std::uint32_t k = 0; k < frames; ++k) file.Write(frame.Bytes());
  return {file.Bytes().begin(), file.Bytes().end()};
}

// check and info keep no run of the file: they fit in the file's size and 64 MB of address
// space, where keeping every run would take some 32 bytes per 5-byte run (about 150 MB here).
TEST_F(CliTest, CheckAndInfoNeedMemoryInProportionToTheFile) {
  // Sanitizers reserve huge ranges of address space for their own use, so a limit on it would stop
  // the program before it did any work.
  if (testing::kSanitizedBuild) {
    GTEST_SKIP() << "address-space limits do not work under the sanitizers";
  }
  // Nine frames make the two designs easy to tell apart. The file is about 23.6 MB, so the limit
  // below comes to about 90.7 million bytes, while 4,718,592 runs kept at 32 bytes each would need
  // about 151 million.
  const std::vector<std::uint8_t> bytes = OnePixelRuns(9);
  const std::string vd = Path("runs.vd");
  testing::WriteFile(vd, bytes);
  for (const char* command : {"check", "info"}) {
    SCOPED_TRACE(command);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlim_t bytesAllowed = bytes.size() + (rlim_t{64} << 20);
      const rlimit limit{bytesAllowed, bytesAllowed};
      const int devNull = ::open("/dev/null", O_WRONLY);
      // The limit is set last and survives the exec, so it covers the whole life of the program
      // under test. Standard output goes to /dev/null, as only the exit code matters in this loop.
      if (devNull < 0 || ::dup2(devNull, 1) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(99);
      ::execl(ORVANE_CLI_PATH, "orvane", command, vd.c_str(), static_cast<char*>(nullptr));
      ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // A second run without the limit checks that the frames were really counted. The row reads:
  // action 0, 9 frames, 2 palette entries, none lost, frame 0, 1024 x 1024, centre 0 0, 524288
  // runs.
  const Result info = Orvane({"info", vd});
  using Row = std::vector<std::string>;
  EXPECT_THAT(Words(info.out), ::testing::Contains(Row{"0", "9", "2", "0", "0", "1024", "1024", "0",
                                                       "0", "524288"}));
}

// An ordinary user (uid 65534) saving over a file of theirs in a folder they may not write:
// no temporary file can be made there, so the file is written in place, with a note.
TEST_F(CliTest, AFileInAFolderTheUserMayNotWriteIsWrittenInPlace) {
  // Changing the owner of a file and the user id of the child both need root, so other users skip
  // the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kNobody = 65534;
  const std::string out = Path("out.vd");
  // The file has to exist beforehand and belong to the user: writing in place needs a right on the
  // file itself, whereas making a new one needs a right on the folder.
  testing::WriteFile(out, "old");
  ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(work_.path().c_str(), 0755), 0);  // root's folder: nobody may add files
  const fs::path err = scratch_ / "stderr.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened while the child is still root, since the other user might not be allowed to create a
    // file in scratch_. The descriptor stays usable after the change of user.
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order matters: groups go first and the user id last, because after setuid the process no
    // longer has the right to change its groups. Root's extra groups are dropped too, or they
    // could still grant access to the folder.
    if (errFd < 0 || ::dup2(errFd, 2) < 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(99);
    }
    ::execl(ORVANE_CLI_PATH, "orvane", "convert", source_.c_str(), "-t", "low", "-o", out.c_str(),
            "-q", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Text(err);
  EXPECT_EQ(Text(err), "orvane: note: " + DisplayPath(out) +
                           ": its folder takes no new file (Permission denied); the existing "
                           "file is written over in place instead\n");
  // Parsing proves that the old content was fully replaced: leftover or missing bytes would not
  // make a valid type-Low file.
  EXPECT_EQ(ParseVd(testing::ReadFileBytes(out), out).type.code, 1);
  EXPECT_EQ(testing::ListFolder(work_.path()), (std::vector<std::string>{"out.vd", "source"}));
}
#endif

TEST_F(CliTest, HelpAndVersion) {
  const Result help = Orvane({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"convert", "info", "check", "extract"}) {
    EXPECT_THAT(help.out, HasSubstr(command));
  }
  const Result version = Orvane({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Compared with the constant from the program's own header, so a new version number needs no
  // change here.
  EXPECT_THAT(version.out, HasSubstr(std::string(orvane::kVersion)));
}

// Names are accepted in any mix of upper and lower case, and a digit stands for the type code
// itself. All rounds write to the same path, so from the second one on convert also has to replace
// an existing file.
TEST_F(CliTest, ConvertAcceptsEveryTypeSpellingAndWritesAValidFile) {
  struct Case {
    const char* type;
    std::uint16_t code;
  };
  const Case cases[] = {{"HIGH", 0}, {"low", 1}, {"Other", 2}, {"0", 0}, {"1", 1}, {"2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string out = Path("out.vd");
    const Result convert = Orvane({"convert", source_.string(), "--type", c.type, "--output", out});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    const VdFile file = ParseVd(testing::ReadFileBytes(out), out);
    EXPECT_EQ(file.type.code, c.code);
    // The parsed file lists just the actions that have frames, so index 1 below is action 2, whose
    // centre x is -3. The size is asserted first because a shorter list would be indexed out of
    // range.
    ASSERT_EQ(file.actions.size(), 2u);
    EXPECT_EQ(file.actions[1].frames[0].centerX, -3);

    const Result check = Orvane({"check", out});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, DisplayPath(out) + ": valid\n");
  }
}

TEST_F(CliTest, ConvertShowsStatusLinesWithoutABarWhenNotOnATerminalAndNothingWhenQuiet) {
  // The runner sends standard error to a file, so the program sees no terminal. Comparing the
  // whole text would expose any stray progress-bar characters between the status lines.
  const Result chatty = Orvane({"convert", source_.string(), "-t", "low", "-o", Path("a.vd")});
  EXPECT_EQ(chatty.exitCode, 0);
  EXPECT_EQ(chatty.err,
            "Loading animation from directory ...\nSaving animation to file ...\nDone\n");

  const Result quiet =
      Orvane({"convert", source_.string(), "-t", "low", "-o", Path("b.vd"), "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  // Equal bytes show that --quiet affects the messages and not the result.
  EXPECT_EQ(testing::ReadFileBytes(Path("a.vd")), testing::ReadFileBytes(Path("b.vd")));
}

TEST_F(CliTest, NothingToConvertExitsWithThreeAndWritesNoFile) {
  const fs::path empty = work_ / "empty";
  fs::create_directory(empty);
  testing::WriteFile(empty / "liste.txt", "");
  // An action's frames are counted from 0, so frame 1 alone gives no action. The empty liste.txt
  // above is needed as well: without a list the run would end as a failure with code 1 and never
  // reach this case.
  testing::WriteBmp(empty / "0_1.bmp", testing::MakeBitmap(2, 2, 0x0000FF));  // no frame 0
  const Result result =
      Orvane({"convert", empty.string(), "-t", "high", "-o", Path("out.vd"), "-q"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_THAT(result.err, HasSubstr("Loading animation ERROR\n"));
  EXPECT_THAT(result.err, HasSubstr("nothing to convert"));
  EXPECT_FALSE(fs::exists(Path("out.vd")));
}

TEST_F(CliTest, FailedConversionExitsWithOneNamingTheFile) {
  // Each case replaces one source file with bad content; reason is the part of the message that
  // tells the two failures apart.
  struct Case {
    const char* name;
    const char* file;  // inside the source directory
    const char* content;
    const char* reason;
  };
  const Case cases[] = {
      {"invalid bitmap", "0_0.bmp", "not a bitmap", "not a valid bitmap"},
      {"bad centre", "liste.txt", "0:0\nx:abc\ny:1\n", "'abc'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the file the previous case spoiled; otherwise the second case could fail on the
    // bad bitmap of the first.
    WriteSource(source_);
    testing::WriteFile(source_ / c.file, c.content);
    const Result result =
        Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("orvane: " + DisplayPath(source_ / c.file)));
    EXPECT_THAT(result.err, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(Path("out.vd")));
  }
  fs::remove(source_ / "liste.txt");
  // Run without -q, so status lines may come before the error. The check therefore looks for the
  // message anywhere in the text instead of at its start.
  const Result missing = Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("orvane: " + DisplayPath(source_ / "liste.txt")));
}

// An output file that is an input, under its own name or another (a hard or symbolic link, a
// path through a link to the folder, or a file elsewhere that an input entry links to), is
// refused before anything is converted, and the input stays as it was.
TEST_F(CliTest, AnOutputFileThatIsAnInputIsRefused) {
  const fs::path centers = source_ / "liste.txt";
  const fs::path frame = source_ / "2_0.bmp";
  // The message must name the output as the user typed it and the input as it is called in the
  // source folder, so the two differ when a link is involved. The bytes are read before and after,
  // since an input that was opened for writing may already be cut to nothing.
  const auto expectRefused = [&](const fs::path& output, const fs::path& input) {
    SCOPED_TRACE(output.string());
    const std::vector<std::uint8_t> before = testing::ReadFileBytes(input);
    const Result result =
        Orvane({"convert", source_.string(), "-t", "low", "-o", output.string(), "-q"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "orvane: " + DisplayPath(output) + ": cannot write file (it is " +
                              DisplayPath(input) + ", an input of this conversion)\n");
    EXPECT_EQ(testing::ReadFileBytes(input), before);
  };
  // No entry of the folder is a link in these.
  expectRefused(centers, centers);
  expectRefused(source_ / "0_0.bmp", source_ / "0_0.bmp");
  std::error_code linkError;
  // A hard link is a second name for the same file, so comparing paths, even resolved ones, would
  // not find it. Where links cannot be made the test ends early, with the cases above still
  // counted.
  fs::create_hard_link(frame, work_ / "hard.vd", linkError);
  if (linkError) return;  // no links on this file system
  expectRefused(work_ / "hard.vd", frame);
  fs::create_symlink(centers, work_ / "soft.vd", linkError);
  if (linkError) return;
  expectRefused(work_ / "soft.vd", centers);
  // Here the last link is in the folder part of the path, and the file name itself is an ordinary
  // entry.
  fs::create_directory_symlink(source_, work_ / "folder link");
  expectRefused(work_ / "folder link" / "0_0.bmp", source_ / "0_0.bmp");
  // A frame whose file lies outside the folder, its entry a link to it.
  const fs::path linkedFrame = source_ / "1_0.bmp";
  testing::WriteBmp(work_ / "linked.vd", testing::BitmapFromRows({"R"}, "R", {0x0000FF}));
  // The reverse direction: the output is a plain file and the input is the link. The message is
  // expected to name the entry in the source folder, 1_0.bmp, and not the file it leads to.
  fs::create_symlink(work_ / "linked.vd", linkedFrame);
  expectRefused(work_ / "linked.vd", linkedFrame);
}

TEST_F(CliTest, ColorProblemsAreReportedWordForWordWithTheActionsThatRanOutOfSlots) {
  // 272 distinct drawn colours in action 1: 255 get a slot, the last 17 pixels lose theirs.
  Bitmap many = testing::MakeBitmap(16, 17);
  for (std::uint32_t i = 0; i < 272; ++i) {
    // The lowest byte takes 32 steps of 8 and the next one rises by 8 after each 32 pixels, so i =
    // 0 gives 0x080800 and i = 271 gives 0x084878. Steps of 8 keep the top five bits of the bytes
    // different, so the colours remain distinct even when stored with five bits per channel. Each
    // colour is used by one pixel, which makes 17 lost colours exactly 17 lost pixels.
    many.pixels[i] = ((i % 32) << 3) | (((i / 32) + 1) << 11) | (8u << 16);
  }
  testing::WriteBmp(source_ / "1_0.bmp", many);
  const Result result =
      Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(
      result.err,
      "Found 17 problems regarding the number of colors you used.\n"
      "  action 1: 272 distinct colours, 255 fit the palette; 17 pixels written as index 0\n");
  EXPECT_TRUE(fs::exists(Path("out.vd")));
}

TEST_F(CliTest, ReducedColorsAreReportedPerActionAndNoPixelLosesItsColor) {
  Bitmap many = testing::MakeBitmap(16, 17);
  for (std::uint32_t i = 0; i < 272; ++i) {
    many.pixels[i] = ((i % 32) << 3) | (((i / 32) + 1) << 11) | (8u << 16);
  }
  testing::WriteBmp(source_ / "1_0.bmp", many);
  const Result result = Orvane(
      {"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q", "--reduce-colours"});
  EXPECT_EQ(result.exitCode, 0);
  // The figures fit 17 pixels that each move to a colour one step of 8 away: 17 * 8 / 272 = 0.5 on
  // average. The exact comparison also shows that the message about lost colours is gone.
  EXPECT_EQ(result.err, "action 1: 272 colours reduced to 255 (mean error 0.5, largest 8.0)\n");
  EXPECT_EQ(Orvane({"check", Path("out.vd")}).exitCode, 0);
}

TEST_F(CliTest, ConvertNamesOnceTheFramesThatHaveBothABmpAndAPngFile) {
  const testing::PngPicture dot{1, 1, 0, 8, false, {200}, {}, {}};
  // 0_0 and 2_0 already exist as .bmp files, while 0_1 exists as .png alone. That one is not named
  // in the message but is used, which is why info counts three frames.
  for (const char* name : {"0_0.png", "0_1.png", "2_0.png"}) {
    testing::WriteFile(source_ / name, testing::EncodePng(dot));
  }
  const Result result =
      Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "2 frames have both a .bmp and a .png file; the .bmp files are used: 0_0, 2_0\n");
  EXPECT_THAT(Orvane({"info", Path("out.vd")}).out,
              HasSubstr("type: Low (code 1), 65 actions, 2 with frames, 3 frames"));
}

TEST_F(CliTest, CheckAndInfoAndExtractRefuseACorruptedFileNamingTheByte) {
  const std::string out = Path("out.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "low", "-o", out, "-q"}).exitCode, 0);
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(out);
  // The 16-bit type code follows the 2-byte header word, low byte first, so Low is stored as 01 00
  // and turns into 07 00. Nothing else in the file changes, which makes this the one possible
  // complaint.
  bytes.at(2) = 7;  // type code
  testing::WriteFile(out, bytes);
  const std::vector<std::vector<std::string>> commands = {
      {"check", out}, {"info", out}, {"extract", out, Path("frames")}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const Result result = Orvane(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("orvane: " + DisplayPath(out) + ": byte 2: type code is 7"));
    // The file has to be refused before any result is printed, so that a script reading the output
    // never gets half a table.
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(Path("frames")));

  const Result missing = Orvane({"check", Path("absent.vd")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr(DisplayPath(Path("absent.vd"))));
}

TEST_F(CliTest, InfoShowsTheTypeAndEveryFrame) {
  const std::string out = Path("out.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "other", "-o", out, "-q"}).exitCode, 0);
  const Result info = Orvane({"info", out});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_THAT(info.out, HasSubstr("type: Other (code 2), 175 actions, 2 with frames, 2 frames"));
  using Row = std::vector<std::string>;
  const auto rows = Words(info.out);
  // The headings "centre x" and "centre y" each split into two words, so this row has 12 cells
  // where a data row has 10.
  EXPECT_THAT(rows, ::testing::Contains(Row{"action", "frames", "palette", "lost", "frame", "width",
                                            "height", "centre", "x", "centre", "y", "runs"}));
  // Palette is 3 for two drawn colours and, in the row below, 2 for one: index 0 is counted too.
  // The 4 x 2 picture has one run in each of its two rows.
  EXPECT_THAT(rows, ::testing::Contains(Row{"0", "1", "3", "0", "0", "4", "2", "1", "2", "2"}));
  // The picture is 1 x 2 and a run does not go on into the next row, so two pixels of one colour
  // are still two runs.
  EXPECT_THAT(rows, ::testing::Contains(Row{"2", "1", "2", "0", "0", "1", "2", "-3", "-4", "2"}));
}

TEST_F(CliTest, ExtractWritesFramesAndCentersThatConvertBackToTheSameFile) {
  const std::string first = Path("first.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "high", "-o", first, "-q"}).exitCode, 0);
  const fs::path frames = work_ / "new" / "frames";  // parents created too
  const Result extract = Orvane({"extract", first, frames.string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_THAT(extract.out, HasSubstr("wrote 2 frames of 2 actions"));
  EXPECT_EQ(extract.err, "");
  EXPECT_EQ(testing::ListFolder(frames),
            (std::vector<std::string>{"0_0.bmp", "2_0.bmp", "liste.txt"}));

  // The limit is applied before the output folder is made, so a refused extraction leaves nothing
  // to clean up.
  const Result capped = Orvane({"extract", first, Path("capped"), "--max-bytes", "100"});
  EXPECT_EQ(capped.exitCode, 1);
  EXPECT_THAT(capped.err, HasSubstr("more than the limit of 100 bytes (--max-bytes raises it)"));
  EXPECT_FALSE(fs::exists(Path("capped")));

  const std::string second = Path("second.vd");
  // "0" is the code of type High. The type has to match the first conversion, as it is stored in
  // the header and decides the size of the index.
  ASSERT_EQ(Orvane({"convert", frames.string(), "-t", "0", "-o", second, "-q"}).exitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(first), testing::ReadFileBytes(second));
}

// extract writes nothing into a folder that already holds a source animation (frames of any
// format, a centre list) unless --force, and never over the file it reads.
TEST_F(CliTest, ExtractRefusesToMixWithOrOverwriteAnAnimation) {
  const std::string vd = Path("a.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "high", "-o", vd, "-q"}).exitCode, 0);
  // Builds a set-up step that fills the folder with the named files. The inner lambda holds its
  // own copy of the list, because it runs long after this call has returned.
  const auto put = [](std::vector<const char*> names) {
    return [names](const fs::path& dir, const fs::path&) {
      for (const char* name : names) testing::WriteFile(dir / name, std::string_view("mine"));
    };
  };
  const auto link = [](const char* name, bool hard) {
    return [name, hard](const fs::path& dir, const fs::path& file) {
      std::error_code error;  // a case without its link writes into an empty folder
      if (hard) {
        fs::create_hard_link(file, dir / name, error);
      } else {
        fs::create_symlink(file, dir / name, error);
      }
    };
  };
  // One of three outcomes is chosen by the last two fields: written set means refusal because of
  // that file; a non-empty error means refusal of the folder; neither means that extract succeeds.
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& file)> setup;
    bool force;
    const char* written;  // the file refused as the one being extracted, or nullptr
    std::string error;    // else after "orvane: <dir>"; empty: written
  };
  const std::string mix =
      "; extracting there would mix the two animations (--force writes there anyway)\n";
  // The file 7_3.bmp counts although no frame 0 goes with it and the extracted animation has no
  // action 7. By contrast 0_0.jpg has the wrong format and a_0.bmp no action number, so neither
  // counts as a source file.
  const std::vector<Case> cases = {
      {"PNG frames", put({"0_0.png", "notes.txt"}), false, nullptr,
       ": already holds source files (0_0.png)" + mix},
      {"a centre list and a far frame", put({"liste.txt", "7_3.bmp"}), false, nullptr,
       ": already holds source files (7_3.bmp, liste.txt)" + mix},
      {"other files only", put({"notes.txt", "0_0.jpg", "a_0.bmp"}), false, nullptr, ""},
      {"forced over frames", put({"0_0.png", "liste.txt"}), true, nullptr, ""},
      {"the file as liste.txt", link("liste.txt", true), true, "liste.txt", ""},
      {"the file as a frame, through a link", link("2_0.bmp", false), true, "2_0.bmp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as the folder name, so names must be unique, hold no slash and differ
    // from the entries already in work_.
    const fs::path dir = work_ / c.name;
    fs::create_directory(dir);
    c.setup(dir, vd);
    const std::vector<std::string> before = testing::ListFolder(dir);
    // For the link cases an empty folder means that the link could not be made, and there is
    // nothing to test.
    if (c.written != nullptr && before.empty()) continue;  // no links here
    std::vector<std::string> args{"extract", vd, dir.string(), "-q"};
    if (c.force) args.push_back("--force");
    const Result result = Orvane(args);
    if (c.written == nullptr && c.error.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(fs::exists(dir / "2_0.bmp"));
      continue;
    }
    EXPECT_EQ(result.exitCode, 1);
    if (c.written != nullptr) {
      EXPECT_EQ(result.err, "orvane: " + DisplayPath(dir / c.written) +
                                ": cannot write file (it is " + DisplayPath(vd) +
                                ", the file being extracted)\n");
    } else {
      EXPECT_EQ(result.err, "orvane: " + DisplayPath(dir) + c.error);
    }
    // Refusal has to come before the first write. In the 2_0.bmp case an equal listing also shows
    // that 0_0.bmp was not written ahead of it.
    EXPECT_EQ(testing::ListFolder(dir), before);
    // With the hard link, writing to liste.txt would have destroyed the very file being extracted,
    // so its content is checked again.
    EXPECT_EQ(Orvane({"check", vd}).exitCode, 0);
  }
}

// An output folder given as a link to nothing is made where the link leads; a loop of links
// is refused, naming the link.
TEST_F(CliTest, OutputFoldersGivenAsDanglingLinks) {
  const std::string vd = Path("a.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "high", "-o", vd, "-q"}).exitCode, 0);
  std::error_code error;
  // Neither "made" nor "here" exists, so the parent has to be created as well. This first link
  // also finds out whether links work at all; the later ones use the throwing form.
  fs::create_symlink(work_ / "made" / "here", work_ / "to-extract", error);
  if (error) GTEST_SKIP() << "cannot make symbolic links here";
  // Must lead to work_/there and not to a folder below the program's current directory.
  fs::create_symlink("there", work_ / "to-render");  // relative to the link's folder
  fs::create_symlink("loop", work_ / "loop");
  const Result extract = Orvane({"extract", vd, Path("to-extract"), "-q"});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_TRUE(fs::is_regular_file(work_ / "made" / "here" / "liste.txt"));
  const Result render = Orvane({"render", vd, Path("to-render"), "-q"});
  EXPECT_EQ(render.exitCode, 0) << render.err;
  EXPECT_TRUE(fs::is_regular_file(work_ / "there" / "action-0.gif"));
  for (const char* command : {"extract", "render"}) {
    SCOPED_TRACE(command);
    const Result loop = Orvane({command, vd, Path("loop"), "-q"});
    EXPECT_EQ(loop.exitCode, 1);
    EXPECT_EQ(loop.err, "orvane: " + DisplayPath(Path("loop")) +
                            ": cannot create folder (a loop of links)\n");
  }
}

TEST_F(CliTest, CentersListsWhereEachFrameTakesItsCenterFrom) {
  // A frame without an entry in liste.txt: it is expected below with centre 0 0 and "none" in
  // place of a line number.
  testing::WriteBmp(source_ / "2_1.bmp", testing::MakeBitmap(1, 1, 0xFF));
  const Result list = Orvane({"centres", source_.string(), "--type", "low"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The last column is the line where the frame's entry starts, here 1 and 4. The two empty rows
  // come from the output's final newline and the one that Words adds.
  EXPECT_EQ(Words(list.out),
            (std::vector<std::vector<std::string>>{{"action", "frame", "x", "y", "line"},
                                                   {"0", "0", "1", "2", "1"},
                                                   {"2", "0", "-3", "-4", "4"},
                                                   {"2", "1", "0", "0", "none"},
                                                   {},
                                                   {}}));
}

TEST_F(CliTest, CentersSetThenConvertGivesTheFileAHandEditedListGives) {
  testing::WriteBmp(source_ / "2_1.bmp", testing::MakeBitmap(1, 1, 0xFF));
  const fs::path byHand = work_ / "by-hand";
  // Copied after 2_1.bmp is added and before --set changes the list, so the two folders hold the
  // same pictures and differ in liste.txt alone.
  fs::copy(source_, byHand);
  // What the tool must produce byte for byte: action 0 unchanged, the centre of 2:0 replaced, a
  // new entry for 2:1 added after it, and CRLF line ends kept.
  testing::WriteFile(byHand / "liste.txt",
                     "0:0\r\nx:1\r\ny:2\r\n2:0\r\nx:7\r\ny:8\r\n2:1\r\nx:7\r\ny:8\r\n");

  // A bare "2" addresses all frames of the action, whereas the form "2:0" would address one.
  const Result set = Orvane({"centres", source_.string(), "--set", "2", "7", "8"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_THAT(set.err, HasSubstr("set for 2 frames of action 2"));
  EXPECT_EQ(Text(source_ / "liste.txt"), Text(byHand / "liste.txt"));

  const std::string edited = Path("edited.vd");
  const std::string handMade = Path("hand-made.vd");
  ASSERT_EQ(Orvane({"convert", source_.string(), "-t", "low", "-o", edited, "-q"}).exitCode, 0);
  ASSERT_EQ(Orvane({"convert", byHand.string(), "-t", "low", "-o", handMade, "-q"}).exitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(edited), testing::ReadFileBytes(handMade));
}

TEST_F(CliTest, CentersRefusesASetThatNamesNoFrame) {
  const std::string before = Text(source_ / "liste.txt");
  // An action without frames, a negative action number and a coordinate that is not a number.
  // These exit with 1, not with the 2 of a usage error, and the message starts with the option
  // instead of a file name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"centres", source_.string(), "--set", "1", "0", "0"},
        std::vector<std::string>{"centres", source_.string(), "--set", "-1:0", "0", "0"},
        std::vector<std::string>{"centres", source_.string(), "--set", "0:0", "x", "0"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result result = Orvane(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("orvane: --set: "));
  }
  EXPECT_EQ(Text(source_ / "liste.txt"), before);
}

// Where convert refuses the folder's centre list, centres (listing and --set) refuses it with the
// same text and writes nothing.
TEST_F(CliTest, CentersRefusesTheCenterListsConvertRefusesWithItsText) {
  const fs::path list = source_ / "liste.txt";
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: the system cannot make this case (links under Wine)
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return fs::remove(list); }},
      {"a directory",
       [&] {
         fs::remove(list);
         return fs::create_directory(list);
       }},
      {"a link loop",
       [&] {
         // The old file has to go first, because a link cannot be created over an existing name.
         // The new link's target is its own name, so following it never ends.
         fs::remove(list);
         std::error_code error;
         fs::create_symlink("liste.txt", list, error);
         return !error;
       }},
      {"a line too long",
       [&] {
         testing::WriteFile(list, "0:0" + std::string(70000, '1') + "\n");
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt from nothing for each case: the one before may have left liste.txt as a folder or a
    // looping link, and WriteSource could write through neither.
    fs::remove_all(source_);
    fs::create_directory(source_);
    WriteSource(source_);
    if (!c.make()) continue;
    // The text convert gives is the reference for the two centres runs, so the wording is not
    // repeated here. With -q there are no status lines, and standard error can be compared as a
    // whole.
    const Result convert =
        Orvane({"convert", source_.string(), "-t", "low", "-o", Path("out.vd"), "-q"});
    // Asserted first, so that a convert that accepts the list ends the test here instead of giving
    // the runs below a wrong reference.
    ASSERT_EQ(convert.exitCode, 1);
    const Result listing = Orvane({"centres", source_.string()});
    EXPECT_EQ(listing.exitCode, 1);
    EXPECT_EQ(listing.err, convert.err);
    const Result set = Orvane({"centres", source_.string(), "--set", "0:0", "5", "6"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.err, convert.err);
  }
}

}  // namespace
}  // namespace orvane
