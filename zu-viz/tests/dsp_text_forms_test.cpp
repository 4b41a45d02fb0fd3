#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/dsp_text_forms.hpp"

namespace zuviz {
namespace {

using Texts = std::vector<std::string>;

TEST(DspTextForms, AddressesBytesAndLongwords) {
  const std::uint32_t addresses[] = {0, 0x40, 0xFFFF, 0x12345};
  EXPECT_EQ(format_p_addresses(addresses), (Texts{"P:$0000", "P:$0040", "P:$FFFF", "P:$12345"}));
  const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
  EXPECT_EQ(dollar_hex_bytes(bytes), (Texts{"$00", "$0A", "$FF"}));
  EXPECT_EQ(dsp_bytes_to_hex(bytes), dollar_hex_bytes(bytes));
  EXPECT_TRUE(dollar_hex_bytes({}).empty());

  // An X section of 20 bytes: five longwords, big-endian, upper case.
  std::vector<std::uint8_t> x;
  for (std::uint8_t i = 0; i < 20; ++i) x.push_back(static_cast<std::uint8_t>(0xA0 + i));
  EXPECT_EQ(dsp_longwords_to_hex(x),
            (Texts{"$A0A1A2A3", "$A4A5A6A7", "$A8A9AAAB", "$ACADAEAF", "$B0B1B2B3"}));
  const std::uint8_t one[] = {0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(format_long_chunk(one), "$00000001");
  // A tail shorter than four bytes keeps its own bytes and reads no further.
  const std::uint8_t six[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(dsp_longwords_to_hex(six), (Texts{"$01020304", "$0506"}));
  EXPECT_EQ(format_byte_chunks(six, 3, &format_long_chunk), (Texts{"$010203", "$040506"}));
  EXPECT_EQ(format_byte_chunks(six, 0, &format_long_chunk).size(), 6u);
}

TEST(DspTextForms, SegmentFileOffsets) {
  DspImageLayout program{.load_base = 0x10000, .text_length = 0x100, .data_start = 0x10100, .data_size = 0x20,
                         .is_program = true};
  const std::uint32_t sites[] = {0x10000, 0x100FF, 0x10100, 0x1011F, 0x10120, 0xFFFF, 0x10010};
  EXPECT_EQ(segment_file_offsets(sites, program), (std::vector<std::uint64_t>{28, 28 + 0xFF, 28 + 0x100,
                                                                              28 + 0x11F, 28 + 0x10}));
  // A raw image has no header; a data segment away from the text counts
  // from its own start.
  DspImageLayout raw{.load_base = 0, .text_length = 0x10, .data_start = 0x8000, .data_size = 4, .is_program = false};
  const std::uint32_t raw_sites[] = {0x8003, 0x0F, 0x10, 0x8004};
  EXPECT_EQ(segment_file_offsets(raw_sites, raw), (std::vector<std::uint64_t>{0x13, 0x0F}));
  // Segments that end at the top of the address space end there.
  DspImageLayout top{.load_base = 0xFFFFFFF0, .text_length = 0x10, .data_start = 0, .data_size = 0,
                     .is_program = true};
  const std::uint32_t top_sites[] = {0xFFFFFFFF, 0};
  EXPECT_EQ(segment_file_offsets(top_sites, top), (std::vector<std::uint64_t>{28 + 0xF}));
}

}  // namespace
}  // namespace zuviz
