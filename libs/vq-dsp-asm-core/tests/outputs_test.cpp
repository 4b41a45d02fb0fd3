/*
 * Runs small DSP sources through the parser and the assembly passes, then compares what the
 * writers make of the result with exact text or bytes. The formats are LOD text, a word listing,
 * P56 and a cooked binary. A second test hands one program to each writer and its output to the
 * matching reader, whose word maps must equal those of the program. The last test takes words and
 * label values from the external a56 tool as the reference. Assembly diagnostics stay inside
 * program_of, so the sinks handed to the writers collect what the writers report.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_asm/outputs.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "oracle_support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_asm {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// A failed assembly is recorded as a non-fatal failure with the first diagnostic, and an empty
// program comes back, so the caller's own checks still run.
DspAssembledProgram program_of(std::string_view source, DspAsmOptions options = {}) {
  DspDiagnosticSink sink;
  const auto statements = dsp_parse_source(source, "o.asm", sink);
  auto p = dsp_assemble_passes(statements, options, "o.asm", sink);
  EXPECT_TRUE(p) << source << ": " << (sink.diagnostics.empty() ? "" : sink.diagnostics[0].text());
  return p ? std::move(*p) : DspAssembledProgram{};
}

// Warnings are appended to the caller's vector, not assigned, so a test that calls this twice with
// the same vector has to clear it in between.
std::string lod(std::string_view source, DspAsmOptions options = {}, std::vector<std::string>* warnings = nullptr) {
  const DspAssembledProgram p = program_of(source, options);
  DspDiagnosticSink sink;
  const std::string out = text_of(write_dsp_lod(p, options, sink));
  if (warnings != nullptr) {
    for (const auto& d : sink.diagnostics) warnings->push_back(d.text());
  }
  return out;
}

// Seventeen is one more than two full rows of eight, so the last row must hold a single word.
std::string seventeen_words() {
  std::string s = " org p:$40\n";
  for (int i = 1; i <= 17; ++i) s += fmt::format(" dc {}\n", i);
  return s;
}

TEST(DspOutputs, Lod) {
  // A bsc run becomes a _BLOCKDATA record of address, count and one fill word, not four written
  // words.
  EXPECT_EQ(lod(" org p:$10\n bsc 4,$AB"), "_START MAIN\n_BLOCKDATA P 0010 0004\n0000AB\n_END\n");
  EXPECT_EQ(lod(seventeen_words()),
            "_START MAIN\n_DATA P 0040\n000001 000002 000003 000004 000005 000006 000007 000008\n"
            "000009 00000A 00000B 00000C 00000D 00000E 00000F 000010\n000011\n_END\n");
  // The words end at $11 and the next stands at $13, so the hole at $12 must open a new _DATA
  // section.
  EXPECT_EQ(lod(" org p:$10\n dc 1,2\n org p:$13\n dc 3\n org y:5\n dc 4"),
            "_START MAIN\n_DATA P 0010\n000001 000002\n_DATA P 0013\n000003\n_DATA Y 0005\n000004\n_END\n");
  // The block at p:1 and p:2 splits the data into sections at 0 and 3. Both are written before the
  // first _BLOCKDATA record, so the file does not follow address order.
  EXPECT_EQ(lod(" dc 1\n bsc 2,7\n dc 2\n org x:0\n bsc x:1,8"),
            "_START MAIN\n_DATA P 0000\n000001\n_DATA P 0003\n000002\n_BLOCKDATA P 0001 0002\n000007\n"
            "_BLOCKDATA X 0000 0001\n000008\n_END\n");
  EXPECT_EQ(lod(""), "_START MAIN\n_END\n");
  // With no name option set, the symbol Entry supplies both the name and the address of the _START
  // line. The source before it has no such symbol and gets MAIN without an address.
  EXPECT_EQ(lod("Entry equ 3"), "_START Entry 0003\n_END\n");

  DspAsmOptions named;
  named.name = "main";
  EXPECT_EQ(lod(" org p:$40\nmain nop", named), "_START main 0040\n_DATA P 0040\n000000\n_END\n");
  std::vector<std::string> warnings;
  // $12345 does not fit four hex digits, so the named symbol is refused with a warning and the
  // search goes on to Entry.
  EXPECT_EQ(lod("main equ $12345\nEntry equ 2", named, &warnings), "_START Entry 0002\n_END\n");
  // Nothing stands before the first colon because this diagnostic carries no file and line.
  EXPECT_EQ(warnings, std::vector<std::string>{": warning: entry symbol 'main' value $12345 is not a valid address"});
  warnings.clear();
  // Here no other candidate is defined, so the line falls back to MAIN. The warning prints -1 as a
  // 64-bit two's complement value.
  EXPECT_EQ(lod("main equ -1", named, &warnings), "_START MAIN\n_END\n");
  EXPECT_EQ(warnings,
            std::vector<std::string>{": warning: entry symbol 'main' value $FFFFFFFFFFFFFFFF is not a valid address"});
  // An Entry out of range is passed over too, and Init comes next. The same happens below when the
  // requested name is not defined.
  EXPECT_EQ(lod("Entry equ $100000\nInit equ $20"), "_START Init 0020\n_END\n");
  named.name = "absent";
  EXPECT_EQ(lod("Init equ $20", named), "_START Init 0020\n_END\n");
}

TEST(DspOutputs, WordListingP56AndCooked) {
  // Words come first, then the symbols sorted by name, so alp precedes alpha although it is
  // defined later. The value -1 is cut to 24 bits and prints as FFFFFF.
  EXPECT_EQ(text_of(write_dsp_word_listing(program_of(" org p:$10\nzed dc 5\n org x:2\nalpha dc 6\nm1 equ -1\nalp equ 9"))),
            "P 0010 000005\nX 0002 000006\nI 000009 alp\nI 000002 alpha\nI FFFFFF m1\nI 000010 zed\n");
  EXPECT_TRUE(write_dsp_word_listing(program_of("")).empty());

  // Each run is a header of three 3-byte big-endian numbers, for space, address and word count,
  // followed by its 3-byte words. The gap at $12 forces a second P header, and $123456&$ffff
  // leaves $3456 as the Y address.
  EXPECT_EQ(write_dsp_p56(program_of(" org p:$10\n dc 1,2\n org p:$13\n dc 3\n org y:$123456&$ffff\n dc $abcdef")),
            (Bytes{0, 0, 0, 0, 0, 0x10, 0, 0, 2, 0, 0, 1, 0, 0, 2,  //
                   0, 0, 0, 0, 0, 0x13, 0, 0, 1, 0, 0, 3,           //
                   0, 0, 2, 0, 0x34, 0x56, 0, 0, 1, 0xAB, 0xCD, 0xEF}));
  EXPECT_TRUE(write_dsp_p56(program_of("")).empty());

  DspDiagnosticSink sink;
  const DspAsmOptions none;
  // The header takes 28 bytes ($1C): offsets for P, X and Y, then their sizes in bytes, four bytes
  // each, then the entry as a 16-bit word index and two zero bytes. Entry lies at $101 and P
  // starts at $100, so the index is 1. Each word fills four bytes, the first of them zero.
  EXPECT_EQ(write_dsp_cooked(program_of(" org p:$100\n dc $123456\nEntry dc $abcdef"), none, sink),
            (Bytes{0, 0, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  //
                   0, 0x12, 0x34, 0x56, 0, 0xAB, 0xCD, 0xEF}));
  // The hole at x:5 is written as a zero word, so addresses 4 to 6 take 12 bytes.
  const Bytes x_only = write_dsp_cooked(program_of(" org x:4\n dc 1\n org x:6\n dc 2"), none, sink);
  EXPECT_EQ(x_only, (Bytes{0, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));
  // An empty program still gets its header, unlike the word listing and P56, which come out empty.
  EXPECT_EQ(write_dsp_cooked(program_of(""), none, sink), Bytes(28, 0));
  // An entry below the P words gives offset 0.
  const Bytes below = write_dsp_cooked(program_of("Entry equ 1\n org p:4\n dc 1\n org y:0\n dc 2"), none, sink);
  // 28 header bytes plus one word each for P and Y make 36, so Y starts at 28 + 4 = $20.
  ASSERT_EQ(below.size(), 36u);
  EXPECT_EQ(below[11], 0x20);  // Y offset after P
  EXPECT_EQ(below[24], 0);
  EXPECT_EQ(below[25], 0);
  EXPECT_TRUE(sink.diagnostics.empty());
}

// What each writer writes, the reader of its format reads back.
TEST(DspOutputs, ReadBackByTheReaders) {
  // The source mixes plain words, filled blocks and holes in one space: P holds $40 to $46, of
  // which three are fill, and then $50.
  const std::string source =
      " org p:$40\nstart dc 1,2,3\n bsc 3,$abcdef\n dc 4\n org p:$50\n dc 5\n org x:$10\n dc $7fffff\n bsc x:2,9\n"
      " org y:$20\n dc 0.5,-0.5";
  const DspAssembledProgram p = program_of(source);
  DspDiagnosticSink sink;
  const DspAsmOptions options;
  // Compares maps from address to word, so a block has to come back expanded and a hole has to
  // stay a hole.
  const auto same_words = [&](const dsp_dis::DspProgram& back) {
    EXPECT_EQ(back.p_words, p.p_words);
    EXPECT_EQ(back.x_words, p.x_words);
    EXPECT_EQ(back.y_words, p.y_words);
  };
  const auto from_lod = dsp_dis::read_dsp_lod(text_of(write_dsp_lod(p, options, sink)));
  ASSERT_TRUE(from_lod) << from_lod.error().message();
  same_words(*from_lod);
  const auto from_listing = dsp_dis::read_dsp_word_listing(text_of(write_dsp_word_listing(p)));
  ASSERT_TRUE(from_listing) << from_listing.error().message();
  same_words(*from_listing);
  ASSERT_EQ(from_listing->symbols.size(), 1u);
  EXPECT_EQ(from_listing->symbols[0].name, "start");
  EXPECT_EQ(from_listing->symbols[0].value, 0x40u);
  const auto from_p56 = dsp_dis::read_p56_program(write_dsp_p56(p));
  ASSERT_TRUE(from_p56) << from_p56.error().message();
  same_words(*from_p56);
  // The cooked reader puts each space at 0 and reads holes as zeros.
  const auto from_cooked = dsp_dis::read_cooked_dsp_binary(write_dsp_cooked(p, options, sink));
  ASSERT_TRUE(from_cooked) << from_cooked.error().message();
  // Builds what the cooked reader should return: P addresses $40 to $50 become 0 to $10, and the
  // missing $47 to $4F become zeros. The early return is needed because an empty map has no first
  // element to read.
  const auto shifted = [](const dsp_dis::DspWordMap& m) {
    dsp_dis::DspWordMap out;
    if (m.empty()) return out;
    for (std::uint32_t a = m.begin()->first; a <= m.rbegin()->first; ++a) {
      const auto it = m.find(a);
      out[a - m.begin()->first] = it == m.end() ? 0 : it->second;
    }
    return out;
  };
  EXPECT_EQ(from_cooked->p_words, shifted(p.p_words));
  EXPECT_EQ(from_cooked->x_words, shifted(p.x_words));
  EXPECT_EQ(from_cooked->y_words, shifted(p.y_words));
}

// Text in column 0 up to the first space is the label, and a statement that starts with a space
// has none. So "begin add x0,a" gives begin, add and x0,a.
std::string a56_line(std::string_view statement) {
  // Label, mnemonic and operands in a56's columns.
  std::string label, rest(statement);
  if (!statement.empty() && statement[0] != ' ') {
    const auto space = statement.find(' ');
    label = std::string(statement.substr(0, space));
    rest = space == std::string_view::npos ? "" : std::string(statement.substr(space));
  }
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  const auto space = rest.find(' ');
  const std::string mnemonic = rest.substr(0, space);
  // Splits at the first space alone, so parallel operands such as "x0,a r0,r1" stay together in
  // one column.
  const std::string operands = space == std::string::npos ? "" : rest.substr(space + 1);
  return fmt::format("{}\t{}\t{}\n", label, mnemonic, operands);
}

// a56 assembles the same program into the same words and label values.
TEST(DspOutputs, WordListingAgreesWithA56) {
  VQ_REQUIRE_TOOL("a56");
  // The reference to later is resolved forward, the ds lines leave holes, and tail stores its own
  // address, $17.
  const std::vector<std::string_view> program = {
      " org p:$40", "begin add x0,a", " mpy y0,x0,b", " dc $123456,begin,later", " ds 3", "later tfr x0,a",
      " andi #$fe,omr", " org x:$10", "table dc 1,2,3", " dc 0.5,-0.5", " ds 2", "tail dc tail", " org y:$100",
      "ytab dc -1", " org p:$80", " clr b", " tne x0,a r0,r1", " div x0,a", " norm r0,a", " illegal",
  };
  std::string ours_source, a56_source;
  for (std::string_view s : program) {
    ours_source += std::string(s) + "\n";
    a56_source += a56_line(s);
  }
  const auto theirs = testing::a56_program(a56_source);
  ASSERT_TRUE(theirs) << theirs.error();
  const auto ours = testing::our_program(ours_source);
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_EQ(ours->p_words, theirs->p_words);
  EXPECT_EQ(ours->x_words, theirs->x_words);
  EXPECT_EQ(ours->y_words, theirs->y_words);
  // Seven words from $40 and five from $80. The fixed count keeps two empty results from passing
  // as agreement.
  EXPECT_EQ(ours->p_words.size(), 12u);
  // a56 lists its symbols unsorted: compare as sets.
  std::set<std::pair<std::string, std::uint32_t>> our_symbols, their_symbols;
  for (const auto& s : ours->symbols) our_symbols.emplace(s.name, s.value);
  for (const auto& s : theirs->symbols) their_symbols.emplace(s.name, s.value);
  EXPECT_EQ(our_symbols, their_symbols);
  // The labels are begin, later, table, tail and ytab.
  EXPECT_EQ(our_symbols.size(), 5u);
}

}  // namespace
}  // namespace vq::dsp_asm
