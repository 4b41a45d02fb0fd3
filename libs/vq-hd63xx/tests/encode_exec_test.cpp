/*
 * Checks three things: the encoder that turns statements into bytes, block writes to the bus, and
 * the helpers that carry out single operations on the processor state. Encoder cases run from a
 * statement to bytes or an error message, and a round trip feeds decoded instructions back through
 * the encoder. The execution tests set up a fresh Hd63Cpu, call one helper and compare registers
 * and condition codes, using the flag constants declared midway. Branch tests first decode an
 * instruction, because the helper takes its target from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/hd63xx/bus.hpp"
#include "vq/hd63xx/encode.hpp"

namespace vq::hd63xx {
namespace {

using M = Hd63Mnemonic;
using O = Hd63Operand;

// Lays out opcode and extra bytes, then keeps the first `length` of them, so unused extra bytes do
// not take part in comparisons. The length must not exceed 3; the two pointers select the vector's
// range constructor.
std::vector<std::uint8_t> bytes_of(const Hd63Encoding& e) {
  const std::uint8_t all[3]{e.opcode, e.extra1, e.extra2};
  return {all, all + e.length};
}

TEST(Hd63Encode, FormsAndErrors) {
  struct Case {
    const char* name;
    // Initialised in the order first operand, second operand, mnemonic; empty braces mean no
    // operand.
    Hd63Statement statement;
    std::uint16_t address;
    Hd63PartFeatures features;
    std::vector<std::uint8_t> bytes;  // empty: an error with `message`
    const char* message = "";
  };
  // A displacement is the target minus the address after the two-byte branch, modulo $10000. From
  // $F000, $F010 gives $F010 - $F002 = $0E, while $F100 gives 254, which is refused. From $0010,
  // $FF92 - $0012 wraps to $FF80, which is -128 and just fits. An extended operand becomes
  // relative for a branch, but a direct one does not.
  const std::vector<Case> cases{
      {"immediate byte", {O::imm8(0x12), {}, M::LDAA}, 0xF000, {}, {0x86, 0x12}},
      {"store has no immediate", {O::imm8(0x12), {}, M::STAA}, 0xF000, {}, {}, "STAA has no Imm8 form on this part"},
      {"extended falls back to relative", {O::extended(0xF010), {}, M::BNE}, 0xF000, {}, {0x26, 0x0E}},
      {"relative too far forward", {O::extended(0xF100), {}, M::BNE}, 0xF000, {}, {},
       "branch from $F000 to $F100 needs a displacement of 254, outside -128..=127"},
      {"relative at the backward limit", {O::relative(0xEF82), {}, M::BRA}, 0xF000, {}, {0x20, 0x80}},
      {"relative one past the backward limit", {O::relative(0xEF81), {}, M::BRA}, 0xF000, {}, {},
       "branch from $F000 to $EF81 needs a displacement of -129, outside -128..=127"},
      {"relative at the forward limit", {O::relative(0xF081), {}, M::BRA}, 0xF000, {}, {0x20, 0x7F}},
      {"relative across $0000", {O::relative(0xFF92), {}, M::BRA}, 0x0010, {}, {0x20, 0x80}},
      {"relative across $FFFF", {O::relative(0x0071), {}, M::BNE}, 0xFFF0, {}, {0x26, 0x7F}},
      {"feature off", {{}, {}, M::XGDX}, 0, {.xgdx = false}, {}, "XGDX has no Inherent form on this part"},
      {"feature on", {{}, {}, M::XGDX}, 0, {}, {0x18}},
      {"immediate and direct", {O::imm8(0xFE), O::direct(0x80), M::AIM}, 0, {}, {0x71, 0xFE, 0x80}},
      {"immediate and indexed", {O::imm8(0x01), O::indexed(0x02), M::TIM}, 0, {}, {0x6B, 0x01, 0x02}},
      {"immediate and extended", {O::imm8(0xFE), O::extended(0x1234), M::AIM}, 0, {}, {},
       "AIM has no form with those operands"},
      {"bit operations off", {O::imm8(0xFE), O::direct(0x80), M::AIM}, 0, {.bit_ops = false}, {},
       "AIM has no ImmDirect form on this part"},
      {"word, high byte first", {O::imm16(0xF930), {}, M::LDX}, 0, {}, {0xCE, 0xF9, 0x30}},
      {"extended", {O::extended(0x1234), {}, M::JSR}, 0, {}, {0xBD, 0x12, 0x34}},
      {"direct", {O::direct(0x80), {}, M::STAA}, 0, {}, {0x97, 0x80}},
      {"indexed", {O::indexed(0x00), {}, M::JMP}, 0, {}, {0x6E, 0x00}},
      {"a register operand", {O::reg(Hd63Register::A), {}, M::CLR}, 0, {}, {}, "CLR has no form with those operands"},
      {"a second operand after a word", {O::imm16(1), O::direct(2), M::LDX}, 0, {}, {},
       "LDX has no form with those operands"},
      {"a second operand alone", {{}, O::direct(2), M::NOP}, 0, {}, {}, "NOP has no form with those operands"},
      {"inherent takes no operand", {O::direct(2), {}, M::NOP}, 0, {}, {}, "NOP has no Direct form on this part"},
      {"a branch has no direct form", {O::direct(0x10), {}, M::BRA}, 0, {}, {}, "BRA has no Direct form on this part"},
  };
  for (const auto& c : cases) {
    const auto r = hd63_encode_with(c.statement, c.address, c.features);
    // Every encoding has at least its opcode byte, so an empty list is free to mean that an error
    // is expected.
    if (c.bytes.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.message) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(bytes_of(*r), c.bytes) << c.name;
  }
}

TEST(Hd63Encode, ErrorRecordsCarryTheirFields) {
  const auto far = hd63_encode({O::extended(0xF100), {}, M::BNE}, 0xF000);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind, Hd63EncodeError::Kind::BranchOutOfRange);
  // $F100 - $F002 = 254: the error keeps the full displacement, not a value cut down to a byte.
  EXPECT_EQ(far.error().displacement, 254);
  const auto xgdx = hd63_encode_with({{}, {}, M::XGDX}, 0, {.xgdx = false});
  ASSERT_FALSE(xgdx);
  EXPECT_EQ(xgdx.error(),
            (Hd63EncodeError{.kind = Hd63EncodeError::Kind::NoModeOnPart, .mnemonic = M::XGDX, .mode = Hd63Mode::Inherent}));
  // This record is built by hand, so only the wording of its message is checked here, not the call
  // that would report it.
  EXPECT_EQ((Hd63EncodeError{.kind = Hd63EncodeError::Kind::BitOutOfRange, .bit_op = Hd63BitOp::BTGL, .bit = 9})
                .message(),
            "BTGL bit 9 is outside 0-7");
}

// What the decoder reads encodes to the same bytes, at every address kind
// that wraps a branch target.
TEST(Hd63Encode, EveryDefinedOpcodeEncodesBackToItsBytes) {
  for (const Hd63Opcode& e : hd63_defined_opcodes()) {
    for (const std::uint16_t address : std::initializer_list<std::uint16_t>{0x0000, 0x0010, 0x8000, 0xFFF0, 0xFFFE}) {
      // As a branch displacement $80 is -128, so at $0000 the target wraps to $FF82; at $FFFE the
      // following address itself wraps to $0000 and the target is $FF80.
      const std::vector<std::uint8_t> bytes{e.opcode, 0x80, 0x7F};
      const auto insn = hd63_decode(bytes, address);
      ASSERT_TRUE(insn) << int(e.opcode);
      // The decoder has turned a displacement into a target address, so the encoder must work the
      // displacement out again from the same `address`.
      const auto enc = hd63_encode({insn->first, insn->second, insn->mnemonic}, address);
      ASSERT_TRUE(enc) << int(e.opcode) << " at " << address << ": " << enc.error().message();
      // Only the bytes the instruction occupies are compared; the filler behind a shorter one is
      // no part of it.
      EXPECT_EQ(bytes_of(*enc), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + insn->length))
          << int(e.opcode) << " at " << address;
    }
  }
}

TEST(Hd63Encode, LookupSearchesByMnemonicModeAndPart) {
  // JSR has direct, indexed and extended forms, so the mode has to pick the right one. Empty
  // braces leave the part features at their defaults.
  const auto jsr = hd63_lookup_opcode(M::JSR, Hd63Mode::Direct, {});
  ASSERT_TRUE(jsr);
  EXPECT_EQ(jsr->opcode, 0x9D);
  EXPECT_EQ(jsr->cycles, 5);
  EXPECT_FALSE(hd63_lookup_opcode(M::SLP, Hd63Mode::Inherent, {.slp = false}));
  EXPECT_FALSE(hd63_lookup_opcode(M::BNE, Hd63Mode::Extended, {}));  // the fallback is the encoder's
}

TEST(Hd63Bus, BlockWriteWrapsAtTheTop) {
  Hd63Bus bus;
  const std::vector<std::uint8_t> three{0x11, 0x22, 0x33};
  hd63_bus_write_block(bus, 0xFFFF, three);
  EXPECT_EQ(bus.read(0xFFFF), 0x11);
  EXPECT_EQ(bus.read(0x0000), 0x22);
  EXPECT_EQ(bus.read(0x0001), 0x33);
  // The neighbours on both sides of the block still read 0, as on a fresh bus, so nothing was
  // written outside it.
  EXPECT_EQ(bus.read(0x0002), 0x00);
  EXPECT_EQ(bus.read(0xFFFE), 0x00);
  // An empty block changes nothing: $0000 keeps the $22 that wrapped there.
  hd63_bus_write_block(bus, 0x0000, {});
  EXPECT_EQ(bus.read(0x0000), 0x22);
}

// Constant expressions are needed here: `C | Z` has type int, and the braces of the tables below
// accept it as a byte only because its value is known to fit when compiling.
constexpr std::uint8_t C = kHd63Carry, V = kHd63Overflow, Z = kHd63Zero, N = kHd63Negative, I = kHd63InterruptMask,
                       H = kHd63HalfCarry;

// One value of each data-sheet row, then combinations no row covers.
TEST(Hd63Exec, DecimalAdjust) {
  struct Case {
    std::uint8_t a;
    std::uint8_t ccr_in;
    std::uint8_t result;
    std::uint8_t ccr_out;
  };
  // The adjustment adds $00, $06, $60 or $66, chosen from both nibbles and the incoming C and H.
  // For example $8B + $06 = $91, and $9A + $66 = $100, which leaves $00 with carry and zero set. A
  // carry already set stays set even when the sum does not overflow, as in $25 + $60 = $85.
  const std::vector<Case> cases{
      {0x45, 0, 0x45, 0},                  // row 1
      {0x8B, 0, 0x91, N},                  // row 2
      {0x92, H, 0x98, N | H},              // row 3
      {0xA5, 0, 0x05, C},                  // row 4
      {0x9A, 0, 0x00, C | Z},              // row 5
      {0xB2, H, 0x18, C | H},              // row 6
      {0x25, C, 0x85, C | N},              // row 7
      {0x1C, C, 0x82, C | N},              // row 8
      {0x33, C | H, 0x99, C | H | N},      // row 9
      {0x15, H, 0x15, H},                  // half-carry with a lower nibble 4-9: nothing
      {0x45, C, 0x45, C},                  // carry with an upper nibble 4: nothing, carry kept
      {0x00, V | I, 0x00, V | I | Z},      // overflow and mask untouched
  };
  for (const auto& c : cases) {
    Hd63Cpu cpu;
    cpu.ccr = c.ccr_in;
    // The value goes in as an argument and comes back as the result; the processor is passed for
    // its condition codes, which the next line checks after the call.
    EXPECT_EQ(hd63_daa(cpu, c.a), c.result) << int(c.a);
    EXPECT_EQ(cpu.ccr, c.ccr_out) << int(c.a);
  }
}

TEST(Hd63Exec, UnaryOperations) {
  using U = Hd63UnaryOp;
  struct Case {
    U op;
    std::uint8_t value;
    std::uint8_t ccr_in;
    std::uint8_t result;
    std::uint8_t ccr_out;
  };
  // For shifts and rotates V is N exclusive-or C after the operation: ASL of $40 gives $80 with N
  // set and C clear, so V is set, while ASR of $81 sets both and leaves V clear. INC and DEC keep
  // the incoming carry; TST and CLR clear it and COM sets it.
  const std::vector<Case> cases{
      {U::NEG, 0x80, 0, 0x80, N | V | C},
      {U::NEG, 0x00, C, 0x00, Z},
      {U::NEG, 0x01, 0, 0xFF, N | C},
      {U::COM, 0x0F, V, 0xF0, N | C},
      {U::LSR, 0x01, N, 0x00, Z | C | V},
      {U::LSR, 0x80, C, 0x40, 0},
      {U::ROR, 0x02, C, 0x81, N | V},
      {U::ASR, 0x81, 0, 0xC0, N | C},
      {U::ASL, 0x80, 0, 0x00, Z | C | V},
      {U::ASL, 0x40, 0, 0x80, N | V},
      {U::ROL, 0x80, C, 0x01, C | V},
      {U::DEC, 0x80, C, 0x7F, C | V},
      {U::DEC, 0x01, 0, 0x00, Z},
      {U::INC, 0x7F, 0, 0x80, N | V},
      {U::INC, 0xFF, C, 0x00, Z | C},
      {U::TST, 0x80, C | V, 0x80, N},
      {U::CLR, 0x55, C | V | N, 0x00, Z},
      {U::CLR, 0x55, I | H, 0x00, I | H | Z},  // mask and half-carry never change
      {U::NEG, 0x80, I | H, 0x80, I | H | N | V | C},
  };
  for (const auto& c : cases) {
    // Each row runs on both accumulators. The other one holds $5A, a value no row uses or
    // produces, so an operation on the wrong register shows.
    for (const auto acc : {Hd63Accumulator::A, Hd63Accumulator::B}) {
      Hd63Cpu cpu;
      cpu.a = acc == Hd63Accumulator::A ? c.value : 0x5A;
      cpu.b = acc == Hd63Accumulator::B ? c.value : 0x5A;
      cpu.ccr = c.ccr_in;
      hd63_unary_op(cpu, c.op, acc);
      const std::uint8_t got = acc == Hd63Accumulator::A ? cpu.a : cpu.b;
      const std::uint8_t other = acc == Hd63Accumulator::A ? cpu.b : cpu.a;
      EXPECT_EQ(got, c.result) << int(c.op) << " of " << int(c.value);
      EXPECT_EQ(other, 0x5A) << int(c.op);
      EXPECT_EQ(cpu.ccr, c.ccr_out) << int(c.op) << " of " << int(c.value);
    }
  }
}

TEST(Hd63Exec, BranchConditions) {
  // The flags under which each condition holds, one set per condition, and
  // one under which it does not.
  struct Case {
    std::uint8_t condition;
    std::uint8_t holds;
    std::uint8_t fails;
  };
  // Conditions come in opposite pairs, an even number and the next odd one. 12 holds while N
  // equals V and 13 while they differ; 14 also needs Z clear, and 15 holds with Z set or N and V
  // different. Hence 15 has two rows, one for each way it can hold.
  const std::vector<Case> cases{
      {2, 0, C},     {2, 0, Z},      {3, Z, 0},      {4, 0, C},      {5, C, 0},      {6, 0, Z},
      {7, Z, 0},     {8, 0, V},      {9, V, 0},      {10, 0, N},     {11, N, 0},     {12, N | V, N},
      {13, N, N | V}, {14, N | V, N | V | Z}, {15, Z, 0}, {15, V, N | V},
  };
  // One BNE serves for all conditions, because the helper goes by the condition number it is given
  // and takes only the target from the instruction: $F002 + $10 = $F012.
  const std::vector<std::uint8_t> bne{0x26, 0x10};
  const auto insn = hd63_decode(bne, 0xF000);
  ASSERT_TRUE(insn);
  for (const auto& c : cases) {
    Hd63Cpu cpu;
    cpu.pc = 0xF000;
    cpu.ccr = c.holds;
    // Success means that the instruction had a usable target, not that the branch was taken; that
    // shows only in `pc`. The same assertion therefore stands in the failing case below.
    ASSERT_TRUE(hd63_branch_taken(cpu, *insn, c.condition));
    EXPECT_EQ(cpu.pc, 0xF012) << "condition " << int(c.condition) << " should hold";
    cpu.pc = 0xF000;
    cpu.ccr = c.fails;
    ASSERT_TRUE(hd63_branch_taken(cpu, *insn, c.condition));
    // A branch not taken leaves `pc` as it was; the helper does not step it past the instruction.
    EXPECT_EQ(cpu.pc, 0xF000) << "condition " << int(c.condition) << " should fail";
  }
  // Conditions 0 and 1 ignore the flags, so both are tried with the low four flags all clear and
  // all set.
  for (const std::uint8_t ccr : std::initializer_list<std::uint8_t>{0x00, 0x0F}) {
    Hd63Cpu always{.pc = 1, .ccr = ccr};
    ASSERT_TRUE(hd63_branch_taken(always, *insn, 0));
    EXPECT_EQ(always.pc, 0xF012);
    Hd63Cpu never{.pc = 1, .ccr = ccr};
    ASSERT_TRUE(hd63_branch_taken(never, *insn, 1));
    EXPECT_EQ(never.pc, 1);
  }
}

TEST(Hd63Exec, BranchWithoutATargetIsRefused) {
  const std::vector<std::uint8_t> jmp{0x7E, 0x12, 0x34};
  const auto insn = hd63_decode(jmp, 0);
  ASSERT_TRUE(insn);
  Hd63Cpu cpu{.pc = 7};
  // Condition 0 always branches, so the refusal comes from the operand: JMP carries an extended
  // address, not a relative one. `pc` must keep its 7, as a refused branch changes nothing.
  const auto r = hd63_branch_taken(cpu, *insn, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "JMP decoded with impossible operands");
  EXPECT_EQ(cpu.pc, 7);
  // A decoding error turned into an execution error keeps its own message text.
  EXPECT_EQ(Hd63ExecError::from(hd63_decode(std::vector<std::uint8_t>{0x00}, 0xF000).error()).message(),
            "undefined opcode $00 at $F000");
  EXPECT_EQ((Hd63ExecError{.kind = Hd63ExecError::Kind::NotImplemented, .mnemonic = M::WAI}).message(),
            "WAI is not implemented yet");
}

}  // namespace
}  // namespace vq::hd63xx
