// MOVE, MOVEA and MOVEQ; ADD and SUB with their shorter immediate forms;
// MOVEM with its mask order and rewrites: the words of each form, the
// fixups a value not known yet leaves, and GNU as for the explicit forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/relax.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::hex_words;
using namespace relax_rules;

constexpr std::uint32_t kDefaults = kDefaultOptFlags;

// words is compared even in rows that report an error, since a refused form can still emit code.
// opt_flags is the raw mask, so a row can switch on a single rewrite, or none with 0.
struct WordCase {
  const char* line;
  AsmDialect dialect;
  std::uint32_t opt_flags;
  const char* words;
  const char* messages;  // each message and a newline; "" for none
};

// Runs the line as a final pass and compares the messages joined into one string, so an empty
// field demands silence and the order of two messages counts.
void expect_words(const WordCase& k) {
  SCOPED_TRACE(k.line);
  Bench b(testing::fully_optimised(), k.dialect);
  EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
  EXPECT_EQ(hex_words(b.words()), k.words);
  EXPECT_EQ(b.joined(), k.messages);
}

constexpr AsmDialect kDevpac = AsmDialect::Devpac3;
constexpr AsmDialect kVasm = AsmDialect::Vasm;

// Bit 0x2 lets move.l #n,Dn shrink to MOVEQ when n fits a signed byte: 5 gives 7405, that is 7000
// with register 2 in bits 9-11 and 05 below. 200 stays long, because MOVEQ would extend C8 to
// FFFFFFC8. $FFFFFFFF stays long too, although an explicit moveq accepts it as -1. For moveq #300
// ($12C) the low byte 2C is emitted beside the error.
TEST(MoveEncoding, Words) {
  // The dialect column matters: an unsized move d0,d1 is long for Vasm and word for Purec, and
  // move ccr,d0 gives 40C0 for Devpac3 but 42C0 for Vasm.
  const WordCase cases[] = {
      {" move d0,d1", kVasm, kDefaults, "2200", ""},
      {" move d0,d1", AsmDialect::Purec, kDefaults, "3200", ""},
      {" move.b (a0)+,-(a1)", kVasm, kDefaults, "1318", ""},
      {" move.w 4(a0),(a1)", kVasm, kDefaults, "32A8 0004", ""},
      {" move.l #5,d2", kVasm, 0x2, "7405", ""},
      {" move.l #5,d2", kVasm, 0, "243C 0000 0005", ""},
      {" move.l #-129,d2", kVasm, 0x2, "243C FFFF FF7F", ""},
      {" move.l #$FFFFFFFF,d2", kVasm, 0x2, "243C FFFF FFFF", ""},
      {" move.l #200,d2", kVasm, 0x2, "243C 0000 00C8", ""},
      {" move sr,d0", kVasm, kDefaults, "40C0", ""},
      {" move ccr,d0", kDevpac, kDefaults, "40C0", ""},
      {" move ccr,d0", kVasm, kDefaults, "42C0", ""},
      {" move #$2700,sr", kVasm, kDefaults, "46FC 2700", ""},
      {" move #4,ccr", kVasm, kDefaults, "44FC 0004", ""},
      {" move usp,a3", kVasm, kDefaults, "4E6B", ""},
      {" move a3,usp", kVasm, kDefaults, "4E63", ""},
      {" move.l a0,a1", kVasm, kDefaults, "2248", ""},
      {" move.w d0,sp", kVasm, kDefaults, "3E40", ""},
      {" movea d0,a1", kVasm, kDefaults, "2240", ""},
      {" movea.w (a0),a1", kVasm, kDefaults, "3250", ""},
      {" moveq #$FFFFFFFF,d2", kVasm, kDefaults, "74FF", ""},
      {" moveq #200,d0", kVasm, kDefaults, "70C8", "W:MOVEQ immediate 200 exceeds the signed 8-bit range (-128..127)\n"},
      {" moveq #300,d0", kVasm, kDefaults, "702C", "E:MOVEQ immediate 300 out of range (-128..255)\n"},
      {" move.s d0,d1", kVasm, kDefaults, "3200", "E:MOVE size must be .B, .W, or .L\n"},
      {" move.b a0,d1", kVasm, kDefaults, "1208", "E:EA mode 'An' not allowed here\n"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

TEST(MoveEncoding, ByteSizeToAddressRegisterEmitsNothing) {
  for (const char* line : {" move.b d0,a1", " movea.b d0,a1"}) {
    Bench b;
    // integer answers true although the line is refused, so failure has to be read from the
    // messages and the empty text.
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(b.messages(),
              std::vector<std::string>{"E:An destination is not valid at byte size: there is no MOVEA.B form"})
        << line;
    EXPECT_TRUE(b.a().text.content.empty());
  }
}

// Before the final pass an unresolved symbol gets the six-byte form with a zero long. The fixup
// stands at rung 1, the form emitted, and floor 0 lets it go down to MOVEQ once the value is
// known.
TEST(MoveEncoding, ImmediateNotKnownLeavesTheMoveqFixup) {
  Bench b;
  EXPECT_TRUE(b.integer(" move.l #sym,d0", false, kDefaults));
  EXPECT_EQ(hex_words(b.words()), "203C 0000 0000");
  ASSERT_EQ(b.a().pair_state, kPairOne);
  const Fixup& f = b.a().pending_fixups[0];
  EXPECT_EQ(f.relax_rule, &kMovelImmToMoveq);
  EXPECT_EQ(f.rung, 1u);
  EXPECT_EQ(f.floor, 0u);
  EXPECT_EQ(f.ceil, 1u);
  EXPECT_EQ(f.value_rule, 1);
  EXPECT_EQ(fixup_name(b.a(), f.name1), "sym");

  // A difference of two names, and a scaled name.
  Bench difference;
  EXPECT_TRUE(difference.integer(" move.l #sym-base+2,d0", false, kDefaults));
  const Fixup& g = difference.a().pending_fixups[0];
  EXPECT_EQ(fixup_name(difference.a(), g.name1), "sym");
  EXPECT_EQ(fixup_name(difference.a(), g.name2), "base");
  EXPECT_EQ(g.addend, 2u);
  Bench scaled;
  EXPECT_TRUE(scaled.integer(" move.l #(sym*4+2)/3,d0", false, kDefaults));
  const Fixup& h = scaled.a().pending_fixups[0];
  EXPECT_EQ(fixup_name(scaled.a(), h.name1), "sym");
  // FixupScale holds multiplier, offset and divisor in that order; the offset is added before the
  // division.
  EXPECT_EQ(h.scale, (FixupScale{4, 2, 3}));
  EXPECT_EQ(h.scale_enabled, 1);
  // Nothing in the final pass, nor without the optimisation.
  Bench last;
  EXPECT_TRUE(last.integer(" move.l #sym,d0", true, kDefaults));
  EXPECT_EQ(last.a().pair_state, kPairIdle);
  Bench off;
  // Clearing 0x2 takes away the shorter form, so there is nothing left to choose and no fixup is
  // recorded.
  EXPECT_TRUE(off.integer(" move.l #sym,d0", false, kDefaults & ~0x2u));
  EXPECT_EQ(off.a().pair_state, kPairIdle);
}

// Both spellings become a PC-relative LEA, four bytes in place of six. The displacement counts
// from the extension word: the first lies at 2, so 100 - 2 = 98 = $62; the second lies at 6, so
// 100 - 6 = 94 = $5E.
TEST(MoveEncoding, MoveaImmediateBecomesLea) {
  Bench b;
  b.label("label", 100);
  EXPECT_TRUE(b.integer(" movea.l #label,a2", true, kDefaults));
  EXPECT_TRUE(b.integer(" move.l #label,a3", true, kDefaults));
  EXPECT_EQ(hex_words(b.words()), "45FA 0062 47FA 005E");
}

TEST(MoveEncoding, GstLinkFormReachesAnotherSection) {
  AsmOptions o = testing::fully_optimised();
  o.gst_link_mode = true;
  Bench b(o);
  // The label sits in data while the code goes into text, so the displacement word stays 0 and the
  // relocation carries the value.
  symtab_insert(b.a().symbols, "table", 0x40, SymbolSection{SymbolSection::kData, 0, 0}, false);
  EXPECT_TRUE(b.integer(" move.l table,d1"));
  EXPECT_EQ(hex_words(b.words()), "223A 0000");
  ASSERT_EQ(b.a().text.relocations.size(), 1u);
  const AsmReloc& r = b.a().text.relocations[0];
  EXPECT_EQ(r.kind, AsmRelocKind::GstLink);
  EXPECT_FALSE(r.symbol);
  EXPECT_EQ(r.section.code, SymbolSection::kData);
  EXPECT_EQ(r.offset, 2u);
  // The target's offset within its section is kept with the -2.
  EXPECT_EQ(r.addend, 0x40 - 2);
}

// ADD and SUB.

TEST(AddSubEncoding, Words) {
  // 0x1000 allows ADDQ and SUBQ for data registers and memory, 0x100 for address registers, so
  // sub.w #8,a2 shrinks under one and not the other. In 514A the three count bits are 0, the code
  // for 8. 0x200 turns ADDA or SUBA into LEA, the subtraction by negating: -100 = FF9C. 0x4000
  // shortens the long 1000 to the sign-extended word 03E8; 100000 fits neither form and stays
  // long.
  const WordCase cases[] = {
      {" add.l #4,d1", kDevpac, 0x1000, "5881", ""},
      {" add.l #4,d1", kDevpac, 0, "D2BC 0000 0004", ""},
      {" add.l #4,d1", AsmDialect::Gas, 0, "0681 0000 0004", ""},
      {" sub.w #8,a2", kDevpac, 0x100, "514A", ""},
      {" sub.w #8,a2", kDevpac, 0x1000, "94FC 0008", ""},
      {" adda.w #100,a3", kDevpac, 0x200, "47EB 0064", ""},
      {" suba.w #100,a3", kDevpac, 0x200, "47EB FF9C", ""},
      {" adda.w #100,sp", kDevpac, 0x200, "4FEF 0064", ""},
      {" adda.l #1000,a0", kDevpac, 0x4000, "D0FC 03E8", ""},
      {" adda.l #1000,a0", kDevpac, 0, "D1FC 0000 03E8", ""},
      {" adda.l #100000,a0", kDevpac, 0x4200, "D1FC 0001 86A0", ""},
      {" add.w d2,(a0)", kDevpac, kDefaults, "D550", ""},
      {" add.w (a0),d2", kDevpac, kDefaults, "D450", ""},
      {" add.w d0,d1", kDevpac, kDefaults, "D240", ""},
      {" sub.l a1,d0", kDevpac, kDefaults, "9089", ""},
      {" sub.b #1,(a0)", kDevpac, 0, "0410 0001", ""},
      {" add.w #1,4(a0)", kDevpac, 0x1000, "5268 0004", ""},
      {" add d0,d1", kDevpac, kDefaults, "D240", ""},
      {" add.s d0,d1", kDevpac, kDefaults, "D240", "W:instruction requires .B, .W, or .L size\n"},
      {" add.b a0,d1", kDevpac, kDefaults, "D208", "E:EA mode 'An' not allowed here\n"},
  };
  for (const WordCase& k : cases) expect_words(k);
  Bench b;
  // The quick bit for address registers is on, yet the byte size is still refused: ADDQ has no
  // byte form for An either.
  EXPECT_TRUE(b.integer(" add.b #4,a2", true, 0x100));
  EXPECT_EQ(b.messages(), std::vector<std::string>{"E:An destination is not valid at byte size: there is no ADDA.B form"});
  EXPECT_TRUE(b.a().text.content.empty());
}

// Code is emitted at the top rung so that relaxing can shrink it. For data registers that is rung
// 1; kAddaImmLea starts at rung 2, its ceiling, with two rungs below.
TEST(AddSubEncoding, ImmediateNotKnownLeavesItsLadder) {
  Bench quick;
  EXPECT_TRUE(quick.integer(" add.l #sym,d0", false, kDefaults));
  EXPECT_EQ(quick.a().text.content.size(), 6u);
  const Fixup& f = quick.a().pending_fixups[0];
  EXPECT_EQ(f.relax_rule, &kAddsubImmQuickL);
  EXPECT_EQ(f.emitted_rung, 1u);
  EXPECT_EQ(f.value_rule, 1);
  EXPECT_EQ(fixup_name(quick.a(), f.name1), "sym");
  Bench word;
  EXPECT_TRUE(word.integer(" sub.w #sym+1,d0", false, kDefaults));
  EXPECT_EQ(word.a().pending_fixups[0].relax_rule, &kAddsubImmQuickW);
  EXPECT_EQ(word.a().pending_fixups[0].addend, 1u);
  Bench lea;
  EXPECT_TRUE(lea.integer(" adda.l #sym,a0", false, kDefaults));
  const Fixup& g = lea.a().pending_fixups[0];
  EXPECT_EQ(g.relax_rule, &kAddaImmLea);
  EXPECT_EQ(g.rung, 2u);
  EXPECT_EQ(g.ceil, 2u);
  EXPECT_EQ(lea.a().text.content.size(), 6u);
  Bench scaled;
  EXPECT_TRUE(scaled.integer(" add.l #(end-start)*2/4,d0", false, kDefaults));
  const Fixup& h = scaled.a().pending_fixups[0];
  EXPECT_EQ(fixup_name(scaled.a(), h.name1), "end");
  EXPECT_EQ(fixup_name(scaled.a(), h.name2), "start");
  EXPECT_EQ(h.scale, (FixupScale{2, 0, 4}));
  // None to a memory destination, or with the optimisations off.
  Bench memory;
  EXPECT_TRUE(memory.integer(" add.l #sym,(a0)", false, kDefaults));
  EXPECT_EQ(memory.a().pair_state, kPairIdle);
  Bench off;
  EXPECT_TRUE(off.integer(" add.l #sym,d0", false, 0));
  EXPECT_EQ(off.a().pair_state, kPairIdle);
}

TEST(ScaledExpressions, SymbolAndTerms) {
  Bench b;
  // Nothing is encoded here: x just has to parse as an instruction so that its immediate yields an
  // expression. The reference returned points into the parsed statement, so it relies on b keeping
  // that alive.
  const auto expr = [&](std::string text) -> const ExprNode& {
    return *std::get<InstructionPayload>(b.parse(" x #" + text).payload).operands[0].expr;
  };
  const EvalContext c = b.context(false);
  const auto one = match_scaled_symbol(c, expr("(sym*3+1)/2"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "sym");
  EXPECT_EQ(one->scale.multiplier, 3);
  EXPECT_EQ(one->scale.offset, 1);
  EXPECT_EQ(one->scale.divisor, 2);
  EXPECT_FALSE(match_scaled_symbol(c, expr("sym*sym")));
  // A multiplier of 2^32 is refused rather than cut to its low 32 bits, which would be 0.
  EXPECT_FALSE(match_scaled_symbol(c, expr("sym*$100000000")));
  const auto two = match_scaled_terms(c, expr("(a-b)*4+8"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first.second, "a");
  ASSERT_TRUE(two->second);
  EXPECT_EQ(two->second->second, "b");
  EXPECT_EQ(two->scale.multiplier, 4);
  EXPECT_EQ(two->scale.offset, 8);
  EXPECT_FALSE(match_scaled_terms(c, expr("a+b")));
}

// MOVEM.

TEST(MovemEncoding, Words) {
  // For -(An) the mask runs backwards: bit 15 is d0 and bit 0 is a7, so the immediate $0300, a0
  // and a1 in normal order, turns into 00C0. 0x2000 splits a long postincrement load of one or two
  // address registers into MOVEA.L; three registers, a data register, the base in the list or word
  // size prevent it.
  const WordCase cases[] = {
      {" movem.l d0-d7/a0-a6,-(sp)", kDevpac, kDefaults, "48E7 FFFE", ""},
      {" movem.l (sp)+,d0-d7/a0-a6", kDevpac, kDefaults, "4CDF 7FFF", ""},
      {" movem.w d0/a1,(a2)", kDevpac, kDefaults, "4892 0201", ""},
      {" movem.l d0,-(a7)", kDevpac, kDefaults, "48E7 8000", ""},
      {" movem.l (a0)+,a1/a2", kDevpac, 0x2000, "2258 2458", ""},
      {" movem.l (a0)+,a1", kDevpac, 0x2000, "2258", ""},
      {" movem.l (a0)+,a1-a3", kDevpac, 0x2000, "4CD8 0E00", ""},
      {" movem.l (a0)+,d0/a1", kDevpac, 0x2000, "4CD8 0201", ""},
      {" movem.l (a0)+,a0/a1", kDevpac, 0x2000, "4CD8 0300", ""},
      {" movem.w (a0)+,a1/a2", kDevpac, 0x2000, "4C98 0600", ""},
      {" movem.l 4(a0),d3", kDevpac, 0x40000, "2628 0004", ""},
      {" movem.w (a1),a2", kDevpac, 0x40000, "3451", ""},
      {" movem.l (a1),sp", kDevpac, 0x40000, "2E51", ""},
      {" movem.w (a1),d3", kDevpac, 0x40000, "4C91 0008", ""},
      {" movem.l 4(a0),d3", AsmDialect::Gas, 0x40000, "4CE8 0008 0004", ""},
      {" movem.l 4(a0),d3", kDevpac, 0, "4CE8 0008 0004", ""},
      {" movem.l #$0300,-(sp)", kDevpac, kDefaults, "48E7 00C0", ""},
      {" movem.l d0/d1,d2", kDevpac, kDefaults, "48C2 0003",
       "W:MOVEM requires a memory operand (one side must be an address, not a register)\nE:EA mode 'Dn' not allowed "
       "here\n"},
      {" movem.l (a0),d0-d1", kDevpac, kDefaults, "4CD0 0003", ""},
  };
  // 0x40000 replaces a load of one register by MOVE or MOVEA. The word load to d3 stays MOVEM,
  // because MOVEM.W sign-extends into the whole register while MOVE.W leaves the upper half alone;
  // MOVEA.W extends too, so a2 may take it. Gas keeps MOVEM under the same bit.
  for (const WordCase& k : cases) expect_words(k);
}

TEST(MovemEncoding, ListNotKnownLeavesTheSplitFixup) {
  Bench b;
  EXPECT_TRUE(b.integer(" movem.l (a0)+,list", false, 0x2000));
  // The mask word is 0 while the list is unknown, so the fixup has to carry the name.
  EXPECT_EQ(hex_words(b.words()), "4CD8 0000");
  ASSERT_EQ(b.a().pair_state, kPairOne);
  const Fixup& f = b.a().pending_fixups[0];
  EXPECT_EQ(f.relax_rule, &kMovemPostincSplit);
  EXPECT_EQ(fixup_name(b.a(), f.name1), "list");
  // A list given by an equate is the list itself.
  Bench known;
  // $0600 sets bits 9 and 10, which are a1 and a2.
  known.absolute("regs", 0x0600);
  EXPECT_TRUE(known.integer(" movem.l (a0)+,regs", true, 0x2000));
  EXPECT_EQ(hex_words(known.words()), "2258 2458");
}

TEST(MovemEncoding, TooFewOperands) {
  Bench b;
  const AsmStatement& s = b.parse(" movem.l d0");
  EvalContext c = b.context(true);
  // Called directly, so the operand count is checked by the encoder itself, before a word is
  // written.
  encode_movem(s, false, b.a(), c, b.a().symbols, b.sink, "t.s");
  EXPECT_EQ(b.messages(), std::vector<std::string>{"E:instruction requires 2 operands"});
  EXPECT_TRUE(b.a().text.content.empty());
}

// GNU as takes every explicit form here; it makes MOVEQ, ADDQ and SUBQ of
// small immediates itself, the only optimisations left on for the
// comparison.
TEST(MoveAddMovemOracle, SameWordsAsGnuAs) {
  // The bits passed below leave out the LEA, word-immediate and MOVEM rewrites, so adda.w #100,%a3
  // and movem.l (%a0)+,%a1/%a2 keep their explicit form. sub.b takes 0x11 = 17, outside the 1 to 8
  // a quick form can hold.
  const char* lines[] = {
      " move.l %d0,%d1",         " move.w %d0,%d1",          " move.b (%a0)+,-(%a1)",    " move.w 4(%a0),(%a1)",
      " move.l #5,%d2",          " move.l #-129,%d2",        " move.l #200,%d2",         " move.w #0x2700,%sr",
      " move.w %sr,%d0",         " move.w #4,%ccr",          " move.l %usp,%a3",         " move.l %a3,%usp",
      " movea.l %a0,%a1",        " movea.w (%a0),%a1",       " moveq #-1,%d2",           " add.l #4,%d1",
      " sub.w #8,%a2",           " adda.l #1000,%a0",        " add.l #1000,%d1",         " add.w %d2,(%a0)",
      " add.w (%a0),%d2",        " add.w %d0,%d1",           " sub.l %a1,%d0",           " sub.b #0x11,(%a0)",
      " adda.w #100,%a3",        " suba.l %a1,%sp",          " movem.l %d0-%d7/%a0-%a6,-(%sp)",
      " movem.l (%sp)+,%d0-%d7/%a0-%a6", " movem.w %d0/%a1,(%a2)", " movem.l %d0,-(%a7)",
      " movem.l (%a0)+,%a1/%a2", " movem.w (%a1),%d3",       " movem.l 4(%a0),%d3",
  };
  testing::expect_words_of_gas(lines, "-m68000", testing::fully_optimised(), 0x2 | 0x100 | 0x1000);
}

}  // namespace
}  // namespace vq::assembler
