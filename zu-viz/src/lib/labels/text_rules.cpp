/*
 * Proposes label names drawn from what lies at an address: VT52 sequences, readable text or a
 * known library routine. One rule starts from an instruction that loads an address, the other two
 * walk the set of label addresses. Both text rules get their name from text_address_name and
 * differ in their filters and priorities. Rules only append candidates to the shared list;
 * choosing between rival names for one address is not done here.
 */
#include "labels/text_rules.hpp"

#include <string_view>

#include "classify/vt52.hpp"
#include "core/text_utils.hpp"
#include "crt/lib_signatures.hpp"

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

constexpr std::size_t kMaxWordLength = 20;
constexpr std::size_t kMinTextLength = 3;

// Digits and white space alone (a counter, a blank line) say nothing.
bool says_something(std::string_view text) {
  // "10\r\n" and an empty text give false, "Level 1" gives true at its first letter.
  for (const char c : text) {
    const bool blank = (c >= '0' && c <= '9') || c == '\t' || c == '\n' || c == '\f' ||
                       c == '\r' || c == ' ';
    if (!blank) return true;
  }
  return false;
}

// Destinations that keep a loaded address: a register, a variable, a slot
// of a record, the stack. (An)+ walks a table and is left out.
bool keeps_address(const m::Operand& op) {
  return op.is<m::DataReg>() || op.is<m::AddrReg>() || op.is<m::AddrInd>() ||
         op.is<m::AddrDisp>() || op.is<m::AbsShort>() || op.is<m::AbsLong>() ||
         is_pre_decrement_stack(op);
}

std::optional<std::uint32_t> loaded_text_address(const m::DecodedInstruction& insn) {
  if (insn.mnemonic_class == MC::Pea || insn.mnemonic_class == MC::Lea) {
    return memory_address(insn.operands[0]);
  }
  // MOVE.L #$1234,-(SP) yields $1234, whereas the same immediate moved to (A0)+ yields nothing.
  // The value may be a plain number rather than an address, which is why rule_loaded_text checks
  // it against the known labels.
  if (insn.mnemonic.size() < 4 || !begins_with_move(insn)) return std::nullopt;
  const auto* imm = insn.operands[0].get<m::Immediate>();
  if (imm == nullptr || !keeps_address(insn.operands[1])) return std::nullopt;
  return imm->value;
}

}  // namespace

std::optional<TextName> text_address_name(const SmartLabelScan& scan, std::uint32_t a) {
  const SmartLabelInput& input = scan.input();
  // VT52 is tried before plain text; an empty token list falls through to the text test, as does a
  // missing callback.
  if (input.vt52_tokens_at) {
    if (const auto tokens = input.vt52_tokens_at(a); tokens && !tokens->empty()) {
      return TextName{vt52_label_name(*tokens), true};
    }
  }
  if (!input.text_at) return std::nullopt;
  const auto text = input.text_at(a);
  // The length is tested on the raw text, before it is turned into a label word: "ab" is rejected,
  // "abc" goes on.
  if (!text || text->size() < kMinTextLength || !says_something(*text)) return std::nullopt;
  const auto word = to_label_word(*text, kMaxWordLength);
  if (!word) return std::nullopt;
  return TextName{"STR_" + *word, false};
}

void rule_loaded_text(const SmartLabelScan& scan, std::size_t /*i*/,
                      const m::DecodedInstruction& insn, std::vector<LabelCandidate>& out) {
  const auto a = loaded_text_address(insn);
  if (!a) return;
  const SmartLabelInput& input = scan.input();
  // The set lookups go first: the jump operand test decodes.
  if (!inside_program(scan.bounds(), *a) || !input.label_addresses.contains(*a) ||
      input.code_entry_points.contains(*a) || jump_operand_target(scan, *a) != *a) {
    return;
  }
  if (auto named = text_address_name(scan, *a)) {
    out.push_back({std::move(named->name), *a,
                   named->vt52 ? kPriorityLoadedVt52 : kPriorityLoadedString, false});
  }
}

void rule_library_routines(const SmartLabelScan& scan, std::vector<LabelCandidate>& out) {
  const SmartLabelInput& input = scan.input();
  if (!(input.include_c_libraries || input.include_gfa) || !input.bytes_from) return;
  // A table supplied by the input replaces the built-in one entirely; the two are not merged.
  const std::span<const LibrarySignature> table =
      input.signature_table ? *input.signature_table : library_signatures();
  for (const std::uint32_t a : input.label_addresses) {
    // The reverse of the text rules' filter: only labels in the text section that are code entry
    // points can be library routines.
    if (!in_text_section(scan.bounds(), a) || !input.code_entry_points.contains(a)) continue;
    const auto bytes = input.bytes_from(a);
    if (!bytes) continue;
    const LibrarySignature* signature =
        match_library_signature(*bytes, input.include_c_libraries, input.include_gfa, table);
    // Few entries match, so the decode that the routine must pass comes last.
    if (signature == nullptr || !scan.decode(a)) continue;
    // The last field is true for every family except GfaBasic; the text rules pass false.
    out.push_back({make_c_symbol_name(signature->name), a, kPriorityLibraryRoutine,
                   signature->family != SignatureFamily::GfaBasic});
  }
}

// Needs no loading instruction, so it also reaches labelled text that rule_loaded_text finds no
// load for.
void rule_labelled_text(const SmartLabelScan& scan, std::vector<LabelCandidate>& out) {
  const SmartLabelInput& input = scan.input();
  for (const std::uint32_t a : input.label_addresses) {
    if (input.code_entry_points.contains(a) || jump_operand_target(scan, a) != a) continue;
    if (in_text_section(scan.bounds(), a) && !scan.is_instruction_start(a) && input.read_u16) {
      // A label inside zero words that decoded as code lies in padding.
      if (const auto s = scan.last_start_at_or_below(a)) {
        // A zero word decodes as ORI.B, four bytes long: with such an instruction at $100, a label
        // at $102 falls inside it and is skipped. Without a read_u16 callback this test does not
        // run and the label goes straight to naming.
        if (input.read_u16(input.instruction_starts[*s]) == std::uint16_t{0}) continue;
      }
    }
    if (auto named = text_address_name(scan, a)) {
      out.push_back({std::move(named->name), a,
                     named->vt52 ? kPriorityLabelledVt52 : kPriorityLabelledString, false});
    }
  }
}

}  // namespace zuviz
