/*
 * Checks parallel moves, jumps, loops, bit operations and the control, program and peripheral
 * moves at three levels: the lowered record, the word or message of a single line, and a whole
 * program against a56. lower() and encoded() parse a line with statement() and resolve it against
 * the fixed symbols of Env, passing the same mode to the resolver and to the lowering. The program
 * test hands one source to a56_program() and our_program() and compares program memory address by
 * address, then the symbol.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_asm/ir.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "oracle_support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_asm {
namespace {

using Code = dsp56k::DspReg;
using Bytes = std::vector<std::uint8_t>;

DspStmtInstruction statement(std::string_view text) {
  DspDiagnosticSink sink;
  auto statements = dsp_parse_source(text, "m.asm", sink);
  EXPECT_EQ(sink.error_count, 0u) << text;
  // front() below needs a statement, so any other count is recorded as a failure and an empty
  // instruction is returned.
  if (statements.size() != 1) {
    ADD_FAILURE() << text;
    return {};
  }
  auto* ins = std::get_if<DspStmtInstruction>(&statements.front().kind);
  return ins ? std::move(*ins) : DspStmtInstruction{};
}

// Fixed symbols for the tests. The values matter: label ($12) fits an eight-bit immediate and big
// ($1234) does not, while end ($120) gives a DO loop the last address $11F.
struct Env {
  DspSymbolTable symbols{{"loop", {0x30, DspAsmSpace::P}}, {"end", {0x120, DspAsmSpace::P}},
                         {"label", {0x12, DspAsmSpace::P}}, {"big", {0x1234, DspAsmSpace::P}}};
  bool mode = false;  // operand_size_mode
  // The mode is inverted here: with operand_size_mode on, unforced absolute addresses are not
  // shortened.
  DspPassResolver resolver() const { return DspPassResolver(symbols, std::nullopt, 0x40, !mode); }
};

// Stops before the encoder, so a test can see which form was chosen and not just the resulting
// word.
DspLowered<DspIrInstruction> lower(std::string_view text, bool mode = false) {
  Env env;
  env.mode = mode;
  return dsp_lower_instruction(statement(text), env.resolver(), mode);
}

std::string encoded(std::string_view text, bool mode = false) {
  Env env;
  env.mode = mode;
  const auto words = dsp_lower_and_encode(statement(text), env.resolver(), mode);
  if (!words) return fmt_dsp_lower_error(words.error());
  std::string out;
  for (std::uint32_t w : *words) out += fmt::format("{}{:06X}", out.empty() ? "" : " ", w);
  return out;
}

// Gives null when entry i holds another kind of move, so the result doubles as a type check; an
// index past the array throws. The pointer refers into ir, so with a temporary record it may be
// used only within the same expression.
template <typename T>
const T* move_at(const DspIrInstruction& ir, std::size_t i) {
  return std::get_if<T>(&ir.moves.at(i));
}

TEST(DspParallelMoves, Entries) {
  const auto xy = lower(" move x:(r0)+,x0 y:(r4)+,y0");
  ASSERT_TRUE(xy);
  ASSERT_EQ(xy->move_count, 2);
  const auto* x = move_at<dsp56k::DspMemoryMove>(*xy, 0);
  const auto* y = move_at<dsp56k::DspMemoryMove>(*xy, 1);
  ASSERT_TRUE(x && y);
  // Entries keep the order of the source: the X move is in slot 0 and the Y move in slot 1.
  EXPECT_EQ(x->space, dsp56k::kSpaceX);
  EXPECT_EQ(x->direction, dsp56k::kToRegister);
  EXPECT_EQ(x->reg.code, Code::X0);
  EXPECT_EQ(y->space, dsp56k::kSpaceY);
  EXPECT_EQ(y->reg.code, Code::Y0);

  const auto mac = lower(" mac x0,y0,a x:(r0)+,x1 a,y0");
  ASSERT_TRUE(mac);
  EXPECT_TRUE(move_at<dsp56k::DspMemoryMove>(*mac, 0));
  EXPECT_TRUE(move_at<dsp56k::DspRegisterMove>(*mac, 1));

  const auto update = lower(" move (r3)+n3");
  ASSERT_TRUE(update);
  // An address update alone moves no data but still takes up one move entry.
  EXPECT_EQ(update->move_count, 1);
  EXPECT_TRUE(move_at<dsp56k::DspAddressUpdate>(*update, 0));

  const auto pair = lower(" move l:(r0)+,ab");
  ASSERT_TRUE(pair);
  const auto* p = move_at<dsp56k::DspLongPairMove>(*pair, 0);
  ASSERT_TRUE(p);
  // w is 1 when the registers are loaded from memory and 0 when they are stored, as in the
  // accumulator case below.
  EXPECT_EQ(p->w, 1);
  EXPECT_EQ(p->high, Code::A);
  EXPECT_EQ(p->low, Code::B);
  const auto acc = lower(" move a,l:$10");
  ASSERT_TRUE(acc);
  const auto* a = move_at<dsp56k::DspLongAccumulatorMove>(*acc, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->w, 0);
  // $10 carries no force sign; it becomes short because the mode is off and the value is at most
  // $3F.
  EXPECT_EQ(a->ea.mode, dsp56k::DspEaMode::ShortAbsolute);
  EXPECT_EQ(a->ea.value, 0x10u);

  // Immediate forms: the record carries the size.
  struct Imm {
    std::string_view text;
    bool mode;
    std::uint8_t size;
  };
  // Size 1 puts an eight-bit value into the instruction word, size 2 adds an extension word. The <
  // sign is a wish: $123456, $100 and big do not fit and stay at 2, and the long register X has no
  // short form. A data register such as X0 takes the short value in its top byte, so $120000 can
  // be short, and an unforced 5 stays long there, as the short form would load $050000. For R0 the
  // mode shortens an unforced 5, but not an unforced symbol.
  const Imm imms[] = {
      {" move #$12,x0", false, 2},   {" move #<$12,x0", false, 1}, {" move #<$123456,x0", false, 2},
      {" move #<$120000,x0", false, 1}, {" move #5,r0", false, 2},   {" move #5,r0", true, 1},
      {" move #>5,r0", false, 2},   {" move #>5,r0", true, 2},     {" move #label,r0", true, 2},
      {" move #<label,r0", true, 1}, {" move #<big,r0", true, 2},   {" move #<1,x", false, 2},
      {" move #<$ff,a2", false, 1}, {" move #<$100,n3", false, 2}, {" move #5,x0", true, 2},
  };
  for (const Imm& c : imms) {
    const auto ir = lower(c.text, c.mode);
    ASSERT_TRUE(ir) << c.text;
    EXPECT_EQ(ir->immediate_size, c.size) << c.text << " mode " << c.mode;
  }
  const auto minus = lower(" move #-1,x0");
  ASSERT_TRUE(minus);
  // The value is kept as 24-bit two's complement, so -1 is stored as $FFFFFF.
  EXPECT_EQ(move_at<dsp56k::DspImmediateMove>(*minus, 0)->value, 0xFFFFFFu);

  const auto movec = lower(" move sr,x0");
  ASSERT_TRUE(movec);
  // A plain move that names a control register is turned into MOVEC, and one with a P: operand
  // into MOVEM. This holds for a move standing alone; beside another move, SR is refused, as the
  // message table shows.
  EXPECT_EQ(movec->kind, DspIrKind::Movec);
  const auto movem = lower(" move p:(r0),x0");
  ASSERT_TRUE(movem);
  EXPECT_EQ(movem->kind, DspIrKind::Movem);
}

TEST(DspControlForms, Records) {
  const auto jmp = lower(" jmp (r0)");
  ASSERT_TRUE(jmp);
  EXPECT_EQ(std::get<DspIrEa>(std::get<DspIrJump>(jmp->control).target), (DspIrEa{DspIrEaMode::Indirect, 0, 0}));
  // Without a force sign a jump takes the long form, although $100 would fit the short one.
  EXPECT_EQ(std::get<DspIrEa>(std::get<DspIrJump>(lower(" jmp $100")->control).target),
            (DspIrEa{DspIrEaMode::AbsLong, 0, 0x100}));
  EXPECT_EQ(std::get<DspIrShortJump>(std::get<DspIrJump>(lower(" jmp <$100")->control).target).address, 0x100u);
  // The short jump holds 12 bits, up to $FFF, so <$1000 falls back to the long form without an
  // error.
  EXPECT_EQ(std::get<DspIrEa>(std::get<DspIrJump>(lower(" jmp <$1000")->control).target).mode, DspIrEaMode::AbsLong);
  const auto jeq = lower(" jeq loop");
  ASSERT_TRUE(jeq);
  EXPECT_EQ(jeq->kind, DspIrKind::Jcc);
  EXPECT_EQ(std::get<DspIrJump>(jeq->control).condition, DspCondition::EQ);

  // Taken by value, because the lowered record is a temporary that is gone after this line.
  const auto d = std::get<DspIrDo>(lower(" do #16,end")->control);
  EXPECT_EQ(d.count.kind, DspIrLocation::Kind::Immediate);
  EXPECT_EQ(d.count.value, 16u);
  // The record holds the last address inside the loop, one below the label: $120 - 1 = $11F. A
  // label at 0 would therefore underflow, which is an error.
  EXPECT_EQ(d.loop_end, 0x11Fu);
  // The mode is on here and the address is still short, since the DO count has no long absolute
  // form.
  const auto dx = std::get<DspIrDo>(lower(" do x:$10,end", true)->control);
  EXPECT_EQ(dx.count.kind, DspIrLocation::Kind::AbsShort);
  EXPECT_EQ(dx.count.value, 0x10u);
  EXPECT_EQ(dx.count.space, dsp56k::kSpaceX);
  EXPECT_EQ(std::get<DspIrRep>(lower(" rep x0")->control).count.reg.code, Code::X0);
  EXPECT_EQ(std::get<DspIrRep>(lower(" rep #5")->control).count.value, 5u);

  const auto mc = std::get<DspIrMovec>(lower(" movec m0,x:(r0)+")->control);
  EXPECT_FALSE(mc.to_control);
  EXPECT_EQ(mc.control, (DspReg{Code::Mn, 0}));
  EXPECT_EQ(mc.other.kind, DspIrLocation::Kind::Memory);
  EXPECT_EQ(mc.other.ea, (DspIrEa{DspIrEaMode::PostInc, 0, 0}));
  const auto mi = std::get<DspIrMovec>(lower(" movec #$ff,sr")->control);
  EXPECT_TRUE(mi.to_control);
  EXPECT_EQ(mi.other.kind, DspIrLocation::Kind::Immediate);
  // MOVEC stays long for an unforced $10 even with the mode off, unlike the parallel move to l:$10
  // above; the < sign is what makes it short.
  EXPECT_EQ(std::get<DspIrMovec>(lower(" movec x:$10,la")->control).other.ea.mode, DspIrEaMode::AbsLong);
  EXPECT_EQ(std::get<DspIrMovec>(lower(" movec x:<$10,la")->control).other.kind, DspIrLocation::Kind::AbsShort);

  EXPECT_TRUE(std::get<DspIrMovem>(lower(" movem r0,p:$100")->control).to_memory);
  // A bare address without P: is accepted for MOVEM, and the direction follows from which side is
  // the register.
  EXPECT_TRUE(std::get<DspIrMovem>(lower(" movem r0,(r1)+")->control).to_memory);
  EXPECT_FALSE(std::get<DspIrMovem>(lower(" movem p:(r0),x0")->control).to_memory);

  const auto mp = lower(" movep x0,x:$ffe0");
  ASSERT_TRUE(mp);
  const auto* reg_to_peripheral = move_at<dsp56k::DspMemoryMove>(*mp, 0);
  ASSERT_TRUE(reg_to_peripheral);
  // A peripheral address is kept as its low six bits, the offset from $FFC0: $FFE0 gives $20.
  EXPECT_EQ(reg_to_peripheral->ea.value, 0x20u);
  EXPECT_EQ(reg_to_peripheral->direction, dsp56k::kToMemory);
  EXPECT_TRUE(move_at<dsp56k::DspPeripheralToMemoryMove>(*lower(" movep x:$ffe0,y:(r0)+"), 0));
  EXPECT_TRUE(move_at<dsp56k::DspToPeripheralMove>(*lower(" movep #$12,x:$ffe1"), 0));
  // When both sides are peripheral addresses, either could take the peripheral field. A < on the
  // source puts the source there; without it the destination gets the field, as the next line
  // shows with $21.
  EXPECT_EQ(move_at<dsp56k::DspPeripheralToMemoryMove>(*lower(" movep x:<$ffe0,x:$ffe1"), 0)->peripheral.value, 0x20u);
  EXPECT_EQ(move_at<dsp56k::DspToPeripheralMove>(*lower(" movep x:$ffe0,x:$ffe1"), 0)->pp, 0x21);

  struct Bit {
    std::string_view text;
    bool mode;
    DspIrLocation::Kind kind;
    std::uint32_t value;
  };
  // $FFE9 - $FFC0 = $29 is the peripheral form. With the mode on, an unforced address becomes a
  // full memory operand instead, and < brings the peripheral form back. JCLR has no long absolute
  // form, so it uses the peripheral one even with the mode on. The bit number is also accepted
  // without #.
  const Bit bits[] = {
      {" bset #3,x:$ffe9", false, DspIrLocation::Kind::Peripheral, 0x29},
      {" bset #3,x:$ffe9", true, DspIrLocation::Kind::Memory, 0xFFE9},
      {" bset #3,x:<$ffe9", true, DspIrLocation::Kind::Peripheral, 0x29},
      {" bset #3,x:$10", false, DspIrLocation::Kind::AbsShort, 0x10},
      {" bset #3,x:$10", true, DspIrLocation::Kind::Memory, 0x10},
      {" bset #3,x:$1234", false, DspIrLocation::Kind::Memory, 0x1234},
      {" bset 3,x:$ffe9", false, DspIrLocation::Kind::Peripheral, 0x29},
      {" jclr #0,x:$ffee,loop", true, DspIrLocation::Kind::Peripheral, 0x2E},
  };
  for (const Bit& b : bits) {
    const auto ir = lower(b.text, b.mode);
    ASSERT_TRUE(ir) << b.text;
    // Bit operations and bit jumps use different alternatives of the control variant, so the
    // common target is picked out here for one set of checks.
    const DspIrLocation t = std::holds_alternative<DspIrBit>(ir->control) ? std::get<DspIrBit>(ir->control).target
                                                                           : std::get<DspIrBitJump>(ir->control).target;
    EXPECT_EQ(t.kind, b.kind) << b.text << " " << b.mode;
    // A Memory target keeps its address inside ea, the short and peripheral kinds keep theirs in
    // value.
    EXPECT_EQ(t.kind == DspIrLocation::Kind::Memory ? t.ea.address : t.value, b.value) << b.text;
  }
}

TEST(DspControlForms, Messages) {
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // All lines run with the mode off. Several sit just past a limit: a loop count of $1000 against
  // $FFF, bit 24 against 23, address $10000 against $FFFF, and loop end 0, which has no address
  // before it. A forced <$40 is refused for MOVEC, whose short address ends at $3F. BCLR with
  // <$1234 shares the message of the bit jumps, as a forced target must be short or peripheral
  // there too.
  const Case cases[] = {
      {" move x:(r0)+", "bad operands: malformed parallel move"},
      {" move x0,a,b", "bad operands: malformed parallel move"},
      {" move", "bad operands: move requires operands"},
      {" move l:(r0),r1", "bad operands: L: long move needs a register pair (A10/B10/X/Y/AB/BA) or accumulator (A/B)"},
      {" add x0,a p:(r0),x1", "bad operands: P: is not a parallel-move data space"},
      {" move #$1000000,x0", "bad operands: immediate out of range: 16777216 does not fit $FFFFFF"},
      {" move sr,x0 x:(r0)+,a", "bad operands: Sr is not a valid parallel-move register (use MOVEC)"},
      {" move m0,x0 x:(r0)+,a", "bad operands: M(0) is not a valid parallel-move register (use MOVEC)"},
      {" move x0,1", "bad operands: unsupported parallel move form"},
      {" move 1,x0", "bad operands: unsupported parallel move form"},
      {" move (r0),x0", "bad operands: unsupported parallel move form"},
      {" add x0,a x:(r0)+,x0 y:(r4)+,y0 (r1)+", "bad operands: more than two parallel moves"},
      {" nop", "000000"},
      {" nop r0", "bad operands: nop takes no operands"},
      {" rts x0 y0", "bad operands: rts does not take whitespace-separated operand groups"},
      {" jmp x:$100", "bad operands: bad jump target"},
      {" jmp #1", "bad operands: bad jump target"},
      {" jmp $10000", "bad operands: address out of range: $10000 exceeds $FFFF"},
      {" jmp", "bad operands: jmp takes exactly one operand"},
      {" jmp undefined", "unresolved symbol 'undefined'"},
      {" do #16,0", "bad operands: do loop-end address underflow"},
      {" do #$1000,end", "bad operands: loop count out of range: $1000 exceeds $FFF"},
      {" do #1", "bad operands: do takes two operands"},
      {" rep 5", "bad operands: bad loop count"},
      {" rep (r0)", "bad operands: bad loop count"},
      {" rep l:$10", "unsupported instruction form: L: space here"},
      {" movec x0,y0", "bad operands: movec needs a control register operand"},
      {" movec 1,sr", "bad operands: bad movec operand"},
      {" movec x:<$40,sr", "bad operands: short address out of range: $40 exceeds $3F"},
      {" movem x:(r0),r1", "bad operands: expected a P: effective address"},
      {" movem 1,2", "bad operands: movem needs a register operand"},
      {" movep x:$ffe0,#1", "bad operands: movep cannot read a peripheral into an immediate"},
      {" movep x:$1000,x0", "bad operands: movep requires a peripheral (X:/Y: $FFC0-$FFFF) operand"},
      {" movep (r0),x:$ffe0", "bad operands: movep memory operand needs an X:/Y: space"},
      {" movep l:(r0),x:$ffe0", "unsupported instruction form: L: long parallel move"},
      {" movep 1,x:$ffe0", "bad operands: bad movep operand"},
      {" bset #24,a", "bad operands: bit number out of range: $18 exceeds $17"},
      {" bset #1,#2", "bad operands: bad bit-op target"},
      {" bset #1,(r0)", "bad operands: bad bit-op target"},
      {" jclr #0,x:$1234,loop", "bad operands: bit-test-and-jump address $1234 must be short (<=$3F) or peripheral"},
      {" bclr #0,x:<$1234", "bad operands: bit-test-and-jump address $1234 must be short (<=$3F) or peripheral"},
      {" jclr #0,x:$10", "bad operands: jclr takes three operands"},
      {" lua x:(r0)+,r1", "bad operands: expected an effective address"},
      // P: has no encoding in these fields; the encoder would take it for X.
      {" do p:$10,loop", "encode error: invalid operand for instruction"},
      {" rep p:(r0)", "encode error: invalid operand for instruction"},
      {" bset #1,p:$10", "encode error: invalid operand for instruction"},
      {" movec p:$10,m0", "encode error: invalid operand for instruction"},
      {" jclr #0,p:$10,loop", "encode error: invalid operand for instruction"},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.text), c.result) << c.text;
}

// The DSP56001 words of a56 for the forms of this part, with unforced
// absolute addresses long (operand_size_mode on), as a whole program.
TEST(DspControlForms, ProgramAgreesWithA56) {
  VQ_REQUIRE_TOOL("a56");
  // The source is assembled and never run, so its order need not make sense as a program. L is the
  // one label and stands at $40, which makes the references to it backward and the loop ends $3F.
  // Pairs such as jmp <$100 and jmp $100 ask for the short and the long form of the same target,
  // and << marks a peripheral address.
  const std::string source = vq::testing::lines({
      "\torg\tp:$40",
      "L\tmove\t#<$12,x0",
      "\tmove\t#>$12,x0",
      "\tmove\t#<$12,r2",
      "\tmove\t#$1234,r2",
      "\tmove\tx:(r0)+,x0\ty:(r4)+,y0",
      "\tclr\ta\tx:(r0)+,x0\ty:(r4)+,y0",
      "\tmac\tx0,y0,a\tx:(r0)+,x1\ta,y0",
      "\tmove\tb,x:(r0)+n0\ty0,y:(r4)+",
      "\tmove\t(r3)+n3",
      "\tmove\tl:(r0)+,ab",
      "\tmove\ta,l:<$10",
      "\tmove\tl:<$10,x",
      "\tmove\ty:(r4+n4),b",
      "\tmove\tx:-(r1),a",
      "\tmove\tx:<$3f,a",
      "\tmove\tx:$40,a",
      "\tdo\t#16,L",
      "\tdo\tx:$10,L",
      "\trep\t#5",
      "\tnop",
      "\tjmp\t(r0)",
      "\tjmp\t<$100",
      "\tjmp\t$100",
      "\tjeq\tL",
      "\tjsr\t<$123",
      "\tjsr\t(r5)+n5",
      "\tjscc\tL",
      "\tlua\t(r3)+n3,r2",
      "\tmovec\tm0,x:(r0)+",
      "\tmovec\t#$ff,sr",
      "\tmovec\tx:$10,la",
      "\tmovec\tx:<$10,la",
      "\tmovem\tr0,p:$100",
      "\tmovem\tp:(r0),x0",
      "\tmovep\tx0,x:$ffe0",
      "\tmovep\tx:$ffe0,x0",
      "\tmovep\tx:<<$ffe0,y:(r0)+",
      "\tmovep\t#$12,x:<<$ffe1",
      "\tbset\t#3,x:<<$ffe9",
      "\tbset\t#3,x:<$10",
      "\tbset\t#3,x:$1234",
      "\tbset\t#3,x:$ffe9",
      "\tbclr\t#0,x:<<$ffe8",
      "\tbtst\t#23,a",
      "\tbchg\t#5,y:(r1)+",
      "\tjclr\t#0,x:<<$ffee,L",
      "\tjsset\t#1,y:<$3,L",
      "\tmove\t#$123456,a\ta,y0",
      "\tmove\tx:(r1)+n1,b\tb,y1",
      "\tmove\tx0,x:(r2)\ty1,y:(r6)-",
      "\trep\tx0",
      "\tnop",
      "\tdo\tlc,L",
      "\tmovec\tsr,a",
      "\tmovec\ta,omr",
      "\tmovec\ty:(r3)-,ssh",
      "\tmovep\tp:(r3)+,x:<<$fff0",
      "\tmovep\tx:<<$fff1,p:$1234",
      "\tmovep\ty:(r2)+n2,x:<<$ffe3",
      "\tmove\t#0,n5",
      "\tmove\tx:$1234,b",
      "\tmove\ta10,l:(r4)+",
      "\tmove\tl:(r5)-n5,b10",
      "\tmove\tba,l:$20",
      "\tjsclr\t#7,y:<<$ffc5,L",
      "\tjset\t#2,a1,L",
      "\tbclr\t#23,y:(r5+n5)",
      "\tnorm\tr7,b",
      "\tmove\t#<$80,a1",
      "\tillegal",
      "\tswi",
      "\tenddo",
      "\trts",
      "\trti",
      "\tstop",
      "\twait",
      "\treset",
  });
  const auto theirs = testing::a56_program(source);
  ASSERT_TRUE(theirs) << theirs.error();
  const auto ours = testing::our_program(source);
  ASSERT_TRUE(ours) << ours.error();
  // The fixed count guards the loop below, which would pass without checking anything if the
  // listing were read back empty.
  EXPECT_EQ(theirs->p_words.size(), 99u);
  for (const auto& [address, word] : theirs->p_words) {
    const auto it = ours->p_words.find(address);
    // An address absent from our listing counts as a mismatch and is printed as "none". The check
    // is not fatal, so one run shows all differing words.
    EXPECT_TRUE(it != ours->p_words.end() && it->second == word)
        << fmt::format("P:{:04X} a56 {:06X} ours {}", address, word,
                       it == ours->p_words.end() ? "none" : fmt::format("{:06X}", it->second));
  }
  // The loop visits only the addresses a56 wrote; equal sizes rule out extra words on our side.
  EXPECT_EQ(ours->p_words.size(), theirs->p_words.size());
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(ours->symbols.size(), 1u);
  EXPECT_EQ(ours->symbols[0].value, theirs->symbols.at(0).value);
}

}  // namespace
}  // namespace vq::dsp_asm
