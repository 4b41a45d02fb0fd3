// The rows of the directive table, shared by the two files that read
// them: the directive being read, what its rows share, and the readers of
// the rows of each file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/defs.hpp"
#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/ea.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/names.hpp"
#include "vq/assembler/operands_cpu.hpp"
#include "vq/assembler/operands_data.hpp"
#include "vq/assembler/operands_text.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler::directive_rows {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;
using O = DirectiveOutcome;

enum class Dir : std::uint8_t {
  Text, Cseg, MwcText, Data, Dseg, MwcData, Bss, MwcBss, Section, Csect, PushSection, PopSection,
  Dc, Db, Dw, Dl, Byte, Word, Int, Long, Dr, Ds, Dx, Dcb, Blk, BlkB, BlkW, BlkL, SectionLong, Space, Skip, Fill,
  String, Asciiz, Asciil, Init, Comm, Lcomm, Even, EvenQ, Phrase, DPhrase, QPhrase, Odd, Align, Balign, P2Align,
  Cnop, Org, Rorg, Offset, Abs, Rs, So, Fo, RsReset, ClrSo, ClrFo, RsUnion, RsSet, SetSo, SetFo, RsEven, RsStruct,
  Equ, Set, Equr, Reg, Setstr, Opsyn, Xdef, Public, Xref, Weak, Hidden, Local, Type, Size, Goto, PrgFlags, ComLine,
  Comment,
  IfDef, IfNotDef, IfMacroDef, IfMacroNotDef, IfEq, If, IfGt, IfGe, IfLt, IfLe, IfC, IfNc, IfB, IfNb, Iif,
  Rept, Rep, Rpt, Repeat, While, Irp, Irpc, Macro, Endm, MacroExit, BlockEnd, UndefMac, AltMacro, NoAltMacro,
  Cargs, Pargs, Rem, Assert,
  Cpu, Fpu, PushCpu, PopCpu, Mc68000, Mc68008, Mc68010, Mc68020, Mc68030, Mc68040, Mc68060, Mc68881, Mc68882,
  Mc68851, Machine, Inform, Pic, Opt, Default, Relocation,
  Include, IncDir, IncBin, Lst, Ls, Print, Error, Fail, Module, Modul, File, Loc, End, Page, Run, DevpacRejected,
  Easyrider, Accepted, Push, Pop, PushAll, PopAll,
};

inline std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

inline void skip_line(AsmParser& p) {
  while (!p.at_line_end()) p.advance();
}

// One directive being read: the parser, the sink, the call and what the
// rows share.
class Row {
 public:
  Row(AsmParser& parser, DiagnosticSink& diagnostics, const DirectiveCall& directive)
      : p(parser), sink(diagnostics), call(directive), after(parser.current()), start(directive.name_start) {}

  AsmParser& p;
  DiagnosticSink& sink;
  const DirectiveCall& call;
  const AsmToken after;  // the first token after the name
  const std::uint32_t start;

  const DialectFeatures& f() const { return p.features; }
  bool gas() const { return f().gas_rule != 0; }
  bool rmac() const { return f().rmac != 0; }
  bool madmac() const { return f().madmac_family != 0; }
  bool genpc() const { return f().brace_blocks != 0; }
  bool devpac() const { return f().genst_level != 255; }
  bool brainstorm() const { return f().brainstorm != 0; }

  DirectiveResult not_directive() const { return {O::NotDirective, std::nullopt}; }
  DirectiveResult none() const { return {O::NoStatement, std::nullopt}; }
  DirectiveResult made(AsmStatement s) const {
    s.start = std::min(s.start, start);
    s.end = std::max({s.end, start, previous_end(p)});
    return {O::Statement, std::move(s)};
  }
  DirectiveResult kind(S k, std::uint8_t argument = 0) const {
    AsmStatement s(k, start, start);
    s.argument = argument;
    return made(std::move(s));
  }
  DirectiveResult accepted() const {
    skip_line(p);
    return none();
  }
  DirectiveResult devpac_rejection() const {
    skip_line(p);
    if (devpac()) push_asm_error(sink, Cat::SyntaxError, p.file_name, after.start, after.end, "instruction not recognised");
    return none();
  }
  void note_g1(std::string_view name) const { note_not_in_genst_v1(p, sink, after.start, after.end, name); }
  void note_g3(std::string_view name) const { note_requires_genst3(p, sink, after.start, after.end, name); }
  bool macro_named(std::string_view upper) const { return p.macros.contains(upper); }
  std::uint8_t size_or(std::uint8_t fallback) const { return call.size == kSizeNone ? fallback : call.size; }
  ExprNode expression() const { return parse_expr(p, 0, sink); }
  ExprNode constant(std::int64_t v) const { return ExprNode::int_literal(v, after.start, after.end); }
  bool at_line_end() const { return p.at_line_end(); }
  // The operand is a string token or text in matching quotes.
  bool string_operand() const {
    if (after.kind == K::Str) return true;
    const std::string_view s = token_source(p, after);
    return s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front();
  }
  DirectiveResult with(S k, StatementPayload payload, std::uint8_t argument = 0) const {
    AsmStatement s(k, start, start);
    s.argument = argument;
    s.payload = std::move(payload);
    return made(std::move(s));
  }
  DirectiveResult from(AsmStatement s, std::uint8_t argument) const {
    s.argument = argument;
    return made(std::move(s));
  }
  void drop_further_expressions() const {
    while (accept_kind(p, K::Comma)) (void)expression();
  }
};

// The rows of sections, data, storage, symbols and definitions.
DirectiveResult run_data_row(Row& r, Dir id);
// The rows of conditionals, repeats, macros, processors, files, listing
// control and the stack shorthands.
DirectiveResult run_block_row(Row& r, Dir id);
// The rows that own a body of statements (conditionals, IIF, repeats,
// macros), read apart from the others.
bool is_body_row(Dir id);
DirectiveResult run_body_row(Row& r, Dir id);

}  // namespace vq::assembler::directive_rows
