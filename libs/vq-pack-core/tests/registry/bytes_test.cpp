/*
 * Checks the bounds of the big-endian readers and the exact bytes of the container header writer.
 * Reads go through one table whose rows give the input, position, width and expected value or
 * error, so a new boundary case is one more row. The header test compares whole vectors, so a
 * stray, missing or overwritten byte fails it.
 */
#include "vq/pack/bytes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vq::pack {
namespace {

using pack_errors::HeaderTooShort;

constexpr std::uint64_t kBytesMax = std::numeric_limits<std::uint64_t>::max();

TEST(BytesReaders, WordsAndTheirBounds) {
  const std::vector<std::uint8_t> twelve = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
  const std::vector<std::uint8_t> empty;
  struct Case {
    const std::vector<std::uint8_t>* data;
    std::uint64_t pos;
    int width;
    PackResult<std::uint32_t> expected;
  };
  // `need` is the position plus the width, not the number of bytes missing: four bytes at position
  // 9 of twelve need 13.
  const auto short_of = [](std::uint64_t need, std::uint64_t got) {
    return std::unexpected(PackError(HeaderTooShort{need, got}));
  };
  const Case cases[] = {
      {&twelve, 8, 4, 0x8899AABBu},
      {&twelve, 9, 4, short_of(13, 12)},
      {&twelve, 0, 2, 0x0011u},
      {&twelve, 10, 2, 0xAABBu},
      {&twelve, 11, 2, short_of(13, 12)},
      {&twelve, 12, 2, short_of(14, 12)},
      {&empty, 0, 2, short_of(2, 0)},
      {&empty, 0, 4, short_of(4, 0)},
      // Positions near the top saturate the need instead of wrapping it
      // round to a small number that a short input would seem to hold.
      {&twelve, kBytesMax, 2, short_of(kBytesMax, 12)},
      {&twelve, kBytesMax - 1, 2, short_of(kBytesMax, 12)},
      {&twelve, kBytesMax - 2, 2, short_of(kBytesMax, 12)},
      {&twelve, kBytesMax - 2, 4, short_of(kBytesMax, 12)},
      {&twelve, kBytesMax - 3, 4, short_of(kBytesMax, 12)},
  };
  for (const Case& c : cases) {
    // The 16-bit result is widened, or its error carried over unchanged, so that both widths
    // compare with the same expected type.
    PackResult<std::uint32_t> got = 0u;
    if (c.width == 2) {
      auto r = bytes_read_be_u16(*c.data, c.pos);
      got = r ? PackResult<std::uint32_t>(*r) : std::unexpected(r.error());
    } else {
      got = bytes_read_be_u32(*c.data, c.pos);
    }
    EXPECT_EQ(got, c.expected) << "u" << 8 * c.width << " at " << c.pos << " of " << c.data->size();
  }
}

TEST(BytesContainerHeader, AppendsMagicLengthAndParameter) {
  std::vector<std::uint8_t> out;
  write_container_header({'C', 'R', 'N', 'K'}, 0, 3, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x43, 0x52, 0x4E, 0x4B, 0, 0, 0, 0, 0, 0, 0, 3}));
  // Behind what the vector holds already, most significant byte first.
  std::vector<std::uint8_t> behind = {0xEE};
  // Every byte of the two numbers differs, so swapped bytes or swapped fields would show.
  write_container_header({'L', 'Z', 'S', '2'}, 0x01020304, 0xA0B0C0D0, behind);
  EXPECT_EQ(behind, (std::vector<std::uint8_t>{0xEE, 'L', 'Z', 'S', '2', 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
}

}  // namespace
}  // namespace vq::pack
