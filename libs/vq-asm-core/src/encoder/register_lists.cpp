/*
 * Works out which registers an instruction's operands name and packs them into a 16-bit mask.
 * register_list_mask unwraps the statement and passes its operands to register_list_mask_of, which
 * reads plain registers directly and looks other words up among the aliases bound so far in the
 * pass. When that fails, unresolved_alias_name tells an alias that is declared but not yet bound
 * from a plain wrong operand, which selects the diagnostic. Two text and tree searches, for an
 * address register and for a declared name, complete the set.
 */
#include <fmt/format.h>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using K = StatementKindCode;

std::optional<std::uint8_t> bound_alias(const Assembler& a, std::string_view name) {
  // The lookup uses an upper-case copy of the name, so spellings that differ only in ASCII case
  // reach the same binding.
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  const auto it = a.exec.register_aliases.find(upper);
  if (it == a.exec.register_aliases.end()) return std::nullopt;
  return it->second;
}

bool is_digit(char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }

// Words with a fixed meaning, which therefore cannot be aliases waiting for a binding. r0 to r15
// are accepted beside d0 to d7 and a0 to a7, while d8 or r16 falls through to false.
bool is_register_word(std::string_view w) {
  const auto lower = [](char c) { return ascii_lower(c); };
  if (w == "." || w == "@") return true;
  if (w.size() >= 2 && w.front() == '.') return true;
  if (w.size() == 3) {
    if (lower(w[0]) == 'z' && lower(w[1]) == 'a' && w[2] >= '0' && w[2] <= '7') return true;
    if (lower(w[0]) == 'r' && w[1] == '1' && w[2] >= '0' && w[2] <= '5') return true;
    return false;
  }
  if (w.size() != 2) return false;
  const char l = lower(w[0]);
  if (l == 'r' && (w[1] == '8' || w[1] == '9')) return true;
  if ((l == 'a' || l == 'd' || l == 'r') && w[1] >= '0' && w[1] <= '7') return true;
  return equals_ascii_nocase(w, "pc") || equals_ascii_nocase(w, "sp");
}

// The operand's word: its source text, trimmed, without a size suffix.
std::string operand_word(const Assembler& a, const AsmOperand& op) {
  const std::optional<OperandText> t = operand_source_text(a, op.start, op.end);
  // Without source text the word is empty, and is_unresolved_alias_word answers false for an empty
  // word.
  if (!t) return {};
  return std::string(split_size_suffix(t->text).base);
}

bool same_name(std::string_view x, std::string_view y) { return x.size() == y.size() && equals_ascii_nocase(x, y); }

}  // namespace

// True only for a name that is declared as an alias somewhere in declared_alias_names but has no
// binding at this point. Numbers, register words, bound aliases and ordinary symbols are ruled out
// first, so the declared list is searched last.
bool is_unresolved_alias_word(const Assembler& a, std::string_view word) {
  if (word.empty()) return false;
  const char c0 = word.front();
  if (is_digit(c0) || c0 == '$' || c0 == '%') return false;
  if (is_register_word(word)) return false;
  if (bound_alias(a, word)) return false;
  // The entry a register alias leaves in the symbol table outlives its pass;
  // before its definition in the next pass the name is still an alias not
  // bound yet, not a symbol.
  if (const AsmSymbol* symbol = find_symbol(a.symbols, word); symbol != nullptr && !symbol->register_equate) {
    return false;
  }
  for (const std::string& declared : a.declared_alias_names) {
    if (same_name(declared, word)) return true;
  }
  return false;
}

std::optional<std::string> unresolved_alias_name(const Assembler& a, const AsmOperand& operand) {
  // A special register operand carries its name; for the other kinds the word is read back from
  // the source text.
  const std::string word = operand.kind == OK::SpecialReg ? std::string(operand.name) : operand_word(a, operand);
  if (!is_unresolved_alias_word(a, word)) return std::nullopt;
  return word;
}

// Bits 0 to 7 stand for d0 to d7 and bits 8 to 15 for a0 to a7, so d0 with a1 gives 0x0001 |
// 0x0200 = 0x0201. A register named twice sets the same bit again and is no error. A bad operand
// sets failed, but the loop goes on, so one call can report several of them.
RegisterListMask register_list_mask_of(const Assembler& a, std::string_view mnemonic,
                                       std::span<const AsmOperand> operands, std::uint32_t start, std::uint32_t end,
                                       bool report, DiagnosticSink& sink) {
  RegisterListMask out;
  if (operands.empty()) {
    if (report) {
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::EaMode, a.source_name, start, end,
                                             fmt::format("missing operands in {}", mnemonic)));
    }
    out.failed = true;
    return out;
  }
  for (const AsmOperand& op : operands) {
    std::optional<std::uint8_t> code;
    // Inside this switch, continue moves on to the next operand, while break leads to the alias
    // check below it.
    switch (op.kind) {
      case OK::DataReg: out.mask = static_cast<std::uint16_t>(out.mask | (1u << (op.reg & 7))); continue;
      case OK::AddrReg: out.mask = static_cast<std::uint16_t>(out.mask | (1u << (8 + (op.reg & 7)))); continue;
      // The stack pointer shares bit 15 with a7.
      case OK::StackReg: out.mask = static_cast<std::uint16_t>(out.mask | 0x8000u); continue;
      case OK::RegList: out.mask = static_cast<std::uint16_t>(out.mask | op.mask); continue;
      case OK::SpecialReg: code = bound_alias(a, op.name); break;
      default: code = bound_alias(a, operand_word(a, op)); break;
    }
    if (code) {
      // An alias code numbers the registers in mask order: code 10 sets bit 10, which is a2.
      out.mask = static_cast<std::uint16_t>(out.mask | (1u << (*code & 15)));
      continue;
    }
    out.failed = true;
    if (!report) continue;
    if (const std::optional<std::string> name = unresolved_alias_name(a, op)) {
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::EqurUnresolved, a.source_name, op.start, op.end,
                                             fmt::format("unresolved register alias '{}' in {} operand", *name,
                                                         mnemonic)));
    } else {
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::EaMode, a.source_name, op.start, op.end,
                                             fmt::format("invalid register operand in {}", mnemonic)));
    }
  }
  return out;
}

RegisterListMask register_list_mask(const Assembler& a, const AsmStatement& instruction, bool report,
                                    DiagnosticSink& sink) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  // A statement that is no instruction is treated as one without operands, so the result is failed
  // and the missing-operands message appears if reporting is on.
  if (insn == nullptr) return register_list_mask_of(a, "", {}, instruction.start, instruction.end, report, sink);
  return register_list_mask_of(a, insn->mnemonic, insn->operands, instruction.start, instruction.end, report, sink);
}

bool mentions_address_register(std::string_view text, std::uint8_t n) {
  WordSplitter words(text);
  while (const std::optional<std::string_view> piece = words.next_word_piece()) {
    std::string_view w = *piece;
    if (w.empty()) continue;
    // Register prefix and indirection mark are cut off before the comparison: the piece "%a2@"
    // becomes "a2".
    if (w.front() == '%') w.remove_prefix(1);
    if (!w.empty() && w.back() == '@') w.remove_suffix(1);
    const std::string_view base = split_size_suffix(w).base;
    if (n == 7) {
      if (same_name(base, "a7") || same_name(base, "sp") || same_name(base, "r15")) return true;
    } else if (same_name(base, fmt::format("a{}", n)) || same_name(base, fmt::format("r{}", n + 8))) {
      return true;
    }
  }
  return false;
}

// The pending list is worked from its end, so bodies are not searched in source order; that is
// harmless because only a yes or no comes out.
bool statements_declare_name(std::span<const AsmStatement> statements, std::string_view name) {
  std::vector<std::span<const AsmStatement>> pending{statements};
  while (!pending.empty()) {
    const std::span<const AsmStatement> list = pending.back();
    pending.pop_back();
    for (const AsmStatement& s : list) {
      if (s.label && same_name(s.label->name, name)) return true;
      bool hit = false;
      std::visit(
          [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, NamedValuePayload>) {
              hit = (s.kind == K::Equate || s.kind == K::Assign) && same_name(p.name, name);
            } else if constexpr (std::is_same_v<P, NameListPayload>) {
              const auto k = static_cast<unsigned>(s.kind);
              // These are enumerator values of StatementKindCode, so they must follow any
              // renumbering of that enum.
              if (k == 26 || k == 27 || k == 28 || k == 31 || k == 32) {
                for (std::string_view listed : p.names) hit = hit || same_name(listed, name);
              }
            } else if constexpr (std::is_same_v<P, CommonPayload>) {
              hit = same_name(p.name, name);
            } else if constexpr (std::is_same_v<P, MacroDefinitionPayload>) {
              // A definition inside a macro body counts too, whether or not the macro is ever
              // called.
              if (p.record) pending.emplace_back(p.record->body);
            }
          },
          s.payload);
      if (hit) return true;
      for (std::span<const AsmStatement> body : nested_bodies(s)) pending.push_back(body);
    }
  }
  return false;
}

}  // namespace vq::assembler
