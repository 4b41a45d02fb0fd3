// The directive table of the statement dispatcher, and its rows of
// sections, data, storage, symbols and definitions.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "directive_rows.hpp"
#include "vq/assembler/knowledge.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace directive_rows {

namespace {

struct TableRow {
  // Names are stored in upper case and without a leading dot, and the search compares them byte
  // for byte, so a key must arrive in that same form. A dot inside a name counts as part of it:
  // EVEN.Q is a row of its own beside EVEN.
  std::string_view name;
  Dir id;
};

// The table is built and sorted at compile time, so rows may be written in any order and grouped
// by topic. Several names may share one id when they behave alike, as XDEF, GLOBAL, GLOBL, EXPORT
// and ENTRY do. A name itself must stay unique, since a search returns a single row and the sort
// does not fix the order of equal names.
constexpr auto kTable = [] {
  // The size is written by hand and has to follow the rows. One row too many does not compile; a
  // size that is too large leaves rows with empty names, which sort to the front and which no key
  // of the dispatcher can match.
  std::array<TableRow, 224> rows{{
      {"TEXT", Dir::Text},        {"CODE", Dir::Text},          {"CSEG", Dir::Cseg},       {"PRVI", Dir::MwcText},
      {"SHRI", Dir::MwcText},     {"DATA", Dir::Data},          {"DSEG", Dir::Dseg},       {"PRVD", Dir::MwcData},
      {"SHRD", Dir::MwcData},     {"BSS", Dir::Bss},            {"BSSI", Dir::MwcBss},     {"BSSD", Dir::MwcBss},
      {"SECTION", Dir::Section},  {"CSECT", Dir::Csect},        {"PUSHSECTION", Dir::PushSection},
      {"POPSECTION", Dir::PopSection},
      {"DC", Dir::Dc},            {"DB", Dir::Db},              {"DW", Dir::Dw},           {"DL", Dir::Dl},
      {"BYTE", Dir::Byte},        {"ASCII", Dir::Byte},         {"WORD", Dir::Word},       {"SHORT", Dir::Word},
      {"INT", Dir::Int},          {"LONG", Dir::Long},          {"DR", Dir::Dr},           {"DS", Dir::Ds},
      {"DX", Dir::Dx},            {"DCB", Dir::Dcb},            {"BLK", Dir::Blk},         {"BLKB", Dir::BlkB},
      {"BLKW", Dir::BlkW},        {"BLKL", Dir::BlkL},          {"BSSLONG", Dir::SectionLong},
      {"TXTLONG", Dir::SectionLong}, {"DATLONG", Dir::SectionLong}, {"SPACE", Dir::Space}, {"SKIP", Dir::Skip},
      {"ZERO", Dir::Skip},        {"FILL", Dir::Fill},          {"STRING", Dir::String},   {"ASCIZ", Dir::String},
      {"ASCIIZ", Dir::Asciiz},    {"ASCIIL", Dir::Asciil},      {"INIT", Dir::Init},       {"COMM", Dir::Comm},
      {"LCOMM", Dir::Lcomm},      {"EVEN", Dir::Even},          {"EVEN.Q", Dir::EvenQ},    {"PHRASE", Dir::Phrase},
      {"DPHRASE", Dir::DPhrase},  {"QPHRASE", Dir::QPhrase},    {"ODD", Dir::Odd},         {"ALIGN", Dir::Align},
      {"BALIGN", Dir::Balign},    {"P2ALIGN", Dir::P2Align},    {"CNOP", Dir::Cnop},       {"ORG", Dir::Org},
      {"RORG", Dir::Rorg},        {"OFFSET", Dir::Offset},      {"ABS", Dir::Abs},         {"RS", Dir::Rs},
      {"SO", Dir::So},            {"FO", Dir::Fo},              {"RSRESET", Dir::RsReset}, {"CLRSO", Dir::ClrSo},
      {"CLRFO", Dir::ClrFo},      {"RSUNION", Dir::RsUnion},    {"RSSET", Dir::RsSet},     {"SETSO", Dir::SetSo},
      {"SETFO", Dir::SetFo},      {"RSEVEN", Dir::RsEven},      {"RSSTRUCT", Dir::RsStruct},
      {"EQU", Dir::Equ},          {"SET", Dir::Set},            {"EQUR", Dir::Equr},       {"REG", Dir::Reg},
      {"SETSTR", Dir::Setstr},    {"OPSYN", Dir::Opsyn},        {"XDEF", Dir::Xdef},       {"GLOBAL", Dir::Xdef},
      {"GLOBL", Dir::Xdef},       {"EXPORT", Dir::Xdef},        {"ENTRY", Dir::Xdef},      {"PUBLIC", Dir::Public},
      {"XREF", Dir::Xref},        {"EXTRN", Dir::Xref},         {"EXTERN", Dir::Xref},     {"IMPORT", Dir::Xref},
      {"WEAK", Dir::Weak},        {"HIDDEN", Dir::Hidden},      {"LOCAL", Dir::Local},     {"TYPE", Dir::Type},
      {"SIZE", Dir::Size},        {"GOTO", Dir::Goto},          {"PRGFLAGS", Dir::PrgFlags}, {"COMLINE", Dir::ComLine},
      {"COMMENT", Dir::Comment},
      {"IFDEF", Dir::IfDef},      {"IFD", Dir::IfDef},          {"IFNDEF", Dir::IfNotDef}, {"IFND", Dir::IfNotDef},
      {"IFMACROD", Dir::IfMacroDef}, {"IFMACROND", Dir::IfMacroNotDef}, {"IFEQ", Dir::IfEq}, {"IF", Dir::If},
      {"IFNE", Dir::If},          {"IFGT", Dir::IfGt},          {"IFGE", Dir::IfGe},       {"IFLT", Dir::IfLt},
      {"IFLE", Dir::IfLe},        {"IFC", Dir::IfC},            {"IFNC", Dir::IfNc},       {"IFB", Dir::IfB},
      {"IFNB", Dir::IfNb},        {"IIF", Dir::Iif},            {"REPT", Dir::Rept},       {"REP", Dir::Rep},
      {"RPT", Dir::Rpt},          {"REPEAT", Dir::Repeat},      {"WHILE", Dir::While},     {"IRP", Dir::Irp},
      {"IRPC", Dir::Irpc},        {"MACRO", Dir::Macro},        {"ENDM", Dir::Endm},       {"MEXIT", Dir::MacroExit},
      {"EXITM", Dir::MacroExit},  {"ENDR", Dir::BlockEnd},      {"ENDC", Dir::BlockEnd},   {"ENDIF", Dir::BlockEnd},
      {"ELSE", Dir::BlockEnd},    {"ELSEC", Dir::BlockEnd},     {"EREM", Dir::BlockEnd},   {"RSEND", Dir::BlockEnd},
      {"UNDEFMAC", Dir::UndefMac}, {"ALTMACRO", Dir::AltMacro}, {"NOALTMACRO", Dir::NoAltMacro},
      {"CARGS", Dir::Cargs},      {"PARGS", Dir::Pargs},        {"REM", Dir::Rem},         {"ASSERT", Dir::Assert},
      {"CPU", Dir::Cpu},          {"ARCH", Dir::Cpu},           {"FPU", Dir::Fpu},         {"PUSHCPU", Dir::PushCpu},
      {"POPCPU", Dir::PopCpu},    {"MC68000", Dir::Mc68000},    {"MC68008", Dir::Mc68008}, {"MC68010", Dir::Mc68010},
      {"MC68020", Dir::Mc68020},  {"MC68030", Dir::Mc68030},    {"MC68040", Dir::Mc68040}, {"MC68060", Dir::Mc68060},
      {"MC68881", Dir::Mc68881},  {"MC68882", Dir::Mc68882},    {"MC68851", Dir::Mc68851}, {"MACHINE", Dir::Machine},
      {"INFORM", Dir::Inform},    {"PIC", Dir::Pic},            {"OPT", Dir::Opt},         {"DEFAULT", Dir::Default},
      {"RELOCATION", Dir::Relocation},
      {"INCLUDE", Dir::Include},  {"GET", Dir::Include},        {"INCDIR", Dir::IncDir},   {"INCBIN", Dir::IncBin},
      {"LST", Dir::Lst},          {"LS", Dir::Ls},              {"PRINT", Dir::Print},     {"ERROR", Dir::Error},
      {"FAIL", Dir::Fail},        {"MODULE", Dir::Module},      {"MODUL", Dir::Modul},     {"FILE", Dir::File},
      {"LOC", Dir::Loc},          {"END", Dir::End},            {"PAGE", Dir::Page},       {"RUN", Dir::Run},
      {"LOAD", Dir::DevpacRejected}, {"SAVE", Dir::DevpacRejected}, {"POPP", Dir::DevpacRejected},
      {"PUSHP", Dir::DevpacRejected}, {"ER68_ASS", Dir::Easyrider}, {"MAC_BUFFL", Dir::Easyrider},
      {"OUTPUT", Dir::Accepted},  {"FORMAT", Dir::Accepted},    {"NOFORMAT", Dir::Accepted}, {"NOLIST", Dir::Accepted},
      {"NOPAGE", Dir::Accepted},  {"IBYTES", Dir::Accepted},    {"SUBTTL", Dir::Accepted}, {"INLINE", Dir::Accepted},
      {"EINLINE", Dir::Accepted}, {"ENDMOD", Dir::Accepted},    {"ENDSEC", Dir::Accepted}, {"ENDSPE", Dir::Accepted},
      {"ENDPART", Dir::Accepted}, {"PATH", Dir::Accepted},      {"PART", Dir::Accepted},   {"LIST", Dir::Accepted},
      {"NLIST", Dir::Accepted},   {"XLIST", Dir::Accepted},     {"MLIST", Dir::Accepted},  {"CLIST", Dir::Accepted},
      {"NOL", Dir::Accepted},     {"LLEN", Dir::Accepted},      {"PLEN", Dir::Accepted},   {"PAGEWID", Dir::Accepted},
      {"PAGELEN", Dir::Accepted}, {"CHIP", Dir::Accepted},      {"IDNT", Dir::Accepted},   {"IDENT", Dir::Accepted},
      {"EJECT", Dir::Accepted},   {"NOEXP", Dir::Accepted},     {"EXP", Dir::Accepted},    {"TITLE", Dir::Accepted},
      {"TTL", Dir::Accepted},     {"SPC", Dir::Accepted},       {"MASK2", Dir::Accepted},  {"PUSH", Dir::Push},
      {"POP", Dir::Pop},          {"PUSHALL", Dir::PushAll},    {"POPALL", Dir::PopAll},
  }};
  // find_row searches by halving, which works only on rows ordered by the same comparison on name
  // that it uses itself. Change the two together.
  std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.name < b.name; });
  return rows;
}();

// Finds the id of a name by binary search, in about eight comparisons for 224 rows. A name that is
// not in the table gives nullopt, which the dispatcher turns into NotDirective.
std::optional<Dir> find_row(std::string_view key) {
  const auto it = std::lower_bound(kTable.begin(), kTable.end(), key,
                                   [](const TableRow& r, std::string_view k) { return r.name < k; });
  // lower_bound gives the first name not less than the key, so a hit still has to be checked for
  // equality. For EVE it would stop at EVEN, which is not a match.
  if (it == kTable.end() || it->name != key) return std::nullopt;
  return it->id;
}

// EQU and SET: the label names the symbol, or \param, or name, then a comma.
DirectiveResult definition(Row& r, S kind) {
  AsmParser& p = r.p;
  // This stays empty when the operand does not begin with a name and a comma. The payload then
  // carries only the value, and the whole operand is read as the expression.
  std::string_view name;
  // The comma is looked for before anything is consumed, because a macro parameter or an
  // identifier can just as well be the start of the value. Without the comma nothing is taken and
  // the expression starts at the same token.
  if (const auto ref = peek_macro_parameter(p); ref && p.kind_at(ref->token_count) == K::Comma) {
    name = ref->text;
    // The bound is inclusive in order to step over the comma too: a parameter of two tokens takes
    // three advances.
    for (std::size_t i = 0; i <= ref->token_count; ++i) p.advance();
  } else if (p.kind() == K::Ident && p.kind_at(1) == K::Comma) {
    name = p.current().text;
    p.advance();
    p.advance();
  }
  return r.with(kind, NamedValuePayload{name, r.expression()});
}

// REG collects its operands in two ways at once, a register mask and an expression, and decides at
// the end which one is the value. Only one expression alone, or registers alone, is accepted; a
// mixture gets an error and still yields a statement, so parsing goes on.
DirectiveResult reg_directive(Row& r) {
  AsmParser& p = r.p;
  std::uint16_t mask = 0;
  std::optional<ExprNode> value;
  std::size_t operands = 0;
  bool trailing_comma = false;
  while (!p.at_line_end()) {
    AsmOperand o = parse_effective_address(p, r.sink);
    ++operands;
    switch (o.kind) {
      // Data registers take bits 0 to 7 and address registers bits 8 to 15, with the stack
      // register on bit 15. D1/A2 written as two operands gives 0x0002 | 0x0400 = 0x0402. Repeated
      // registers do no harm, since the bits are joined with OR.
      case OperandKind::DataReg: mask = static_cast<std::uint16_t>(mask | (1u << o.reg)); break;
      case OperandKind::AddrReg: mask = static_cast<std::uint16_t>(mask | (1u << (8 + o.reg))); break;
      case OperandKind::StackReg: mask = static_cast<std::uint16_t>(mask | 0x8000u); break;
      case OperandKind::RegList: mask = static_cast<std::uint16_t>(mask | o.mask); break;
      case OperandKind::AbsShort:
      case OperandKind::Absolute: value = std::move(o.expr); break;
      default:
        // The bad operand is still counted and sets no value, so on its own it passes the
        // registers_only test below and is not reported a second time.
        push_asm_error(r.sink, Cat::OperandError, p.file_name, o.start, o.end,
                       "REG operand must be a register, a register list, or an expression");
        break;
    }
    // An operand without a comma after it ends the list. What is left on the line is not looked at
    // here.
    if (p.kind() != K::Comma) break;
    p.advance();
    if (p.at_line_end()) {
      trailing_comma = true;
      break;
    }
  }
  // With two operands, one of them an expression, both conditions are false: value is set, but
  // operands is 2. That is how a mixture such as D0,LABEL reaches the error below.
  const bool lone_expression = operands == 1 && value.has_value();
  const bool registers_only = !value && operands >= 1;
  const AsmToken& at = p.current();
  if (!((lone_expression || registers_only) && !trailing_comma)) {
    push_asm_error(r.sink, Cat::OperandError, p.file_name, at.start, at.end,
                   "REG needs a register, a register list, or one expression");
  }
  // After an error the value falls back to the mask gathered so far, which is 0 when no register
  // was seen. The expression is used only when it was the sole operand.
  ExprNode v = (value && operands == 1) ? std::move(*value) : ExprNode::int_literal(mask, at.start, at.end);
  return r.with(S::Equate, NamedValuePayload{{}, std::move(v)}, 1);
}

}  // namespace

// Handles the rows that own no body of statements. A row that belongs to another dialect answers
// not_directive, which leaves the name free for another reading, while accepted and none end the
// line without a statement of its own. Ids without a case here go on to run_block_row, so a new id
// needs a case in one of the two.
DirectiveResult run_data_row(Row& r, Dir id) {
  AsmParser& p = r.p;
  const DirectiveCall& c = r.call;
  switch (id) {
    // The section switches share one numbering: 0 for text, 1 for data and 2 for BSS. The numeric
    // form of SECTION below maps to the same three values.
    case Dir::Text: r.note_g1("TEXT"); return r.kind(S::SectionSwitch, 0);
    case Dir::Cseg: return r.kind(S::SectionSwitch, 0);
    case Dir::MwcText: return r.f().mwc != 0 ? r.kind(S::SectionSwitch, 0) : r.not_directive();
    case Dir::Data: r.note_g1("DATA"); return r.kind(S::SectionSwitch, 1);
    case Dir::Dseg: return r.kind(S::SectionSwitch, 1);
    case Dir::MwcData: return r.f().mwc != 0 ? r.kind(S::SectionSwitch, 1) : r.not_directive();
    case Dir::Bss:
      if (r.genpc()) return r.accepted();
      r.note_g1("BSS");
      // This is only a remark for the GST-ASM dialect; the switch to BSS is still made.
      if (r.f().gstasm != 0) {
        push_asm_diagnostic(r.sink, Cat::ParserHeuristic, p.file_name, r.after.start, r.after.end,
                            "BSS section is not supported by historical GST-ASM");
      }
      return r.kind(S::SectionSwitch, 2);
    case Dir::MwcBss: return r.f().mwc != 0 ? r.kind(S::SectionSwitch, 2) : r.not_directive();
    case Dir::Section:
      if (r.genpc()) {
        push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end,
                       "SECTION is not supported by sc68/genpc flat assembly");
        // The operands are dropped after the error so that the section name is not read as
        // something else.
        skip_line(p);
        return r.none();
      }
      if (r.f().alcyon != 0 && p.kind() == K::Int) {
        const std::uint64_t v = p.current().value;
        p.advance();
        // Under Alcyon a bare number selects the section: 14 gives data, 15 gives BSS, and other
        // numbers, such as 13, give text.
        return r.kind(S::SectionSwitch, v == 14 ? 1 : v == 15 ? 2 : 0);
      }
      r.note_g1("SECTION");
      return r.made(parse_named_section(p, r.sink, c.dotted));
    case Dir::Csect: return r.f().lattice != 0 ? r.made(parse_named_section(p, r.sink, c.dotted)) : r.not_directive();
    case Dir::PushSection: {
      // PUSHSECTION without an operand makes a statement with an empty payload and has to be
      // caught first, because the section parser below expects a name.
      if (p.at_line_end()) return r.with(S::PushSection, NamedSectionPayload{}, c.dotted ? 1 : 0);
      AsmStatement s = parse_named_section(p, r.sink, c.dotted);
      // The operands have the syntax of SECTION, so its parser is reused and only the kind is
      // changed. The payload is therefore what a SECTION line would have.
      s.kind = S::PushSection;
      return r.made(std::move(s));
    }
    case Dir::PopSection: return r.kind(S::PopSection);
    // DC, DB, DW and DL differ only in the size they fall back on. BYTE, WORD, INT and LONG
    // further down pass a fixed size, so a size suffix has no say there.
    case Dir::Dc: return r.made(parse_data_list(p, r.sink, r.size_or(kSizeWord)));
    case Dir::Db: return r.made(parse_data_list(p, r.sink, r.size_or(kSizeByte)));
    case Dir::Dw: return r.made(parse_data_list(p, r.sink, r.size_or(kSizeWord)));
    case Dir::Dl: return r.made(parse_data_list(p, r.sink, r.size_or(kSizeLong)));
    case Dir::Byte: return r.made(parse_data_list(p, r.sink, kSizeByte));
    case Dir::Word: return r.made(parse_data_list(p, r.sink, kSizeWord));
    case Dir::Int: return r.made(parse_data_list(p, r.sink, kSizeLong));
    case Dir::Long:
      // For RMAC the same word means alignment to four bytes and takes no operand; elsewhere it is
      // a list of longwords.
      if (r.rmac()) return r.with(S::AlignConstant, ExprPayload{r.constant(4)});
      return r.made(parse_data_list(p, r.sink, kSizeLong));
    case Dir::Dr: {
      ExprNode e = r.expression();
      // DR stores the distance from the current location, so the value becomes the expression
      // minus a location leaf. A label at 0x120 used at 0x100 gives 0x20. The leaf copies its span
      // from the expression and so has to be made before the expression is moved.
      ExprNode here = ExprNode::leaf(ExprKind::Location, e.start, e.end);
      ExprListPayload values;
      values.values.push_back(ExprNode::binary(BinaryOp::Sub, std::move(e), std::move(here)));
      return r.with(S::Data, std::move(values), r.size_or(kSizeWord));
    }
    case Dir::Ds: return r.made(parse_reserve(p, r.sink, r.size_or(kSizeWord)));
    case Dir::Dx: {
      ExprNode count = r.expression();
      // DX has just a count operand; its fill is always the constant zero, unlike DCB, where the
      // fill is an optional second operand.
      return r.with(S::ConstantBlock, FillPayload{r.constant(0), std::move(count)}, r.size_or(kSizeWord));
    }
    case Dir::Dcb:
    case Dir::Blk: {
      if (id == Dir::Dcb) r.note_g1("DCB");
      // The source gives the count first, while the payload holds the fill first. Reading the
      // count into a local keeps the parsing in source order, because braces evaluate from left to
      // right.
      ExprNode count = r.expression();
      std::optional<ExprNode> fill;
      if (accept_kind(p, K::Comma)) fill = r.expression();
      return r.with(S::ConstantBlock, FillPayload{std::move(fill), std::move(count)}, r.size_or(kSizeWord));
    }
    case Dir::BlkB: return r.with(S::Reserve, ExprPayload{r.expression()}, kSizeByte);
    case Dir::BlkW: return r.with(S::Reserve, ExprPayload{r.expression()}, kSizeWord);
    case Dir::BlkL: return r.with(S::Reserve, ExprPayload{r.expression()}, kSizeLong);
    case Dir::SectionLong:
      // A macro of the same name wins over the built-in meaning. Otherwise the three names make
      // the same statement, a reserve of one longword.
      if (r.macro_named(c.key)) return r.not_directive();
      return r.with(S::Reserve, ExprPayload{r.constant(1)}, kSizeLong);
    case Dir::Space: return (r.f().mri != 0 || c.dotted) ? r.made(parse_space(p, r.sink)) : r.not_directive();
    case Dir::Skip: return (r.gas() && c.dotted) ? r.made(parse_space(p, r.sink)) : r.not_directive();
    case Dir::Fill: {
      if (!r.gas()) return r.not_directive();
      ExprNode repeat = r.expression();
      // The operands are optional from the right: .fill 3 means size 1 and value 0, and .fill 3,2
      // keeps value 0. A value can be given only after a size.
      ExprNode size = r.constant(1);
      ExprNode value = r.constant(0);
      if (accept_kind(p, K::Comma)) {
        size = r.expression();
        if (accept_kind(p, K::Comma)) value = r.expression();
      }
      return r.with(S::Fill, FillValuesPayload{std::move(repeat), std::move(size), std::move(value)});
    }
    case Dir::String: return (r.gas() || c.dotted) ? r.made(parse_string_list(p, r.sink)) : r.not_directive();
    case Dir::Asciiz:
      return (r.madmac() || r.string_operand()) ? r.made(parse_string_list(p, r.sink)) : r.not_directive();
    case Dir::Asciil:
      return (r.brainstorm() || r.string_operand()) ? r.made(parse_length_prefixed_strings(p, r.sink))
                                                    : r.not_directive();
    case Dir::Init:
      return (r.rmac() || r.madmac()) ? r.made(parse_initialised_data(p, r.sink, r.size_or(kSizeWord)))
                                      : r.not_directive();
    case Dir::Comm:
    case Dir::Lcomm: {
      // COMM and LCOMM are common words, so they count as directives only in the dialects listed
      // here. They share the parsing and differ in the last argument, 0 for COMM and 1 for LCOMM.
      const bool dialect = r.gas() || r.rmac() || r.f().mri != 0 || r.f().alcyon != 0 || r.madmac() ||
                           r.f().sozobon_or_josy != 0 || r.f().lattice != 0;
      if (!dialect) return r.not_directive();
      CommonPayload common;
      common.name = expect_identifier(p, r.sink).value_or(std::string_view{});
      // The result is ignored, so the comma between name and size may be left out. The comma
      // before the alignment does matter, as it alone announces that third operand.
      accept_kind(p, K::Comma);
      common.size = r.expression();
      if (accept_kind(p, K::Comma)) common.alignment = r.expression();
      return r.with(S::Common, std::move(common), id == Dir::Comm ? 0 : 1);
    }
    case Dir::Even:
      // Brainstorm reads EVEN.L as alignment to four bytes. Other sizes and other dialects fall
      // through to plain EVEN.
      if (r.brainstorm() && c.size == kSizeLong) return r.with(S::AlignConstant, ExprPayload{r.constant(4)});
      return r.kind(S::Even);
    case Dir::EvenQ: return r.brainstorm() ? r.with(S::AlignConstant, ExprPayload{r.constant(8)}) : r.not_directive();
    case Dir::Phrase: return r.with(S::AlignConstant, ExprPayload{r.constant(8)});
    case Dir::DPhrase: return r.with(S::AlignConstant, ExprPayload{r.constant(16)});
    case Dir::QPhrase: return r.with(S::AlignConstant, ExprPayload{r.constant(32)});
    case Dir::Odd: return r.kind(S::Odd);
    case Dir::Align: {
      if (r.macro_named("ALIGN")) return r.not_directive();
      // ALIGN with no operand means a boundary of 2, and a user macro called ALIGN has already
      // been let through above.
      if (r.at_line_end()) return r.with(S::Align, FillPayload{std::nullopt, r.constant(2)});
      ExprNode alignment = r.expression();
      std::optional<ExprNode> fill;
      if (accept_kind(p, K::Comma)) fill = r.expression();
      r.drop_further_expressions();
      return r.with(S::Align, FillPayload{std::move(fill), std::move(alignment)});
    }
    case Dir::Balign:
    case Dir::P2Align: {
      ExprNode v = r.expression();
      r.drop_further_expressions();
      // The two take the same operand with different meanings: BALIGN 8 gives the boundary itself,
      // P2ALIGN 3 gives the exponent, and both ask for 8 bytes.
      return r.with(id == Dir::Balign ? S::AlignConstant : S::AlignPowerOfTwo, ExprPayload{std::move(v)});
    }
    case Dir::Cnop: {
      ExprNode offset = r.expression();
      accept_kind(p, K::Comma);
      ExprNode alignment = r.expression();
      return r.with(S::Cnop, ExprPairPayload{std::move(offset), std::move(alignment)});
    }
    case Dir::Org:
    case Dir::Rorg: {
      ExprNode address = r.expression();
      std::optional<ExprNode> second;
      if (accept_kind(p, K::Comma)) second = r.expression();
      return r.with(id == Dir::Org ? S::Org : S::Rorg, ExprPairPayload{std::move(address), std::move(second)});
    }
    case Dir::Abs:
      if (!(r.rmac() || r.madmac())) return r.not_directive();
      // ABS has the meaning of OFFSET once the dialect is known to have it. Without an operand the
      // block starts at 0.
      [[fallthrough]];
    case Dir::Offset:
      return r.with(S::OffsetBlock, ExprPayload{r.at_line_end() ? r.constant(0) : r.expression()});
    case Dir::Rs:
    case Dir::So:
    case Dir::Fo: {
      if (id == Dir::Rs) r.note_g1("RS");
      // RS, SO and FO are counters 0, 1 and 2. The reset and set rows below use the same numbers,
      // so an allocation and its reset meet only while these agree.
      const std::uint8_t counter = id == Dir::Rs ? 0 : id == Dir::So ? 1 : 2;
      return r.with(S::CounterAllocate, CounterAllocatePayload{counter, r.expression()}, r.size_or(kSizeWord));
    }
    case Dir::RsReset: return r.kind(S::CounterReset, 0);
    case Dir::ClrSo: return r.kind(S::CounterReset, 1);
    case Dir::ClrFo: return r.kind(S::CounterReset, 2);
    case Dir::RsUnion: return r.brainstorm() ? r.kind(S::CounterReset, 0) : r.not_directive();
    case Dir::RsSet: return r.with(S::CounterSet, ExprPayload{r.expression()}, 0);
    case Dir::SetSo: return r.with(S::CounterSet, ExprPayload{r.expression()}, 1);
    case Dir::SetFo: return r.with(S::CounterSet, ExprPayload{r.expression()}, 2);
    case Dir::RsEven: return r.kind(S::RsEven);
    case Dir::RsStruct: return r.kind(S::CounterReset, 0);
    case Dir::Equ: return definition(r, S::Equate);
    case Dir::Set: return definition(r, S::Assign);
    case Dir::Equr: {
      const std::uint8_t code = parse_register_equate(p, r.sink);
      // The label is not at hand in this row. The register code is therefore left on the parser as
      // well as in the statement, and the flag tells that one is waiting.
      p.pending_equr = true;
      p.pending_equr_register = code;
      return r.with(S::Equr, TextPayload{}, code);
    }
    case Dir::Reg: return reg_directive(r);
    case Dir::Setstr:
      // The name stands either in the operand, followed by a comma, or in front of the directive
      // as a label. In the second case the value is left pending on the parser, since the name is
      // not known here.
      if (p.kind() == K::Ident && p.kind_at(1) == K::Comma) {
        const std::string_view name = p.current().text;
        p.advance();
        p.advance();
        return r.made(parse_named_setstr(p, r.sink, name, r.start, c.no_evaluation));
      } else {
        auto [text, value] = parse_setstr_value(p, r.sink);
        // This copy has to be taken before the value is moved into the payload on the next line.
        p.pending_string_value = value;
        return r.with(S::SetString, SetStringPayload{{}, text, std::move(value)});
      }
    case Dir::Opsyn: {
      const std::string_view name = expect_identifier(p, r.sink).value_or(std::string_view{});
      accept_kind(p, K::Comma);
      return r.made(parse_opsyn_directive(p, r.sink, name, r.start, c.no_evaluation));
    }
    case Dir::Xdef:
      if (r.macro_named(c.key)) return r.not_directive();
      // The last argument tells the kinds of name list apart: 0 for definitions, 1 for references
      // and 2 for weak names.
      return r.made(parse_name_list(p, r.sink, 0));
    case Dir::Public: return r.devpac() ? r.devpac_rejection() : r.made(parse_name_list(p, r.sink, 0));
    case Dir::Xref: return r.made(parse_name_list(p, r.sink, 1));
    case Dir::Weak: return r.made(parse_name_list(p, r.sink, 2));
    case Dir::Hidden:
      return (r.gas() && c.dotted) ? r.with(S::Hidden, NameListPayload{parse_symbol_name_list(p, r.sink)})
                                   : r.not_directive();
    case Dir::Local: {
      // With a dot under gas this lists symbols to keep local. In the other reading below, names
      // are optional and a bare LOCAL opens a new scope for local labels.
      if (r.gas() && c.dotted) return r.with(S::LocalSymbols, NameListPayload{parse_symbol_name_list(p, r.sink)});
      std::vector<std::string> names = parse_local_names(p);
      // Only a bare LOCAL that is really evaluated moves the scope. In skipped code, or when
      // evaluation is off, the parser's scope stays as it was.
      if (names.empty() && !c.no_evaluation && p.skip_depth == 0) {
        if (p.repeat_depth == 0) {
          ++p.local_name_counter;
          // The counter makes each scope name new: after ..local_scope_4 comes ..local_scope_5.
          // last_global is set to the same name so that it agrees with the scope.
          p.scope = fmt::format("..local_scope_{}", p.local_name_counter);
          p.last_global = p.scope;
          p.scope_uncertain = false;
        } else {
          // A repeated body would open a new scope on each pass, but it is parsed once. The scope
          // is marked as uncertain instead of being given one name that would hold for a single
          // pass.
          p.scope_uncertain = true;
        }
      }
      return r.with(S::LocalNames, OwnedNamesPayload{std::move(names)});
    }
    case Dir::Type: return (r.gas() && c.dotted) ? r.made(parse_symbol_type(p, r.sink)) : r.not_directive();
    case Dir::Size: return (r.gas() && c.dotted) ? r.made(parse_symbol_size(p, r.sink)) : r.not_directive();
    case Dir::Goto:
      if (!(r.rmac() || r.madmac() || r.genpc())) return r.not_directive();
      return r.with(S::Goto, TextPayload{expect_identifier(p, r.sink).value_or(std::string_view{})});
    case Dir::PrgFlags: return r.with(S::ProgramFlags, ExprPayload{r.expression()});
    case Dir::ComLine: return r.f().alcyon != 0 ? r.with(S::ComLine, ExprPayload{r.expression()}) : r.not_directive();
    case Dir::Comment: {
      // Devpac (and vasm, which follows it) takes COMMENT HEAD=<flags> as the
      // flags word of the program header: read as a plain comment, the
      // flags of a source written that way would be lost.
      if (r.f().gstasm == 0) {
        const bool devpac_syntax = r.devpac() || (r.f().precedence_scheme == 1 && !r.genpc());
        // HEAD needs the equals sign after it, so a remark that merely begins with the word head
        // is still an ordinary comment.
        if (devpac_syntax && p.kind() == K::Ident && vq::ascii_uppercase(p.current().text) == "HEAD" &&
            p.kind_at(1) == K::Eq) {
          p.advance();
          p.advance();
          return r.with(S::ProgramFlags, ExprPayload{r.expression()});
        }
        return r.accepted();
      }
      std::string text;
      while (!p.at_line_end()) {
        if (!text.empty()) text.push_back(' ');
        // The text is put together again from tokens with one space between them, so the spacing
        // of the source is not kept.
        text += token_source(p, p.current());
        p.advance();
      }
      return r.with(S::Comment, CommentPayload{std::move(text)});
    }
    // Symbols, sections and data end here; the remaining ids are looked up in the second switch,
    // whose own default answers not_directive.
    default: return run_block_row(r, id);
  }
}

}  // namespace directive_rows

using directive_rows::previous_end;
using directive_rows::Row;
using directive_rows::skip_line;

// Looks the name up and runs its row. NotDirective comes back both for an unknown name and for a
// known one that the row refuses in this dialect, and the caller cannot tell the two apart.
DirectiveResult dispatch_directive(AsmParser& p, DiagnosticSink& sink, const DirectiveCall& call) {
  // The bounds are the shortest and longest names in the table, such as DC with 2 letters and
  // PUSHSECTION with 11. A longer name added to the table is never found until the upper bound is
  // raised.
  if (call.key.size() < 2 || call.key.size() > 11) return {DirectiveOutcome::NotDirective, std::nullopt};
  const auto id = directive_rows::find_row(call.key);
  if (!id) return {DirectiveOutcome::NotDirective, std::nullopt};
  Row r(p, sink, call);
  // Rows with nested statements are sent off first, so that recursion through them does not pass
  // through the large switch of run_data_row and its frame.
  if (directive_rows::is_body_row(*id)) return directive_rows::run_body_row(r, *id);
  return directive_rows::run_data_row(r, *id);
}

// Reads the target, records the alias on the parser and builds the statement. The caller has
// already consumed the name and the comma. A missing target becomes an empty name, and the
// statement is still made.
AsmStatement parse_opsyn_directive(AsmParser& p, DiagnosticSink& sink, std::string_view name, std::uint32_t start,
                                   bool no_evaluation) {
  const std::string_view target = expect_identifier(p, sink).value_or(std::string_view{});
  skip_line(p);
  record_opsyn(p, no_evaluation, name, target);
  // The end is never allowed to fall before the start, whatever previous_end reports.
  AsmStatement s(StatementKindCode::Opsyn, start, std::max(start, previous_end(p)));
  s.payload = OpsynPayload{name, target};
  return s;
}

// Sets a string variable whose name stands in the operand. The value is worked out first, then
// what the parser knows is updated, and last the value is moved into the statement, so the updates
// must stay above that move.
AsmStatement parse_named_setstr(AsmParser& p, DiagnosticSink& sink, std::string_view name, std::uint32_t start,
                                bool no_evaluation) {
  auto [text, value] = parse_setstr_value(p, sink);
  if (!no_evaluation && p.skip_depth == 0) {
    // A leading dot marks a local name. The test for an empty name guards the access to its first
    // character.
    const bool local = !name.empty() && name[0] == '.';
    if (p.repeat_depth == 0) {
      record_label_definition(p, name, local, false);
      knowledge_set_string_var(p, name, local, value);
    } else {
      // In a repeated body the value may differ from pass to pass. The name is noted as uncertain
      // and its old string is forgotten, so that later lines do not rely on a value from before
      // the loop.
      record_uncertain_label(p, name, local, false);
      knowledge_remove_string_var(p, name, local);
    }
  }
  AsmStatement s(StatementKindCode::SetString, start, std::max(start, previous_end(p)));
  s.payload = SetStringPayload{name, text, std::move(value)};
  return s;
}

}  // namespace vq::assembler
