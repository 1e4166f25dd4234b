// `orvane lint`, run as a separate program: its lines, its JSON, its exit codes, and failures
// reported as the other commands report them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts as a folder with nothing to report. Tests add a frame or overwrite a file to bring in
// exactly the problem they look for.
class CliLintTest : public ::testing::Test {
 protected:
  CliLintTest() {
    fs::create_directory(source_);
    // Frame 0_0 has a centre and one red pixel; 0_1 has no centre group.
    testing::WriteFile(source_ / "liste.txt", std::string_view("0:0\r\nx:1\r\ny:2\r\n"));
    testing::WriteBmp(source_ / "0_0.bmp", testing::BitmapFromRows({"R."}, "R", {0x0000FF}));
  }
  testing::ProgramResult Orvane(const std::vector<std::string>& args) {
    return testing::RunProgram(ORVANE_CLI_PATH, args, scratch_);
  }
  void AddFrameWithoutCenter() {
    testing::WriteBmp(source_ / "0_1.bmp", testing::BitmapFromRows({"R."}, "R", {0x0000FF}));
  }
  // Messages show paths as DisplayPath writes them, so expected texts are built with it too and
  // not from the raw path.
  std::string File(const char* name) const { return DisplayPath(source_ / name); }

  testing::TempDir scratch_;
  testing::TempDir work_;
  // Members are initialised in the order they are declared, so this must stay below work_, whose
  // path it uses.
  fs::path source_ = work_ / "source";
};

TEST_F(CliLintTest, ACleanFolderExitsWithZero) {
  const testing::ProgramResult lines = Orvane({"lint", source_.string(), "--type", "low"});
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(lines.out, "");

  const testing::ProgramResult json = Orvane({"lint", source_.string(), "-t", "1", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // Without problems the plain form prints nothing, but the JSON form still prints an empty array,
  // so a reader always gets a document it can parse.
  EXPECT_EQ(json.out, "[]\n");
}

TEST_F(CliLintTest, ProblemsAreOneLineEachOrOneJsonArrayAndExitWithOne) {
  AddFrameWithoutCenter();
  // A centre beyond 16 bits on a frame without drawn pixels (others fail to convert).
  testing::WriteBmp(source_ / "0_0.bmp", testing::MakeBitmap(1, 1));
  testing::WriteFile(source_ / "liste.txt", std::string_view("0:0\r\nx:1\r\ny:40000\r\n"));

  const testing::ProgramResult lines = Orvane({"lint", source_.string(), "--type", "high"});
  EXPECT_EQ(lines.exitCode, 1) << lines.err;
  // 40000 is above 32767, the largest signed 16-bit value, so it wraps round: 40000 - 65536 =
  // -25536. The x value fits and stays 1.
  const std::string center =
      "the centre (1, 40000) from line 1 of liste.txt does not fit the file's centre fields "
      "(-32768 to 32767); it is stored as (1, -25536)";
  const std::string none =
      "no group in liste.txt names frame 1 of action 0 (a group is the three lines \"0:1\", x:X "
      "and y:Y); it is converted with the centre (0, 0)";
  EXPECT_EQ(lines.out, File("0_0.bmp") + ": action 0, frame 0: " + center + "\n" + File("0_1.bmp") +
                           ": action 0, frame 1: " + none + "\n");

  const testing::ProgramResult json = Orvane({"lint", source_.string(), "-t", "high", "--json"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  std::string escapedFolder;
  // JSON writes a backslash as two, so a folder such as C:\tmp must be expected as C:\\tmp. Paths
  // with forward slashes pass through unchanged.
  for (const char c : PathToUtf8(source_)) {
    if (c == '\\') escapedFolder += '\\';
    escapedFolder += c;
  }
  const std::string sep = fs::path::preferred_separator == '\\' ? "\\\\" : "/";
  // The whole text is compared, which fixes the order of the keys and entries, the indentation and
  // the final line break. The quotes round 0:1 must come out escaped here, unlike in the plain
  // lines.
  EXPECT_EQ(json.out,
            "[\n  {\"kind\": \"centre-not-storable\", \"action\": 0, \"frame\": 0, "
            "\"file\": \"" +
                escapedFolder + sep + "0_0.bmp\", \"text\": \"" + center +
                "\"},\n  {\"kind\": \"frame-without-centre\", \"action\": 0, "
                "\"frame\": 1, \"file\": \"" +
                escapedFolder + sep +
                "0_1.bmp\", \"text\": \"no group in liste.txt names frame 1 of action "
                "0 (a group is the three lines \\\"0:1\\\", x:X and y:Y); it is "
                "converted with the centre (0, 0)\"}\n]\n");
}

TEST_F(CliLintTest, UsageErrorsExitWithTwo) {
  const std::string dir = source_.string();
  // In turn: no type, an unknown type, no folder, an empty folder name and a misspelt option. Code
  // 2 sets these apart from code 1, which stands for problems found or a failed run.
  const std::vector<std::vector<std::string>> cases = {
      {"lint", dir},
      {"lint", dir, "--type", "medium"},
      {"lint", "--type", "low"},
      {"lint", "", "--type", "low"},
      {"lint", dir, "--type", "low", "--jsn"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const testing::ProgramResult result = Orvane(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Run with --help for more information."));
  }
}

TEST_F(CliLintTest, WhatStopsAConversionIsAFailureNamingTheFile) {
  testing::WriteFile(source_ / "0_1.bmp", std::string_view("BM, but broken"));
  const testing::ProgramResult broken = Orvane({"lint", source_.string(), "-t", "low", "--json"});
  EXPECT_EQ(broken.exitCode, 1);
  // Even with --json nothing reaches standard output on failure, so a reader is not handed a
  // partial array.
  EXPECT_EQ(broken.out, "");
  EXPECT_THAT(broken.err, StartsWith("orvane: " + File("0_1.bmp") + ": "));

  // The broken 0_1.bmp is still in the folder, so this run also shows that a missing list is
  // reported ahead of an unreadable picture.
  fs::remove(source_ / "liste.txt");
  const testing::ProgramResult noList = Orvane({"lint", source_.string(), "-t", "low"});
  EXPECT_EQ(noList.exitCode, 1);
  EXPECT_EQ(noList.out, "");
  EXPECT_THAT(noList.err, StartsWith("orvane: " + File("liste.txt") + ": cannot open file"));
}

}  // namespace
}  // namespace orvane
