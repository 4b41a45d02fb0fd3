#include "vq/dsp_dis/probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::dsp_dis {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

void put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// One P56 record of `words` in `space` at `address`.
void p56_record(std::vector<std::uint8_t>& out, std::uint32_t space, std::uint32_t address,
                const std::vector<std::uint32_t>& words) {
  put24(out, space);
  put24(out, address);
  put24(out, static_cast<std::uint32_t>(words.size()));
  for (std::uint32_t w : words) put24(out, w);
}

// Code words: CLR A, RTS, NOP-free so that no zero rule applies.
std::vector<std::uint32_t> code(std::size_t n) {
  std::vector<std::uint32_t> w;
  for (std::size_t i = 0; i < n; ++i) w.push_back(i % 2 == 0 ? 0x200013 : 0x00000C);
  return w;
}

// A cooked image: header, P words as 32-bit groups.
std::vector<std::uint8_t> cooked(const std::vector<std::uint32_t>& p, std::uint16_t entry = 0, std::uint8_t ability = 0,
                                 std::uint8_t flags = 0) {
  std::vector<std::uint8_t> f(28, 0);
  const std::uint32_t size = static_cast<std::uint32_t>(4 * p.size());
  f[3] = 28;
  f[12] = static_cast<std::uint8_t>(size >> 24);
  f[13] = static_cast<std::uint8_t>(size >> 16);
  f[14] = static_cast<std::uint8_t>(size >> 8);
  f[15] = static_cast<std::uint8_t>(size);
  f[24] = static_cast<std::uint8_t>(entry >> 8);
  f[25] = static_cast<std::uint8_t>(entry);
  f[26] = ability;
  f[27] = flags;
  for (std::uint32_t w : p) {
    f.push_back(0);
    put24(f, w);
  }
  return f;
}

TEST(DspDetect, ExtensionsDecideFirst) {
  const std::vector<std::uint8_t> binary = {0x00, 0xFF, 0x12};
  EXPECT_EQ(detect_dsp_input_format("dir/PROG.P56", binary), DspInputFormat::P56);
  EXPECT_EQ(detect_dsp_input_format("C:\\x\\a.lod", binary), DspInputFormat::Lod);
  EXPECT_EQ(detect_dsp_input_format("a.out56", binary), DspInputFormat::WordListing);
  EXPECT_EQ(detect_dsp_input_format("a.out", bytes_of("P 0000 000000\n")), DspInputFormat::WordListing);
  EXPECT_EQ(detect_dsp_input_format("a.out", binary), DspInputFormat::NotDsp);
  EXPECT_EQ(detect_dsp_input_format("a.dsp", binary), DspInputFormat::NotDsp);
  EXPECT_EQ(detect_dsp_input_format("a.dsp", cooked(code(4))), DspInputFormat::Cooked);
  EXPECT_EQ(detect_dsp_input_format("p56.dir/readme", bytes_of("hello")), DspInputFormat::NotDsp);
  EXPECT_EQ(detect_dsp_input_format("a.\xFF", binary), DspInputFormat::NotDsp);
}

TEST(DspDetect, LodTextWithinTheFirst512Bytes) {
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of("\n  _START MAIN 0\n")), DspInputFormat::Lod);
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of("\f\r\n_DATA P 0000\n")), DspInputFormat::Lod);
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of("_BLOCKDATA P 0 1 0\n")), DspInputFormat::Lod);
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of("_DAT\n")), DspInputFormat::NotDsp);
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of("; c\n_DATA P 0\n")), DspInputFormat::NotDsp);
  const std::string late = std::string(512, '\n') + "_START MAIN\n";
  EXPECT_EQ(detect_dsp_input_format(std::nullopt, bytes_of(late)), DspInputFormat::NotDsp);
  std::string nul = "_START MAIN\n";
  nul.push_back('\0');
  EXPECT_NE(detect_dsp_input_format(std::nullopt, bytes_of(nul)), DspInputFormat::Lod);
}

TEST(DspDetect, WordListingProbe) {
  EXPECT_TRUE(probe_dsp_word_listing(bytes_of("\n\nP 0012ab\n")));
  EXPECT_TRUE(probe_dsp_word_listing(bytes_of("I\t00004C L1\n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("P0012\n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("PX 0012\n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("p 0012\n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("P  \n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("P  G0\n")));
  EXPECT_FALSE(probe_dsp_word_listing(bytes_of("")));
}

TEST(DspDetect, CookedProbe) {
  EXPECT_TRUE(probe_cooked_dsp_image(cooked(code(4))));
  EXPECT_FALSE(probe_cooked_dsp_image(cooked({0, 0})));                 // all zero
  EXPECT_FALSE(probe_cooked_dsp_image(cooked(code(4), 0, 0, 8)));       // flags
  EXPECT_FALSE(probe_cooked_dsp_image(cooked(code(4), 0, 5, 0)));       // ability
  EXPECT_FALSE(probe_cooked_dsp_image(cooked(code(4), 4)));             // entry past the words
  std::vector<std::uint32_t> half = code(8);
  for (std::size_t i = 0; i < 5; ++i) half[i] = 0;
  EXPECT_FALSE(probe_cooked_dsp_image(cooked(half, 6)));  // more than half zero
  std::vector<std::uint8_t> top = cooked(code(4));
  top[28] = 1;  // a word with a top byte
  EXPECT_FALSE(probe_cooked_dsp_image(top));
  std::vector<std::uint8_t> cut = cooked(code(4));
  cut.pop_back();
  EXPECT_FALSE(probe_cooked_dsp_image(cut));
  // The entry word must decode, and the sweep allows one bad word in ten.
  EXPECT_FALSE(probe_cooked_dsp_image(cooked({0x000005, 0x200013, 0x00000C, 0x200013})));
  std::vector<std::uint32_t> ten = code(10);
  ten[3] = 0x000001;
  EXPECT_TRUE(probe_cooked_dsp_image(cooked(ten)));
  ten[5] = 0x000001;
  EXPECT_FALSE(probe_cooked_dsp_image(cooked(ten)));
  // An X section must follow P, fit and hold 24-bit words.
  std::vector<std::uint8_t> with_x = cooked(code(4));
  with_x[7] = static_cast<std::uint8_t>(with_x.size());
  with_x[19] = 4;
  with_x.insert(with_x.end(), {0, 1, 2, 3});
  EXPECT_TRUE(probe_cooked_dsp_image(with_x));
  with_x[7] = 24;  // inside the P section
  EXPECT_FALSE(probe_cooked_dsp_image(with_x));
  // Sizes near 2^32 do not wrap into the buffer.
  std::vector<std::uint8_t> huge = cooked(code(4));
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0xFC;
  huge[19] = 8;
  EXPECT_FALSE(probe_cooked_dsp_image(huge));
}

TEST(DspDetect, P56Placement) {
  std::vector<std::uint8_t> f;
  p56_record(f, 0, 0x41, code(10));
  EXPECT_EQ(probe_p56_image(f, false), std::nullopt);
  EXPECT_EQ(probe_p56_image(f, true), std::nullopt);
  f.clear();
  p56_record(f, 0, 0x40, code(10));
  EXPECT_EQ(probe_p56_image(f, false), (P56Probe{9 + 30, 10, 0, 0}));
  f.clear();
  p56_record(f, 0, 0x200, code(10));
  EXPECT_EQ(probe_p56_image(f, false), std::nullopt);
  EXPECT_TRUE(probe_p56_image(f, true));
  f.clear();
  p56_record(f, 0, 0x10, code(20));
  EXPECT_EQ(probe_p56_image(f, true), std::nullopt);
  f.clear();
  p56_record(f, 0, 0x0, {0x0AF080, 0x000040, 0x200013, 0x00000C});  // JMP first
  EXPECT_TRUE(probe_p56_image(f, false));
  f.clear();
  p56_record(f, 0, 0x0, code(4));  // P:$0000 must start with a jump
  EXPECT_EQ(probe_p56_image(f, false), std::nullopt);
  EXPECT_EQ(probe_p56_image(std::vector<std::uint8_t>(8, 0), true), std::nullopt);
}

TEST(DspDetect, P56RecordsWordsAndText) {
  // An instruction whose extension lies in the next contiguous P record is
  // not bad.
  std::vector<std::uint8_t> f;
  std::vector<std::uint32_t> first = code(9);
  first.push_back(0x0AF080);
  p56_record(f, 0, 0x40, first);
  p56_record(f, 0, 0x4A, {0x00000C, 0x200013, 0x00000C, 0x200013});
  p56_record(f, 1, 0x10, {1, 2});
  const auto probe = probe_p56_image(f, false);
  ASSERT_TRUE(probe);
  EXPECT_EQ(*probe, (P56Probe{f.size(), 14, 2, 0}));
  // Without the second record the same word is bad.
  std::vector<std::uint8_t> alone;
  p56_record(alone, 0, 0x40, first);
  EXPECT_EQ(probe_p56_image(alone, false), std::nullopt);
  // A record past the end or of another space ends the walk unaccepted.
  std::vector<std::uint8_t> tail;
  p56_record(tail, 0, 0x40, code(4));
  p56_record(tail, 7, 0, {1, 2});
  EXPECT_EQ(probe_p56_image(tail, false), (P56Probe{9 + 12, 4, 0, 0}));
  // Text in P is refused by the strict mode.
  std::vector<std::uint8_t> text;
  p56_record(text, 0, 0x40, {0x414243, 0x444546, 0x474849, 0x4A4B4C, 0x4D4E4F});
  EXPECT_EQ(probe_p56_image(text, false), std::nullopt);
}


TEST(DspDetect, P56WorkIsChargedPerRecordWhetherReadOrNot) {
  // A scan over a whole image gives each probe what is left of one budget:
  // a refused probe must charge its records' cost (1 + count each) in full,
  // however early the refusal came, or every later probe of the scan sees
  // another budget.
  constexpr std::uint32_t kBad = 0x000005;  // decodes to no instruction
  struct Case {
    const char* what;
    std::vector<std::uint32_t> first;
    bool lenient;
    bool accepted;
  };
  std::vector<std::uint32_t> bad_early = code(40);
  bad_early[1] = kBad;
  std::vector<std::uint32_t> bad_late = code(40);
  bad_late[38] = kBad;
  const std::vector<Case> cases = {
      {"clean, strict", code(40), false, true},
      {"bad second word, strict", bad_early, false, false},
      {"bad second word, lenient", bad_early, true, true},
      {"bad last but one word, strict", bad_late, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> f;
    p56_record(f, 0, 0x40, c.first);
    p56_record(f, 0, 0x68, code(12));
    p56_record(f, 1, 0x10, {1, 2, 3});
    f.resize(f.size() + 9, 0);  // a header's worth of zeros ends the walk
    std::uint64_t work = 1000;
    const auto probe = probe_p56_image_within(f, c.lenient, work);
    EXPECT_EQ(probe.has_value(), c.accepted) << c.what;
    EXPECT_EQ(work, 1000u - (1 + 40) - (1 + 12) - (1 + 3)) << c.what;
    EXPECT_EQ(probe_p56_image(f, c.lenient), probe) << c.what;
  }
  // A budget short of the records refuses and leaves nothing.
  std::vector<std::uint8_t> f;
  p56_record(f, 0, 0x40, bad_early);
  p56_record(f, 0, 0x68, code(12));
  std::uint64_t work = 45;
  EXPECT_EQ(probe_p56_image_within(f, false, work), std::nullopt);
  EXPECT_EQ(work, 0u);
}

}  // namespace
}  // namespace vq::dsp_dis
