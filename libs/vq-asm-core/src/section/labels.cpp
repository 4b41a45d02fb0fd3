// The labels of a statement: symbols at the current location (or at the
// OFFSET counter, absolute), the scope that qualifies local names, the
// layout tape's record of each label and the label records the replay of
// definitions reads; and the two tests that tell a word in the label column
// that is no label at all (a macro call, an aliased operandless mnemonic).
#include <optional>
#include <string>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An offset at or past the end counts as a boundary, so the text is never indexed out of range.
bool on_boundary(std::string_view text, std::size_t offset) {
  return offset >= text.size() || !continuation_byte(text[offset]);
}

// Kinds whose own operation says what the label stands for.
bool operation_defines_label(const AsmStatement& s) {
  // For these kinds define_statement_label defines nothing, otherwise the name would also be bound
  // to the current location.
  switch (s.kind) {
    case K::CounterAllocate:
    case K::SetString:
    case K::Equr:
    case K::Opsyn:
    case K::MacroDefinition: return true;
    case K::Equate:
    case K::Assign: {
      const auto* p = std::get_if<NamedValuePayload>(&s.payload);
      // Without a name of its own the definition names its label.
      return p == nullptr || p->name.empty();
    }
    default: return false;
  }
}

// Where a label stands. Inside an OFFSET block `dest` keeps its default value, so it must not be
// used there.
struct LabelPlace {
  std::uint32_t location = 0;
  SymbolSection section;
  SectionDest dest;
};

LabelPlace label_place(const Assembler& a) {
  LabelPlace p;
  if (a.offset_block.active) {
    p.location = a.offset_block.counter;
    p.section = SymbolSection::absolute();
    return p;
  }
  p.location = section_address(a);
  p.dest = current_section_dest(a);
  // Kind 3 is a named section, identified by the index in `extra`; for other kinds the kind itself
  // serves as the section tag.
  p.section = p.dest.kind == 3 ? SymbolSection::named(p.dest.extra)
                               : SymbolSection{static_cast<std::uint16_t>(p.dest.kind), 0, 0};
  return p;
}

void define_one_label(Assembler& a, const AsmLabel& label, bool main, bool final_pass, DiagnosticSink& sink) {
  // org_raw_image reads both flags. Even a label that emits no bytes makes a following ORG
  // continue the image, unless a section has just been selected.
  a.flag_touched = true;
  a.flag_emitted_since_org = true;
  const LabelPlace place = label_place(a);
  std::string name;
  if (label.is_local) {
    a.label_scratch.clear();
    // A local name is qualified by the latest scope label, so the same local name can be used
    // again under another one.
    append_qualified_local_name(a.scope_label, label.name, dialect_features_for_options(a.options).gas_syntax != 0,
                                a.label_scratch);
    name = a.label_scratch;
  } else {
    name = std::string(label.name);
    // A further label on the same statement does not open a scope, and neither does a local one.
    if (main) a.scope_label = name;
  }
  const bool in_offset = a.offset_block.active;
  define_symbol(a.symbols, name, place.location, place.section, in_offset ? 1 : 0, label.start, label.end, sink,
                a.source_name, false, false);
  if (!final_pass) {
    std::optional<std::uint64_t> slot;
    if (!in_offset) {
      // Labels of an OFFSET block are absolute and do not move with the layout, so they get no
      // tape slot.
      slot = tape_record_label(a.tape, name, place.dest, static_cast<std::int32_t>(place.location));
    }
    // Looked up after the definition, so the record holds the symbol as the table now has it; a
    // name the table lacks gets no record.
    SymbolInfo info = symbol_info(a.symbols, name);
    if (info.exists) {
      LabelRecord record;
      record.symbol = std::move(info);
      // A record carries either the name, for an OFFSET label, or the tape slot, for a label that
      // can move.
      if (in_offset) {
        record.name = name;
      } else {
        record.tape_slot = slot;
      }
      a.label_records.push_back(std::move(record));
    }
  }
  if (label.double_colon) {
    // Runs in both kinds of pass, and must follow define_symbol because the entry has to exist
    // before it can be marked.
    if (const auto it = a.symbols.symbols.find(name); it != a.symbols.symbols.end()) it->second.global = true;
  }
}

}  // namespace

// Finds the end of the name by matching it against the source text at the label's start, then
// looks past blanks for a colon. For "foo :" the name ends at 3, the blank is skipped and the
// colon at 4 gives true.
bool label_has_colon(std::string_view text, const AsmLabel& label) {
  std::size_t end = label.end;
  const std::size_t start = label.start;
  const std::string_view name = label.name;
  if (start <= text.size() && text.substr(start).starts_with(name)) {
    // `label.end` is used only if the name is not found at the start, with or without a dot.
    end = start + name.size();
  } else if (start < text.size() && text[start] == '.' && text.substr(start + 1).starts_with(name)) {
    // The name may be stored without its dot: for ".loop:" and the name "loop" the end is 1 + 4 =
    // 5, where the colon stands.
    end = start + 1 + name.size();
  }
  // Rejects an end beyond the text or in the middle of a UTF-8 character.
  if (end > text.size() || !on_boundary(text, end)) return false;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return end < text.size() && text[end] == ':';
}

// A colon settles the matter: "name:" is a label even if a macro has that name.
bool is_label_macro_call(const Assembler& a, const AsmStatement& s) {
  return s.kind == K::Empty && s.label && macro_table_contains(a.macros, s.label->name) &&
         !label_has_colon(a.current_source_text, *s.label);
}

// Returns the alias's target as it was stored, not in upper case. One alias step is followed; the
// target is not looked up again. counts_as_instruction also relies on this answer for its
// alignment decision.
std::optional<std::string> label_as_operandless_mnemonic(const Assembler& a, const AsmStatement& s) {
  if (s.kind != K::Empty && s.kind != K::LabelsOnly) return std::nullopt;
  if (!s.label || label_has_colon(a.current_source_text, *s.label)) return std::nullopt;
  if (a.mnemonic_aliases.empty()) return std::nullopt;
  MnemonicBuffer buffer;
  const auto it = a.mnemonic_aliases.find(uppercase_mnemonic(s.label->name, buffer));
  if (it == a.mnemonic_aliases.end()) return std::nullopt;
  MnemonicBuffer value_buffer;
  if (!is_operandless_mnemonic(uppercase_mnemonic(it->second, value_buffer))) return std::nullopt;
  return it->second;
}

// The main label comes first because it may set the scope that qualifies local names among the
// further labels.
void define_statement_label(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (is_label_macro_call(a, s)) return;
  if (label_as_operandless_mnemonic(a, s)) return;
  if (operation_defines_label(s)) return;
  if (s.label) define_one_label(a, *s.label, true, final_pass, sink);
  for (const AsmLabel& further : s.extra_labels) define_one_label(a, further, false, final_pass, sink);
}

}  // namespace vq::assembler
