#include "vq/dsp_dis/emit.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "line_kinds_reader.hpp"
#include "word_fixtures.hpp"

#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_dis {
namespace {

constexpr std::uint32_t kNop = 0x000000;
constexpr std::uint32_t kRts = 0x00000C;
constexpr std::uint32_t kRti = 0x000004;
constexpr std::uint32_t kClrA = 0x200013;

using testing::put;

DspListingOptions plain() {
  DspListingOptions o;
  o.spacing = false;
  o.jump_tables = false;
  o.strings = false;
  return o;
}

// The listing with its line addresses spelled out, one "[address] text"
// per line: a drifting address list shows as a mismatch.
std::string with_addresses(const DspListing& l) {
  std::string out;
  std::size_t line = 0;
  std::size_t from = 0;
  while (from < l.text.size()) {
    const std::size_t end = l.text.find('\n', from);
    const auto a = line < l.line_addresses.size() ? l.line_addresses[line] : std::nullopt;
    out += a ? fmt::format("[{:X}] ", *a) : std::string("[-] ");
    out.append(l.text, from, end - from).append("\n");
    from = end + 1;
    ++line;
  }
  EXPECT_EQ(line, l.line_addresses.size()) << "one address entry per line";
  return out;
}

std::string pad(std::string_view line) {
  std::size_t width = 0;
  for (char c : line) width = c == '\t' ? (width / 4 + 1) * 4 : width + 1;
  return std::string(line) + std::string(width < 60 ? 60 - width : 2, ' ');
}

TEST(DspEmitter, EmptyProgramGivesNothing) {
  const DspListing l = disassemble_dsp({}, DspListingOptions{});
  EXPECT_EQ(l.text, "");
  EXPECT_TRUE(l.line_addresses.empty());
  EXPECT_EQ(render_dsp_listing({}, DspListingOptions{}), "");
}

// A JMP in the reset slot, a DO loop ending at $0041, a string after RTS,
// X and Y data.
DspProgram loop_program() {
  DspProgram p;
  put(p.p_words, 0, {0x0AF080, 0x000040});
  put(p.p_words, 0x40, {0x060380, 0x000041, kNop, kClrA, kRts, 0x414243, 0x444546, 0x470000, 0x0AF080, 0x000040});
  put(p.x_words, 0x100, {0, 1, 2, 3, 4, 5});
  put(p.y_words, 0, {0x123456});
  return p;
}

TEST(DspEmitter, AnnotatedSpacedListingWithCycles) {
  DspListingOptions o;
  o.annotate = true;
  o.annotate_cycles = true;
  const std::string expected =
      "[-] \torg p:$0\n"
      "[0] " + pad("\tJMP     L_p0040") + ";   3 | Vector: ACTIVE   RESET - Hardware RESET vector\n"
      "[-] \n"
      "[-] \torg p:$40\n"
      "[-] L_p0040:\n"
      "[40] " + pad("\tDO      #$3,L_p0042") + ";   3 | start of DO loop at P:$0040\n"
      "[-] " + pad("L_p0042:") + ";     | end of DO loop from P:$0040\n"
      "[-] \n"
      "[42] " + pad("\tNOP") + ";   1 |\n"
      "[43] " + pad("\tCLR     A") + ";   1 |\n"
      "[44] " + pad("\tRTS") + ";   2 |\n"
      "[-] \n"
      "[45] " + pad("\tdc $414243,$444546,$470000") + "; \"ABCDEFG\"\n"
      "[-] \n"
      "[48] " + pad("\tJMP     L_p0040") + ";   3 |\n"
      "[-] \n"
      "[-] \torg x:$100\n"
      "[100] \tdc $000000,$000001,$000002,$000003\n"
      "[104] \tdc $000004,$000005\n"
      "[-] \n"
      "[-] \torg y:$0\n"
      "[0] \tdc $123456\n";
  EXPECT_EQ(with_addresses(disassemble_dsp(loop_program(), o)), expected);
  EXPECT_EQ(render_dsp_listing(loop_program(), o), disassemble_dsp(loop_program(), o).text);
}

TEST(DspEmitter, PlainListing) {
  DspListingOptions o = plain();
  o.strings = true;
  const std::string expected =
      "[-] \torg p:$0\n"
      "[0] \tJMP     L_p0040\n"
      "[-] \torg p:$40\n"
      "[-] L_p0040:\n"
      "[40] \tDO      #$3,L_p0042\n"
      "[-] L_p0042:\n"
      "[42] \tNOP\n"
      "[43] \tCLR     A\n"
      "[44] \tRTS\n"
      "[45] " + pad("\tdc $414243,$444546,$470000") + "; \"ABCDEFG\"\n"
      "[48] \tJMP     L_p0040\n"
      "[-] \torg x:$100\n"
      "[100] \tdc $000000,$000001,$000002,$000003\n"
      "[104] \tdc $000004,$000005\n"
      "[-] \torg y:$0\n"
      "[0] \tdc $123456\n";
  EXPECT_EQ(with_addresses(disassemble_dsp(loop_program(), o)), expected);
  // Without the strings switch the text words are decoded as what they are.
  const std::string listing = render_dsp_listing(loop_program(), plain());
  EXPECT_EQ(listing.find("\"ABCDEFG\""), std::string::npos);
}

// BCLR #0,X:(R0)+ ($0A5800) and BCLR #5,Y:(R1)-N1 ($0A4145) read as text,
// but nothing ends the flow before them: they stay instructions, and the
// text after the RTS stays a string.
TEST(DspEmitter, TextLikeInstructionsAtARunStartStayCode) {
  DspProgram p;
  put(p.p_words, 0x40, {0x0A5800, 0x0A4145, kRts, 0x414243, 0x444500});
  DspListingOptions o = plain();
  o.strings = true;
  EXPECT_EQ(with_addresses(disassemble_dsp(p, o)),
            "[-] \torg p:$40\n"
            "[40] \tBCLR    #0,X:(R0)+\n"
            "[41] \tBCLR    #5,Y:(R1)-N1\n"
            "[42] \tRTS\n"
            "[43] " + pad("\tdc $414243,$444500") + "; \"ABCDE\"\n");
}

TEST(DspEmitter, ReachedSetTurnsTheRestIntoData) {
  DspListingOptions o = plain();
  o.annotate = true;
  const std::set<std::uint32_t> reached = {0, 1, 0x40, 0x41, 0x42};
  const std::string unreached = "; unreached word; retained as data\n";
  std::string expected = "[-] \torg p:$0\n"
                         "[0] " + pad("\tJMP     L_p0040") + "; Vector: ACTIVE   RESET - Hardware RESET vector\n"
                         "[-] \torg p:$40\n"
                         "[-] L_p0040:\n"
                         "[40] " + pad("\tDO      #$3,L_p0042") + "; start of DO loop at P:$0040\n"
                         "[-] " + pad("L_p0042:") + "; end of DO loop from P:$0040\n"
                         "[42] \tNOP\n";
  const std::vector<std::uint32_t> rest = {kClrA, kRts, 0x414243, 0x444546, 0x470000, 0x0AF080, 0x000040};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    expected += fmt::format("[{:X}] ", 0x43 + i) + pad(fmt::format("\tdc ${:06X}", rest[i])) + unreached;
  }
  expected += "[-] \torg x:$100\n[100] \tdc $000000,$000001,$000002,$000003\n[104] \tdc $000004,$000005\n"
              "[-] \torg y:$0\n[0] \tdc $123456\n";
  EXPECT_EQ(with_addresses(disassemble_dsp_annotated(loop_program(), o, reached)), expected);
  // No reached word: no instruction, no label.
  const std::string none = disassemble_dsp_annotated(loop_program(), o, {}).text;
  EXPECT_EQ(none.find("JMP"), std::string::npos);
  EXPECT_EQ(none.find("L_p"), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = none.find(unreached); at != std::string::npos; at = none.find(unreached, at + 1)) ++lines;
  EXPECT_EQ(lines, 12u);
}

TEST(DspEmitter, TextWithAQuestionMarkBecomesDataWordByWord) {
  DspProgram p;
  put(p.p_words, 0, {0x0AF080, 0x000050});
  put(p.p_words, 0x50, {kRts});
  p.symbols.push_back({"WHAT?", 0x50, false, DspSymbolSpace::P});
  DspListingOptions o = plain();
  o.annotate = true;
  EXPECT_EQ(with_addresses(disassemble_dsp(p, o)),
            "[-] \torg p:$0\n"
            "[0] " + pad("\tdc $0AF080") + "; Vector: RAW      RESET - Hardware RESET vector\n"
            "[1] " + pad("\tdc $000050") + "; Vector: RAW      RESET (word 2)\n"
            "[-] \torg p:$50\n"
            "[-] WHAT?:\n"
            "[50] \tRTS\n");
}

// ILLEGAL is an instruction of its own, though no working program runs it.
TEST(DspEmitter, WordsTheDecoderCannotWriteKeepItsRemark) {
  DspProgram p;
  put(p.p_words, 0x100, {0x200000, 0x000005, kRts});
  DspListingOptions o = plain();
  o.annotate = true;
  EXPECT_EQ(with_addresses(disassemble_dsp(p, o)),
            "[-] \torg p:$100\n"
            "[100] " + pad("\tdc $200000") + "; parallel\n"
            "[101] \tILLEGAL\n"
            "[102] \tRTS\n");
}

TEST(DspEmitter, InstructionRunningPastItsRunStaysData) {
  // A two-word JMP whose address word is not in the image: writing it as an
  // instruction would add a word on re-assembly.
  DspProgram p;
  put(p.p_words, 0x100, {kNop, 0x0AF080});
  put(p.p_words, 0x200, {kRts});
  EXPECT_EQ(with_addresses(disassemble_dsp(p, plain())),
            "[-] \torg p:$100\n"
            "[100] \tNOP\n"
            "[101] \tdc $0AF080\n"
            "[-] \torg p:$200\n"
            "[200] \tRTS\n");
}

TEST(DspEmitter, LongLinesAndLoopsWithoutLabels) {
  DspProgram p;
  const std::string name(60, 'L');
  put(p.p_words, 0, {0x0AF080, 0x000042});
  put(p.p_words, 0x42, {kRts});
  put(p.p_words, 0x100, {0x060380, 0x000150});
  p.symbols.push_back({name, 0x42, false, DspSymbolSpace::P});
  DspListingOptions o = plain();
  o.annotate = true;
  // 8 + 60 columns: the comment follows after two spaces. The loop end's
  // successor $0151 is no instruction: no label, no end-of-loop comment.
  EXPECT_EQ(render_dsp_listing(p, o), "\torg p:$0\n"
                                      "\tJMP     " + name + "  ; Vector: ACTIVE   RESET - Hardware RESET vector\n"
                                      "\torg p:$42\n" + name + ":\n\tRTS\n"
                                      "\torg p:$100\n" + pad("\tDO      #$3,$0151") + "; start of DO loop at P:$0100\n");
}

TEST(DspEmitter, SeveralLoopsEndingTogether) {
  DspProgram p;
  put(p.p_words, 0x100, {0x060380, 0x000105, 0x060280, 0x000105, kNop, kNop, kRti, kNop});
  DspListingOptions o = plain();
  o.annotate = true;
  o.spacing = true;
  const std::string listing = render_dsp_listing(p, o);
  EXPECT_NE(listing.find(pad("L_p0106:") + "; end of DO loops from P:$0100, P:$0102\n\n\tRTI\n\n\tNOP\n"),
            std::string::npos)
      << listing;
  // The second DO follows an instruction: a blank line before it.
  EXPECT_NE(listing.find("P:$0100\n\n\tDO      #$2,L_p0106"), std::string::npos) << listing;
}

TEST(DspEmitter, JumpTablesInPAndX) {
  // MOVE #<$20,R0; MOVE X:(R0+N0),R1; JMP (R1); then the targets. The X
  // table replaces the plain data of its words.
  DspProgram p;
  put(p.p_words, 0x40, {0x302000, 0x61E800, 0x0AE180, kRts, kRts});
  put(p.x_words, 0x1E, {7, 8, 0x43, 0x44, 9});
  DspListingOptions o = plain();
  o.jump_tables = true;
  o.annotate = true;
  const std::string listing = render_dsp_listing(p, o);
  EXPECT_NE(listing.find("\torg x:$1E\n\tdc $000007,$000008\nL_x0020:\n" + pad("\tdc\tL_p0043") + "; entry 0\n" +
                         pad("\tdc\tL_p0044") + "; entry 1\n\tdc $000009\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("L_p0043:\n\tRTS\nL_p0044:\n\tRTS\n"), std::string::npos) << listing;
  // Without the switch there is no table and no entry label.
  o.jump_tables = false;
  EXPECT_EQ(render_dsp_listing(p, o).find("L_p0043"), std::string::npos);

  // A P table (MOVEM P:(R0+N0),R1) is written in place of its words.
  DspProgram q;
  put(q.p_words, 0x40, {0x60F400, 0x000050, 0x07E891, 0x0AE180, kRts, kRts});
  put(q.p_words, 0x50, {0x000044, 0x000045});
  o.jump_tables = true;
  const std::string p_listing = render_dsp_listing(q, o);
  EXPECT_NE(p_listing.find("\torg p:$50\nL_p0050:\n" + pad("\tdc\tL_p0044") + "; entry 0\n" + pad("\tdc\tL_p0045") +
                           "; entry 1\n"),
            std::string::npos)
      << p_listing;
}

// A symbol's name is the file's token: whatever it holds that a terminal
// would act on (ESC and CSI sequences, C1 controls, NUL, DEL, BEL) reaches
// the listing escaped, at its label and where an operand names it, as
// every other outside name is shown.
TEST(DspEmitter, SymbolNamesFromFilesAreEscaped) {
  const struct {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"LOOP", "LOOP"},
      {"A\x1b[2JB", "A\\u{1b}[2JB"},
      {"C\xc2\x9b" "1mD", "C\\u{9b}1mD"},
      {std::string_view("G\0H", 3), "G\\u{0}H"},
      {"E\x7f" "F", "E\\u{7f}F"},
      {"I\x07J", "I\\u{7}J"},
      {"K\xc2\x90L", "K\\u{90}L"},  // DCS; NEL and the line separators end tokens
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  const auto terminal_safe = [](std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
  };
  const auto count = [](std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const auto& c : cases) {
    // JMP $0000 at P:$0000, the symbol on it; the word listing's symbol has
    // no space and names the same P address.
    const std::string lod = "_DATA P 0000\n0C0000\n_SYMBOL P\n" + std::string(c.name) + " I 000000\n";
    const std::string words = "P 0000 0C0000\nI 000000 " + std::string(c.name) + "\n";
    for (const auto& program : {read_dsp_lod(lod), read_dsp_word_listing(words)}) {
      ASSERT_TRUE(program) << program.error().message();
      ASSERT_EQ(program->symbols.size(), 1u) << c.shown;
      EXPECT_EQ(program->symbols[0].name, c.name);  // the program keeps the name as read
      const std::string text = disassemble_dsp(*program, plain()).text;
      EXPECT_TRUE(terminal_safe(text)) << text;
      EXPECT_EQ(count(text, c.shown), 2u) << text;  // the label and the jump's operand
    }
  }
}

}  // namespace
}  // namespace vq::dsp_dis

namespace vq::dsp_dis {
namespace {

// The lines of a listing as a reader splits its text: at each line feed, a
// carriage return before it dropped, no piece after the last one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> recorded_lines(const DspListing& l) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < l.line_starts.size(); ++i) lines.push_back(dsp_listing_line(l, i));
  return lines;
}

// The builder's line starts and kinds are the lines a reader finds, over programs of
// every kind of word the emitter writes (instructions, loops, jumps, text
// runs, X and Y data, symbols) and every layout option: the embedded block
// takes them in place of splitting the text.
TEST(DspEmitter, LineStartsAreTheLinesOfTheText) {
  std::mt19937 engine(0x56001);
  const auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  std::vector<DspProgram> programs;
  programs.push_back(loop_program());
  // The two jump-table programs: a dispatch through an X table and a P table.
  programs.emplace_back();
  put(programs.back().p_words, 0x40, {0x302000, 0x61E800, 0x0AE180, kRts, kRts});
  put(programs.back().x_words, 0x1E, {7, 8, 0x43, 0x44, 9});
  programs.emplace_back();
  put(programs.back().p_words, 0x40, {0x60F400, 0x000050, 0x07E891, 0x0AE180, kRts, kRts});
  put(programs.back().p_words, 0x50, {0x000044, 0x000045});
  for (int n = 0; n < 40; ++n) {
    DspProgram p;
    const std::uint32_t words = 8 + random() % 120;
    for (std::uint32_t a = 0; a < words; ++a) {
      std::uint32_t w = random() & 0xFFFFFF;
      switch (random() % 6) {
        case 0: w = kNop; break;
        case 1: w = kRts; break;
        case 2: w = 0x414243 + (random() % 20) * 0x010101; break;  // text-like
        case 3: w = 0x0C0000 | (random() % words); break;           // jmp into the program
        default: break;
      }
      set_dsp_word(p.p_words, a, w);
    }
    if (n % 3 == 0) put(p.x_words, 0x10, {1, 2, 3, 0x48656C});
    if (n % 4 == 0) put(p.y_words, 0x20, {0xFFFFFF, 0});
    if (n % 5 == 0) p.symbols.push_back({"entry_" + std::to_string(n), 0, false, DspSymbolSpace::P});
    programs.push_back(std::move(p));
  }
  std::vector<DspListingOptions> layouts(4, plain());
  layouts[1] = DspListingOptions{};
  layouts[2].annotate = layouts[2].annotate_cycles = layouts[2].spacing = true;
  layouts[2].jump_tables = layouts[3].jump_tables = true;
  layouts[3].a56 = true;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    for (const DspListingOptions& o : layouts) {
      std::set<std::uint32_t> reached;
      for (const auto& [a, w] : programs[i].p_words) {
        if (a % 3 != 0) reached.insert(a);
      }
      for (const DspListing& l :
           {disassemble_dsp(programs[i], o), disassemble_dsp_annotated(programs[i], o, reached)}) {
        EXPECT_EQ(recorded_lines(l), split_lines(l.text)) << "program " << i;
        EXPECT_EQ(l.line_starts.size(), l.line_addresses.size()) << "program " << i;
        EXPECT_EQ(line_kind_disagreements(l), "") << "program " << i;
        lines += l.line_starts.size();
      }
    }
  }
  EXPECT_GT(lines, 1000u);
}

}  // namespace
}  // namespace vq::dsp_dis
