// LEA, PEA, JMP, JSR, LINK, UNLK and MOVEP: their words, LEA's ADDQ form,
// JMP and JSR as branches with the fixup that leads back to the jump, the
// placeholders after an operand fault, and GNU as for the plain forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/relax.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::EncodedCase;
using testing::expect_encoded;
using testing::hex_words;
using namespace relax_rules;

constexpr std::uint32_t kDefaults = kDefaultOptFlags;

TEST(AddressInstructions, Words) {
  const EncodedCase cases[] = {
      {" pea 4(sp)", 0, kDefaults, "486F 0004", ""},
      {" pea (a2)", 0, kDefaults, "4852", ""},
      {" lea 4(a3),a2", 0, kDefaults, "45EB 0004", ""},
      {" lea 6(a0,d1.w),sp", 0, kDefaults, "4FF0 1006", ""},
      {" jmp (a0)", 0, kDefaults, "4ED0", ""},
      {" jsr 8(a5)", 0, kDefaults, "4EAD 0008", ""},
      {" jsr $1234.w", 0, kDefaults, "4EB8 1234", ""},
      {" unlk a6", 0, kDefaults, "4E5E", ""},
      {" unlk sp", 0, kDefaults, "4E5F", ""},
      {" link a6,#-8", 0, kDefaults, "4E56 FFF8", ""},
      {" link.l a6,#-8", 0, kDefaults, "480E FFFF FFF8", ""},
      {" link.w a5,#$100", 0, kDefaults, "4E55 0100", ""},
      // A refused mode is reported and the words still go out.
      {" pea d0", 0, kDefaults, "4840", "E:EA mode 'Dn' not allowed here\n"},
      {" jmp #4", 0, kDefaults, "4EFC", "W:EA mode '#imm' not allowed here\n"},
      {" lea (a0)+,a1", 0, kDefaults, "43D8", "E:EA mode '(An)+' not allowed here\n"},
      // Operand faults leave the placeholders of the instruction's length.
      {" link a6,d0", 0, kDefaults, "4E56 0000", "W:expected immediate #n\n"},
      {" link.l a6,d0", 0, kDefaults, "480E 0000 0000", "W:expected immediate #n\n"},
      {" link d0,#-8", 0, kDefaults, "4E50 FFF8", "W:expected address register An\n"},
      {" unlk d3", 0, kDefaults, "4E58", "W:expected address register An\n"},
      {" lea 4(a0),d1", 0, kDefaults, "41E8 0004", "W:expected address register An\n"},
  };
  for (const EncodedCase& k : cases) expect_encoded(k);
}

// ADDQ.W is shorter and leaves An as LEA would (ADDQ to An sets no flags).
// GNU as keeps the LEA, so these are the words of the rule, not of gas.
TEST(AddressInstructions, LeaOfASmallDisplacementBecomesAddq) {
  const EncodedCase cases[] = {
      {" lea 4(a3),a3", 0, 0x10, "584B", ""},
      {" lea 8(a3),a3", 0, 0x10, "504B", ""},
      {" lea 1(sp),sp", 0, 0x8000, "524F", ""},
      {" lea 4(a3),a3", 0, kDefaults, "47EB 0004", ""},
      {" lea 9(a3),a3", 0, 0x10, "47EB 0009", ""},
      {" lea -4(a3),a3", 0, 0x10, "47EB FFFC", ""},
      {" lea 4(a3),a2", 0, 0x10, "45EB 0004", ""},
      {" lea (4.w,a3),a3", 0, 0x10, "47EB 0004", ""},
  };
  for (const EncodedCase& k : cases) expect_encoded(k);
}

TEST(AddressInstructions, JumpToALabelInReachIsABranch) {
  {
    Bench b;
    b.label("ahead", 100);
    EXPECT_TRUE(b.integer(" jmp ahead", false));
    EXPECT_EQ(hex_words(b.words()), "6062");
    ASSERT_EQ(b.a().pair_state, kPairOne);
    const Fixup& f = b.a().pending_fixups[0];
    EXPECT_EQ(f.relax_rule, &kJmpToBranch);
    // The branch's floor and ceiling differ, so the layout may go back to
    // the absolute jump at rung 2.
    EXPECT_EQ(f.floor, 0u);
    EXPECT_EQ(f.ceil, 2u);
  }
  {
    Bench b;
    b.label("ahead", 100);
    EXPECT_TRUE(b.integer(" jsr ahead", false));
    EXPECT_EQ(hex_words(b.words()), "6162");
    ASSERT_EQ(b.a().pair_state, kPairOne);
    EXPECT_EQ(b.a().pending_fixups[0].relax_rule, &kJsrToBsr);
  }
  {
    // Without the rule the jump stays absolute: JMP (xxx).L with its
    // relocation (the PC-relative conversion is off too).
    Bench b;
    b.label("ahead", 100);
    EXPECT_TRUE(b.integer(" jmp ahead", true, 0));
    EXPECT_EQ(hex_words(b.words()), "4EF9 0000 0064");
    ASSERT_EQ(b.a().text.relocations.size(), 1u);
    EXPECT_EQ(b.a().text.relocations[0].kind, AsmRelocKind::Abs32);
    EXPECT_EQ(b.a().text.relocations[0].offset, 2u);
  }
  {
    // With the conversion on, the mode check makes it (d16,PC).
    Bench b;
    b.label("ahead", 100);
    EXPECT_TRUE(b.integer(" jmp ahead", true, kDefaults & ~0x2000u));
    EXPECT_EQ(hex_words(b.words()), "4EFA 0062");
  }
  {
    // An absolute jump records the fixup that may still make it a branch.
    Bench b;
    EXPECT_TRUE(b.integer(" jsr later", false));
    EXPECT_EQ(hex_words(b.words()), "4EB9 0000 0000");
    ASSERT_EQ(b.a().pair_state, kPairOne);
    EXPECT_EQ(b.a().pending_fixups[0].relax_rule, &kJsrToBsr);
    EXPECT_EQ(b.a().pending_fixups[0].rung, 2u);
  }
  {
    // GST linkable output: a JSR to an external is a PC-relative call.
    AsmOptions options = testing::fully_optimised();
    options.gst_link_mode = true;
    Bench b(options);
    declare_external(b.a().symbols, "far");
    EXPECT_TRUE(b.integer(" jsr far"));
    EXPECT_EQ(hex_words(b.words()), "4EBA 0000");
    ASSERT_EQ(b.a().text.relocations.size(), 1u);
    EXPECT_EQ(b.a().text.relocations[0].kind, AsmRelocKind::GstLink);
  }
}

TEST(Movep, Words) {
  const EncodedCase cases[] = {
      {" movep.w 0(a0),d1", 0, kDefaults, "0308 0000", ""},
      {" movep.l d2,8(a1)", 0, kDefaults, "05C9 0008", ""},
      {" movep.l (a2),d3", 0, kDefaults, "074A 0000", ""},
      {" movep d4,-2(a7)", 0, kDefaults, "098F FFFE", ""},
      {" movep.w $12345(a0),d0", 0, kDefaults, "0108 2345", ""},
      {" movep.w d0,(a0)+", 0, kDefaults, "0188 0000", "E:expected (d16,An)\n"},
      {" movep.l 4(a0,d1.w),d0", 0, kDefaults, "0148 0000", "E:expected (d16,An)\n"},
      {" movep.w 4(a0),a1", 0, kDefaults, "0108 0004", "W:expected data register Dn\n"},
  };
  for (const EncodedCase& k : cases) expect_encoded(k);
  // The displacement is the low 16 bits on a 68020 as well: no full format.
  expect_encoded({" movep.w $12345(a0),d0", 2, kDefaults, "0108 2345", ""});
  // A register alias reaches the encoder as a number.
  Bench b;
  b.absolute("count", 3);
  EXPECT_TRUE(b.integer(" movep.w 0(a0),count"));
  EXPECT_EQ(hex_words(b.words()), "0708 0000");
}

TEST(Movep, CountsItsOperands) {
  Bench b;
  const AsmStatement& s = b.parse(" movep.w d0");
  EvalContext c = b.context(true);
  encode_movep(s, b.a(), c, b.sink, "t.s");
  EXPECT_EQ(b.messages(), std::vector<std::string>{"E:instruction requires 2 operands"});
  EXPECT_TRUE(b.a().text.content.empty());
}

// The forms GNU as writes as they are (it keeps LEA; LINK.L is the 68020's;
// it refuses MOVEP with (An), which the words of the rule above take as
// 0(An)).
TEST(AddressFrameMovepOracle, SameWordsAsGnuAs) {
  struct Group {
    const char* flags;
    std::uint8_t cpu;
    std::vector<const char*> lines;
  };
  const Group groups[] = {
      {"-m68000",
       0,
       {" lea 4(%a3),%a3", " lea 8(%a3),%a3", " lea (%a2),%a1", " lea -6(%a5),%a1", " lea 0x7ffe.w,%a1",
        " lea 0x12345678.l,%a1", " pea 4(%sp)", " pea 12(%a6,%d2.w)", " jmp (%a2)", " jsr -6(%a5)",
        " jmp 0x12345678.l", " jsr 0x7ffe.w", " link %a6,#-8", " link %a0,#0x7fff", " unlk %a6",
        " movep.w 0(%a0),%d1", " movep.l %d2,8(%a1)", " movep.w %d7,-2(%a6)"}},
      {"-m68020", 2, {" link.l %a6,#-8", " link.l %a5,#-0x10000", " lea (300,%a0,%d1.w),%a2"}},
  };
  for (const Group& g : groups) testing::expect_words_of_gas(g.lines, g.flags, testing::with_cpu(g.cpu), 0x20);
}

}  // namespace
}  // namespace vq::assembler
