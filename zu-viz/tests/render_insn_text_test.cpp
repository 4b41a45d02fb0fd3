#include "render/insn_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/analysis_context.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kInsnBase = 0x00010000;

// Decodes at `address` with the most complete processor, so that what the
// listing's processor lacks is the renderer's decision, not the decoder's.
m::DecodedInstruction decode(const Bytes& bytes, std::uint32_t address = kInsnBase,
                             m::CpuModel cpu = m::CpuModel::M68060) {
  return m::decode_instruction(bytes, address, cpu, m::FpuKind::None);
}

struct Fixture {
  std::vector<ProgramSymbol> table;
  SymbolLabels labels = build_symbol_labels({}, kInsnBase, static_cast<std::int32_t>(kInsnBase));
  LabelTargets targets;
  LineContext line;
  InstructionTextOptions options;
  std::uint32_t lowest = kInsnBase;

  std::string render(const m::DecodedInstruction& insn, const AnalysisContext* analysis = nullptr) const {
    std::string out;
    const auto r = format_instruction(out, insn, labels, targets, line, lowest, analysis, options);
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }
  std::string render(const Bytes& bytes, const AnalysisContext* analysis = nullptr) const {
    return render(decode(bytes), analysis);
  }
};

struct InsnTextCase {
  const char* name;
  Bytes bytes;
  const char* expected;
};

void expect_all(const Fixture& f, std::initializer_list<InsnTextCase> cases) {
  for (const InsnTextCase& c : cases) EXPECT_EQ(f.render(c.bytes), c.expected) << c.name;
}

TEST(InstructionText, ValidatedForms) {
  Fixture f;
  expect_all(f, {
      {"RTS padded to 8", {0x4E, 0x75}, "RTS     "},
      {"BRA.S", {0x60, 0x04}, "BRA.S     *+6"},
      {"BRA.W", {0x60, 0x00, 0x00, 0x10}, "BRA.W     *+18"},
      {"BRA.L", {0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, "BRA.L     *+18"},
      {"MOVEM to memory", {0x48, 0xE7, 0xF0, 0xE0}, "MOVEM.L   D0-D3/A0-A2,-(A7)"},
      {"MOVEM from memory", {0x4C, 0xDF, 0x07, 0x0F}, "MOVEM.L   (A7)+,D0-D3/A0-A2"},
      {"ORI.B whole word", {0x00, 0x01, 0xFF, 0x12}, "ORI.B     #$FF12,D1"},
      {"PACK on a 68030", {0x83, 0x40, 0x12, 0x34}, "PACK      D0,D1,#$1234"},
      {"BFEXTU width 0", {0xE9, 0xC1, 0x20, 0x00}, "BFEXTU    D1{0:32},D2"},
      {"BFINS register first", {0xEF, 0xD0, 0x38, 0xA5}, "BFINS     D3,(A0){D2:D5}"},
      {"memory shift", {0xE1, 0xD0}, "ASL.W     (A0)"},
      {"operand 1 after an extension",
       {0x23, 0xA8, 0x00, 0x10, 0x0D, 0x27, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20},
       "MOVE.L    $10(A0),([$0010.W,A1],D0.L*4,$00000020.L)"},
      {"MOVEC", {0x4E, 0x7A, 0x08, 0x01}, "MOVEC     VBR,D0"},
      {"full format word outer displacement", {0x4A, 0xB0, 0x01, 0x22, 0x00, 0x10, 0x00, 0x20},
       "TST.L     ([$0010.W,A0,D0.W],$0020.W)"},
      {"address register into a word ADD", {0xD0, 0x48}, "ADD.W     A0,D0"},
      {"STOP keeps its lone immediate", {0x4E, 0x72, 0x20, 0x00}, "STOP      #$2000"},
      // The mnemonic field at the lengths its copy treats apart: one column
      // short of the operands, a suffix the mnemonic brings itself.
      {"NOP alone", {0x4E, 0x71}, "NOP     "},
      {"EXT.L", {0x48, 0xC0}, "EXT.L     D0"},
      {"MOVEA.L", {0x22, 0x48}, "MOVEA.L   A0,A1"},
      {"DIVU.L keeps its own suffix", {0x4C, 0x40, 0x10, 0x01}, "DIVU.L    D0,D1"},
  });
  f.options.sp_for_a7 = true;
  EXPECT_EQ(f.render(Bytes{0x48, 0xE7, 0xF0, 0xE1}), "MOVEM.L   D0-D3/A0-A2/SP,-(SP)");
}

TEST(InstructionText, RefusedFormsBecomeDataWords) {
  Fixture f;
  expect_all(f, {
      {"ADD.W to a PC-relative destination", {0xD1, 0x7A, 0x00, 0x10}, "dc.w    $D17A\n    dc.w    $0010"},
      {"Bcc.S below the lowest target", {0x66, 0xFC}, "dc.w    $66FC"},
      {"CHK with an immediate bound", {0x41, 0xBC, 0x00, 0x05}, "dc.w    $41BC\n    dc.w    $0005"},
      {"ORI.B D0 with $F000-$FF7F", {0x00, 0x00, 0xFF, 0x12}, "dc.w    $0000\n    dc.w    $FF12"},
      {"bit number with a high byte", {0x08, 0x00, 0x01, 0x05}, "dc.w    $0800\n    dc.w    $0105"},
      {"address register into OR", {0x80, 0x48}, "dc.w    $8048"},
      {"address register into a byte ADD", {0xD0, 0x08}, "dc.w    $D008"},
      {"MOVEM with an empty mask", {0x48, 0xE7, 0x00, 0x00}, "dc.w    $48E7\n    dc.w    $0000"},
      {"unknown control register", {0x4E, 0x7A, 0x00, 0x0F}, "dc.w    $4E7A\n    dc.w    $000F"},
      {"bit field with a register in BFTST", {0xE8, 0xC1, 0x10, 0x00}, "dc.w    $E8C1\n    dc.w    $1000"},
      {"bit field address-register mode", {0xE9, 0xC9, 0x20, 0x00}, "dc.w    $E9C9\n    dc.w    $2000"},
      {"a 68040 control register on a 68030", {0x4E, 0x7A, 0x08, 0x05},
       "dc.w    $4E7A  ; MOVEC     MMUSR,D0 (MOVEC requires 68040+)\n    dc.w    $0805"},
      {"a branch to an odd address", {0x66, 0x41}, "dc.w    $6641"},
  });
  // The bytes no decoding accepts: the one-word form.
  EXPECT_EQ(f.render(Bytes{0xFF, 0xFF}), "dc.w    $FFFF");
}

TEST(InstructionText, ProcessorAndDialectDecide) {
  Fixture f;
  const Bytes pack = {0x83, 0x40, 0x12, 0x34};
  const Bytes divs_long = {0x4C, 0x40, 0x18, 0x01};
  const Bytes scaled = {0x30, 0x30, 0x14, 0x08};  // MOVE.W 8(A0,D1.W*4),D0
  f.options.cpu = m::CpuModel::M68000;
  EXPECT_EQ(f.render(pack), "dc.w    $8340\n    dc.w    $1234");
  EXPECT_EQ(f.render(divs_long), "dc.w    $4C40\n    dc.w    $1801");
  EXPECT_EQ(f.render(scaled), "dc.w    $3030\n    dc.w    $1408");
  f.options.lenient = true;
  EXPECT_EQ(f.render(pack), "PACK      D0,D1,#$1234");
  EXPECT_EQ(f.render(divs_long), "DIVS.L    D0,D1");
  f.options.lenient = false;
  f.options.cpu = m::CpuModel::M68030;
  EXPECT_EQ(f.render(scaled), "MOVE.W    8(A0,D1.W*4),D0");

  // Only vq-asm writes a byte immediate as its whole word.
  const Bytes ori = {0x00, 0x01, 0xFF, 0x12};
  f.options.dialect = ListingDialect::Gas;
  EXPECT_EQ(f.render(ori), "dc.w    $0001\n    dc.w    $FF12");
  EXPECT_EQ(f.render(Bytes{0x00, 0x01, 0x00, 0x12}), "ORI.B     #$12,D1");

  // GNU as writes a negative byte sign-extended into its word, as a
  // compiler's ADDI.B #-34,D1 is $0601,$FFDE: in its two dialects that word
  // is the negative number, which it reads back to the same bytes. A high
  // byte of $FF over a low byte below $80 is no sign extension.
  const Bytes addi = {0x06, 0x01, 0xFF, 0xDE};
  const Bytes cmpi = {0x0C, 0x00, 0xFF, 0x80};
  struct Dialected {
    ListingDialect dialect;
    const Bytes& bytes;
    const char* expected;
  };
  const Dialected negative[] = {
      {ListingDialect::Gas, addi, "ADDI.B    #-34,D1"},
      {ListingDialect::Mri, addi, "ADDI.B    #-34,D1"},
      {ListingDialect::Mri, cmpi, "CMPI.B    #-128,D0"},
      {ListingDialect::Mri, ori, "dc.w    $0001\n    dc.w    $FF12"},
      {ListingDialect::Devpac3, addi, "dc.w    $0601\n    dc.w    $FFDE"},
      {ListingDialect::VqAsm, addi, "ADDI.B    #$FFDE,D1"},
  };
  for (const auto& c : negative) {
    f.options.dialect = c.dialect;
    EXPECT_EQ(f.render(c.bytes), c.expected) << c.expected;
  }
}

// A MOVEC of a control register the listing's processor lacks stays data
// words, which every assembler set to that processor reads back; the first
// word's comment holds the instruction and the processor that has the
// register. A register no processor has gets no comment.
TEST(InstructionText, MovecOfALaterProcessorsRegister) {
  Fixture f;
  const InsnTextCase on_68030[] = {
      {"ITT0", {0x4E, 0x7B, 0x00, 0x04}, "dc.w    $4E7B  ; MOVEC     D0,ITT0 (MOVEC requires 68040+)\n    dc.w    $0004"},
      {"TC", {0x4E, 0x7A, 0x10, 0x03}, "dc.w    $4E7A  ; MOVEC     TC,D1 (MOVEC requires 68040+)\n    dc.w    $1003"},
      {"BUSCR", {0x4E, 0x7B, 0x80, 0x08}, "dc.w    $4E7B  ; MOVEC     A0,BUSCR (MOVEC requires 68060+)\n    dc.w    $8008"},
      {"register $009", {0x4E, 0x7B, 0x00, 0x09}, "dc.w    $4E7B\n    dc.w    $0009"},
      {"CACR, which the 68030 has", {0x4E, 0x7B, 0x00, 0x02}, "MOVEC     D0,CACR"},
  };
  f.options.cpu = m::CpuModel::M68030;
  for (const InsnTextCase& c : on_68030) EXPECT_EQ(f.render(c.bytes), c.expected) << c.name;
  // On the 68040 the same words are the instruction; the 68030's CAAR is
  // not, and its comment names the first processor with MOVEC to it.
  f.options.cpu = m::CpuModel::M68040;
  EXPECT_EQ(f.render(Bytes{0x4E, 0x7B, 0x00, 0x04}), "MOVEC     D0,ITT0");
  EXPECT_EQ(f.render(Bytes{0x4E, 0x7B, 0x08, 0x02}),
            "dc.w    $4E7B  ; MOVEC     D0,CAAR (MOVEC requires 68020+)\n    dc.w    $0802");
  f.options.lower_case = true;
  f.options.cpu = m::CpuModel::M68030;
  EXPECT_EQ(f.render(Bytes{0x4E, 0x7B, 0x00, 0x05}), "dc.w    $4E7B  ; movec     d0,itt1 (MOVEC requires 68040+)\n    dc.w    $0005");
}

TEST(InstructionText, LayoutAndLetterCase) {
  Fixture f;
  f.options.indent = "\t";
  EXPECT_EQ(f.render(Bytes{0x4E, 0x75}), "RTS");
  EXPECT_EQ(f.render(Bytes{0x70, 0xFF}), "MOVEQ\t#$FFFFFFFF,D0");
  EXPECT_EQ(f.render(Bytes{0xD1, 0x7A, 0x00, 0x10}), "dc.w\t$D17A\n\tdc.w\t$0010");
  f.options.lower_case = true;
  f.options.imm_format = ImmFormat::Auto;
  EXPECT_EQ(f.render(Bytes{0x70, 0xFF}), "moveq\t#-1,d0");
  EXPECT_EQ(f.render(Bytes{0x22, 0x48}), "movea.l\ta0,a1");
  EXPECT_EQ(f.render(Bytes{0x60, 0x04}), "bra.s\t*+6");
  EXPECT_EQ(f.render(Bytes{0x83, 0x40, 0xAB, 0xCD}), "pack\td0,d1,#$abcd");
  // Bit fields keep upper case and the space layout; data words keep
  // upper-case digits.
  EXPECT_EQ(f.render(Bytes{0xE9, 0xC1, 0x20, 0x00}), "BFEXTU    D1{0:32},D2");
  EXPECT_EQ(f.render(Bytes{0xD1, 0x7A, 0xAB, 0xCD}), "dc.w\t$D17A\n\tdc.w\t$ABCD");
}

TEST(InstructionText, BranchTrust) {
  Fixture f;
  const Bytes bne = {0x66, 0x0D};  // BNE.S *+15
  std::vector<std::uint8_t> section = {0x78, 0x66, 0x0D, 0x0A, 0x4E, 0x75};
  const auto insn = decode(bne, kInsnBase + 1);
  AnalysisContext a;
  a.section_base = kInsnBase;
  a.section_bytes = section;
  // No analysis: a plain short branch.
  EXPECT_EQ(f.render(insn), "BNE.S     *+15");
  // Between a letter and a line feed it reads as text.
  EXPECT_EQ(f.render(insn, &a), "dc.w    $660D");
  section[3] = 0x4E;
  EXPECT_EQ(f.render(insn, &a), "BNE.S     *+15");
  // A known code site must have recorded its reference.
  a.code_addresses.insert(kInsnBase + 1);
  EXPECT_EQ(f.render(insn, &a), "dc.w    $660D");
  a.add_reference(kInsnBase + 1, kInsnBase + 0x10);
  EXPECT_EQ(f.render(insn, &a), "BNE.S     *+15");

  // A displacement byte that reads as a character needs a reference or a
  // relocated pointer into confirmed code nearby.
  const auto printable = decode(Bytes{0x66, 0x42}, kInsnBase + 0x100);  // 'B'
  AnalysisContext b;
  std::vector<std::uint8_t> bytes(0x200, 0);
  bytes[0x104] = 0x00;
  bytes[0x105] = 0x01;
  bytes[0x106] = 0x23;
  bytes[0x107] = 0x45;
  b.section_base = kInsnBase;
  b.section_bytes = bytes;
  EXPECT_EQ(f.render(printable, &b), "dc.w    $6642");
  b.relocations = {kInsnBase + 0x104};
  b.confirmed_addresses = {0x00012345};
  EXPECT_EQ(f.render(printable, &b), "BNE.S     *+68");

  // Branches into a data symbol are data, lenient or not.
  Fixture g;
  g.table = {{"BUFFER", kInsnBase + 0x10, 0, false, SymbolSegment::Data}};
  g.labels = build_symbol_labels(g.table, kInsnBase, static_cast<std::int32_t>(kInsnBase));
  g.options.lenient = true;
  EXPECT_EQ(g.render(Bytes{0x60, 0x0E}), "dc.w    $600E");
}

TEST(InstructionText, LinesRecordDataRangesAndInstructions) {
  const SymbolLabels labels = build_symbol_labels({}, kInsnBase, static_cast<std::int32_t>(kInsnBase));
  const LineContext line;
  const LabelTargets targets;
  InstructionTextOptions options;
  std::vector<DataRange> ranges;
  std::map<std::uint32_t, m::DecodedInstruction> table;
  InstructionLineContext ctx{.prefix = "    ",
                             .labels = labels,
                             .line = line,
                             .lowest_target = kInsnBase,
                             .analysis = nullptr,
                             .options = options,
                             .data_ranges = ranges,
                             .record_instructions = true,
                             .instructions = table};

  const auto refused = decode(Bytes{0xD1, 0x7A, 0x00, 0x10}, kInsnBase + 4);
  std::string line_text = "left over from the line before";
  const auto refused_form = emit_instruction_line(line_text, ctx, refused, targets);
  ASSERT_TRUE(refused_form);
  EXPECT_EQ(*refused_form, LineForm::DataWords);
  EXPECT_EQ(line_text, "    dc.w    $D17A\n    dc.w    $0010\n");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (DataRange{kInsnBase + 4, kInsnBase + 8}));
  EXPECT_TRUE(table.empty());

  const auto rts = decode(Bytes{0x4E, 0x75}, kInsnBase + 8);
  const auto rts_form = emit_instruction_line(line_text, ctx, rts, targets);
  ASSERT_TRUE(rts_form);
  EXPECT_EQ(*rts_form, LineForm::Instruction);
  EXPECT_EQ(line_text, "    RTS     \n");
  EXPECT_EQ(ranges.size(), 1u);
  ASSERT_TRUE(table.contains(kInsnBase + 8));
  EXPECT_EQ(table.at(kInsnBase + 8).mnemonic, "RTS");

  // An impossible record length is an internal error, not a crash.
  auto broken = rts;
  broken.length = 40;
  const auto r = emit_instruction_line(line_text, ctx, broken, targets);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("internal: "));
}

TEST(InstructionText, LinesNoteTheNamesTheyKeep) {
  // A branch into a data symbol is written as data words: the name its
  // operand was given is taken back. An instruction line keeps its names.
  const std::vector<ProgramSymbol> table_of_symbols = {
      {"BUFFER", kInsnBase + 0x10, 0, false, SymbolSegment::Data}};
  SymbolLabels labels = build_symbol_labels(table_of_symbols, kInsnBase, static_cast<std::int32_t>(kInsnBase));
  NotedNames used;
  labels.used_names = &used;
  const LineContext line;
  const LabelTargets targets = {kInsnBase + 0x20};
  InstructionTextOptions options;
  options.lenient = true;
  std::vector<DataRange> ranges;
  std::map<std::uint32_t, m::DecodedInstruction> table;
  InstructionLineContext ctx{.prefix = "    ",
                             .labels = labels,
                             .line = line,
                             .lowest_target = kInsnBase,
                             .analysis = nullptr,
                             .options = options,
                             .data_ranges = ranges,
                             .record_instructions = false,
                             .instructions = table};
  std::string text;
  const auto into_data = decode(Bytes{0x60, 0x0E}, kInsnBase);
  ASSERT_EQ(emit_instruction_line(text, ctx, into_data, targets), LineForm::DataWords);
  EXPECT_EQ(text, "    dc.w    $600E\n");
  EXPECT_EQ(used.size(), 0u);
  const auto to_label = decode(Bytes{0x60, 0x1E}, kInsnBase);
  ASSERT_EQ(emit_instruction_line(text, ctx, to_label, targets), LineForm::Instruction);
  EXPECT_EQ(used.size(), 1u) << text;
  EXPECT_TRUE(used.contains("_L0020")) << text;

  // FSADD.S $18(PC),FP0 on a 68030 held to its processor: its words, with
  // the instruction and its label in a comment, which no assembler reads.
  used.clear();
  options.fixed_processor = true;
  const Bytes single_bytes = {0xF2, 0x3A, 0x44, 0x62, 0x00, 0x18};
  const auto single = m::decode_instruction(single_bytes, kInsnBase + 4, m::CpuModel::M68040, m::FpuKind::M68040);
  ASSERT_EQ(emit_instruction_line(text, ctx, single, targets), LineForm::DataWords);
  EXPECT_NE(text.find("; FSADD.S   _L0020(PC),FP0"), std::string::npos) << text;
  EXPECT_EQ(used.size(), 0u) << text;
}

TEST(InstructionText, WithSymbols) {
  const std::vector<ProgramSymbol> symbols = {{"start", 0x20, 0, true, SymbolSegment::Text}};
  InstructionTextOptions options;
  options.lenient = true;
  const auto bsr = decode(Bytes{0x61, 0x1E}, 0);  // BSR.S to $20
  const auto text = format_instruction_with_symbols(bsr, symbols, 0, std::nullopt, std::nullopt,
                                                    nullptr, options);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "BSR.S     start");
  // Sections based at 0 write unnamed targets in the absolute form.
  const auto bra = decode(Bytes{0x60, 0x3E}, 0);
  const auto unnamed = format_instruction_with_symbols(bra, symbols, 0, std::string("L"),
                                                       std::nullopt, nullptr, options);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(*unnamed, "BRA.S     $000040");
}

// What the renderer writes assembles back to the same bytes. (The GNU
// assembler shortens unsuffixed long outer displacements, so full-format
// operands are held to their exact text above instead.)
TEST(InstructionText, ReassemblesWithTheGnuAssembler) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const Bytes cases[] = {
      {0x4E, 0x75},
      {0x60, 0x04},
      {0x60, 0x00, 0x00, 0x10},
      {0x48, 0xE7, 0xF0, 0xE0},
      {0x4C, 0xDF, 0x07, 0x0F},
      {0x00, 0x01, 0x00, 0x12},
      {0x83, 0x40, 0x12, 0x34},
      {0xE9, 0xC1, 0x20, 0x00},
      {0xEF, 0xD0, 0x38, 0xA5},
      {0xE1, 0xD0},
      {0x30, 0x30, 0x14, 0x08},
      {0x70, 0xFF},
      {0x20, 0x3C, 0x54, 0x45, 0x58, 0x54},
      {0x31, 0xF8, 0x82, 0x40, 0x82, 0x42},
      {0x4E, 0x40},
      {0x08, 0xC0, 0x00, 0x05},
      {0x0C, 0x40, 0x01, 0x2C},
      {0xD1, 0x7A, 0x00, 0x10},
      {0x41, 0xBC, 0x00, 0x05},
      {0x00, 0x00, 0xFF, 0x12},
      {0x4E, 0x7A, 0x00, 0x02},
  };
  Fixture f;
  f.options.imm_format = ImmFormat::Auto;
  std::string source;
  Bytes expected;
  std::uint32_t address = kInsnBase;
  for (const Bytes& bytes : cases) {
    const auto insn = decode(bytes, address, m::CpuModel::M68030);
    ASSERT_EQ(insn.length, bytes.size());
    source += "    " + f.render(insn) + "\n";
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    address += insn.length;
  }
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz_insn_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "insns.s") << source;
  const std::string cmd = "m68k-linux-gnu-as --mri -m68030 -o '" + (dir / "insns.o").string() +
                          "' '" + (dir / "insns.s").string() +
                          "' && m68k-linux-gnu-objcopy -O binary -j .text '" +
                          (dir / "insns.o").string() + "' '" + (dir / "insns.bin").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << source;
  const auto assembled = vq::testing::read_file(dir / "insns.bin");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(*assembled, expected) << source;
}

}  // namespace
}  // namespace zuviz
