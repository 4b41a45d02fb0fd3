/*
 * Pins the exact comment text produced for decoded instructions and for words in the interrupt
 * vector area. The table test passes each row through annotate, which works at an address above
 * the vectors, so the text comes from the instruction alone. The vector test calls
 * annotate_dsp_instruction directly, with records it decodes itself and a map of program words, so
 * that it can vary the address, a missing record and the two switches.
 */
#include "vq/dsp56k/annotate.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {
namespace {

// The default address $100 lies past the vector area, which ends at $3F, so no vector label joins
// the text even with both switches on. Decoding and annotating must use the same address.
std::optional<std::string> annotate(std::vector<std::uint32_t> words, std::uint32_t address = 0x100) {
  const DspInstruction r = decode_dsp_instruction(words, address);
  return annotate_dsp_instruction(address, &r, true, true, {});
}

struct Case {
  // A second word carries an absolute address, a jump target or an immediate value for the
  // instructions that take one.
  std::vector<std::uint32_t> words;
  const char* text;  // nullptr: no comment
};

// ANDI and ORI carry their mask in bits 8 to 15. $56 in $0056B8 is 01010110, so it clears bits 0,
// 3, 5 and 7 of MR: I0, S1, trace and loop flag. MR is the upper byte of SR, so $0D00 written to
// SR has interrupt bits 01, IPL 1, and scaling bits 11, reserved. Short peripheral addresses count
// up from $FFC0: $2E in $0AAE00 gives $FFEE. A modifier of $FF means $FF + 1 = 256 words, while
// $FFFF is linear and gets no comment.
const Case kInstructions[] = {
    // ANDI/ORI on MR, CCR and OMR.
    {{0x00FEB8}, "MR.I - Clear interrupt mask bit 0 (keep at most IPL 2)"},
    {{0x007FB8}, "MR.LF - Clear loop flag"},
    {{0x00D3B8}, "MR - Mode Register (no scaling (1x), trace off)"},
    {{0x00FFB8}, "MR - Mode Register (mask $FF)"},
    {{0x0056B8}, "MR - Mode Register (clear I0 (at most IPL 2), clear S1, trace off, clear loop flag)"},
    {{0x0004F8}, "MR.S0 - Scale down mode (shift right 1 bit / 0.5x)"},
    {{0x0003F8}, "MR.I - Disable all maskable interrupts (set IPL 3)"},
    {{0x0001F8}, "MR.I0 - Raise interrupt mask bit 0 (raise interrupt mask to at least IPL 1)"},
    {{0x0002F8}, "MR.I1 - Raise interrupt mask bit 1 (raise interrupt mask to at least IPL 2)"},
    {{0x0008F8}, "MR.S1 - Scale up mode (shift left 1 bit / 2x)"},
    {{0x0020F8}, "MR.T - Enable trace mode"},
    {{0x0080F8}, "MR.LF - Set loop flag"},
    {{0x0028F8}, "MR - Mode Register (scale up (2x), trace on)"},
    {{0x00DFB8}, "MR.T - Disable trace mode"},
    {{0x00F3B8}, "MR.S - Disable scaling (no shift / 1x)"},
    {{0x00FCB8}, "MR.I - Enable all interrupts (clear IPL mask to 0)"},
    {{0x00FDB8}, "MR.I - Clear interrupt mask bit 1 (keep at most IPL 1)"},
    {{0x00A1F8}, "MR - Mode Register (at least IPL 1, trace on, loop flag)"},
    {{0x000FF8}, "MR - Mode Register (disable interrupts (IPL 3))"},
    {{0x0040F8}, "MR - Mode Register (mask $40)"},
    {{0x0001B9}, "CCR - Condition Code Register (mask $01)"},
    {{0x00FEB9}, "CCR.C - Clear carry"},
    {{0x0001F9}, "CCR.C - Set carry"},
    {{0x0002F9}, "CCR - Condition Code Register (mask $02)"},
    {{0x00FBBA}, "OMR.DE - Data ROM Enable (disable on-chip ROM, map external memory)"},
    {{0x0004FA}, "OMR.DE - Data ROM Enable (enable on-chip sine/mu-law ROMs)"},
    {{0x0001FA}, "OMR - Operating Mode Register (mask $01)"},
    {{0x00FFBB}, nullptr},  // EE 3
    // MOVEC.
    {{0x05F439, 0x000300}, "SR - Status Register (IPL 3 (all maskable interrupts disabled), no scaling)"},
    {{0x05F439, 0x000D00}, "SR - Status Register (IPL 1, reserved scaling)"},
    {{0x05FFB9}, "SR - Status Register (IPL 0 (all interrupts enabled), no scaling)"},
    {{0x04C4B9}, "SR - Status Register"},
    {{0x0506BA}, "OMR - Operating Mode Register (on-chip ROM enabled, Bootstrap from EPROM)"},
    {{0x05F421, 0x0000FF}, "M1 - modulo 256 circular buffer"},
    {{0x05FFA0}, "M0 - modulo 256 circular buffer"},
    {{0x05F421, 0x00FFFF}, nullptr},
    {{0x04C4A1}, nullptr},  // MOVEC X0,M1: value unknown
    {{0x05F039, 0x00FFEB}, "HRX - Host Receive Data Register (read data from host)"},
    {{0x057039, 0x00FFEB}, "HTX - Host Transmit Data Register (write data to host)"},
    {{0x05F039, 0x00FFE8}, "HCR - Host Control Register"},
    // Bit operations and bit jumps on SR, OMR and peripherals.
    {{0x0AF96D}, "MR.T - Trace mode (enable trace)"},
    {{0x0AF94D}, "MR.T - Trace mode (disable trace)"},
    {{0x0BF960}, "CCR.C - Carry"},
    {{0x0AF940}, "CCR.C - Carry (clear carry)"},
    {{0x0AF962}, "CCR.Z - Zero"},
    {{0x0AF94C}, "SR bit 12"},
    {{0x0AF969}, "MR.I1 - Interrupt Mask bit 1 (raise mask to at least IPL 2)"},
    {{0x0BF94A}, "MR.S0 - Scaling Mode bit 0"},
    {{0x0BF970}, nullptr},
    {{0x0AF92F, 0x000040}, "MR.LF - Loop Flag"},  // JSET #15,SR
    {{0x0AFA62}, "OMR.DE - Data ROM Enable (enable on-chip sine/mu-law ROMs)"},
    {{0x0BFA62}, "OMR.DE - Data ROM Enable (0=external memory, 1=internal ROM)"},
    {{0x0BFA66}, "OMR.SD - Stop Delay"},
    {{0x0AFA41}, "OMR.MB - Operating Mode B (clear bit B)"},
    {{0x0AFA43}, "OMR bit 3"},
    {{0x0A7020, 0x00FFE8}, "HCR.HRIE - Host Receive Interrupt Enable"},
    {{0x0BA925}, "HSR - Host Status Register"},
    {{0x0AA983, 0x000040}, "HSR.HF0 - Host Flag 0 (input flag from host)"},
    {{0x0AAB00}, "HTX - Host Transmit Data Register (write data to host)"},
    {{0x0AAB80, 0x000040}, "HRX - Host Receive Data Register (read data from host)"},
    // $FFEE reads as SSISR and writes as TSR; its bits are SSISR's
    // whether the instruction writes the word back or only tests it.
    {{0x0AAE00}, "SSISR.IF0 - Serial Input Flag 0"},                // BCLR #0,X:<<$FFEE
    {{0x0AAEA1, 0x000040}, "SSISR.IF1 - Serial Input Flag 1"},      // JSET #1,X:<<$FFEE,$40
    {{0x0A7005, 0x00FFEE}, "SSISR.ROE - Receiver Overrun Error"},   // BCLR #5,X:$FFEE
    {{0x0A8003}, nullptr},  // pp 0: below the registers
    {{0x0A3F03}, nullptr},  // short absolute X:$3F
    {{0x0A6020, 0x00FFE8}, nullptr},  // a Y address
    // Moves.
    {{0x08F4BF, 0x000007}, "IPR - Interrupt Priority Register (IRQA=IPL 2 edge)"},
    {{0x08F4BF, 0x00000C}, "IPR - Interrupt Priority Register (IRQB=IPL 0)"},
    {{0x08F4AB, 0x000005}, "HTX - Host Transmit Data Register (write data to host)"},
    {{0x084E2B}, "HRX - Host Receive Data Register (read data from host)"},
    {{0x08CE2B}, "HTX - Host Transmit Data Register (write data to host)"},
    {{0x08D8BF}, "IPR - Interrupt Priority Register"},
    {{0x0858BF}, "IPR - Interrupt Priority Register"},
    {{0x087080, 0x00FFE0}, "PBC - Port B Control Register (Host Interface enable)"},
    {{0x08D860}, "PBC - Port B Control Register (Host Interface enable)"},
    {{0x0858A0}, "PBC - Port B Control Register (Host Interface enable)"},
    {{0x56F000, 0x00FFEB}, "HRX - Host Receive Data Register (read data from host)"},
    {{0x567000, 0x00FFEB}, "HTX - Host Transmit Data Register (write data to host)"},
    {{0x5E7000, 0x00FFEB}, nullptr},
    {{0x56F000, 0x00FFE6}, nullptr},
    {{0x000000}, nullptr},
};

TEST(DspAnnotate, InstructionComments) {
  for (const Case& c : kInstructions) {
    const auto text = annotate(c.words);
    // A null text needs its own branch, as comparing a string with a null char pointer is
    // undefined. The message adds the first word, since the rows have no names.
    if (c.text == nullptr) {
      EXPECT_EQ(text, std::nullopt) << fmt::format("${:06X}", c.words[0]);
    } else {
      EXPECT_EQ(text, c.text) << fmt::format("${:06X}", c.words[0]);
    }
  }
}

// A vector slot is two words, the even address first; an odd address is labelled as word 2. The
// state in front of the name depends on the record and, for a NOP, on what the map holds in the
// other word of the slot.
TEST(DspAnnotate, VectorSlots) {
  // Each slot sets up one state: 0 and 1 hold a two-word jump, 2 and 3 are both zero for NOP-ONLY,
  // 4 is zero with a nonzero word after it for PADDING, and 6 has no neighbour in the map, which
  // gives plain NOP.
  const std::map<std::uint32_t, std::uint32_t> p = {{0, 0x0AF080}, {1, 0x40}, {2, 0}, {3, 0}, {4, 0}, {5, 0x1234}, {6, 0}};
  const DspInstruction jmp = decode_dsp_instruction(std::vector<std::uint32_t>{0x0AF080, 0x40}, 0);
  const DspInstruction nop = decode_dsp_instruction(std::vector<std::uint32_t>{0}, 0);
  const DspInstruction andi = decode_dsp_instruction(std::vector<std::uint32_t>{0x00FEB8}, 0);
  EXPECT_EQ(annotate_dsp_instruction(0, &jmp, true, true, p), "Vector: ACTIVE   RESET - Hardware RESET vector");
  EXPECT_EQ(annotate_dsp_instruction(1, &jmp, true, true, p), "Vector: ACTIVE   RESET (word 2)");
  EXPECT_EQ(annotate_dsp_instruction(2, &nop, true, true, p),
            "Vector: NOP-ONLY STACK_ERROR - Hardware stack overflow / underflow exception");
  EXPECT_EQ(annotate_dsp_instruction(4, &nop, true, true, p),
            "Vector: PADDING  TRACE - Trace / single-step exception");
  EXPECT_EQ(annotate_dsp_instruction(6, &nop, true, true, p),
            "Vector: NOP      SWI - Software interrupt exception (SWI instruction)");
  // A null record gives RAW. Host commands start at $24 with two words each, so $3F belongs to
  // command ($3E - $24) / 2 = 13 and is its second word.
  EXPECT_EQ(annotate_dsp_instruction(0x24, nullptr, true, true, p), "Vector: RAW      Host Command 0");
  EXPECT_EQ(annotate_dsp_instruction(0x3F, nullptr, true, true, p), "Vector: RAW      Host Command 13 (word 2)");
  // The map still holds 0 at address 4, yet the label is ACTIVE, so the state follows the record
  // passed in. The instruction text is joined on after a bar.
  EXPECT_EQ(annotate_dsp_instruction(0x04, &andi, true, true, p),
            "Vector: ACTIVE   TRACE - Trace / single-step exception | MR.I - Clear interrupt mask bit 0 (keep at most IPL 2)");
  // Switches and the end of the vector area.
  EXPECT_EQ(annotate_dsp_instruction(0x04, &andi, true, false, p), "MR.I - Clear interrupt mask bit 0 (keep at most IPL 2)");
  // The first switch governs both kinds of text: with it off, the second one alone produces no
  // vector label either.
  EXPECT_EQ(annotate_dsp_instruction(0x04, &andi, false, true, p), std::nullopt);
  // $40 is the first address past the vectors, so neither a null record nor a NOP gets a label
  // there.
  EXPECT_EQ(annotate_dsp_instruction(0x40, nullptr, true, true, p), std::nullopt);
  EXPECT_EQ(annotate_dsp_instruction(0x40, &nop, true, true, p), std::nullopt);
  EXPECT_EQ(annotate_dsp_instruction(0x10, nullptr, true, false, p), std::nullopt);
}

}  // namespace
}  // namespace vq::dsp56k
