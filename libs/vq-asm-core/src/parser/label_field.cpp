// The label field of a line, and the statement reader that reads it first.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/defs.hpp"
#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/names.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;

// The comparison is case-sensitive and the tables hold capitals, so callers pass text that has
// gone through head_of or ascii_uppercase.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// The array sizes in these tables are written by hand. Too many words fail to compile, but too few
// leave empty entries at the end, and those would match an empty head. '=' is not a word and is
// tested by its token kind beside this table.
constexpr std::array<std::string_view, 6> kDefinitionKeywords{"EQU", "SET", "EQUR", "MACRO", "OPSYN", "SETSTR"};
// These count in judge_word just where a dotted conditional end such as ".ENDC" follows, and then
// let the word be a label.
constexpr std::array<std::string_view, 26> kListingWords{
    "NOL",   "EXP",   "ODD",    "END",    "PATH",   "PART",   "LIST",    "PAGE",    "IDNT",
    "EVEN",  "NLIST", "XLIST",  "MLIST",  "CLIST",  "EJECT",  "NOEXP",   "MASK2",   "OUTPUT",
    "FORMAT", "NOLIST", "NOPAGE", "IBYTES", "ENDPART", "COMMENT", "EINLINE", "NOFORMAT"};
constexpr std::array<std::string_view, 6> kConditionalEnds{"ELSEIF", "ELSEC", "ENDIF", "ELSE", "ELIF", "ENDC"};
// judge_word keeps these as operations even when a directive or instruction name follows, provided
// they are structure keywords too.
constexpr std::array<std::string_view, 6> kBlockingWords{"INCLUDE", "INCBIN", "INCDIR", "SECTION", "MODULE", "MACRO"};
// A structure keyword in column 1 with one of these behind it is taken as a label.
constexpr std::array<std::string_view, 12> kLabelDataWords{"DC", "DS", "DB", "DW", "DL", "DR",
                                                            "DX", "DCB", "BLK", "BLKB", "BLKW", "BLKL"};
// Directive names that stay label candidates when alone on the line, even with genst_level at 255.
constexpr std::array<std::string_view, 9> kLoneLabelsEverywhere{"SET", "EQU", "REP", "REG", "GET",
                                                                 "MODUL", "MAC_BUFFL", "FAIL", "ERROR"};
constexpr std::array<std::string_view, 9> kLoneLabelsOutsideGas{"LOC", "BYTE", "WORD", "LONG", "SHORT",
                                                                 "ASCIZ", "ASCII", "SPACE", "STRING"};
// LONG is missing here because dot_label adds it by a separate test that leaves it out under rmac.
constexpr std::array<std::string_view, 12> kDotDataWords{"DS",   "DC",   "DCB",  "GET",  "SET",  "EQU",
                                                          "BLKB", "BLKW", "BLKL", "BYTE", "WORD", "SHORT"};
// As operations these are expected to have a string after them; without one, both the dot rules
// and the word rules lean towards a label or refuse to count the word as an operation.
constexpr std::array<std::string_view, 3> kStringWords{"FAIL", "ERROR", "PRINT"};
constexpr std::array<std::string_view, 6> kSectionNames{"TEXT", "DATA", "CODE", "INIT", "FINI", "BSS"};

// Cuts at the first dot, so "move.l" gives "MOVE"; with no dot, find returns npos and the whole
// text is kept. The result is copied into a string because the view may point into buf, which dies
// on return.
std::string head_of(std::string_view text) {
  const std::size_t dot = text.find('.');
  KeywordBuffer buf;
  return std::string(upcase_keyword(text.substr(0, dot), buf));
}

// Token ends are exclusive offsets, so equality means that not even a blank lies between the two.
bool touches(const AsmToken& a, const AsmToken& b) { return b.start == a.end; }

bool line_end(K k) { return k == K::Newline || k == K::Eof; }

// Stops on the Newline or Eof token without consuming it, so the caller can still see the end of
// the line.
void skip_line(AsmParser& p) {
  while (!p.at_line_end()) p.advance();
}

// Compares the part before the dot, so "SET.L" counts; is_definition_statement compares the whole
// text and does not accept it.
bool is_definition_word(const AsmToken& t) {
  return t.kind == K::Ident && one_of(kDefinitionKeywords, head_of(t.text));
}

bool definition_follows(const AsmToken& t) { return t.kind == K::Eq || is_definition_word(t); }

// The colons after a label's name; true for two.
bool read_colons(AsmParser& p, DiagnosticSink& sink, bool second_allowed = true) {
  // No colon and a single colon both return false; the difference shows in the cursor, which has
  // moved past the single one. With second_allowed false, a second colon stays unread for whoever
  // parses next.
  if (p.kind() != K::Colon) return false;
  p.advance();
  if (!second_allowed || p.kind() != K::Colon) return false;
  const AsmToken second = p.current();
  p.advance();
  // The report does not change the outcome: the label is still double-colon. strict_dialect just
  // raises the message from a heuristic to a syntax error.
  if (p.features.madmac_family == 0 && p.features.rmac == 0) {
    static constexpr std::string_view kMessage = "double-colon label ('::') is not standard Motorola syntax";
    if (p.features.strict_dialect != 0) {
      push_asm_error(sink, Cat::SyntaxError, p.file_name, second.start, second.end, kMessage);
    } else {
      push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, second.start, second.end, kMessage);
    }
  }
  return true;
}

// The tokens glued to a word label's first token.
std::uint32_t glue_word(AsmParser& p, std::uint32_t end) {
  // Takes the offset where the name ends so far and returns it extended over tokens that follow
  // without a gap. For "foo" ending at 3, a MacroSpecial at 3..5 and an identifier at 5..8, end
  // goes 3, 5, 8. The first token that starts elsewhere, or is of another kind, ends the name and
  // stays unread.
  for (;;) {
    const AsmToken& t = p.current();
    if (t.start != end) return end;
    if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
      p.advance();
      end = t.end;
      const AsmToken& n = p.current();
      // One plain token may follow a macro token. Outside this spot a glued Ident, Int or Pipe
      // ends the name, while a further MacroArg is picked up by the next round of the loop.
      if (n.start == end && (n.kind == K::Ident || n.kind == K::Int || n.kind == K::Pipe || n.kind == K::MacroSpecial)) {
        p.advance();
        end = n.end;
      }
      continue;
    }
    // Both the '&' and the identifier must be glued on, otherwise neither is consumed. The end is
    // read through peek(1) before the cursor moves, since afterwards peek(1) would be a different
    // token.
    if (t.kind == K::Amp && p.kind_at(1) == K::Ident && p.peek(1).start == t.end) {
      end = p.peek(1).end;
      p.advance();
      p.advance();
      continue;
    }
    return end;
  }
}

// The span is that of the first token, even when the name was glued together from several.
// double_colon is left for the caller to fill in once the colons are read.
AsmLabel make_label(std::string_view name, const AsmToken& first, bool local) {
  AsmLabel l;
  l.name = name;
  l.start = first.start;
  l.end = first.end;
  l.is_local = local;
  return l;
}

// Consumes the macro token unconditionally and so always yields a label. The two kinds differ: a
// MacroArg label keeps a glued identifier in its name, a MacroSpecial label does not.
std::optional<AsmLabel> macro_argument_label(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  p.advance();
  if (t.kind == K::MacroArg) {
    std::uint32_t end = t.end;
    if (p.kind() == K::Ident && touches(t, p.current())) {
      end = p.current().end;
      p.advance();
    }
    AsmLabel l = make_label(p.source.substr(t.start, end - t.start), t, false);
    // A second colon is neither consumed nor noted here, so double_colon keeps its default for
    // these labels.
    read_colons(p, sink, false);
    return l;
  }
  const AsmToken& n = p.current();
  // The glued token is skipped but not stored: every such label gets the fixed name "\@", a
  // literal whose view stays valid for good.
  if (touches(t, n) && (n.kind == K::Ident || n.kind == K::Int || n.kind == K::Pipe)) p.advance();
  AsmLabel l = make_label("\\@", t, false);
  l.double_colon = read_colons(p, sink);
  return l;
}

// Expects the cursor on a dot with an identifier after it. The line is read as a directive by
// returning nullopt with the cursor still on the dot; otherwise the dot and word are consumed as a
// local label.
std::optional<AsmLabel> dot_label(AsmParser& p, DiagnosticSink& sink) {
  const std::size_t at_dot = p.cursor;
  const AsmToken dot = p.current();
  const AsmToken w = p.peek(1);
  const AsmToken next = p.peek(2);
  const std::string word = head_of(w.text);
  const DialectFeatures& f = p.features;
  const bool gas = f.gas_rule != 0;
  // Under rmac these four words are refused before the colon is looked at, so even ".TOM:" is no
  // label.
  if (f.rmac != 0 && (word == "JERRY" || word == "TOM" || word == "6502" || word == "56001")) return std::nullopt;
  // Column 1 means offset 0 or directly after a line break. Testing for 0 first keeps the index
  // start - 1 from wrapping around.
  const bool column1 = dot.start == 0 || (dot.start <= p.source.size() &&
                                          (p.source[dot.start - 1] == '\n' || p.source[dot.start - 1] == '\r'));
  std::optional<std::string> message;
  // A colon settles the matter: ".DC:" is a label without a message. The tests below are for
  // directive names without one.
  if (next.kind != K::Colon) {
    bool directive = is_directive_name(p, word) || (gas && (word == "SKIP" || word == "ZERO"));
    // Without madmac_family, ".END" skips the directive tests and becomes a local label with no
    // heuristic message.
    if (word == "END" && f.madmac_family == 0) directive = false;
    if (directive) {
      const bool dot_data = one_of(kDotDataWords, word) || (word == "LONG" && f.rmac == 0);
      const bool next_instruction = next.kind == K::Ident && is_instruction_name(p, head_of(next.text));
      // The tests run in order and the first match words the message. ".DC" at the end of the line
      // has no operands and is a label; ".DC" with a number after it matches none of them and
      // falls to the nullopt, as a directive.
      if (dot_data && line_end(next.kind)) {
        message = fmt::format("'.{}' without operands interpreted as local label; add ':' to be explicit", word);
      } else if (one_of(kStringWords, word) && next.kind != K::Str && !(gas && line_end(next.kind))) {
        message = fmt::format("'.{}' without string argument interpreted as local label; add ':' to be explicit",
                              word);
      } else if (column1 && (dot_data || !is_structure_keyword(word)) && next_instruction) {
        message = fmt::format("'.{}' before instruction interpreted as local label; add ':' to be explicit", word);
      } else if (column1 && (next.kind == K::Eq || (next.kind == K::Ident &&
                                                    one_of(kDefinitionKeywords,
                                                           ascii_uppercase(split_size_suffix(next.text).base))))) {
        message = fmt::format("'.{}' before EQU/SET interpreted as local label; add ':' to be explicit", word);
      } else {
        return std::nullopt;
      }
    }
  }
  p.advance();
  p.advance();
  std::uint32_t end = w.end;
  // Extends the name over a glued macro token and at most one more mark, pipe or macro token after
  // it. Both must touch what precedes them.
  if (p.kind() == K::MacroSpecial && p.current().start == end) {
    end = p.current().end;
    p.advance();
    const AsmToken& n = p.current();
    const bool mark = n.kind == K::Ident && n.text.size() == 1 && (n.text == "!" || n.text == "?" || n.text == "@");
    if (n.start == end && (mark || n.kind == K::Pipe || n.kind == K::MacroSpecial)) {
      end = n.end;
      p.advance();
    }
  }
  // A string, '#' or '(' here is an operand, so the word was an operation after all. The cursor
  // goes back to the dot, undoing the advances above, and this is why the message is held back
  // until after this test.
  if (p.kind() == K::Str || p.kind() == K::Hash || p.kind() == K::LParen) {
    p.cursor = at_dot;
    return std::nullopt;
  }
  if (message) push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, dot.start, dot.end, *message);
  // The name starts at the word, without the dot; is_local carries that fact instead. The span is
  // the dot's own.
  AsmLabel l = make_label(p.source.substr(w.start, end - w.start), dot, true);
  l.double_colon = read_colons(p, sink);
  return l;
}

// Steps 2 to 6 of the word label rules: whether a column-1 word without a
// colon is a label.
enum class WordVerdict { Label, NoLabel, UnknownOp };

// Expects the cursor still on x, because the following tokens are found with peek, and consumes
// nothing. The caller has already dealt with colons, glued macro tokens and the '@' forms.
WordVerdict judge_word(AsmParser& p, const AsmToken& x, const std::string& head) {
  const DialectFeatures& f = p.features;
  const bool gas = f.gas_rule != 0;
  const AsmToken& next = p.peek(1);
  const bool column1 = x.start == 0 || (x.start <= p.source.size() &&
                                        (p.source[x.start - 1] == '\n' || p.source[x.start - 1] == '\r'));
  if (!column1 || f.column1_labels == 0) return WordVerdict::NoLabel;
  // These tokens can only start an operand here, so the word before them is an operation: "MOVE
  // #1,D0" in column 1 is no label.
  const bool operand_next = next.kind == K::Str || next.kind == K::Hash || next.kind == K::Dollar ||
                            next.kind == K::LParen || next.kind == K::Caret ||
                            (next.kind == K::Ident && is_register_name(next.text));
  const bool section_form =
      (head == "SECTION" && next.kind == K::Ident && one_of(kSectionNames, ascii_uppercase(next.text))) ||
      (head == "CSECT" && f.lattice != 0 && next.kind == K::Ident) || head == "CSEG" || head == "DSEG";
  KeywordBuffer buf;
  // This is the whole word with its suffix, unlike head, since macros are looked up by full name.
  // buf has to live as long as x_upper, which may point into it.
  const std::string_view x_upper = upcase_keyword(x.text, buf);
  // "FOO EQU 5" also ends here: the name is not read as a label but left to the statement, and
  // finish_line takes it from the payload.
  if (operand_next || definition_follows(next) || section_form ||
      (gas && is_macro_in_snapshot(p.macros, x.text, x_upper))) {
    return WordVerdict::NoLabel;
  }
  const bool next_is_ident = next.kind == K::Ident;
  const std::string next_base = next_is_ident ? ascii_uppercase(split_size_suffix(next.text).base) : std::string();
  const bool next_cond_end = next.kind == K::Dot && p.kind_at(2) == K::Ident &&
                             one_of(kConditionalEnds, ascii_uppercase(p.peek(2).text));
  // True when an operation seems to come after the word, which speaks for a label. FAIL, ERROR and
  // PRINT count just with a string behind them.
  bool follows = false;
  if (next_is_ident && (is_directive_name(p, next_base) || is_instruction_name(p, next_base))) {
    follows = !one_of(kStringWords, next_base) || p.kind_at(2) == K::Str;
  }
  if (!follows && next_cond_end && (is_operandless_name(p, head) || head == "ODD" || head == "EVEN")) follows = true;
  // A word alone on its line speaks for a label only if it would need operands: "MOVE" alone
  // qualifies, "NOP" alone is the instruction. Outside GAS the four names listed count as alone
  // although they can stand without operands.
  const bool alone =
      line_end(next.kind) && (!is_operandless_name(p, head) ||
                              ((head == "TPF" || head == "PULSE" || head == "VSYNC" || head == "BGND") && !gas));
  bool candidate = true;
  if (is_directive_name(p, head)) {
    // step4 decides whether a directive name must still prove itself a label below. Clearing it
    // means that what follows is evidence enough. A structure keyword needs more than other
    // directives: a following instruction name that is not also a directive, or a data word.
    bool step4 = true;
    if (follows && !is_structure_keyword(head)) {
      step4 = false;
    } else if (follows) {
      if (one_of(kBlockingWords, head) || !next_is_ident) {
        step4 = true;
      } else if ((is_instruction_mnemonic(next_base) && !is_directive_name(p, next_base)) ||
                 one_of(kLabelDataWords, next_base)) {
        step4 = false;
      }
    }
    if (step4) {
      // PIC is an operation just with ON or OFF after it; with anything else it may be a label.
      const bool pic_form = head == "PIC" && !(next_is_ident && (equals_ascii_nocase(next.text, "ON") ||
                                                                 equals_ascii_nocase(next.text, "OFF")));
      const bool else_form = !is_structure_keyword(head) && one_of(kListingWords, head) && next_cond_end;
      if (pic_form || else_form) {
        candidate = true;
      } else if (alone) {
        // With genst_level at 255, a lone directive must be in one of the tables to remain a
        // candidate; at other levels each lone directive remains one.
        const bool lone_word = one_of(kLoneLabelsEverywhere, head) || (!gas && one_of(kLoneLabelsOutsideGas, head));
        candidate = lone_word || f.genst_level != 255;
      } else {
        candidate = (head == "FAIL" || head == "ERROR") && next_is_ident;
      }
      if (!candidate) return WordVerdict::NoLabel;
    }
  }
  // 5. The candidate.
  if (is_instruction_name(p, head) && !follows && !alone) return WordVerdict::NoLabel;
  // Tells a macro call from a label when the line ends after an instruction name. With FOO a known
  // macro, "FOO MOVE" is a call whose argument is MOVE, as MOVE cannot stand bare, while "FOO RTS"
  // is a label and an instruction, unless the operandless name counts as rare.
  if (next_is_ident && is_instruction_name(p, head_of(next.text))) {
    const std::string nh = head_of(next.text);
    if (!(is_operandless_name(p, nh) && !is_rare_operandless_mnemonic(nh, gas)) && line_end(p.kind_at(2)) &&
        is_macro_in_snapshot(p.macros, x.text, x_upper)) {
      return WordVerdict::NoLabel;
    }
  }
  // 6. Dialects that want a colon. A macro defined earlier and called in
  // column 1 is a call there, not an unknown operation.
  if (f.colon_required != 0) {
    if (is_macro_in_snapshot(p.macros, x.text, x_upper)) return WordVerdict::NoLabel;
    return (f.rmac != 0 || f.madmac_family != 0) ? WordVerdict::UnknownOp : WordVerdict::NoLabel;
  }
  return WordVerdict::Label;
}

// A colon, a glued macro token, a single leading '@', or "@@" under turboasm_locals makes the word
// a label outright. Other words go to judge_word, and a refusal leaves the cursor on the word for
// the dispatcher.
std::optional<AsmLabel> word_label(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken x = p.current();
  const std::string head = head_of(x.text);
  const AsmToken& next = p.peek(1);
  const bool colon = next.kind == K::Colon;
  const bool glued_at = next.kind == K::MacroSpecial && next.start == x.end;
  const bool single_at = x.text.starts_with('@') && !x.text.starts_with("@@") && !colon && !glued_at;
  const bool turbo_at = p.features.turboasm_locals != 0 && x.text.starts_with("@@");
  if (!(colon || glued_at || single_at || turbo_at)) {
    switch (judge_word(p, x, head)) {
      case WordVerdict::NoLabel: return std::nullopt;
      case WordVerdict::UnknownOp:
        push_asm_error_owned(sink, Cat::SyntaxError, p.file_name, x.start, x.end, fmt::format("unknown op '{}'", head));
        // Moving to the end of the line makes the caller find no labels and a line end, so the bad
        // word is not parsed and reported a second time.
        skip_line(p);
        return std::nullopt;
      case WordVerdict::Label:
        // Repeats the four names that judge_word accepts as lone labels, to leave them without a
        // message.
        if (is_instruction_name(p, head) && line_end(next.kind) && head != "TPF" && head != "VSYNC" &&
            head != "BGND" && head != "PULSE") {
          push_asm_diagnostic_owned(
              sink, Cat::ParserHeuristic, p.file_name, x.start, x.end,
              fmt::format("instruction '{}' at column 1 with no operands interpreted as label; add ':' to be explicit",
                          head));
        }
        break;
    }
  }
  p.advance();
  const std::uint32_t end = glue_word(p, x.end);
  const std::string_view name = p.source.substr(x.start, end - x.start);
  // Judged on the full glued name, not on the first token alone.
  const bool local = is_numeric_local_label(name) || (p.features.turboasm_locals != 0 && name.starts_with("@@"));
  AsmLabel l = make_label(name, x, local);
  l.double_colon = read_colons(p, sink);
  return l;
}

// Called once the labels are consumed, so the current token is the operation.
bool is_definition_statement(const AsmParser& p) {
  const AsmToken& t = p.current();
  return t.kind == K::Eq || (t.kind == K::Ident && one_of(kDefinitionKeywords, ascii_uppercase(t.text)));
}

}  // namespace

// Reads one label at the cursor. On nullopt the cursor has not moved, with one exception: after an
// unknown operation it stands at the end of the line. read_line_start relies on this to call it
// repeatedly.
std::optional<AsmLabel> parse_label(AsmParser& p, DiagnosticSink& sink) {
  switch (p.kind()) {
    case K::Ident: return word_label(p, sink);
    case K::Dot:
      if (p.kind_at(1) == K::Ident) return dot_label(p, sink);
      if (p.kind_at(1) == K::Int) {
        const AsmToken dot = p.current();
        const AsmToken n = p.peek(1);
        // .68020 and .68881 select the processor; only with a colon are
        // they labels.
        const std::uint64_t v = n.value;
        // 6502 and 56001 are processor numbers just under rmac or madmac_family; elsewhere ".6502"
        // is a local label even without a colon.
        const bool processor = v == 68000 || v == 68008 || v == 68010 || v == 68020 || v == 68030 ||
                               v == 68040 || v == 68060 || v == 68881 || v == 68882 ||
                               ((v == 6502 || v == 56001) && (p.features.rmac != 0 || p.features.madmac_family != 0));
        if (processor && p.kind_at(2) != K::Colon) return std::nullopt;
        p.advance();
        p.advance();
        AsmLabel l = make_label(p.source.substr(dot.start, n.end - dot.start), dot, true);
        l.double_colon = read_colons(p, sink);
        return l;
      }
      return std::nullopt;
    case K::MacroArg:
    case K::MacroSpecial: return macro_argument_label(p, sink);
    default: return std::nullopt;
  }
}

namespace {

// What the label field found before the operation: the first token, the
// '!' prefix, the labels (recorded unless `records` is clear) and the token
// after them.
struct LineStart {
  // Index into the token list, kept so that finish_line can scan what the statement consumed for a
  // Newline.
  std::size_t first_index = 0;
  AsmToken first;
  bool records = false;
  bool bang = false;
  std::vector<AsmLabel> labels;
  AsmToken after_labels;
  // The statement was made here, not by the dispatcher: its span is the
  // line's first token.
  bool direct = false;
};

// The parts of the label field around the recursive call are kept out of
// its frame, so that nested bodies use little stack per level.
[[gnu::noinline]] std::optional<AsmStatement> read_line_start(AsmParser& p, DiagnosticSink& sink, LineStart& line) {
  // Returns a statement just for a GAS numeric label, which ends the work on this line; otherwise
  // it fills in line and leaves the cursor on the token after the labels.
  const bool records = line.records;
  std::vector<AsmLabel>& labels = line.labels;
  // 1. The '!' prefix.
  if (p.kind() == K::Bang) {
    line.bang = true;
    p.advance();
  }

  // 2. A GAS numeric label.
  if (p.kind() == K::LocalLabelDef) {
    const AsmToken t = p.current();
    p.advance();
    if (p.kind() == K::Star) skip_line(p);
    // The caller returns this at once, without finish_line, so whatever follows the numeric label
    // on its line is read as the next statement.
    AsmStatement s(S::NumericLabel, t.start, t.end);
    s.payload = NumericLabelPayload{t.local_number};
    return s;
  }

  // 3. Labels.
  if (auto l = parse_label(p, sink)) {
    labels.push_back(*l);
    // Several labels may share a line, as in "a: b: NOP". The line-end test keeps the loop from
    // running into the next line.
    while (!p.at_line_end()) {
      auto more = parse_label(p, sink);
      if (!more) break;
      labels.push_back(*more);
    }
  }

  // 4. Recording.
  if (records && !labels.empty()) {
    const bool definition = is_definition_statement(p);
    const bool repeated = p.repeat_depth > 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Just the first label may open a scope for local labels, and not if it names a definition:
      // in "a: b: NOP" it is a, in "A: EQU 5" there is none.
      const bool scope = i == 0 && !definition;
      // Inside a repeat block labels are recorded as uncertain, as the body is read once but may
      // stand for a different number of passes.
      if (repeated) {
        record_uncertain_label(p, labels[i].name, labels[i].is_local, scope);
      } else {
        record_label_definition(p, labels[i].name, labels[i].is_local, scope);
      }
    }
  }

  line.after_labels = p.current();
  return std::nullopt;
}

// 5. The lines whose statement is made here, without the dispatcher.
[[gnu::noinline]] std::optional<AsmStatement> line_without_dispatch(AsmParser& p, DiagnosticSink& sink,
                                                                     LineStart& line) {
  // Two results come back: the statement and line.direct. direct with no statement is a valid
  // outcome and means the line was handled but holds nothing, so the dispatcher must not run.
  const AsmToken& first = line.first;
  const AsmToken& after_labels = line.after_labels;
  const std::vector<AsmLabel>& labels = line.labels;
  const bool records = line.records;
  std::optional<AsmStatement> result;
  bool direct = false;
  // A label and a lone integer define a value: "foo: 5" becomes an equate. The payload's name
  // stays empty, and finish_line falls back on the label's name.
  if (!labels.empty() && after_labels.kind == K::Int && line_end(p.kind_at(1))) {
    p.advance();
    AsmStatement s(S::Equate, first.start, after_labels.end);
    s.payload = NamedValuePayload{{}, ExprNode::int_literal(static_cast<std::int64_t>(after_labels.value),
                                                             after_labels.start, after_labels.end)};
    if (p.features.easyrider != 0 && records) {
      const AsmLabel& l = labels.front();
      std::optional<std::int64_t> value;
      // In a repeat block the value stays empty, so the variable is known but its number is not.
      if (p.repeat_depth == 0) value = static_cast<std::int64_t>(after_labels.value);
      knowledge_put_numeric_var(p, l.name, l.is_local, p.last_global, value);
    }
    result = std::move(s);
    direct = true;
  } else if (!labels.empty() && after_labels.kind == K::LocalLabelDef) {
    // Nothing is consumed: the numeric label after these labels becomes a statement of its own on
    // the next call.
    result = AsmStatement(S::LabelsOnly, first.start, first.end);
    direct = true;
  } else if (line_end(after_labels.kind)) {
    // The Newline is consumed here, and finish_line knows from after_labels that the line is done.
    // Eof stays in place. A line without labels yields no statement.
    if (after_labels.kind == K::Newline) p.advance();
    AsmStatement s(S::Empty, first.start, std::max(first.end, after_labels.end));
    if (!labels.empty()) {
      result = std::move(s);
    }
    direct = true;
  } else if (after_labels.kind == K::Star) {
    skip_line(p);
    result = AsmStatement(S::Empty, first.start, first.end);
    direct = true;
  } else if (labels.empty() && after_labels.kind == K::Hash && p.kind_at(1) == K::Int) {
    push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, after_labels.start, after_labels.end,
                        "'#N...' at start of statement; treating line as comment (truncated instruction?)");
    skip_line(p);
    result = AsmStatement(S::Empty, first.start, first.end);
    direct = true;
  } else if (labels.empty() && after_labels.kind == K::Hash && p.kind_at(1) == K::Ident) {
    // Copied before the cursor moves, since its span is needed for the strictness check.
    const AsmToken word = p.peek(1);
    if (equals_ascii_nocase(word.text, "INCLUDE")) {
      p.advance();
      p.advance();
      if (!check_strict_include(p, sink, word.start, word.end)) {
        skip_line(p);
        result = AsmStatement(S::Empty, first.start, first.end);
      } else {
        const auto path = read_path_operand(p, sink, "INCLUDE", false);
        // A path with a source extension makes this a real include; a missing path or another
        // extension gets the line ignored with a message.
        if (path && has_source_extension(*path)) {
          AsmStatement s(S::Include, first.start, first.end);
          s.payload = TextPayload{*path};
          result = std::move(s);
        } else {
          push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, after_labels.start, after_labels.end,
                              "C preprocessor #include ignored");
          skip_line(p);
          result = AsmStatement(S::Empty, first.start, first.end);
        }
      }
    } else {
      push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, after_labels.start, after_labels.end,
                          "C preprocessor directive ignored");
      skip_line(p);
      result = AsmStatement(S::Empty, first.start, first.end);
    }
    direct = true;
  } else if (labels.empty() && after_labels.kind == K::Colon) {
    const DialectFeatures& f = p.features;
    // A leading colon before a name is a label form in these dialects alone; in others the line is
    // skipped and leaves an empty statement.
    if (p.kind_at(1) == K::Ident && (f.madmac_family != 0 || f.rmac != 0 || f.brace_blocks != 0)) {
      const AsmToken name = p.peek(1);
      p.advance();
      p.advance();
      AsmStatement s(S::ColonLabel, first.start, first.end);
      s.payload = TextPayload{name.text};
      result = std::move(s);
    } else {
      skip_line(p);
      result = AsmStatement(S::Empty, first.start, first.end);
    }
    direct = true;
  }
  line.direct = direct;
  return result;
}

// Steps 6 to 10 after the statement is read.
[[gnu::noinline]] void finish_line(AsmParser& p, DiagnosticSink& sink, bool no_evaluation, const LineStart& line,
                                   std::optional<AsmStatement>& result) {
  // The order of the steps matters: the '!' step may drop the statement, the line after it puts
  // back an empty one to carry the labels, and the later steps look at the kind that results.
  const std::vector<AsmLabel>& labels = line.labels;
  const bool records = line.records;
  const bool bang = line.bang;
  const bool direct = line.direct;
  const AsmToken& first = line.first;
  const AsmToken& after_labels = line.after_labels;
  const std::size_t first_index = line.first_index;
  // 6. The '!' prefix applies to instructions only.
  if (bang && result) {
    if (result->kind == S::Instruction) {
      result->kind = S::BangInstruction;
    } else {
      result.reset();
    }
  }
  if (!result && !labels.empty()) result = AsmStatement(S::Empty, first.start, first.end);

  // 7. A pending EQUR register names the label.
  const bool pending_equr = p.pending_equr;
  // Cleared before the conditions are tested, so a register left pending by this line cannot
  // attach to a later one.
  p.pending_equr = false;
  if (pending_equr && result && !labels.empty() && result->kind == S::Equr && !no_evaluation && p.skip_depth == 0 &&
      p.repeat_depth == 0) {
    define_register_alias(p, labels.front().name, p.pending_equr_register);
  }

  // 8. A pending string value is the label's.
  if (p.pending_string_value) {
    // Taken out and reset even when there is no label to receive it, for the same reason. In a
    // repeat block the variable is stored without its value.
    StringValue value = std::move(*p.pending_string_value);
    p.pending_string_value.reset();
    if (!labels.empty() && records) {
      const AsmLabel& l = labels.front();
      std::optional<StringValue> kept;
      if (p.repeat_depth == 0) kept = std::move(value);
      knowledge_put_string_var(p, l.name, l.is_local, p.last_global, std::move(kept));
    }
  }

  // 9. Scope and numeric values of definitions.
  if (records && result) {
    const S k = result->kind;
    // Under easyrider most labelled statements open a scope here, including definitions that
    // read_line_start recorded without one. An equate with argument 1 is the REG form and is
    // excluded with the other kinds listed.
    if (p.features.easyrider != 0 && !labels.empty() && !labels.front().is_local && k != S::CounterAllocate &&
        k != S::SetString && k != S::Equr && k != S::MacroDefinition && !(k == S::Equate && result->argument == 1)) {
      if (p.repeat_depth > 0) {
        p.scope_uncertain = true;
      } else {
        p.scope = std::string(labels.front().name);
        // Set before the value is stored below, which passes last_global along to place local
        // names.
        p.last_global = p.scope;
        p.scope_uncertain = false;
      }
    }
    if ((k == S::Equate && result->argument == 0) || k == S::Assign) {
      // get_if gives null when the statement carries another payload, and then nothing is
      // recorded.
      const auto* v = std::get_if<NamedValuePayload>(&result->payload);
      std::string_view name = v != nullptr ? v->name : std::string_view{};
      bool local = !name.empty() && name[0] == '.';
      // The payload's name wins, for lines such as "FOO EQU 5"; the label serves when it is empty.
      // A leading dot marks a payload name as local, whereas a label brings its own flag.
      if (name.empty() && !labels.empty()) {
        name = labels.front().name;
        local = labels.front().is_local;
      }
      if (!name.empty() && v != nullptr) {
        if (p.repeat_depth == 0) {
          record_label_definition(p, name, local, false);
          // Journalled, so that a conditional arm that may not be taken
          // leaves no value behind.
          knowledge_put_numeric_var(p, name, local, p.last_global, eval_expr_at_parse(p, v->value, nullptr, sink));
        } else {
          record_uncertain_label(p, name, local, false);
          knowledge_put_numeric_var(p, name, local, p.last_global, std::nullopt);
        }
      }
    }
  }

  // 10. The end of the line. Every statement's rest of line goes through
  // the statement end, so that a trailing token is reported by its rules
  // (a blank before it makes it a comment at the heuristic level).
  bool line_done = after_labels.kind == K::Newline || after_labels.kind == K::Eof ||
                   after_labels.kind == K::LocalLabelDef;
  // A block statement ends on its terminator's line, which gets no check:
  // what follows the terminator is the next statement.
  for (std::size_t i = first_index; i < p.cursor && !line_done; ++i) {
    // If the statement already consumed a Newline, the cursor is on a later line and an end check
    // would hit the wrong tokens.
    if (p.tokens[i].kind == K::Newline) line_done = true;
  }
  // With brace_blocks a '}' is left unread for the block that encloses this line.
  if (!line_done && !(p.features.brace_blocks != 0 && p.kind() == K::RBrace)) finish_statement(p, sink);
  if (result && !direct) {
    // For dispatched statements the span is stretched from the line's first token to the token the
    // cursor now stands on, which is read after finish_statement has moved it.
    const AsmToken& now = p.current();
    if (first_index >= p.tokens.size()) {
      result->start = 0;
      result->end = first.end;
    } else {
      result->start = std::min(first.start, now.start);
      result->end = std::max(first.end, now.end);
    }
  }
  if (result && !labels.empty()) {
    // The assignment comes last because earlier steps may replace the statement; begin() + 1 is
    // valid since labels is not empty.
    result->label = labels.front();
    result->extra_labels.assign(labels.begin() + 1, labels.end());
  }
}

}  // namespace

// Reads one line in stages: labels, then either a statement made directly or the dispatcher, then
// the common finish. Returns nullopt for lines that yield no statement, which is not by itself an
// error.
std::optional<AsmStatement> parse_label_field(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  LineStart line;
  line.first_index = p.cursor;
  line.first = p.current();
  // When evaluation is off or the line is being skipped, it is still parsed in full, but no labels
  // or values are recorded.
  line.records = !no_evaluation && p.skip_depth == 0;
  std::optional<AsmStatement> result = read_line_start(p, sink, line);
  if (result) return result;  // a GAS numeric label
  result = line_without_dispatch(p, sink, line);
  if (!line.direct) {
    // Visible to the dispatcher during this call alone. The reset keeps the name from leaking into
    // the next line.
    p.current_label =
        line.labels.empty() ? std::nullopt : std::optional<std::string_view>(line.labels.front().name);
    result = parse_statement(p, sink, no_evaluation);
    p.current_label.reset();
    // The error comes from here because the label is not part of the statement yet. The statement
    // is kept and returned all the same.
    if (line.labels.empty() && result && result->kind == S::Equate && result->argument == 1) {
      push_asm_error(sink, Cat::OperandError, p.file_name, result->start, result->end,
                     "REG requires a symbol in the label field");
    }
  }
  finish_line(p, sink, no_evaluation, line, result);
  return result;
}

}  // namespace vq::assembler
