// Undoing PNG row filters for 8-bit pictures of 3 or 4 samples a pixel. Each filter predicts a
// sample from its left neighbour (a), the sample above (b) and the one above-left (c); the
// bytes stored are the sample minus the prediction, modulo 256. With SSE2 a pixel's samples are
// handled together in one register, the left pixel carried over from the step before.

#include "image/png_unfilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_PNG_AVX2 1
#include <immintrin.h>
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

#if defined(ORVANE_PNG_AVX2)

// Four Paeth rows at once, compiled for AVX2 and used only where the processor has it. Each
// row's pixel takes a 64-bit quarter of a register (four 16-bit lanes, as PaethStep above), row
// r in quarter r, and row r lags kLag[r] pixels behind the first: at step x row r undoes its
// pixel x - kLag[r]. Rows 1 and 3 take the pixel above from what the row above finished the step
// before, within the register's 128-bit half (one unpack); row 2 lags two pixels behind row 1,
// so that its pixel above, which must cross halves (a slower shuffle), was finished two steps
// before and the shuffle stays off the chain from one step to the next. Rows not yet started
// stay zero, as their left and above-left pixels must be when they start.
constexpr std::size_t kLag[4] = {0, 1, 3, 4};

__attribute__((target("avx2"))) inline __m256i PaethStep4(__m256i left, __m256i above,
                                                          __m256i aboveLeft, __m256i samples) {
  const __m256i aboveAnySample = _mm256_set1_epi16(0x7FFF);
  const __m256i thriceCLessA =
      _mm256_sub_epi16(_mm256_add_epi16(aboveLeft, _mm256_add_epi16(aboveLeft, aboveLeft)), left);
  const __m256i threshold = _mm256_subs_epi16(thriceCLessA, above);
  const __m256i smaller = _mm256_min_epi16(left, above);
  const __m256i larger = _mm256_max_epi16(left, above);
  const __m256i largerOrC = _mm256_max_epi16(
      aboveLeft, _mm256_andnot_si256(_mm256_cmpgt_epi16(threshold, smaller), larger));
  const __m256i smallerOrNoLimit = _mm256_or_si256(
      smaller, _mm256_and_si256(_mm256_cmpgt_epi16(larger, threshold), aboveAnySample));
  const __m256i prediction = _mm256_min_epi16(largerOrC, smallerOrNoLimit);
  return _mm256_add_epi8(samples, prediction);
}

template <int kBpp>
std::uint32_t PixelBytes(const std::uint8_t* at) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, at, kBpp);
  return bytes;
}

// The 4 x 4 pixels (32-bit lanes) of `a`..`d` transposed: lane i of a, b, c, d becomes lanes
// 0-3 of the i-th.
__attribute__((target("avx2"))) inline void Transpose4(__m128i& a, __m128i& b, __m128i& c,
                                                       __m128i& d) {
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// The registers carried from one step of PaethFour, or of PaethEight, to the next.
struct PaethRows {
  __m256i left;         // each row's pixel made last
  __m256i above;        // the pixels above them
  __m256i leftOneBack;  // `left` of the step before
};

// One step of PaethFour: `priorPixel` holds the pixel above row 0 (widened) in its first quarter,
// the rest unused; `stored` the four rows' samples, widened. Returns the four pixels made,
// packed to bytes: rows 0 and 1 in the low 64 bits of the low half, rows 2 and 3 in the high
// half's.
__attribute__((target("avx2"))) inline __m256i PaethFourStep(PaethRows& rows, __m256i priorPixel,
                                                             __m256i stored) {
  const __m256i leftTwoBack = rows.leftOneBack;
  rows.leftOneBack = rows.left;
  // Quarter 0: the pixel above row 0; quarter 2: row 1's pixel of two steps before.
  const __m256i farAbove =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(leftTwoBack, 1 << 4), priorPixel, 0b00000011);
  const __m256i aboveLeft = rows.above;
  rows.above = _mm256_unpacklo_epi64(farAbove, rows.left);
  rows.left = PaethStep4(rows.left, rows.above, aboveLeft, stored);
  return _mm256_packus_epi16(rows.left, rows.left);
}

// PaethFourStep's pixels made, rows 0-3 in 32-bit lanes 0-3.
__attribute__((target("avx2"))) inline __m128i RowsInLanes(__m256i packed) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0b1000));
}

// Four steps of PaethFour from step x, for 4-byte pixels, where every row is within its pixels
// for all four: the rows' samples and the pixels above row 0 are loaded four pixels at a time
// and turned into each step's registers (a 4 x 4 transpose), and the pixels made go back the
// same way, rather than a pixel at a time: 1,020-1,060 against 930-960 million pixels a second
// (BM_UnfilterPaethFours, one core). What is left is the chain from one step to the next.
__attribute__((target("avx2"))) inline void PaethFourSteps4(PaethRows& state,
                                                            std::uint8_t* const at[4],
                                                            const std::uint8_t* prior) {
  const auto load = [](const std::uint8_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  __m128i samples[4];  // by row, then (transposed) by step
  for (int row = 0; row < 4; ++row) samples[row] = load(at[row]);
  Transpose4(samples[0], samples[1], samples[2], samples[3]);
  // The pixels above row 0, widened: steps 0 and 1 in one register, 2 and 3 in the other, each
  // step's in the low 64 bits.
  const __m128i priorFour = load(prior);
  const __m128i prior01 = _mm_cvtepu8_epi16(priorFour);
  const __m128i prior23 = _mm_cvtepu8_epi16(_mm_srli_si128(priorFour, 8));
  const __m128i above[4] = {prior01, _mm_unpackhi_epi64(prior01, prior01), prior23,
                            _mm_unpackhi_epi64(prior23, prior23)};
  __m128i made[4];  // by step, then (transposed) by row
  for (int step = 0; step < 4; ++step) {
    made[step] = RowsInLanes(PaethFourStep(state, _mm256_castsi128_si256(above[step]),
                                           _mm256_cvtepu8_epi16(samples[step])));
  }
  Transpose4(made[0], made[1], made[2], made[3]);
  for (int row = 0; row < 4; ++row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at[row]), made[row]);
  }
}

// REQUIRES: every row and `prior` hold `width` pixels.
template <int kBpp>
__attribute__((target("avx2"))) void PaethFour(std::span<const std::span<std::uint8_t>, 4> rows,
                                               const std::uint8_t* prior, std::size_t width) {
  const auto pixelOf = [&](std::size_t row, std::size_t x) -> std::uint8_t* {
    return rows[row].data() + kBpp * (x - kLag[row]);
  };
  PaethRows state{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t x = 0;
  while (x < width + kLag[3]) {
    if (kBpp == 4 && x >= kLag[3] && x + 4 <= width) {
      std::uint8_t* const at[4] = {pixelOf(0, x), pixelOf(1, x), pixelOf(2, x), pixelOf(3, x)};
      PaethFourSteps4(state, at, prior + kBpp * x);
      x += 4;
      continue;
    }
    const auto active = [&](std::size_t row) { return x >= kLag[row] && x - kLag[row] < width; };
    std::uint32_t samples[4];
    for (std::size_t row = 0; row < 4; ++row) {
      samples[row] = active(row) ? PixelBytes<kBpp>(pixelOf(row, x)) : 0;
    }
    const std::uint32_t priorBytes = x < width ? PixelBytes<kBpp>(prior + kBpp * x) : 0;
    const __m256i priorPixel =
        _mm256_castsi128_si256(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(priorBytes))));
    const __m256i stored = _mm256_cvtepu8_epi16(
        _mm_setr_epi32(static_cast<int>(samples[0]), static_cast<int>(samples[1]),
                       static_cast<int>(samples[2]), static_cast<int>(samples[3])));
    const __m256i packed = PaethFourStep(state, priorPixel, stored);
    const __m128i low = _mm256_castsi256_si128(packed);        // rows 0 and 1
    const __m128i high = _mm256_extracti128_si256(packed, 1);  // rows 2 and 3
    const std::uint32_t done[4] = {static_cast<std::uint32_t>(_mm_cvtsi128_si32(low)),
                                   static_cast<std::uint32_t>(_mm_extract_epi32(low, 1)),
                                   static_cast<std::uint32_t>(_mm_cvtsi128_si32(high)),
                                   static_cast<std::uint32_t>(_mm_extract_epi32(high, 1))};
    for (std::size_t row = 0; row < 4; ++row) {
      if (active(row)) std::memcpy(pixelOf(row, x), &done[row], kBpp);
    }
    ++x;
  }
}

// Eight Paeth rows at once, for 4-byte pixels, compiled for AVX2 and used only where the
// processor has it. Here the prediction is worked out in the samples' own bytes, so a register
// holds one pixel of each of eight rows, row r in 32-bit lane r, where PaethFour's 16-bit lanes
// hold four. With s and l the smaller and the larger of a and b, x = c - s and y = l - c (each
// 0 where it would go below 0): the prediction is l when 2x <= y, else s when x >= 2y, else c,
// which agrees with the distance comparison for every a, b, c (all 2^24 were compared when it
// was written). Row r lags 2r pixels behind the first, so the pixel above it is row r - 1's of
// two steps before and the shift that brings it into lane r (across the register's halves)
// stays off the chain from one step to the next.
// 770-800 against 580-590 million pixels a second for 160-pixel rows (BM_UnfilterPaethEights
// and BM_UnfilterPaethFours, one core of a processor that splits 256-bit operations in two,
// where both are bound by the operations rather than the chain); 1,020 against 630 for rows of
// 4,096 pixels.
constexpr std::size_t kEightLag = 2;  // pixels each row lags behind the one above it

__attribute__((target("avx2"))) inline __m256i PaethPrediction8(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i smaller = _mm256_min_epu8(a, b);
  const __m256i larger = _mm256_max_epu8(a, b);
  const __m256i x = _mm256_subs_epu8(c, smaller);
  const __m256i y = _mm256_subs_epu8(larger, c);
  // 2x <= y exactly when x <= y - x (y - x stopping at 0), and x >= 2y when y <= x - y.
  const __m256i largerWins = _mm256_cmpeq_epi8(_mm256_subs_epu8(x, _mm256_subs_epu8(y, x)), zero);
  const __m256i smallerWins = _mm256_cmpeq_epi8(_mm256_subs_epu8(y, _mm256_subs_epu8(x, y)), zero);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(c, smaller, smallerWins), larger, largerWins);
}

// One step of PaethEight: `priorPixel` holds the pixel above row 0 in its lane 0, the rest
// unused; `stored` the eight rows' samples. Returns the eight pixels made.
__attribute__((target("avx2"))) inline __m256i PaethEightStep(PaethRows& rows, __m256i priorPixel,
                                                              __m256i stored) {
  const __m256i leftTwoBack = rows.leftOneBack;
  rows.leftOneBack = rows.left;
  // Every lane moved up by one (lane 3 into lane 4 across the halves), lane 0 the pixel above.
  const __m256i shifted =
      _mm256_permutevar8x32_epi32(leftTwoBack, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  const __m256i aboveLeft = rows.above;
  rows.above = _mm256_blend_epi32(shifted, priorPixel, 0b00000001);
  rows.left = _mm256_add_epi8(stored, PaethPrediction8(rows.left, rows.above, aboveLeft));
  return rows.left;
}

// The 4 x 4 pixels (32-bit lanes) of each half of `a`..`d` transposed, both halves alike.
__attribute__((target("avx2"))) inline void Transpose4Halves(__m256i& a, __m256i& b, __m256i& c,
                                                             __m256i& d) {
  const __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
  const __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(ab0, cd0);
  b = _mm256_unpackhi_epi64(ab0, cd0);
  c = _mm256_unpacklo_epi64(ab1, cd1);
  d = _mm256_unpackhi_epi64(ab1, cd1);
}

// Four steps of PaethEight: at[r] is row r's pixel for the first step, `prior` the pixel above
// row 0's. Each row's four pixels are loaded at once, rows r and r + 4 into the halves of
// one register, and transposed into each step's register; the pixels made go back the same way.
__attribute__((target("avx2"))) inline void PaethEightSteps4(PaethRows& state,
                                                             std::uint8_t* const at[8],
                                                             const std::uint8_t* prior) {
  const auto load = [](const std::uint8_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  __m256i samples[4];  // rows r and r + 4, then (transposed) by step
  for (int row = 0; row < 4; ++row) {
    samples[row] =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load(at[row])), load(at[row + 4]), 1);
  }
  Transpose4Halves(samples[0], samples[1], samples[2], samples[3]);
  const __m128i priorFour = load(prior);
  const __m128i above[4] = {priorFour, _mm_srli_si128(priorFour, 4), _mm_srli_si128(priorFour, 8),
                            _mm_srli_si128(priorFour, 12)};
  __m256i made[4];  // by step, then (transposed) rows r and r + 4
  for (int step = 0; step < 4; ++step) {
    made[step] = PaethEightStep(state, _mm256_castsi128_si256(above[step]), samples[step]);
  }
  Transpose4Halves(made[0], made[1], made[2], made[3]);
  for (int row = 0; row < 4; ++row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at[row]), _mm256_castsi256_si128(made[row]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at[row + 4]),
                     _mm256_extracti128_si256(made[row], 1));
  }
}

// The rows' pixels where some rows have not started or have already ended (the first steps and
// the last), copied out into rows of their own with zeros around them, so that the same four
// steps run there without reading or writing outside the rows: zeros are what a row's left
// and above-left pixels must be when it starts, and rows already ended are not read again. Each
// edge one pixel at a time took as long as all the steps between them.
class PaethEightEdge {
  // Copies `count` bytes, a multiple of 4 and at most 4 * kPixels, in 16-byte pieces, the last
  // one overlapping the piece before it, rather than through memcpy, whose call cost as much as
  // the copying for these few bytes: 34 copies of each run of eight rows.
  static void CopyPixels(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count < 16) {
      for (std::size_t at = 0; at < count; at += 4) {
        _mm_storeu_si32(to + at, _mm_loadu_si32(from + at));
      }
      return;
    }
    const std::size_t last = count - 16;
    for (std::size_t at = 0; at < 4 * kPixels - 16; at += 16) {
      if (at < last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + last),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + last)));
  }

 public:
  static constexpr std::size_t kPixels = 20;  // pixels of each row copied, at most

  // Copies out, from step `firstStep` on, the pixels the rows and `prior` have there
  // (rows[r] from pixel firstStep - kEightLag * r, up to `width`).
  PaethEightEdge(std::span<const std::span<std::uint8_t>, 8> rows, const std::uint8_t* prior,
                 std::size_t width, std::size_t firstStep)
      : rows_(rows), width_(width), firstStep_(firstStep) {
    for (std::size_t row = 0; row < 9; ++row) {
      const auto [from, to, copyFrom] = Span(row);
      const std::uint8_t* const source = row < 8 ? rows[row].data() : prior;
      CopyPixels(pixels_[row] + 4 * (static_cast<std::ptrdiff_t>(from) - copyFrom),
                 source + 4 * from, 4 * (to - from));
    }
  }

  // Where step `step` (from firstStep to firstStep + kPixels - 4) finds row r's pixel (at[r])
  // and the pixel above row 0 (returned).
  const std::uint8_t* At(std::size_t step, std::uint8_t* at[8]) {
    for (std::size_t row = 0; row < 8; ++row) at[row] = pixels_[row] + 4 * (step - firstStep_);
    return pixels_[8] + 4 * (step - firstStep_);
  }

  // Copies the rows' pixels made back into the rows.
  void CopyBack() const {
    for (std::size_t row = 0; row < 8; ++row) {
      const auto [from, to, copyFrom] = Span(row);
      CopyPixels(rows_[row].data() + 4 * from,
                 pixels_[row] + 4 * (static_cast<std::ptrdiff_t>(from) - copyFrom),
                 4 * (to - from));
    }
  }

 private:
  struct Pixels {
    std::size_t from;      // the row's first pixel copied
    std::size_t to;        // one past its last
    std::ptrdiff_t start;  // the row's pixel that the copy's first stands for (may be negative)
  };

  // Row `row`'s pixels within the edge (row 8: the pixels above row 0).
  Pixels Span(std::size_t row) const {
    const std::ptrdiff_t lag = row < 8 ? static_cast<std::ptrdiff_t>(kEightLag * row) : 0;
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(firstStep_) - lag;
    const std::ptrdiff_t end = std::min<std::ptrdiff_t>(
        start + static_cast<std::ptrdiff_t>(kPixels), static_cast<std::ptrdiff_t>(width_));
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(start, 0);
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(std::max(from, end)), start};
  }

  std::span<const std::span<std::uint8_t>, 8> rows_;
  std::size_t width_;
  std::size_t firstStep_;
  alignas(16) std::uint8_t pixels_[9][4 * kPixels] = {};
};

// The steps before every row has started, of PaethEight.
constexpr std::size_t kEightFirstSteps = 16;
// Narrower rows are undone four at a time: their first and last steps, where some rows are idle,
// outweigh the eight rows' gain (48 pixels: 496 against 535 million pixels a second; 64: 574
// against 542; 160: 800 against 589).
constexpr std::size_t kEightMinWidth = 64;

// REQUIRES: every row and `prior` hold `width` pixels of 4 bytes; width >= kEightFirstSteps.
__attribute__((target("avx2"))) void PaethEight(std::span<const std::span<std::uint8_t>, 8> rows,
                                                const std::uint8_t* prior, std::size_t width) {
  static_assert(kEightFirstSteps >= 7 * kEightLag && kEightFirstSteps % 4 == 0 &&
                kEightFirstSteps <= PaethEightEdge::kPixels &&
                (3 + 7 * kEightLag + 3) / 4 * 4 <= PaethEightEdge::kPixels);
  PaethRows state{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::uint8_t* at[8];
  PaethEightEdge first(rows, prior, width, 0);
  for (std::size_t x = 0; x < kEightFirstSteps; x += 4) {
    const std::uint8_t* const above = first.At(x, at);
    PaethEightSteps4(state, at, above);
  }
  first.CopyBack();
  std::size_t x = kEightFirstSteps;
  for (; x + 4 <= width; x += 4) {
    for (std::size_t row = 0; row < 8; ++row) {
      at[row] = rows[row].data() + 4 * (x - kEightLag * row);
    }
    PaethEightSteps4(state, at, prior + 4 * x);
  }
  // The last steps: at most 3 + 7 * kEightLag, in fours.
  PaethEightEdge last(rows, prior, width, x);
  for (std::size_t step = x; step < width + 7 * kEightLag; step += 4) {
    const std::uint8_t* const above = last.At(step, at);
    PaethEightSteps4(state, at, above);
  }
  last.CopyBack();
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

template <int kBpp>
bool UnfilterFour(std::span<const std::uint8_t, 4> filters,
                  std::span<const std::span<std::uint8_t>, 4> rows,
                  std::span<const std::uint8_t> prior) {
#if defined(ORVANE_PNG_AVX2)
  const bool allPaeth =
      filters[0] == kPaeth && filters[1] == kPaeth && filters[2] == kPaeth && filters[3] == kPaeth;
  if (allPaeth && !prior.empty() && cpu::HasAvx2()) {
    PaethFour<kBpp>(rows, prior.data(), rows[0].size() / kBpp);
    return true;
  }
#endif
  return UnfilterTwo<kBpp>(filters[0], filters[1], rows[0], rows[1], prior) &&
         UnfilterTwo<kBpp>(filters[2], filters[3], rows[2], rows[3], rows[1]);
}

template <int kBpp>
bool UnfilterEight(std::span<const std::uint8_t, 8> filters,
                   std::span<const std::span<std::uint8_t>, 8> rows,
                   std::span<const std::uint8_t> prior) {
#if defined(ORVANE_PNG_AVX2)
  bool allPaeth = true;
  for (const std::uint8_t filter : filters) allPaeth = allPaeth && filter == kPaeth;
  if (kBpp == 4 && allPaeth && rows[0].size() / 4 >= kEightMinWidth && cpu::HasAvx2()) {
    // Above the first row lies a row of zeros, and Paeth against it is what the first row's
    // Paeth means (the left sample, as Sub): the first eight rows go at the pace of the rest
    // (a 160 x 160 picture of Paeth rows decodes about 1 % faster).
    std::vector<std::uint8_t> zeros;
    if (prior.empty()) zeros.resize(rows[0].size());
    PaethEight(rows, prior.empty() ? zeros.data() : prior.data(), rows[0].size() / 4);
    return true;
  }
#endif
  return UnfilterFour<kBpp>(filters.first<4>(), rows.first<4>(), prior) &&
         UnfilterFour<kBpp>(filters.last<4>(), rows.last<4>(), rows[3]);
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

bool UnfilterFourRows(std::span<const std::uint8_t, 4> filters, int bytesPerPixel,
                      std::span<const std::span<std::uint8_t>, 4> rows,
                      std::span<const std::uint8_t> prior) {
  if (bytesPerPixel == 3) return UnfilterFour<3>(filters, rows, prior);
  return UnfilterFour<4>(filters, rows, prior);
}

bool UnfilterEightRows(std::span<const std::uint8_t, 8> filters, int bytesPerPixel,
                       std::span<const std::span<std::uint8_t>, 8> rows,
                       std::span<const std::uint8_t> prior) {
  if (bytesPerPixel == 3) return UnfilterEight<3>(filters, rows, prior);
  return UnfilterEight<4>(filters, rows, prior);
}

}  // namespace orvane::png
