// A run ended by a signal while files are being saved: the temporary files go, the files being
// replaced keep their old content, and the process ends as the signal ends it; a run that takes
// the interrupt as a cancel goes on. POSIX only.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_layer.h"
#include "platform/interrupt_cleanup.h"
#include "platform/raw_files.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Primitives whose first write says so on `ready` and then waits for a signal for ever: the
// temporary file exists and nothing has been committed.
class StallingRawFiles final : public testing::FaultyRawFiles {
 public:
  explicit StallingRawFiles(int ready) : ready_(ready) {}
  std::error_code Write(RawHandle, const void*, std::size_t, std::size_t&) override {
    const char byte = 'w';
    if (::write(ready_, &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }

 private:
  int ready_;
};

// In a child process: installs the handlers and starts replacing `target`, stalling in the
// first write. Never returns.
[[noreturn]] void SaveUntilSignalled(const fs::path& target, int ready) {
  RemoveTemporaryFilesOnInterrupt();
  StallingRawFiles raw(ready);
  FileLayer files(raw);
  const std::unique_ptr<OutputFile> out = files.CreateReplacing(target);
  out->Write("new", 3);
  ::_exit(4);
}

TEST(InterruptTest, ASignalWhileSavingRemovesTheTemporaryFileAndEndsTheProcessByThatSignal) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signalNumber));
    const testing::TempDir dir;
    const fs::path target = dir / "out.vd";
    testing::WriteFile(target, "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      SaveUntilSignalled(target, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool stalled = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (stalled) {
      const std::vector<std::string> during = testing::ListFolder(dir.path());
      EXPECT_EQ(during.size(), 2u);  // the target and its temporary file
      ::kill(child, signalNumber);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(testing::ListFolder(dir.path()), std::vector<std::string>{"out.vd"});
    EXPECT_EQ(testing::ReadFileBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

// In a child process: installs the handlers, opens `count` files for replacing in `folder` (one
// temporary file each, as many as a build's threads hold at once) and, with `cancelFirst`, takes
// the first interrupt as a cancel, reporting it on `ready`. Never returns.
[[noreturn]] void HoldTemporaryFilesUntilSignalled(const fs::path& folder, std::size_t count,
                                                   bool cancelFirst, int ready) {
  RemoveTemporaryFilesOnInterrupt();
  FileLayer files(SystemRawFiles());
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (std::size_t i = 0; i < count; ++i) {
    outputs.push_back(files.CreateReplacing(folder / ("out" + std::to_string(i) + ".vd")));
  }
  std::atomic<bool> cancelled{false};
  std::optional<CancelOnInterrupt> cancelOnInterrupt;
  if (cancelFirst) cancelOnInterrupt.emplace(cancelled);
  // The interrupt is let in only while waiting, so that it cannot come between the look at the
  // flag and the wait.
  sigset_t interrupt, waiting;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_BLOCK, &interrupt, &waiting);
  sigdelset(&waiting, SIGINT);
  const char byte = 'r';
  if (::write(ready, &byte, 1) != 1) ::_exit(3);
  while (!cancelled) ::sigsuspend(&waiting);
  ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  const char cancelledByte = 'c';
  if (::write(ready, &cancelledByte, 1) != 1) ::_exit(3);
  for (;;) ::pause();
}

// Every temporary file is removed, however many a build holds; with a cancel taken, the first
// interrupt only cancels and the second ends the process as usual.
TEST(InterruptTest, EveryTemporaryFileGoesAndACancelTakesTheFirstInterrupt) {
  for (const bool cancelFirst : {false, true}) {
    SCOPED_TRACE(cancelFirst ? "cancel first" : "end at once");
    const testing::TempDir dir;
    const std::size_t count = static_cast<std::size_t>(kMostJobs) + 1;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      HoldTemporaryFilesUntilSignalled(dir.path(), count, cancelFirst, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    bool held = ::read(ready[0], &byte, 1) == 1;
    if (held) {
      EXPECT_EQ(testing::ListFolder(dir.path()).size(), count);
      ::kill(child, SIGINT);
    }
    if (held && cancelFirst) {
      held = ::read(ready[0], &byte, 1) == 1 && byte == 'c';  // cancelled, still running
      EXPECT_EQ(testing::ListFolder(dir.path()).size(), count);
      ::kill(child, SIGINT);
    }
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(held);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(testing::ListFolder(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvane
