// The byte store keeps every byte written, the gaps zero, as it grows from a block of its own
// into a large one and on, and when it is moved or emptied and filled again.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/byte_store.h"
#include "platform/large_block.h"

namespace orvane {
namespace {

constexpr std::size_t kLarge = kLargeBlockMinBytes;

// A byte that differs from its neighbours and from zero, for position `at` of write `write`.
std::uint8_t Mark(std::size_t write, std::size_t at) {
  return static_cast<std::uint8_t>(1 + (write * 31 + at * 7) % 251);
}

// What is written: `count` bytes at `at` (or at the end, with at == kAtEnd).
struct WriteStep {
  std::size_t at;
  std::size_t count;
};
constexpr std::size_t kAtEnd = static_cast<std::size_t>(-1);

struct GrowthCase {
  const char* name;
  std::size_t reserve;  // before the writes; 0 for none
  std::vector<WriteStep> writes;
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class ByteStoreGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(ByteStoreGrowth, KeepsEveryByteWrittenAndZeroGaps) {
  const GrowthCase& c = GetParam();
  ByteStore store;
  std::vector<std::uint8_t> expected;
  if (c.reserve > 0) store.Reserve(c.reserve);
  for (std::size_t w = 0; w < c.writes.size(); ++w) {
    const std::size_t at = c.writes[w].at == kAtEnd ? expected.size() : c.writes[w].at;
    std::vector<std::uint8_t> bytes(c.writes[w].count);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Mark(w, at + i);
    store.Seek(at);
    store.Write(bytes);
    if (expected.size() < at + bytes.size()) expected.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
  }
  ASSERT_EQ(store.Size(), expected.size());
  const auto bytes = store.Bytes();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteStoreGrowth,
    testing::Values(
        // Many small writes, as the encoder makes them, through the threshold and two doublings.
        GrowthCase{"small_writes_through_the_threshold", 0,
                   std::vector<WriteStep>(3 * kLarge / 65536 + 7, WriteStep{kAtEnd, 65536})},
        GrowthCase{"one_write_above_it", 0, {{kAtEnd, 100}, {kAtEnd, kLarge + 5}}},
        GrowthCase{"a_seek_past_the_end_leaves_zeros",
                   0,
                   {{kAtEnd, 1000}, {kLarge + 12345, 10}, {3 * kLarge - 1, 1}}},
        GrowthCase{"rewrites_below_the_end_after_growing",
                   0,
                   {{kAtEnd, kLarge - 1}, {kAtEnd, kLarge}, {17, 4096}, {kLarge - 3, 8}}},
        GrowthCase{"reserved_large_first", 2 * kLarge + 1, {{kAtEnd, 10}, {kAtEnd, 5 * kLarge}}}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST(ByteStore, LargeStoreMovesAndRefillsWhole) {
  ByteStore store;
  std::vector<std::uint8_t> bytes(kLarge + 99);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Mark(1, i);
  store.Write(bytes);

  ByteStore moved(std::move(store));
  EXPECT_EQ(store.Size(), 0u);
  ByteStore assigned;
  assigned.Write(bytes.data(), 3);  // a small block of its own, given back on assignment
  assigned = std::move(moved);
  ASSERT_EQ(assigned.Size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), assigned.Bytes().begin()));

  // Emptied and filled again in its kept capacity, then grown past it.
  assigned.Clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Mark(2, i);
  assigned.Write(bytes);
  assigned.Write(bytes);
  ASSERT_EQ(assigned.Size(), 2 * bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), assigned.Bytes().begin()));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(),
                         assigned.Bytes().begin() + static_cast<std::ptrdiff_t>(bytes.size())));
}

TEST(ByteStore, AfterLettingGoOfItsBytesCountsOnFromItsStart) {
  for (const std::size_t held : {std::size_t{10}, kLarge + 10}) {
    SCOPED_TRACE(held);
    ByteStore store;
    std::vector<std::uint8_t> first(held, 7);
    store.Write(first);
    store.DropFront();
    EXPECT_EQ(store.HeldFrom(), held);
    EXPECT_EQ(store.Size(), held);
    EXPECT_TRUE(store.Bytes().empty());

    // A block after them: a gap left by a seek, filled in later, and cut back once.
    store.Seek(held + 6);
    store.Write("\x05\x06", 2);
    store.Seek(held);
    store.Write("\x01\x02", 2);
    store.WriteU32(0x0A0B0C0D);
    store.Truncate(held + 7);
    EXPECT_EQ(store.Size(), held + 7);
    const std::vector<std::uint8_t> expected = {1, 2, 0x0D, 0x0C, 0x0B, 0x0A, 5};
    EXPECT_EQ(std::vector<std::uint8_t>(store.Bytes().begin(), store.Bytes().end()), expected);

    store.Clear();
    EXPECT_EQ(store.HeldFrom(), 0u);
    store.Write(first.data(), 3);
    EXPECT_EQ(store.Size(), 3u);
  }
}

}  // namespace
}  // namespace orvane
