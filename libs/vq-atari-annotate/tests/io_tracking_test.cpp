/*
 * Follows the values of address registers through decoded instructions and checks which I/O
 * address an operand then refers to. update_address_registers changes the state one instruction at
 * a time, and operand_io_address reads it to resolve an operand. A register whose new value cannot
 * be followed has to become unknown, since a stale value would put a note on the wrong hardware
 * register.
 */
#include "vq/annotate/io_tracking.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "code_words.hpp"
#include "vq/annotate/records.hpp"
#include "vq/hw/register_access.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// Runs the state over all but the last instruction and resolves the last
// one's memory operand (destination, else source) for its access width.
std::optional<std::uint32_t> address_at_last(const std::vector<m68k::DecodedInstruction>& insns,
                                             AddressRegisterState state = {}) {
  // The last instruction is left out because its operand is resolved against the registers before
  // it runs. The list must not be empty, as back() is taken next.
  for (std::size_t i = 0; i + 1 < insns.size(); ++i) update_address_registers(insns[i], state);
  const auto& last = insns.back();
  const auto* op = last.operands[1].empty() ? &last.operands[0] : &last.operands[1];
  // The width matters for predecrement: with A0 at $FFFF8242, a word access through -(A0) resolves
  // to $FFFF8240.
  return operand_io_address(op, state, hw::access_width(last));
}

TEST(IoTracking, OperandsResolveThroughTrackedRegisters) {
  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> insns;
    std::optional<std::uint32_t> expected;
  };
  // Registers are tracked just while they point into the I/O area. That is why #$400 leaves A0
  // unknown, and why $FFFF8004 - 8 = $FFFF7FFC is dropped, while an absolute $400 still resolves.
  // The 24-bit address $FF8240 is widened to $FFFF8240. MOVEM.L of four registers steps by 4 * 4 =
  // 16 bytes.
  const std::vector<Case> cases = {
      {"LEA $FF8240,A0 / MOVE.W D0,(A0)", decode_words({{0x41F9, 0x00FF, 0x8240}, {0x3080}}), 0xFFFF8240u},
      {"MOVEA.L #$400,A0 leaves A0 unknown", decode_words({{0x207C, 0, 0x400}, {0x2080}}), std::nullopt},
      {"an absolute short address is always known", decode_words({{0x21C0, 0x0400}}), 0x400u},
      {"MOVEA.W #$8800,A2 is sign-extended", decode_words({{0x347C, 0x8800}, {0x1480}}), 0xFFFF8800u},
      {"MOVEA.W A0,A1 forgets A1", decode_words({{0x41F8, 0x8240}, {0x3248}, {0x3280}}), std::nullopt},
      {"MOVEA.L A0,A1 copies it", decode_words({{0x41F8, 0x8240}, {0x2248}, {0x3280}}), 0xFFFF8240u},
      {"MOVE.B D0,(A0)+ steps by one", decode_words({{0x41F8, 0x8800}, {0x10C0}, {0x1080}}), 0xFFFF8801u},
      {"MOVEM.L D0-D3,-(A1) steps down by 16", decode_words({{0x43F8, 0x8A20}, {0x48E1, 0xF000}, {0x3280}}),
       0xFFFF8A10u},
      {"-(A0) resolves below the register", decode_words({{0x41F8, 0x8242}, {0x3100}}), 0xFFFF8240u},
      {"6(A1)", decode_words({{0x43F8, 0xFA00}, {0x1340, 6}}), 0xFFFFFA06u},
      {"SUBQ.L #8 from $FFFF8004 leaves the I/O area", decode_words({{0x41F8, 0x8004}, {0x5188}, {0x3080}}),
       std::nullopt},
      {"ADDQ.W #2,A0 steps within it", decode_words({{0x41F8, 0x8240}, {0x5448}, {0x3080}}), 0xFFFF8242u},
      {"ADDA.W #$20,A0", decode_words({{0x41F8, 0x8240}, {0xD0FC, 0x20}, {0x3080}}), 0xFFFF8260u},
      {"LEA 4(A7),A0 forgets A0", decode_words({{0x41F8, 0x8240}, {0x41EF, 4}, {0x3080}}), std::nullopt},
      {"LEA 2(A0),A1 from a known A0", decode_words({{0x41F8, 0x8240}, {0x43E8, 2}, {0x3280}}), 0xFFFF8242u},
      {"MOVEQ into a data register does not touch A0", decode_words({{0x41F8, 0x8240}, {0x7001}, {0x3080}}),
       0xFFFF8240u},
      {"EXG D0,A0 forgets A0", decode_words({{0x41F8, 0x8240}, {0xC188}, {0x3080}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(address_at_last(c.insns), c.expected);
  }
}

TEST(IoTracking, FlowAndCallsForgetEverything) {
  // JSR (A2), BSR.S, TRAP #1, CHK D1,D0, RTS, BRA.S, a data word.
  for (std::initializer_list<std::uint16_t> words :
       {std::initializer_list<std::uint16_t>{0x4E92}, {0x6102}, {0x4E41}, {0x4181}, {0x4E75}, {0x6002}, {0xFFFF}}) {
    AddressRegisterState state;
    state.regs[0] = 0xFFFF8240;
    // A6 is set beside A0 so that forgetting just the low registers would fail the comparison with
    // an empty state.
    state.regs[6] = 0xFFFFFA00;
    update_address_registers(decode_words({words}).front(), state);
    EXPECT_EQ(state, AddressRegisterState{}) << std::hex << *words.begin();
  }
  // A Line-A call, as the code of a program decodes it, hands back its
  // results in A0 to A2.
  const std::vector<std::uint8_t> line_a = {0xA0, 0x00, 0x4E, 0x75};
  const CodeBytes code{kCodeBase, line_a, kCodeBase + 4, m68k::CpuModel::M68000, m68k::FpuKind::None};
  // Decoded through decode_code_at, the way program code is, so that $A000 comes out as a LINEA
  // instruction.
  const auto insn = decode_code_at(code, kCodeBase);
  ASSERT_TRUE(insn.has_value());
  EXPECT_EQ(insn->mnemonic, "LINEA");
  AddressRegisterState state;
  state.regs[0] = 0xFFFF8240;
  state.regs[6] = 0xFFFFFA00;
  update_address_registers(*insn, state);
  EXPECT_EQ(state, AddressRegisterState{});
}

TEST(IoTracking, PredecrementNeedsRoomBelowTheRegister) {
  AddressRegisterState state;
  state.regs[0] = 0xFFFF8000;
  const m68k::Operand predec = m68k::AddrPreDec{0};
  // A word below $FFFF8000 would be $FFFF7FFE, outside the I/O area, so there is no address.
  EXPECT_FALSE(operand_io_address(&predec, state, 2).has_value());
  // A null operand is allowed and resolves to nothing.
  EXPECT_FALSE(operand_io_address(nullptr, state, 2).has_value());
}

}  // namespace
}  // namespace vq::annotate
