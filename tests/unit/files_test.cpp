// The file layer: reading whole files, the regular-file test, and replacing a file through a
// temporary one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFiles;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// Fills byte i with (7i + i / 251) modulo 256. 7i alone repeats after 256 bytes, so data taken
// from a wrong offset in 256-byte or 64 KiB steps would look right; the i / 251 term shifts each
// stretch. Byte 0 is 0, byte 256 is 1 and byte 65536 is 5.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Makes a symbolic link, or skips the test where the system does not let this process.
#define MAKE_SYMLINK_OR_SKIP(to, link)                                   \
  do {                                                                   \
    std::error_code symlinkError;                                        \
    fs::create_symlink((to), (link), symlinkError);                      \
    if (symlinkError) GTEST_SKIP() << "cannot make symbolic links here"; \
  } while (false)

// ---- ReadAll ----------------------------------------------------------------------------------

TEST(ReadAll, ReplacesTheVectorWithTheWholeFile) {
  const TempDir dir;
  // Nothing, one byte, exactly 64 KiB, and three times 64 KiB with 7 bytes over, so that both an
  // even end and a short last piece are met by a reader working in blocks of that size.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 * 65536 + 7}}) {
    for (const bool reused : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (reused ? " bytes into a used vector" : " bytes"));
      const Bytes content = Pattern(size);
      WriteFile(dir / "file.bin", content);
      Bytes out;
      // Longer than the largest file here (196615 bytes), so old 0xEE bytes left behind the new
      // content would make the comparison fail on size.
      if (reused) out.assign(300000, 0xEE);
      SystemFiles().ReadAll(dir / "file.bin", out);
      EXPECT_EQ(out, content);
    }
  }
}

// Runs each case through both ways of reading and expects the same text from them, so a message
// changed in ReadAll must change in OpenForReading and ReadAt too.
TEST(ReadAll, FailuresNameTheFullPathAndTheReason) {
  struct Case {
    const char* name;
    // Sets up the folder, or a fault in the raw layer, and returns the path to read. It runs once
    // for each reader, on a folder and raw layer not used before.
    std::function<fs::path(const TempDir&, testing::FaultyRawFiles&)> prepare;
    std::string text;  // after "<full path>: "
  };
  const Case cases[] = {
      {"missing file", [](const TempDir& d, testing::FaultyRawFiles&) { return d / "absent.txt"; },
       "cannot open file (" + testing::SystemReason(testing::SystemFailure::kNoSuchFile) + ")"},
      {"directory",
       [](const TempDir& d, testing::FaultyRawFiles&) {
         fs::create_directory(d / "folder");
         return d / "folder";
       },
       "cannot open file (Is a directory)"},
      {"read failing half-way",
       [](const TempDir& d, testing::FaultyRawFiles& raw) {
         WriteFile(d / "file.bin", Pattern(200000));
         // 100000 lies in the second 64 KiB part (65536 to 131071), so the reader in parts gets
         // through one ReadAt before the fault, and the error has to come from a read and not from
         // the opening.
         raw.FailReadsAfter(100000);
         return d / "file.bin";
       },
       "cannot read file (Input/output error)"},
  };
  // The whole file at once, or opened and read in parts of 64 KiB.
  const std::function<void(Files&, const fs::path&)> readers[] = {
      [](Files& files, const fs::path& path) {
        Bytes out;
        files.ReadAll(path, out);
      },
      [](Files& files, const fs::path& path) {
        const auto file = files.OpenForReading(path);
        Bytes part(65536);
        // 200000 bytes make three full parts and a last one of 3392. That one still asks for
        // 65536, relying on ReadAt to stop at the end of the file; the count it returns is not
        // needed here, as errors arrive as exceptions.
        for (std::uint64_t at = 0; at < file->Size(); at += part.size()) {
          file->ReadAt(at, part.data(), part.size());
        }
      },
  };
  for (const Case& c : cases) {
    for (std::size_t reader = 0; reader < std::size(readers); ++reader) {
      SCOPED_TRACE(std::string(c.name) + (reader == 0 ? ", ReadAll" : ", OpenForReading"));
      const TempDir dir;
      // Made anew for each run, so that a read limit set by one case cannot reach the next.
      FaultyFiles faulty;
      const fs::path path = c.prepare(dir, faulty.raw);
      try {
        // The reader owns its file object, so the exception destroys it on the way to the handler
        // and the handle count below is taken after that.
        readers[reader](faulty.files, path);
        ADD_FAILURE() << "no error raised";
      } catch (const FileError& error) {
        EXPECT_EQ(error.what(), path.string() + ": " + c.text);
      }
      // Holds for a failure at the opening as well as for one in the middle of reading: neither
      // may leave a handle behind.
      EXPECT_EQ(faulty.raw.OpenHandles(), 0);
    }
  }
}

// ---- OpenForReading -----------------------------------------------------------------------------

TEST(OpenForReading, ReadsThePartsAskedForAndStopsAtTheEnd) {
  const TempDir dir;
  const Bytes content = Pattern(100000);
  WriteFile(dir / "file.bin", content);
  const auto file = SystemFiles().OpenForReading(dir / "file.bin");
  EXPECT_EQ(file->Size(), content.size());
  // One request: where to start, how much to ask for and how much should arrive. Asking past the
  // end is no error; the count just comes back smaller, down to 0.
  struct Part {
    std::uint64_t offset;
    std::size_t count;
    std::size_t expected;  // bytes read
  };
  // 70000 + 30000 ends exactly at the file's last byte. 99990 + 100 has 10 bytes left to give. A
  // start at the end or far beyond it gives 0, and 1 << 40 also shows that a large offset is not
  // cut down to 32 bits, where it would become 0 and read data.
  for (const Part part : {Part{0, 10, 10}, Part{70000, 30000, 30000}, Part{99990, 100, 10},
                          Part{100000, 5, 0}, Part{1ull << 40, 5, 0}, Part{5, 0, 0}}) {
    SCOPED_TRACE(std::to_string(part.offset) + " + " + std::to_string(part.count));
    Bytes out(part.count, 0xEE);
    // An ASSERT, because the comparison below takes the first expected bytes of the buffer as
    // read; after a wrong count it would look at filler.
    ASSERT_EQ(file->ReadAt(part.offset, out.data(), out.size()), part.expected);
    // The offset is held to the file's size, since an iterator past the end may not even be
    // formed. For 1 << 40 this gives content.end(), which is fine with 0 bytes to compare.
    const auto from = content.begin() + static_cast<std::ptrdiff_t>(
                                            std::min<std::uint64_t>(part.offset, content.size()));
    EXPECT_TRUE(
        std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(part.expected), from));
  }
}

// Leaves OpenForReading to the base class, so its default has to offer Size and ReadAt on top of
// the overrides below.
TEST(OpenForReading, AFileHeldInMemoryReadsTheSame) {
  // Files that only read whole files (the default) give the same parts.
  class WholeFiles : public Files {
   public:
    explicit WholeFiles(Bytes bytes) : bytes_(std::move(bytes)) {}
    bool IsFile(const fs::path&) override { return true; }
    std::vector<FolderEntry> ListFolder(const fs::path&) override { return {}; }
    // The one override that hands out the content, so the parts checked below can come from
    // nowhere else.
    void ReadAll(const fs::path&, Bytes& out) override { out = bytes_; }
    std::unique_ptr<OutputFile> CreateReplacing(const fs::path&) override { return nullptr; }

   private:
    Bytes bytes_;
  };
  WholeFiles files(Pattern(1000));
  const auto file = files.OpenForReading("any");
  EXPECT_EQ(file->Size(), 1000u);
  Bytes out(20);
  // 990 + 20 passes the end at 1000, so 10 bytes are left to give, as with a file on disk.
  EXPECT_EQ(file->ReadAt(990, out.data(), out.size()), 10u);
  // Shows that the offset is applied: the byte at 990 is 21, whereas a read from the start would
  // give 0.
  EXPECT_EQ(out[0], Pattern(1000)[990]);
  EXPECT_EQ(file->ReadAt(1000, out.data(), out.size()), 0u);
}

TEST(ReadAll, ARelativePathIsNamedInFull) {
  const TempDir dir;
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It has to be set back before the temporary
  // folder is removed and before other tests use relative paths.
  fs::current_path(dir.path());
  std::string text;
  try {
    Bytes out;
    SystemFiles().ReadAll("absent.txt", out);
  } catch (const FileError& error) {
    // The text is kept and checked later, once the current folder is back. If no error comes it
    // stays empty and the comparison fails.
    text = error.what();
  }
  fs::current_path(before);
  // canonical, because the temporary folder's own path may lead through links, while the system
  // may report the current folder with its links resolved.
  EXPECT_EQ(text, (fs::canonical(dir.path()) / "absent.txt").string() + ": cannot open file (" +
                      testing::SystemReason(testing::SystemFailure::kNoSuchFile) + ")");
}

// ---- IsFile -----------------------------------------------------------------------------------

TEST(IsFile, OnlyRegularFilesLinksFollowed) {
  const TempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "empty", "");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(SystemFiles().IsFile(dir / "file"));
  EXPECT_TRUE(SystemFiles().IsFile(dir / "empty"));
  EXPECT_FALSE(SystemFiles().IsFile(dir / "folder"));
  EXPECT_FALSE(SystemFiles().IsFile(dir / "absent"));
  // Here the parent is a file and not a folder, which systems can report differently from a
  // missing name. The answer must still be a plain false, without an exception.
  EXPECT_FALSE(SystemFiles().IsFile(dir / "file" / "below"));

  // The macro leaves the test where links are refused, so the checks that need none stand above
  // it.
  MAKE_SYMLINK_OR_SKIP(dir / "file", dir / "link-to-file");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  // Making a link does not look at what it names, so this succeeds although "absent" is not there.
  fs::create_symlink(dir / "absent", dir / "dangling");
  EXPECT_TRUE(SystemFiles().IsFile(dir / "link-to-file"));
  EXPECT_FALSE(SystemFiles().IsFile(dir / "link-to-folder"));
  EXPECT_FALSE(SystemFiles().IsFile(dir / "dangling"));
}

// ---- OnlyNameOfItsFile ------------------------------------------------------------------------

TEST(OnlyNameOfItsFile, FalseForALinkASecondNameOrNoFile) {
  const TempDir dir;
  WriteFile(dir / "alone", "x");
  WriteFile(dir / "twice", "x");
  EXPECT_TRUE(OnlyNameOfItsFile(dir / "alone"));
  EXPECT_FALSE(OnlyNameOfItsFile(dir / "absent"));
  // Some file systems have no hard links. The error code lets the test pass over these two checks
  // and go on, where the throwing form would end it.
  std::error_code linkError;
  fs::create_hard_link(dir / "twice", dir / "second name", linkError);
  if (!linkError) {
    // Neither name of a hard-linked file is the original, so the answer must be false for the
    // first name as well as for the added one.
    EXPECT_FALSE(OnlyNameOfItsFile(dir / "twice"));
    EXPECT_FALSE(OnlyNameOfItsFile(dir / "second name"));
  }
  MAKE_SYMLINK_OR_SKIP(dir / "alone", dir / "link");
  // The file behind the link has a single name, yet the path asked about is a link, and replacing
  // at that path would hit the link instead of the file.
  EXPECT_FALSE(OnlyNameOfItsFile(dir / "link"));
  EXPECT_TRUE(OnlyNameOfItsFile(dir / "alone"));  // a link to a file is no name of it
}

// ---- ListFolder -------------------------------------------------------------------------------

// Every entry but "." and "..", named as the folder spells it, its kind with links followed.
TEST(ListFolder, NamesEveryEntryWithItsKindLinksFollowed) {
  const TempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "Mixed Case.BMP", "x");
  fs::create_directory(dir / "folder");
  std::vector<FolderEntry> expected{{"Mixed Case.BMP", EntryKind::kFile},
                                    {"file", EntryKind::kFile},
                                    {"folder", EntryKind::kFolder}};
  std::error_code linkError;
  // The first link tells whether links can be made at all. The entries that depend on them join
  // the expected list only if it worked, so the rest is still checked without them.
  fs::create_symlink(dir / "file", dir / "link-to-file", linkError);
  if (!linkError) {
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "absent", dir / "dangling");
    // A link to itself: following it can reach no file, so it counts as broken just like one whose
    // target is missing.
    fs::create_symlink("loop", dir / "loop");
    expected.insert(expected.end(), {{"dangling", EntryKind::kBrokenLink},
                                     {"link-to-file", EntryKind::kFile},
                                     {"link-to-folder", EntryKind::kFolder},
                                     {"loop", EntryKind::kBrokenLink}});
  }
#ifndef _WIN32
  // Opening a pipe for reading normally waits for a writer, so a listing that opened its entries
  // to learn their kind would hang here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  expected.push_back({"pipe", EntryKind::kFifo});
#endif
  std::vector<FolderEntry> entries = SystemFiles().ListFolder(dir.path());
  // A folder gives its entries in no fixed order, so both lists are sorted the same way before
  // they are compared pair by pair.
  const auto byName = [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; };
  std::sort(entries.begin(), entries.end(), byName);
  std::sort(expected.begin(), expected.end(), byName);
  // An ASSERT, because the loop uses one index for both lists and would run past the end of the
  // shorter one.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].kind, expected[i].kind) << entries[i].name;
    // The links made above are the entries whose kind came through a link, or none.
    const bool madeAsLink = entries[i].name == "dangling" || entries[i].name == "loop" ||
                            entries[i].name.starts_with("link-to-");
    // The link flag is separate from the kind: "link-to-file" is a kFile with the flag set, "file"
    // a kFile without it.
    EXPECT_EQ(entries[i].link, madeAsLink) << entries[i].name;
  }
}

TEST(ListFolder, AMissingFolderOrAFileIsRefusedNamingIt) {
  const TempDir dir;
  WriteFile(dir / "file", "x");
  for (const fs::path& path : {dir / "absent", dir / "file"}) {
    SCOPED_TRACE(path.string());
    try {
      SystemFiles().ListFolder(path);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      // rfind from position 0 tests for a prefix. The reason in the brackets is left open, since
      // it differs between the two paths and between systems.
      EXPECT_EQ(std::string(error.what()).rfind(DisplayPath(path) + ": cannot list folder (", 0),
                0u)
          << error.what();
    }
  }
}

// ---- CreateReplacing --------------------------------------------------------------------------

void WriteBytes(OutputFile& file, const Bytes& bytes) { file.Write(bytes.data(), bytes.size()); }

TEST(CreateReplacing, TheTargetChangesOnlyOnCommit) {
  const TempDir dir;
  const fs::path target = dir / "out.vd";
  WriteFile(target, "old");
  const Bytes content = Pattern(5000);
  {
    const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(target);
    WriteBytes(*file, content);
    // Taken between the write and the commit, the moment when the temporary file and the untouched
    // target must stand side by side. Being in the target's own folder keeps both on one file
    // system, which a rename needs.
    const std::vector<std::string> names = ListFolder(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // The temporary file comes first, as "." sorts before "o". Only the start of its name is
    // fixed; what follows the dash is left open.
    EXPECT_EQ(names[0].rfind(".out.vd.orvane-", 0), 0u) << names[0];
    EXPECT_EQ(ReadFileBytes(target), Bytes({'o', 'l', 'd'}));
    file->Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), content);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.vd"});
}

TEST(CreateReplacing, AFileDroppedBeforeCommitLeavesNothing) {
  for (const bool targetExists : {false, true}) {
    SCOPED_TRACE(targetExists ? "over an existing file" : "no file before");
    const TempDir dir;
    const fs::path target = dir / "out.vd";
    if (targetExists) WriteFile(target, "old");
    // Either empty or just "out.vd"; comparing with it later covers both a leftover temporary file
    // and a target that was made or lost.
    const std::vector<std::string> before = ListFolder(dir.path());
    // No fault is set here; the raw layer serves to count the handles still open.
    FaultyFiles faulty;
    {
      const std::unique_ptr<OutputFile> file = faulty.files.CreateReplacing(target);
      // The block ends without a Commit, so the destructor alone has to close the handle and
      // remove the temporary file.
      WriteBytes(*file, Pattern(100));
    }
    EXPECT_EQ(ListFolder(dir.path()), before);
    if (targetExists) {
      EXPECT_EQ(ReadFileBytes(target), Bytes({'o', 'l', 'd'}));
    }
    EXPECT_EQ(faulty.raw.OpenHandles(), 0);
  }
}

// ---- CreateNew --------------------------------------------------------------------------------

// A file made by someone else while ours was being written is kept, whichever moment it came.
TEST(CreateNew, NeverReplacesAFile) {
  for (const bool beforeStart : {true, false}) {
    SCOPED_TRACE(beforeStart ? "there before the start" : "made before the commit");
    const TempDir dir;
    const fs::path target = dir / "orvane.toml";
    if (beforeStart) {
      WriteFile(target, "theirs");
      // With the target already there the refusal comes at the start, before anything is written.
      EXPECT_THROW(SystemFiles().CreateNew(target), FileError);
    } else {
      const std::unique_ptr<OutputFile> file = SystemFiles().CreateNew(target);
      WriteBytes(*file, Pattern(100));
      // The name was free when CreateNew looked, so a check at the start cannot catch this file.
      // Commit has to refuse by itself instead of renaming over it.
      WriteFile(target, "theirs");
      try {
        file->Commit();
        ADD_FAILURE() << "the commit replaced a file made meanwhile";
      } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("orvane.toml: cannot create file ("),
                  std::string::npos)
            << error.what();
      }
    }
    EXPECT_EQ(ReadFileBytes(target), Bytes({'t', 'h', 'e', 'i', 'r', 's'}));
    // The output file is gone by now in both cases, and its temporary file must have gone with it.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"orvane.toml"});
  }
  // The plain case: with the name free from start to commit, the content arrives. The listing is
  // taken while the output object still lives, so Commit itself must clear the temporary name.
  const TempDir dir;
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateNew(dir / "new.toml");
  WriteBytes(*file, Pattern(100));
  file->Commit();
  EXPECT_EQ(ReadFileBytes(dir / "new.toml"), Pattern(100));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"new.toml"});
}

// After a lost write, what the temporary file holds is incomplete; it must never take the
// target's place, even when the caller goes on as if nothing had happened.
TEST(CreateReplacing, NoCommitAfterAFailedWrite) {
  const TempDir dir;
  const fs::path target = dir / "out.vd";
  WriteFile(target, "old");
  FaultyFiles faulty;
  // The limit falls inside the single 100-byte write below, so part of the data may already be in
  // the temporary file when the error is raised.
  faulty.raw.FailWritesAfter(10);
  const std::unique_ptr<OutputFile> file = faulty.files.CreateReplacing(target);
  EXPECT_THROW(WriteBytes(*file, Pattern(100)), FileError);
  try {
    file->Commit();
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    // The reason given is the closed file and not the first fault: the failed write ended this
    // output for good, and a later Commit finds it closed.
    EXPECT_EQ(error.what(), target.string() + ": cannot write file (the file is closed)");
  }
  EXPECT_EQ(ReadFileBytes(target), Bytes({'o', 'l', 'd'}));
  // The output object is still alive here, so the temporary file was removed by the failure and
  // not left for the destructor.
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.vd"});
}

TEST(CreateReplacing, ShortWritesAreContinued) {
  const TempDir dir;
  FaultyFiles faulty;
  // With at most 7 bytes taken by a call, 10000 bytes need 1429 calls, the last for 4 bytes. A
  // writer that took the first short count as the end would lose nearly everything.
  faulty.raw.LimitWriteCalls(7);
  const Bytes content = Pattern(10000);
  const std::unique_ptr<OutputFile> file = faulty.files.CreateReplacing(dir / "out.vd");
  WriteBytes(*file, content);
  file->Commit();
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), content);
}

TEST(CreateReplacing, AVeryLongNameStillGetsItsTemporaryFile) {
  const TempDir dir;
  // The name has 248 characters, within the usual limit of 255. In the pattern ".<name>.orvane-"
  // it would already take 257, so the temporary name cannot hold all of it.
  const fs::path target = dir / (std::string(245, 'n') + ".vd");
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(target);
  WriteBytes(*file, Pattern(10));
  file->Commit();
  EXPECT_EQ(ReadFileBytes(target), Pattern(10));
  EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
}

TEST(CreateReplacing, ALinkIsFollowedAndKept) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  WriteFile(dir / "real" / "out.vd", "old");
  MAKE_SYMLINK_OR_SKIP(dir / "real" / "out.vd", dir / "link.vd");
  // A rename onto the link's own path would put a regular file in place of the link and leave the
  // real one old. The link has to be resolved first and the replacing done at its target.
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(dir / "link.vd");
  WriteBytes(*file, Pattern(10));
  file->Commit();
  EXPECT_TRUE(fs::is_symlink(dir / "link.vd"));
  EXPECT_EQ(ReadFileBytes(dir / "real" / "out.vd"), Pattern(10));
  // Nothing extra may stay in the real folder either, not just beside the link.
  EXPECT_EQ(ListFolder(dir / "real"), std::vector<std::string>{"out.vd"});
}

// A link that names no file: the file it names is created, the link stays; where even its
// folder is missing, or the links loop, the error names the link.
TEST(CreateReplacing, ADanglingLinkGetsTheFileItNames) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  // The target is relative, so it counts from the folder that holds the link and not from the
  // process's current folder.
  MAKE_SYMLINK_OR_SKIP(fs::path("real") / "out.vd", dir / "link.vd");
  fs::create_symlink("link.vd", dir / "link-to-link.vd");
  // Two steps to follow: link-to-link.vd names link.vd, which names real/out.vd. Stopping after
  // one would replace link.vd with a file.
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(dir / "link-to-link.vd");
  WriteBytes(*file, Pattern(10));
  file->Commit();
  EXPECT_TRUE(fs::is_symlink(dir / "link.vd"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-link.vd"));
  EXPECT_EQ(ReadFileBytes(dir / "real" / "out.vd"), Pattern(10));

  fs::create_symlink(fs::path("absent") / "out.vd", dir / "nowhere.vd");
  // Each of the two names the other, so following them must give up with an error and not go round
  // for ever.
  fs::create_symlink("loop-b.vd", dir / "loop-a.vd");
  fs::create_symlink("loop-a.vd", dir / "loop-b.vd");
  for (const char* name : {"nowhere.vd", "loop-a.vd"}) {
    SCOPED_TRACE(name);
    try {
      SystemFiles().CreateReplacing(dir / name);
      ADD_FAILURE() << "no error raised";
    } catch (const FileError& error) {
      // The error has to show the path the caller gave, not the place where following the links
      // ended.
      EXPECT_EQ(
          std::string(error.what()).rfind(DisplayPath(dir / name) + ": cannot create file (", 0),
          0u)
          << error.what();
    }
  }
  // Missing folders on the way to a link's target are not made.
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Every name of a file with several (hard links) sees the new content.
TEST(CreateReplacing, AFileWithSeveralNamesIsWrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows file layer does not tell files with several names yet";
#endif
  const TempDir dir;
  // 32 bytes against the 10 written below: an overwrite in place that did not shorten the file
  // would leave 22 old bytes at its end.
  WriteFile(dir / "out.vd", "old content, longer than the new");
  std::error_code linkError;
  fs::create_hard_link(dir / "out.vd", dir / "other-name.vd", linkError);
  if (linkError) GTEST_SKIP() << "cannot make hard links here";
  // Replacing by rename would give out.vd a new file and leave other-name.vd with the old content,
  // so the write has to go into the existing file.
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(dir / "out.vd");
  WriteBytes(*file, Pattern(10));
  file->Commit();
  // Writing in place for the sake of the other names is done silently, unlike the case of a folder
  // that takes no new file.
  EXPECT_EQ(file->Notice(), "");
  EXPECT_EQ(ReadFileBytes(dir / "other-name.vd"), Pattern(10));
  EXPECT_EQ(fs::hard_link_count(dir / "out.vd"), 2u);
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"other-name.vd", "out.vd"}));
}

// A folder that takes no new file: the existing file is written in place, with a notice; a
// failure then says the file is incomplete. Without an existing file the error stays.
TEST(CreateReplacing, WhereNoNewFileMayBeMadeTheExistingFileIsWrittenInPlace) {
  const TempDir dir;
  WriteFile(dir / "out.vd", "old");
  FaultyFiles faulty;
  // Stays in force for the rest of the test: all three CreateReplacing calls below meet the
  // refusal, while opening the existing file still works.
  faulty.raw.FailCreate(std::errc::permission_denied);
  const std::string reason = std::make_error_code(std::errc::permission_denied).message();
  {
    const std::unique_ptr<OutputFile> file = faulty.files.CreateReplacing(dir / "out.vd");
    // The notice is there before the first write, so a caller can show it while the old content is
    // still complete.
    EXPECT_EQ(file->Notice(), DisplayPath(dir / "out.vd") + ": its folder takes no new file (" +
                                  reason + "); the existing file is written over in place instead");
    WriteBytes(*file, Pattern(10));
    file->Commit();
  }
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), Pattern(10));
  EXPECT_EQ(faulty.raw.OpenHandles(), 0);

  // Less than the 10 bytes to be written. There is no temporary file to throw away this time, so
  // the damage is in the target itself and the message has to say so.
  faulty.raw.FailWritesAfter(4);
  try {
    const std::unique_ptr<OutputFile> file = faulty.files.CreateReplacing(dir / "out.vd");
    WriteBytes(*file, Pattern(10));
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), DisplayPath(dir / "out.vd") + ": cannot write file (" +
                                std::make_error_code(std::errc::no_space_on_device).message() +
                                "); it was being written in place and is incomplete");
  }
  // The exception has already destroyed the output object, so the handle on the existing file must
  // be closed too.
  EXPECT_EQ(faulty.raw.OpenHandles(), 0);

  try {
    // There is no existing file to fall back on, so the refusal reaches the caller with its own
    // reason.
    faulty.files.CreateReplacing(dir / "new.vd");
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), DisplayPath(dir / "new.vd") + ": cannot create file (" + reason + ")");
  }
}

#ifndef _WIN32
// Root replacing another user's file gives the new one the same owner and group.
TEST(CreateReplacing, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const TempDir dir;
  WriteFile(dir / "out.vd", "old");
  // Any owner other than root will do: a new file made by this process would belong to root, and
  // the checks below would see that.
  ASSERT_EQ(::chown((dir / "out.vd").c_str(), 65534, 65534), 0);
  const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(dir / "out.vd");
  WriteBytes(*file, Pattern(10));
  file->Commit();
  struct stat info {};
  ASSERT_EQ(::stat((dir / "out.vd").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), Pattern(10));
}

TEST(CreateReplacing, SomethingOtherThanAFileIsNotReplaced) {
  const TempDir dir;
  const fs::path target = dir / "pipe";
  ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
  try {
    // The refusal must come from looking at the kind of the target: opening a pipe for writing can
    // wait for a reader that never comes.
    SystemFiles().CreateReplacing(target);
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), target.string() + ": cannot create file (not a regular file)");
  }
  EXPECT_TRUE(fs::is_fifo(target));
  // No temporary file may be left beside the pipe after the refusal.
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"pipe"});
}

// A new file gets what any new file gets (0666 less the umask); a replaced one keeps its own
// permission bits, as an overwrite in place would.
TEST(CreateReplacing, Permissions) {
  const TempDir dir;
  // 0666 less 027 is 0640, the mode expected of the new file. The mask belongs to the whole
  // process, so it is put back before the checks.
  const mode_t oldMask = ::umask(027);
  WriteFile(dir / "kept.vd", "old");
  // 0604 is chosen because the mask would cut it to 0600: the right to read for others survives
  // only if the old file's bits are set on the new one despite the mask.
  fs::permissions(dir / "kept.vd",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  for (const char* name : {"new.vd", "kept.vd"}) {
    const std::unique_ptr<OutputFile> file = SystemFiles().CreateReplacing(dir / name);
    WriteBytes(*file, Pattern(10));
    file->Commit();
  }
  ::umask(oldMask);
  // Keeps the nine read, write and execute bits and drops the special ones, which this test does
  // not look at.
  constexpr auto kAll = fs::perms::all;
  EXPECT_EQ(fs::status(dir / "new.vd").permissions() & kAll,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(dir / "kept.vd").permissions() & kAll,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}
#endif

}  // namespace
}  // namespace orvane
