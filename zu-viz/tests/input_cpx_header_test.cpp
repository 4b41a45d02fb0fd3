#include "input/cpx_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zuviz {
namespace {

std::vector<std::uint8_t> module(std::size_t size) {
  std::vector<std::uint8_t> m(size, 0);
  if (size >= 514) {
    m[512] = 0x60;
    m[513] = 0x1A;
  }
  return m;
}

TEST(CpxHeader, TooShortAndMissingProgram) {
  const auto short_module = parse_cpx_header(module(539));
  ASSERT_FALSE(short_module.has_value());
  EXPECT_EQ(short_module.error(), CpxError::too_short(539));
  EXPECT_EQ(short_module.error().message(), "CPX file too short: 539 bytes (minimum 540)");
  EXPECT_EQ(parse_cpx_header({}).error(), CpxError::too_short(0));

  auto wrong = module(600);
  wrong[513] = 0x00;
  const auto no_program = parse_cpx_header(wrong);
  ASSERT_FALSE(no_program.has_value());
  EXPECT_EQ(no_program.error(), CpxError::no_embedded_program(0x6000));
  EXPECT_NE(no_program.error().message().find("magic 0x6000"), std::string::npos);
}

TEST(CpxHeader, FieldsOfTheHeader) {
  auto m = module(540);
  m[0] = 0x01;  // no test is made on the header's own magic
  m[1] = 0x00;
  m[3] = 0x05;  // set-only and resident
  m[4] = 'A';
  m[5] = 'B';
  m[8] = 0x01;  // version 1.02
  m[9] = 0x02;
  for (std::size_t i = 10; i < 24; ++i) m[i] = ' ';
  const char title[] = "  Gr\x81n  ";
  for (std::size_t i = 0; i + 1 < sizeof title; ++i) m[122 + i] = static_cast<std::uint8_t>(title[i]);
  m[122 + 33] = 'X';  // past the title's 33 bytes

  const auto h = parse_cpx_header(m);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->magic, 0x0100);
  EXPECT_EQ(h->flags, 0x0005);
  EXPECT_TRUE(h->set_only);
  EXPECT_FALSE(h->boot_init);
  EXPECT_TRUE(h->resident);
  EXPECT_EQ(h->cpx_id, "AB");
  EXPECT_EQ(h->cpx_version, 0x0102);
  EXPECT_EQ(h->icon_text, "");
  EXPECT_EQ(h->title, "Gr\u00fcn");
  EXPECT_EQ(h->program.size(), 28U);
  EXPECT_EQ(h->program.data(), m.data() + 512);
}

TEST(CpxHeader, TextStopsAtNulOrWidth) {
  const std::uint8_t bytes[] = {'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(decode_atari_text(bytes, 4), "ABCD");
  EXPECT_EQ(decode_atari_text(bytes, 40), "ABCDE");
  const std::uint8_t nul[] = {'A', 0, 'C'};
  EXPECT_EQ(decode_atari_text(nul, 3), "A");
}

}  // namespace
}  // namespace zuviz
