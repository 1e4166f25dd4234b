/*
 * Waits for folder changes and interrupt signals with one poll call over two descriptors, inotify
 * and signalfd. The constructor opens both and maps watch descriptors to folders, which Wait uses
 * to turn raw events into paths. A signal queues on the signalfd while it is blocked, so
 * TakeInterrupts changes the calling thread's mask and System's destructor restores it.
 */
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folder_watch.h"

namespace orvane {
namespace {

// IN_CLOSE_WRITE reports a written file once its writer closes it, not at each write; IN_MOVED_TO
// catches a save that renames a new file into place.
constexpr std::uint32_t kChangeEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

// The inotify descriptor with one watch per folder, and a signal descriptor that takes the
// interrupt signals while they are blocked for the wait.
struct FolderWatch::System {
  int notify = -1;
  int signals = -1;
  std::map<int, std::filesystem::path> folders;  // by watch descriptor
  bool taking = false;  // the interrupt signals are blocked, `previous` is the mask before
  sigset_t previous;

  ~System() {
    // The mask belongs to the thread, so this must run on the one that blocked the signals. A
    // signal still pending here is delivered as the mask is restored.
    if (taking) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (notify >= 0) ::close(notify);
    if (signals >= 0) ::close(signals);
  }
};

FolderWatch::FolderWatch(const std::vector<std::filesystem::path>& folders)
    : system_(std::make_unique<System>()) {
  // Non-blocking, because Wait reads until nothing is left; a blocking descriptor would hang on
  // the last read.
  system_->notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (system_->notify < 0) {
    throw FileError(std::string("cannot watch folders (") + std::strerror(errno) + ")");
  }
  const sigset_t signals = InterruptSignals();
  system_->signals = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  for (const std::filesystem::path& folder : folders) {
    const int watch = ::inotify_add_watch(system_->notify, folder.c_str(), kChangeEvents);
    // A folder listed twice gets the same watch descriptor, so it keeps one entry.
    if (watch >= 0) system_->folders[watch] = folder;
  }
}

FolderWatch::~FolderWatch() = default;

// The interrupt signals are blocked: they then queue on the signal descriptor instead of
// running the program's handlers.
void FolderWatch::TakeInterrupts() {
  // A second pass would save the already blocked mask as `previous`, and the destructor would then
  // restore nothing.
  if (system_->taking) return;
  const sigset_t signals = InterruptSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, &system_->previous);
  system_->taking = true;
}

FolderWatch::Wake FolderWatch::Wait(std::optional<std::chrono::milliseconds> timeout) {
  changed_.clear();
  TakeInterrupts();
  std::array<pollfd, 2> waits{{{system_->notify, POLLIN, 0}, {system_->signals, POLLIN, 0}}};
  const int milliseconds = timeout ? static_cast<int>(timeout->count()) : -1;
  int ready;
  do {
    ready = ::poll(waits.data(), system_->signals >= 0 ? 2 : 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  Wake wake = Wake::kTimedOut;
  // Interrupts go first; file events that are ready too stay queued for the next Wait.
  if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
    signalfd_siginfo info;
    while (::read(system_->signals, &info, sizeof info) == sizeof info) {
    }
    wake = Wake::kInterrupted;
  } else if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t count;
    while ((count = ::read(system_->notify, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const auto folder = system_->folders.find(event->wd);
        // Events without a name concern the folder itself and add no path, yet the wake is still
        // kChanged. A new file can be listed twice, for its creation and its closing.
        if (folder != system_->folders.end() && event->len > 0) {
          changed_.push_back(folder->second / event->name);
        }
        // `len` counts the name's zero padding: "a.txt" is padded to 16 bytes, so the step is 16 +
        // 16 = 32.
        at += sizeof(inotify_event) + event->len;
      }
    }
    wake = Wake::kChanged;
  }
  return wake;
}

}  // namespace orvane
