/*
 * Exercises the reading of register names, index registers, sized expressions, register lists and
 * raw FPU words from operand text. The usual path is that parser_over turns a literal into tokens,
 * the test moves the cursor past what a caller would already have consumed, one parse function
 * runs, and its result is compared, often together with the token left under the cursor or the
 * recorded diagnostics. Aliases and masks share one numbering: 0 to 7 are data registers and 8 to
 * 15 are address registers. The last test checks the masks against the output of gas.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/operand.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using K = AsmTokenKind;
using testing::parser_over;

TEST(RegisterNames, BuiltInNames) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint8_t reg;
  };
  // R8 to R15 continue into the address registers, so the number is reduced by eight: R10 is
  // address register 2. Names match as a whole, which is why d0.w is no register although d0 is
  // one.
  for (const Case& c : {Case{"d7", kRegisterData, 7}, Case{"R7", kRegisterData, 7}, Case{"r0", kRegisterData, 0},
                        Case{"A3", kRegisterAddress, 3}, Case{"R8", kRegisterAddress, 0},
                        Case{"r9", kRegisterAddress, 1}, Case{"R10", kRegisterAddress, 2},
                        Case{"R15", kRegisterAddress, 7}, Case{"sp", kRegisterAddress, 7},
                        Case{"SP", kRegisterAddress, 7}, Case{"d8", kRegisterNone, 0},
                        Case{"r16", kRegisterNone, 0}, Case{"a8", kRegisterNone, 0}, Case{"fp", kRegisterNone, 0},
                        Case{"pc", kRegisterNone, 0}, Case{"d0.w", kRegisterNone, 0}}) {
    const RegisterRef r = classify_register_name(c.name);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    // The number is not checked for kRegisterNone, so the 0 in those rows promises nothing.
    if (c.kind != kRegisterNone) {
      EXPECT_EQ(r.reg, c.reg) << c.name;
    }
  }
  // The result can be empty, and fp0 must give a present 0, which is a different answer from the
  // empty result for fp8.
  EXPECT_EQ(fp_register_number("fp0"), 0);
  EXPECT_EQ(fp_register_number("FP7"), 7);
  EXPECT_FALSE(fp_register_number("fp8"));
  EXPECT_FALSE(fp_register_number("fp"));
  // The bits are distinct so that a list can add them up: FPIAR with FPCR is 1 + 4 = 5, as
  // FpuControlLists expects.
  EXPECT_EQ(fpu_control_register_bit("fpcr"), 4);
  EXPECT_EQ(fpu_control_register_bit("FpSr"), 2);
  EXPECT_EQ(fpu_control_register_bit("FPIAR"), 1);
  EXPECT_FALSE(fpu_control_register_bit("FPI"));
  for (const char* s : {"usp", "Vbr", "mmusr", "SR", "ccr", "ITT0", "buscr", "psr", "tt1", "fpiar"}) {
    EXPECT_TRUE(is_special_register_name(s)) << s;
  }
  // Names must match in full here too: mmusr is special but MMU is not, and tt1 does not bring TT2
  // with it.
  for (const char* s : {"pc", "sp", "d0", "fp0", "TT2", "MMU"}) EXPECT_FALSE(is_special_register_name(s)) << s;
}

TEST(RegisterNames, AliasesFoldCaseAndPreferAnExactEntry) {
  AsmParser p = parser_over("a3 Count", D::Devpac3);
  // With a single entry, COUNT and count reach it by folding case. Once COUNT has an entry of its
  // own the exact spelling wins, so COUNT gives 9 while Count still gives 5.
  define_register_alias(p, "Count", 5);
  EXPECT_EQ(lookup_register_alias(p, "COUNT"), 5);
  EXPECT_EQ(lookup_register_alias(p, "count"), 5);
  define_register_alias(p, "COUNT", 9);
  EXPECT_EQ(lookup_register_alias(p, "COUNT"), 9);
  EXPECT_EQ(lookup_register_alias(p, "Count"), 5);
  EXPECT_FALSE(lookup_register_alias(p, "Coun"));
  // An alias may shadow an address register for parse_register_token.
  define_register_alias(p, "a3", 2);
  // Alias 2 overrides the built-in meaning of a3 and the token reads as d2, so the alias table has
  // to take precedence over the built-in names.
  EXPECT_EQ(parse_register_token(p, p.tokens[0]).kind, kRegisterData);
  EXPECT_EQ(parse_register_token(p, p.tokens[0]).reg, 2);
  EXPECT_EQ(parse_register_token(p, p.tokens[1]).kind, kRegisterData);
  EXPECT_EQ(parse_register_token(p, p.tokens[1]).reg, 5);
  AsmParser q = parser_over("sp x 5", D::Devpac3);
  // Alias 12 means address register 12 - 8 = 4. The token 5 is neither a register nor an alias,
  // and parse_register_token answers kRegisterNamed for it, not kRegisterNone.
  define_register_alias(q, "x", 12);
  EXPECT_EQ(parse_register_token(q, q.tokens[0]).reg, 7);
  EXPECT_EQ(parse_register_token(q, q.tokens[1]).kind, kRegisterAddress);
  EXPECT_EQ(parse_register_token(q, q.tokens[1]).reg, 4);
  EXPECT_EQ(parse_register_token(q, q.tokens[2]).kind, kRegisterNamed);
}

TEST(RegisterNames, NamesEqualNocase) {
  EXPECT_TRUE(names_equal_nocase("AbC", "aBc"));
  // Each pair differs just in bit 0x20, as upper and lower case letters do: '[' is 0x5B and '{' is
  // 0x7B. Folding that bit without first checking for a letter would make them equal.
  EXPECT_FALSE(names_equal_nocase("[", "{"));
  EXPECT_FALSE(names_equal_nocase("@", "`"));
  const std::string a = "Some_Long_Name_With_Letters";  // 27 bytes: blocks and an overlapping tail
  const std::string b = "SOME_LONG_NAME_WITH_LETTERS";
  EXPECT_TRUE(names_equal_nocase(a, b));
  // Index 26 is the last byte and index 3 lies near the front, so a mismatch has to be noticed at
  // both ends of a long name.
  std::string c = b;
  c[26] = '[';
  EXPECT_FALSE(names_equal_nocase(a, c));
  std::string d = b;
  d[3] = '{';
  EXPECT_FALSE(names_equal_nocase(a, d));
  // 32 bytes divide evenly into blocks of 8 or 16, so no odd tail remains.
  EXPECT_TRUE(names_equal_nocase(std::string(32, 'x'), std::string(32, 'X')));
  EXPECT_FALSE(names_equal_nocase("abc", "abcd"));
  // The scope counts when the flag is true: Main and Other keep two loop labels apart. With the
  // flag false the scope is ignored, so g1 and g2 are one label, and a differing flag alone makes
  // keys unequal.
  LabelKey k1{"Main", "Loop", true};
  LabelKey k2{"MAIN", "loop", true};
  LabelKey k3{"Other", "loop", true};
  LabelKey g1{"Main", "x", false};
  LabelKey g2{"Other", "X", false};
  EXPECT_TRUE(scoped_name_eq(k1, k2));
  EXPECT_FALSE(scoped_name_eq(k1, k3));
  EXPECT_TRUE(scoped_name_eq(g1, g2));
  EXPECT_FALSE(scoped_name_eq(g1, LabelKey{"Main", "x", true}));
  // Lookup in the set must agree with scoped_name_eq. If it distinguished case, or the scope of an
  // unscoped label, k2 or g2 would be missed.
  LabelSet set{k1, g1};
  EXPECT_TRUE(set.contains(k2));
  EXPECT_TRUE(set.contains(g2));
  EXPECT_FALSE(set.contains(k3));
}

// The first five fields after the text are what the parsed register must hold, and next is the
// kind of token left at the cursor. The defaults let a row for clean input stop after the name.
struct IndexCase {
  const char* text;
  std::uint8_t kind;
  std::uint8_t reg;
  std::uint8_t size;
  std::uint8_t scale;
  const char* name;
  const char* next = "Eof";
  std::vector<std::string> messages = {};
};

TEST(IndexRegisters, Forms) {
  // Without a suffix the size is 1 (word) and the scale 1. A macro argument still unexpanded
  // leaves the number open, so d\1 and \1 give register 0 with the text before the backslash as
  // name. A suffix must touch what it follows: in the row with a blank before .l the Dot stays
  // unread. A bad scale is reported yet kept in the result, and #1 is reported without being
  // consumed.
  for (const IndexCase& c : std::vector<IndexCase>{
           {"d0.w*4", kRegisterData, 0, 1, 4, "d0"},
           {"a3.l", kRegisterAddress, 3, 2, 1, "a3"},
           {"sp.w", kRegisterAddress, 7, 1, 1, "sp"},
           {"R12", kRegisterAddress, 4, 1, 1, "R12"},
           {"x5", kRegisterNamed, 0, 1, 1, "x5"},
           {"x5.l*2", kRegisterNamed, 0, 2, 2, "x5"},
           {"d\\1", kRegisterData, 0, 1, 1, "d"},
           {"a\\@", kRegisterAddress, 0, 1, 1, "a"},
           {"\\1.l", kRegisterData, 0, 2, 1, ""},
           {"\\1 .l", kRegisterData, 0, 1, 1, "", "Dot"},
           {"d0*3", kRegisterData, 0, 1, 3, "d0", "Eof", {"E:index scale must be 1, 2, 4, or 8 (got 3)"}},
           {"d0*0", kRegisterData, 0, 1, 0, "d0", "Eof", {"E:index scale must be 1, 2, 4, or 8 (got 0)"}},
           {"d0*SCALE", kRegisterData, 0, 1, 1, "d0"},
           {"#1", kRegisterData, 0, 1, 1, "", "Hash", {"E:expected index register"}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    const AsmIndexReg r = parse_index_register(p, sink);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.reg, c.reg) << c.text;
    EXPECT_EQ(r.size, c.size) << c.text;
    EXPECT_EQ(r.scale, c.scale) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  // A scale that is a symbol cannot be checked while parsing, so scale stays at 1 and the
  // expression is kept in scale_expr.
  AsmParser p = parser_over("d0*SCALE", D::Devpac3);
  DiagnosticSink sink;
  const AsmIndexReg r = parse_index_register(p, sink);
  ASSERT_TRUE(r.scale_expr);
  EXPECT_EQ(testing::describe_expr(*r.scale_expr), "SCALE");
  // Alias 13 gives address register 5, found although the case differs. The span runs from 0 to 5
  // and so takes in the suffix of ptr.l.
  AsmParser aliased = parser_over("ptr.l", D::Devpac3);
  define_register_alias(aliased, "PTR", 13);
  const AsmIndexReg ra = parse_index_register(aliased, sink);
  EXPECT_EQ(ra.kind, kRegisterAddress);
  EXPECT_EQ(ra.reg, 5);
  EXPECT_EQ(ra.size, 2);
  EXPECT_EQ(ra.start, 0u);
  EXPECT_EQ(ra.end, 5u);
}

TEST(IndexRegisters, SizeSuffixes) {
  AsmParser touching = parser_over("x.l", D::Devpac3);
  touching.cursor = 0;
  // The lexer keeps x.l whole; a Dot token of its own follows a macro
  // argument or a closing parenthesis.
  AsmParser after_paren = parser_over(").w", D::Devpac3);
  after_paren.advance();
  EXPECT_EQ(parse_size_suffix(after_paren), 1);
  // parse_size_suffix insists that the dot touches the previous token. On a blank it returns 255
  // and leaves the Dot in place, so parse_dot_size_bwl, which does not mind the blank, can still
  // read it.
  AsmParser blank = parser_over(") .w", D::Devpac3);
  blank.advance();
  EXPECT_EQ(parse_size_suffix(blank), 255);
  EXPECT_EQ(blank.kind(), K::Dot);
  EXPECT_EQ(parse_dot_size_bwl(blank), 1);
  EXPECT_EQ(blank.kind(), K::Eof);
  AsmParser other = parser_over(").q", D::Devpac3);
  other.advance();
  EXPECT_EQ(parse_size_suffix(other), 255);
  EXPECT_EQ(other.kind(), K::Dot);
  // The single letter s means word, the same as w. Longer or unknown words give 255, so .long is
  // not taken for .l.
  for (const auto& [text, size] : std::vector<std::pair<const char*, int>>{
           {".b", 0}, {".W", 1}, {".s", 1}, {".L", 2}, {".x", 255}, {".long", 255}}) {
    // The parser's tokens are views of the text: it lives as long as they do.
    const std::string source = std::string(") ") + text;
    AsmParser q = parser_over(source, D::Devpac3);
    q.advance();
    EXPECT_EQ(parse_dot_size_bwl(q), size) << text;
  }
}

TEST(IndexRegisters, SizedExpressions) {
  struct Case {
    const char* text;
    const char* tree;
    std::uint8_t size;
  };
  // The suffix is taken off the symbol and reported for the whole expression, wherever the symbol
  // stands: label.l+2 gives the tree label and 2 added with size 2 only if the row says so, and
  // here the tree ends at label.
  for (const Case& c : {Case{"label.w", "label", 1}, Case{"a0.w", "a0.w", 255}, Case{"label.l+2", "label", 2},
                        Case{"2+label.w", "(+ 2 label)", 1}, Case{"(x).w", "x", 1}, Case{"-.loc.l", "(neg L:loc)", 2},
                        Case{"pc.l", "pc", 2}, Case{"x.q", "x.q", 255}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    auto [e, size] = parse_sized_expression(p, sink);
    EXPECT_EQ(testing::describe_expr(e), c.tree) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
  AsmParser aliased = parser_over("ptr.w", D::Devpac3);
  // A register alias does not stop the split as the built-in a0 does: ptr.w becomes ptr with size
  // 1, while a0.w above stays one name with 255.
  define_register_alias(aliased, "ptr", 8);
  DiagnosticSink sink;
  auto [e, size] = parse_sized_expression(aliased, sink);
  EXPECT_EQ(testing::describe_expr(e), "ptr");
  EXPECT_EQ(size, 1);
}

TEST(IndexRegisters, CommaAndRecovery) {
  // The first skip drops x 1 2 and the parenthesis itself and stops at y. The second finds no
  // parenthesis on the line and halts at the Newline, so recovery from an error cannot swallow the
  // next statement.
  AsmParser p = parser_over(",x 1 2) y\nz", D::Devpac3);
  EXPECT_TRUE(eat_comma(p));
  EXPECT_FALSE(eat_comma(p));
  skip_past_close_paren(p);
  EXPECT_EQ(p.current().text, "y");
  skip_past_close_paren(p);
  EXPECT_EQ(p.kind(), K::Newline);
}

// Does what a caller of parse_register_mask does: classify the first register, step over it and
// pass it in. That first name is looked up without aliases, so the text has to begin with a
// built-in register; aliases from keep matter for the later members.
std::uint16_t mask_of(std::string_view text, AsmParser* keep = nullptr, D dialect = D::Devpac3) {
  AsmParser p = parser_over(text, dialect);
  if (keep != nullptr) p.register_aliases = keep->register_aliases;
  const RegisterRef first = classify_register_name(p.current().text);
  p.advance();
  return parse_register_mask(p, first.kind, first.reg);
}

TEST(RegisterLists, Masks) {
  struct Case {
    const char* text;
    std::uint16_t mask;
  };
  // Bit 0 is d0 and bit 15 is a7. A range may cross the banks: d6-a1 sets bits 6 to 9, 0x03C0. A
  // bare number takes the bank of the range start, so a2-4 sets bits 10 to 12, 0x1C00. A
  // descending range, or one without a usable end, leaves just its first register: d3-d1 is
  // 0x0008.
  for (const Case& c : {Case{"d0-d7/a0-a6", 0x7FFF}, Case{"a0-a6/d0", 0x7F01}, Case{"d0-7", 0x00FF},
                        Case{"a2-4", 0x1C00}, Case{"d6-a1", 0x03C0}, Case{"d3-d1", 0x0008},
                        Case{"d0/r9/sp", 0x8201}, Case{"d0\\d2", 0x0005}, Case{"a7-15", 0x8000},
                        Case{"d0-", 0x0001}, Case{"d0/#", 0x0001}, Case{"d1-r10", 0x07FE}}) {
    EXPECT_EQ(mask_of(c.text), c.mask) << c.text;
  }
  AsmParser aliases = parser_over("", D::Devpac3);
  define_register_alias(aliases, "tmp", 3);
  define_register_alias(aliases, "ptr", 14);
  // The aliases add bits 3 and 14 to bit 0, which gives 0x4009. An alias may end a range too.
  EXPECT_EQ(mask_of("d0/tmp/ptr", &aliases), 0x4009);
  EXPECT_EQ(mask_of("d0-tmp", &aliases), 0x000F);
  // In mwc a '/' starts a comment: the backslash alone separates members.
  EXPECT_EQ(mask_of("d0-d3\\a0\\sp", nullptr, D::Mwc), 0x810F);
  EXPECT_EQ(mask_of("d0/a0", nullptr, D::Mwc), 0x0001);
  struct Fp {
    const char* text;
    std::uint8_t mask;
  };
  // FP masks run the other way: fp0 is bit 7 and fp7 is bit 0, so fp2 and fp4 give 0x20 + 0x08 =
  // 0x28. A descending range again keeps its first register, here 0x01 for fp7.
  for (const Fp& c : {Fp{"fp0-fp3/fp7", 0xF1}, Fp{"fp7-fp0", 0x01}, Fp{"fp2\\fp4", 0x28}, Fp{"fp1-", 0x40}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    const auto n = fp_register_number(p.current().text);
    ASSERT_TRUE(n);
    p.advance();
    EXPECT_EQ(parse_fp_register_list(p, *n), c.mask) << c.text;
  }
}

TEST(RegisterLists, RangeStarts) {
  struct Case {
    const char* text;
    bool range;
  };
  // The cursor stands on the token after the first register. A blank or tab before the minus rules
  // out a range, and so does an end that is no register or number, which leaves d0-x to be read as
  // something else.
  for (const Case& c : {Case{"d0-d1", true}, Case{"d0 -d1", false}, Case{"d0-7", true}, Case{"a0-sp", true},
                        Case{"a0-r12", true}, Case{"fp0-fp2", true}, Case{"d0-x", false}, Case{"d0-(a0)", false},
                        Case{"d0\t-d1", false}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    p.advance();
    EXPECT_EQ(starts_register_range(p), c.range) << c.text;
  }
  AsmParser p = parser_over("d0-x", D::Devpac3);
  // The same text becomes a range once x names a register, and the alias is found without regard
  // to case.
  define_register_alias(p, "X", 4);
  p.advance();
  EXPECT_TRUE(starts_register_range(p));
}

TEST(RegisterLists, FpuControlLists) {
  struct Case {
    const char* text;
    OperandKind kind;
    std::uint16_t mask;
    const char* name;
  };
  // It takes two different registers to make a list. fpsr/fpsr still has one bit, so it stays a
  // SpecialReg with mask 0 and the name as spelled in the source.
  for (const Case& c : {Case{"fpcr/fpsr/fpiar", OperandKind::FpuControlList, 7, ""},
                        Case{"fpcr/fpsr", OperandKind::FpuControlList, 6, ""},
                        Case{"FPIAR\\FPCR", OperandKind::FpuControlList, 5, ""},
                        Case{"fpsr", OperandKind::SpecialReg, 0, "fpsr"},
                        Case{"fpsr/fpsr", OperandKind::SpecialReg, 0, "fpsr"},
                        Case{"FpSr/d0", OperandKind::SpecialReg, 0, "FpSr"}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    // The token is copied before advance, since the name and bit of the first register are needed
    // after the cursor has moved on.
    const AsmToken first = p.current();
    p.advance();
    const AsmOperand o = parse_fpu_control_list(p, first, *fpu_control_register_bit(first.text));
    EXPECT_EQ(o.kind, c.kind) << c.text;
    EXPECT_EQ(o.mask, c.mask) << c.text;
    EXPECT_EQ(o.name, c.name) << c.text;
  }
}

struct RawCase {
  const char* text;
  std::uint8_t bytes;
  std::vector<std::uint8_t> data;
  std::vector<std::string> messages = {};
};

TEST(RawFpuImmediates, WordsAndMessages) {
  // Words are stored high byte first in a buffer of 12 bytes whose unused end is zero; byte_count
  // tells how much was given. An oversized word is reported and skipped, so $5 lands in the first
  // slot. A fourth word is refused, and the parser stops before the brace, hence the second
  // message.
  for (const RawCase& c : std::vector<RawCase>{
           {"#{$3FFF0000,$80000000,$0}",
            12,
            {0x3F, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
           {"#{1}", 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
           {"#{}",
            0,
            std::vector<std::uint8_t>(12, 0),
            {"E:FPU raw immediate must be one to three 32-bit words",
             "E:FPU raw immediate must contain at least one 32-bit word"}},
           {"#{$1,$2,$3,$4}",
            12,
            {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
            {"E:FPU raw immediate takes at most three 32-bit words",
             "E:FPU raw immediate is missing its closing `}`"}},
           {"#{$100000000,$5}", 4, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}, {"E:FPU raw immediate word exceeds 32 bits"}},
           {"#{$1", 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {"E:FPU raw immediate is missing its closing `}`"}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    const AsmToken hash = p.current();
    p.advance();
    const AsmOperand o = parse_fpu_raw_immediate(p, hash.start, hash.end, sink);
    EXPECT_EQ(o.kind, OperandKind::FpuRawImmediate);
    EXPECT_EQ(o.byte_count, c.bytes) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(o.bytes.begin(), o.bytes.end()), c.data) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  AsmParser p = parser_over("#{} x", D::Devpac3);
  DiagnosticSink sink;
  p.advance();
  // The caller has consumed the # and passes its span 0 to 1. The operand then runs to 3, just
  // after the closing brace, and leaves out the blank and x.
  const AsmOperand o = parse_fpu_raw_immediate(p, 0, 1, sink);
  EXPECT_EQ(o.start, 0u);
  EXPECT_EQ(o.end, 3u);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].start, 2u);  // the closing brace
  EXPECT_EQ(sink.records[1].start, 4u);  // the token after it
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::SyntaxError);
}

// gas writes the masks of MOVEM: the predecrement form reverses the bits.
TEST(RegisterLists, GasAgreesOnMovemMasks) {
  const auto gas = testing::assemble_with_gas("movem.l %d0-%d7/%a0-%a6,-(%sp)\nmovem.l %d6-%a1,(%a0)\n");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted);
  // Two instructions of four bytes: an opcode word and then a mask word, so the masks are at
  // offsets 2 and 6.
  ASSERT_EQ(gas.text.size(), 8u);
  const auto word = [&](std::size_t at) { return static_cast<std::uint16_t>((gas.text[at] << 8) | gas.text[at + 1]); };
  // Moves bit i to bit 15 - i, so d0 goes from bit 0 to bit 15. The mask 0x7FFF becomes 0xFFFE.
  const auto reversed = [](std::uint16_t m) {
    std::uint16_t r = 0;
    for (int i = 0; i < 16; ++i) {
      if ((m >> i) & 1) r = static_cast<std::uint16_t>(r | (1u << (15 - i)));
    }
    return r;
  };
  // The opcode words are checked as well, so that a mask is known to belong to the expected form:
  // 0x48E7 is MOVEM.L to -(A7), 0x48D0 is MOVEM.L to (A0), whose mask is not reversed.
  EXPECT_EQ(word(0), 0x48E7);
  EXPECT_EQ(word(2), reversed(mask_of("d0-d7/a0-a6")));
  EXPECT_EQ(word(4), 0x48D0);
  EXPECT_EQ(word(6), mask_of("d6-a1"));
}

}  // namespace
}  // namespace vq::assembler
