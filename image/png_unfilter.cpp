// Undoing PNG row filters for 8-bit pictures of 3 or 4 samples a pixel. Each filter predicts a
// sample from its left neighbour (a), the sample above (b) and the one above-left (c); the
// bytes stored are the sample minus the prediction, modulo 256. With SSE2 a pixel's samples are
// handled together in one register, the left pixel carried over from the step before.

#include "image/png_unfilter.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::png {
namespace {

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

using Row = std::span<std::uint8_t>;

std::uint8_t AddBytes(std::uint8_t x, unsigned prediction) {
  return static_cast<std::uint8_t>(x + prediction);
}

// The first row's Average: the row above is zeros, so the prediction is half the left sample.
template <int kBpp>
void AverageFirstRow(Row row) {
  for (std::size_t i = kBpp; i < row.size(); ++i) row[i] = AddBytes(row[i], row[i - kBpp] >> 1);
}

#if defined(__SSE2__)

// One pixel's samples in the low bytes of a register, the other bytes zero.
template <int kBpp>
__m128i LoadPixel(const std::uint8_t* at) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, at, kBpp);
  return _mm_cvtsi32_si128(static_cast<int>(bytes));
}

template <int kBpp>
void StorePixel(std::uint8_t* at, __m128i pixel) {
  const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel));
  std::memcpy(at, &bytes, kBpp);
}

template <int kBpp>
void Sub(Row row) {
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i < row.size(); i += kBpp) {
    left = _mm_add_epi8(LoadPixel<kBpp>(&row[i]), left);
    StorePixel<kBpp>(&row[i], left);
  }
}

// Up has no dependence along the row: 16 bytes at a time.
void Up(Row row, const std::uint8_t* prior) {
  std::size_t i = 0;
  for (; i + 16 <= row.size(); i += 16) {
    auto* at = reinterpret_cast<__m128i*>(&row[i]);
    const auto* above = reinterpret_cast<const __m128i*>(prior + i);
    _mm_storeu_si128(at, _mm_add_epi8(_mm_loadu_si128(at), _mm_loadu_si128(above)));
  }
  for (; i < row.size(); ++i) row[i] = AddBytes(row[i], prior[i]);
}

template <int kBpp>
void Average(Row row, const std::uint8_t* prior) {
  const __m128i ones = _mm_set1_epi8(1);
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i < row.size(); i += kBpp) {
    const __m128i above = LoadPixel<kBpp>(prior + i);
    // _mm_avg_epu8 rounds halves up; the filter's mean rounds down: one less where a + b is odd.
    const __m128i mean =
        _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), ones));
    left = _mm_add_epi8(LoadPixel<kBpp>(&row[i]), mean);
    StorePixel<kBpp>(&row[i], left);
  }
}

// Paeth in 16-bit lanes. Choosing the one of a, b and c nearest to p = a + b - c (ties going to
// a, then to b) comes to a test against t = 3c - (a + b): the larger of a and b when
// t <= min(a, b), the smaller when t >= max(a, b), else c, which then lies between the two. When
// the larger is chosen c is at most the larger, and when the smaller is chosen c is at least the
// smaller, so the prediction is min(max(c, larger or 0), smaller or 0x7FFF). This agrees with
// the distance comparison for every a, b, c and puts fewer steps between one pixel's result and
// the next one's, which is what bounds the speed here.
// One Paeth step in 16-bit lanes: `samples` (the stored bytes, widened) plus the prediction
// from `left` (a), `above` (b) and `aboveLeft` (c); the result is the next step's `left`.
inline __m128i PaethStep(__m128i left, __m128i above, __m128i aboveLeft, __m128i samples) {
  const __m128i aboveAnySample = _mm_set1_epi16(0x7FFF);
  const __m128i thriceCLessB =
      _mm_sub_epi16(_mm_add_epi16(aboveLeft, _mm_add_epi16(aboveLeft, aboveLeft)), above);
  // A saturating subtraction (its bounds are never reached): the compiler does not regroup it,
  // so t stays one step after a.
  const __m128i threshold = _mm_subs_epi16(thriceCLessB, left);
  const __m128i smaller = _mm_min_epi16(left, above);
  const __m128i larger = _mm_max_epi16(left, above);
  const __m128i largerOrC =
      _mm_max_epi16(aboveLeft, _mm_andnot_si128(_mm_cmpgt_epi16(threshold, smaller), larger));
  const __m128i smallerOrNoLimit =
      _mm_or_si128(smaller, _mm_and_si128(_mm_cmpgt_epi16(larger, threshold), aboveAnySample));
  const __m128i prediction = _mm_min_epi16(largerOrC, smallerOrNoLimit);
  // A byte-wise add in 16-bit lanes: each sum wraps in its low byte and the high byte stays 0.
  return _mm_add_epi8(samples, prediction);
}

// One pixel's samples widened to 16-bit lanes 0-3.
template <int kBpp>
__m128i LoadWide(const std::uint8_t* at) {
  return _mm_unpacklo_epi8(LoadPixel<kBpp>(at), _mm_setzero_si128());
}

template <int kBpp>
void Paeth(Row row, const std::uint8_t* prior) {
  __m128i left = _mm_setzero_si128();       // a
  __m128i aboveLeft = _mm_setzero_si128();  // c
  for (std::size_t i = 0; i < row.size(); i += kBpp) {
    const __m128i above = LoadWide<kBpp>(prior + i);  // b
    left = PaethStep(left, above, aboveLeft, LoadWide<kBpp>(&row[i]));
    StorePixel<kBpp>(&row[i], _mm_packus_epi16(left, left));
    aboveLeft = above;
  }
}

// Two Paeth rows at once, a pixel apart: lanes 0-3 undo the upper row's pixel x while lanes
// 4-7 undo the lower row's pixel x - 1, whose pixels above (upper x - 1 and x - 2) the steps
// before finished. Each step is one chain of the same length as a single row's, so two pixels
// take about the time of one.
template <int kBpp>
void PaethPair(Row upper, Row lower, const std::uint8_t* prior) {
  const __m128i zero = _mm_setzero_si128();
  // Upper pixel 0: a = c = 0, so the prediction is b. The lower half stays zero: lower pixel 0
  // has no left or above-left pixel either.
  __m128i aboveLeft = LoadWide<kBpp>(prior);
  __m128i left = _mm_add_epi8(LoadWide<kBpp>(&upper[0]), aboveLeft);
  StorePixel<kBpp>(&upper[0], _mm_packus_epi16(left, left));
  for (std::size_t i = kBpp; i < upper.size(); i += kBpp) {
    // The lower half's b is the upper pixel the step before finished (left's lanes 0-3).
    const __m128i above = _mm_unpacklo_epi64(LoadWide<kBpp>(prior + i), left);
    const __m128i samples =
        _mm_unpacklo_epi64(LoadWide<kBpp>(&upper[i]), LoadWide<kBpp>(&lower[i - kBpp]));
    left = PaethStep(left, above, aboveLeft, samples);
    const __m128i packed = _mm_packus_epi16(left, left);
    StorePixel<kBpp>(&upper[i], packed);
    StorePixel<kBpp>(&lower[i - kBpp], _mm_srli_si128(packed, 4));
    aboveLeft = above;
  }
  // The lower row's last pixel, the upper half idle.
  const std::size_t last = lower.size() - kBpp;
  const __m128i above = _mm_unpacklo_epi64(zero, left);
  left = PaethStep(left, above, aboveLeft, _mm_unpacklo_epi64(zero, LoadWide<kBpp>(&lower[last])));
  StorePixel<kBpp>(&lower[last], _mm_srli_si128(_mm_packus_epi16(left, left), 4));
}

#else  // no SSE2: a sample at a time

template <int kBpp>
void Sub(Row row) {
  for (std::size_t i = kBpp; i < row.size(); ++i) row[i] = AddBytes(row[i], row[i - kBpp]);
}

void Up(Row row, const std::uint8_t* prior) {
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = AddBytes(row[i], prior[i]);
}

template <int kBpp>
void Average(Row row, const std::uint8_t* prior) {
  for (std::size_t i = 0; i < kBpp; ++i) row[i] = AddBytes(row[i], prior[i] >> 1);
  for (std::size_t i = kBpp; i < row.size(); ++i) {
    row[i] = AddBytes(row[i], (unsigned{row[i - kBpp]} + prior[i]) >> 1);
  }
}

unsigned PaethPrediction(int a, int b, int c) {
  const int toA = b > c ? b - c : c - b;
  const int toB = a > c ? a - c : c - a;
  const int toC = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
  if (toA <= toB && toA <= toC) return static_cast<unsigned>(a);
  return static_cast<unsigned>(toB <= toC ? b : c);
}

template <int kBpp>
void Paeth(Row row, const std::uint8_t* prior) {
  for (std::size_t i = 0; i < kBpp; ++i) row[i] = AddBytes(row[i], prior[i]);
  for (std::size_t i = kBpp; i < row.size(); ++i) {
    row[i] = AddBytes(row[i], PaethPrediction(row[i - kBpp], prior[i], prior[i - kBpp]));
  }
}

// Without SSE2 two rows are undone one after the other.
template <int kBpp>
void PaethPair(Row upper, Row lower, const std::uint8_t* prior) {
  Paeth<kBpp>(upper, prior);
  Paeth<kBpp>(lower, upper.data());
}

#endif

// The first row, against a row of zeros above: Up adds nothing and Paeth always predicts the
// left sample, as Sub does.
template <int kBpp>
bool UnfilterFirstRow(std::uint8_t filter, Row row) {
  switch (filter) {
    case kNone:
    case kUp:
      return true;
    case kSub:
    case kPaeth:
      Sub<kBpp>(row);
      return true;
    case kAverage:
      AverageFirstRow<kBpp>(row);
      return true;
    default:
      return false;
  }
}

template <int kBpp>
bool Unfilter(std::uint8_t filter, Row row, std::span<const std::uint8_t> prior) {
  if (prior.empty()) return UnfilterFirstRow<kBpp>(filter, row);
  switch (filter) {
    case kNone:
      return true;
    case kSub:
      Sub<kBpp>(row);
      return true;
    case kUp:
      Up(row, prior.data());
      return true;
    case kAverage:
      Average<kBpp>(row, prior.data());
      return true;
    case kPaeth:
      Paeth<kBpp>(row, prior.data());
      return true;
    default:
      return false;
  }
}

template <int kBpp>
bool UnfilterTwo(std::uint8_t upperFilter, std::uint8_t lowerFilter, Row upper, Row lower,
                 std::span<const std::uint8_t> prior) {
  if (upperFilter == kPaeth && lowerFilter == kPaeth && !prior.empty()) {
    PaethPair<kBpp>(upper, lower, prior.data());
    return true;
  }
  return Unfilter<kBpp>(upperFilter, upper, prior) && Unfilter<kBpp>(lowerFilter, lower, upper);
}

}  // namespace

bool UnfilterRows(std::uint8_t upperFilter, std::uint8_t lowerFilter, int bytesPerPixel,
                  std::span<std::uint8_t> upper, std::span<std::uint8_t> lower,
                  std::span<const std::uint8_t> prior) {
  if (bytesPerPixel == 3) return UnfilterTwo<3>(upperFilter, lowerFilter, upper, lower, prior);
  return UnfilterTwo<4>(upperFilter, lowerFilter, upper, lower, prior);
}

bool UnfilterRow(std::uint8_t filter, int bytesPerPixel, std::span<std::uint8_t> samples,
                 std::span<const std::uint8_t> prior) {
  if (bytesPerPixel == 3) return Unfilter<3>(filter, samples, prior);
  return Unfilter<4>(filter, samples, prior);
}

}  // namespace orvane::png
