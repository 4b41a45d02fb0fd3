// Section selection, the section stack, OFFSET blocks, RORG, the structure
// counters, LOC, FILE and numeric local labels.
#include <fmt/format.h>

#include <charconv>

#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directives.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/section_directives.hpp"
#include "vq/assembler/symbol_events.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

namespace {

// Indexed by section kind: 0 text, 1 data, 2 bss. Callers bring the kind into this range before
// they use it.
constexpr std::string_view kFixedNames[] = {"text", "data", "bss"};
// Indexed like structure_counters; entry 2, __FO, is the one that counts downwards.
constexpr std::string_view kCounterNames[] = {"__RS", "__SO", "__FO"};

std::int64_t constant_operand(Assembler& a, const ExprNode& e, std::int64_t fallback, std::string_view name,
                              bool final_pass, DiagnosticSink& sink) {
  return eval_constant_operand(new_eval_context(a, final_pass), e, fallback, name, final_pass, sink, a.source_name);
}

// Kind, selector and OFFSET state have to change together, or later output would be filed under a
// mix of old and new section. The tape mark comes last, when the new section is in place.
void select_fixed(Assembler& a, std::uint8_t k, std::string_view name, bool final_pass) {
  select_fixed_section(a, k, name);
  a.current_kind = k;
  a.current_section = SectionSelector::fixed();
  a.offset_block.active = false;
  tape_mark_section(a, final_pass);
}

// A decimal number 0 to 255, with an optional leading '+'.
std::optional<std::uint8_t> section_number(std::string_view name) {
  // from_chars does not accept a plus sign, so one is removed first. "+14" gives 14, while "",
  // "256", "14a" and "++1" give nothing: the whole text must be used up and the value must fit a
  // byte.
  if (name.starts_with('+')) name.remove_prefix(1);
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
  if (name.empty() || ec != std::errc{} || end != name.data() + name.size() || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

void open_named(Assembler& a, const AsmStatement& s, const NamedSectionPayload& p, bool gnu_form, bool final_pass,
                DiagnosticSink& sink) {
  const std::uint32_t entry_size =
      p.entry_size ? static_cast<std::uint32_t>(constant_operand(a, *p.entry_size, 0, "SECTION entsize", final_pass, sink))
                   : 0;
  const bool elf_based = a.options.output_kind == AsmOutputKind::Elf || a.options.output_kind == AsmOutputKind::Prg;
  if (const std::optional<std::string> error =
          execute_section_directive(a, gnu_form, elf_based, p.name, p.flags, p.nobits, p.progbits, entry_size)) {
    // An error is reported but does not return early, so the tape is marked in either case.
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::DirectiveDropped, a.source_name, s.start, s.end, *error));
  }
  tape_mark_section(a, final_pass);
}

// Either the statement itself asks for the GNU form, by bit 0 of its argument, or the active
// options do.
bool gnu_form_of(const Assembler& a, const AsmStatement& s) {
  return (s.argument & 1) != 0 || dialect_features_for_options(a.options).gas_rule != 0;
}

// Counter and symbol are updated as a pair so that expressions reading the symbol see the current
// value. The counter keeps 64 bits and the symbol the low 32: -2 is stored as -2 but defined as
// FFFFFFFE hex.
void set_counter(Assembler& a, std::size_t counter, std::int64_t value, const AsmStatement& s, bool final_pass) {
  a.structure_counters[counter] = value;
  define_assigned(a.symbols, kCounterNames[counter], static_cast<std::uint32_t>(value), SymbolSection::absolute(),
                  s.start, s.end);
  log_symbol_definition(a, final_pass, kCounterNames[counter]);
}

// Numbers beyond the three counters fall back to counter 0, which keeps the array index in range.
std::size_t counter_of(std::uint8_t argument) { return argument < 3 ? argument : 0; }

}  // namespace

// Saves kind and selector only. An open OFFSET block is not kept, which is why a pop always leaves
// that mode switched off.
void push_section_state(Assembler& a) { a.section_stack.push_back({a.current_kind, a.current_section}); }

void execute_fixed_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  const std::uint8_t k = s.argument < 3 ? s.argument : 0;
  if (a.options.dialect == AsmDialect::Mwc) a.flag_mwc_sections = true;
  select_fixed(a, k, kFixedNames[k], final_pass);
}

void execute_named_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<NamedSectionPayload>(&s.payload);
  if (p == nullptr) return;
  if (dialect_rules(a.options.dialect).is_set(kRuleNumberedSections)) {
    // In these dialects a number picks the kind: 14 is data, 15 is bss, any other is text. The
    // section keeps the name as written, and a name that is no such number is opened as a named
    // section.
    if (const std::optional<std::uint8_t> n = section_number(p->name)) {
      select_fixed(a, *n == 14 ? 1 : *n == 15 ? 2 : 0, p->name, final_pass);
      return;
    }
  }
  open_named(a, s, *p, gnu_form_of(a, s), final_pass, sink);
}

void execute_push_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  // The old section is saved before anything is selected. Without a name the directive does no
  // more than that.
  push_section_state(a);
  const auto* p = std::get_if<NamedSectionPayload>(&s.payload);
  if (p == nullptr || p->name.empty()) return;
  if (!gnu_form_of(a, s)) {
    // A result above 2 means the name is none of the fixed kinds; then the flags text is tried,
    // and text is the last resort.
    std::uint8_t k = classify_section_name(p->name);
    if (k > 2) k = classify_section_name(p->flags);
    if (k > 2) k = 0;
    select_fixed(a, k, kFixedNames[k], final_pass);
    return;
  }
  open_named(a, s, *p, true, final_pass, sink);
}

void execute_pop_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (a.section_stack.empty()) {
    push_asm_diagnostic(sink, DiagnosticCategory::DirectiveDropped, a.source_name, s.start, s.end,
                        "popsection with empty section stack");
    return;
  }
  // Copied before pop_back, because a reference to the last element would dangle after it.
  const SavedSection top = a.section_stack.back();
  a.section_stack.pop_back();
  a.current_kind = top.kind;
  a.current_section = top.selector;
  a.offset_block.active = false;
  tape_mark_section(a, final_pass);
}

void execute_offset_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  const auto value =
      static_cast<std::uint32_t>(p != nullptr ? constant_operand(a, p->value, 0, "OFFSET", final_pass, sink) : 0);
  // The start value goes into the record list of the current pass, so each pass has its own trail
  // of OFFSET blocks.
  PassRecord record;
  record.kind = pass_record::kOffsetStart;
  record.value = value;
  (final_pass ? a.exec.final_pass_records : a.exec.first_pass_records).push_back(std::move(record));
  a.offset_block.active = true;
  // Counter and start receive the same value, which is 0 when the directive has no operand.
  a.offset_block.counter = value;
  a.offset_start = value;
}

void execute_rorg(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPairPayload>(&s.payload);
  if (p == nullptr) return;
  const auto target = static_cast<std::uint32_t>(constant_operand(a, p->first, 0, "RORG", final_pass, sink));
  const std::uint32_t cur = section_offset(a);
  // The position can only move forward. From offset 10, a target of 16 leaves a gap of 6, a target
  // of 10 does nothing, and a target of 8 is an error.
  if (target < cur) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::DirectiveDropped, a.source_name, s.start, s.end,
                                     "rorg: target offset behind current section PC"));
    return;
  }
  if (target == cur) return;
  a.rorg_target = target;
  const std::uint32_t gap = target - cur;
  const std::int64_t fill =
      p->second ? eval_fill_byte(new_eval_context(a, final_pass), final_pass, sink, a.source_name, *p->second) : 0;
  // Only the low byte of the fill counts, so 100 hex is treated like 0. A zero fill is reserved as
  // one piece and needs no loop.
  if ((fill & 0xFF) == 0) {
    reserve_org_gap(a, gap, s.start, s.end, sink);
    return;
  }
  // The gap is emitted byte by byte: refused before the loop when it is
  // larger than any reservation may be.
  if (gap > kMaxReservation) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, s.start, s.end,
                                     "RORG fill too large"));
    return;
  }
  // The section is looked up and tested again before each byte, so emission ends as soon as it
  // overflows.
  for (std::uint32_t i = 0; i < gap && !current_section_ref(a).overflowed; ++i) {
    emit_byte(a, static_cast<std::uint8_t>(fill));
  }
}

void execute_counter_reset(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  set_counter(a, counter_of(s.argument), 0, s, final_pass);
}

void execute_counter_set(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  const std::size_t counter = counter_of(s.argument);
  const std::int64_t value = p != nullptr ? constant_operand(a, p->value, 0, kCounterNames[counter], final_pass, sink)
                                          : 0;
  set_counter(a, counter, value, s, final_pass);
}

void execute_counter_allocate(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<CounterAllocatePayload>(&s.payload);
  if (p == nullptr) return;
  const std::size_t counter = counter_of(p->counter);
  const std::int64_t n = constant_operand(a, p->count, 0, kCounterNames[counter], final_pass, sink);
  // Wrapping, as the 64-bit counters of the source's assembler do.
  const auto step = static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * data_size_bytes(s.argument));
  // Multiplication and addition are done unsigned because signed overflow is undefined in C++. A
  // negative count therefore moves the counter the other way.
  const std::int64_t old = a.structure_counters[counter];
  const bool downwards = counter == 2;
  const auto moved = static_cast<std::int64_t>(downwards ? static_cast<std::uint64_t>(old) - static_cast<std::uint64_t>(step)
                                                         : static_cast<std::uint64_t>(old) + static_cast<std::uint64_t>(step));
  // Upwards the label gets the value before the step, downwards the value after it, so it names
  // the low end of the item in both cases. From 0 with a step of 8, the label is 0 and the counter
  // 8, or for counter 2 both are -8.
  const std::int64_t label_value = downwards ? moved : old;
  // A local label is first qualified with the current scope label, so equal local names in
  // different scopes stay apart.
  if (s.label) {
    const std::string name =
        s.label->is_local
            ? qualify_local_name(a.scope_label, s.label->name, dialect_features_for_options(a.options).gas_syntax != 0)
            : std::string(s.label->name);
    define_assigned(a.symbols, name, static_cast<std::uint32_t>(label_value), SymbolSection::absolute(),
                    s.label->start, s.label->end);
    log_symbol_definition(a, final_pass, name);
    a.rs_names.insert(name);
  }
  // The counter moves last and also without a label, which is how unnamed space is skipped.
  set_counter(a, counter, moved, s, final_pass);
}

void execute_rs_even(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  const std::int64_t rs = a.structure_counters[0];
  // Rounds up to the next even value: 5 becomes 6 and -3 becomes -2. An even counter is left
  // alone, and its symbol is not defined again.
  if ((rs & 1) != 0) set_counter(a, 0, rs + 1, s, final_pass);
}

void execute_source_location(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<SourceLocationPayload>(&s.payload);
  if (p == nullptr) return;
  const auto file = static_cast<std::uint32_t>(constant_operand(a, p->file, 1, "LOC file", final_pass, sink));
  const auto line = static_cast<std::uint32_t>(constant_operand(a, p->line, 1, "LOC line", final_pass, sink));
  const auto column =
      p->column ? static_cast<std::uint32_t>(constant_operand(a, *p->column, 0, "LOC col", final_pass, sink)) : 0u;
  // The operands are evaluated in both passes, but the line record is stored only in the final
  // one, so each LOC gives a single entry.
  if (!final_pass) return;
  a.line_records.push_back({section_offset(a), file, line, column, a.current_kind});
}

void execute_source_file(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<SourceFilePayload>(&s.payload);
  if (p == nullptr) return;
  // Without a number the file gets one more than the count of names held: with two names it
  // becomes 3. A number already in use has its name replaced.
  const auto number =
      p->number ? static_cast<std::uint32_t>(constant_operand(a, *p->number, 1, "FILE number", final_pass, sink))
                : static_cast<std::uint32_t>(a.file_names.size() + 1);
  a.file_names.insert_or_assign(number, std::string(p->name));
}

void execute_numeric_label(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  const auto* p = std::get_if<NumericLabelPayload>(&s.payload);
  if (p == nullptr) return;
  NumericLabelRecord record;
  record.dest = current_section_dest(a);
  record.number = p->number;
  record.value = section_address(a);
  // In the first pass this is the index the next tape item will get, which ties the label to its
  // place between items. The final pass stores the largest 32-bit value instead of a tape
  // position.
  record.item_index = final_pass ? 0xFFFFFFFFu : static_cast<std::uint32_t>(a.tape.items.size());
  a.exec.numeric_labels.push_back(record);
}

}  // namespace vq::assembler
