#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/statement_services.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {


void clear_section(AsmSection& s) {
  s.content.clear();
  s.reservations.clear();
  s.relocations.clear();
  s.section_values.clear();
  s.long_offsets.clear();
  s.pending_fill = 0;
  s.base = 0;
  s.alignment = 0;
  s.overflowed = false;
}

bool is_word_byte(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

}  // namespace

void report_not_available(DiagnosticSink& sink, std::string_view file, std::uint32_t start, std::uint32_t end,
                          std::string_view service) {
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, file, start, end,
                                         fmt::format("internal: {} is not available yet", service)));
}

bool require_operand_count(const AsmStatement& instruction, std::size_t minimum, DiagnosticSink& sink,
                           std::string_view source_name) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  const std::size_t count = insn != nullptr ? insn->operands.size() : 0;
  if (count >= minimum) return true;
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::OperandError, source_name, instruction.start,
                                         instruction.end,
                                         fmt::format("instruction requires {} operand(s)", minimum)));
  return false;
}

std::string_view uppercase_mnemonic(std::string_view text, MnemonicBuffer& buffer) {
  std::size_t n = std::min(text.size(), buffer.size());
  // A cut inside a UTF-8 sequence backs off to the start of that character.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  for (std::size_t i = 0; i < n; ++i) buffer[i] = ascii_upper(text[i]);
  return {buffer.data(), n};
}

std::optional<std::string_view> store_expansion_text(Assembler& a, std::string text, std::uint32_t start,
                                                     std::uint32_t end, DiagnosticSink& sink) {
  ExpansionStore& store = a.expansions;
  const auto refuse = [&] {
    store.full = true;
    push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, a.source_name, start, end,
                                     "macro/REPT/IRP/IRPC expansion too large"));
    return std::nullopt;
  };
  if (a.macros.aborted) return refuse();
  if (store.full) return std::nullopt;
  const std::uint64_t n = text.size();
  const std::uint64_t total =
      store.total > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                  : store.total + n;
  if (total > kMaxExpansionText) return refuse();
  store.total = total;
  text.shrink_to_fit();
  // A deque keeps its elements in place as it grows: the view stays valid.
  return std::string_view(store.texts.emplace_back(std::move(text)));
}

void reset_sections_for_pass(Assembler& a) {
  clear_section(a.text);
  clear_section(a.data);
  clear_section(a.bss);
  a.named_sections.clear();
  a.current_section = SectionSelector::fixed();
  a.current_kind = 0;
  a.opened_under = {};
  a.first_content_under = {};
  a.section_names.clear();
  a.section_name_kinds.clear();
  a.section_stack.clear();
  a.image_relocations.clear();
  a.fixup_names.clear();
  a.qualify_scratch.clear();
  a.content_bytes = 0;
  a.flag_content_limit = false;
  // The output stage reports the final pass's BSS bytes, not every pass's.
  a.bss_nonzero_bytes = 0;
  // The ORG region and the section flags are the pass's own: a final pass
  // that inherited them would take the first ORG for a later one.
  a.org_state = {};
  a.org_region_start.reset();
  a.pending_org_target.reset();
  a.flag_org_used = false;
  a.flag_reopened_with_content = false;
  a.flag_section_selected = false;
  a.flag_touched = false;
  a.flag_past_4gib = false;
  a.flag_emitted_since_org = false;
  a.sections_used = 0;
}

bool reserve_org_gap(Assembler& a, std::uint32_t gap, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  if (reserve_space(a, gap)) return true;
  report_section_limit(a.source_name, start, end, gap, sink);
  return false;
}

bool text_has_word(std::string_view text, std::span<const std::string_view> words) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t from = i;
    while (i < text.size() && is_word_byte(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view word = text.substr(from, i - from);
    for (std::string_view w : words) {
      if (equals_ascii_nocase(word, w)) return true;
    }
  }
  return false;
}

bool structure_word_test(std::string_view text) {
  static constexpr std::string_view kWords[] = {"macro", "endm", "include", "opsyn", "undefmac"};
  return text_has_word(text, kWords);
}

}  // namespace vq::assembler
