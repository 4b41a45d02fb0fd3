/*
 * Checks the exact listing text of FPU and ColdFire MAC instructions, from literal encodings to
 * literal lines. FPU cases go through Fixture::render, which decodes the bytes and hands the
 * result to the instruction writer; the table of MAC forms skips the decoder and fills a record
 * with raw bytes in mac_insn. Two round-trip tests then write a whole series of instructions as
 * source, collect the same bytes in the same order, and have GNU as prove that the text means
 * those bytes. Decoder settings and writer options are separate, so a case can be decoded and
 * still be refused by the writer.
 */
#include "render/fpu_text.hpp"
#include "render/insn_text.hpp"
#include "render/mac_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "labels/symbol_labels.hpp"
#include "render/dialects.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// Decoding starts at this address. Branch targets in the expected texts are relative to their
// instruction, as in *+6, so the value itself does not show up in them.
constexpr std::uint32_t kFpuTextBase = 0x00010000;

// Labels come from an empty symbol table and there are no label targets, so operands are written
// as plain numbers or distances. The two decode_ members steer the decoder alone; what the writer
// accepts is set in options, and a test that changes the processor may have to change both.
struct Fixture {
  SymbolLabels labels = build_symbol_labels({}, kFpuTextBase, static_cast<std::int32_t>(kFpuTextBase));
  LabelTargets targets;
  LineContext line;
  InstructionTextOptions options;
  m::CpuModel decode_cpu = m::CpuModel::M68030;
  m::FpuKind decode_fpu = m::FpuKind::M68882;

  // The length check catches a case whose bytes do not make up exactly one instruction, for which
  // the text comparison would mislead. Both checks are non-fatal, so the text written so far is
  // still returned and the caller's comparison runs too. The error message is evaluated only when
  // the check on r fails.
  std::string render(const Bytes& bytes) const {
    const auto insn = m::decode_instruction(bytes, kFpuTextBase, decode_cpu, decode_fpu);
    EXPECT_EQ(insn.length, bytes.size()) << insn.mnemonic;
    std::string out;
    const auto r = format_instruction(out, insn, labels, targets, line, kFpuTextBase, nullptr, options);
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }
};

struct FpuTextCase {
  const char* name;
  Bytes bytes;
  const char* expected;
};

TEST(FpuText, FormsByKind) {
  Fixture f;
  // The fields of the second word explain many rows. $0522 has 1 in bits 12-10, 2 in bits 9-7 and
  // operation $22, hence FADD from FP1 to FP2. In $6C7D the low seven bits, $7D, are a signed
  // k-factor, -3; in $7C20 bits 6-4 name the register instead, D2. Branch displacements count from
  // the word after the opcode, so 4 gives *+6, but FDBcc counts from its displacement word, so 0
  // gives *+4.
  const FpuTextCase cases[] = {
      {"register to register", {0xF2, 0x00, 0x05, 0x22}, "FADD.X    FP1,FP2"},
      {"FSINCOS register", {0xF2, 0x00, 0x05, 0xB2}, "FSINCOS.X  FP1,FP2:FP3"},
      {"FSINCOS memory", {0xF2, 0x10, 0x45, 0xB2}, "FSINCOS.S  (A0),FP2:FP3"},
      {"FTST register", {0xF2, 0x00, 0x04, 0x3A}, "FTST.X    FP1"},
      {"FTST memory", {0xF2, 0x00, 0x40, 0x3A}, "FTST.L    D0"},
      {"long immediate", {0xF2, 0x3C, 0x41, 0x22, 0x00, 0x00, 0x00, 0x12}, "FADD.L    #$00000012,FP2"},
      {"single immediate", {0xF2, 0x3C, 0x45, 0x22, 0x3F, 0xC0, 0x00, 0x00}, "FADD.S    #1.5,FP2"},
      {"indexed source", {0xF2, 0x30, 0x48, 0x80, 0x14, 0x08}, "FMOVE.X   8(A0,D1.W*4),FP1"},
      // The full extension word, as the integer instructions write it.
      {"indexed from a suppressed base",
       {0xF2, 0x30, 0x54, 0x00, 0x0F, 0xB0, 0x00, 0x00, 0x04, 0x18},
       "FMOVE.D   (D0.L*8,$00000418.L),FP0"},
      {"memory indirect, post-indexed",
       {0xF2, 0x30, 0x45, 0x00, 0x1D, 0x26, 0x00, 0x08, 0x00, 0x0C},
       "FMOVE.S   ([$0008.W,A0],D1.L*4,$000C.W),FP2"},
      {"memory indirect, pre-indexed",
       {0xF2, 0x30, 0x45, 0x00, 0x1D, 0x22, 0x00, 0x08, 0x00, 0x0C},
       "FMOVE.S   ([$0008.W,A0,D1.L*4],$000C.W),FP2"},
      {"memory indirect, index suppressed", {0xF2, 0x31, 0x41, 0x80, 0x01, 0x51}, "FMOVE.L   ([0,A1]),FP3"},
      {"store, memory indirect", {0xF2, 0x30, 0x6A, 0x80, 0x23, 0x11}, "FMOVE.X   FP5,([0,A0,D2.W*2])"},
      {"FMOVECR", {0xF2, 0x00, 0x5D, 0x8F}, "FMOVECR.X  #$0F,FP3"},
      {"store long", {0xF2, 0x39, 0x61, 0x00, 0x12, 0x34, 0x56, 0x78}, "FMOVE.L   FP2,($12345678).L"},
      {"static k-factor", {0xF2, 0x10, 0x6C, 0x7D}, "FMOVE.P   FP0,(A0){#-3}"},
      {"dynamic k-factor", {0xF2, 0x10, 0x7C, 0x20}, "FMOVE.P   FP0,(A0){D2}"},
      {"one control register in", {0xF2, 0x00, 0x90, 0x00}, "FMOVE.L   D0,FPCR"},
      {"one control register out", {0xF2, 0x11, 0xA4, 0x00}, "FMOVE.L   FPIAR,(A1)"},
      {"control registers out", {0xF2, 0x27, 0xB8, 0x00}, "FMOVEM.L  FPCR/FPSR,-(A7)"},
      {"all control registers in", {0xF2, 0x1F, 0x9C, 0x00}, "FMOVEM.L  (A7)+,FPCR/FPSR/FPIAR"},
      // The predecrement mask has FP0 in bit 0: the same registers as the
      // postincrement form, whose mask is mirrored.
      {"data registers to predecrement", {0xF2, 0x27, 0xE0, 0x0F}, "FMOVEM.X  FP0-FP3,-(A7)"},
      {"data registers from postincrement", {0xF2, 0x1F, 0xD0, 0xF0}, "FMOVEM.X  (A7)+,FP0-FP3"},
      {"data registers to memory", {0xF2, 0x10, 0xF0, 0x81}, "FMOVEM.X  FP0/FP7,(A0)"},
      {"dynamic list", {0xF2, 0x27, 0xE8, 0x10}, "FMOVEM.X  D1,-(A7)"},
      {"FScc", {0xF2, 0x40, 0x00, 0x01}, "FSEQ.B    D0"},
      {"FDBcc", {0xF2, 0x49, 0x00, 0x01, 0x00, 0x00}, "FDBEQ.W   D1,*+4"},
      {"FBcc word", {0xF2, 0x81, 0x00, 0x04}, "FBEQ.W    *+6"},
      {"FBcc long", {0xF2, 0xC1, 0x00, 0x00, 0x00, 0x06}, "FBEQ.L    *+8"},
      {"FTRAPcc word", {0xF2, 0x7A, 0x00, 0x01, 0x00, 0x12}, "FTRAPEQ.W  #$12"},
      {"FTRAPcc bare", {0xF2, 0x7C, 0x00, 0x01}, "FTRAPEQ "},
      {"FSAVE", {0xF3, 0x27}, "FSAVE     -(A7)"},
      {"FRESTORE", {0xF3, 0x5F}, "FRESTORE  (A7)+"},
  };
  for (const FpuTextCase& c : cases) EXPECT_EQ(f.render(c.bytes), c.expected) << c.name;
}

// These encodings decode to their full length, but the instruction text could not carry all their
// bits, so assembling it would give other bytes. In $04BA, for instance, bits 9-7 hold 1 although
// FTST has no destination to show it in. The writer falls back to one dc.w for each word, which
// keeps the bytes exact.
TEST(FpuText, UnreproducibleEncodingsBecomeDataWords) {
  Fixture f;
  // The decoder and the writer are told about the FPU separately, and here both get the 68040.
  f.decode_fpu = m::FpuKind::M68040;
  f.options.fpu_mode = m::FpuKind::M68040;
  // The first data word has no indent of its own because the caller places it on the line; the
  // lines after it carry the listing's indent, four spaces by default.
  const FpuTextCase cases[] = {
      {"FTST with a destination field", {0xF2, 0x00, 0x04, 0xBA}, "dc.w    $F200\n    dc.w    $04BA"},
      {"FMOVEM list with a stray mode bit", {0xF2, 0x27, 0xE1, 0x0F}, "dc.w    $F227\n    dc.w    $E10F"},
      {"control move with low bits set", {0xF2, 0x00, 0x90, 0x01}, "dc.w    $F200\n    dc.w    $9001"},
      {"FScc with a high condition word", {0xF2, 0x40, 0x01, 0x01}, "dc.w    $F240\n    dc.w    $0101"},
      {"PC-indexed source", {0xF2, 0x3B, 0x48, 0x80, 0x10, 0x02}, "dc.w    $F23B\n    dc.w    $4880\n    dc.w    $1002"},
      {"control registers from one immediate long",
       {0xF2, 0x3C, 0x98, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02},
       "dc.w    $F23C\n    dc.w    $9800\n    dc.w    $0000\n    dc.w    $0001\n    dc.w    $0000\n    dc.w    $0002"},
  };
  for (const FpuTextCase& c : cases) EXPECT_EQ(f.render(c.bytes), c.expected) << c.name;
  // Without an FPU the same words are no instructions.
  f.options.fpu_mode = m::FpuKind::None;
  // decode_fpu is still the 68040, so the decoder recognises the FADD and the length check in
  // render holds; it is the writer's fpu_mode alone that turns it into data.
  EXPECT_EQ(f.render(Bytes{0xF2, 0x00, 0x05, 0x22}), "dc.w    $F200\n    dc.w    $0522");
}

// The single- and double-rounding operations of the 68040's and 68060's own
// unit are written when the listing's processor follows the code, or is one
// of them; under a processor fixed below the 68040 the assembler would
// refuse them, so they become data words whose first line names the
// instruction and the processor it needs.
TEST(FpuText, RoundingOperationsFollowTheListingsProcessor) {
  // The operation field of these rows has bit 6 set, which marks the forms with fixed rounding:
  // FSADD is $62 where plain FADD is $22.
  const FpuTextCase cases[] = {
      {"FSADD register", {0xF2, 0x00, 0x05, 0x62}, "FSADD.X   FP1,FP2"},
      {"FDMUL memory", {0xF2, 0x10, 0x54, 0xE7}, "FDMUL.D   (A0),FP1"},
      {"FSMOVE single immediate", {0xF2, 0x3C, 0x44, 0x40, 0x3F, 0x80, 0x00, 0x00}, "FSMOVE.S  #1.0,FP0"},
      {"FDSQRT", {0xF2, 0x00, 0x08, 0x45}, "FDSQRT.X  FP2,FP0"},
      {"FSABS", {0xF2, 0x00, 0x04, 0x58}, "FSABS.X   FP1,FP0"},
      {"FDNEG", {0xF2, 0x00, 0x04, 0x5E}, "FDNEG.X   FP1,FP0"},
      {"FSSUB long", {0xF2, 0x00, 0x40, 0x68}, "FSSUB.L   D0,FP0"},
      {"FDSUB double", {0xF2, 0x15, 0x54, 0x6C}, "FDSUB.D   (A5),FP0"},
  };
  // Of the six combinations just one must refuse the instructions, the listing fixed to the 68030.
  // A listing that merely follows the code may name any of the three processors.
  for (const bool fixed : {false, true}) {
    for (const m::CpuModel cpu : {m::CpuModel::M68030, m::CpuModel::M68040, m::CpuModel::M68060}) {
      // A new fixture for each combination keeps options from carrying over to the next one.
      Fixture f;
      f.decode_cpu = cpu;
      f.options.cpu = cpu;
      f.options.fixed_processor = fixed;
      const bool written = !fixed || cpu != m::CpuModel::M68030;
      for (const FpuTextCase& c : cases) {
        const std::string_view text = c.expected;
        std::string words;
        // Builds the refusal text word by word from the case's own bytes, so the table needs no
        // second expected column. The FSADD row becomes "dc.w    $F200  ; FSADD.X   FP1,FP2 (FSADD
        // requires 68040+)" and, on the next line, "    dc.w    $0562".
        for (std::size_t i = 0; i + 1 < c.bytes.size(); i += 2) {
          if (!words.empty()) words += "\n    ";
          words += fmt::format("dc.w    ${:02X}{:02X}", c.bytes[i], c.bytes[i + 1]);
          // The note belongs to the first word alone. It quotes the full instruction and then the
          // mnemonic up to the dot, without its size.
          if (i == 0) words += fmt::format("  ; {} ({} requires 68040+)", text, text.substr(0, text.find('.')));
        }
        EXPECT_EQ(f.render(c.bytes), written ? std::string(c.expected) : words)
            << c.name << (fixed ? ", fixed " : ", following ") << static_cast<int>(cpu);
      }
    }
  }
  // A fixed 68040 keeps the 68881 operations too.
  Fixture f;
  f.options.cpu = m::CpuModel::M68040;
  f.options.fixed_processor = true;
  EXPECT_EQ(f.render(Bytes{0xF2, 0x00, 0x05, 0x22}), "FADD.X    FP1,FP2");
}

// With a tab as indent the operands follow one tab after the mnemonic and the column padding goes,
// so the bare ftrapeq has no trailing space here. Lower case reaches register names and hex digits
// as well, as $ab shows.
TEST(FpuText, LowerCaseAndTabLayout) {
  Fixture f;
  f.options.lower_case = true;
  f.options.indent.assign(1, '\t');
  EXPECT_EQ(f.render(Bytes{0xF2, 0x27, 0xB8, 0x00}), "fmovem.l\tfpcr/fpsr,-(a7)");
  EXPECT_EQ(f.render(Bytes{0xF2, 0x00, 0x5D, 0x8F}), "fmovecr.x\t#$0f,fp3");
  EXPECT_EQ(f.render(Bytes{0xF2, 0x7A, 0x00, 0x01, 0x00, 0xAB}), "ftrapeq.w\t#$ab");
  EXPECT_EQ(f.render(Bytes{0xF2, 0x7C, 0x00, 0x01}), "ftrapeq");
  EXPECT_EQ(f.render(Bytes{0xF2, 0x1F, 0xD0, 0xF0}), "fmovem.x\t(a7)+,fp0-fp3");
}

// The register list reads bit 7 as FP0 and bit 0 as FP7: $F1 has bits 7-4 and bit 0, hence
// FP0-FP3/FP7. A predecrement mask runs the other way and has to be mirrored first. The control
// list looks at the low three bits, FPCR in bit 2 down to FPIAR in bit 0, and joins with slashes
// without forming ranges. An empty selection is written as #0 in both.
TEST(FpuText, RegisterAndControlLists) {
  const struct {
    std::uint8_t mask;
    const char* registers;
    const char* controls;
  } cases[] = {
      {0x00, "#0", "#0"},
      {0x80, "FP0", "#0"},
      {0x08, "FP4", "#0"},
      {0xF1, "FP0-FP3/FP7", "FPIAR"},
      {0x06, "FP5-FP6", "FPCR/FPSR"},
      {0x07, "FP5-FP7", "FPCR/FPSR/FPIAR"},
      {0x03, "FP6-FP7", "FPSR/FPIAR"},
  };
  for (const auto& c : cases) {
    std::string registers;
    std::string controls;
    format_fp_register_list(registers, c.mask, false);
    format_fp_control_list(controls, c.mask, false);
    EXPECT_EQ(registers, c.registers) << int{c.mask};
    EXPECT_EQ(controls, c.controls) << int{c.mask};
  }
  std::string lower;
  format_fp_control_list(lower, 0x06, true);
  EXPECT_EQ(lower, "fpcr/fpsr");
}

// Sets the bytes, length and address and leaves mnemonic and operands at their defaults, so the
// MAC writer has to work from the raw words. The copy does not check its size: the bytes must fit
// the record's array.
m::DecodedInstruction mac_insn(const Bytes& bytes) {
  m::DecodedInstruction insn;
  std::copy(bytes.begin(), bytes.end(), insn.bytes.begin());
  insn.length = static_cast<std::uint8_t>(bytes.size());
  insn.address = kFpuTextBase;
  return insn;
}

TEST(MacText, FormsAndRefusals) {
  // In the register form bit 7 of the first word is the low bit of the accumulator number and bit
  // 4 of the second word the high bit, so $A88B $0910 names ACC3. In the load form the low bit is
  // inverted: $AA18, with bit 7 clear, names ACC1, and $AE91, with it set, means accumulator 0,
  // which is left unwritten. The length has to fit the form too: six bytes for a load with
  // displacement, four for the others.
  const struct {
    const char* name;
    Bytes bytes;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"word halves", {0xA4, 0x41, 0x00, 0x40}, "MAC.W     D1u,A2l"},
      {"shift and accumulator 2", {0xA4, 0x01, 0x02, 0x90}, "MAC.W     D1l,D2u,<<,ACC2"},
      {"long, shift right, accumulator 1", {0xA8, 0x83, 0x0E, 0x00}, "MAC.L     D3,D4,>>,ACC1"},
      {"subtract", {0xA8, 0x8B, 0x09, 0x10}, "MSAC.L    A3,D4,ACC3"},
      {"load postincrement", {0xAA, 0x18, 0x20, 0x41}, "MAC.W     D1u,D2l,(A0)+,D5,ACC1"},
      {"load displacement", {0xA6, 0xE9, 0x2A, 0x01, 0x00, 0x08}, "MAC.L     D1,D2,<<,8(A1),A3"},
      {"load negative displacement", {0xA6, 0xE9, 0x28, 0x01, 0xFF, 0xF0}, "MAC.L     D1,D2,-$10(A1),A3"},
      {"load predecrement", {0xAE, 0xA1, 0x28, 0x01}, "MAC.L     D1,D2,-(A1),D7"},
      {"load indirect", {0xAE, 0x91, 0x20, 0x01}, "MAC.W     D1l,D2l,(A1),D7"},
      {"scale 2", {0xA4, 0x41, 0x04, 0x40}, nullptr},
      {"load mode 6", {0xAE, 0xB1, 0x20, 0x01, 0x00, 0x00}, nullptr},
      {"load mode 7", {0xAE, 0xB9, 0x20, 0x01, 0x00, 0x00}, nullptr},
      {"register form of 6 bytes", {0xA4, 0x41, 0x00, 0x40, 0x00, 0x00}, nullptr},
      {"displacement load cut short", {0xA6, 0xE9, 0x2A, 0x01}, nullptr},
      {"indirect load with a stray word", {0xAE, 0x91, 0x20, 0x01, 0x00, 0x00}, nullptr},
      {"three bytes", {0xA4, 0x41, 0x00}, nullptr},
  };
  for (const auto& c : cases) {
    const auto text = format_mac_instruction(mac_insn(c.bytes));
    if (c.expected == nullptr) {
      EXPECT_FALSE(text) << c.name << ": " << text.value_or("");
    } else {
      // The placeholder turns an unexpected refusal into an ordinary mismatch instead of reading
      // an empty optional.
      EXPECT_EQ(text.value_or("<refused>"), c.expected) << c.name;
    }
  }
}

// The instruction writer hands MAC and MSAC to the MAC writer, whose text
// keeps upper case and the space layout in any listing.
TEST(MacText, WrittenInEveryListingCase) {
  Fixture f;
  f.decode_cpu = m::CpuModel::ColdFire;
  f.options.cpu = m::CpuModel::ColdFire;
  f.options.lower_case = true;
  f.options.indent.assign(1, '\t');
  EXPECT_EQ(f.render(Bytes{0xA4, 0x41, 0x00, 0x40}), "MAC.W     D1u,A2l");
  // The refused scale falls back to data words, and these do follow the tab layout, though their
  // hex digits stay upper case even in a lower-case listing.
  EXPECT_EQ(f.render(Bytes{0xA4, 0x41, 0x04, 0x40}), "dc.w\t$A441\n\tdc.w\t$0440");
}

// Assembles `source` with GNU as in MRI mode and the given processor flags;
// the bytes of its text section, or none when the assembler refused it.
std::optional<Bytes> assemble(const std::string& source, const std::string& flags) {
  // The process id keeps test processes that run at the same time out of each other's files. Calls
  // within one process share the name, so they must not overlap.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz_fpu_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before the assembler opens it.
  std::ofstream(dir / "insns.s") << source;
  // objcopy reduces the object file to the bare bytes of .text, and the && keeps it from running
  // after the assembler has failed.
  const std::string cmd = "m68k-linux-gnu-as --mri " + flags + " -o '" + (dir / "insns.o").string() + "' '" +
                          (dir / "insns.s").string() + "' && m68k-linux-gnu-objcopy -O binary -j .text '" +
                          (dir / "insns.o").string() + "' '" + (dir / "insns.bin").string() + "'";
  const int status = std::system(cmd.c_str());
  // The result has to be read before the directory is removed.
  auto assembled = vq::testing::read_file(dir / "insns.bin");
  std::filesystem::remove_all(dir);
  if (status != 0 || !assembled) return std::nullopt;
  return *assembled;
}

// Lists every case in the fixture's dialect, one after the other, and
// returns the source with the bytes it must give back.
std::pair<std::string, Bytes> listed(const Fixture& f, std::initializer_list<Bytes> cases) {
  std::string source;
  Bytes expected;
  std::uint32_t address = kFpuTextBase;
  for (const Bytes& bytes : cases) {
    // Decoding at the running address gives each instruction the place it will have in the
    // assembled section, so its branch targets agree with what the assembler computes.
    const auto insn = m::decode_instruction(bytes, address, f.decode_cpu, f.decode_fpu);
    EXPECT_EQ(insn.length, bytes.size()) << insn.mnemonic;
    std::string out;
    EXPECT_TRUE(format_instruction(out, insn, f.labels, f.targets, f.line, kFpuTextBase, nullptr, f.options));
    // In MRI mode a word in the first column is taken for a label, so the first line is indented
    // here; further data lines bring their own indent.
    source += "    " + out + "\n";
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    address += insn.length;
  }
  return {source, expected};
}

// Every FPU form, written for GNU as's MRI mode (no size on the conditional
// word forms), assembles back to its bytes; so do the refused ones as data.
TEST(FpuText, ReassemblesWithTheGnuAssembler) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  Fixture f;
  f.options.dialect = ListingDialect::Mri;
  for (const bool lower : {false, true}) {
    f.options.lower_case = lower;
    // Both passes must give the same bytes, since letter case changes the source alone. In the
    // backward branch $F28E $FFF0 the displacement of -16 counts from the second word, so the
    // target lies 14 bytes before the instruction, within the code listed above it.
    const auto [source, expected] = listed(
        f, {
               {0xF2, 0x00, 0x05, 0x22},
               {0xF2, 0x00, 0x05, 0xB2},
               {0xF2, 0x10, 0x45, 0xB2},
               {0xF2, 0x00, 0x04, 0x3A},
               {0xF2, 0x00, 0x40, 0x3A},
               {0xF2, 0x3C, 0x41, 0x22, 0x00, 0x00, 0x00, 0x12},
               {0xF2, 0x3C, 0x45, 0x22, 0x3F, 0xC0, 0x00, 0x00},
               {0xF2, 0x3C, 0x55, 0x22, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
               {0xF2, 0x30, 0x48, 0x80, 0x14, 0x08},
               {0xF2, 0x00, 0x5D, 0x8F},
               {0xF2, 0x39, 0x61, 0x00, 0x12, 0x34, 0x56, 0x78},
               {0xF2, 0x28, 0x64, 0x00, 0x00, 0x10},
               {0xF2, 0x10, 0x6C, 0x7D},
               {0xF2, 0x10, 0x7C, 0x20},
               {0xF2, 0x00, 0x90, 0x00},
               {0xF2, 0x11, 0xA4, 0x00},
               {0xF2, 0x27, 0xB8, 0x00},
               {0xF2, 0x1F, 0x9C, 0x00},
               {0xF2, 0x27, 0xE0, 0x0F},
               {0xF2, 0x1F, 0xD0, 0xF0},
               {0xF2, 0x10, 0xF0, 0x81},
               {0xF2, 0x27, 0xE8, 0x10},
               {0xF2, 0x40, 0x00, 0x01},
               {0xF2, 0x49, 0x00, 0x01, 0x00, 0x00},
               {0xF2, 0x81, 0x00, 0x04},
               {0xF2, 0x8E, 0xFF, 0xF0},
               {0xF2, 0xC1, 0x00, 0x00, 0x00, 0x06},
               {0xF2, 0x7A, 0x00, 0x01, 0x00, 0x12},
               {0xF2, 0x7B, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00},
               {0xF2, 0x7C, 0x00, 0x01},
               {0xF3, 0x27},
               {0xF3, 0x5F},
               {0xF2, 0x00, 0x04, 0xBA},
               {0xF2, 0x27, 0xE1, 0x0F},
           });
    const auto assembled = assemble(source, "-m68030 -m68881");
    // A fatal check, because the next line reads the optional.
    ASSERT_TRUE(assembled) << source;
    EXPECT_EQ(*assembled, expected) << source;
  }
}

// MAC and MSAC written by the MAC writer for GNU as in MRI mode assemble
// back for the ColdFire unit with the enhanced MAC.
TEST(MacText, ReassemblesWithTheGnuAssembler) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  // These are the nine encodings that FormsAndRefusals expects to be written, so a refusal here is
  // a failure.
  const Bytes cases[] = {
      {0xA4, 0x41, 0x00, 0x40}, {0xA4, 0x01, 0x02, 0x90}, {0xA8, 0x83, 0x0E, 0x00},
      {0xA8, 0x8B, 0x09, 0x10}, {0xAA, 0x18, 0x20, 0x41}, {0xA6, 0xE9, 0x2A, 0x01, 0x00, 0x08},
      {0xA6, 0xE9, 0x28, 0x01, 0xFF, 0xF0}, {0xAE, 0xA1, 0x28, 0x01}, {0xAE, 0x91, 0x20, 0x01},
  };
  std::string source;
  Bytes expected;
  for (const Bytes& bytes : cases) {
    // The second argument is taken from the dialect, whereas FormsAndRefusals relies on its
    // default.
    const auto text = format_mac_instruction(mac_insn(bytes), dialect_upper_mac_halves(ListingDialect::Mri));
    ASSERT_TRUE(text);
    source += "    " + *text + "\n";
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  const auto assembled = assemble(source, "-mcpu=5475");
  ASSERT_TRUE(assembled) << source;
  EXPECT_EQ(*assembled, expected) << source;
}

}  // namespace
}  // namespace zuviz
