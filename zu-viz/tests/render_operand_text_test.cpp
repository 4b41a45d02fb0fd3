/*
 * Checks the text the renderer writes for one operand, by comparing exact strings. The tests
 * either call the small writers for register lists and integer immediates directly, or go through
 * a fixture that fills an operand context and calls the general formatter. The fixture keeps the
 * label tables and number format as state, while letter case, SP spelling, mnemonic and lowest
 * target come in with each call. Most tests walk a table of cases, so a new rule usually needs
 * just one new row.
 */
#include "render/operand_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "labels/symbol_labels.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::uint32_t kOperandBase = 0x00010000;
// The size changes how the same bits read: in Dec, 0xFFFE as a word is -2, while a byte stays
// unsigned. kNone marks an immediate without a size, and the character form treats it like a long.
constexpr std::uint8_t kByte = 0, kWord = 1, kLong = 2, kNone = 0xFF;

// Starts with no symbols, no label targets and an empty line context, so operands come out as
// plain numbers unless a test adds names.
struct Fixture {
  std::vector<ProgramSymbol> table;
  // Built from an empty list, not from table, so a test that fills table must build the labels
  // again before it expects a name.
  SymbolLabels labels = build_symbol_labels({}, kOperandBase, static_cast<std::int32_t>(kOperandBase));
  LabelTargets targets;
  LineContext line;
  ImmFormat format = ImmFormat::Hex;

  // The defaults describe an upper-case MOVE with A7 spelled as A7. A test passes lowest only to
  // change how branch targets without a label are written.
  std::string text(const m::Operand& op, std::string_view mnemonic = "MOVE", bool lower = false,
                   bool sp = false, std::uint32_t lowest = kOperandBase) const {
    // The instruction sits 0x10 past the base so that branches can point both backwards and
    // forwards from it. The size is fixed at word, so a test that needs a byte immediate has to
    // build its own context.
    const OperandContext ctx{.mnemonic = mnemonic,
                             .analysis = nullptr,
                             .line = line,
                             .insn_address = kOperandBase + 0x10,
                             .lowest_target = lowest,
                             .insn_length = 2,
                             .whole_word = false,
                             .extension_word = 0,
                             .size_code = kWord,
                             .imm_format = format,
                             .abs_parens = true,
                             .lower_case = lower,
                             .sp_for_a7 = sp};
    std::string out;
    format_operand(out, op, labels, targets, ctx);
    return out;
  }
};

// Bits 0 to 7 of the mask stand for D0 to D7 and bits 8 to 15 for A0 to A7. Thus 0x070F has bits
// 0-3 and 8-10 set and gives D0-D3/A0-A2.
TEST(OperandText, RegisterLists) {
  struct Case {
    std::uint16_t mask;
    bool lower;
    bool sp;
    const char* expected;
  };
  // Two neighbours already form a range, but a range does not run from the data registers into the
  // address registers. The SP spelling replaces a lone A7 only: 0x8000 gives SP, while 0xE000
  // keeps A5-A7 with the option on.
  const Case cases[] = {
      {0x070F, false, false, "D0-D3/A0-A2"},
      {0x070F, true, false, "d0-d3/a0-a2"},
      {0x0000, false, false, "#0"},
      {0x8100, false, true, "A0/SP"},
      {0x8100, true, true, "a0/sp"},
      {0x8100, false, false, "A0/A7"},
      {0xE000, false, true, "A5-A7"},
      {0x8000, false, true, "SP"},
      {0x8500, false, true, "A0/A2/SP"},
      {0x00A5, false, false, "D0/D2/D5/D7"},
      {0xC080, false, true, "D7/A6-A7"},
  };
  for (const Case& c : cases) {
    std::string out;
    format_register_list(out, c.mask, c.lower, c.sp);
    EXPECT_EQ(out, c.expected) << std::hex << c.mask;
  }
  // Bits 0, 7 and 15 are set. The address half counts from bit 8, so bit 15 comes back as 7.
  EXPECT_EQ(collect_data_register_names(0x8081), (std::vector<std::uint8_t>{0, 7}));
  EXPECT_EQ(collect_address_register_names(0x8081), (std::vector<std::uint8_t>{7}));
  EXPECT_TRUE(collect_address_register_names(0x00FF).empty());
}

// Covers the choice between decimal, hex, signed and character forms, which depends on value, size
// and format together.
TEST(OperandText, IntegerImmediates) {
  struct Case {
    std::uint32_t value;
    std::uint8_t size;
    ImmFormat format;
    bool lower;
    const char* expected;
  };
  // Auto writes long values down to -128 in decimal and turns to hex at $FFFFFF7F, which is -129.
  // The character form needs a long or unsized operand and a format other than Dec, and quotes or
  // backslashes among the bytes rule it out. Hex does not cut a value to its size, as the word
  // case $54455854 shows, but Dec does: 0x1FF as a byte keeps 0xFF and gives 255.
  const Case cases[] = {
      {200, kByte, ImmFormat::Auto, false, "#200"},
      {5, kWord, ImmFormat::Auto, false, "#5"},
      {300, kWord, ImmFormat::Auto, false, "#$12C"},
      {300, kWord, ImmFormat::Auto, true, "#$12c"},
      {0xFFFFFFFF, kLong, ImmFormat::Auto, false, "#-1"},
      {0xFFFFFF80, kLong, ImmFormat::Auto, false, "#-128"},
      {0xFFFFFF7F, kLong, ImmFormat::Auto, false, "#$FFFFFF7F"},
      {0xFFFF, kWord, ImmFormat::Auto, false, "#$FFFF"},
      {0x54455854, kLong, ImmFormat::Auto, false, "#'TEXT'"},
      {0x54455854, kNone, ImmFormat::Hex, false, "#'TEXT'"},
      {0x54455854, kLong, ImmFormat::Dec, false, "#1413830740"},
      {0x54455854, kWord, ImmFormat::Hex, false, "#$54455854"},
      {0x5445585C, kLong, ImmFormat::Hex, false, "#$5445585C"},  // backslash
      {0x27455854, kLong, ImmFormat::Hex, false, "#$27455854"},  // apostrophe
      // resvalid's magic is a number that only looks like '1AY&'.
      {0x31415926, kLong, ImmFormat::Hex, false, "#$31415926"},
      {0x31415926, kNone, ImmFormat::Auto, false, "#$31415926"},
      {0x31415928, kLong, ImmFormat::Hex, false, "#'1AY('"},  // one off: text again
      {5, kWord, ImmFormat::Hex, false, "#$5"},
      {0x1FF, kByte, ImmFormat::Dec, false, "#255"},
      {0xFFFE, kWord, ImmFormat::Dec, false, "#-2"},
      {0xFFFFFFFE, kLong, ImmFormat::Dec, false, "#-2"},
      {0xABCD, kWord, ImmFormat::Hex, true, "#$abcd"},
      // The ends of the number writers' ranges.
      {0, kWord, ImmFormat::Hex, false, "#$0"},
      {0xFFFFFFFF, kLong, ImmFormat::Hex, true, "#$ffffffff"},
      {0x80000000, kLong, ImmFormat::Dec, false, "#-2147483648"},
      {0x80000000, kLong, ImmFormat::Auto, false, "#$80000000"},
  };
  for (const Case& c : cases) {
    std::string out;
    format_int_immediate(out, c.value, c.size, c.format, c.lower);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

// Each operand type has its own numbering, so MMUSR is reached both from control register 0x805
// and from MMU register 24.
TEST(OperandText, ControlAndMmuRegisters) {
  const Fixture f;
  struct Case {
    m::Operand op;
    bool lower;
    const char* expected;
  };
  // Codes without a name fall back to hex, four digits for control registers and two for MMU
  // registers. In a function code, 8 plus n names data register n, so 11 is D3, and 21 is 16 plus
  // 5 and gives #$5. The value 0x1F lies past that group and is written whole.
  const Case cases[] = {
      {m::CtrlReg{0x805}, false, "MMUSR"}, {m::CtrlReg{0x000}, false, "SFC"},
      {m::CtrlReg{0x008}, true, "buscr"},  {m::CtrlReg{0x801}, true, "vbr"},
      {m::CtrlReg{0x808}, false, "PCR"},   {m::CtrlReg{0x00F}, false, "$000F"},
      {m::CtrlReg{0x00F}, true, "$000f"},  {m::CtrlReg{0xC05}, false, "$0C05"},
      {m::MmuReg{24}, false, "MMUSR"},     {m::MmuReg{2}, true, "tt0"},
      {m::MmuReg{0x1F}, false, "$1F"},     {m::MmuFc{0}, false, "SFC"},
      {m::MmuFc{1}, true, "dfc"},          {m::MmuFc{11}, false, "D3"},
      {m::MmuFc{21}, false, "#$5"},        {m::MmuFc{0x1F}, false, "#$1F"},
      {m::CacheSpec{2}, false, "IC"},      {m::CacheSpec{3}, true, "bc"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.text(c.op, "MOVEC", c.lower), c.expected);
}

// Lower case applies to register names, hex digits, size suffixes and symbol names alike.
TEST(OperandText, RegistersAndSpecialOperands) {
  const Fixture f;
  struct Case {
    m::Operand op;
    bool lower;
    bool sp;
    const char* expected;
  };
  // Symbol operands write their offset even when it is zero, as in (buf+0).L. The u and l that
  // mark a register half stay small in upper-case output too. A short absolute address shows its
  // sign-extended eight digits, while the long one drops its leading zero byte.
  const Case cases[] = {
      {m::DataReg{3}, false, false, "D3"},
      {m::AddrReg{7}, false, true, "SP"},
      {m::AddrReg{7}, true, false, "a7"},
      {m::RegPair{1, 2}, false, false, "D1:D2"},
      {m::AddrPreDec{7}, true, true, "-(sp)"},
      {m::AddrDisp{6, -4}, false, false, "-4(A6)"},
      {m::Sr{}, true, false, "sr"},
      {m::Usp{}, false, false, "USP"},
      {m::FpReg{3}, false, false, "FP3"},
      {m::RawWord{0xAB12}, false, false, "#$AB12"},
      {m::Acc{2}, true, false, "acc2"},
      {m::AccExt23{}, false, false, "ACCEXT23"},
      {m::MacRegHalf{1, false, true}, false, false, "D1u"},
      {m::MacRegHalf{2, true, false}, true, false, "a2l"},
      {m::PcIdxEnc{0x1A, m::IndexReg{}}, true, false, "$001A(pc,...)"},
      {m::Sym{"buf", 0}, false, false, "(buf+0).L"},
      {m::Sym{"BUF", -2}, true, false, "(buf-2).l"},
      {m::SymPc{"TABLE", 4}, false, false, "(TABLE+4)(PC)"},
      {m::SymBase{"var", 8, 7}, false, true, "(var+8-__sda_base)(SP)"},
      {m::AbsShort{0xFFFF8240}, false, false, "($FFFF8240).W"},
      {m::AbsLong{0x00FF8240}, true, false, "($ff8240).l"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.text(c.op, "MOVE", c.lower, c.sp), c.expected);
}

TEST(OperandText, BranchTargetsWithoutLabels) {
  const Fixture f;
  // The distance is counted from the instruction's own address, base plus 0x10, not from the word
  // after it: 0x20 minus 0x10 gives +16.
  EXPECT_EQ(f.text(m::BranchTarget{kOperandBase + 0x20}, "BRA"), "*+16");
  EXPECT_EQ(f.text(m::BranchTarget{kOperandBase + 0x08}, "BRA"), "*-8");
  // Without a section base the target is written absolute in six digits.
  EXPECT_EQ(f.text(m::BranchTarget{0x12AB}, "BRA", false, false, 0), "$0012AB");
  // Only the hex digits change with the case option here. The zero padding to six digits stays.
  EXPECT_EQ(f.text(m::BranchTarget{0x12AB}, "BRA", true, false, 0), "$0012ab");
}

// The mnemonic decides whether an immediate may become a name, a bare number or a signed
// displacement.
TEST(OperandText, ImmediatesByMnemonic) {
  Fixture f;
  f.table = {{"MAGIC", 0x1234, 0, false, SymbolSegment::Abs}};
  // The fixture's labels were built without symbols, so this second build is what makes MAGIC
  // known.
  f.labels = build_symbol_labels(f.table, kOperandBase, static_cast<std::int32_t>(kOperandBase));
  // Line-A function numbers are bare decimal.
  EXPECT_EQ(f.text(m::Immediate{10}, "LINEA"), "10");
  // A value that a symbol stands for is written by name, except for the
  // mnemonics whose immediate is always a number.
  EXPECT_EQ(f.text(m::Immediate{0x1234}, "MOVE"), "#MAGIC");
  EXPECT_EQ(f.text(m::Immediate{0x1234}, "MOVE", true), "#magic");
  EXPECT_EQ(f.text(m::Immediate{0x1234}, "TRAP"), "#$1234");
  // The mnemonic is matched without regard to case or size suffix, so bset.b falls under the same
  // rule as BSET.
  EXPECT_EQ(f.text(m::Immediate{0x1234}, "bset.b"), "#$1234");
  // A frame size is a signed displacement, shown as one.
  EXPECT_EQ(f.text(m::Immediate{0xFFFFFDD8}, "LINK"), "#-$228");
  EXPECT_EQ(f.text(m::Immediate{0xFFFFFDD8}, "link", true), "#-$228");
  EXPECT_EQ(f.text(m::Immediate{0xFFFF0000}, "LINK.L"), "#-$10000");
  // The most negative value has no positive counterpart in 32 signed bits, so its magnitude must
  // come out as the unsigned $80000000.
  EXPECT_EQ(f.text(m::Immediate{0x80000000}, "LINK.L"), "#-$80000000");
  EXPECT_EQ(f.text(m::Immediate{0xFFFFFFF8}, "LINK"), "#-$8");
  EXPECT_EQ(f.text(m::Immediate{0x0008}, "LINK"), "#$8");
  EXPECT_EQ(f.text(m::Immediate{0xFFFFFDD8}, "MOVE"), "#$FFFFFDD8");
  EXPECT_EQ(f.text(m::Immediate{0xFFFFFF5A}, "link", true), "#-$a6");
  // The other formats keep their own forms where they have one.
  Fixture automatic;
  automatic.format = ImmFormat::Auto;
  EXPECT_EQ(automatic.text(m::Immediate{0xFFFFFFF8}, "LINK"), "#-8");
  EXPECT_EQ(automatic.text(m::Immediate{0xFFFFFF80}, "LINK"), "#-128");
  // Auto stops using decimal below -128. $FFFFFF7F is -129, and LINK still shows it signed, as
  // -$81.
  EXPECT_EQ(automatic.text(m::Immediate{0xFFFFFF7F}, "LINK"), "#-$81");
  Fixture decimal;
  decimal.format = ImmFormat::Dec;
  // $FFFFFDD8 is -$228, which is -552.
  EXPECT_EQ(decimal.text(m::Immediate{0xFFFFFDD8}, "LINK"), "#-552");
}

// With whole_word set, the text comes from the extension word, so its high byte is shown although
// the operand is a byte. The decoded value 0x12 alone would lose the $FF.
TEST(OperandText, WholeWordByteImmediate) {
  const Fixture f;
  const LineContext line;
  // Written out in full because the fixture's helper fixes whole_word to false, the extension word
  // to zero and the size to word.
  const OperandContext ctx{.mnemonic = "ORI",
                           .analysis = nullptr,
                           .line = line,
                           .insn_address = kOperandBase,
                           .lowest_target = kOperandBase,
                           .insn_length = 4,
                           .whole_word = true,
                           .extension_word = 0xFF12,
                           .size_code = kByte,
                           .imm_format = ImmFormat::Auto,
                           .abs_parens = true,
                           .lower_case = false,
                           .sp_for_a7 = false};
  std::string out;
  format_operand(out, m::Immediate{0x12}, f.labels, f.targets, ctx);
  EXPECT_EQ(out, "#$FF12");
}

}  // namespace
}  // namespace zuviz
