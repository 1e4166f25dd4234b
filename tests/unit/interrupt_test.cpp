// A run ended by a signal while a file is being saved: the temporary file goes, the file being
// replaced keeps its old content, and the process ends as the signal ends it. POSIX only.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_layer.h"
#include "platform/interrupt_cleanup.h"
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

}  // namespace
}  // namespace orvane
