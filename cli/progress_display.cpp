/*
 * Keeps a progress bar and ordinary lines apart on one stream. Progress redraws the bar after a
 * carriage return and leaves its line open; Line and the destructor go through EndBar first, so
 * later text starts on a fresh line.
 */
#include "cli/progress_display.h"

#include <algorithm>

namespace orvane::cli {

namespace {
constexpr int kBarWidth = 40;
}

ProgressDisplay::ProgressDisplay(std::ostream& out, bool drawBar) : out_(out), drawBar_(drawBar) {}

ProgressDisplay::~ProgressDisplay() { EndBar(); }

void ProgressDisplay::Line(const std::string& text) {
  EndBar();
  out_ << text << '\n' << std::flush;
}

void ProgressDisplay::Progress(int percent) {
  if (!drawBar_) return;
  percent = std::clamp(percent, 0, 100);
  // A repeated percentage is skipped only while the bar is open; after a text line the same value
  // draws a new bar.
  if (barOpen_ && percent == shown_) return;
  // The division rounds down: 99 percent fills 39 of the 40 places, so the bar is full only at
  // 100.
  const int filled = percent * kBarWidth / 100;
  out_ << '\r' << '[' << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] ";
  // Padding the number to three places keeps every redraw the same length, so it covers the
  // previous one completely.
  out_.width(3);
  out_ << percent << '%' << std::flush;
  barOpen_ = true;
  shown_ = percent;
}

void ProgressDisplay::EndBar() {
  if (!barOpen_) return;
  out_ << '\n' << std::flush;
  barOpen_ = false;
  shown_ = -1;
}

}  // namespace orvane::cli
