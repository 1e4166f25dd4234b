// What only the Windows build has to get right about files: names matched without regard to
// letter case, paths built with backslashes, folder and file names outside ASCII, replacing an
// existing file, and the system's error codes and texts as the file layer passes them on.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"
#include "platform/raw_files.h"
#include "platform/windows_api.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::SystemFailure;
using testing::SystemReason;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

constexpr AnimationType kHigh = kAnimationTypes[0];
constexpr AnimationType kLow = kAnimationTypes[1];

// Names outside ASCII in three scripts, one of them outside the Basic Multilingual Plane
// (a surrogate pair in UTF-16).
constexpr char kForeignFolder[] = "Анимация ✓ 動畫 \xF0\x9F\x8E\xA8";
constexpr char kForeignFile[] = "выход \xF0\x9F\x8E\xA8.vd";

Bitmap RedDot() { return BitmapFromRows({"r."}, "r", {0x0000F8}); }

// The folder's text as a user would type it (UTF-8).
std::string DirectoryText(const fs::path& folder) { return PathToUtf8(folder); }

struct Loaded {
  IndexStream index;
  DataStream data;
};

Loaded Load(const std::string& directory, const AnimationType& type) {
  Loaded stores;
  LoadAnimation(
      SourceFolder(directory), type, stores.index, stores.data, [](int) {},
      [](const std::string&) {});
  return stores;
}

IndexRecord RecordAt(const IndexStream& index, int action) {
  const std::uint8_t* p = index.Data() + static_cast<std::size_t>(action) * kIndexRecordSize;
  return {LoadI32(p), LoadI32(p + 4), LoadI32(p + 8)};
}

// The frame count F of an action's block.
std::uint32_t FrameCount(const Loaded& stores, int action) {
  const IndexRecord record = RecordAt(stores.index, action);
  return LoadU32(stores.data.Data() + record.offset + kPaletteBytes);
}

// A whole conversion, through the call the window and the command line use.
ConvertOutcome Convert(const std::string& directory, const AnimationType& type,
                       const fs::path& output) {
  return ConvertAnimation({directory, type, output, {}}).outcome;
}

// ---- Names --------------------------------------------------------------------------------------

TEST(WindowsNames, FramesAndTheCenterListAreFoundWithoutRegardToLetterCase) {
  const TempDir dir;
  WriteFile(dir / "LISTE.TXT", "0:1\nx:5\ny:6\n");
  WriteBmp(dir / "0_0.BMP", RedDot());
  WriteBmp(dir / "0_1.Bmp", RedDot());
  const Loaded stores = Load(DirectoryText(dir.path()), kHigh);
  ASSERT_FALSE(RecordAt(stores.index, 0).Empty());
  EXPECT_EQ(FrameCount(stores, 0), 2u);
}

TEST(WindowsNames, PngFramesAreFoundWithoutRegardToLetterCaseBehindBmpFiles) {
  const TempDir dir;
  WriteFile(dir / "liste.txt", "");
  // A red dot as an RGBA PNG, its second pixel fully transparent.
  const testing::PngPicture dot{2, 1, 6, 8, false, {0xF8, 0, 0, 255, 0, 255, 0, 0}, {}, {}};
  WriteFile(dir / "0_0.PNG", testing::EncodePng(dot));
  WriteFile(dir / "0_1.Png", testing::EncodePng(dot));
  WriteBmp(dir / "0_1.BMP", RedDot());
  WriteFile(dir / "1_0.png", testing::EncodePng(dot));
  const SourceFolder folder(DirectoryText(dir.path()));
  const auto both = folder.Scan(SystemFiles()).FrameFile(0, 1);
  ASSERT_TRUE(both.has_value());
  EXPECT_TRUE(both->bmpAndPng);
  EXPECT_EQ(both->path, folder.InFolder("0_1.BMP"));  // as the folder spells it

  const fs::path fromPng = dir / "png.vd";
  EXPECT_EQ(Convert(DirectoryText(dir.path()), kLow, fromPng), ConvertOutcome::kDone);
  const TempDir bmps;
  WriteFile(bmps / "liste.txt", "");
  for (const char* name : {"0_0.bmp", "0_1.bmp", "1_0.bmp"}) WriteBmp(bmps / name, RedDot());
  const fs::path fromBmp = dir / "bmp.vd";
  EXPECT_EQ(Convert(DirectoryText(bmps.path()), kLow, fromBmp), ConvertOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(fromPng), ReadFileBytes(fromBmp));
}

TEST(WindowsNames, FileNamesAreBuiltWithTheBackslash) {
  struct Case {
    const char* directory;
    int action;
    int frame;
    const wchar_t* frameFile;
    const wchar_t* centerList;
  };
  const Case cases[] = {
      {"C:\\anim", 3, 0, L"C:\\anim\\3_0.bmp", L"C:\\anim\\liste.txt"},
      // A directory text ending in a backslash gives a doubled one, which Windows accepts.
      {"C:\\anim\\", 12, 5, L"C:\\anim\\\\12_5.bmp", L"C:\\anim\\\\liste.txt"},
      {"anim", 0, 15, L"anim\\0_15.bmp", L"anim\\liste.txt"},
      // An empty text looks at the root of the current drive.
      {"", 174, 0, L"\\174_0.bmp", L"\\liste.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const SourceFolder folder(c.directory);
    EXPECT_EQ(folder.InFolder(SourceFolder::FrameFileName(c.action, c.frame)).native(),
              c.frameFile);
    EXPECT_EQ(folder.CenterListPath().native(), c.centerList);
  }
}

TEST(WindowsNames, ADirectoryTextEndingInABackslashLoads) {
  const TempDir dir;
  WriteFile(dir / "liste.txt", "");
  WriteBmp(dir / "2_0.bmp", RedDot());
  const Loaded stores = Load(DirectoryText(dir.path()) + "\\", kLow);
  EXPECT_FALSE(RecordAt(stores.index, 2).Empty());
}

TEST(WindowsNames, FoldersAndFilesNamedOutsideAsciiConvert) {
  const TempDir dir;
  const fs::path folder = dir.path() / PathFromUtf8(kForeignFolder);
  fs::create_directory(folder);
  WriteFile(folder / "liste.txt", "1:0\nx:-3\ny:4\n");
  WriteBmp(folder / "1_0.bmp", RedDot());
  const fs::path output = dir.path() / PathFromUtf8(kForeignFile);

  EXPECT_EQ(Convert(DirectoryText(folder), kLow, output), ConvertOutcome::kDone);

  ASSERT_TRUE(fs::is_regular_file(output));
  const VdFile file = ParseVd(ReadFileBytes(output), PathToUtf8(output));
  ASSERT_EQ(file.actions.size(), 1u);
  EXPECT_EQ(file.actions[0].action, 1);
  EXPECT_EQ(file.actions[0].frames[0].centerX, -3);
  EXPECT_EQ(ListFolder(dir.path()).size(), 2u);  // the folder and the file; nothing temporary
}

TEST(WindowsNames, AFailureNamesAFolderOutsideAsciiInUtf8) {
  const TempDir dir;
  const fs::path folder = dir.path() / PathFromUtf8(kForeignFolder);
  fs::create_directory(folder);
  try {
    Load(DirectoryText(folder), kHigh);
    FAIL() << "the load succeeded without a centre list";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), DirectoryText(folder) + "\\liste.txt: cannot open file (" +
                                SystemReason(SystemFailure::kNoSuchFile) + ")");
  }
}

// Runs the command line with `arguments` (already quoted) in `folder`; returns its exit code.
DWORD RunCommandLine(const std::wstring& arguments, const fs::path& folder) {
  std::wstring command = L"\"" + PathFromUtf8(ORVANE_CLI_PATH).wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start " << ORVANE_CLI_PATH;
    return 1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return exitCode;
}

// The command line takes its arguments from the wide command line, so such names reach it.
TEST(WindowsNames, TheCommandLineConvertsBetweenNamesOutsideAscii) {
  const TempDir dir;
  const fs::path folder = dir.path() / PathFromUtf8(kForeignFolder);
  fs::create_directory(folder);
  WriteFile(folder / "liste.txt", "");
  WriteBmp(folder / "0_0.bmp", RedDot());
  const fs::path output = dir.path() / PathFromUtf8(kForeignFile);

  EXPECT_EQ(RunCommandLine(L"convert \"" + folder.wstring() + L"\" -t other -q -o \"" +
                               output.wstring() + L"\"",
                           dir.path()),
            0u);
  ASSERT_TRUE(fs::is_regular_file(output));
  EXPECT_EQ(ParseVd(ReadFileBytes(output), PathToUtf8(output)).type.code, 2);
}

// A path starting with '/' (the current drive's root) is a path for every command, not an
// option written the Windows way. The folder lies on the drive the test runs from, which the
// command line inherits.
TEST(WindowsNames, EveryCommandTakesAPathStartingWithASlash) {
  struct Folder {
    fs::path path = fs::current_path() / ("slash-paths-" + std::to_string(::GetCurrentProcessId()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } dir;
  WriteFile(dir.path / "liste.txt", "");
  WriteBmp(dir.path / "0_0.bmp", RedDot());
  // "/work/.../slash-paths-N": the folder without its drive, quoted as a path with spaces is.
  const std::wstring folder = L"/" + dir.path.relative_path().generic_wstring();
  const std::wstring vd = L"\"" + folder + L"/out.vd\"";
  EXPECT_EQ(RunCommandLine(L"convert \"" + folder + L"\" -t low -q -o " + vd, dir.path), 0u);
  ASSERT_TRUE(fs::is_regular_file(dir.path / "out.vd"));
  EXPECT_EQ(RunCommandLine(L"info " + vd, dir.path), 0u);
  EXPECT_EQ(RunCommandLine(L"check " + vd, dir.path), 0u);
  EXPECT_EQ(RunCommandLine(L"extract -q " + vd + L" \"" + folder + L"/frames\"", dir.path), 0u);
  EXPECT_TRUE(fs::is_regular_file(dir.path / "frames" / "0_0.bmp"));
}

// ---- Replacing a file ---------------------------------------------------------------------------

// The stores of a "Low" animation with one frame in action 0.
Loaded OneFrameStores(const TempDir& scratch) {
  WriteFile(scratch / "liste.txt", "");
  WriteBmp(scratch / "0_0.bmp", RedDot());
  return Load(DirectoryText(scratch.path()), kLow);
}

void Save(const fs::path& target, const Loaded& stores) {
  SaveAnimation(target, kLow, stores.index, stores.data, [](int) {});
}

TEST(WindowsReplace, SavingOverALargerFileLeavesNothingOfIt) {
  const TempDir scratch;
  const Loaded stores = OneFrameStores(scratch);
  const TempDir dir;
  const fs::path target = dir / "out.vd";
  WriteFile(target, std::string(100000, 'x'));
  Save(target, stores);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(target);
  EXPECT_EQ(ParseVd(bytes, "out.vd").actions.size(), 1u);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.vd"});
}

// What a refused save must leave: the old bytes, and nothing else in the folder.
void ExpectRefused(const fs::path& target, const Loaded& stores, const std::string& reason) {
  try {
    Save(target, stores);
    ADD_FAILURE() << "the save succeeded";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), DisplayPath(target) + ": cannot create file (" + reason + ")");
  }
  EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ListFolder(target.parent_path()), std::vector<std::string>{"out.vd"});
}

// A read-only file is refused, as on POSIX systems, rather than replaced behind its attribute.
TEST(WindowsReplace, AReadOnlyFileIsRefusedAndKept) {
  const TempDir scratch;
  const Loaded stores = OneFrameStores(scratch);
  const TempDir dir;
  const fs::path target = dir / "out.vd";
  WriteFile(target, "old");
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  ExpectRefused(target, stores, SystemReason(SystemFailure::kAccessDenied));
  EXPECT_NE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsReplace, AFileAnotherProgramHoldsIsRefusedAndKept) {
  const TempDir scratch;
  const Loaded stores = OneFrameStores(scratch);
  const TempDir dir;
  const fs::path target = dir / "out.vd";
  WriteFile(target, "old");
  // Open as a program does that shares its file with readers only.
  const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ExpectRefused(target, stores, windows::MakeError(ERROR_SHARING_VIOLATION).message());
  ::CloseHandle(held);
}

// ---- The primitives' codes and texts ------------------------------------------------------------

// The file layer tells a taken temporary name (try another) and a folder from other failures
// by these portable conditions.
TEST(WindowsPrimitives, FailuresCompareEqualToThePortableConditions) {
  const TempDir dir;
  WriteFile(dir / "taken", "x");
  RawFiles& raw = SystemRawFiles();
  RawHandle handle{};
  EXPECT_EQ(raw.CreateNew(dir / "taken", handle), std::errc::file_exists);
  EXPECT_EQ(raw.OpenForReading(dir.path(), handle), std::errc::is_a_directory);
  EXPECT_EQ(raw.OpenForReading(dir / "absent", handle), std::errc::no_such_file_or_directory);
  EXPECT_EQ(raw.CreateNew(dir / "absent" / "file", handle), std::errc::no_such_file_or_directory);
}

TEST(WindowsPrimitives, ReasonTextsReadWellInsideParentheses) {
  const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_DISK_FULL, 0xDEAD};
  for (const DWORD code : codes) {
    SCOPED_TRACE(code);
    const std::string text = windows::MakeError(code).message();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
}

TEST(WindowsText, Utf8AndUtf16ConvertBothWays) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xC3\x98rvane", L"\u00D8rvane"},
      {"\xE5\x8B\x95\xE7\x95\xAB", L"\u52D5\u756B"},
      {"\xF0\x9F\x8E\xA8", L"\xD83C\xDFA8"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(windows::WideFromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(windows::Utf8FromWide(c.utf16), c.utf8);
  }
  // Broken input is replaced, never cut short.
  EXPECT_EQ(windows::WideFromUtf8("a\xFF"
                                  "b"),
            L"a\uFFFDb");
  EXPECT_EQ(windows::Utf8FromWide(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace orvane
