// Pointers of an image that has no relocation table (a ROM): the longs of
// its data that hold addresses of the image are written as labels, so that
// the listing still assembles to a working image when code moves; longs that
// only happen to spell such an address stay numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

// `cpu` given: the listing of that processor, as `--cpu` asks for it.
std::string list_rom(std::span<const std::uint8_t> rom, std::uint32_t origin = 0xFC0000,
                     std::optional<vq::m68k::CpuModel> cpu = std::nullopt, bool c_view = true) {
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program = raw_image_program(origin, static_cast<std::uint32_t>(rom.size()));
  DisOptions options = default_dis_options();
  options.org = origin;
  options.annotate_stdlib = c_view;
  if (cpu) {
    options.cpu = *cpu;
    options.auto_target = false;
  }
  return disassemble_image(bytes, program, options).text;
}

// The instruction lines of a listing's code (after its origin), with their
// comments, in order.
std::vector<std::string> instruction_lines(const std::string& listing) {
  std::vector<std::string> out;
  std::size_t at = listing.find("\n    org ");
  if (at == std::string::npos) return out;
  at = listing.find('\n', at + 1) + 1;
  while (at < listing.size()) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("    ") || line.size() < 5 || line[4] < 'A' || line[4] > 'Z') continue;
    out.push_back(line);
  }
  return out;
}

// The EmuTOS ROM (etos192uk.img) listed at its origin $FC0000.
TEST(RawImagePointers, TheRomsTablesAreWrittenAsLabels) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(rom);
  struct Case {
    const char* what;
    std::string text;
    bool present;
  };
  const std::vector<Case> cases = {
      // $FC083C: MOVEA.L *+8(PC,D0.L),A1 / LEA / JMP (A1) and its seven
      // targets. Flow had decoded the first entry as an instruction, which
      // once kept it a number ahead of six labels.
      {"the jump table after JMP (A1)", "    JMP       (A1)\n    dc.l    _L0858\n    dc.l    _L0862\n", true},
      // $FC0FA0: the BIOS function table, whose 64 handlers only the table
      // reaches.
      {"handlers that flow does not reach", "    dc.l    _L05DE\n    dc.l    _L64C6\n    dc.l    _L64DC\n", true},
      // Its first entry: a handler behind a padding word, which the sweep
      // had read as an ORI.B over the handler's MOVEM, so that a label there
      // seemed to cut an instruction.
      {"the first handler of the table", "    dc.w    $0041\n    dc.l    _L613C\n    dc.l    _L05DE\n", true},
      {"the handler itself", "    dc.w    $0000\n_L613C:\n    MOVEM.L   D2/A2-A4,-(A7)\n", true},
      // $FC1EBE-$FC1F3E: a table of 32 handlers. The low word of its 28th
      // entry, $60EC, reads as a BRA.S back into the table; that reference
      // of the table's own bytes ended it there, and its last five entries
      // were listed as words and a RESET.
      {"the end of a table whose words read as a branch into it",
       "    dc.l    _L60EC\n    dc.l    _L4E70\n    dc.l    _L1E1A\n    dc.l    _L1E12\n    dc.l    _L1E12\n", true},
      // $FC5AD4: the names of the exceptions, pointers to data.
      {"pointers to strings", "    dc.l    _L55F2\n    dc.l    _L5A38\n    dc.l    _L5A42\n", true},
      // $FEE562: a text description's template and validation strings; the
      // second starts at an odd address.
      {"pointers to odd strings", "    dc.l    _L2E3CE\n    dc.l    _L2E3E1\n", true},
      {"the label at the odd string", "_L2E3E1:\n    dc.b    $66,$00\n", true},
      // $FED50A: a GEM object's string among objects whose specifications
      // are colours: a lone pointer, to the start of a text.
      {"a lone pointer to a text", "    dc.l    _L2CD5A\n", true},
      // $FCE09E and $FCEFF6: the long $00FE003E inside two font bitmaps is
      // an address of code by chance.
      {"a long of a font bitmap", "_L2003E", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing.find(c.text) != std::string::npos, c.present) << c.what << ": " << c.text;
  }
}

// The instruction lines of `listing` from the line `from` up to the first
// line after it that contains `to`; labels, data directives and blank lines
// are not instructions.
std::vector<std::string> instructions_between(const std::string& listing, const std::string& from,
                                              const std::string& to) {
  std::vector<std::string> found;
  std::size_t at = listing.find("\n" + from + "\n");
  if (at == std::string::npos) return {"no line " + from};
  at += from.size() + 2;
  const std::size_t stop = listing.find(to, at);
  if (stop == std::string::npos) return {"nothing like " + to + " after " + from};
  while (at < stop) {
    const std::size_t eol = std::min(listing.find('\n', at), stop);
    const std::string line = listing.substr(at, eol - at);
    at = eol + 1;
    if (line.empty() || line.back() == ':' || line.rfind("    dc", 0) == 0) continue;
    found.push_back(line);
  }
  return found;
}

// EmuTOS $FCD510-$FCF6A8: three font headers, each with pointers to its
// bitmap and to an offset table; the bitmaps and tables follow. No code
// that flow reaches names a place inside them, but their bytes decode as
// branches to each other: as code they became pieces between labels that
// only that false code referred to (one inside an instruction at $FCDEF8),
// and an FMOVE that made the ROM want an FPU.
TEST(RawImagePointers, ABlockThatOnlyPointersNameStaysData) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(rom);
  struct Case {
    const char* what;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"the 6x6 bitmap", "_LD568:", "\"8x8 system font\""},
      {"the 8x8 bitmap", "_LDA40:", "\"8x16 system font\""},
      {"the 8x16 bitmap and both offset tables", "_LE298:", "\n_LF6A8:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instructions_between(listing, c.from, c.to), std::vector<std::string>{}) << c.what;
  }
  EXPECT_EQ(listing.find("FMOVE"), std::string::npos);
}

// EmuTOS $FC54D4: the boot logo, five rows of 34 characters, each ended by
// a NUL, that code reaches through the first (LEA _L54D4(PC),A4) and walks
// in steps of 35. The rows after the first are spaces, "1" and "7", which
// read as MOVE.W -(A0),-(A3) and as memory-indirect moves.
TEST(RawImageStrings, TheRowsOfAPictureInCharactersStayText) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(rom);
  EXPECT_NE(listing.find("_L54D4:\n"
                         "    dc.b    \"11111111111 7777777777  777   7777\",$00\n"
                         "    dc.b    \"1                  7   7   7 7    \",$00\n"
                         "    dc.b    \"1111   1 1  1   1  7   7   7  777 \",$00\n"
                         "    dc.b    \"1     1 1 1 1   1  7   7   7     7\",$00\n"
                         "    dc.b    \"11111 1   1  111   7    777  7777 \",$00\n"),
            std::string::npos);
  EXPECT_EQ(listing.find("requires 68020+"), std::string::npos);
}

// EmuTOS $FE9878: the format "%*.*lu" and its padding NUL, then a routine
// that four JSRs call. Its first word, $306F, reads as "0o" and the byte
// after it as a NUL, so the text went on over the routine and its 52 bytes
// were listed as words.
TEST(RawImageStrings, ARoutineThatCodeCallsEndsTheTextBeforeIt) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(rom);
  EXPECT_NE(listing.find("    dc.b    \"%*.*lu\",$00\n"
                         "    dc.b    $00\n"
                         "_L29880:\n"
                         "    MOVEA.W   8(A7),A0\n"),
            std::string::npos);
}

// EmuTOS $FC645C-$FC6810: a routine reads the three-word records of a table
// at $FC668E by index, and the routine after the table is called. The
// table's last words ($0100 $0280 $0190) read as BTST.L D0,D0 and an ANDI.L
// whose immediate runs into the routine: listed as code they left two data
// words in front of the routine's label, which a re-decode joins into one
// instruction across it.
TEST(RawImageDataRuns, ATableEndsAtTheRoutineAfterIt) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(std::span<const std::uint8_t>(rom).subspan(0x645C, 0x3B4), 0xFC645C);
  EXPECT_NE(listing.find("_L0232:\n    dc.w    $0400,$0140,$00C8,$0200,$0280,$00C8,$0100,$0280\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(listing.find("BTST.L    D0,D0"), std::string::npos);
  EXPECT_NE(listing.find("_L0244:\n    MOVEM.L   D2-D7/A2,-(A7)\n"), std::string::npos);
}

// EmuTOS $FC0030-$FC00F9, the processor probe at reset: MOVEC to VBR and
// CACR behind an illegal-instruction handler, PMOVE to the MMU behind a
// line-F handler, the 68040's MOVEC registers. Listed for a 68000 the
// MOVECs and PMOVEs had ended the flow as invalid words, so the MOVE.L
// that installs the second line-F handler ($FC00AC) became data, and the
// MOVEC words lost the instruction they hold. Listed for any processor,
// every line the automatic listing writes as an instruction the processor
// has stays one, what it lacks are words, the MOVECs and PMOVEs noted. The C view is
// left out: the routines it describes do end at the first word the
// processor lacks, so its comments differ from processor to processor.
TEST(RawImageProcessor, AnEarlierProcessorKeepsTheCodeAroundLaterInstructions) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const auto probe = std::span<const std::uint8_t>(rom).subspan(0x30, 0xCA);
  const std::vector<std::string> automatic =
      instruction_lines(list_rom(probe, 0xFC0030, std::nullopt, /*c_view=*/false));
  ASSERT_GT(automatic.size(), 35u);
  struct Case {
    vq::m68k::CpuModel cpu;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {vq::m68k::CpuModel::M68000,
       {"    dc.w    $4E7B  ; MOVEC     D0,VBR (MOVEC requires 68010+)\n    dc.w    $0801\n",
        " (PMOVE requires 68030+ MMU)\n    dc.w    $4000\n"}},
      {vq::m68k::CpuModel::M68010,
       {"    MOVEC     D0,VBR                      ; MOVEC requires 68010+\n",
        "    dc.w    $4E7B  ; MOVEC     D0,CACR (MOVEC requires 68020+)\n",
        " (PMOVE requires 68030+ MMU)\n    dc.w    $0800\n"}},
      {vq::m68k::CpuModel::M68020,
       {"    MOVEC     D0,CACR                     ; MOVEC requires 68010+\n",
        " (PMOVE requires 68030+ MMU)\n    dc.w    $0C00\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cpu));
    const std::string listing = list_rom(probe, 0xFC0030, c.cpu, /*c_view=*/false);
    for (const std::string& text : c.present) EXPECT_NE(listing.find(text), std::string::npos) << text << listing;
    EXPECT_EQ(listing.find("    PMOVE"), std::string::npos);
    // Each PMOVE kept as words says what it is on its opcode word.
    for (std::size_t at = listing.find("dc.w    $F039"); at != std::string::npos;
         at = listing.find("dc.w    $F039", at + 1)) {
      const std::string line = listing.substr(at, listing.find('\n', at) - at);
      EXPECT_NE(line.find("; PMOVE     "), std::string::npos) << line;
    }
    // The automatic listing's instructions, less those this processor
    // lacks, in the same order.
    const std::vector<std::string> fixed = instruction_lines(listing);
    auto next = fixed.begin();
    for (const std::string& line : automatic) {
      if (line.find(" requires ") != std::string::npos) continue;
      next = std::find(next, fixed.end(), line);
      ASSERT_NE(next, fixed.end()) << line << "\n" << listing;
    }
  }
  EXPECT_NE(list_rom(probe, 0xFC0030, vq::m68k::CpuModel::M68000)
                .find("    MOVE.L    #LINEF_HANDLER1,($2C).W     ; set line_f.handler = $00FC00DC\n"),
            std::string::npos);
}

// EmuTOS $FC69FC-$FC71F4: the key-click tables ($FC6A0C, $FC6A26) end in the
// words $0D09 $FF00, and right after them stands a lone RTS at $FC6A44 that
// only the handler table at $FC714A names (the routine at $FC6A46 jumps
// through it). Read as code, the table's last words are MOVEP.W
// -$100(A1),D6 running into that RTS; the handler ends the table instead.
TEST(RawImageDataRuns, ATableEndsAtAHandlerThatOnlyATableNames) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const std::string listing = list_rom(std::span<const std::uint8_t>(rom).subspan(0x69FC, 0x7F8), 0xFC69FC);
  EXPECT_NE(listing.find("    dc.w    $0B00,$0C10,$0D09,$FF00\n_L0048:\n    RTS"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("MOVEP"), std::string::npos);
  // The table names the handler as a label.
  EXPECT_NE(listing.find("    dc.l    _L0048\n"), std::string::npos);
}

// The whole of a function compiled by m68k-linux-gnu-gcc -m68000 -O2 and
// linked at 0 (`int classify(int c, int x)`, a switch of eight cases on c,
// each returning a value of x): the bound is loaded by MOVEQ #7,D1 and
// compared as a register, and MOVE.W table(PC,D0.L),D0 / JMP table(PC,D0.W)
// reads a table of eight offsets from its base $14. The table is written as
// the differences of the case labels and the base's, as in the object's
// listing, whether the bytes are a raw image at 0 or a GEMDOS program.
TEST(CaseTables, OffsetsAreWrittenAsCaseLabelsLessTheBase) {
  constexpr std::string_view kClassify =
      "202f00047207b2806570d080303b08064efb00020052005a002a0032003e004800100018202f000844804e75"
      "487800032f2f000c4eb900000258508f4e75202f00085f804e7552b90000036c202f00084e75202f0008d080"
      "d0804e75202f00080a4000554e75202f000852804e75202f0008d080d0af00084e7570004e75";
  std::vector<std::uint8_t> code;
  for (std::size_t i = 0; i + 1 < kClassify.size(); i += 2) {
    code.push_back(static_cast<std::uint8_t>(std::stoi(std::string(kClassify.substr(i, 2)), nullptr, 16)));
  }
  // Labels count from the start of the code on both roads.
  const std::string base = "_L0014";
  const std::vector<std::string> targets = {"_L0066", "_L006E", "_L003E", "_L0046",
                                            "_L0052", "_L005C", "_L0024", "_L002C"};
  struct Case {
    const char* what;
    bool program;
  };
  const std::vector<Case> cases = {{"a raw image at 0", false}, {"a GEMDOS program", true}};
  for (const auto& c : cases) {
    std::string listing;
    if (c.program) {
      std::vector<std::uint8_t> file = {0x60, 0x1A, 0, 0, 0, static_cast<std::uint8_t>(code.size())};
      file.resize(28, 0);
      file.insert(file.end(), code.begin(), code.end());
      file.insert(file.end(), 4, 0);  // no relocations
      const auto program = parse_tos_program(file, 0x10000);
      ASSERT_TRUE(program.has_value());
      DisOptions options = default_dis_options();
      listing = disassemble_image(file, *program, options).text;
    } else {
      listing = list_rom(code, 0);
    }
    std::string table = base + ":\n";
    for (std::size_t e = 0; e < targets.size(); ++e) {
      table += e % 4 == 0 ? "    dc.w    " : ",";
      table += targets[e] + "-" + base;
      if (e % 4 == 3) table += "\n";
    }
    EXPECT_NE(listing.find(table), std::string::npos) << c.what << "\n" << table << listing;
    for (const auto& label : targets) {
      EXPECT_NE(listing.find("\n" + label + ":\n"), std::string::npos) << c.what << ": " << label;
    }
    // C code at 0 is no vector table.
    EXPECT_EQ(listing.find("(vector)"), std::string::npos) << c.what;
  }
}

// A headerless image of prose (packed/test_C1.raw from $3EA6 to $4080, the
// plain text the packer corpus unpacks to) is text from end to end: the "e "
// at $4002 reads as BCS.S to $4024, which once listed "\r\n          " as
// MOVEP.W $2020(A2),D6, five MOVE.L -(A0),D0 and a BRA.S.
TEST(RawImageText, ProseListsWithoutInstructions) {
  VQ_LOAD_CORPUS(file, "packed/test_C1.raw");
  ASSERT_GT(file.size(), 0x4080u);
  const std::vector<std::uint8_t> prose(file.begin() + 0x3EA6, file.begin() + 0x4080);
  const std::string listing = list_rom(prose, 0x3EA6);
  EXPECT_EQ(instruction_lines(listing), std::vector<std::string>{});
  EXPECT_NE(listing.find("\"to do:--\",$0D,$0A,$0D,$0A\n"), std::string::npos) << listing;
}

}  // namespace
}  // namespace zuviz
