// The Win32 viewer's timing as a user meets it, the system's drawing included (run under Wine
// by scripts/bench --viewer --wine):
// - a frame step: the ">" button clicked and every control it left to paint painted at once,
//   at zooms 1, 4, 8 and 16 on frames of 160 x 160 drawn pixels; median and worst;
// - playback: the action played at a delay for a few seconds, the time between paints of the
//   picture that show a new frame against the delay.
//
// Each measurement is repeated --rounds times, in a new window, its samples pooled.
//
//   orvane_win32_viewer_bench.exe [--steps N] [--seconds S] [--rounds R]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench/viewer_folder.h"
#include "conversion/vd_format.h"
#include "ui/win32/viewer_dialogs.h"
#include "ui/win32/viewer_window.h"

namespace {

namespace fs = std::filesystem;
using orvane::viewer::design::ViewerControlId;
using orvane::win32::Answer;
using orvane::win32::ViewerWindow;
using Clock = std::chrono::steady_clock;

class NoDialogs final : public orvane::win32::ViewerDialogs {
 public:
  std::optional<fs::path> ChooseExportFolder(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseVdFile(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseSaveVdFile(HWND, const fs::path&) override { return std::nullopt; }
  Answer Ask(HWND, const std::string&, bool) override { return Answer::kCancel; }
  void ShowMessage(HWND, const std::string&) override {}
  void ShowError(HWND, const std::string&) override {}
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

void Pump() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// A shown viewer of the benchmark folder at `zoom`, painted.
std::unique_ptr<ViewerWindow> OpenShown(int zoom) {
  orvane::viewer::ViewerSource source;
  source.folder = orvane::SourceFolder::FromPath(orvane::bench::ViewerFolder());
  source.type = *orvane::AnimationTypeAt(1);
  auto window = std::make_unique<ViewerWindow>(source, std::make_shared<NoDialogs>());
  window->Show(SW_SHOWNORMAL);
  ::SetWindowTextW(window->Control(ViewerControlId::kZoomSpin), std::to_wstring(zoom).c_str());
  Pump();
  ::RedrawWindow(window->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return window;
}

// A step's times: the whole, the click alone (the controls set from the model), the paint.
struct StepTimes {
  std::vector<double> whole;
  std::vector<double> click;
  std::vector<double> paint;
};

StepTimes TimeSteps(int zoom, int steps) {
  const std::unique_ptr<ViewerWindow> window = OpenShown(zoom);
  const HWND forward = window->Control(ViewerControlId::kForwardButton);
  StepTimes times;
  for (int i = 0; i < steps; ++i) {
    const Clock::time_point start = Clock::now();
    ::SendMessageW(forward, BM_CLICK, 0, 0);
    const Clock::time_point clicked = Clock::now();
    ::RedrawWindow(window->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    const Clock::time_point painted = Clock::now();
    times.whole.push_back(Milliseconds(painted - start));
    times.click.push_back(Milliseconds(clicked - start));
    times.paint.push_back(Milliseconds(painted - clicked));
  }
  return times;
}

// The times between the picture's paints of new frames while playing at `delay`.
std::vector<double> PlaybackIntervals(int zoom, int delay, int seconds) {
  const std::unique_ptr<ViewerWindow> window = OpenShown(zoom);
  ::SetWindowTextW(window->Control(ViewerControlId::kDelaySpin), std::to_wstring(delay).c_str());
  const HWND picture = window->Control(ViewerControlId::kPicture);
  std::vector<Clock::time_point> shown;
  std::size_t last = window->Model().FrameIndex();
  window->PlayClick();
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    MSG message;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    if (message.message == WM_PAINT && message.hwnd == picture &&
        window->Model().FrameIndex() != last) {
      shown.push_back(Clock::now());
      last = window->Model().FrameIndex();
    }
  }
  window->PlayClick();
  std::vector<double> intervals;
  for (std::size_t i = 1; i < shown.size(); ++i)
    intervals.push_back(Milliseconds(shown[i] - shown[i - 1]));
  return intervals;
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = Option(argc, argv, "--steps", 100);
  const int seconds = Option(argc, argv, "--seconds", 4);
  const int rounds = Option(argc, argv, "--rounds", 1);
  std::printf("Win32 viewer, frames of %u x %u, %d rounds\n", orvane::bench::kViewerFrameSide,
              orvane::bench::kViewerFrameSide, rounds);
  std::printf("\n%-16s %12s %12s %8s %14s %14s\n", "frame step", "median ms", "worst ms", "steps",
              "click median", "paint median");
  for (const int zoom : {1, 4, 8, 16}) {
    StepTimes times;
    for (int round = 0; round < rounds; ++round) {
      const StepTimes some = TimeSteps(zoom, steps);
      times.whole.insert(times.whole.end(), some.whole.begin(), some.whole.end());
      times.click.insert(times.click.end(), some.click.begin(), some.click.end());
      times.paint.insert(times.paint.end(), some.paint.begin(), some.paint.end());
    }
    std::printf("%-16s %12.2f %12.2f %8zu %14.2f %14.2f\n",
                ("zoom " + std::to_string(zoom)).c_str(), Median(times.whole), Worst(times.whole),
                times.whole.size(), Median(times.click), Median(times.paint));
  }
  std::printf("\n%-16s %8s %10s %8s %10s %10s %8s\n", "playback", "delay", "mean ms", "off",
              "median ms", "worst ms", "frames");
  for (const int zoom : {1, 16}) {
    for (const int delay : {100, 40}) {
      std::vector<double> intervals;
      for (int round = 0; round < rounds; ++round) {
        const std::vector<double> some = PlaybackIntervals(zoom, delay, seconds);
        intervals.insert(intervals.end(), some.begin(), some.end());
      }
      const std::string name = "zoom " + std::to_string(zoom);
      if (intervals.empty()) {
        std::printf("%-16s %8d   no frame shown\n", name.c_str(), delay);
        continue;
      }
      const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) /
                          static_cast<double>(intervals.size());
      std::printf("%-16s %8d %10.2f %7.1f%% %10.2f %10.2f %8zu\n", name.c_str(), delay, mean,
                  100.0 * (mean - delay) / delay, Median(intervals), Worst(intervals),
                  intervals.size());
    }
  }
  std::fflush(stdout);
  return 0;
}
