/*
 * Takes one parsed instruction statement from alias check to encoder, macro expansion or
 * pseudo-instruction. encode_instruction_statement runs numbered steps in a fixed order: it
 * settles what the operands and the mnemonic mean, then offers the statement to the CPU chain, the
 * FPU encoder, the macros and the pseudo-instructions until one takes it. The Encoding helper
 * carries the last two of these, and it may feed rewritten statements or macro bodies back through
 * the same path. Symbols, aliases and expansion state live in the shared Assembler. Diagnostics
 * that need complete knowledge of the source are held back until the final pass.
 */
#include "vq/assembler/instruction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directive_args.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/m68020.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/assembler/rmac_goto.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/symbol_events.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;

// The percent sign counts as part of a word, so "%d0" stays one word and without_percent can strip
// the prefix later.
bool is_word_char(char c) {
  return is_ascii_letter(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c)) ||
         c == '_' || c == '%';
}

// The words are views into the given text and are valid as long as that text is. "(8,%a0,d1.w)"
// yields "8", "%a0", "d1" and "w", since the full stop ends a word.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t from = i;
    while (i < text.size() && is_word_char(text[i])) ++i;
    words.push_back(text.substr(from, i - from));
  }
  return words;
}

std::string_view without_percent(std::string_view w) { return !w.empty() && w.front() == '%' ? w.substr(1) : w; }

// Letter 'a' with n 3 accepts "a3", "A3" and "%a3". The comparison covers the whole word, so "a31"
// does not match.
bool is_register_word(std::string_view word, char letter, unsigned n) {
  const std::string_view w = without_percent(word);
  return equals_ascii_nocase(w, fmt::format("{}{}", letter, n));
}

// The lookup uses an upper-cased copy of the name, so it finds an alias in whatever case the
// source spells it, provided the map is keyed in upper case.
bool upper_in(const RegisterAliasMap& map, std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  return map.contains(upper);
}

// An operand without an index register has nothing to disagree about. Otherwise the index must
// still be accounted for by the written text or by an alias now in force.
bool index_register_agrees(const AsmOperand& op, std::string_view text, const RegisterAliasMap& aliases) {
  return !op.index || !register_not_spelled(aliases, *op.index, text);
}

// Tells whether op.reg stands for an address register that the text should mention. A
// memory-indirect operand can have its base suppressed or use the program counter, and then there
// is no such register to look for.
bool has_base(const AsmOperand& op) {
  switch (op.kind) {
    case OK::AddrInd:
    case OK::AddrPostInc:
    case OK::AddrPreDec:
    case OK::AddrDisp:
    case OK::AddrIndex: return true;
    case OK::MemIndirectPost:
    case OK::MemIndirectPre: return op.has_base && !op.pc_base;
    default: return false;
  }
}

// Judges by kind alone, so the optional index may still be empty for these kinds.
// index_register_agrees accepts that case.
bool has_index(OK kind) {
  return kind == OK::AddrIndex || kind == OK::NoBaseIndex || kind == OK::MemIndirectPost ||
         kind == OK::MemIndirectPre || kind == OK::PcIndex;
}

// Whether the parse of one operand agrees with the aliases now in force.
bool operand_agrees(const Assembler& a, const AsmOperand& op, std::string_view text) {
  // An answer of false makes step 1 of encode_instruction_statement parse the line again, so a
  // doubtful match costs a second parse and not an error.
  const std::string_view t = without_percent(text);
  switch (op.kind) {
    // For register 3 the text must be exactly "d3" or "D3". Any other spelling, an alias name
    // included, counts as disagreement.
    case OK::DataReg: return t.size() == 2 && (t[0] == 'd' || t[0] == 'D') && t[1] == static_cast<char>('0' + op.reg);
    case OK::AddrReg:
      // An address register has up to three spellings: register 2 is "a2" or "r10", and register 7
      // is "a7", "r15" or "sp".
      return is_register_word(t, 'a', op.reg) || is_register_word(t, 'r', op.reg + 8u) ||
             (op.reg == 7 && equals_ascii_nocase(t, "sp"));
    case OK::StackReg: return equals_ascii_nocase(t, "sp");
    // The parser's reading as a special name holds until a register alias of that name exists.
    // From then on the name means the register, and the old parse is out of date.
    case OK::SpecialReg: return !upper_in(a.exec.register_aliases, op.name);
    default: break;
  }
  // The base is checked before the index, because an operand with both must pass both tests. One
  // with a base and no index is settled two lines further down.
  if (has_base(op) && !names_base_register(text, op.reg, true)) return false;
  if (has_index(op.kind)) return index_register_agrees(op, text, a.exec.register_aliases);
  if (has_base(op)) return true;
  // The remaining kinds have neither base nor index to compare. The bracket check matters to them
  // when the text mentions a declared alias name, so that is looked for first, with any size
  // suffix taken off.
  bool mentions = false;
  for (std::string_view w : words_of(text)) {
    const std::string_view base = split_size_suffix(w).base;
    for (const std::string& n : a.declared_alias_names) {
      if (equals_ascii_nocase(base, n)) mentions = true;
    }
  }
  if (!mentions) return true;
  return !unresolved_alias_in_brackets(a, text).has_value();
}

// The first name of an operand's value that only a register alias further
// down the source defines. Before its definition such a name still holds the
// register number the previous pass left in the symbol table, which would
// silently become an address or an immediate.
const ExprNode* forward_alias_name(const Assembler& a, const AsmOperand& op) {
  // Walks the expression trees with an explicit stack. The outer displacement is pushed before the
  // main expression, and the right child before the left, so names come off in reading order and
  // the first hit is the leftmost name of the main value.
  std::vector<const ExprNode*> stack;
  if (op.outer) stack.push_back(&*op.outer);
  if (op.expr) stack.push_back(&*op.expr);
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::GlobalName && is_unresolved_alias_word(a, n->name)) return n;
    if (n->right) stack.push_back(n->right.get());
    if (n->left) stack.push_back(n->left.get());
  }
  return nullptr;
}

// PUSH and POP read their operands as registers and name an alias not yet
// defined themselves; a macro takes its arguments as text.
bool reads_operands_itself(const Assembler& a, std::string_view mnemonic) {
  return equals_ascii_nocase(mnemonic, "push") || equals_ascii_nocase(mnemonic, "pop") ||
         is_macro_name(a.macros, mnemonic);
}

// Clones the operands one by one, so that step 4 can erase operands and rename the mnemonic in the
// copy while the parsed statement stays as it was for the next pass.
AsmStatement copy_instruction(const AsmStatement& s, const InstructionPayload& insn) {
  AsmStatement out(s.kind, s.start, s.end);
  out.argument = s.argument;
  InstructionPayload p;
  p.mnemonic = insn.mnemonic;
  p.end_start = insn.end_start;
  p.end_end = insn.end_end;
  p.flags = insn.flags;
  p.size = insn.size;
  p.targets_next = insn.targets_next;
  p.operands.reserve(insn.operands.size());
  for (const AsmOperand& op : insn.operands) p.operands.push_back(clone_asm_operand(op));
  out.payload = std::move(p);
  return out;
}

// Puts the assembler's current source name on the diagnostic. start and end are offsets into the
// source text.
void error(DiagnosticSink& sink, DiagnosticCategory category, const Assembler& a, std::uint32_t start,
           std::uint32_t end, std::string message) {
  push_diagnostic(sink, diag_error_owned(category, a.source_name, start, end, std::move(message)));
}

// Indexed by the size code: 0 is b, 1 is w, 2 is l. A code past the end, such as 255, has no
// letter, so macro_call tests the length before it cuts one out.
constexpr std::string_view kSizeLetters = "bwlsdxp";

using ChainEntry = bool (*)(const AsmStatement&, EvalContext&, Assembler&, AsmSymbolTable&, const AsmOptions&,
                            DiagnosticSink&, std::string_view);

// The 68010 enters at the 68020 front as the 68000 does: an instruction of
// the 68020 set is then written with its cpu-availability warning on both,
// not refused as an unknown mnemonic on one of them.
ChainEntry chain_for_cpu(std::uint8_t cpu) {
  // A null entry tells the caller to pass over the CPU chain. Value 6 does not get this far,
  // because the caller reports it first.
  switch (cpu) {
    case 0:
    case 1:
    case 2: return encode_mc68020_instruction;
    case 3: return encode_mc68030_instruction;
    case 4: return encode_mc68040_instruction;
    case 5: return encode_mc68060_instruction;
    default: return nullptr;
  }
}

// Guards operand_name. A bare name can arrive as a special-register word or as an absolute operand
// whose expression is that single name; "foo+4" is an expression of another kind and is refused.
bool is_name_operand(const AsmOperand& op) {
  if (op.kind == OK::SpecialReg) return true;
  if ((op.kind == OK::AbsShort || op.kind == OK::Absolute) && op.expr) {
    return op.expr->kind == ExprKind::GlobalName || op.expr->kind == ExprKind::LocalName;
  }
  return false;
}

std::string_view operand_name(const AsmOperand& op) { return op.kind == OK::SpecialReg ? op.name : op.expr->name; }

std::string_view trim_view(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) {
    t.remove_prefix(1);
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
    t.remove_suffix(1);
  }
  return t;
}

// Removes the whole run of the character at both ends, paired or not, so a lone opening quote goes
// as well.
std::string_view strip_char(std::string_view t, char c) {
  while (!t.empty() && t.front() == c) t.remove_prefix(1);
  while (!t.empty() && t.back() == c) t.remove_suffix(1);
  return t;
}

// Reversed or overlong offsets give an empty view, where substr would throw for a start beyond the
// end.
std::string_view slice(std::string_view text, std::uint32_t start, std::uint32_t end) {
  if (start > end || end > text.size()) return {};
  return text.substr(start, end - start);
}

// Bundles the state that the late steps share for one statement. In their answers, true means the
// statement counts as encoded, false means it was handled without that mark, and an empty optional
// means the mnemonic belongs to somebody else.
struct Encoding {
  Assembler& a;
  bool final_pass;
  DiagnosticSink& sink;

  // Builds a synthetic statement and sends it through encode_instruction_statement from the top,
  // so rewritten forms obey the same CPU rules and synonyms as written ones.
  bool reencode(const AsmStatement& i, std::string_view mnemonic, std::uint8_t size, AsmOperand first,
                AsmOperand second) const {
    AsmStatement s(StatementKindCode::Instruction, i.start, i.end);
    InstructionPayload p;
    p.mnemonic = mnemonic;
    p.size = size;
    // Both operands take the span of the whole statement. Diagnostics then point at the line as
    // written, and step 1 sees that the operands have no text of their own and leaves out the
    // alias comparison.
    first.start = second.start = i.start;
    first.end = second.end = i.end;
    p.operands.push_back(std::move(first));
    p.operands.push_back(std::move(second));
    s.payload = std::move(p);
    return encode_instruction_statement(a, s, final_pass, sink).encoded != 0;
  }

  // Register 7 is the stack pointer: a push writes through -(a7), a pop reads through (a7)+.
  static AsmOperand stack(bool push) {
    AsmOperand sp = AsmOperand::of(push ? OK::AddrPreDec : OK::AddrPostInc, 0, 0);
    sp.reg = 7;
    return sp;
  }

  // The zero span is a placeholder, because reencode overwrites it with the span of the statement.
  static AsmOperand list(std::uint16_t mask) {
    AsmOperand l = AsmOperand::of(OK::RegList, 0, 0);
    l.mask = mask;
    return l;
  }

  // Operands go source first, destination second, so the list leads on a push and the stack leads
  // on a pop.
  bool movem(const AsmStatement& i, bool push, std::uint16_t mask, std::uint8_t size) const {
    return push ? reencode(i, "movem", size, list(mask), stack(true))
                : reencode(i, "movem", size, stack(false), list(mask));
  }

  // Picks between MOVEM for registers and MOVE for other operands. Each refusal answers true, so
  // the statement does not go on to be reported as an unknown mnemonic as well.
  bool push_pop(const AsmStatement& i, const InstructionPayload& insn, bool push) const {
    const std::string_view word = push ? "PUSH" : "POP";
    // MOVEM transfers words or longs. Size code 1 keeps the word form, and any other code, a
    // missing size included, becomes 2 for long.
    const std::uint8_t movem_size = insn.size == 1 ? 1 : 2;
    if (insn.operands.empty()) {
      // Before the final pass the same mistake is passed over in silence, which keeps it from
      // being reported twice.
      if (final_pass) {
        error(sink, DiagnosticCategory::OperandError, a, i.start, i.end, fmt::format("missing operands in {}", word));
      }
      return true;
    }
    if (insn.operands.size() >= 2 || insn.operands[0].kind == OK::RegList) {
      const RegisterListMask list = register_list_mask(a, i, final_pass, sink);
      // Before the final pass a failed list goes on with the mask it has, so the MOVEM still takes
      // up its place in the layout. In the final pass such a list stops here.
      if (list.failed && final_pass) return true;
      return movem(i, push, list.mask, movem_size);
    }
    // A private copy is needed, since the operand may be replaced below and is moved into the
    // rewritten statement at the end.
    AsmOperand op = clone_asm_operand(insn.operands[0]);
    const std::string text = operand_texts(std::span(&op, 1), a.current_source_text).front();
    // The written text is tested before the operand's kind, because a name whose alias is not yet
    // defined has been parsed as something other than a register.
    if (const std::optional<std::string_view> unresolved =
            first_unresolved_equr_name(std::vector<std::string_view>{text}, a)) {
      if (final_pass) {
        error(sink, DiagnosticCategory::EqurUnresolved, a, op.start, op.end,
              fmt::format("unresolved register alias '{}' in {} operand", *unresolved, word));
      }
      return true;
    }
    const auto invalid = [&] {
      if (final_pass) {
        error(sink, DiagnosticCategory::OperandError, a, i.start, i.end,
              fmt::format("invalid register operand in {}", insn.mnemonic));
      }
      return true;
    };
    switch (op.kind) {
      // None of these kinds fits an integer register list or a single MOVE to or from the stack,
      // so they are refused in both directions.
      case OK::FpReg:
      case OK::FpuControlList:
      case OK::FpRegList:
      case OK::DataRegPair:
      case OK::FpRegPair:
      case OK::IndirectPair: return invalid();
      // An immediate may be a source but not a destination: "push #5" becomes a MOVE of 5 to
      // -(a7), while "pop #5" has nowhere to store.
      case OK::Immediate:
        if (!push) {
          if (final_pass) error(sink, DiagnosticCategory::OperandError, a, i.start, i.end, "cannot pop to immediate");
          return true;
        }
        break;
      default: break;
    }
    bool alias_name = false;
    // This kind also covers bare names. A register alias is treated as its register, sr and ccr go
    // on to MOVE, and any other name must be a symbol that holds a register list.
    if (op.kind == OK::SpecialReg) {
      if (upper_in(a.exec.register_aliases, op.name)) {
        alias_name = true;
      } else if (!equals_ascii_nocase(op.name, "sr") && !equals_ascii_nocase(op.name, "ccr")) {
        const AsmSymbol* symbol = find_symbol(a.symbols, op.name);
        if (symbol == nullptr || !symbol->register_list) return invalid();
        // The name is taken out first, because the next line replaces the whole operand, its name
        // field included.
        const std::string_view name = op.name;
        op = AsmOperand::of(OK::Absolute, op.start, op.end);
        op.expr = ExprNode::leaf(ExprKind::GlobalName, op.start, op.end);
        op.expr->name = name;
      }
    }
    const bool single = op.kind == OK::DataReg || op.kind == OK::AddrReg || op.kind == OK::StackReg ||
                        op.kind == OK::RegList || alias_name ||
                        operand_is_register(a, op);
    // A single register goes through MOVEM too, with a mask of one register. MOVEM leaves the
    // condition codes alone, where a MOVE from the stack to a data register would set them.
    if (single) {
      const RegisterListMask list =
          register_list_mask_of(a, insn.mnemonic, std::span(&op, 1), i.start, i.end, final_pass, sink);
      if (list.failed && final_pass) return true;
      return movem(i, push, list.mask, movem_size);
    }
    // Unlike the MOVEM path this keeps a byte size. Code 255 becomes 2, so an operand without a
    // size moves as a long.
    const std::uint8_t size = insn.size == 255 ? 2 : insn.size;
    return push ? reencode(i, "move", size, std::move(op), stack(true))
                : reencode(i, "move", size, stack(false), std::move(op));
  }

  // Works out the alignment and the fill, notes the alignment for later use and then pads the
  // section.
  void align(const AsmStatement& i, const InstructionPayload& insn) const {
    EvalContext context = new_eval_context(a, final_pass);
    // Without an operand the alignment is 2 bytes, or 4 in dialects that count by exponent. An
    // operand that carries no expression falls back to 2 as well.
    std::int64_t n = a.exec.align_by_exponent ? 4 : 2;
    const auto has_expr = [](const AsmOperand& op) {
      return (op.kind == OK::AbsShort || op.kind == OK::Absolute || op.kind == OK::Immediate) && op.expr;
    };
    if (!insn.operands.empty()) {
      const AsmOperand& first = insn.operands[0];
      n = has_expr(first) ? eval_constant_operand(context, *first.expr, 2, "ALIGN", final_pass, sink, a.source_name)
                          : 2;
      // Here the operand is a power of two: 3 means 8 bytes. Clamping to 0 through 31 keeps the
      // shift within the 32-bit amount that is used below.
      if (a.exec.align_by_exponent) n = std::int64_t{1} << std::clamp<std::int64_t>(n, 0, 31);
    }
    std::int64_t fill = 0;
    if (insn.operands.size() >= 2 && has_expr(insn.operands[1])) {
      fill = eval_fill_word(context, final_pass, sink, a.source_name, *insn.operands[1].expr);
    }
    const auto amount = static_cast<std::uint32_t>(n);
    // Alignments of 1 and 2 are not recorded. Inside an offset block nothing is recorded either,
    // so a block leaves no alignment behind for the code around it.
    if (n >= 3 && !a.offset_block.active) a.pending_alignment = PendingAlignment{amount, 0};
    // A non-zero fill takes its own route, because align_or_report has no parameter for a fill
    // word. This branch therefore has to report a failed alignment itself.
    if (fill != 0) {
      if (!align_section(a, amount, static_cast<std::uint16_t>(fill))) {
        error(sink, DiagnosticCategory::LayoutError, a, i.start, i.end, section_limit_message(amount));
      }
      return;
    }
    align_or_report(a, amount, i.start, i.end, sink);
  }

  // Builds the message from the source text and not from parsed operands, so it reads as the
  // author of the source wrote it.
  void fail(const AsmStatement& i, const InstructionPayload& insn) const {
    // Nothing is reported as long as capture.points is set.
    if (a.exec.capture.points) return;
    const std::string_view text = a.current_source_text;
    std::string_view t;
    if (!insn.operands.empty()) {
      // Cutting from the start of the first operand to the end of the last keeps the commas and
      // blanks between them.
      t = slice(text, insn.operands.front().start, insn.operands.back().end);
    } else {
      t = slice(text, i.start, i.end);
      // The search respects case and looks for the mnemonic as the payload holds it. If that is
      // not found, the whole statement text becomes the message.
      const auto at = t.find(insn.mnemonic);
      if (!insn.mnemonic.empty() && at != std::string_view::npos) t = t.substr(at + insn.mnemonic.size());
    }
    // Blanks go first, so that the quotes stand at the ends when they are stripped: fail "wrong
    // size" gives "fail: wrong size".
    t = strip_char(strip_char(trim_view(t), '"'), '\'');
    const std::string message = fmt::format("fail: {}", t);
    if (dialect_rules(a.options.dialect).is_set(kRuleFailIsError)) {
      error(sink, DiagnosticCategory::DirectiveIgnored, a, i.start, i.end, message);
    } else {
      push_asm_diagnostic_owned(sink, DiagnosticCategory::DirectiveIgnored, a.source_name, i.start, i.end, message);
    }
  }

  // A pseudo-instruction's answer, or none when the mnemonic is no such one.
  std::optional<bool> pseudo(const AsmStatement& i, const InstructionPayload& insn) const {
    const std::string_view m = insn.mnemonic;
    const auto is = [&](std::initializer_list<std::string_view> words) {
      return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return equals_ascii_nocase(m, w); });
    };
    // Operands that are no plain names are passed over without a diagnostic. The answer is false,
    // because a declaration changes the symbol table and produces no code.
    const auto names = [&](void (*declare)(AsmSymbolTable&, std::string_view)) {
      for (const AsmOperand& op : insn.operands) {
        if (is_name_operand(op)) declare(a.symbols, operand_name(op));
      }
      return false;
    };
    if (is({"push"})) return push_pop(i, insn, true);
    if (is({"pop"})) return push_pop(i, insn, false);
    // With d0 in bit 0 and a7 in bit 15, 0x7FFF names fifteen registers and leaves out a7, the
    // stack pointer that the transfer itself moves. popall uses the same mask, so it restores what
    // pushall saved.
    if (is({"pushall"})) return movem(i, true, 0x7FFF, 2);
    if (is({"popall"})) return movem(i, false, 0x7FFF, 2);
    if (is({"align"})) {
      align(i, insn);
      return false;
    }
    if (is({"fail"})) {
      fail(i, insn);
      return false;
    }
    // Accepted without effect, which keeps it from ending as an unknown mnemonic.
    if (is({"run"})) return false;
    if (is({"weak"})) return names(declare_weak);
    if (is({"entry", "export", "global", "globl", "xdef"})) return names(declare_global);
    if (is({"extern", "extrn", "import", "xref"})) return names(declare_external);
    if (is({"txtlong", "datlong", "bsslong"})) {
      reserve_bytes(a, 4, i.start, i.end, sink);
      return false;
    }
    return std::nullopt;
  }

  // Step 7: false when the mnemonic is no macro; the answer otherwise.
  std::optional<bool> macro_call(const AsmStatement& i, const InstructionPayload& insn) const {
    // Tested before the text is expanded, so a macro that calls itself ends with an error and does
    // not exhaust the stack.
    if (a.exec.expansion_depth >= kMaxExpansionDepth) {
      error(sink, DiagnosticCategory::MacroError, a, i.start, i.end,
            fmt::format("macro '{}' exceeded recursion limit of {}", insn.mnemonic, kMaxExpansionDepth));
      return false;
    }
    // Arguments are the written texts of the operands, not their values, because the macro body is
    // parsed afresh with them in place.
    const std::vector<std::string> arguments = operand_texts(insn.operands, a.current_source_text);
    const std::string_view size =
        insn.size < kSizeLetters.size() ? kSizeLetters.substr(insn.size, 1) : std::string_view{};
    std::optional<std::string> text =
        expand_macro_call(a, final_pass, insn.mnemonic, arguments, size, final_pass, sink);
    // No text means that no macro has this name, and the caller goes on to the
    // pseudo-instructions. A macro named like a pseudo-instruction is therefore the one that gets
    // called.
    if (!text) return std::nullopt;
    std::string prepared = expand_macro_call_args(a, std::move(*text), final_pass);
    // The statements are parsed from the stored text and not from a local string, so what they
    // refer to does not end with this call. When storing fails there is nothing to run.
    const std::optional<std::string_view> stored = store_expansion_text(a, std::move(prepared), i.start, i.end, sink);
    if (!stored) return false;
    // Marks where the sink stood before the body was parsed and run; the loop below moves just the
    // records added since then.
    const std::size_t before = sink.records.size();
    const std::vector<AsmStatement> statements = parse_generated_text(a, *stored, sink);
    run_generated_statements(a, *stored, statements, i.start, i.end, final_pass, sink);
    report_undefined_goto(a, i.start, i.end, sink);
    // Offsets inside generated text mean nothing in the source, so the diagnostics of the body are
    // moved to the line of the call.
    for (std::size_t k = before; k < sink.records.size(); ++k) {
      sink.records[k].start = i.start;
      sink.records[k].end = i.end;
    }
    // The statements of the body were encoded in their own right while they ran, so the call
    // itself does not count as an encoded instruction.
    return false;
  }
};

}  // namespace

EncodeResult encode_instruction_statement(Assembler& a, const AsmStatement& instruction, bool final_pass,
                                          DiagnosticSink& sink) {
  // A statement of another kind gives an empty result and no diagnostic.
  const auto* first_payload = std::get_if<InstructionPayload>(&instruction.payload);
  if (first_payload == nullptr) return {};
  const auto taken = [](bool yes) { return EncodeResult{yes ? 1u : 0u}; };

  // 1. The parse must agree with the register aliases now in force.
  std::optional<AsmStatement> replaced;
  {
    const std::vector<std::string> texts = operand_texts(first_payload->operands, a.current_source_text);
    bool agrees = true;
    for (std::size_t k = 0; k < first_payload->operands.size() && agrees; ++k) {
      const AsmOperand& op = first_payload->operands[k];
      // An operand with an empty span, or with the span of the whole statement as reencode sets
      // it, has no text of its own to compare. Without this test a rewritten PUSH would be parsed
      // again from the PUSH line.
      const bool own_span = op.start != op.end && !(op.start == instruction.start && op.end == instruction.end);
      if (own_span && !texts[k].empty() && !operand_agrees(a, op, texts[k])) agrees = false;
    }
    if (!agrees) {
      // When the line cannot be parsed again, the first parse stays in use.
      if (std::optional<AsmStatement> fresh = reparse_instruction_line(a, instruction, sink)) {
        // The fresh parse gets the span of the original statement, so later diagnostics still
        // point at the source line.
        fresh->start = instruction.start;
        fresh->end = instruction.end;
        replaced = std::move(fresh);
      }
    }
  }
  // Points into replaced here and into rewritten later. Both are locals of the whole function, so
  // they must stay alive and in place while current and insn are in use.
  const AsmStatement* current = replaced ? &*replaced : &instruction;

  // 2. An alias of the source that is still not defined.
  if (final_pass) {
    // This waits for the final pass, because before it an alias with its definition further down
    // cannot be told from one that is missing.
    const auto& insn = std::get<InstructionPayload>(current->payload);
    const std::vector<std::string> texts = operand_texts(insn.operands, a.current_source_text);
    for (std::size_t k = 0; k < insn.operands.size(); ++k) {
      const AsmOperand& op = insn.operands[k];
      if (op.start == op.end) continue;
      // Looks at the words inside brackets. Values outside them, immediates among them, are
      // covered by forward_alias_name when no such word is unresolved.
      const std::optional<std::string_view> name = first_unresolved_equr_name(split_operand_words(texts[k]), a);
      if (!name) {
        if (const ExprNode* value = reads_operands_itself(a, insn.mnemonic) ? nullptr : forward_alias_name(a, op)) {
          error(sink, DiagnosticCategory::EqurUnresolved, a, value->start, value->end,
                fmt::format("unresolved register alias '{}' in operand: a register alias is known only from its "
                            "definition on",
                            value->name));
          return taken(true);
        }
        continue;
      }
      const std::size_t at = texts[k].find(*name);
      if (at == std::string::npos) continue;
      const std::string_view source = a.current_source_text;
      // The source is searched again so that the diagnostic marks the name alone. With an operand
      // "(4,foo)" at offset 20 the name is at 3, and the mark runs from 23 to 26. The position in
      // the extracted text serves when the source holds no match.
      const std::size_t in_source = source.substr(op.start, op.end - op.start).find(*name);
      const auto start = static_cast<std::uint32_t>(op.start + (in_source == std::string::npos ? at : in_source));
      error(sink, DiagnosticCategory::EqurUnresolved, a, start, start + static_cast<std::uint32_t>(name->size()),
            fmt::format("unresolved address-register alias '{}' in effective-address operand", *name));
      return taken(true);
    }
  }

  // 3 and 4. Empty slots go; synonyms are followed.
  const auto& before = std::get<InstructionPayload>(current->payload);
  // Empty slots are just noted here. They are erased in a copy further down, so the parsed
  // statement keeps its operand count.
  const bool has_empty = std::any_of(before.operands.begin(), before.operands.end(),
                                     [](const AsmOperand& op) { return op.kind == OK::Omitted; });
  std::string mnemonic(before.mnemonic);
  std::optional<std::uint8_t> chain_size;
  std::size_t steps = 0;
  if (!a.mnemonic_aliases.empty()) {
    // Names already seen end a cycle: with A defined as B and B as A, a statement A moves on to B
    // and stops there, because A has been met. kMaxSynonymSteps bounds long chains as well.
    std::vector<std::string> met;
    std::string key = mnemonic;
    for (char& c : key) c = ascii_upper(c);
    met.push_back(key);
    while (steps < kMaxSynonymSteps) {
      const auto it = a.mnemonic_aliases.find(key);
      if (it == a.mnemonic_aliases.end()) break;
      const SizeSplit split = split_size_suffix(it->second);
      std::string target(split.base);
      for (char& c : target) c = ascii_upper(c);
      if (std::find(met.begin(), met.end(), target) != met.end()) break;
      // The first size found along the chain is kept. With MV defined as MOVE.W, "mv" takes the
      // word size, while a written "mv.l" stays long, because the size in the statement is asked
      // first below.
      if (!chain_size && split.size != kSizeNone) chain_size = split.size;
      met.push_back(target);
      key = target;
      mnemonic = target;
      ++steps;
    }
  }
  std::optional<AsmStatement> rewritten;
  // A statement with neither empty slots nor a synonym is encoded as it stands, without a copy.
  if (has_empty || steps > 0) {
    rewritten = copy_instruction(*current, before);
    auto& p = std::get<InstructionPayload>(rewritten->payload);
    std::erase_if(p.operands, [](const AsmOperand& op) { return op.kind == OK::Omitted; });
    if (steps > 0) {
      // The resolved name is put into the execution state and the payload takes it from there, so
      // it does not depend on the local string that ends with this call.
      a.exec.synonym_names.push_back(mnemonic);
      p.mnemonic = a.exec.synonym_names.back();
      if (p.size == kSizeNone && chain_size) p.size = *chain_size;
    }
    current = &*rewritten;
  }
  const auto& insn = std::get<InstructionPayload>(current->payload);

  // 5. The encoder chain of the CPU.
  const bool macro_vsync = equals_ascii_nocase(insn.mnemonic, "vsync") && is_macro_name(a.macros, insn.mnemonic);
  // A macro named vsync passes by the CPU chain, so that it can reach the macro step. Macros with
  // other names are looked up after the chain, and an instruction that the chain takes wins over
  // them.
  if (!macro_vsync) {
    if (a.options.cpu == 6) {
      error(sink, DiagnosticCategory::CpuAvailability, a, current->start, current->end,
            "ColdFire encoding requires the `vq680x0` feature");
      return taken(true);
    }
    if (const ChainEntry entry = chain_for_cpu(a.options.cpu)) {
      EvalContext context = new_eval_context(a, final_pass);
      if (entry(*current, context, a, a.symbols, a.options, sink, a.source_name)) return taken(true);
    }
  }

  // 6. The FPU.
  if (a.options.fpu != 0) {
    EvalContext context = new_eval_context(a, final_pass);
    if (encode_fpu_instruction(*current, context, a, a.symbols, a.options, sink, a.source_name)) return taken(true);
  }

  const Encoding e{a, final_pass, sink};
  // 7. A macro call.
  if (const std::optional<bool> called = e.macro_call(*current, insn)) return taken(*called);
  // 8. Pseudo-instructions.
  if (const std::optional<bool> answer = e.pseudo(*current, insn)) return taken(*answer);
  // 9. Nothing took it.
  push_asm_diagnostic_owned(sink, DiagnosticCategory::UnknownMnemonic, a.source_name, current->start, current->end,
                            fmt::format("unknown mnemonic '{}'", insn.mnemonic));
  // This empty answer looks like that of a handled directive; the diagnostic is what tells an
  // unknown mnemonic apart.
  return {};
}

bool encode_mc68030_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name) {
  return encode_pmmu_instruction(instruction, context, a, symbols, options, sink, source_name);
}

bool encode_mc68020_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name) {
  return encode_68020_instruction(instruction, context, a, symbols, options, sink, source_name);
}

// The views refer to the caller's strings and are used during this call. An empty optional means
// there is no macro to expand.
std::optional<std::string> expand_macro_call(Assembler& a, bool final_list, std::string_view name,
                                             const std::vector<std::string>& arguments, std::string_view size_suffix,
                                             bool, DiagnosticSink&) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return expand_macro_traced(a, final_list, name, views, size_suffix);
}

std::string expand_macro_call_args(Assembler& a, std::string expansion, bool final_pass) {
  // The arguments are in the text by now, \<name> forms among them as the
  // call wrote them: every expansion that the encoder and the directives
  // read again passes here, so each form becomes the value's digits once.
  return substitute_symbol_values(a, expansion, final_pass);
}

std::int64_t eval_constant_operand(const EvalContext& context, const ExprNode& expression, std::int64_t fallback,
                                   std::string_view name, bool final_pass, DiagnosticSink& sink,
                                   std::string_view source_name) {
  return eval_or_default(context, expression, fallback, name, final_pass, sink, source_name);
}

// An address register is left to mentions_address_register. For a data register 5, one of the
// words must be "d5" or "r5", in either case and with or without a percent sign.
bool names_base_register(std::string_view text, std::uint8_t reg, bool address) {
  if (address) return mentions_address_register(text, reg);
  for (std::string_view w : words_of(text)) {
    if (is_register_word(w, 'd', reg) || is_register_word(w, 'r', reg)) return true;
  }
  return false;
}

// Gives the pieces between the first opening and the last closing bracket. "([4,a0],foo,8)" yields
// "4", "a0", "foo" and "8", while the 8 in "8(a0)" is left out. Immediates and texts without
// brackets give nothing.
std::vector<std::string_view> split_operand_words(std::string_view text) {
  std::vector<std::string_view> words;
  if (!text.empty() && text.front() == '#') return words;
  const std::size_t open = text.find_first_of("([");
  if (open == std::string_view::npos) return words;
  const std::size_t close = text.find_last_of(")]");
  if (close == std::string_view::npos || close <= open) return words;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  std::size_t from = 0;
  // k runs one past the end, so the last piece is closed off without a separator behind it. Two
  // separators in a row leave an empty piece, which is dropped.
  for (std::size_t k = 0; k <= inside.size(); ++k) {
    if (k == inside.size() || inside[k] == ',' || inside[k] == '[' || inside[k] == ']') {
      const std::string_view w = trim_view(inside.substr(from, k - from));
      if (!w.empty()) words.push_back(w);
      from = k + 1;
    }
  }
  return words;
}

// Copies field by field, with expression trees cloned so that the copy shares no nodes with the
// original. A field added to AsmOperand must be added here too, or PUSH, POP and synonym rewriting
// will lose it without notice.
AsmOperand clone_asm_operand(const AsmOperand& op) {
  AsmOperand c;
  c.kind = op.kind;
  c.start = op.start;
  c.end = op.end;
  c.reg = op.reg;
  c.size = op.size;
  c.written_with_zan = op.written_with_zan;
  c.zan_reg = op.zan_reg;
  c.pc_base = op.pc_base;
  c.has_base = op.has_base;
  c.long_form = op.long_form;
  if (op.expr) c.expr = clone_expr_node(*op.expr);
  if (op.outer) c.outer = clone_expr_node(*op.outer);
  // The index register may hold a scale expression, a tree of its own, so it is rebuilt by hand in
  // the same way.
  if (op.index) {
    AsmIndexReg i;
    if (op.index->scale_expr) i.scale_expr = clone_expr_node(*op.index->scale_expr);
    i.kind = op.index->kind;
    i.reg = op.index->reg;
    i.name = op.index->name;
    i.start = op.index->start;
    i.end = op.index->end;
    i.size = op.index->size;
    i.scale = op.index->scale;
    c.index = std::move(i);
  }
  c.byte_count = op.byte_count;
  c.bytes = op.bytes;
  c.name = op.name;
  c.mask = op.mask;
  c.first = op.first;
  c.second = op.second;
  c.first_is_addr = op.first_is_addr;
  c.second_is_addr = op.second_is_addr;
  c.left = op.left;
  return c;
}

}  // namespace vq::assembler
