// Byte strings whose listings once named other programs: operand sizes an
// assembler would choose differently, instructions the chosen processor
// lacks, compiler output written as data, forms GNU as in MRI mode shortens,
// fills and strings the dialect cannot read. Each listing must say what the
// case expects and assemble back to its own bytes (mri unless the case
// names gas).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "../run_harness.hpp"
#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

using cli::testing::RunHarness;

Bytes hex_bytes(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

struct RebuildCase {
  const char* what;
  std::vector<std::string> options;
  std::string hex;
  std::vector<std::string> present;  // lines (or parts of lines) the listing holds
  std::vector<std::string> absent;   // texts it must not hold
};

// The code lines of a listing: comments and blank lines left out.
std::string code_of(const std::string& listing) {
  std::string out;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t nl = listing.find('\n', at);
    if (nl == std::string::npos) nl = listing.size();
    std::string line = listing.substr(at, nl - at);
    at = nl + 1;
    if (const auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

TEST(RebuildCases, ListingsNameTheSameBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::vector<std::string> c20 = {"--cpu", "68020"};
  const std::vector<std::string> c30 = {"--cpu", "68030"};
  const std::vector<std::string> c00 = {"--cpu", "68000"};
  const std::vector<std::string> c10 = {"--cpu", "68010"};
  const std::vector<std::string> gas = {"--dialect", "gas"};
  const std::vector<std::string> gas20 = {"--dialect", "gas", "--cpu", "68020"};
  const RebuildCase cases[] = {
      // Sizes of displacements the encoding holds.
      {"long base displacement of a small value", c20, "21af00081db000002300",
       {"MOVE.L    8(A7),(D1.L*4,$00002300.L)"}, {}},
      {"long outer displacement", c30, "32300D270010000000204E75",
       {"MOVE.W    ([$0010.W,A0],D0.L*4,$00000020.L),D1"}, {}},
      {"word base displacement with an index", c30, "3230092000104E75",
       {"($0010.W,A0,D0.L)"}, {}},
      // What the processor lacks is data.
      {"bit field on a 68000", c00, "e8c100034E75", {"dc.w"}, {"BFTST"}},
      {"bit field with register offset on a 68000", c00, "EDC328C74E75", {"dc.w"}, {"BFFFO"}},
      {"CACR on a 68010", c10, "4e7a00024E75", {"dc.w"}, {"MOVEC"}},
      {"68040 register on a 68030", c30, "4e7b00044E75", {"dc.w"}, {"MOVEC"}},
      {"68000 BGT.S with displacement $FF", c00, "4E716EFF4E75", {"dc.w"}, {"BGT"}},
      {"short branch to an odd address", c00, "60014E714E75", {"dc.w"}, {"BRA"}},
      // Compiler output written as instructions.
      {"MULS.L as GNU as writes it", c20, "4c0028004E75", {"MULS.L    D0,D2"}, {"dc.w"}},
      {"base-suppressed address-register index", c20, "26708db00000021a4E75",
       {"MOVEA.L   (A0.L*4,$0000021A.L),A3"}, {"dc.w"}},
      {"CAS", c20, "0ed000404E75", {"CAS.L     D0,D1,(A0)"}, {"dc.w"}},
      {"CAS2", c20, "0efc808090c14E75", {"CAS2.L    D0:D1,D2:D3,(A0):(A1)"}, {"dc.w"}},
      // Forms GNU as in MRI mode would write as other words.
      {"MOVE.L of a small immediate", {}, "203C000000014E75", {"dc.w"}, {"MOVE.L"}},
      {"ADD.W of an immediate", {}, "D27C00034E75", {"dc.w"}, {"ADD.W"}},
      {"CMP.W of an immediate", {}, "B07C00584E75", {"dc.w"}, {"CMP.W"}},
      {"zero displacement", {}, "43E800004E75", {"LEA       (0.W,A0),A1"}, {"0(A0)"}},
      {"zero PC-index displacement", {}, "4EFB0000", {"JMP       0(PC,D0.W)"}, {}},
      {"LINEA", {}, "A0004E75", {"dc.w"}, {"LINEA"}},
      {"ABCD", {}, "C9084E75", {"ABCD      -(A0),-(A4)"}, {"ABCD.B"}},
      // GNU as would write 12(A1) for ($0000000C.L,A1): the suppressed
      // index is named.
      {"suppressed index, long base", c20, "227101700000000C4E75", {"MOVEA.L   ($0000000C.L,A1,ZD0),A1"}, {}},
      {"suppressed index, word base", c20, "2271016000104E75", {"MOVEA.L   ($0010.W,A1,ZD0),A1"}, {}},
      {"branch out of the image", {}, "60000FFE4E75", {"BRA.W     *+4096"}, {"$001000"}},
      // GNU as reads the gas dialect too: no LINEA, and no section at an
      // absolute address.
      {"LINEA in gas", gas, "A0004E75", {"dc.w"}, {"LINEA"}},
      {"branch out of the image in gas", gas, "60000FFE4E75", {"BRA.W     *+4096"}, {"$001000"}},
      {"decrement branch out of the image in gas", gas, "5BCC76884E75", {"DBMI      D4,*+30346"},
       {"$007"}},
      // The gas dialect writes the forms GNU as keeps, as the mri dialect does.
      {"MOVE.L of a small immediate in gas", gas, "203C000000014E75", {"dc.w"}, {"MOVE.L"}},
      {"CMP.W of an immediate in gas", gas, "B07C00584E75", {"dc.w"}, {"CMP.W"}},
      {"zero displacement in gas", gas, "43E800004E75", {"LEA       (0.W,A0),A1"}, {"0(A0)"}},
      {"zero PC-index displacement in gas", gas, "4EFB0000", {"JMP       0(PC,D0.W)"}, {}},
      {"ABCD in gas", gas, "C9084E75", {"ABCD      -(A0),-(A4)"}, {"ABCD.B"}},
      {"suppressed index in gas", gas20, "227101700000000C4E75", {"MOVEA.L   ($0000000C.L,A1,ZD0),A1"}, {}},
  };
  for (const RebuildCase& c : cases) {
    RunHarness h;
    const bool in_gas = c.options == gas || c.options == gas20;
    std::vector<std::string> args = {"-q", "--hex", c.hex};
    if (!in_gas) args.insert(args.end(), {"--dialect", "mri"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    const std::string code = code_of(h.out());
    for (const auto& p : c.present) EXPECT_NE(code.find(p), std::string::npos) << c.what << ":\n" << code;
    for (const auto& a : c.absent) EXPECT_EQ(code.find(a), std::string::npos) << c.what << ":\n" << code;
    const auto source = prefilter_listing(h.out(), in_gas ? ListingDialect::Gas : ListingDialect::Mri);
    ASSERT_TRUE(source.origin) << c.what;
    const auto assembled = assemble_listing(source, *source.origin);
    ASSERT_TRUE(assembled) << c.what << ": " << assembled.error() << "\n" << h.out();
    EXPECT_EQ(describe_difference("TEXT", hex_bytes(c.hex), assembled->text), "exact")
        << c.what << ":\n" << h.out();
  }
}

// Runs of a value are written with the dialect's own fills only; strings go
// between the quotes the dialect's assembler reads.
TEST(RebuildCases, FillsAndStringsOfTheDialect) {
  std::string ff(80, 'F');
  struct DataCase {
    const char* what;
    std::string dialect;
    std::string hex;
    std::string absent;
    std::string present;
  };
  const DataCase cases[] = {
      {"gas has no value fill", "gas", ff, "dcb", "dc."},
      {"mri has one", "mri", ff, "", "dcb.b"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    ASSERT_EQ(h.run({"-q", "--dialect", c.dialect, "--hex", c.hex}), 0) << c.what << ": " << h.err();
    const std::string code = code_of(h.out());
    if (!c.absent.empty()) {
      EXPECT_EQ(code.find(c.absent), std::string::npos) << c.what << ":\n" << code;
    }
    EXPECT_NE(code.find(c.present), std::string::npos) << c.what << ":\n" << code;
  }

  // Strings of a program's DATA: in single quotes, with the apostrophe, the
  // backslash and the double quote as numbers, and back to the same bytes.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const auto program = build_gemdos_program(
      "    SECTION TEXT\n    LEA       MSG,A0\n    LEA       TWO,A1\n    RTS\n"
      "    SECTION DATA\nMSG dc.b 'TESTDIR',$5C,0\nTWO dc.b 'It''s a \"test\" string',0\n");
  ASSERT_TRUE(program) << program.error();
  RunHarness h;
  const auto file = h.folder.write("strings.prg", std::string(program->begin(), program->end()));
  ASSERT_EQ(h.run({"-q", "--dialect", "mri", file}), 0) << h.err();
  const std::string code = code_of(h.out());
  EXPECT_NE(code.find("'TESTDIR',$5C"), std::string::npos) << code;
  EXPECT_EQ(code.find('"'), std::string::npos) << code;
  const auto source = prefilter_listing(h.out());
  const auto assembled = assemble_listing(source, 0);
  ASSERT_TRUE(assembled) << assembled.error() << "\n" << h.out();
  const auto expected = gemdos_sections(*program);
  ASSERT_TRUE(expected);
  EXPECT_EQ(describe_difference("DATA", expected->data, assembled->data), "exact") << h.out();
}

// Relocated absolute addresses in programs with no symbols: each stays an
// instruction operand under its label wherever its long sits among the
// extension words, and the rebuilt program relocates the same longs.
TEST(RebuildCases, RelocatedAddressesAfterOtherExtensionWords) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct ProgramCase {
    const char* what;
    const char* line;      // the instruction under test, in MRI syntax
    const char* expected;  // the start of its listing text
  };
  const ProgramCase cases[] = {
      {"first extension", "addq.w #5,counter", "ADDQ.W    #5,(_L"},
      {"after a word immediate", "andi.w #$7F,counter", "ANDI.W    #127,(_L"},
      {"after a long immediate", "cmpi.l #$12345678,counter", "CMPI.L    #$12345678,(_L"},
      {"after a displacement", "move.w 4(a0),counter", "MOVE.W    4(A0),(_L"},
      // A copy of a hardware register is a saved value with a name of its own.
      {"after an absolute long", "move.w $FF8240,counter", "MOVE.W    ($FF8240).L,(OLD_PALETTE)"},
  };
  for (const auto& c : cases) {
    const auto program = build_gemdos_program(
        fmt::format("    SECTION TEXT\n    {}\n    rts\ncounter: dc.w 0\n", c.line));
    ASSERT_TRUE(program) << c.what << ": " << program.error();
    RunHarness h;
    const auto file = h.folder.write("program.prg", std::string(program->begin(), program->end()));
    for (const char* dialect : {"mri", "gas"}) {
      ASSERT_EQ(h.run({"-q", "--dialect", dialect, file}), 0) << c.what << ": " << h.err();
      const std::string listing = h.out();
      h.terminal->clear_captured();
      const std::string code = code_of(listing);
      EXPECT_NE(code.find(c.expected), std::string::npos) << c.what << ", " << dialect << ":\n" << code;
      EXPECT_EQ(code.find("dc.l"), std::string::npos) << c.what << ", " << dialect << ":\n" << code;
      const auto source = prefilter_listing(
          listing, std::string_view(dialect) == "gas" ? ListingDialect::Gas : ListingDialect::Mri);
      const auto relocations = compare_program_relocations(*program, source);
      ASSERT_TRUE(relocations) << c.what << ", " << dialect << ": " << relocations.error();
      EXPECT_TRUE(relocations->exact() && relocations->original == 1)
          << c.what << ", " << dialect << ": " << relocations->kept << " of " << relocations->original;
    }
  }
}

// 68020 code listed for the 68000: an instruction the processor lacks is
// written as its words, and a relocated long among them as the long of its
// label, with the instruction in the comment of its first word; the rebuilt
// program relocates the same longs.
TEST(RebuildCases, WordsOfAnInstructionTheProcessorLacksKeepTheirRelocation) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct ProgramCase {
    const char* what;
    const char* line;  // in MRI syntax, for the 68020
    std::vector<std::string> words;  // the lines its listing for the 68000 writes
  };
  const ProgramCase cases[] = {
      {"scaled index from a long base", "move.w (table.l,d1.l*2),d0",
       {"dc.w    $3030  ; MOVE.W    (D1.L*2,_D000A.L),D0", "dc.w    $1BB0", "dc.l    _D000A"}},
      {"long base, then a word", "move.l (table.l,a0),(4,a1)",
       {"dc.w    $2370  ; MOVE.L    (_D000C.L,A0,ZD0),4(A1)", "dc.w    $0170", "dc.l    _D000C",
        "dc.w    $0004"}},
  };
  for (const auto& c : cases) {
    const auto program = build_gemdos_program(
        fmt::format("    SECTION TEXT\n    {}\n    rts\n    SECTION DATA\ntable: dc.w 1,2,3\n", c.line), "68020");
    ASSERT_TRUE(program) << c.what << ": " << program.error();
    RunHarness h;
    const auto file = h.folder.write("program.prg", std::string(program->begin(), program->end()));
    ASSERT_EQ(h.run({"-q", "--dialect", "mri", "--cpu", "68000", file}), 0) << c.what << ": " << h.err();
    const std::string listing = h.out();
    std::string expected;
    for (const auto& line : c.words) expected += "    " + line + "\n";
    EXPECT_NE(listing.find(expected), std::string::npos) << c.what << ":\n" << listing;
    const auto relocations = compare_program_relocations(*program, prefilter_listing(listing));
    ASSERT_TRUE(relocations) << c.what << ": " << relocations.error();
    EXPECT_TRUE(relocations->exact() && relocations->original == 1)
        << c.what << ": " << relocations->kept << " of " << relocations->original;
  }
}

// A user comment that matches no line is warned about, never dropped in
// silence; user regions are applied, and the relocated long inside a data
// region stays a pointer.
TEST(RebuildCases, UserDefinitionsAreAppliedOrWarnedAbout) {
  RunHarness h;
  ASSERT_EQ(h.run({"-q", "--comment", "$2=hello", "--comment", "$7=odd", "--hex", "4E714E754E75"}), 0)
      << h.err();
  // $2 has its line and takes the comment; $7 lies inside an instruction.
  EXPECT_NE(h.out().find("; hello\n"), std::string::npos) << h.out();
  EXPECT_EQ(h.err().find("$00000002"), std::string::npos) << h.err();
  EXPECT_NE(h.err().find("$00000007"), std::string::npos) << h.err();

  RunHarness regions;
  const auto sample = vq::testing::source_dir() / "samples/hello.prg";
  ASSERT_EQ(regions.run({"-q", "--region-data", "$10000:$10008", "--region-code", "$10010:$10012",
                         sample.string()}),
            0)
      << regions.err();
  EXPECT_EQ(regions.err(), "");
  // The entry's words are data now: the finding about the instruction the
  // C view decoded there has no line that shows that instruction.
  EXPECT_NE(regions.out().find("    dc.w    $206F,$0004,$4879\n"
                               "    dc.l    STR_HELLO_FROM_ZU_VIZ\n"),
            std::string::npos)
      << regions.out();
  EXPECT_EQ(regions.out().find("arg_0"), std::string::npos) << regions.out();
}

}  // namespace
}  // namespace zuviz::roundtrip
