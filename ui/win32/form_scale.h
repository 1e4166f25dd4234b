#pragma once
// How the Windows window follows the screen's pixel density. Positions and sizes in the design
// table are for 96 pixels per inch, where the window's font (Tahoma, height -11) is 13 pixels
// high. At another density the font is first scaled from 96 to that density; then the window
// and its controls are scaled by the font's text height there over 13.

#include "ui/core/form_design.h"

namespace orvane::win32 {

inline constexpr int kDesignPixelsPerInch = 96;
inline constexpr int kDesignTextHeight = 13;
// The font's height in logical units at 96 pixels per inch (negative: character height).
inline constexpr int kDesignFontHeight = -(design::kFontPoints * kDesignPixelsPerInch + 36) / 72;
static_assert(kDesignFontHeight == -11);

// value * numerator / denominator rounded to the nearest whole number, halves away from zero
// (as the system's MulDiv). REQUIRES: denominator > 0.
constexpr int ScaleRounded(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

// The font height (logical units) for `pixelsPerInch`. REQUIRES: pixelsPerInch > 0.
constexpr int FontHeightAt(int pixelsPerInch) {
  return ScaleRounded(kDesignFontHeight, pixelsPerInch, kDesignPixelsPerInch);
}

// The factor every design position and size is multiplied by.
struct FormScale {
  int numerator = kDesignTextHeight;
  int denominator = kDesignTextHeight;

  constexpr int Apply(int designValue) const {
    return ScaleRounded(designValue, numerator, denominator);
  }
  constexpr design::Bounds Apply(const design::Bounds& b) const {
    return {Apply(b.left), Apply(b.top), Apply(b.width), Apply(b.height)};
  }
};

// The scale for a screen of `pixelsPerInch` where the scaled font is `textHeight` pixels high.
// At 96 pixels per inch nothing is scaled, whatever the font's height there.
// REQUIRES: textHeight > 0.
constexpr FormScale ScaleFor(int pixelsPerInch, int textHeight) {
  if (pixelsPerInch == kDesignPixelsPerInch) return {};
  return {textHeight, kDesignTextHeight};
}

}  // namespace orvane::win32
