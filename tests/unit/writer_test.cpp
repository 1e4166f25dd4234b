// SaveAnimation: the file's bytes, progress, and what a failed save leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "conversion/anims.h"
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

// Builds small animations in memory, saves them and compares the result with bytes assembled by
// hand. Block makes the bytes of one action, MakeStores lays such blocks out as an index and a
// data stream, and Save passes both to SaveAnimation. Failures come from two directions: stores
// that contradict themselves, and a file system that refuses, either really or through
// FaultyFiles. After a failed save the tests check the error text and that the target and its
// folder are as they were. The expected numbers are written out instead of being computed with the
// writer's own code.
const AnimationType kHigh = kAnimationTypes[0];
// The expected values hard-code 110 actions for kHigh, 65 for kLow and 175 for kOther, plus 0, 1
// and 2 as the second header field, so reordering kAnimationTypes breaks these tests.
const AnimationType kLow = kAnimationTypes[1];
const AnimationType kOther = kAnimationTypes[2];

// Iterators do not convert to bytes, so the braces select vector's range constructor and copy the
// contents instead of making a two-element list.
Bytes BytesOf(const ByteStore& store) { return {store.Bytes().begin(), store.Bytes().end()}; }

// An action block of `frames` 1x1 frames, each one pixel of palette colour 1 (= `colour`),
// centred at (0, 0): 516 + 4F + 17F bytes.
Bytes Block(Color555 color, std::uint32_t frames) {
  ByteStore block;
  block.WriteU16(0);
  block.WriteU16(color);
  // Entries 0 and 1 are already written, so the loop starts at 2 and completes 256 two-byte
  // entries, 512 bytes in all.
  for (int entry = 2; entry < 256; ++entry) block.WriteU16(0);
  block.WriteU32(frames);
  // Frame offsets count from the frame count field at byte 512, not from the start of the block.
  // With 3 frames they are 16, 33 and 50, so the first frame lies at byte 528, right after the
  // 4-byte count and three 4-byte offsets.
  for (std::uint32_t k = 0; k < frames; ++k) block.WriteU32(4 + 4 * frames + 17 * k);
  // Each pass must write exactly 17 bytes, the stride used for the offsets above: four 2-byte
  // fields, a 4-byte run header, one pixel and a 4-byte terminator.
  for (std::uint32_t k = 0; k < frames; ++k) {
    block.WriteU16(0);
    block.WriteU16(0);
    block.WriteU16(1);
    block.WriteU16(1);
    block.WriteU32(PackRunHeader(0, -1, 1));
    // The explicit length keeps the string literal's closing zero out of the block.
    block.Write("\x01", 1);
    block.WriteU32(kFrameTerminator);
  }
  return BytesOf(block);
}

// The two inputs of a save. Offsets in index are positions in data, so the two must be changed
// together to stay consistent.
struct Stores {
  IndexStream index;
  DataStream data;
};

// Stores as the loader leaves them: blocks back to back in action order, store offsets in
// the index, (-1, -1, -1) for the other actions.
void WriteRecord(ByteStore& out, std::int32_t offset, std::int32_t length, std::int32_t extra) {
  std::uint8_t bytes[kIndexRecordSize];
  IndexRecord{offset, length, extra}.EncodeTo(bytes);
  out.Write(bytes, kIndexRecordSize);
}

Stores MakeStores(const AnimationType& type, const std::map<int, Bytes>& blocks) {
  Stores stores;
  // Every action gets a record, with or without a block, because a record is found by its
  // position. A key in blocks at or above actionCount is silently ignored.
  for (int action = 0; action < type.actionCount; ++action) {
    const auto block = blocks.find(action);
    if (block == blocks.end()) {
      WriteRecord(stores.index, -1, -1, -1);
      continue;
    }
    // The data size is read before the block is appended, which makes it the block's start. With
    // blocks of 537 and 579 bytes the records get offsets 0 and 537.
    WriteRecord(stores.index, static_cast<std::int32_t>(stores.data.Size()),
                static_cast<std::int32_t>(block->second.size()), 0);
    stores.data.Write(block->second.data(), block->second.size());
  }
  return stores;
}

void WriteEmptyRecords(ByteStore& out, int count) {
  for (int i = 0; i < count; ++i) WriteRecord(out, -1, -1, -1);
}

// Takes files before progress, the reverse of SaveAnimation, so that a test can swap the file
// system without also supplying a progress callback.
void Save(
    const fs::path& file, const AnimationType& type, const Stores& stores,
    Files& files = SystemFiles(), const ProgressSink& progress = [](int) {}) {
  SaveAnimation(file, type, stores.index, stores.data, progress, files);
}

// ---- The file's bytes ---------------------------------------------------------------------

TEST(WriterBytes, OtherWithOnlyActionZero) {
  const TempDir dir;
  const Bytes block = Block(0x7C00, 1);
  // The expected record below spells out 537, so a change in Block should stop the test here and
  // not show up as a confusing byte mismatch.
  ASSERT_EQ(block.size(), 537u);
  Save(dir / "out.vd", kOther, MakeStores(kOther, {{0, block}}));

  ByteStore expected;
  expected.WriteU16(6);
  expected.WriteU16(2);
  // The store offset 0 becomes a file offset: 4 header bytes plus 175 records of 12 bytes put the
  // first block at 2104.
  WriteRecord(expected, 4 + 12 * 175, 537, 0);
  WriteEmptyRecords(expected, 174);
  expected.Write(block.data(), block.size());
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), BytesOf(expected));
}

TEST(WriterBytes, LowWithAnEmptyActionBetweenTwoFilledOnes) {
  const TempDir dir;
  const Bytes block0 = Block(0x7C00, 1);   // 537 bytes
  const Bytes block2 = Block(0x03E0, 3);   // 579 bytes
  const Bytes block64 = Block(0x001F, 2);  // 558 bytes
  Save(dir / "out.vd", kLow, MakeStores(kLow, {{0, block0}, {2, block2}, {64, block64}}));

  ByteStore expected;
  expected.WriteU16(6);
  expected.WriteU16(1);
  // 784 is the 4-byte header plus 65 records of 12 bytes.
  WriteRecord(expected, 784, 537, 0);
  WriteRecord(expected, -1, -1, -1);
  // The empty action 1 takes no room in the data, so action 2 starts where action 0 ends, at 1321.
  // Action 64 then starts at 1900.
  WriteRecord(expected, 784 + 537, 579, 0);
  // Actions 3 to 63. With the three records before and the one after, this makes 65.
  WriteEmptyRecords(expected, 61);
  WriteRecord(expected, 784 + 537 + 579, 558, 0);
  expected.Write(block0.data(), block0.size());
  expected.Write(block2.data(), block2.size());
  expected.Write(block64.data(), block64.size());
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), BytesOf(expected));
}

// Records of actions without a block (offset -1, or a length below 1) go to the file exactly
// as they stand in the index, whatever their other fields hold.
TEST(WriterBytes, RecordsWithoutABlockAreCopiedAsRead) {
  const TempDir dir;
  const Bytes block = Block(0x7C00, 1);
  Stores stores;
  WriteRecord(stores.index, -1, 5, 9);
  // A plausible offset with length 0 still counts as no block, so 100 must come out unchanged and
  // not moved by the header size as a real offset would be.
  WriteRecord(stores.index, 100, 0, 3);
  WriteRecord(stores.index, 7, -20, -1);
  // The one real block. Its offset 0 is valid although three records with odd values come before
  // it, since none of them takes up data.
  WriteRecord(stores.index, 0, 537, 0);
  WriteEmptyRecords(stores.index, 110 - 4);
  stores.data.Write(block.data(), block.size());
  Save(dir / "out.vd", kHigh, stores);

  ByteStore expected;
  expected.WriteU16(6);
  expected.WriteU16(0);
  WriteRecord(expected, -1, 5, 9);
  WriteRecord(expected, 100, 0, 3);
  WriteRecord(expected, 7, -20, -1);
  WriteRecord(expected, 4 + 12 * 110, 537, 0);
  WriteEmptyRecords(expected, 110 - 4);
  expected.Write(block.data(), block.size());
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), BytesOf(expected));
}

TEST(WriterBytes, SavingOverALargerFileLeavesNoTraceOfIt) {
  const TempDir dir;
  const Stores stores = MakeStores(kOther, {{0, Block(0x7C00, 1)}});
  Save(dir / "fresh.vd", kOther, stores);
  // Much longer than the 2641 bytes of the new file, so writing in place without truncating would
  // leave a tail of old bytes.
  WriteFile(dir / "out.vd", std::string(100000, '\xAB'));

  Save(dir / "out.vd", kOther, stores);
  EXPECT_EQ(ReadFileBytes(dir / "out.vd"), ReadFileBytes(dir / "fresh.vd"));
  // The listing also shows that no temporary file stays behind after a successful save.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"fresh.vd", "out.vd"}));
}

TEST(WriterProgress, OneValuePerActionRisingTo100) {
  struct Case {
    AnimationType type;
    int first;
    int middle;  // the value before action N / 2 (rounded down, not to nearest)
  };
  // The values fit (k + 1) * 100 / N for action k, rounded down. The first is 100 / 110 = 0 for
  // kHigh but 100 / 65 = 1 for kLow. In the middle kHigh gives 56 * 100 / 110 = 50.9, which
  // rounding to nearest would turn into 51.
  for (const Case& c : {Case{kHigh, 0, 50}, Case{kLow, 1, 50}, Case{kOther, 0, 50}}) {
    SCOPED_TRACE(c.type.name);
    const TempDir dir;
    std::vector<int> values;
    // The block sits at action 1 and the other actions are empty, so the count below proves that
    // empty actions report progress too.
    Save(dir / "out.vd", c.type, MakeStores(c.type, {{1, Block(0x7C00, 1)}}), SystemFiles(),
         [&values](int percent) { values.push_back(percent); });
    ASSERT_EQ(values.size(), static_cast<std::size_t>(c.type.actionCount));
    EXPECT_EQ(values.front(), c.first);
    EXPECT_EQ(values[static_cast<std::size_t>(c.type.actionCount / 2)], c.middle);
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
}

// ---- Stores the writer must not trust -------------------------------------------------------

TEST(WriterRefusesInconsistentStores, RaisesErrorAndCreatesNothing) {
  const Bytes block = Block(0x7C00, 1);  // 537 bytes
  struct Case {
    const char* name;
    std::function<void(Stores&)> spoil;
    const char* reason;
  };
  // Each case spoils a kLow index whose record 3 is (0, 537, 0), the full extent of the data.
  // Seeking to 12 * 3 rewrites that record in place and keeps the index at 780 bytes, so the
  // expected reason concerns the record and not the size.
  const Case cases[] = {
      {"index one record short", [](Stores& s) { s.index.Truncate(s.index.Size() - 12); },
       "the index holds 768 bytes, 780 expected for type \"Low\""},
      {"index one record long",
       [](Stores& s) {
         s.index.SeekToEnd();
         WriteRecord(s.index, -1, -1, -1);
       },
       "the index holds 792 bytes, 780 expected for type \"Low\""},
      {"block runs past the data",
       [](Stores& s) {
         s.index.Seek(12 * 3);
         // One byte too far: 1 + 537 = 538, while the data holds 537.
         WriteRecord(s.index, 1, 537, 0);
       },
       "index record 3 points outside the converted data"},
      {"block starts past the data",
       [](Stores& s) {
         s.index.Seek(12 * 3);
         WriteRecord(s.index, 538, 1, 0);
       },
       "index record 3 points outside the converted data"},
      {"negative offset",
       [](Stores& s) {
         s.index.Seek(12 * 3);
         WriteRecord(s.index, -2, 10, 0);
       },
       "index record 3 points outside the converted data"},
      {"block after a gap",
       [](Stores& s) {
         s.index.Seek(12 * 3);
         // This range ends exactly at 537 and is within bounds, but byte 0 belongs to no block.
         // Blocks must follow each other without gaps.
         WriteRecord(s.index, 1, 536, 0);
       },
       "index record 3 does not start where the block before it ends"},
      {"length beyond any store",
       [](Stores& s) {
         s.index.Seek(12 * 3);
         // The sum of these two does not fit in 32 signed bits and could wrap to -17, which a
         // naive end check would accept as within the data.
         WriteRecord(s.index, 0x7FFFFFF0, 0x7FFFFFFF, 0);
       },
       "index record 3 points outside the converted data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    Stores stores = MakeStores(kLow, {{3, block}});
    c.spoil(stores);
    int progressCalls = 0;
    try {
      Save(dir / "out.vd", kLow, stores, SystemFiles(), [&](int) { ++progressCalls; });
      ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(),
                DisplayPath(dir / "out.vd") + ": cannot save animation (" + c.reason + ")");
    }
    // No progress calls and an empty folder show that the stores are checked before any work
    // starts.
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(ListFolder(dir.path()).empty());
    // The in-memory path must refuse the same stores for the same reason, with the caller's label
    // standing where the path would be.
    try {
      AssembleAnimation(kLow, stores.index, stores.data, "in memory");
      ADD_FAILURE() << "no error raised in memory";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), std::string("in memory: cannot save animation (") + c.reason + ")");
    }
  }
}

// AssembleAnimation gives, in memory, exactly the bytes SaveAnimation writes.
TEST(WriterBytes, AssembledInMemoryEqualsTheSavedFile) {
  const Bytes block = Block(0x7C00, 1);
  const struct {
    const AnimationType& type;
    std::map<int, Bytes> blocks;
  } cases[] = {
      {kOther, {{0, block}}},
      {kLow, {{0, block}, {2, Block(0x03E0, 3)}, {64, Block(0x001F, 2)}}},
      {kHigh, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.name);
    const TempDir dir;
    const Stores stores = MakeStores(c.type, c.blocks);
    Save(dir / "out.vd", c.type, stores);
    EXPECT_EQ(AssembleAnimation(c.type, stores.index, stores.data, "memory"),
              ReadFileBytes(dir / "out.vd"));
  }
}

// ---- Failed saves -----------------------------------------------------------------------------

bool RunningAsRoot() {
#ifdef _WIN32
  return false;
#else
  // The effective user id is the one that permission checks go by.
  return geteuid() == 0;
#endif
}

// Checks the text of a FileError, that the target holds `old` (nothing when absent), and that
// nothing else is left in its folder.
void ExpectCleanFailure(const std::function<void()>& save, const std::string& expectedText,
                        const fs::path& target, const std::optional<Bytes>& old,
                        const std::vector<std::string>& folderBefore) {
  // Only FileError is caught. Any other exception leaves this function and fails the test.
  try {
    save();
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), expectedText);
  }
  if (old) {
    EXPECT_EQ(ReadFileBytes(target), *old);
  } else {
    // symlink_status does not follow links, so even a dangling link left at the target counts as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  }
  // folderBefore must be listed after the old target is written, or the target itself would appear
  // as a leftover.
  EXPECT_EQ(ListFolder(target.parent_path()), folderBefore);
}

struct UncreatableCase {
  const char* name;
  // Runs inside the test body, so instantiating the suite touches no disk and each case prepares
  // its own fresh folder.
  std::function<fs::path(const TempDir&)> prepare;  // gives the target
  std::string reason;
  bool needsNonRoot;
  bool needsFolderPermissions = false;  // Windows has no permission bits on folders
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const UncreatableCase& c, std::ostream* out) { *out << c.name; }

class WriterUncreatableTarget : public ::testing::TestWithParam<UncreatableCase> {};

TEST_P(WriterUncreatableTarget, FailsNamingTheFileAndLeavesTheFolderAsItWas) {
  const UncreatableCase& c = GetParam();
  if (c.needsNonRoot && RunningAsRoot()) {
    GTEST_SKIP() << "running as root, which may write whatever the permissions say";
  }
#ifdef _WIN32
  if (c.needsFolderPermissions) {
    GTEST_SKIP() << "a folder's permission bits do not keep files out of it on Windows";
  }
#endif
  const TempDir dir;
  const fs::path target = c.prepare(dir);
  const fs::path folder = target.parent_path();
  // In the FolderMissing case there is nothing to list, and listing is skipped both before and
  // after the save.
  const bool folderExists = fs::is_directory(folder);
  const std::vector<std::string> before =
      folderExists ? ListFolder(folder) : std::vector<std::string>{};
  const Bytes oldContent = fs::is_regular_file(target) ? ReadFileBytes(target) : Bytes{};
  try {
    Save(target, kOther, MakeStores(kOther, {{0, Block(0x7C00, 1)}}));
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), DisplayPath(target) + ": cannot create file (" + c.reason + ")");
  }
  if (folderExists) {
    EXPECT_EQ(ListFolder(folder), before);
  }
  if (fs::is_regular_file(target)) {
    EXPECT_EQ(ReadFileBytes(target), oldContent);
  }
  if (fs::is_directory(target)) {
    // A directory in the target's place must survive with its content, not be removed to make
    // room.
    EXPECT_EQ(ListFolder(target), std::vector<std::string>{"inside"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterUncreatableTarget,
    ::testing::Values(
        UncreatableCase{"FolderMissing", [](const TempDir& d) { return d / "missing" / "out.vd"; },
                        testing::SystemReason(testing::SystemFailure::kNoSuchFolder), false},
        UncreatableCase{"FolderNotWritable",
                        [](const TempDir& d) {
                          fs::create_directory(d / "locked");
                          // Without write permission no entry can be created, while read and
                          // execute still let the test list the folder.
                          fs::permissions(d / "locked",
                                          fs::perms::owner_read | fs::perms::owner_exec);
                          return d / "locked" / "out.vd";
                        },
                        testing::SystemReason(testing::SystemFailure::kAccessDenied), true, true},
        UncreatableCase{"TargetIsADirectory",
                        [](const TempDir& d) {
                          fs::create_directory(d / "out.vd");
                          WriteFile(d / "out.vd" / "inside", "kept");
                          return d / "out.vd";
                        },
                        "Is a directory", false},
        UncreatableCase{"TargetIsAReadOnlyFile",
                        [](const TempDir& d) {
                          WriteFile(d / "out.vd", "old");
                          // On POSIX a rename needs write access to the folder, not to the file it
                          // replaces, so a rename alone would not be refused here.
                          fs::permissions(d / "out.vd", fs::perms::owner_read);
                          return d / "out.vd";
                        },
                        testing::SystemReason(testing::SystemFailure::kAccessDenied), true}),
    [](const ::testing::TestParamInfo<UncreatableCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, hence the CamelCase case names.
      return std::string(info.param.name);
    });

TEST(WriterFailures, WriteFailingAfterAnyNumberOfBytes) {
  const Stores stores = MakeStores(kLow, {{0, Block(0x7C00, 1)}, {2, Block(0x03E0, 3)}});
  const std::size_t fileSize = 784 + 537 + 579;
  const Bytes old = {'o', 'l', 'd'};
  for (const bool targetExists : {false, true}) {
    SCOPED_TRACE(targetExists ? "over an existing file" : "no file before");
    const TempDir dir;
    const fs::path target = dir / "out.vd";
    if (targetExists) WriteFile(target, old);
    const std::vector<std::string> before = ListFolder(dir.path());
    // Tries every cut from 0 to 1899 bytes, covering header, records and both blocks. All attempts
    // share one folder, so a leftover from any of them shows in the listing.
    for (std::size_t limit = 0; limit < fileSize; ++limit) {
      SCOPED_TRACE("fails after " + std::to_string(limit) + " bytes");
      // A new instance per limit, so that bytes written in one attempt do not use up the allowance
      // of the next.
      FaultyFiles faulty;
      faulty.raw.FailWritesAfter(limit);
      ExpectCleanFailure([&] { Save(target, kLow, stores, faulty.files); },
                         DisplayPath(target) + ": cannot write file (No space left on device)",
                         target, targetExists ? std::optional<Bytes>(old) : std::nullopt, before);
      EXPECT_EQ(faulty.raw.OpenHandles(), 0);
      if (::testing::Test::HasFailure()) return;  // one broken limit tells the story
    }
    // A limit equal to the file size must succeed. This confirms that 1900 is the true size and
    // that the loop above stopped at the last failing limit.
    FaultyFiles faulty;
    faulty.raw.FailWritesAfter(fileSize);
    Save(target, kLow, stores, faulty.files);
    EXPECT_EQ(fs::file_size(target), fileSize);
  }
}

TEST(WriterFailures, FinishingTheFileFails) {
  struct Case {
    const char* name;
    std::function<void(testing::FaultyRawFiles&)> inject;
    const char* text;  // after "<target>: "
  };
  // All bytes are accepted in these cases and a later step fails. A failed flush or close counts
  // as a write error, while a failed rename is reported as a failure to create the target.
  const Case cases[] = {
      {"flush to disk", [](testing::FaultyRawFiles& r) { r.FailSync(); },
       "cannot write file (Input/output error)"},
      {"close", [](testing::FaultyRawFiles& r) { r.FailClose(); },
       "cannot write file (Input/output error)"},
      {"rename over the target", [](testing::FaultyRawFiles& r) { r.FailRename(); },
       "cannot create file (Permission denied)"},
  };
  const Stores stores = MakeStores(kOther, {{0, Block(0x7C00, 1)}});
  const Bytes old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    for (const bool targetExists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (targetExists ? ", over an existing file" : ""));
      const TempDir dir;
      const fs::path target = dir / "out.vd";
      if (targetExists) WriteFile(target, old);
      const std::vector<std::string> before = ListFolder(dir.path());
      FaultyFiles faulty;
      c.inject(faulty.raw);
      // When the rename fails the new content is already complete on disk under another name, so
      // the folder check here requires that it be removed.
      ExpectCleanFailure([&] { Save(target, kOther, stores, faulty.files); },
                         DisplayPath(target) + ": " + c.text, target,
                         targetExists ? std::optional<Bytes>(old) : std::nullopt, before);
      EXPECT_EQ(faulty.raw.OpenHandles(), 0);
    }
  }
}

}  // namespace
}  // namespace orvane
