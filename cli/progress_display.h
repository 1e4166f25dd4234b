#pragma once
// What a conversion shows on the console while it runs: status lines, messages and progress.

#include <ostream>
#include <string>

namespace orvane::cli {

class ProgressDisplay {
 public:
  // Writes to `out`. With `drawBar`, progress is a bar redrawn in place on one line (for a
  // terminal); without, progress is not shown at all.
  ProgressDisplay(std::ostream& out, bool drawBar);
  ~ProgressDisplay();  // ends a bar line that is still open
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // Ends an open bar line, then writes `text` as a line of its own.
  void Line(const std::string& text);
  // Redraws the bar at `percent` (0..100; values outside are clamped).
  void Progress(int percent);

 private:
  void EndBar();

  std::ostream& out_;
  bool drawBar_;
  bool barOpen_ = false;
  int shown_ = -1;
};

}  // namespace orvane::cli
