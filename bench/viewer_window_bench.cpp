// The Qt viewer's timing as a user meets it, the toolkit's drawing included:
// - a frame step: the ">" button clicked and the picture painted (repaint(), then the other
//   controls' pending paints), at zooms 1, 4, 8 and 16 on frames of 160 x 160 drawn pixels;
//   median and worst of many steps; at zoom 16 also with the onion skin (two frames composed);
// - playback: the action played at a delay for a few seconds, the time between paints that show
//   a new frame against the delay (mean, median and worst).
// Prints one table; run it on the offscreen platform and on an X server (scripts/bench --viewer
// does both).
//
//   build-bench/bench/orvane_viewer_window_bench [--steps N] [--seconds S] [--rounds R]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/viewer_folder.h"
#include "conversion/vd_format.h"
#include "ui/core/viewer_model.h"
#include "ui/qt/viewer_dialogs.h"
#include "ui/qt/viewer_widgets.h"
#include "ui/qt/viewer_window.h"

namespace {

using orvane::ViewerWindow;

class NoDialogs final : public orvane::ViewerDialogs {
 public:
  std::optional<QString> ChooseExportFolder(QWidget*) override { return std::nullopt; }
  std::optional<QString> ChooseVdFile(QWidget*) override { return std::nullopt; }
  std::optional<std::filesystem::path> ChooseSaveVdFile(QWidget*,
                                                        const std::filesystem::path&) override {
    return std::nullopt;
  }
  orvane::ViewerAnswer Ask(QWidget*, const QString&, bool) override {
    return orvane::ViewerAnswer::kCancel;
  }
  void ShowMessage(QWidget*, const QString&) override {}
  void ShowError(QWidget*, const QString&) override {}
};

struct Options {
  int steps = 200;  // frame steps per zoom and round
  int seconds = 4;  // playback per delay and round
  int rounds = 1;   // each measurement repeated, in a new window, its samples pooled
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--steps") == 0) options.steps = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0)
      options.seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) options.rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  return options;
}

// A shown viewer of the benchmark folder at `zoom` (with onion skin or not), settled.
std::unique_ptr<ViewerWindow> OpenShown(int zoom, bool onion = false) {
  orvane::viewer::ViewerSource source;
  source.folder = orvane::SourceFolder(orvane::bench::ViewerFolder().string());
  source.type = *orvane::AnimationTypeAt(1);
  auto window = std::make_unique<ViewerWindow>(
      std::make_unique<orvane::viewer::ViewerModel>(source), std::make_shared<NoDialogs>());
  window->show();
  window->ZoomSpin->setValue(zoom);
  window->OnionCheck->setChecked(onion);
  QApplication::processEvents();
  return window;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Notes when the picture paints a frame other than the one it painted last.
class FrameWatch final : public QObject {
 public:
  explicit FrameWatch(const ViewerWindow& window) : window_(window) { clock_.start(); }
  std::vector<double> shown;  // milliseconds since the watch began, one per new frame painted

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const std::size_t frame = window_.Model().FrameIndex();
      if (frame != last_) shown.push_back(Milliseconds(clock_));
      last_ = frame;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const ViewerWindow& window_;
  QElapsedTimer clock_;
  std::size_t last_ = static_cast<std::size_t>(-1);
};

// A frame step: the click, the picture's paint, and whatever else it left to paint. The times
// of `steps` steps in milliseconds, each of which painted a new frame.
std::vector<double> StepTimes(int zoom, bool onion, int steps) {
  const std::unique_ptr<ViewerWindow> window = OpenShown(zoom, onion);
  FrameWatch watch(*window);
  window->PictureView->installEventFilter(&watch);
  std::vector<double> times;
  for (int i = 0; i < steps; ++i) {
    QElapsedTimer clock;
    clock.start();
    window->ForwardButton->click();
    window->PictureView->repaint();
    QApplication::processEvents();
    times.push_back(Milliseconds(clock));
  }
  window->PictureView->removeEventFilter(&watch);
  if (watch.shown.size() != static_cast<std::size_t>(steps)) {
    std::fprintf(stderr, "zoom %d: %zu of %d steps painted a new frame\n", zoom, watch.shown.size(),
                 steps);
  }
  return times;
}

// The times between the paints of new frames while the action plays at `delay` for `seconds`.
std::vector<double> PlaybackIntervals(int zoom, int delay, int seconds) {
  const std::unique_ptr<ViewerWindow> window = OpenShown(zoom);
  window->DelaySpin->setValue(delay);
  FrameWatch watch(*window);
  window->PictureView->installEventFilter(&watch);
  window->PlayClick();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  window->PlayClick();
  window->PictureView->removeEventFilter(&watch);
  std::vector<double> intervals;
  // The first paint is the frame shown when Play is clicked: intervals from the first tick on.
  for (std::size_t i = 2; i < watch.shown.size(); ++i)
    intervals.push_back(watch.shown[i] - watch.shown[i - 1]);
  return intervals;
}

double Mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double Worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const Options options = ParseOptions(argc, argv);
  const std::string platform = QApplication::platformName().toStdString();
  std::printf("Qt viewer on %s, frames of %u x %u, %d rounds\n", platform.c_str(),
              orvane::bench::kViewerFrameSide, orvane::bench::kViewerFrameSide, options.rounds);

  std::printf("\n%-16s %12s %12s %8s\n", "frame step", "median ms", "worst ms", "steps");
  struct Step {
    int zoom;
    bool onion;
  };
  for (const Step step :
       {Step{1, false}, Step{4, false}, Step{8, false}, Step{16, false}, Step{16, true}}) {
    std::vector<double> times;
    for (int round = 0; round < options.rounds; ++round) {
      const std::vector<double> some = StepTimes(step.zoom, step.onion, options.steps);
      times.insert(times.end(), some.begin(), some.end());
    }
    const std::string name = "zoom " + std::to_string(step.zoom) + (step.onion ? " + onion" : "");
    std::printf("%-16s %12.2f %12.2f %8zu\n", name.c_str(), Median(times), Worst(times),
                times.size());
  }

  std::printf("\n%-16s %8s %10s %8s %10s %10s %8s\n", "playback", "delay", "mean ms", "off",
              "median ms", "worst ms", "frames");
  for (const int zoom : {1, 16}) {
    for (const int delay : {100, 40}) {
      std::vector<double> intervals;
      for (int round = 0; round < options.rounds; ++round) {
        const std::vector<double> some = PlaybackIntervals(zoom, delay, options.seconds);
        intervals.insert(intervals.end(), some.begin(), some.end());
      }
      const std::string name = "zoom " + std::to_string(zoom);
      if (intervals.empty()) {
        std::printf("%-16s %8d   no frame shown\n", name.c_str(), delay);
        continue;
      }
      const double mean = Mean(intervals);
      std::printf("%-16s %8d %10.2f %7.1f%% %10.2f %10.2f %8zu\n", name.c_str(), delay, mean,
                  100.0 * (mean - delay) / delay, Median(intervals), Worst(intervals),
                  intervals.size());
    }
  }
  return 0;
}
