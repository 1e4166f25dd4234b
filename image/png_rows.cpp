// The rows of any PNG form, one at a time: each row is unfiltered against the row above it (of
// the same Adam7 pass), then the row above becomes pixels. When the rows lie in the Bitmap's own
// buffer (not interlaced, up to 4 bytes a pixel), they fill its end, and a pixel is never
// written over samples not yet read: the argument of png_truecolour.cpp holds for any row of at
// most 4w + 1 bytes.

#include "image/png_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "image/png_inflate.h"

namespace orvane::png {
namespace {

struct Pass {
  std::uint32_t firstColumn;
  std::uint32_t firstRow;
  std::uint32_t columnStep;
  std::uint32_t rowStep;
};
constexpr Pass kWhole = {0, 0, 1, 1};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Columns and rows of a pass over the picture (0 when the pass has no pixel).
std::uint64_t PassColumns(const PictureForm& form, const Pass& pass) {
  if (form.width <= pass.firstColumn) return 0;
  return (std::uint64_t{form.width} - pass.firstColumn + pass.columnStep - 1) / pass.columnStep;
}
std::uint64_t PassRows(const PictureForm& form, const Pass& pass) {
  if (form.height <= pass.firstRow) return 0;
  return (std::uint64_t{form.height} - pass.firstRow + pass.rowStep - 1) / pass.rowStep;
}

std::uint64_t BitsPerPixel(const PictureForm& form) {
  return std::uint64_t{Channels(form.colorType)} * form.bitDepth;
}

std::uint64_t RowBytes(const PictureForm& form, std::uint64_t columns) {
  return 1 + (columns * BitsPerPixel(form) + 7) / 8;
}

// Grey of fewer than 8 bits, scaled to 0-255 (index: the bit depth).
constexpr std::uint8_t kDepthScale[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};

// Turns one unfiltered row's samples into pixels.
class PixelMaker {
 public:
  explicit PixelMaker(const PictureForm& form)
      : form_(form), mask_((1u << (form.bitDepth < 16 ? form.bitDepth : 8)) - 1) {
    const bool keyed = (form.colorType == 0 || form.colorType == 2) && !form.transparency.empty();
    if (keyed) {
      keyed_ = true;
      for (std::size_t k = 0; k * 2 + 1 < form.transparency.size() && k < 3; ++k) {
        const unsigned value =
            (unsigned{form.transparency[2 * k]} << 8) | form.transparency[2 * k + 1];
        key_[k] = form.bitDepth == 16
                      ? value
                      : static_cast<std::uint8_t>((value & 0xFF) * kDepthScale[form.bitDepth]);
      }
    }
    // Grey and palette samples of up to 8 bits take few values: each one's pixel is worked out
    // once (grey from a byte holding it as a row's first sample). Working the pixel out for each
    // sample instead took 23 us of the 50 a palette picture of about 60 x 100 took to decode;
    // the table takes 4.5 (one core, 2,100 pixel-art frames).
    tabled_ = Channels(form.colorType) == 1 && form.bitDepth <= 8;
    if (!tabled_) return;
    for (unsigned sample = 0; sample <= mask_; ++sample) {
      if (form.colorType == 3) {
        const std::uint8_t* entry = form.palette.data() + 3 * sample;
        const unsigned alpha = sample < form.transparency.size() ? form.transparency[sample] : 255;
        bySample_[sample] = Color(entry[0], entry[1], entry[2], alpha);
        continue;
      }
      const auto first = static_cast<std::uint8_t>(sample << (8 - form.bitDepth));
      bySample_[sample] = Pixel(&first, 0);
    }
  }

  // Writes the pixels of the `columns` samples of `row` to target[0], target[step], ...
  void MakeRow(const std::uint8_t* row, std::size_t columns, std::uint32_t* target,
               std::size_t step) const {
    if (!tabled_) {
      for (std::size_t x = 0; x < columns; ++x) target[x * step] = Pixel(row, x);
      return;
    }
    if (form_.bitDepth == 8) {
      for (std::size_t x = 0; x < columns; ++x) target[x * step] = bySample_[row[x]];
      return;
    }
    for (std::size_t x = 0; x < columns; ++x) target[x * step] = bySample_[Sample(row, x)];
  }

 private:
  // The pixel of the row's x-th pixel's samples.
  std::uint32_t Pixel(const std::uint8_t* row, std::size_t x) const {
    const std::size_t first = x * Channels(form_.colorType);
    switch (form_.colorType) {
      case 0: {
        const unsigned grey = Sample(row, first);
        if (keyed_ && Keyed(grey) == key_[0]) return 0;
        return Color(Eight(grey), Eight(grey), Eight(grey), 255);
      }
      case 2: {
        const unsigned r = Sample(row, first);
        const unsigned g = Sample(row, first + 1);
        const unsigned b = Sample(row, first + 2);
        if (keyed_ && Keyed(r) == key_[0] && Keyed(g) == key_[1] && Keyed(b) == key_[2]) return 0;
        return Color(Eight(r), Eight(g), Eight(b), 255);
      }
      case 3: {
        const unsigned index = Sample(row, first);
        const std::uint8_t* entry = form_.palette.data() + 3 * index;
        const unsigned alpha = index < form_.transparency.size() ? form_.transparency[index] : 255;
        return Color(entry[0], entry[1], entry[2], alpha);
      }
      case 4: {
        const unsigned grey = Eight(Sample(row, first));
        return Color(grey, grey, grey, Eight(Sample(row, first + 1)));
      }
      default:
        return Color(Eight(Sample(row, first)), Eight(Sample(row, first + 1)),
                     Eight(Sample(row, first + 2)), Eight(Sample(row, first + 3)));
    }
  }

  static std::uint32_t Color(unsigned r, unsigned g, unsigned b, unsigned alpha) {
    return alpha < 128 ? 0u : r | (g << 8) | (b << 16);
  }

  unsigned Sample(const std::uint8_t* row, std::size_t index) const {
    switch (form_.bitDepth) {
      case 16:
        return (unsigned{row[2 * index]} << 8) | row[2 * index + 1];
      case 8:
        return row[index];
      default: {
        const std::size_t bit = index * form_.bitDepth;
        return (row[bit / 8] >> (8 - form_.bitDepth - bit % 8)) & mask_;
      }
    }
  }

  // A sample as 8 bits: the high byte of 16, grey (not indices) of fewer bits scaled.
  unsigned Eight(unsigned sample) const {
    if (form_.bitDepth == 16) return sample >> 8;
    return (sample * kDepthScale[form_.bitDepth]) & 0xFF;
  }

  // A sample as the tRNS key is compared with it: 16 bits as they are, others as 8 bits.
  unsigned Keyed(unsigned sample) const { return form_.bitDepth == 16 ? sample : Eight(sample); }

  const PictureForm& form_;
  unsigned mask_;
  bool keyed_ = false;
  unsigned key_[3] = {0, 0, 0};
  bool tabled_ = false;
  std::array<std::uint32_t, 256> bySample_{};
};

unsigned Paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = p > static_cast<int>(a) ? p - static_cast<int>(a) : static_cast<int>(a) - p;
  const int pb = p > static_cast<int>(b) ? p - static_cast<int>(b) : static_cast<int>(b) - p;
  const int pc = p > static_cast<int>(c) ? p - static_cast<int>(c) : static_cast<int>(c) - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t Plus(std::uint8_t sample, unsigned prediction) {
  return static_cast<std::uint8_t>(sample + prediction);
}

// Undoes one row's filter in place; `prior` is the row above, undone, or empty for a pass's
// first row (whose row above counts as zeros). `unit` is the bytes of a pixel, at least 1: a
// sample's left neighbour lies that many bytes before it. False for a filter type above 4.
// Each filter has a loop of its own: undone a byte at a time through a choice per byte, the
// rows of a palette picture of about 60 x 100 (filter None) took 13 us, now 0.3.
bool Unfilter(std::uint8_t filter, std::size_t unit, std::span<std::uint8_t> row,
              std::span<const std::uint8_t> prior) {
  std::uint8_t* const r = row.data();
  const std::size_t size = row.size();
  const std::size_t firstPixel = std::min(unit, size);  // bytes with no left neighbour
  if (prior.empty()) {
    // Against zeros, Up adds nothing and Paeth predicts the left sample, as Sub does.
    switch (filter) {
      case kNone:
      case kUp:
        return true;
      case kSub:
      case kPaeth:
        for (std::size_t i = unit; i < size; ++i) r[i] = Plus(r[i], r[i - unit]);
        return true;
      case kAverage:
        for (std::size_t i = unit; i < size; ++i) r[i] = Plus(r[i], r[i - unit] >> 1);
        return true;
      default:
        return false;
    }
  }
  const std::uint8_t* const above = prior.data();
  switch (filter) {
    case kNone:
      return true;
    case kSub:
      for (std::size_t i = unit; i < size; ++i) r[i] = Plus(r[i], r[i - unit]);
      return true;
    case kUp:
      for (std::size_t i = 0; i < size; ++i) r[i] = Plus(r[i], above[i]);
      return true;
    case kAverage:
      for (std::size_t i = 0; i < firstPixel; ++i) r[i] = Plus(r[i], above[i] >> 1);
      for (std::size_t i = unit; i < size; ++i) r[i] = Plus(r[i], (r[i - unit] + above[i]) >> 1);
      return true;
    case kPaeth:
      // With no left neighbour (left and above-left zeros) Paeth predicts the sample above.
      for (std::size_t i = 0; i < firstPixel; ++i) r[i] = Plus(r[i], above[i]);
      for (std::size_t i = unit; i < size; ++i) {
        r[i] = Plus(r[i], Paeth(r[i - unit], above[i], above[i - unit]));
      }
      return true;
    default:
      return false;
  }
}

// Unfilters the rows of one pass, found at `rows`, and hands each finished row to `emit` (its
// samples and its row number within the pass) once the row below it is undone.
template <typename Emit>
bool UnfilterPass(std::uint8_t* rows, std::uint64_t count, std::uint64_t stride, std::size_t unit,
                  Emit emit) {
  const auto samplesOf = [&](std::uint64_t j) {
    return std::span<std::uint8_t>(rows + j * stride + 1, static_cast<std::size_t>(stride - 1));
  };
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::span<const std::uint8_t> prior =
        j == 0 ? std::span<const std::uint8_t>() : samplesOf(j - 1);
    if (!Unfilter(rows[j * stride], unit, samplesOf(j), prior)) return false;
    if (j > 0) emit(samplesOf(j - 1).data(), j - 1);
  }
  if (count > 0) emit(samplesOf(count - 1).data(), count - 1);
  return true;
}

}  // namespace

std::uint32_t Channels(std::uint32_t colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

std::uint64_t FilteredSize(const PictureForm& form) {
  if (!form.interlaced) return RowBytes(form, form.width) * form.height;
  std::uint64_t total = 0;
  for (const Pass& pass : kAdam7) {
    const std::uint64_t columns = PassColumns(form, pass);
    const std::uint64_t rows = PassRows(form, pass);
    if (columns > 0 && rows > 0) total += RowBytes(form, columns) * rows;
  }
  return total;
}

bool RowsFitPicture(const PictureForm& form) {
  return !form.interlaced && BitsPerPixel(form) <= 32;
}

Decoded DecodeRows(const PictureForm& form, std::span<const std::uint8_t> zlib, Bitmap& out) {
  const std::size_t pixelCount = std::size_t{form.width} * form.height;
  const auto filtered = static_cast<std::size_t>(FilteredSize(form));
  out.pixels.resize(pixelCount + (std::size_t{form.height} + 3) / 4);
  std::uint8_t* rows = reinterpret_cast<std::uint8_t*>(out.pixels.data()) +
                       out.pixels.size() * sizeof(std::uint32_t) - filtered;
  const Decoded inflated = Inflate(zlib, {rows, filtered});
  if (inflated != Decoded::kDone) return inflated;
  out.width = form.width;
  out.height = form.height;

  const PixelMaker pixelOf(form);
  const std::size_t unit = static_cast<std::size_t>((BitsPerPixel(form) + 7) / 8);
  const std::size_t columns = form.width;
  const auto emit = [&](const std::uint8_t* samples, std::uint64_t j) {
    pixelOf.MakeRow(samples, columns, out.Row(static_cast<std::uint32_t>(j)), 1);
  };
  if (!UnfilterPass(rows, form.height, RowBytes(form, columns), unit, emit)) {
    return Decoded::kBadFilter;
  }
  out.pixels.resize(pixelCount);
  return Decoded::kDone;
}

Decoded DecodeRowsStreamed(const PictureForm& form,
                           std::span<const std::span<const std::uint8_t>> pieces, Bitmap& out) {
  out.pixels.resize(std::size_t{form.width} * form.height);
  out.width = form.width;
  out.height = form.height;
  StreamInflater inflater(pieces);
  const PixelMaker pixelOf(form);
  const std::size_t unit = static_cast<std::size_t>((BitsPerPixel(form) + 7) / 8);
  const std::span<const Pass> passes =
      form.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(&kWhole, 1);
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> above;
  for (const Pass& pass : passes) {
    const std::uint64_t columns = PassColumns(form, pass);
    const std::uint64_t count = PassRows(form, pass);
    if (columns == 0 || count == 0) continue;
    const auto stride = static_cast<std::size_t>(RowBytes(form, columns));
    row.assign(stride, 0);
    above.assign(stride, 0);
    for (std::uint64_t j = 0; j < count; ++j) {
      const Decoded filled = inflater.Fill(row);
      if (filled != Decoded::kDone) return filled;
      const std::span<std::uint8_t> samples(row.data() + 1, stride - 1);
      const std::span<const std::uint8_t> prior =
          j == 0 ? std::span<const std::uint8_t>() : std::span(above.data() + 1, stride - 1);
      if (!Unfilter(row[0], unit, samples, prior)) return Decoded::kBadFilter;
      std::uint32_t* const target =
          out.Row(static_cast<std::uint32_t>(pass.firstRow + j * pass.rowStep)) + pass.firstColumn;
      pixelOf.MakeRow(samples.data(), static_cast<std::size_t>(columns), target, pass.columnStep);
      std::swap(row, above);
    }
  }
  return inflater.Finish();
}

}  // namespace orvane::png
