// BRA, BSR and Bcc: the target, the choice among the short, word and long
// displacement forms, the reports of what was changed, the relocations of
// targets this file cannot settle, and the fixup that lets the layout size
// every unsized branch.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/m68k/spellings.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using R = BranchResolution::Kind;

// Takes the place of a branch to the very next instruction. It is two bytes long like the short
// branch, so a branch replaced by it at that size moves nothing.
constexpr std::uint16_t kNop = 0x4E71;
// The values insn.size takes. The .S and .B suffixes keep separate codes but are tested together
// below, and 255 means that no suffix was written.
constexpr std::uint8_t kSizeB = 0;
constexpr std::uint8_t kSizeW = 1;
constexpr std::uint8_t kSizeL = 2;
constexpr std::uint8_t kSizeS = 3;
constexpr std::uint8_t kSizeNone = 255;

// Indexed by register number, with 8 added for address registers. Entry 16 keeps "sp" apart from
// "a7", since as label names they are two different symbols.
constexpr std::array<std::string_view, 17> kRegisterNames{"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0",
                                                          "a1", "a2", "a3", "a4", "a5", "a6", "a7", "sp"};

bool fits_word(std::int64_t d) { return d >= -32768 && d <= 32767; }
bool fits_byte(std::int64_t d) { return d >= -128 && d <= 127; }

std::string word_range_message(std::int64_t d) {
  return fmt::format(
      "branch displacement {} does not fit the 16-bit word form (-32768..=32767) and the 68000 has no long "
      "conditional branch — this target cannot be encoded (vasm: error 2029)",
      d);
}

// The condition field of the mnemonic: BRA 0, BSR 1, Bcc by its suffix
// with the other names of EQ and NE; anything else 0.
std::uint8_t branch_condition(std::string_view mnemonic) {
  if (mnemonic == "BRA") return 0;
  if (mnemonic == "BSR") return 1;
  if (mnemonic.size() < 2 || mnemonic.front() != 'B') return 0;
  // Conditions 0 and 1 are refused because those field values belong to BRA and BSR in a branch
  // word. For BNE the suffix NE gives 6, but a suffix naming condition 1 must not turn into a
  // subroutine call.
  const std::optional<unsigned> c = vq::m68k::branch_condition_named(mnemonic.substr(1));
  return c && *c >= 2 ? static_cast<std::uint8_t>(*c) : 0;
}

// The operation word's high byte: BRA and BSR have rows of their own, the
// conditional branches share the Bcc rows.
std::uint16_t branch_opcode(std::uint8_t condition) {
  // The low byte of the short row is left clear, and the emission depends on it: a displacement
  // there makes the short form, zero announces a word displacement and 0xFF a long one. BNE gives
  // 0x6600.
  if (condition == 0) return m68000::row_word("BRA", vq::m68k::OperandShape::BranchShort);
  if (condition == 1) return m68000::row_word("BSR", vq::m68k::OperandShape::BranchShort);
  const std::string name = fmt::format("B{}", vq::m68k::condition_name(condition));
  return m68000::row_word(name, vq::m68k::OperandShape::BranchShort);
}

// Forms the section half of the key by which the relaxation plan is searched. Sections with tag 1
// get a key from their index, the others use the current kind directly, so the plan's entries must
// be keyed the same way.
std::uint8_t section_key(const Assembler& a) {
  if (a.current_section.tag == 1) return dest_key(3, static_cast<std::uint16_t>(a.current_section.index));
  return a.current_kind;
}

// The entry of the sorted list at (key, offset), if any.
const WordBranch* find_word_branch(const std::vector<WordBranch>& list, std::uint8_t key, std::uint32_t offset) {
  // The list has to be sorted by key and then by offset. The search stops at the first entry not
  // below the wanted pair, which may belong to another place, so both halves are compared again
  // before it counts as found.
  const auto it = std::lower_bound(list.begin(), list.end(), std::pair{key, offset},
                                   [](const WordBranch& w, std::pair<std::uint8_t, std::uint32_t> k) {
                                     return w.key != k.first ? w.key < k.first : w.offset < k.second;
                                   });
  return it != list.end() && it->key == key && it->offset == offset ? &*it : nullptr;
}

// Searches the node itself, then the left side, then the right. For a difference of two global
// names it therefore returns the one on the left.
const ExprNode* first_global_name(const ExprNode& e) {
  if (e.kind == ExprKind::GlobalName) return &e;
  if (e.left) {
    if (const ExprNode* n = first_global_name(*e.left)) return n;
  }
  if (e.right) return first_global_name(*e.right);
  return nullptr;
}

}  // namespace

// Looks at the first global name of the expression only. It gives nothing when that name is
// unknown, not global, or a settled absolute value, which no linker moves.
std::optional<std::string_view> exported_target_name(const ExprNode& expression, const AsmSymbolTable& symbols) {
  const ExprNode* n = first_global_name(expression);
  if (n == nullptr) return std::nullopt;
  const AsmSymbol* s = find_symbol(symbols, n->name);
  if (s == nullptr || !s->global) return std::nullopt;
  // A name declared global but not defined yet, or defined in a section, or
  // external: the linker may place it elsewhere than this file says.
  if (s->provisional || s->section.tag != SymbolSection::kAbsolute) return n->name;
  return std::nullopt;
}

// Sorts the evaluated target into an address that can be encoded here, a relocation, a failure, or
// a result left as constructed while the value is still pending. Only a target in the current
// section or a plain number gives an address, and even a label of this section becomes a
// relocation when it is exported.
BranchResolution resolve_branch_target(const ExprValue& v, const ExprNode& expression, const Assembler& a,
                                       const AsmSymbolTable& symbols, std::string_view scope, bool gas,
                                       bool dotted_l) {
  BranchResolution r;
  // The section is stored even when a name is given. The caller falls back on it only when there
  // is no symbol.
  const auto relocation = [&](std::optional<std::string> name, std::int64_t addend) {
    r.kind = R::Relocation;
    r.symbol = std::move(name);
    r.section = v.section;
    r.addend = addend;
  };
  switch (v.kind) {
    case K::Int:
      r.kind = R::Address;
      r.address = static_cast<std::uint32_t>(v.value);
      r.absolute = true;
      return r;
    case K::Error:
      r.kind = R::Failed;
      r.message = v.error;
      return r;
    case K::Float:
    case K::Pending:
      // An unsettled value is an error in the final pass alone. Earlier passes get the untouched
      // result back and size the branch as one with an unknown target.
      if (symbols.final_pass) {
        r.kind = R::Failed;
        r.message = "branch target expression does not evaluate to an address";
      }
      return r;
    case K::Reloc: break;
  }
  // Both sides are brought to one numbering: kind k is k + 1, and the section with tag 1 and index
  // i is i + 4, capped at 0xFFFF. Index 0 thus becomes 4. An id of 0 is never accepted as a match
  // with the current section.
  const std::uint16_t id = section_id_of(v.section);
  const std::uint16_t current = a.current_section.tag == 1
                                    ? static_cast<std::uint16_t>(std::min<std::uint64_t>(a.current_section.index + 4, 0xFFFF))
                                    : static_cast<std::uint16_t>(a.current_kind + 1);
  if (v.section.tag != SymbolSection::kExternal && id != 0 && id == current) {
    // In the GAS dialect a global symbol keeps its relocation even within its own section. The
    // addend is what remains after the symbol's value: for a target foo+4 with foo at 0x100, the
    // value 0x104 leaves 4. Names that are not global go on to the general export test.
    if (gas) {
      const std::string name = reloc_symbol_name(expression, symbols, scope, dotted_l);
      const AsmSymbol* s = name.empty() ? nullptr : find_symbol(symbols, name);
      if (s != nullptr && s->global) {
        relocation(name, v.value - static_cast<std::int32_t>(s->value));
        return r;
      }
    }
    if (const std::optional<std::string_view> name = exported_target_name(expression, symbols)) {
      // The addend counts from the name's own place. A label further down
      // is not defined again yet in a later pass, but it keeps its place in
      // this section from the pass before; only a name that has none (a
      // bare declaration) leaves the whole value to the addend.
      const AsmSymbol* s = find_symbol(symbols, *name);
      const bool placed = s != nullptr && same_section(s->section, v.section);
      relocation(std::string(*name), placed ? v.value - static_cast<std::int32_t>(s->value) : v.value);
      return r;
    }
    r.kind = R::Address;
    r.address = static_cast<std::uint32_t>(v.value);
    return r;
  }
  if (v.section.tag == SymbolSection::kExternal) {
    const std::string name = reloc_symbol_name(expression, symbols, scope, dotted_l);
    relocation(name.empty() ? std::nullopt : std::optional<std::string>(name), v.value);
    // This can be set when no name was found as well, so the caller tests the symbol along with it
    // before reporting an implicit external.
    r.undeclared = find_symbol(symbols, name) == nullptr;
    return r;
  }
  // Another section without the named tag is relocated against the section itself, with the whole
  // offset as the addend.
  if (v.section.tag != SymbolSection::kNamed) {
    relocation(std::nullopt, v.value);
    return r;
  }
  const std::string name = reloc_symbol_name(expression, symbols, scope, dotted_l);
  // A .L label is not used as a relocation symbol, so the section stands in for it and the addend
  // keeps the label's full offset.
  if (name.empty() || is_dot_l_label(name)) {
    relocation(std::nullopt, v.value);
    return r;
  }
  const AsmSymbol* s = find_symbol(symbols, name);
  relocation(name, s != nullptr ? v.value - static_cast<std::int32_t>(s->value) : v.value);
  return r;
}

// Returns the left part of an expression whose trailing part is taken for a comment, or null when
// the expression is to be used whole. It acts in the final pass only, so earlier passes evaluate
// the full expression. The diagnostic marks the dropped right part.
const ExprNode* trailing_comment_target(const EvalContext& context, const ExprNode& expression,
                                        DiagnosticSink& sink, std::string_view file) {
  if (!context.final_pass) return nullptr;
  const std::optional<ForwardDifference> f = match_forward_label_difference(context, expression);
  if (!f || f->left == nullptr) return nullptr;
  push_asm_diagnostic(
      sink, Cat::ParserHeuristic, file, f->right_start, f->right_end,
      "branch target expression does not evaluate past this point — interpreting the trailing expression as a "
      "comment");
  return f->left;
}

// Says nothing before the final pass, since distances can still change until then. It only
// reports: the callers go on to emit the word form with the displacement cut to 16 bits, which
// keeps the length steady.
void check_word_branch_range(bool known, std::int64_t d, std::uint32_t start, std::uint32_t end, bool final_pass,
                             DiagnosticSink& sink, std::string_view file) {
  if (!known || !final_pass || fits_word(d)) return;
  push_asm_error_owned(sink, Cat::BranchRange, file, start, end, word_range_message(d));
}

// Needs the same order by key and offset as the search it uses.
bool word_branch_list_lacks(const std::vector<WordBranch>& list, std::uint8_t key, std::uint32_t offset) {
  return find_word_branch(list, key, offset) == nullptr;
}

// Turns the operand into a target expression, resolves it, and either leaves the displacement to a
// relocation or picks one of four forms by size, options and distance. The mnemonic is a parameter
// because encode_jump passes the statement of a JMP or JSR along with BRA or BSR. A missing or
// unusable operand is reported and emits nothing.
void encode_branch(const AsmStatement& instruction, std::string_view mnemonic, Assembler& a, EvalContext& c,
                   AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink, std::string_view file) {
  const auto& insn = std::get<InstructionPayload>(instruction.payload);
  const std::uint32_t pos_start = instruction.start;
  const std::uint32_t pos_end = instruction.end;
  if (insn.operands.empty()) {
    push_asm_error(sink, Cat::OperandError, file, pos_start, pos_end, "branch instruction requires a target operand");
    return;
  }
  const AsmOperand& op = insn.operands.front();
  const bool final_pass = c.final_pass;

  // 1. The target expression: a register operand names the label of that
  // name.
  std::optional<ExprNode> register_name;
  const ExprNode* target = nullptr;
  switch (op.kind) {
    case OK::DataReg:
    case OK::AddrReg:
    case OK::StackReg: {
      // A3 gives 8 + 3 = 11, D3 gives 3, and the stack register always gives 16.
      const std::size_t i = op.kind == OK::StackReg ? 16 : (op.kind == OK::AddrReg ? 8u : 0u) + (op.reg & 7u);
      register_name = ExprNode::leaf(ExprKind::GlobalName, op.start, op.end);
      register_name->name = kRegisterNames[i];
      target = &*register_name;
      break;
    }
    case OK::SpecialReg:
      register_name = ExprNode::leaf(ExprKind::GlobalName, op.start, op.end);
      register_name->name = op.name;
      target = &*register_name;
      break;
    case OK::AbsShort:
    case OK::Absolute:
      if (!op.expr) break;
      target = &*op.expr;
      if (const ExprNode* left = trailing_comment_target(c, *target, sink, file)) target = left;
      break;
    default: break;
  }
  if (target == nullptr) {
    push_asm_error(sink, Cat::OperandError, file, pos_start, pos_end, "branch target must be a label or expression");
    return;
  }

  // 2. Evaluate and resolve.
  const bool gas = options.dialect == AsmDialect::Gas;
  const bool dotted_l = (c.features & eval_feature::kDottedL) != 0;
  ExprValue value = eval_expr(c, *target);
  // An external symbol with an offset counts as pending until the final pass. The branch is then
  // sized as one with an unknown target and gets a fixup, where a resolved external would get a
  // relocation at once.
  if (!final_pass && value.is(K::Reloc) && value.section.tag == SymbolSection::kExternal &&
      match_symbol_offset(c, *target)) {
    value = ExprValue::pending();
  }
  BranchResolution t = resolve_branch_target(value, *target, a, symbols, c.scope, gas, dotted_l);
  if (final_pass && t.kind == R::Unknown) {
    t.kind = R::Failed;
    t.message = "branch target expression does not evaluate to an address";
  }

  // 3. The section a PC-relative target in this section is relocated against.
  std::optional<SymbolSection> pc_section;
  // Only noted here, while the target is still at hand as an expression; the relocation is pushed
  // after emission, when the length of the branch is known. Targets spelled as registers are left
  // out.
  if ((c.features & eval_feature::kPcRelRelocs) != 0 && (op.kind == OK::AbsShort || op.kind == OK::Absolute)) {
    const ExprValue again = eval_expr(c, *target);
    if (m68000::in_current_section(c, again)) pc_section = again.section;
  }

  // 4. A raw flat image places a symbol of this section itself.
  bool raw_resolved = false;
  // No linker is to fill the displacement here, so a relocation to a symbol of this section is
  // turned back into an address: a symbol at 0x200 with addend 4 gives 0x204. raw_resolved later
  // fixes the word form for an unsized branch.
  if ((c.features & eval_feature::kRawImage) != 0 && t.kind == R::Relocation && t.symbol) {
    const AsmSymbol* s = find_symbol(symbols, *t.symbol);
    const std::uint16_t current = c.section_id;
    // A label further down keeps its place from the pass before: it is
    // placed here as a label behind the branch is.
    if (s != nullptr && s->section.tag != SymbolSection::kExternal && section_id_of(s->section) != 0 &&
        section_id_of(s->section) == current) {
      t.kind = R::Address;
      t.address = static_cast<std::uint32_t>(static_cast<std::int64_t>(s->value) + t.addend);
      t.absolute = false;
      raw_resolved = true;
    }
  }

  const std::uint8_t condition = branch_condition(mnemonic);
  const std::uint16_t opcode = branch_opcode(condition);
  const bool bsr = condition == 1;
  const std::uint8_t size = insn.size;
  const bool long_ok = options.cpu >= 2;
  // Both positions must be read before the first word is emitted. The address serves to compute
  // the displacement, the offset to place relocations and to look up the plan.
  const std::uint32_t start = section_address(a);
  const std::uint32_t offset = section_offset(a);

  // 5. Relocation targets: the linker fills the displacement.
  if (t.kind == R::Relocation) {
    if (t.undeclared && t.symbol) report_implicit_extern(true, *t.symbol, sink, file, op.start, op.end);
    AsmReloc r;
    r.symbol = t.symbol;
    // The relocation names either a symbol or a section. The section is filled in only when there
    // is no symbol.
    if (!r.symbol) r.section = RelocSection{t.section.tag, t.section.index, t.section.external};
    r.start = target->start;
    r.end = target->end;
    if (size == kSizeS || size == kSizeB) {
      emit_word(a, opcode);
      // The displacement byte lies at offset + 1, but the processor counts from offset + 2. A
      // linker subtracts the place of the field, so the addend is lowered by 1 to make up for the
      // difference.
      r.offset = offset + 1;
      r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.addend - 1));
      r.kind = AsmRelocKind::Pc8;
    } else if (size == kSizeL && long_ok) {
      emit_word(a, opcode | 0xFF);
      r.offset = offset + 2;
      emit_long(a, 0);
      r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.addend));
      r.kind = AsmRelocKind::Pc32;
    } else {
      emit_word(a, opcode);
      r.offset = offset + 2;
      emit_word(a, 0);
      r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.addend));
      r.kind = AsmRelocKind::Pc16;
    }
    push_section_reloc(a, std::move(r));
    return;
  }
  // A failed target goes on as an unknown one with displacement 0, so that the branch still takes
  // up its space. The message waits for the final pass, because the expression may yet evaluate.
  if (t.kind == R::Failed) {
    if (final_pass) push_asm_error_owned(sink, Cat::ExprError, file, target->start, target->end, t.message);
    t.kind = R::Unknown;
  }
  const bool known = t.kind == R::Address;
  // Addresses are 32 bits wide and the processor adds the displacement
  // modulo 2^32: a target below address 0 is a short way back, not 4 GiB on.
  const std::int64_t d = known ? static_cast<std::int32_t>(t.address - (start + 2)) : 0;

  enum class Form : std::uint8_t { Nop, Short, Word, Long };
  Form form = Form::Word;
  BranchChoice choice = BranchChoice::WordForm;
  bool to_next_nop = false;
  // Reports the change of form and, in the final pass, also that the distance exceeds a word, so
  // one branch can get both messages. The caller sets the form itself.
  const auto promote_short = [&] {
    check_word_branch_range(known, d, pos_start, pos_end, final_pass, sink, file);
    push_asm_diagnostic_owned(
        sink, Cat::BranchPromotion, file, pos_start, pos_end,
        fmt::format("short branch (.S/.B) displacement {} is out of range (-128..=127) — promoted to .W (vasm "
                    "rejects this outright; use -Werror to fail here)",
                    d));
  };

  const WordBranch* entry = find_word_branch(a.exec.relax_plan, section_key(a), offset);
  const bool listed = entry != nullptr;
  // Offsets still shift before the final pass, so an entry at this offset may have been made for
  // another statement. Comparing the source range rules that out.
  const auto listed_same_statement = [&] {
    return entry != nullptr && entry->start == instruction.start && entry->end == instruction.end;
  };
  bool promoted = false;
  // A BSR to the next instruction has d = 0 if it is short and d = 2 if it is a word: from 0x100
  // the word form ends at 0x104, and 0x104 - 0x102 = 2. Accepting both values keeps the promotion
  // in force after the branch has grown, where testing 0 alone would let it shrink again.
  if (bsr && (!known || d == 0 || d == 2) && listed) promoted = final_pass || listed_same_statement();
  const bool next = insn.targets_next != 0;

  // The order of these tests matters: the first that holds decides. The BSR cases must come before
  // the sized ones, because a short BSR with displacement 0 cannot be encoded and must not become
  // a NOP, which would lose the pushed return address.
  if (raw_resolved && size == kSizeNone) {
    form = Form::Word;
    if (final_pass && !fits_word(d)) push_asm_error_owned(sink, Cat::BranchRange, file, pos_start, pos_end, word_range_message(d));
  } else if (size == kSizeL && long_ok) {
    form = Form::Long;
    choice = BranchChoice::LongForm;
  } else if (bsr && promoted && !final_pass && !next && !(known && d == 0)) {
    form = Form::Word;
    choice = BranchChoice::PromotedBsr;
  } else if (bsr && (promoted || next || (known && d == 0))) {
    if (size == kSizeS || size == kSizeB) {
      push_asm_diagnostic(sink, Cat::NonstandardSize, file, pos_start, pos_end,
                          "BSR to the immediately-following instruction cannot use the short form — promoted to .W");
    }
    check_word_branch_range(known, d, pos_start, pos_end, final_pass, sink, file);
    form = Form::Word;
    choice = BranchChoice::PromotedBsr;
  } else if (size == kSizeS || size == kSizeB) {
    choice = BranchChoice::Sized;
    // A zero displacement byte would make the processor read the following word as the
    // displacement, so a short branch to the next instruction becomes a NOP. BSR never gets here
    // with d = 0. An unknown target is taken as short for now.
    if (known && d == 0) {
      form = Form::Nop;
      to_next_nop = true;
    } else if (!known || fits_byte(d)) {
      form = Form::Short;
    } else {
      promote_short();
      form = Form::Word;
    }
  } else if (size == kSizeW) {
    if (known && final_pass && !fits_word(d)) {
      push_asm_error_owned(sink, Cat::BranchRange, file, pos_start, pos_end, word_range_message(d));
    }
    form = Form::Word;
  } else if (size == kSizeL) {
    check_word_branch_range(known, d, pos_start, pos_end, final_pass, sink, file);
    // The layout has already settled this branch as a word. The final pass has to follow it, even
    // if the distance would now fit a byte, or the labels behind it would move.
    form = Form::Word;
  } else if (final_pass && listed) {
    check_word_branch_range(known, d, pos_start, pos_end, final_pass, sink, file);
    form = Form::Word;
  } else if ((c.opt_flags & 0x4) == 0) {
    check_word_branch_range(known, d, pos_start, pos_end, final_pass, sink, file);
    form = Form::Word;
  } else {
    const bool optimistic = (c.features & eval_feature::kOptimisticBranches) != 0;
    if (!known) {
      choice = BranchChoice::AutoUnknown;
      form = optimistic ? Form::Short : Form::Word;
    } else if (d == 0) {
      // An unsized branch to the next instruction is removed only under a further option bit.
      // Otherwise it is a word, and the choice is corrected to say so, because the fixup carries
      // it on to the layout.
      choice = BranchChoice::AutoNop;
      form = (c.opt_flags & 0x40) != 0 ? Form::Nop : Form::Word;
      if (form == Form::Word) choice = BranchChoice::AutoWord;
    } else if (fits_byte(d) && (d < 0 || optimistic)) {
      choice = BranchChoice::AutoShort;
      form = Form::Short;
    } else {
      check_word_branch_range(true, d, pos_start, pos_end, final_pass, sink, file);
      choice = BranchChoice::AutoWord;
      form = Form::Word;
    }
  }

  // 6. Emission.
  std::uint32_t emitted = 2;
  // The short form keeps the low eight bits of the displacement in the operation word: BRA with d
  // = -4 is 0x60FC. The count of emitted bytes must match the form, as the fixup and the kept
  // relocation both work from it.
  switch (form) {
    case Form::Nop: emit_word(a, kNop); break;
    case Form::Short: emit_word(a, static_cast<std::uint16_t>(opcode | (static_cast<std::uint64_t>(d) & 0xFF))); break;
    case Form::Word:
      emit_word(a, opcode);
      emit_word(a, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d)));
      emitted = 4;
      break;
    case Form::Long:
      emit_word(a, opcode | 0xFF);
      emit_long(a, static_cast<std::uint32_t>(static_cast<std::uint64_t>(d)));
      emitted = 6;
      break;
  }

  // 7. What the layout needs to size it again, and the relocation of a
  // PC-relative reference the options ask to keep.
  if (!final_pass) {
    // Set only for a branch with an explicit short suffix. An unsized branch that became a NOP
    // takes the general request below, with its choice telling the layout what was done.
    if (to_next_nop) {
      record_next_instruction_fixup(a, c, t.address, t.absolute, pos_start, pos_end);
    } else {
      BranchFixupRequest request;
      request.size = size;
      request.emitted_bytes = emitted;
      request.bsr = bsr;
      request.choice = choice;
      request.displacement = d;
      request.start = pos_start;
      request.end = pos_end;
      // For a register spelling the target pointer leads to a local of this call, so the request
      // carries the name and, if known, the address instead of that pointer.
      if (register_name) {
        BranchRegisterTarget reg{register_name->name, std::nullopt, false};
        if (known) {
          reg.address = t.address;
          reg.absolute = t.absolute;
        }
        request.target = reg;
      } else if (target->kind == ExprKind::NumericLocalRef) {
        BranchNumericTarget local{target->local_number, target->direction, std::nullopt};
        if (known) local.address = t.address;
        request.target = local;
      } else {
        request.target = target;
      }
      record_branch_fixup(a, c, request);
    }
  }
  // Relocated targets have returned by now, so this adds a relocation to a displacement already
  // written into the code. The byte form again lowers the addend by 1: a target at 0x40 gives 0x3F
  // at offset + 1, while the wider forms give 0x40 at offset + 2.
  if (pc_section && known && d != 0 && form != Form::Nop) {
    AsmReloc r;
    r.section = RelocSection{pc_section->tag, pc_section->index, pc_section->external};
    r.start = target->start;
    r.end = target->end;
    r.offset = emitted == 2 ? offset + 1 : offset + 2;
    r.addend = static_cast<std::int32_t>(emitted == 2 ? t.address - 1 : t.address);
    r.kind = emitted == 6 ? AsmRelocKind::Pc32 : emitted == 4 ? AsmRelocKind::Pc16 : AsmRelocKind::Pc8;
    push_section_reloc(a, std::move(r));
  }
}

}  // namespace vq::assembler
