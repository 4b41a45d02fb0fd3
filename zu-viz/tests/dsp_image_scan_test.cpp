// The scan of byte buffers for stored cooked and P56 DSP images.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/dsp_image_scan.hpp"
#include "dsp_image_fixtures.hpp"

namespace zuviz {
namespace {

using dsp_fixtures::Bytes;
using dsp_fixtures::cat;
using dsp_fixtures::p56_record;


// move #$123456,x0 / rts / rts / nop ...: words that decode.
const std::vector<std::uint32_t> kWords = {0x44F400, 0x123456, 0x00000C, 0x00000C};


// A cooked image: P at 28, `x` words of X after it, entry 0.
Bytes cooked(const std::vector<std::uint32_t>& p, std::uint32_t x = 0) {
  Bytes b;
  const std::uint32_t p_size = 4 * static_cast<std::uint32_t>(p.size());
  dsp_fixtures::put32(b, 28);
  dsp_fixtures::put32(b, x != 0 ? 28 + p_size : 0);
  dsp_fixtures::put32(b, 0);
  dsp_fixtures::put32(b, p_size);
  dsp_fixtures::put32(b, 4 * x);
  dsp_fixtures::put32(b, 0);
  b.insert(b.end(), 4, 0);
  for (const std::uint32_t w : p) dsp_fixtures::put32(b, w);
  for (std::uint32_t i = 0; i < x; ++i) dsp_fixtures::put32(b, 0x000100 + i);
  return b;
}


TEST(DspImageScan, CookedAndP56Hits) {
  // Two cooked images back to back; 2 bytes of padding keep the second at
  // an even offset after the first one's rounded end.
  const Bytes one = cooked(kWords, 3);
  const Bytes two = cooked(kWords);
  const Bytes pair = cat({Bytes(2, 0xAA), one, two});
  const auto hits = scan_embedded_dsp_images_unbounded(pair);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (DspImageHit{2, "cooked", 28 + 16 + 12, 4, 3, 0, 0}));
  EXPECT_EQ(hits[1], (DspImageHit{2 + one.size(), "cooked", 28 + 16, 4, 0, 0, 0}));

  // A P56 image of four P words at an even offset, and the same at an odd one.
  const Bytes p56 = p56_record(0, 0x40, kWords);
  const auto even = scan_embedded_dsp_images_unbounded(cat({Bytes(30, 0xFF), p56, Bytes(20, 0xFF)}));
  ASSERT_EQ(even.size(), 1u);
  EXPECT_EQ(even[0], (DspImageHit{30, "p56", 9 + 12, 4, 0, 0, 0}));
  EXPECT_TRUE(scan_embedded_dsp_images_unbounded(cat({Bytes(31, 0xFF), p56, Bytes(20, 0xFF)})).empty());

  // An image whose first record fills X or Y: a record may start with any
  // space up to 2.
  for (const std::uint32_t space : {1u, 2u}) {
    const Bytes data_first = cat({p56_record(space, 0x10, {0x000001}), p56});
    const auto found = scan_embedded_dsp_images_unbounded(cat({Bytes(30, 0xFF), data_first, Bytes(20, 0xFF)}));
    ASSERT_EQ(found.size(), 1u) << space;
    EXPECT_EQ(found[0], (DspImageHit{30, "p56", 12 + 9 + 12, 4, space == 1 ? 1u : 0u, space == 2 ? 1u : 0u, 0}))
        << space;
  }
}

TEST(DspImageScan, ProgramHeaderAndBoundaries) {
  // A GEMDOS program: the scan starts after the header and needs 37 bytes.
  Bytes header{0x60, 0x1A};
  header.resize(28, 0);
  const Bytes p56 = p56_record(0, 0x40, kWords);
  EXPECT_EQ(scan_embedded_dsp_images_unbounded(cat({header, p56})).size(), 1u);
  EXPECT_TRUE(scan_embedded_dsp_images_unbounded(cat({header, Bytes(p56.begin(), p56.begin() + 8)})).empty());
  EXPECT_TRUE(scan_embedded_dsp_images_unbounded(Bytes(27, 0)).empty());

  // Three P words: found where a boundary says a program starts
  // (lenient), not elsewhere (strict).
  const Bytes three = p56_record(0, 0x40, {0x44F400, 0x123456, 0x00000C});
  const Bytes buffer = cat({Bytes(40, 0xFF), three, Bytes(40, 0xFF)});
  const std::uint64_t at_image[] = {40};
  const std::uint64_t elsewhere[] = {20};
  ASSERT_EQ(scan_embedded_dsp_images(buffer, at_image).size(), 1u);
  EXPECT_EQ(scan_embedded_dsp_images(buffer, at_image)[0].p_words, 3u);
  EXPECT_TRUE(scan_embedded_dsp_images(buffer, elsewhere).empty());
  EXPECT_TRUE(scan_embedded_dsp_images_unbounded(buffer).empty());

  // Two records with a boundary between them: the walk ends there.
  const Bytes two = cat({p56_record(0, 0x40, kWords), p56_record(0, 0x44, kWords)});
  const Bytes split = cat({Bytes(40, 0xFF), two, Bytes(20, 0xFF)});
  const auto whole = scan_embedded_dsp_images_unbounded(split);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].length, 42u);
  EXPECT_EQ(whole[0].p_words, 8u);
  const std::uint64_t between[] = {40 + 21};
  const auto cut = scan_embedded_dsp_images(split, between);
  ASSERT_GE(cut.size(), 1u);
  EXPECT_EQ(cut[0].length, 21u);
  EXPECT_EQ(cut[0].p_words, 4u);
  // A boundary list out of order or past the end reads nothing outside.
  const std::uint64_t wild[] = {9999, 61, 0};
  EXPECT_EQ(scan_embedded_dsp_images(split, wild)[0].length, 21u);
}

// The scan's work is bounded by its buffer: at most 16 decoded words for
// every 3 bytes. A genuine image as large as the buffer fits well inside
// that; a header every 28 bytes, each declaring P up to the end of the
// buffer, spends it quickly, and the scan then looks no further: a genuine
// image behind enough of them is never probed, one in front of them is
// found. The unused X and Y blocks point nowhere and the entry word is
// non-zero, so that no P56 record can start inside the headers: only the
// cooked probe spends the budget.
Bytes crafted_headers(std::size_t size) {
  Bytes b(size, 0);
  for (std::size_t at = 0; at + 28 <= size; at += 28) {
    const std::uint32_t p_size = static_cast<std::uint32_t>((size - at - 28) & ~std::size_t{3});
    Bytes h;
    dsp_fixtures::put32(h, 28);
    dsp_fixtures::put32(h, 0xFFFFFFFF);
    dsp_fixtures::put32(h, 0xFFFFFFFF);
    dsp_fixtures::put32(h, p_size);
    dsp_fixtures::put32(h, 0);
    dsp_fixtures::put32(h, 0);
    h.insert(h.end(), {0x01, 0x01, 0x00, 0x00});
    std::copy(h.begin(), h.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return b;
}

TEST(DspImageScan, CraftedHeadersStayWithinTheBudget) {
  const Bytes image = cooked(kWords, 3);
  // 28 bytes of headers in front of the image: probed, found.
  const auto few = scan_embedded_dsp_images_unbounded(cat({crafted_headers(28 * 4), image}));
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].offset, 28u * 4);

  // 64 KiB of them declare some 19 million P words between them, the
  // budget allows about 350 thousand: the image after them stays unread.
  const Bytes many = crafted_headers(std::size_t{1} << 16);
  EXPECT_TRUE(scan_embedded_dsp_images_unbounded(cat({many, image})).empty());
  // The same image in front of them is found, and only it.
  const auto first = scan_embedded_dsp_images_unbounded(cat({image, many}));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].offset, 0u);

  // One image that fills a buffer of the same size is read whole.
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < ((std::size_t{1} << 16) - 28) / 4; ++i) words.push_back(kWords[i % kWords.size()]);
  const auto whole = scan_embedded_dsp_images_unbounded(cooked(words));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].p_words, words.size());
}

// An X or Y block of size 0 holds no bytes of the image: its offset field,
// whatever it says, neither lengthens the hit nor moves the scan.
TEST(DspImageScan, AnEmptyBlockLeavesTheLengthAlone) {
  for (const std::uint32_t offset : {0u, 28u + 16u, 0x00001000u, 0xFFFFFFF0u}) {
    Bytes b = cooked(kWords);
    for (const std::size_t field : {std::size_t{4}, std::size_t{8}}) {
      Bytes one = b;
      for (int i = 0; i < 4; ++i) one[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
      const auto hits = scan_embedded_dsp_images_unbounded(cat({one, one}));
      ASSERT_EQ(hits.size(), 2u) << offset << " at field " << field;
      EXPECT_EQ(hits[0].length, 28u + 16u) << offset;
      EXPECT_EQ(hits[1].offset, 28u + 16u) << offset;
    }
  }
}

}  // namespace
}  // namespace zuviz
