/*
 * Gives short assembler sources to the dialect guess and compares its answer with the expected
 * dialect. The rules are tried in a fixed order, which the big table follows: mwc, gas, rmac,
 * madmac, aztec, turboasm, lattice, easyrider, with Vasm as the answer when no rule applies.
 * Further tables pin the line checks for END, csect and the Easy Rider words. The last test runs
 * what a real compiler writes through the same guess.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vq/assembler/dialect.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

// One source with the dialect it must give; why is the text printed when the case fails.
struct SniffCase {
  const char* why;
  std::string text;
  D dialect;
};

// Moving a rule changes results where a source bears two signs: ".shri" with "%d0" must stay Mwc
// though a % register alone means Gas, and ER68_ASS followed by a csect line must be Lattice, not
// Easyrider.
TEST(DialectSniff, EachRuleDecidesOnItsOwnSignAndTheEarlierRuleWins) {
  // Near misses stand beside the signs they resemble and mostly fall through to Vasm. A 0x counts
  // where it opens a word, outside quotes and comments and ahead of an END line; 0b also needs a
  // binary digit behind it, so 0b101 counts and 0b2 does not. A C comment at the start loses its
  // weight when a star comment line follows, but other gas signs, such as a later 0x1, still
  // decide.
  const SniffCase cases[] = {
      {"empty", "", D::Vasm},
      {"plain 68000 code", "start:\tmove.l #$10,d0\n\trts\n", D::Vasm},
      // mwc sections, ahead of every later rule
      {"shri with a % register", "\t.shri\n\tmove.l %d0,%d1\n", D::Mwc},
      {"upper-case section, comment after it", ".BSSD; zeroed\n", D::Mwc},
      {"section word continues", ".shrink\n", D::Vasm},
      {"CRLF line ends", "x\r\n.prvd\r\n", D::Mwc},
      // gas: 0x and 0b literals outside strings and comments
      {"0x immediate", "\tmove.l #0x10,d0\n", D::Gas},
      {"dollar immediate", "\tmove.l #$10,d0\n", D::Vasm},
      {"0x inside single quotes", "\tdc.b '0x'\n", D::Vasm},
      {"0x inside double quotes", "\tdc.b \"a 0x\"\n", D::Vasm},
      {"single quote inside double quotes", "\tdc.b \"it's\",0x1\n", D::Gas},
      {"0x glued to a label", "label0x:\n\tbra label0x\n", D::Vasm},
      {"0x after an underscore", "\tmove.l a_0x,d0\n", D::Vasm},
      {"0x opening a line", "0x10\n", D::Gas},
      {"0x in a ';' comment", "\tnop ; 0x10\n", D::Vasm},
      {"0x on a '*' comment line", "* 0x10\n", D::Vasm},
      {"0x only after END", "\tnop\n\tend\n\tdc.l 0x10\n", D::Vasm},
      {"0x before END", "\tdc.l 0x10\n\tend\n", D::Gas},
      {"0b binary", "\tmove.b #0b101,d0\n", D::Gas},
      {"0b needs a binary digit", "\tmove.b #0b2,d0\n", D::Vasm},
      {"0b after '$' is hexadecimal", "\tmove.l #$0b1,d0\n", D::Vasm},
      {"0b after a letter", "\tmove.l x0b1,d0\n", D::Vasm},
      {"% register", "\tmove.l %a0@,%d1\n", D::Gas},
      {"%pc", "\tlea %pc@(8),%a0\n", D::Gas},
      {"bar comment", "| a comment\n\tnop\n", D::Gas},
      {"lone bar", "|\n", D::Gas},
      {"double bar", "|| not a comment\n", D::Vasm},
      {".text line", "\t.text\n\tnop\n", D::Gas},
      {".text without a line feed", "\t.text", D::Vasm},
      {".text, then CR", "\t.text\r\n", D::Vasm},
      {"#NO_APP", "#NO_APP\n", D::Gas},
      {"gcc_compiled.", "gcc_compiled.:\n", D::Gas},
      {".macro", "\t.macro push r\n", D::Gas},
      {".Macro is another case", "\t.Macro push\n", D::Vasm},
      {"C comment line", "/* header */\n\tmove.l #$1,d0\n", D::Gas},
      {"C comment with a star comment", "/* header */\n* star\n", D::Vasm},
      {"C comment with a lone star line", "/* header\n*\n", D::Vasm},
      {"C comment with '*/' closing a line", "/* header\n*/\n", D::Gas},
      {"star comment does not stop a 0x", "/* h */\n* c\n\tdc.l 0x1\n", D::Gas},
      {"a lone slash", "/\n", D::Vasm},
      // rmac
      {".68020", ".68020\n", D::Rmac},
      {".68882 indented", "\t.68882\n", D::Rmac},
      {".68020 followed by more text", ".68020x\n", D::Rmac},
      {".68070 is no processor", ".68070\n", D::Vasm},
      {".opt ~Oall", "\t.opt ~Oall\n", D::Rmac},
      {".opt +O1", "\t.OPT +O1\n", D::Rmac},
      {".opt quoted", "\t.opt \"~Oall\"\n", D::Rmac},
      {".opt, spaces", "\t.opt   +O1\n", D::Rmac},
      {".opt off", "\t.opt off\n", D::Vasm},
      {".opt and a tab", "\t.opt\t+O1\n", D::Vasm},
      // madmac
      {"^^defined", "\t.if ^^defined FOO\n", D::Madmac},
      {"^^date", "\tdc.l ^^date\n", D::Madmac},
      {".iif", "\t.IIF 1, nop\n", D::Madmac},
      {"^^DEFINED is case-sensitive", "\t.if ^^DEFINED FOO\n", D::Vasm},
      // aztec
      {"dseg", "\tdseg\n", D::Aztec},
      {"CSEG, comment", "\tCSEG ;code\n", D::Aztec},
      {"dseg_x: '_' ends the word", "dseg_x\n", D::Aztec},
      {"dsegment", "dsegment\n", D::Vasm},
      // turboasm
      {"@@ local", "@@loop:\tdbra d0,@@loop\n", D::Turboasm},
      // lattice
      {"csect", "\tcsect text,0\n", D::Lattice},
      {"csect_x", "\tcsect_x\n", D::Vasm},
      {"csect9", "\tcsect9\n", D::Vasm},
      // easyrider, the last rule
      {"ER68_ASS defined", "ER68_ASS EQU 1\n", D::Easyrider},
      {"ER68_ASS with a csect", "ER68_ASS EQU 1\n\tcsect text\n", D::Lattice},
  };
  for (const SniffCase& c : cases) {
    // Both sides are compared as int so that a failure prints plain numbers.
    EXPECT_EQ(static_cast<int>(translate_dialect_source(c.text)), static_cast<int>(c.dialect)) << c.why;
  }
}

// An END line is optional blanks, at most one period, the word in any case, and then nothing but
// blanks or a comment opened by ';' or '*'. An operand disqualifies it: "end label" is no END
// line.
TEST(DialectSniff, EndLinesAreEndAloneOrFollowedByAComment) {
  const struct {
    std::string_view line;
    bool end;
  } cases[] = {
      {"END", true},       {".end ;c", true},  {"end *", true},       {"\tEnd", true},
      {"end;c", true},     {"end\t", true},    {"  .END  ; x", true}, {"ENDM", false},
      {"end label", false}, {"..end", false},  {"en", false},         {"", false},
      {"endif", false},    {"end\t* x", true},  {"end/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_end_line(c.line), c.end) << c.line;
}

// The word must come first on its line, in any case, and a line feed behind it is not needed. Here
// '_' continues the name, unlike in the aztec rule, where dseg_x still counts as dseg.
TEST(DialectSniff, CsectLinesStopAtANameCharacter) {
  EXPECT_TRUE(has_csect_line("\tnop\nCSECT\n"));
  EXPECT_TRUE(has_csect_line("  csect\tdata"));
  EXPECT_TRUE(has_csect_line("csect,1\n"));
  EXPECT_FALSE(has_csect_line("csect_x\n"));
  EXPECT_FALSE(has_csect_line("csectA\n"));
  EXPECT_FALSE(has_csect_line("\tnop ; csect\n"));
  EXPECT_FALSE(has_csect_line(""));
}

// A bare mention is not enough; the place decides. In a header comment ER68_ASS needs a second
// word such as Quelltext or Autor beside it. At the start of a line it must stand alone or be
// defined by a colon, '=', EQU or SET, while after a label and colon its use suffices. MAC_BUFFL
// wants a number at the start of a line but takes any operand after such a label, and SETSTR wants
// an operand that is not a comment.
TEST(EasyRiderSource, LinesThatDefineOrUseItsWordsAreRecognised) {
  const struct {
    std::string text;
    bool easy_rider;
  } cases[] = {
      // header comments
      {"; Quelltext fuer ER68_ASS\n", true},
      {"* QUELLTEXT er68_ass\n", true},
      {"// Autor: x, er68_ass\n", true},
      {"; er68 team - ER68_ASS\n", true},
      {"; er68_ass alone\n", false},
      {"; Quelltext alone\n", false},
      // ER68_ASS defined
      {"ER68_ASS EQU 1\n", true},
      {"er68_ass = 1\n", true},
      {"ER68_ASS:\n", true},
      {"er68_ass set 0\n", true},
      {"ER68_ASS\n", true},
      {"ER68_ASS:: equ 1\n", true},
      {"ER68_ASS=1\n", true},
      {"  ER68_ASS ; comment\n", true},
      {"ER68_ASSEMBLER EQU 1\n", false},
      {"ER68_ASS_X EQU 1\n", false},
      {"ER68_ASS move.l d0,d1\n", false},
      {"ER68_ASS setx 1\n", false},
      // ER68_ASS after a label
      {"start: ER68_ASS\n", true},
      {"start:er68_ass+1\n", true},
      {"start: ER68_ASS2\n", false},
      {"\tdc.b 'ER68_ASS'\n", false},
      {"\tdc.b \"ER68_ASS\"\n", false},
      // MAC_BUFFL and SETSTR
      {"MAC_BUFFL 512\n", true},
      {"mac_buffl $200\n", true},
      {"MAC_BUFFL %1000\n", true},
      {"MAC_BUFFL @777\n", true},
      {"MAC_BUFFL name\n", false},
      {"MAC_BUFFL\n", false},
      {"l: MAC_BUFFL x y\n", true},
      {"l: MAC_BUFFL x\n", true},
      {"l: MAC_BUFFL\n", false},
      {"l MAC_BUFFL x y\n", false},
      {"name SETSTR 'x'\n", true},
      {"name setstr \"a b\"\n", true},
      {"name SETSTR\n", false},
      {"name SETSTR ; comment\n", false},
      // comments inside code
      {"\tnop ; ER68_ASS EQU 1\n", false},
      {"\tnop // ER68_ASS EQU 1\n", false},
      {"* ER68_ASS EQU 1\n", false},
      {"ER68_ASS * a star comment\n", true},
      {"x SETSTR 2*3\n", true},
      {"x SETSTR * 3\n", false},
      // quotes carried from line to line
      {"\tdc.b \"open\nER68_ASS EQU 1\n", false},
      {"\tdc.b \"open\nMAC_BUFFL 512\" x\n", false},
      {"\tdc.b \"open\nclosed\"\nER68_ASS EQU 1\n", true},
      {"\tdc.b \"open\n; Quelltext ER68_ASS\n", false},
      {"\tdc.b 'open\nER68_ASS EQU 1\n", true},
      {"\tdc.b \"a\" ; \"open\nER68_ASS EQU 1\n", true},
      {"", false},
  };
  // The quote cases depend on state kept between lines: an open double quote hides the lines after
  // it until it closes, whereas a single quote ends with its line. A double quote inside a comment
  // opens nothing.
  for (const auto& c : cases) EXPECT_EQ(detect_source_header_dialect(c.text), c.easy_rider) << c.text;
}

// What the compiler writes is what the sniffer sees most often from gas.
TEST(DialectSniff, CompilerOutputIsGas) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  // A table, a loop and a string constant make the compiler write data, code and read-only data
  // into one listing.
  const std::string c_source =
      "static int table[4] = {1, 2, 3, 4};\n"
      "int sum(int n) { int s = 0; for (int i = 0; i < n && i < 4; ++i) s += table[i]; return s; }\n"
      "const char* greeting(void) { return \"hello\"; }\n";
  ASSERT_TRUE(vq::testing::write_file(
      dir / "a.c", std::span(reinterpret_cast<const std::uint8_t*>(c_source.data()), c_source.size())));
  for (const char* level : {"-O0", "-O2"}) {
    // With -S and "-o -" the compiler stops at assembly text and writes it to standard output, so
    // no listing file has to be read back.
    const auto out = vq::testing::shell_output(fmt::format("m68k-linux-gnu-gcc -m68000 {} -S -o - {}", level,
                                                           vq::testing::shell_quote((dir / "a.c").string())));
    ASSERT_TRUE(out) << level;
    const std::string text(out->begin(), out->end());
    // #NO_APP is by itself a gas sign in the table above. If the listing opened otherwise, the
    // check below would test something else, so the case stops here and shows the first 40
    // characters.
    ASSERT_TRUE(text.starts_with("#NO_APP")) << text.substr(0, 40);
    EXPECT_EQ(static_cast<int>(translate_dialect_source(text)), static_cast<int>(D::Gas)) << level;
  }
}

}  // namespace
}  // namespace vq::assembler
