/*
 * Checks the comment and directive block that write_listing_header puts above a disassembly
 * listing. Tests start from tos_inputs(), a plain program input, change a few fields, render
 * through header() and compare whole lines or exact text. lines_of() and runtime_lines() cut the
 * rendered text up, so a test can look at a single line by position or prefix. Further tests call
 * the helpers behind the header directly: ranking of identity notes, GFA-BASIC texts and the DSP
 * summary. The tests build their inputs afresh and share no changing state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/listing_header.hpp"
#include "render/dialects.hpp"

namespace zuviz {
namespace {

// The expected strings below spell these four spaces out, so another width here breaks the
// comparisons that contain an indented directive.
constexpr std::string_view kIndent = "    ";

// The baseline adds no optional lines: there is no name, note, vote, finding or flag word, and a
// zero BSS keeps the BSSWORD option out. The sizes show up in decimal, so 0x100 and 0x20 become
// "text: 256 bytes  data: 32 bytes".
HeaderInputs tos_inputs(ListingDialect dialect = ListingDialect::VqAsm) {
  HeaderInputs in;
  in.dialect = dialect;
  in.kind = InputKind::Tos;
  in.text_size = 0x100;
  in.data_size = 0x20;
  in.bss_size = 0;
  in.origin = 0x10000;
  in.indent = kIndent;
  return in;
}

// Drops the per-line address entries, which only the last test looks at.
std::string header(const HeaderInputs& in) { return write_listing_header(in).text; }

// Returns owned strings because callers pass the temporary that header() returns, and views into
// it would dangle. Blank lines are kept as empty entries, so indexes match line positions:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    out.emplace_back(text.substr(pos, nl - pos));
    // Steps over the newline, which is not part of the stored piece. In "a\n\nb\n" the positions
    // run 0, 2, 3, 5, and 5 equals the size and ends the loop.
    pos = nl + 1;
  }
  return out;
}

// The header lines that say which run-time the program was built with.
std::vector<std::string> runtime_lines(const HeaderInputs& in) {
  // A GFA-BASIC finding is announced under its own prefix, so both prefixes count as run-time
  // lines. Returning a list lets a test notice a second line as well as a missing one.
  std::vector<std::string> out;
  for (auto& l : lines_of(header(in))) {
    if (l.starts_with("; runtime:") || l.starts_with("; gfa:")) out.push_back(l);
  }
  return out;
}

TEST(ListingHeader, RawImageHeadIsComplete) {
  HeaderInputs in;
  in.kind = InputKind::Raw;
  in.origin = 0x10000;
  in.text_size = 300;
  in.indent = kIndent;
  // Compares the entire text, so an extra or missing line fails too. A raw image takes the org and
  // size line in place of the section sizes, then a blank line and the options block.
  EXPECT_EQ(header(in),
            "; zu-viz disassembly -- re-assemblable m68k source\n"
            "; raw binary  org: $00010000  size: 300 bytes\n"
            "\n"
            "    OPT    O-\n"
            "    OPT    NOPEEP\n");
  // Seven digits exercise the thousands separators, which 300 above is too short to need. The new
  // origin shows that hex letters are written in upper case.
  in.text_size = 1234567;
  in.origin = 0xFC0000;
  EXPECT_NE(header(in).find("; raw binary  org: $00FC0000  size: 1,234,567 bytes\n"),
            std::string::npos);
}

// Runs through dialect codes 0 to 24 and checks the title lines, the dialect line and where the
// input block starts.
TEST(ListingHeader, TitleByDialect) {
  // 0: own title only; 1: Devpac block; 2: Brainstorm block; 3: generic; 4: gas.
  struct Case {
    std::uint8_t code;
    std::string_view name;
    int form;
  };
  // Codes 4 and 5 share the name devpac3, so the code cannot be recovered from the name the header
  // prints.
  const Case cases[] = {
      {0, "vq-asm", 0},    {1, "vasm", 0},        {2, "devpac1", 1},   {3, "devpac2", 1},
      {4, "devpac3", 1},   {5, "devpac3", 1},     {6, "lattice", 3},   {7, "purec", 3},
      {8, "turboasm", 3},  {9, "gas", 4},         {10, "madmac", 3},   {11, "rmac", 3},
      {12, "alcyon", 3},   {13, "sozobon", 3},    {14, "josy", 3},     {15, "mwc", 3},
      {16, "assempro", 3}, {17, "gfaasm", 3},     {18, "brainstorm", 2}, {19, "metacomco", 3},
      {20, "gstasm", 3},   {21, "seka", 3},       {22, "aztec", 3},    {23, "mri", 3},
      {24, "genpc", 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    const std::string name(c.name);
    switch (c.form) {
      case 0:
        expected = {"; zu-viz disassembly -- re-assemblable m68k source"};
        break;
      // The title says Devpac for codes 2 to 5 alike; only the dialect line tells them apart. The
      // OPT line has a tab after the word, unlike the four spaces in the vq-asm options block.
      case 1:
        expected = {"; zu-viz disassembly -- Devpac compatible m68k source", "; dialect: " + name,
                    "    OPT\tD-,X+"};
        break;
      case 2:
        expected = {"; zu-viz disassembly -- Brainstorm Assemble compatible m68k source",
                    "; dialect: brainstorm", "    OPT\tD-,X+"};
        break;
      case 4:
        // GNU as reads neither the comments nor the numbers of the gas
        // dialect: its title claims no compatibility.
        expected = {"; zu-viz disassembly -- gas-like m68k source, not GNU as input", "; dialect: gas"};
        break;
      default:
        expected = {"; zu-viz disassembly -- " + name + " compatible m68k source",
                    "; dialect: " + name};
        break;
    }
    // The input block follows right after the title lines.
    expected.emplace_back("; text: 256 bytes  data: 32 bytes  bss: 0 bytes");
    const auto lines = lines_of(header(tos_inputs(ListingDialect{c.code})));
    // Must stop the test when it fails, since the next check builds an iterator range of
    // expected.size() lines and would run past the end of a shorter header.
    ASSERT_GE(lines.size(), expected.size()) << int{c.code};
    // Only the leading lines are compared, because what follows the input block depends on the
    // dialect.
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected)
        << int{c.code};
    // Only vq-asm writes the options block.
    EXPECT_EQ(header(tos_inputs(ListingDialect{c.code})).find("OPT    O-") != std::string::npos, c.code == 0)
        << int{c.code};
  }
}

TEST(ListingHeader, InputBlockByKind) {
  struct Case {
    InputKind kind;
    std::string_view line;
  };
  const Case cases[] = {
      {InputKind::Tos, "; text: 1,000 bytes  data: 0 bytes  bss: 12,345 bytes"},
      {InputKind::Cpx, "; text: 1,000 bytes  data: 0 bytes  bss: 12,345 bytes (CPX module)"},
      // Objects normally take the object listing; one that reaches here is
      // headed like an ELF object whatever its format.
      {InputKind::Elf, "; ELF object"},
      {InputKind::Dri, "; ELF object"},
      {InputKind::Aout, "; ELF object"},
      {InputKind::Gst, "; ELF object"},
      {InputKind::Archive, "; ELF object"},
      {InputKind::Disk, "; disk image (no text section)"},
      {InputKind::Raw, "; raw binary  org: $00010000  size: 1,000 bytes"},
  };
  for (const Case& c : cases) {
    HeaderInputs in = tos_inputs();
    in.kind = c.kind;
    in.text_size = 1000;
    in.data_size = 0;
    in.bss_size = 12345;
    const auto lines = lines_of(header(in));
    ASSERT_GE(lines.size(), 2u);
    // Index 1 is the input block because vq-asm writes a single title line and no display name is
    // set. With either changed, the block would move down.
    EXPECT_EQ(lines[1], c.line) << static_cast<int>(c.kind);
  }
}

// Name and note carry line breaks. Written raw, the text after a break would stand on a line of
// its own, outside the comment, and ILLEGAL would be read as an instruction.
TEST(ListingHeader, InputNameAndSymtabNoteStayOnTheirLines) {
  HeaderInputs in = tos_inputs();
  in.display_name = "GAME.PRG\n    ILLEGAL";
  in.symtab_note = SymtabNote{"MiNT/GCC symtab\r\nx", 123456};
  const auto lines = lines_of(header(in));
  ASSERT_GE(lines.size(), 4u);
  // The name is shown escaped, in the form a user can type back.
  EXPECT_EQ(lines[1], "; input: GAME.PRG\\u{a}    ILLEGAL");
  // The sizes still come directly after the input line, which shows that the break in the name
  // added no line.
  EXPECT_EQ(lines[2], "; text: 256 bytes  data: 32 bytes  bss: 0 bytes");
  // Unlike the name, the note is not escaped: the carriage return and the newline each turn into
  // U+FFFD, the three bytes EF BF BD, so two marks stand before the x.
  EXPECT_EQ(lines[3], "; symtab: MiNT/GCC symtab\xEF\xBF\xBD\xEF\xBF\xBDx (123,456 bytes not parsed)");
  // Without a name there is no input line.
  EXPECT_EQ(header(tos_inputs()).find("; input:"), std::string::npos);
  // A note is only shown for programs.
  in.kind = InputKind::Cpx;
  EXPECT_EQ(header(in).find("; symtab:"), std::string::npos);
}

// The option appears for a program with a non-empty BSS when TEXT plus DATA leaves 2 modulo 4.
TEST(ListingHeader, BssWordOption) {
  struct Case {
    InputKind kind;
    std::uint32_t text, data, bss;
    bool lower;
    bool bssword;
  };
  // In the fourth row 7 and 3 each leave 3 modulo 4, and only their sum of 10 leaves 2. A sum of 5
  // leaves 1 and gives no option. The CPX row repeats the sizes of the first row, so only its kind
  // keeps the option out.
  const Case cases[] = {
      {InputKind::Tos, 10, 0, 4, false, true},   // 10 mod 4 = 2
      {InputKind::Tos, 10, 0, 0, false, false},  // no BSS
      {InputKind::Tos, 8, 0, 4, false, false},
      {InputKind::Tos, 7, 3, 4, false, true},    // TEXT and DATA together
      {InputKind::Tos, 4, 2, 4, true, true},
      {InputKind::Tos, 5, 0, 4, false, false},
      {InputKind::Cpx, 10, 0, 4, false, false},
  };
  for (const Case& c : cases) {
    HeaderInputs in = tos_inputs();
    in.kind = c.kind;
    in.text_size = c.text;
    in.data_size = c.data;
    in.bss_size = c.bss;
    in.lower = c.lower;
    const std::string text = header(in);
    // The lower flag changes the case of the directive and its argument, so the search text has to
    // follow it, or a row expecting the option would miss it.
    const std::string_view want = c.lower ? "    opt    bssword\n" : "    OPT    BSSWORD\n";
    EXPECT_EQ(text.find(want) != std::string::npos, c.bssword)
        << c.text << "+" << c.data << " bss " << c.bss << "\n" << text;
  }
  HeaderInputs lower = tos_inputs();
  lower.lower = true;
  EXPECT_NE(header(lower).find("    opt    o-\n    opt    nopeep\n"), std::string::npos);
}

// The strength of a note decides first, and a fixed rank settles equal strengths. That rank does
// not follow the family numbers: 4 goes before 3, and 12 before 0.
TEST(ListingHeader, IdentityNotesAreRanked) {
  struct Case {
    std::string_view what;
    std::vector<IdentityNote> list;
    std::optional<std::uint8_t> family;  // of the chosen one
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"confidence 0 is never chosen", {{"a", 0, 0}}, std::nullopt},
      {"higher confidence beats rank", {{"stos", 1, 11}, {"vbcc", 2, 1}}, 1},
      {"STOS ranks before GFA", {{"gfa", 2, 12}, {"stos", 2, 11}}, 11},
      {"GFA ranks before Pure C", {{"purec", 2, 0}, {"gfa", 2, 12}}, 12},
      {"Pure C before AHCC", {{"ahcc", 1, 5}, {"purec", 1, 0}}, 0},
      {"Lattice before Sozobon", {{"sozobon", 1, 3}, {"lattice", 1, 4}}, 4},
      {"Mark Williams last of 0-8", {{"mwc", 1, 8}, {"vbcc", 1, 1}}, 1},
      {"family 9 ranks with others", {{"gfa lib", 1, 9}, {"mwc", 1, 8}}, 8},
  };
  for (const Case& c : cases) {
    const IdentityNote* chosen = select_identity_note(c.list);
    // Family 0 is a real one, Pure C, so a null result is mapped to nullopt and not to 0.
    // Otherwise the Pure C row could not be told from no choice at all.
    EXPECT_EQ(chosen ? std::optional(chosen->kind) : std::nullopt, c.family) << c.what;
  }
  // A full tie keeps the earlier candidate.
  const std::vector<IdentityNote> tie = {{"first", 2, 13}, {"second", 2, 14}};
  EXPECT_EQ(select_identity_note(tie)->text, "first");
}

TEST(ListingHeader, RuntimeLineNamesTheLibraryFamily) {
  // Indexed by family number, so the order matters.
  const std::string_view names[] = {
      "Pure C",    "VBCC",     "Mintlib / GCC",   "Sozobon C",       "Lattice C",         "AHCC",
      "Alcyon C",  "Megamax/Laser C", "Mark Williams C", "GFA-BASIC runtime", "C standard library",
  };
  for (std::uint8_t family = 0; family < 11; ++family) {
    HeaderInputs in = tos_inputs();
    in.library_vote = LibraryVote{family, 1};
    EXPECT_EQ(runtime_lines(in), std::vector{"; runtime: " + std::string(names[family])})
        << int{family};
  }
  HeaderInputs unsure = tos_inputs();
  // The second value is the confidence. At 0 the vote yields no line, although family 0 itself is
  // valid.
  unsure.library_vote = LibraryVote{0, 0};
  EXPECT_TRUE(runtime_lines(unsure).empty());
  // Only programs carry a run-time line.
  HeaderInputs cpx = tos_inputs();
  cpx.kind = InputKind::Cpx;
  cpx.library_vote = LibraryVote{0, 3};
  EXPECT_TRUE(runtime_lines(cpx).empty());
  // This function gives longer names than the header line does: "Pure C stdlib" here against "Pure
  // C" there. A number past the last family gives an empty name.
  EXPECT_EQ(runtime_library_name(0), "Pure C stdlib");
  EXPECT_EQ(runtime_library_name(6), "Alcyon C (TOS)");
  EXPECT_EQ(runtime_library_name(11), "");
}

// Lower grades are stronger evidence: grades 0, 1 and 2 give confidence 3, 2 and 1. Grade 3 rests
// on signature matches alone and needs at least three of them to reach 1.
TEST(ListingHeader, GfaFindingConfidenceAndLine) {
  struct Case {
    std::uint8_t grade;
    std::uint32_t matches;
    std::string_view description;
    std::uint8_t confidence;
  };
  const Case cases[] = {
      {0, 0, "GFA-BASIC runtime (Magic)", 3},
      {1, 0, "GFA-BASIC runtime (KnownRoutine)", 2},
      {2, 0, "GFA-BASIC runtime (Dispatches)", 1},
      {3, 2, "GFA-BASIC runtime (Signatures)", 0},
      {3, 3, "GFA-BASIC runtime (Signatures)", 1},
  };
  for (const Case& c : cases) {
    GfaRuntimeFinding f;
    f.evidence_grade = c.grade;
    f.signature_matches = c.matches;
    const IdentityNote cand = gfa_runtime_candidate(f);
    EXPECT_EQ(cand.text, c.description);
    EXPECT_EQ(cand.strength, c.confidence) << int{c.grade} << "/" << c.matches;
    EXPECT_EQ(cand.kind, kFamilyGfaBasic);
    HeaderInputs in = tos_inputs();
    in.gfa_program = f;
    // Confidence 0 must leave the line out, in step with the ranking, which never picks a note of
    // strength 0.
    EXPECT_EQ(runtime_lines(in).size(), c.confidence == 0 ? 0u : 1u);
  }
  GfaRuntimeFinding f;
  f.variant = 1;
  // Library codes are bit sets. Bits 0 and 2 are set here, which gives "3.50/3.60" on the line.
  f.library_code = 0b00101;
  f.signature_matches = 1234;
  f.evidence_grade = kGfaGradeSignatures;
  HeaderInputs in = tos_inputs();
  in.gfa_program = f;
  EXPECT_EQ(runtime_lines(in),
            std::vector<std::string>{
                "; gfa: GFA-BASIC runtime, v3 frame ABI, library 3.50/3.60 (1,234 signature matches)"});
}

// Variants 0 and 2 read as the v2 ABI even with no matches. Variant 1 reads as v3 only with three
// or more matches and a library code that narrows the version down; codes 0 ("unknown") and 31
// ("any") do not.
TEST(ListingHeader, GfaAbiAndLibraryTexts) {
  struct Case {
    std::uint32_t variant;
    std::uint8_t library;
    std::uint32_t matches;
    std::string_view abi;
    std::string_view library_text;
  };
  // The last row fixes the names of bits 1 to 4, in that order, and the first row that of bit 0.
  // Rows five and six differ only in 3 against 2 matches, the limit for v3.
  const Case cases[] = {
      {0, 1, 0, "v2 dispatch ABI", "3.50"},
      {2, 0, 9, "v2 dispatch ABI", "unknown"},
      {1, 0, 9, "no v2 dispatch base", "unknown"},
      {1, 31, 9, "no v2 dispatch base", "any"},
      {1, 2, 3, "v3 frame ABI", "3.50F"},
      {1, 2, 2, "no v2 dispatch base", "3.50F"},
      {1, 0b11110, 3, "v3 frame ABI", "3.50F/3.60/3.6DE/3.6TTB"},
  };
  for (const Case& c : cases) {
    GfaRuntimeFinding f;
    f.variant = c.variant;
    f.library_code = c.library;
    f.signature_matches = c.matches;
    EXPECT_EQ(gfa_abi_text(f), c.abi) << c.variant << "/" << int{c.library} << "/" << c.matches;
    EXPECT_EQ(gfa_library_text(f), c.library_text) << int{c.library};
  }
}

TEST(ListingHeader, StosCandidateNeedsTheCompiledRecogniser) {
  int asked = 0;
  const auto recogniser = [&asked](std::string identity, std::optional<std::string> version) {
    StosCompiledIdentity id;
    id.identity = std::move(identity);
    id.version = std::move(version);
    return [&asked, id] {
      ++asked;
      return id;
    };
  };
  HeaderInputs in = tos_inputs();
  // Strength 2 ties with the Pure C vote below. The STOS family ranks first, so it wins the tie
  // and the recogniser is consulted.
  in.stos_image = IdentityNote{"compiled STOS program", 2, kFamilyStosCompiler};
  in.library_vote = LibraryVote{0, 2};  // Pure C, equally sure

  in.detect_stos_compiled = recogniser("compiled", "2.07");
  EXPECT_EQ(runtime_lines(in), std::vector<std::string>{"; runtime: STOS BASIC compiler V2.07"});
  in.detect_stos_compiled = recogniser("compiled", std::nullopt);
  EXPECT_EQ(runtime_lines(in), std::vector<std::string>{"; runtime: STOS BASIC compiler"});
  // The version comes from the file and is kept on its line.
  in.detect_stos_compiled = recogniser("compiled", "2\n    ILLEGAL");
  EXPECT_EQ(runtime_lines(in),
            std::vector<std::string>{"; runtime: STOS BASIC compiler V2\xEF\xBF\xBD    ILLEGAL"});
  // An extension is no compiled program: no run-time line at all, not even
  // the Pure C one.
  in.detect_stos_compiled = recogniser("extension", std::nullopt);
  EXPECT_TRUE(runtime_lines(in).empty());
  // With no recogniser the STOS note cannot be confirmed, and the header again writes no line and
  // does not fall back to the Pure C vote.
  in.detect_stos_compiled = nullptr;
  EXPECT_TRUE(runtime_lines(in).empty());
  // One call for each of the four recognisers set so far; the null one adds none.
  EXPECT_EQ(asked, 4);

  // When the C vote is surer, the STOS recogniser is not asked.
  in.library_vote = LibraryVote{0, 3};
  in.detect_stos_compiled = recogniser("compiled", std::nullopt);
  EXPECT_EQ(runtime_lines(in), std::vector<std::string>{"; runtime: Pure C"});
  // The count stays at 4: a vote of 3 beats the note's 2, so its family is settled before the
  // recogniser is needed.
  EXPECT_EQ(asked, 4);
}

TEST(ListingHeader, DspSummary) {
  using F = EmbeddedDspFinding;
  // Without findings only the blank line that ends the comment block is left.
  EXPECT_EQ(summarize_embedded_dsp({}), "\n");
  // Sizes add up over all findings whatever their class: 60 + 40 + 28 = 128.
  const std::vector<F> mixed = {
      F{0x10100, 60, "lod", std::nullopt, 0},
      F{0x10200, 40, "raw", "unknown words", kDspKindUnclassified},
      F{0x10300, 28, "raw", "unknown words", kDspKindUnclassified},
  };
  EXPECT_EQ(summarize_embedded_dsp(mixed), "; dsp: 1 program, 2 unclassified payloads  size: 128 bytes\n\n");
  // A finding with a note counts as a candidate whether its last value is 0 or 1, and one without
  // a note counts as a program. The sizes sum to 3000 + 1000 + 1 = 4,001, which also tests the
  // separator.
  const std::vector<F> candidates = {
      F{0x10100, 3000, "p56", "upload seen", 0},
      F{0x10200, 1000, "p56", "upload seen", 1},
      F{0x10300, 1, "raw", std::nullopt, 0},
  };
  EXPECT_EQ(summarize_embedded_dsp(candidates),
            "; dsp: 1 program, 2 program candidates  size: 4,001 bytes\n\n");
  // In the header the summary closes the comment block.
  HeaderInputs in = tos_inputs(ListingDialect::Gas);
  in.dsp_findings = mixed;
  // The gas dialect writes no options block, so the blank line that ends the summary is also the
  // end of the header.
  EXPECT_EQ(header(in),
            "; zu-viz disassembly -- gas-like m68k source, not GNU as input\n"
            "; dialect: gas\n"
            "; text: 256 bytes  data: 32 bytes  bss: 0 bytes\n"
            "; dsp: 1 program, 2 unclassified payloads  size: 128 bytes\n"
            "\n");
}

TEST(ListingHeader, ProgramFlagLinesByDialect) {
  // Every dialect group, with flags 7 (fastload, ttramload, ttrammem).
  struct Case {
    std::uint8_t dialect;
    std::string_view lines;
  };
  // Flag word 7 is 1 + 2 + 4, so there is one equate per set bit, and the HEAD line adds the names
  // up again.
  const std::string_view equates =
      "Fastload      EQU $00000001\n"
      "TTRAM_RUN     EQU $00000002\n"
      "TTRAM_Malloc  EQU $00000004\n"
      "    COMMENT HEAD=Fastload+TTRAM_RUN+TTRAM_Malloc\n";
  const std::string_view comment = "    ; prgflags: $00000007 (fastload, ttramload, ttrammem)\n";
  std::vector<Case> cases = {
      {0, "    .prgflags $00000007 ; fastload, ttramload, ttrammem\n"},
      {9, "    .prgflags 0x00000007\n"},
      {10, "    PRGFLAGS $00000007\n"},
      {11, "    PRGFLAGS $00000007\n"},
  };
  // The Devpac form also covers code 1, vasm, although vasm has no Devpac title.
  for (std::uint8_t d = 1; d <= 5; ++d) cases.push_back({d, equates});
  for (const std::uint8_t d : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{8}}) {
    cases.push_back({d, comment});
  }
  // With this loop the table covers codes 0 to 24 once each.
  for (std::uint8_t d = 12; d <= 24; ++d) cases.push_back({d, comment});
  for (const Case& c : cases) {
    HeaderInputs in = tos_inputs(ListingDialect{c.dialect});
    in.prgflags = 7;
    const std::string text = header(in);
    // The flag lines close the header.
    EXPECT_TRUE(text.ends_with(c.lines)) << int{c.dialect} << "\n" << text;
    in.kind = InputKind::Cpx;
    EXPECT_TRUE(header(in).ends_with(c.lines)) << int{c.dialect} << " CPX";
  }
  // A word of 0, and inputs other than programs, give no flag line at all.
  for (std::uint8_t d = 0; d < kDialectCount; ++d) {
    for (const InputKind kind : {InputKind::Tos, InputKind::Cpx, InputKind::Raw}) {
      HeaderInputs in = tos_inputs(ListingDialect{d});
      in.kind = kind;
      // The raw image gets a non-zero word, so the missing line must come from its kind; the two
      // program kinds get 0, so there it must come from the value.
      in.prgflags = kind == InputKind::Raw ? 7 : 0;
      const std::string text = header(in);
      // Between them the marks cover all the forms in the table above. The search is
      // case-sensitive, so both spellings of prgflags are needed.
      for (const std::string_view mark : {"prgflags", "PRGFLAGS", "COMMENT HEAD", " EQU "}) {
        EXPECT_EQ(text.find(mark), std::string::npos) << int{d} << " " << mark << "\n" << text;
      }
    }
  }
}

TEST(ListingHeader, DspWordMacro) {
  const std::vector<EmbeddedDspFinding> p56 = {{0x10100, 300, "p56", std::nullopt, 0}};
  const std::vector<EmbeddedDspFinding> lod = {{0x10100, 300, "lod", std::nullopt, 0}};
  // The macro splits a 24-bit word into three bytes, highest first: $123456 becomes $12,$34,$56.
  // The blank lines around it are part of the block while spacing is on.
  const std::string_view block =
      "\n"
      "; 24-bit DSP word macro for P56 microkernel initialization\n"
      "dc24    macro\n"
      "    dc.b    ((\\1)>>16)&$FF,((\\1)>>8)&$FF,(\\1)&$FF\n"
      "    endm\n"
      "\n";
  HeaderInputs in = tos_inputs();
  in.disasm_dsp = true;
  in.dsp_findings = p56;
  EXPECT_TRUE(header(in).ends_with(std::string("    OPT    NOPEEP\n") + std::string(block)))
      << header(in);

  // A name of the user's, tab indents, no spacing.
  in.dsp_word_macro = "_dc24";
  in.indent = "\t";
  // Without spacing both blank lines go, so the comment follows NOPEEP directly. The tab from the
  // indent setting also replaces the spaces after dc.b.
  in.spacing = false;
  EXPECT_TRUE(header(in).ends_with(
      "\tOPT    NOPEEP\n"
      "; 24-bit DSP word macro for P56 microkernel initialization\n"
      "_dc24    macro\n"
      "\tdc.b\t((\\1)>>16)&$FF,((\\1)>>8)&$FF,(\\1)&$FF\n"
      "\tendm\n"))
      << header(in);

  // Starts from fresh inputs that do give a macro and applies a single change, so a missing macro
  // can only be due to that change. The name and tab settings made above do not carry over.
  const auto without = [&](auto change) {
    HeaderInputs h = tos_inputs();
    h.disasm_dsp = true;
    h.dsp_findings = p56;
    change(h);
    return header(h).find("macro") == std::string::npos;
  };
  EXPECT_TRUE(without([](HeaderInputs& h) { h.disasm_dsp = false; }));
  EXPECT_TRUE(without([](HeaderInputs& h) { h.dialect = ListingDialect::Vasm; }));
  EXPECT_TRUE(without([&](HeaderInputs& h) { h.dsp_findings = lod; }));
  // The control case: with nothing changed the macro is there, so the three checks above do not
  // pass merely because it is never written.
  EXPECT_FALSE(without([](HeaderInputs&) {}));
}

// Tracked listings keep one address entry per line. The equate lines for the flags and the name
// line are included so that pieces of several lines are counted as well.
TEST(ListingHeader, EveryLineHasItsOwnEntry) {
  HeaderInputs in = tos_inputs(ListingDialect::Devpac2);
  in.track_addresses = true;
  in.display_name = "X.PRG";
  in.prgflags = 0x10000007;
  const ListingWriter w = write_listing_header(in);
  EXPECT_EQ(w.line_addresses.size(), count_listing_lines(w.text));
  // Header lines stand for no place in the program, so their entries must exist but stay empty; a
  // missing entry would shift the addresses of the lines joined below.
  for (const auto& a : w.line_addresses) EXPECT_FALSE(a.has_value());
  // Without tracking the list stays empty and is not filled with empty entries.
  EXPECT_TRUE(write_listing_header(tos_inputs()).line_addresses.empty());
}

}  // namespace
}  // namespace zuviz
