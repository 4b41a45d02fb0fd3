// The keyboard processor's listing: entry points, labels, the IKBD ROM's
// command table and vectors, and its instructions checked against cstool.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "hd6301/hd6301.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

// A 4 KiB image at $F000 with what the IKBD ROM is recognised by: LDX #$F930
// at $F8FE, JMP 0,X at $F914, vectors into $F0xx and up.
std::vector<std::uint8_t> ikbd_like_rom() {
  std::vector<std::uint8_t> rom(4096, 0x00);
  const auto put = [&](std::uint32_t at, std::initializer_list<std::uint8_t> bytes) {
    std::size_t i = at - 0xF000;
    for (const std::uint8_t b : bytes) rom[i++] = b;
  };
  const auto word = [&](std::uint32_t at, std::uint16_t w) {
    put(at, {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
  };
  put(0xF000, {0x8E, 0x00, 0xFF,   // LDS #$00FF (reset)
               0x21, 0x10,         // BRN: never taken
               0x26, 0x80,         // BNE below the image
               0xBD, 0xF1, 0x00,   // JSR $F100
               0x39});             // RTS
  put(0xF00B, {0x7E, 0xF8, 0xFE}); // the ROM's own entry: JMP $F8FE
  put(0xF100, {0x4F, 0xBD, 0xF9, 0x2D, 0x39});  // CLRA; JSR $F92D; RTS
  put(0xF200, {0x39});
  for (std::uint32_t a = 0xF300; a < 0xF30E; a += 2) put(a, {0x3B});  // RTI handlers
  put(0xF8FE, {0xCE, 0xF9, 0x30});
  for (std::uint32_t a = 0xF901; a < 0xF914; ++a) put(a, {0x01});
  put(0xF914, {0x6E, 0x00});
  put(0xF92D, {0x7E, 0xF1, 0x00});  // ends where the table begins
  word(0xF930, 0xF200);
  word(0xF932, 0x0000);
  word(0xF934, 0xE000);  // outside the image
  for (std::uint32_t a = 0xF936; a < 0xF990; a += 2) word(a, 0xF200);
  word(0xFFEE, 0xF100);
  for (std::uint16_t i = 0; i < 7; ++i) word(0xFFF0 + 2u * i, static_cast<std::uint16_t>(0xF300 + 2 * i));
  word(0xFFFE, 0xF000);
  return rom;
}

std::string listing(std::span<const std::uint8_t> bytes, std::uint16_t origin, bool addresses = false,
                    bool cycles = false) {
  DisOptions options = default_dis_options();
  options.annotate_offsets = addresses;
  options.annotate_cycles = cycles;
  const auto text = disassemble_hd6301(bytes, origin, options);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t count_starting(const std::string& text, std::string_view start) {
  std::size_t n = 0;
  for (const auto& l : lines_of(text)) n += l.starts_with(start) ? 1 : 0;
  return n;
}

bool has_line(const std::string& text, std::string_view line) {
  for (const auto& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

const std::string kRule =
    "; \u2500\u2500 Hardware Interrupt Vectors "
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";

TEST(Hd6301Listing, IkbdRomGetsItsCommandTableAndVectors) {
  const auto rom = ikbd_like_rom();
  const std::string text = listing(rom, 0xF000);
  const auto ls = lines_of(text);
  ASSERT_GE(ls.size(), 6u);
  EXPECT_EQ(ls[0], "; zu-viz: Hitachi HD6301 / HD63xx disassembly");
  EXPECT_EQ(ls[1], "; CPU: HD6301V1 (IKBD) \u00B7 Org: $F000 \u00B7 Size: 4096 bytes");
  EXPECT_EQ(ls[2], "");
  EXPECT_EQ(ls[3], "        .org    $F000");
  EXPECT_EQ(ls[4], "");
  EXPECT_EQ(ls[5], "RESET_HANDLER:");

  struct Row {
    const char* line;
    bool present;
  };
  const std::vector<Row> rows{
      {"        LDS     #$00FF", true},
      {"        BRN     $F015", true},
      {"L_F015:", false},  // BRN's target: not labelled
      {"        BNE     $EF87", true},  // outside the image: four hex digits
      {"        JSR     TRAP_HANDLER", true},
      {"L_F00B:", true},
      {"        JMP     L_F8FE", true},
      {"L_F8FE:", true},
      {"        LDX     #$F930", true},
      {"        JMP     $00,X", true},
      {"        JSR     L_F92D", true},
      {"        JMP     TRAP_HANDLER", true},  // ends right where the table begins
      {"L_F930:", true},
      {"        .dc.w   L_F200           ; ($F200)", true},
      {"        .dc.w   $0000", true},
      {"        .dc.w   $E000", true},
      {"L_F200:", true},
      {kRule.c_str(), true},
      {"VEC_TRAP:", true},
      {"        .dc.w   TRAP_HANDLER     ; VEC_TRAP ($F100)", true},
      {"VEC_TIMER_OVF:", true},
      {"        .dc.w   TIMER_OVF_HANDLER ; VEC_TIMER_OVF ($F302)", true},
      {"TIMER_OVF_HANDLER:", true},
      {"        RTI    ", true},
      {"VEC_RESET:", true},
      {"        .dc.w   RESET_HANDLER    ; VEC_RESET ($F000)", true},
  };
  for (const auto& r : rows) EXPECT_EQ(has_line(text, r.line), r.present) << r.line;
  EXPECT_EQ(count_starting(text, "        .dc.w") - 9, 48u);  // the nine vectors besides the table
  EXPECT_EQ(ls.back(), "        .dc.w   RESET_HANDLER    ; VEC_RESET ($F000)");
  // Nine slots of two lines each after the rule and an empty line.
  EXPECT_EQ(ls[ls.size() - 20], "");
  EXPECT_EQ(ls[ls.size() - 19], kRule);
}

TEST(Hd6301Listing, SameBytesElsewhereAreNoRom) {
  const auto rom = ikbd_like_rom();
  const std::string text = listing(rom, 0xE000);
  EXPECT_EQ(count_starting(text, "        .dc.w"), 0u);
  EXPECT_EQ(text.find("Hardware Interrupt Vectors"), std::string::npos);
  EXPECT_EQ(text.find("L_F00B"), std::string::npos);
  EXPECT_EQ(text.find("L_E00B"), std::string::npos);
  EXPECT_TRUE(has_line(text, "L_E000:"));
  EXPECT_TRUE(has_line(text, "        LDS     #$00FF"));
  // A recognition byte changed: no table, though the vectors stay.
  auto broken = rom;
  broken[0xF914 - 0xF000] = 0x6F;
  const std::string plain = listing(broken, 0xF000);
  EXPECT_EQ(count_starting(plain, "        .dc.w"), 9u);
  EXPECT_EQ(plain.find("L_F00B"), std::string::npos);
}

TEST(Hd6301Listing, ImageWithoutVectorsStartsAtTheOrigin) {
  std::vector<std::uint8_t> image(256, 0x00);
  const std::vector<std::uint8_t> code{
      0x21, 0x0E,  // $8000 BRN $8010
      0x27, 0x1C,  // $8002 BEQ $8020
      0x20, 0xF0,  // $8004 BRA $7FF6, outside
  };
  std::copy(code.begin(), code.end(), image.begin());
  image[0x20] = 0x39;
  image[0x10] = 0x01;  // only BRN leads here
  const std::string text = listing(image, 0x8000);
  const std::vector<std::string> want{
      "L_8000:",
      "        BRN     $8010",
      "        BEQ     L_8020",
      "        BRA     $7FF6",
  };
  const auto ls = lines_of(text);
  ASSERT_GE(ls.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(ls.begin() + 5, ls.begin() + 9), want);
  EXPECT_TRUE(has_line(text, "L_8020:"));
  EXPECT_FALSE(has_line(text, "L_8010:"));
  EXPECT_FALSE(has_line(text, "        NOP    "));  // BRN's target is not followed
  EXPECT_EQ(text.find("Hardware Interrupt Vectors"), std::string::npos);
  EXPECT_EQ(count_starting(text, "        .dc.b"), 256u - 7u);
}

TEST(Hd6301Listing, VectorBelowTheOriginIsListedNotFollowed) {
  std::vector<std::uint8_t> image(256, 0x00);
  image[0] = 0x39;  // $FF00: RTS
  image[0xFA] = 0x12;  // VEC_SWI -> $1234
  image[0xFB] = 0x34;
  image[0xFE] = 0xFF;  // VEC_RESET -> $FF00
  image[0xFF] = 0x00;
  const std::string text = listing(image, 0xFF00);
  EXPECT_TRUE(has_line(text, "VEC_SWI:"));
  EXPECT_TRUE(has_line(text, "        .dc.w   $1234       ; VEC_SWI"));
  EXPECT_TRUE(has_line(text, "        .dc.w   $0000       ; VEC_TRAP"));
  EXPECT_TRUE(has_line(text, "        .dc.w   RESET_HANDLER    ; VEC_RESET ($FF00)"));
  EXPECT_EQ(text.find("SWI_HANDLER"), std::string::npos);
  EXPECT_EQ(text.find("L_1234"), std::string::npos);
  EXPECT_TRUE(has_line(text, "RESET_HANDLER:"));
}

TEST(Hd6301Listing, EmptyImageIsEmptyText) { EXPECT_EQ(listing({}, 0xF000), ""); }

TEST(Hd6301Listing, AddressColumnAndCycles) {
  const std::vector<std::uint8_t> image{0x86, 0x12, 0x39, 0x00};
  const std::string text = listing(image, 0x1000, true, true);
  const std::string thirty(30, ' ');
  EXPECT_TRUE(has_line(text, "1000: LDAA    #$12" + thirty + "; [2 cyc]"));
  EXPECT_TRUE(has_line(text, "1002: RTS    " + thirty + "; [5 cyc]"));
  EXPECT_TRUE(has_line(text, "1003:         .dc.b   $00"));
  // The command table words take the column too.
  const auto rom = ikbd_like_rom();
  EXPECT_TRUE(has_line(listing(rom, 0xF000, true), "F932:         .dc.w   $0000"));
}

// The vector area is there only for an image that holds $FFEE to $FFFF.
TEST(Hd6301Listing, VectorSectionNeedsTheWholeTop) {
  struct Case {
    std::uint16_t origin;
    std::size_t size;
    bool vectors;
  };
  const std::vector<Case> cases{
      {0xFFEE, 18, true}, {0xFFEF, 17, false}, {0xF000, 4096, true}, {0xF000, 4095, false}, {0xFFEE, 17, false},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> image(c.size, 0x00);
    const std::string text = listing(image, c.origin);
    EXPECT_EQ(text.find("Hardware Interrupt Vectors") != std::string::npos, c.vectors)
        << std::hex << c.origin << " + " << c.size;
    EXPECT_EQ(has_line(text, "VEC_RESET:"), c.vectors) << std::hex << c.origin << " + " << c.size;
  }
}

// More than 64 KiB from $FFF0: the walk goes by offsets and ends, the shown
// addresses wrap.
TEST(Hd6301Listing, ImagePastTheAddressSpaceEnds) {
  std::vector<std::uint8_t> image(0x10000 + 0x20, 0x00);
  const std::string text = listing(image, 0xFFF0, true);
  EXPECT_EQ(count_starting(text, ""), 5 + 1 + image.size());  // header, the origin's label, one byte a line
  EXPECT_TRUE(has_line(text, "FFFF:         .dc.b   $00"));
  EXPECT_TRUE(has_line(text, "000F:         .dc.b   $00"));
  EXPECT_EQ(count_starting(text, "L_"), 1u);  // only the origin, never its wrapped twin
}

// The 64 KiB address space against the image's origin and size: what is
// refused, what is listed with a warning, and the 16-bit origin listed.
TEST(Hd6301Placement, TheAddressSpaceBoundsTheImage) {
  const struct {
    std::uint64_t origin;
    std::uint64_t size;
    std::uint16_t listed_from;
    bool refused;
    std::size_t warnings;
  } cases[] = {
      {0xF000, 4096, 0xF000, false, 0},     // the IKBD ROM, ending at $FFFF
      {0x0000, 0x10000, 0x0000, false, 0},  // the whole space
      {0xFFFF, 1, 0xFFFF, false, 0},
      {0x0000, 0x10001, 0x0000, true, 0},   // one byte more than the space
      {0xF000, 70000, 0xF000, true, 0},
      {0xF000, 4097, 0xF000, true, 0},      // past $FFFF with the vector area
      {0xFFEE, 19, 0xFFEE, true, 0},
      {0xFFEF, 18, 0xFFEF, false, 1},       // no vector area: wrapped, said
      {0xFFF0, 256, 0xFFF0, false, 1},
      {0x12345, 2, 0x2345, false, 1},       // the origin cut to 16 bits, said
      {0x1FFF0, 256, 0xFFF0, false, 2},
      {0x1F000, 8192, 0xF000, true, 1},
      {0x8000, 0, 0x8000, false, 1},        // nothing to list, said
      {0x10000, 0, 0x0000, false, 1},       // ... and only that
  };
  for (const auto& c : cases) {
    const Hd6301Placement placed = place_hd6301_image(c.origin, c.size);
    const std::string what = fmt::format("${:X} + {}", c.origin, c.size);
    EXPECT_EQ(placed.origin, c.listed_from) << what;
    EXPECT_EQ(placed.refusal.has_value(), c.refused) << what;
    EXPECT_EQ(placed.warnings.size(), c.warnings) << what;
    // Each message names the limit it is about.
    if (placed.refusal) {
      EXPECT_NE(placed.refusal->find("$FFFF"), std::string::npos) << *placed.refusal;
    }
    for (const std::string& w : placed.warnings) {
      EXPECT_TRUE(w.find("$FFFF") != std::string::npos || w.find("nothing was listed") != std::string::npos) << w;
    }
  }
}

TEST(Hd6301Adapters, DecoderAndMnemonics) {
  const std::vector<std::uint8_t> jsr{0xBD, 0xF1, 0x23};
  const auto insn = decode_hd6301_instruction(jsr, 0xF000);
  ASSERT_TRUE(insn);
  EXPECT_EQ(insn->mode, vq::hd63xx::Hd63Mode::Extended);
  EXPECT_EQ(insn->first.value, 0xF123);
  EXPECT_EQ(insn->length, 3);
  EXPECT_EQ(vq::hd63xx::fmt_hd63_instruction(*insn), "JSR $F123");
  EXPECT_FALSE(decode_hd6301_instruction(std::vector<std::uint8_t>{0x18 - 0x16}, 0));
  EXPECT_EQ(hd6301_mnemonic(0x18), "XGDX");
  EXPECT_EQ(hd6301_mnemonic(0x7E), "JMP");
  EXPECT_EQ(hd6301_mnemonic(0x00), "");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every instruction the listing shows, against cstool's reading of the same
// bytes: the same addresses (so the same lengths) and mnemonics, and the
// same operand where the two syntaxes agree. Immediates and indexed forms are
// written apart (cstool: decimal, "n, x"); their values are checked in the
// library's own oracle test.
TEST(Hd6301Listing, InstructionsAgreeWithCstool) {
  VQ_REQUIRE_TOOL("cstool");
  using vq::hd63xx::Hd63Mnemonic;
  std::vector<std::uint8_t> image;
  for (const auto& e : vq::hd63xx::hd63_defined_opcodes()) {
    using enum Hd63Mnemonic;
    if (e.mnemonic == BRA || e.mnemonic == JMP || e.mnemonic == RTS || e.mnemonic == RTI) continue;
    const std::uint8_t length = vq::hd63xx::hd63_mode_length(e.mode);
    image.push_back(e.opcode);
    if (e.mode == vq::hd63xx::Hd63Mode::Relative) {
      image.push_back(0x00);  // to the next instruction
      continue;
    }
    if (length > 1) image.push_back(0x12);
    if (length > 2) image.push_back(0x34);
  }
  image.push_back(0x39);
  const std::string text = listing(image, 0x8000, true);

  std::map<std::string, std::pair<std::string, std::string>> ours;  // address -> mnemonic, operand
  for (const auto& l : lines_of(text)) {
    if (l.size() < 7 || l[4] != ':' || l[5] != ' ' || l[6] == ' ') continue;
    const std::string rest = l.substr(6);
    const auto blank = rest.find(' ');
    const std::string mnemonic = rest.substr(0, blank);
    const auto operand_at = blank == std::string::npos ? blank : rest.find_first_not_of(' ', blank);
    ours[lower(l.substr(0, 4))] = {lower(mnemonic), operand_at == std::string::npos ? "" : rest.substr(operand_at)};
  }
  const std::string hex = [&] {
    std::string h;
    for (const std::uint8_t b : image) h += fmt::format("{:02x}", b);
    return h;
  }();
  const auto out = vq::testing::shell_output("cstool hd6301 " + hex + " 0x8000");
  ASSERT_TRUE(out);
  std::istringstream in(std::string(out->begin(), out->end()));
  std::size_t compared = 0, operands_compared = 0;
  for (std::string line; std::getline(in, line);) {
    const auto gap = line.find("  ");
    const auto text_at = gap == std::string::npos ? gap : line.find("  ", gap + 2);
    if (text_at == std::string::npos) continue;
    std::string address = line.substr(0, gap);
    address = std::string(4 - std::min<std::size_t>(4, address.size()), '0') + address;
    const std::string insn = line.substr(text_at + 2);
    const auto tab = insn.find('\t');
    const std::string mnemonic = insn.substr(0, tab);
    const std::string operand = tab == std::string::npos ? "" : insn.substr(tab + 1);
    const auto it = ours.find(address);
    ASSERT_NE(it, ours.end()) << "cstool decodes " << line << " where the listing has no instruction";
    EXPECT_EQ(it->second.first, mnemonic) << line;
    std::string mine = lower(it->second.second);
    if (mine.starts_with("l_")) mine = "$" + mine.substr(2);  // a label names its address
    if (operand.find('#') == std::string::npos && operand.find(", x") == std::string::npos) {
      EXPECT_EQ(mine, operand) << line;
      ++operands_compared;
    }
    ++compared;
  }
  EXPECT_EQ(compared, ours.size());
  EXPECT_EQ(compared, 230u - 5u + 1u);  // without BRA, both JMPs, RTS and RTI; with the closing RTS
  EXPECT_GT(operands_compared, 100u);
}

// The real tool on a file: the run driver's road reaches the listing.
TEST(Hd6301Listing, CommandLineListsAnImage) {
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::uint8_t> image{0x86, 0x12, 0x39};
  ASSERT_TRUE(vq::testing::write_file(dir / "kbd.bin", image));
  const auto out = vq::testing::shell_output(std::string(ZUVIZ_BINARY) + " --quiet --arch hd6301 --org 0x8000 " +
                                             vq::testing::shell_quote((dir / "kbd.bin").string()));
  ASSERT_TRUE(out);
  const std::string text(out->begin(), out->end());
  EXPECT_TRUE(has_line(text, "L_8000:")) << text;
  EXPECT_TRUE(has_line(text, "        LDAA    #$12")) << text;
}

}  // namespace
}  // namespace zuviz
