/*
 * Checks that 68k indexed operands, and the registers, numbers and FPU immediates around them, are
 * written as exact assembler text, and refused where the processor or the bytes rule them out. Raw
 * opcode bytes go through decode() to an instruction, then through Fixture::render, which asks
 * format_effective_address for text and falls back on format_register_memory_operand when the
 * operand is accepted without any. Table tests compare the result with fixed strings across
 * processors, letter cases and stack pointer names. Two tests also hand the text to the GNU
 * assembler and compare the assembled bytes with those the text came from. The smaller formatters
 * are called directly.
 */
#include "render/ea_syntax.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "core/analysis_context.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/fpu.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::DecodedInstruction;
using vq::m68k::FpuFormat;
using vq::m68k::FpuImmediate;

// Serves both as the instruction's address and as the base given to the symbol labels, so an
// offset from the base and an offset from the instruction count from the same point.
constexpr std::uint32_t kAddress = 0x00010000;

// The decoded instruction; encodings the decoder itself rejects are built
// by hand with the operand kind their opcode names, since the renderer reads
// every extension field from the bytes.
DecodedInstruction decode(const std::vector<std::uint8_t>& bytes) {
  // Decoding is done once for the 68060, yet the tests render the result for other processors as
  // well, so a refusal on an older one has to come from the renderer and not from the decoder.
  DecodedInstruction insn =
      vq::m68k::decode_instruction(bytes, kAddress, CpuModel::M68060, vq::m68k::FpuKind::None);
  // The length must match too: a decoder that stopped early would leave extension bytes of the
  // test case outside the instruction, and the renderer would see a shorter operand than the row
  // describes.
  if (insn.status == vq::m68k::kStatusComplete && insn.length == bytes.size()) return insn;
  // Starts again from an empty instruction so that nothing of the rejected decode is left in the
  // operands or the status.
  insn = DecodedInstruction{};
  insn.address = kAddress;
  insn.status = vq::m68k::kStatusComplete;
  insn.length = static_cast<std::uint8_t>(bytes.size());
  // The bytes must fit the instruction's fixed array; the longest rows are 12 bytes, an opcode
  // word, an extension word and two long displacements.
  std::copy(bytes.begin(), bytes.end(), insn.bytes.begin());
  // The low six bits of the opcode are mode and register: $4AB1 gives $31, mode 6 with A1, and
  // $41FB gives $3B, the PC-indexed mode.
  const std::uint8_t ea = bytes[1] & 0x3F;
  // Bit 7 of the extension word's low byte suppresses the base in the full format: $01D0 has it
  // set, $0110 does not. The size test keeps a two-byte opcode from being read past its end.
  const bool base_suppressed = bytes.size() >= 4 && (bytes[3] & 0x80) != 0;
  if (ea == 0x3B) {
    insn.operands[0] = vq::m68k::PcIdx{};
  } else {
    vq::m68k::AddrIdx idx;
    // A suppressed base must be marked in the operand itself, or the hand-built operand would name
    // a register that the extension word switches off.
    idx.an = base_suppressed ? vq::m68k::kSuppressedBase : static_cast<std::uint8_t>(ea & 7);
    insn.operands[0] = idx;
  }
  return insn;
}

// Renders operand 0 of the instruction as a listing would: the full-format
// text, or the caller's brief indexed form when no text came back.
struct Rendered {
  // Stays false, with the text empty, when the renderer refuses the operand, so a refusal can't be
  // mistaken for an operand that renders as nothing.
  bool accepted = false;
  std::string text;
};

// Holds what a rendering needs besides the instruction: no symbols, no label targets and a line
// without relocations, so displacements come out as plain numbers. The test for relocated names
// builds its own labels instead.
struct Fixture {
  SymbolLabels labels = build_symbol_labels({}, kAddress, static_cast<std::int32_t>(kAddress));
  LabelTargets targets;
  LineContext line;

  Rendered render(const DecodedInstruction& insn, CpuModel cpu, bool lower = false,
                  bool sp = false, bool name_suppressed_index = false) const {
    // The value context refers to the same address as the instruction and carries the letter case;
    // the stack pointer name and the naming of a suppressed index are passed beside it.
    const EaContext ctx{insn, cpu, ValueContext{labels, targets, line, kAddress, lower, nullptr},
                        sp, name_suppressed_index};
    std::optional<std::string> text;
    Rendered r;
    // The 2 is the byte offset of the extension word, right after the opcode word. The formatter
    // returns whether the operand can be written at all and fills the text just for some forms.
    r.accepted = format_effective_address(ctx, text, 2, insn.operands[0]);
    if (r.accepted) {
      // Accepted without text means a brief indexed form on an address register, which the
      // register formatter writes from the decoded operand. Leaving out this second step would
      // give an empty string for $4AB0 $1200 instead of (A0,D1.W*2).
      if (text) {
        r.text = *text;
      } else {
        format_register_memory_operand(r.text, insn.operands[0], lower, sp);
      }
    }
    return r;
  }
};

constexpr CpuModel kAllCpus[] = {CpuModel::M68000, CpuModel::M68010, CpuModel::M68020,
                                 CpuModel::M68030, CpuModel::M68040, CpuModel::M68060,
                                 CpuModel::ColdFire};

// ColdFire is ruled out beside the 68000 and 68010 because the full extension format is refused
// there, although scaled brief forms are accepted on it.
bool is_68020_class(CpuModel cpu) {
  return cpu != CpuModel::M68000 && cpu != CpuModel::M68010 && cpu != CpuModel::ColdFire;
}

// One row is an encoding and its text on the processors with the full format. In $4AB0 $0D27 $0010
// $00000020 the high byte $0D selects D0, long, scale 4 and the full format; the low byte $27
// selects a word base displacement and post-indexed indirection with a long outer one. That gives
// ([$0010.W,A0],D0.L*4,$00000020.L).
struct FullCase {
  // Opcode word, extension word, base displacement and outer displacement in big-endian order, the
  // last two present just where the extension word gives them a size.
  std::vector<std::uint8_t> bytes;
  const char* text;  // nullptr: refused on every processor
};

// TST.L (4AB0 + base register) or LEA (d,PC,Xn),A0 (41FB) with one
// indexed operand whose extension starts at byte 2.
const FullCase kFullCases[] = {
    // Memory indirect, post-indexed, word base, long outer.
    {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20},
     "([$0010.W,A0],D0.L*4,$00000020.L)"},
    {{0x4A, 0xB0, 0x03, 0x33, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x08},
     "([$00001000.L,A0,D0.W*2],$00000008.L)"},
    {{0x4A, 0xB0, 0x03, 0x37, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x08},
     "([$00001000.L,A0],D0.W*2,$00000008.L)"},
    {{0x4A, 0xB0, 0x0D, 0x25, 0xFF, 0xF0}, "([-$0010.W,A0],D0.L*4)"},
    {{0x4A, 0xB1, 0x01, 0x51}, "([0,A1])"},
    {{0x4A, 0xB0, 0x19, 0x95}, "([0],D1.L)"},
    {{0x4A, 0xB1, 0x01, 0x63, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04}, "([$0010.W,A1],$00000004.L)"},
    // Every displacement the bytes hold is written with its size, even 0:
    // an assembler would choose a shorter form for the value alone.
    {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}, "([$0010.W,A0],D0.L*4,$00000000.L)"},
    {{0x4A, 0xB0, 0x0D, 0x26, 0x00, 0x10, 0x00, 0x20}, "([$0010.W,A0],D0.L*4,$0020.W)"},
    {{0x4A, 0xB0, 0x01, 0x20, 0x00, 0x10}, "($0010.W,A0,D0.W)"},
    // No memory indirection.
    {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x7F}, "($0000007F.L,A0,D0.W)"},
    {{0x4A, 0xB0, 0x01, 0x30, 0xFF, 0xFF, 0xFF, 0x80}, "(-$00000080.L,A0,D0.W)"},
    {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x80}, "($00000080.L,A0,D0.W)"},
    {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x00}, nullptr},
    {{0x4A, 0xB0, 0x15, 0x30, 0x00, 0x00, 0x01, 0x00}, "($00000100.L,A0,D1.W*4)"},
    {{0x4A, 0xB0, 0x01, 0x60, 0x00, 0x10}, "($0010.B,A0)"},
    {{0x4A, 0xB1, 0x01, 0x70, 0x00, 0x01, 0x23, 0x45}, "($00012345.L,A1)"},
    {{0x4A, 0xB1, 0x01, 0x70, 0x00, 0x00, 0x00, 0x00}, "($00000000.L,A1)"},
    {{0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x01, 0x23, 0x45}, "(D0.L*4,$00012345.L)"},
    {{0x4A, 0xB0, 0x11, 0x90}, "(D1.W,0)"},
    {{0x41, 0xFB, 0x09, 0x30, 0x00, 0x00, 0x00, 0x7F}, "($0000007F.L,PC,D0.L)"},
    {{0x41, 0xFB, 0x01, 0x35, 0xFF, 0xFF, 0xFF, 0xF0}, "([-$00000010.L,PC],D0.W)"},
    // Refused: reserved base size, bit 3, I/IS 4, null base beside a
    // base and an index, both base and index suppressed without
    // indirection, a suppressed PC base, an index field beside a
    // suppressed index, a null or PC base with IS and no indirection, a
    // suppressed base of 0 without indirection.
    {{0x4A, 0xB0, 0x01, 0x00}, nullptr},
    {{0x4A, 0xB0, 0x01, 0x18}, nullptr},
    {{0x4A, 0xB0, 0x01, 0x14}, nullptr},
    {{0x4A, 0xB0, 0x01, 0x10}, nullptr},
    {{0x4A, 0xB0, 0x01, 0xD0}, nullptr},
    {{0x41, 0xFB, 0x09, 0xB0, 0x00, 0x00, 0x00, 0x7F}, nullptr},
    {{0x4A, 0xB0, 0x11, 0x51}, nullptr},
    {{0x4A, 0xB0, 0x01, 0x50}, nullptr},
    {{0x41, 0xFB, 0x01, 0x70, 0x00, 0x01, 0x00, 0x00}, nullptr},
    {{0x4A, 0xB0, 0x01, 0xB0, 0x00, 0x00, 0x00, 0x00}, nullptr},
};

TEST(EaSyntax, FullFormatFormsAndRefusals) {
  const Fixture f;
  for (const auto& c : kFullCases) {
    // Decoded once per row and shared by the seven processors, so the processor passed to render
    // is all that differs between the inner checks.
    const DecodedInstruction insn = decode(c.bytes);
    for (const CpuModel cpu : kAllCpus) {
      const Rendered r = f.render(insn, cpu);
      // A row with no text must be refused on the 68020 class as well; a row with text must be
      // refused on the 68000, 68010 and ColdFire, whatever its bytes.
      const bool expect = c.text != nullptr && is_68020_class(cpu);
      EXPECT_EQ(r.accepted, expect) << (c.text ? c.text : "refused case")
                                    << " cpu " << static_cast<int>(cpu);
      if (expect) {
        EXPECT_EQ(r.text, c.text);
      }
    }
  }
}

// An operand's bytes, the letter case of the listing and the text it gets.
struct CaseText {
  std::vector<std::uint8_t> bytes;
  bool lower;
  const char* text;
};

// For an assembler that picks the displacement form from the value (GNU
// as), a suppressed index is named: ($0000000C.L,A1) alone would come back
// as 12(A1), two bytes shorter. Only the forms with a suppressed index
// change; GNU as keeps each text as the same bytes.
TEST(EaSyntax, SuppressedIndexNamedForAnAssemblerThatPicksTheForm) {
  const Fixture f;
  // Naming the index also changes the size letter of a word base: $0160 $0010 is ($0010.B,A0) in
  // the table above and ($0010.W,A0,ZD0) here.
  const CaseText cases[] = {
      {{0x4A, 0xB1, 0x01, 0x70, 0x00, 0x00, 0x00, 0x0C}, false, "($0000000C.L,A1,ZD0)"},
      {{0x4A, 0xB1, 0x01, 0x70, 0x00, 0x00, 0x00, 0x00}, false, "($00000000.L,A1,ZD0)"},
      {{0x4A, 0xB0, 0x01, 0x60, 0x00, 0x10}, false, "($0010.W,A0,ZD0)"},
      {{0x4A, 0xB0, 0x01, 0x60, 0xFF, 0xF0}, true, "(-$0010.W,a0,zd0)"},
      // An index, a suppressed base or memory indirection: as before.
      {{0x4A, 0xB0, 0x15, 0x30, 0x00, 0x00, 0x01, 0x00}, false, "($00000100.L,A0,D1.W*4)"},
      {{0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x01, 0x23, 0x45}, false, "(D0.L*4,$00012345.L)"},
      {{0x4A, 0xB1, 0x01, 0x51}, false, "([0,A1])"},
  };
  // Written for the assembler's MRI mode, which takes $ as the hexadecimal sign, so the rendered
  // text goes in without any change.
  std::string source = "    OPT P=68020\n    SECTION TEXT\n";
  std::vector<std::uint8_t> expected;
  for (const auto& c : cases) {
    // The last argument turns on the naming of a suppressed index; the fourth leaves A7 under its
    // number.
    const Rendered r = f.render(decode(c.bytes), CpuModel::M68030, c.lower, false, true);
    ASSERT_TRUE(r.accepted) << c.text;
    EXPECT_EQ(r.text, c.text);
    source += fmt::format("    TST.L     {}\n", r.text);
    // The bytes of all rows are joined in source order, so one form assembled to another length
    // shifts everything behind it and fails the final comparison.
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
  }
  // Asked for after the loop, so the text comparisons run before the assembler is needed.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto path = dir / "forms.s";
  ASSERT_TRUE(vq::testing::write_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  const std::string obj = vq::testing::shell_quote((dir / "forms.o").string());
  const std::string bin = vq::testing::shell_quote((dir / "forms.bin").string());
  // A raw binary holds the contents of loadable sections, so TEXT is given the alloc, load and
  // contents flags to be certain its bytes are written out. The two commands are joined with && so
  // that a failed assembly fails the whole step.
  ASSERT_TRUE(vq::testing::run_shell("m68k-linux-gnu-as --mri -m68020 -o " + obj + " " +
                                     vq::testing::shell_quote(path.string()) +
                                     " && m68k-linux-gnu-objcopy -O binary -j TEXT --set-section-flags "
                                     "TEXT=alloc,load,contents " + obj + " " + bin))
      << source;
  const auto assembled = vq::testing::read_file(dir / "forms.bin");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(*assembled, expected) << source;
}

TEST(EaSyntax, BriefFormScaleNeeds68020) {
  const Fixture f;
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
    // True when the extension word asks for a factor of 2, 4 or 8. In $1200 bits 10 and 9 are 01,
    // which is a factor of 2; in $0008 they are 00, a factor of 1, and no factor is written.
    bool scaled;
  };
  const Case cases[] = {
      {{0x4A, 0xB0, 0x12, 0x00}, "(A0,D1.W*2)", true},
      {{0x4A, 0xB0, 0x1A, 0xFE}, "-2(A0,D1.L*2)", true},
      {{0x4A, 0xB0, 0x16, 0x10}, "$10(A0,D1.W*8)", true},
      {{0x4A, 0xB7, 0x00, 0x08}, "8(A7,D0.W)", false},
      {{0x4A, 0xB0, 0xF8, 0x80}, "-$80(A0,A7.L)", false},
  };
  for (const auto& c : cases) {
    const DecodedInstruction insn = decode(c.bytes);
    for (const CpuModel cpu : kAllCpus) {
      // The scale bits matter just for these two: ColdFire accepts the scaled rows here while it
      // refuses the full format.
      const bool old = cpu == CpuModel::M68000 || cpu == CpuModel::M68010;
      const Rendered r = f.render(insn, cpu);
      ASSERT_EQ(r.accepted, !(old && c.scaled)) << c.text << " cpu " << static_cast<int>(cpu);
      if (r.accepted) {
        EXPECT_EQ(r.text, c.text);
      }
    }
  }
  // PC-indexed brief operands come back as text.
  const DecodedInstruction pc = decode({0x41, 0xFB, 0xF2, 0x06});
  const Rendered r = f.render(pc, CpuModel::M68020, false, true);
  ASSERT_TRUE(r.accepted);
  // The PC counts from the extension word, two bytes into the instruction, so a displacement of 6
  // becomes *+8 relative to the instruction's start. The index $F2 is A7, word, scale 2, and is
  // written SP because that name was asked for.
  EXPECT_EQ(r.text, "*+8(PC,SP.W*2)");
  // The same operand has a scale of 2, so the 68000 refuses it just as it does the scaled forms on
  // an address register.
  EXPECT_FALSE(f.render(pc, CpuModel::M68000).accepted);
}

TEST(EaSyntax, StackPointerNameAndLowerCase) {
  const Fixture f;
  const CaseText cases[] = {
      {{0x4A, 0xB7, 0x00, 0x08}, false, "8(SP,D0.W)"},
      {{0x4A, 0xB0, 0xF0, 0x00}, false, "(A0,SP.W)"},
      // The full format writes its index A7 by number, its base as SP.
      {{0x4A, 0xB7, 0xF1, 0x30, 0x00, 0x01, 0x23, 0x45}, false, "($00012345.L,SP,A7.W)"},
      {{0x4A, 0xB7, 0xF1, 0x30, 0x00, 0x01, 0x23, 0x45}, true, "($00012345.L,sp,a7.w)"},
      // Lower case keeps suffixes and base displacement digits upper case;
      // long absolute values follow the listing's case.
      {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x1A, 0x00, 0x01, 0xAB, 0xCD}, true,
       "([$001A.W,a0],d0.l*4,$0001abcd.L)"},
      {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x7F}, true, "($0000007F.L,a0,d0.w)"},
      {{0x4A, 0xB0, 0x01, 0x60, 0x00, 0x1A}, true, "($001A.B,a0)"},
      {{0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x01, 0xAB, 0xCD}, true, "(d0.l*4,$0001abcd.L)"},
      {{0x41, 0xFB, 0x09, 0x30, 0x00, 0x00, 0x00, 0x7F}, true, "($0000007F.L,pc,d0.l)"},
  };
  for (const auto& c : cases) {
    // The stack pointer name is on for every row, so the differences between SP and A7 below come
    // from the form and not from the flag.
    const Rendered r = f.render(decode(c.bytes), CpuModel::M68030, c.lower, true);
    ASSERT_TRUE(r.accepted) << c.text;
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(EaSyntax, TruncatedExtensionsAreRefusedWithoutReadingPastTheBytes) {
  const Fixture f;
  struct Case {
    std::vector<std::uint8_t> bytes;
    // The length the instruction claims, which is the limit the renderer has to respect.
    std::uint8_t length;
    // Where the extension word is looked for. At $FFFFFFFF, adding the two bytes of a word in 32
    // bits gives 1, which would pass a plain comparison with the length of 4.
    std::uint32_t offset;
  };
  const Case cases[] = {
      {{0x4A, 0xB0}, 2, 2},                                // no extension word
      {{0x4A, 0xB0, 0x01, 0x30}, 4, 2},                    // long base missing
      {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00}, 6, 2},        // half a long base
      {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10}, 6, 2},        // outer missing
      {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x00}, 8, 2},
      {{0x4A, 0xB0, 0x12, 0x00}, 4, 3},                    // word straddles the end
      {{0x4A, 0xB0, 0x12, 0x00}, 4, 0xFFFFFFFF},           // offset wraps
  };
  for (const auto& c : cases) {
    // Decoded from a complete ten-byte instruction so that the operand is a genuine indexed one; a
    // refusal then has to come from the shortened bytes.
    DecodedInstruction insn = decode({0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20});
    // Cleared before the short bytes are copied in, because the copy replaces just the front and
    // the old displacements would otherwise remain behind it.
    insn.bytes.fill(0);
    std::copy(c.bytes.begin(), c.bytes.end(), insn.bytes.begin());
    insn.length = c.length;
    const EaContext ctx{insn, CpuModel::M68030,
                        ValueContext{f.labels, f.targets, f.line, kAddress, false, nullptr}, false};
    std::optional<std::string> text;
    EXPECT_FALSE(format_effective_address(ctx, text, c.offset, insn.operands[0]))
        << "length " << int(c.length) << " offset " << c.offset;
    // A refusal must leave the text unset, so a caller can't pick up half an operand.
    EXPECT_FALSE(text);
  }
  // A length claimed beyond the stored bytes is read no further than them.
  DecodedInstruction insn = decode({0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x7F});
  // More than the array holds, so the length alone can't serve as the reading limit.
  insn.length = 200;
  const EaContext ctx{insn, CpuModel::M68030,
                      ValueContext{f.labels, f.targets, f.line, kAddress, false, nullptr}, false};
  std::optional<std::string> text;
  // The offset names the last stored byte: one byte is left where a word needs two, so the operand
  // must be refused even though the claimed length of 200 would allow the read.
  EXPECT_FALSE(format_effective_address(ctx, text, vq::m68k::kMaxInstructionBytes - 1,
                                        insn.operands[0]));
}

TEST(EaSyntax, OperandsOtherThanIndexedAreRefusedInFullFormat) {
  const Fixture f;
  DecodedInstruction insn = decode({0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x7F});
  const EaContext ctx{insn, CpuModel::M68030,
                      ValueContext{f.labels, f.targets, f.line, kAddress, false, nullptr}, false};
  std::optional<std::string> text;
  // The bytes still hold a valid full-format word; the operand kind alone causes the refusal, as
  // the next check with the same context and the indexed operand shows.
  EXPECT_FALSE(format_effective_address(ctx, text, 2, vq::m68k::AddrDisp{0, 4}));
  EXPECT_TRUE(format_effective_address(ctx, text, 2, insn.operands[0]));
}

TEST(EaSyntax, RelocatedSuppressedBaseTakesItsName) {
  ProgramSymbol table[] = {{"TABLE", kAddress + 0x40, 0, true, SymbolSegment::Data}};
  const SymbolLabels labels =
      build_symbol_labels(table, kAddress, static_cast<std::int32_t>(kAddress));
  const LabelTargets targets;
  LineContext line;
  // Says that relocations are known for this line. With no position recorded yet, the displacement
  // counts as a plain number even though a symbol lies at that offset.
  line.has_relocation_info = true;
  // (D0.L*4,bd) with bd = $40, an offset from the section base.
  const DecodedInstruction insn = decode({0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x00, 0x00, 0x40});
  // Takes the line as a parameter so that the same instruction can be rendered before and after
  // the relocation is added.
  const auto render = [&](const LineContext& l) {
    const EaContext ctx{insn, CpuModel::M68030,
                        ValueContext{labels, targets, l, kAddress, false, nullptr}, false};
    std::optional<std::string> text;
    EXPECT_TRUE(format_effective_address(ctx, text, 2, insn.operands[0]));
    return text.value_or("");
  };
  EXPECT_EQ(render(line), "(D0.L*4,$00000040.L)");
  // The position is that of the displacement's own bytes: two for the opcode and two for the
  // extension word put it at +4. The value $40 added to the base gives $10040, where TABLE lies,
  // so the name replaces the number and keeps the .L size.
  line.relocation_positions.insert(kAddress + 4);
  EXPECT_EQ(render(line), "(D0.L*4,TABLE.L)");
}

TEST(EaSyntax, NumberForms) {
  // Magnitudes below ten are decimal and the rest hexadecimal, with the sign in front of the $:
  // -300 is -$12C. INT32_MIN is the edge case, since its magnitude $80000000 does not fit a signed
  // 32-bit number.
  const std::pair<std::int32_t, const char*> asm_ints[] = {
      {9, "9"},       {10, "$A"},    {-9, "-9"},     {-10, "-$A"},        {32768, "$8000"},
      {0, "0"},       {-300, "-$12C"}, {0x7FFFFFFF, "$7FFFFFFF"}, {INT32_MIN, "-$80000000"}};
  for (const auto& [value, text] : asm_ints) {
    std::string out;
    write_asm_int(out, value);
    EXPECT_EQ(out, text) << value;
  }
  // Displacements are padded to the full width of their size, four digits for a word and eight for
  // a long, with the magnitude after the sign.
  EXPECT_EQ(format_word_displacement(0x10), "$0010");
  EXPECT_EQ(format_word_displacement(-0x10), "-$0010");
  EXPECT_EQ(format_word_displacement(-0x8000), "-$8000");
  EXPECT_EQ(format_long_displacement(0x12345), "$00012345");
  EXPECT_EQ(format_long_displacement(-0x80), "-$00000080");
  EXPECT_EQ(format_long_displacement(INT32_MIN), "-$80000000");

  std::string rel;
  // The target comes first and the reference address second, and the text is appended. Distances
  // are decimal here even from ten up, and zero keeps its plus sign.
  format_relative_offset(rel, kAddress - 6, kAddress);
  rel += ' ';
  format_relative_offset(rel, kAddress + 10, kAddress);
  rel += ' ';
  format_relative_offset(rel, kAddress, kAddress);
  EXPECT_EQ(rel, "*-6 *+10 *+0");
}

TEST(EaSyntax, AbsoluteSuffixForms) {
  struct Case {
    bool lower;
    bool parens;
    const char* short_text;
    const char* long_text;
  };
  const Case cases[] = {
      {false, true, "($FFFF8240).W", "($FFFF8240).L"},
      {false, false, "$FFFF8240.W", "$FFFF8240.L"},
      {true, true, "($ffff8240).w", "($ffff8240).l"},
      {true, false, "$ffff8240.w", "$ffff8240.l"},
  };
  for (const auto& c : cases) {
    std::string address;
    // The digits get their letter case here, before a suffix is added. $FFFF8240 suits both sizes,
    // because the word $8240 sign-extends to that same address.
    write_absolute_address(address, 0xFFFF8240, c.lower);
    std::string s;
    with_abs_short_suffix(s, c.lower, c.parens, address);
    EXPECT_EQ(s, c.short_text);
    std::string l;
    with_abs_long_suffix(l, c.lower, c.parens, address);
    EXPECT_EQ(l, c.long_text);
  }
  std::string lowered;
  // This variant also lowers the name itself when lower case is on; with it off, as in the next
  // call, the name is kept.
  with_abs_short_suffix_lowered(lowered, true, true, "VBL_Q");
  EXPECT_EQ(lowered, "(vbl_q).w");
  std::string kept;
  with_abs_short_suffix_lowered(kept, false, false, "VBL_Q");
  EXPECT_EQ(kept, "VBL_Q.W");
  std::string small;
  // Unlike a displacement, an address is not padded with zeros.
  write_absolute_address(small, 0x4F2, false);
  EXPECT_EQ(small, "$4F2");
}

TEST(EaSyntax, RegisterPiecesAndSimpleModes) {
  // The order of the two flags differs between the helpers: here the stack pointer name comes
  // before the letter case, while format_pack_operand and format_register_memory_operand take the
  // letter case first. Both are plain bools, so a swap compiles without complaint.
  EXPECT_EQ(address_register_name(true, false, 7), "SP");
  EXPECT_EQ(address_register_name(true, true, 7), "sp");
  EXPECT_EQ(address_register_name(false, false, 7), "A7");
  EXPECT_EQ(address_register_name(true, true, 3), "a3");
  EXPECT_EQ(data_register_name(false, 5), "D5");
  EXPECT_EQ(fp_register_name(true, 2), "fp2");
  // The values are register kind (0 data, 1 address), number, size (0 word, 1 long) and scale.
  // Scale 1 writes no factor, and there is no stack pointer flag, so A7 keeps its number.
  EXPECT_EQ(format_index_register(vq::m68k::IndexReg{0, 3, 0, 4, false}, false), "D3.W*4");
  EXPECT_EQ(format_index_register(vq::m68k::IndexReg{1, 0, 1, 1, false}, true), "a0.l");
  EXPECT_EQ(format_index_register(vq::m68k::IndexReg{1, 7, 1, 1, false}, false), "A7.L");
  // An absent index gives no value at all, which a caller can tell from an empty name.
  EXPECT_FALSE(format_index_register(vq::m68k::IndexReg::none(), false));

  EXPECT_EQ(format_pack_operand(false, false, vq::m68k::DataReg{1}), "D1");
  EXPECT_EQ(format_pack_operand(true, false, vq::m68k::AddrPreDec{2}), "-(a2)");
  EXPECT_EQ(format_pack_operand(false, true, vq::m68k::AddrPreDec{7}), "-(SP)");
  EXPECT_EQ(format_pack_operand(true, true, vq::m68k::AddrPreDec{7}), "-(sp)");
  // Neither a data register nor predecrement, so the result is an empty string.
  EXPECT_EQ(format_pack_operand(false, false, vq::m68k::AddrInd{1}), "");

  struct Case {
    vq::m68k::Operand operand;
    bool lower;
    bool sp;
    const char* text;
  };
  // A displacement of 0 is still written, since 0(A6) and (A6) are different addressing modes.
  // Hexadecimal digits stay upper case in $1A(a5) although the register name is lowered.
  const Case cases[] = {
      {vq::m68k::AddrInd{7}, false, true, "(SP)"},
      {vq::m68k::AddrPostInc{2}, true, false, "(a2)+"},
      {vq::m68k::AddrPreDec{7}, false, false, "-(A7)"},
      {vq::m68k::AddrDisp{6, 0}, false, false, "0(A6)"},
      {vq::m68k::AddrDisp{6, -4}, false, false, "-4(A6)"},
      {vq::m68k::AddrDisp{5, 0x1A}, true, false, "$1A(a5)"},
      {vq::m68k::AddrIdx{vq::m68k::kSuppressedBase, {0, 2, 1, 1, false}, 6, {}, false}, false,
       false, "6(D2.L)"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(format_register_memory_operand(out, c.operand, c.lower, c.sp)) << c.text;
    EXPECT_EQ(out, c.text);
  }
  std::string named;
  // The supplied name takes the place of the number 12; the register part is written as before.
  ASSERT_TRUE(format_register_memory_operand(named, vq::m68k::AddrDisp{4, 12}, false, false,
                                             "ob_next"));
  EXPECT_EQ(named, "ob_next(A4)");
  std::string none;
  // An absolute address has no register, so it is refused, and the output string must stay
  // untouched.
  EXPECT_FALSE(format_register_memory_operand(none, vq::m68k::AbsLong{4}, false, false));
  EXPECT_TRUE(none.empty());
}

TEST(EaSyntax, RegisterRanges) {
  struct Case {
    std::vector<std::uint8_t> regs;
    const char* text;
  };
  // Neighbouring numbers join into a run and runs are separated by slashes: 0, 1, 2, 3, 5 gives
  // D0-D3/D5. Two neighbours are enough for a range, as D1-D2 shows.
  const Case cases[] = {
      {{0, 1, 2, 3, 5}, "D0-D3/D5"}, {{7}, "D7"}, {{0, 2, 4, 6}, "D0/D2/D4/D6"},
      {{1, 2}, "D1-D2"},             {{0, 1, 2, 3, 4, 5, 6, 7}, "D0-D7"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(format_register_ranges(out, c.regs, "D"));
    EXPECT_EQ(out, c.text);
  }
  // Filled beforehand so that an empty list can be seen to add nothing and remove nothing.
  std::string out = "x";
  EXPECT_FALSE(format_register_ranges(out, {}, "A"));
  EXPECT_EQ(out, "x");
}

// Builds an immediate from its bytes in instruction order, highest first. The count is taken from
// the list, so a row must supply the full width of its format; a byte immediate takes two, because
// it occupies a whole word in the instruction stream.
FpuImmediate imm(FpuFormat format, std::vector<std::uint8_t> bytes) {
  FpuImmediate i;
  i.format = format;
  i.count = static_cast<std::uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), i.bytes.begin());
  return i;
}

TEST(EaSyntax, FpuImmediates) {
  struct Case {
    FpuImmediate value;
    // The text with raw output off: decimal for finite singles and doubles, hexadecimal for the
    // rest.
    const char* text;
    // The text with raw output on. Floating formats become 32-bit groups in braces, while byte,
    // word and long immediates look the same either way.
    const char* raw;
  };
  // Singles are widened to double before they are written, which is why $3DCCCCCD shows as
  // 0.10000000149011612 and not as 0.1. $C2C80000 has its sign set, exponent 6 and fraction
  // 1.5625, so it is -1.5625 * 64 = -100. Large and small values are written out in full, without
  // an exponent.
  const Case cases[] = {
      // A whole number keeps its point: "#1" is the integer 1 to an
      // assembler, and "#-0" is +0.
      {imm(FpuFormat::Single, {0x3F, 0x80, 0, 0}), "#1.0", "#{$3F800000}"},
      {imm(FpuFormat::Single, {0x3D, 0xCC, 0xCC, 0xCD}), "#0.10000000149011612", "#{$3DCCCCCD}"},
      {imm(FpuFormat::Single, {0xC2, 0xC8, 0, 0}), "#-100.0", "#{$C2C80000}"},
      {imm(FpuFormat::Single, {0, 0, 0, 0}), "#0.0", "#{$00000000}"},
      {imm(FpuFormat::Single, {0x80, 0, 0, 0}), "#-0.0", "#{$80000000}"},
      {imm(FpuFormat::Double, {0x80, 0, 0, 0, 0, 0, 0, 0}), "#-0.0", "#{$80000000,$00000000}"},
      {imm(FpuFormat::Double, {0x40, 0, 0, 0, 0, 0, 0, 0}), "#2.0", "#{$40000000,$00000000}"},
      {imm(FpuFormat::Single, {0x42, 0xF6, 0xE9, 0x79}), "#123.45600128173828", "#{$42F6E979}"},
      {imm(FpuFormat::Double, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}), "#1.5", "#{$3FF80000,$00000000}"},
      {imm(FpuFormat::Double, {0x44, 0x9B, 0x87, 0x50, 0x6A, 0x3E, 0x7B, 0x0D}),
       "#32500000000000000000000.0", "#{$449B8750,$6A3E7B0D}"},
      {imm(FpuFormat::Double, {0xBF, 0x20, 0x62, 0x4D, 0xD2, 0xF1, 0xA9, 0xFC}), "#-0.000125",
       "#{$BF20624D,$D2F1A9FC}"},
      // Infinities and NaNs have no decimal form.
      {imm(FpuFormat::Single, {0x7F, 0x80, 0, 0}), "#{$7F800000}", "#{$7F800000}"},
      {imm(FpuFormat::Double, {0x7F, 0xF8, 0, 0, 0, 0, 0, 1}), "#{$7FF80000,$00000001}",
       "#{$7FF80000,$00000001}"},
      {imm(FpuFormat::Byte, {0x00, 0x12}), "#$12", "#$12"},
      {imm(FpuFormat::Byte, {0xFF, 0x12}), "#$FF12", "#$FF12"},
      {imm(FpuFormat::Word, {0xAB, 0xCD}), "#$ABCD", "#$ABCD"},
      {imm(FpuFormat::Long, {0xDE, 0xAD, 0xBE, 0xEF}), "#$DEADBEEF", "#$DEADBEEF"},
      {imm(FpuFormat::Extended, {0x40, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}),
       "#{$40000000,$80000000,$00000001}", "#{$40000000,$80000000,$00000001}"},
      {imm(FpuFormat::Packed, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
       "#{$00000001,$00000000,$00000000}", "#{$00000001,$00000000,$00000000}"},
  };
  for (const auto& c : cases) {
    // Begins with a character already in place, to show that the formatter appends instead of
    // replacing.
    std::string text = "<";
    format_fpu_immediate(text, c.value, false);
    EXPECT_EQ(text, std::string("<") + c.text);
    std::string raw;
    format_fpu_immediate(raw, c.value, true);
    EXPECT_EQ(raw, c.raw);
  }
  // GNU as refuses the braced form and takes one number of the operand's
  // width as its bits; the integer formats keep their values.
  const Case bit_patterns[] = {
      {imm(FpuFormat::Single, {0x7F, 0x80, 0, 0}), "#$7F800000", "#$7F800000"},
      {imm(FpuFormat::Single, {0x3F, 0x80, 0, 0}), "#1.0", "#$3F800000"},
      {imm(FpuFormat::Double, {0xFF, 0xF8, 0, 0, 0, 0, 0, 1}), "#$FFF8000000000001", "#$FFF8000000000001"},
      {imm(FpuFormat::Extended, {0x7F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}), "#$7FFF00008000000000000000",
       "#$7FFF00008000000000000000"},
      {imm(FpuFormat::Packed, {0, 0, 0, 1, 0x50, 0, 0, 0, 0, 0, 0, 0}), "#$000000015000000000000000",
       "#$000000015000000000000000"},
      {imm(FpuFormat::Long, {0xDE, 0xAD, 0xBE, 0xEF}), "#$DEADBEEF", "#$DEADBEEF"},
      {imm(FpuFormat::Byte, {0x00, 0x12}), "#$12", "#$12"},
  };
  for (const auto& c : bit_patterns) {
    std::string text;
    // With raw output off the bit pattern is the fallback for what has no decimal text here, such
    // as an infinity, an extended or a packed value; 1.0 stays #1.0.
    format_fpu_immediate(text, c.value, false, FpuRawForm::BitPattern);
    EXPECT_EQ(text, c.text);
    std::string raw;
    format_fpu_immediate(raw, c.value, true, FpuRawForm::BitPattern);
    EXPECT_EQ(raw, c.raw);
  }
  // The decimal text reads back to the very same value.
  for (const std::uint32_t bits : {0x3DCCCCCDu, 0x00000001u, 0x7F7FFFFFu, 0x80000000u}) {
    // The four patterns are an inexact fraction, the smallest subnormal, the largest finite single
    // and negative zero. The bytes are split off from the top to match the order that imm expects.
    const auto value = imm(FpuFormat::Single, {static_cast<std::uint8_t>(bits >> 24),
                                               static_cast<std::uint8_t>(bits >> 16),
                                               static_cast<std::uint8_t>(bits >> 8),
                                               static_cast<std::uint8_t>(bits)});
    std::string text;
    format_fpu_immediate(text, value, false);
    ASSERT_EQ(text.front(), '#');
    // Holds even for the extremes: the smallest single, near 1.4e-45, has to be written with all
    // its leading zeros.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Skips the # before parsing. Each single is exact as a double, so equality is the right test
    // and no tolerance is needed. The two zeros compare equal, so the sign of -0.0 is held by the
    // text table above.
    EXPECT_EQ(std::strtod(text.c_str() + 1, nullptr), *fpu_immediate_as_float(value)) << text;
  }
}

// The forms an assembler keeps at the encoded sizes assemble back to the
// same bytes. (Unsuffixed displacements that fit in a word are shortened by
// the GNU assembler, so those forms are held to their exact text above.)
TEST(EaSyntax, FormsReassembleWithTheGnuAssembler) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool lower;
    bool sp;
  };
  // Several rows use $00012345 as a displacement because it does not fit in 16 bits, so the
  // assembler has no shorter form to choose.
  const Case cases[] = {
      {{0x4A, 0xB0, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x01, 0x23, 0x45}, false, false},
      {{0x4A, 0xB0, 0x03, 0x33, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x23, 0x45}, false, false},
      {{0x4A, 0xB0, 0x03, 0x37, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x23, 0x45}, true, false},
      {{0x4A, 0xB0, 0x0D, 0x25, 0xFF, 0xF0}, false, false},
      {{0x4A, 0xB1, 0x01, 0x51}, false, false},
      {{0x4A, 0xB0, 0x19, 0x95}, true, false},
      {{0x4A, 0xB0, 0x01, 0x30, 0x00, 0x00, 0x00, 0x7F}, false, false},
      {{0x4A, 0xB0, 0x01, 0x30, 0xFF, 0xFF, 0xFF, 0x80}, false, false},
      {{0x4A, 0xB1, 0x01, 0x70, 0x00, 0x01, 0x23, 0x45}, false, false},
      {{0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x01, 0x23, 0x45}, false, false},
      {{0x4A, 0xB0, 0x11, 0x90}, false, false},
      {{0x4A, 0xB7, 0xF1, 0x30, 0x00, 0x01, 0x23, 0x45}, false, true},
      {{0x4A, 0xB7, 0x01, 0x71, 0x00, 0x01, 0x23, 0x45}, true, true},
      {{0x41, 0xFB, 0x09, 0x30, 0x00, 0x00, 0x00, 0x7F}, false, false},
      {{0x41, 0xFB, 0x01, 0x35, 0xFF, 0xFF, 0xFF, 0xF0}, false, false},
      {{0x4A, 0xB0, 0x12, 0x00}, false, false},
      {{0x4A, 0xB7, 0x00, 0x08}, true, true},
      {{0x4A, 0xB0, 0xF8, 0x80}, false, false},
  };
  const Fixture f;
  std::string source;
  std::vector<std::uint8_t> expected;
  for (const auto& c : cases) {
    const DecodedInstruction insn = decode(c.bytes);
    const Rendered r = f.render(insn, CpuModel::M68030, c.lower, c.sp);
    ASSERT_TRUE(r.accepted);
    std::string operand;
    for (const char ch : r.text) {
      // This run does not use MRI mode, so the $ sign is rewritten as 0x before the text goes to
      // the assembler.
      if (ch == '$') {
        operand += "0x";
      } else {
        operand += ch;
      }
    }
    // The opcode's first byte tells the two instructions apart. $41FB encodes A0 as the
    // destination, so the LEA line has to name a0 to give the same opcode back.
    source += c.bytes[0] == 0x41 ? " lea " + operand + ",a0\n" : " tst.l " + operand + "\n";
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
  }
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz_ea_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the assembler opens it.
  std::ofstream(dir / "forms.s") << source;
  // Register names are rendered without a percent sign, so the assembler has to be told that the
  // prefix is optional. The processor matches the one used for rendering.
  const std::string cmd = "m68k-linux-gnu-as -m68030 --register-prefix-optional -o '" +
                          (dir / "forms.o").string() + "' '" + (dir / "forms.s").string() +
                          "' && m68k-linux-gnu-objcopy -O binary -j .text '" +
                          (dir / "forms.o").string() + "' '" + (dir / "forms.bin").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << source;
  const auto assembled = vq::testing::read_file(dir / "forms.bin");
  // Removed after the bytes are in memory and before they are checked, so a failed comparison
  // leaves no files behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(*assembled, expected) << source;
}

}  // namespace
}  // namespace zuviz
