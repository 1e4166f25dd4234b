// The folder watch: a change in a watched folder wakes it, an interrupt ends its wait, and a
// wait with nothing happening times out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>

#include "platform/folder_watch.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::TempDir;

constexpr std::chrono::minutes kBound{1};  // for a very slow machine; the event ends the wait

TEST(FolderWatch, AFileWrittenInAWatchedFolderWakesIt) {
  const TempDir dir;
  fs::create_directories(dir / "art");
  FolderWatch watch({dir / "art", dir / "missing"});

  testing::WriteFile(dir / "art" / "0_0.bmp", "frame");

  ASSERT_EQ(watch.Wait(kBound), FolderWatch::Wake::kChanged);
  EXPECT_THAT(watch.Changed(), Contains(dir / "art" / "0_0.bmp"));
}

TEST(FolderWatch, AFileInAnotherFolderDoesNotWakeIt) {
  const TempDir dir;
  fs::create_directories(dir / "art");
  FolderWatch watch({dir / "art"});
  testing::WriteFile(dir / "elsewhere.txt", "x");
  EXPECT_EQ(watch.Wait(std::chrono::milliseconds(50)), FolderWatch::Wake::kTimedOut);
}

TEST(FolderWatch, AnInterruptEndsTheWait) {
  const TempDir dir;
  FolderWatch watch({dir.path()});
  // The signal waits, blocked, until the watch takes it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &signals, &previous), 0);
  ::raise(SIGTERM);

  EXPECT_EQ(watch.Wait(kBound), FolderWatch::Wake::kInterrupted);

  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
}  // namespace orvane
