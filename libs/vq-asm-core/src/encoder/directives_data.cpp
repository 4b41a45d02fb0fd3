// DC, INIT, DS, DCB, COMLINE, .comm/.lcomm and .fill.
#include <fmt/format.h>

#include "vq/assembler/data_values.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directive_args.hpp"
#include "vq/assembler/directives.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/symbol_events.hpp"

namespace vq::assembler {

namespace {

// Values of another kind than integer come back as nullopt without a diagnostic here, so the
// caller picks the default and decides whether to report.
std::optional<std::int64_t> constant_of(const EvalContext& context, const ExprNode& expression) {
  const ExprValue v = eval_expr(context, expression);
  if (v.kind != ExprValue::Kind::Int) return std::nullopt;
  return v.value;
}

void too_large(Assembler& a, const AsmStatement& s, DiagnosticSink& sink, std::string_view message) {
  push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, s.start, s.end, message));
}

// The callers use this to reserve a zero-valued block instead of writing its bytes. It matches the
// selection execute_common switches to for a local buffer.
bool in_fixed_bss(const Assembler& a) { return a.current_section.tag == 0 && a.current_kind == 2; }

bool strings_in_use(const Assembler& a) { return a.symbols.setstr != nullptr; }

// The owned copy of the string variable a DC item names, if it names one.
std::optional<StringValue> string_variable_of(const Assembler& a, const ExprNode& item) {
  if (!strings_in_use(a)) return std::nullopt;
  std::string name;
  if (item.kind == ExprKind::GlobalName) {
    name = std::string(item.name);
  } else if (item.kind == ExprKind::LocalName) {
    // The node holds a local name without its dot; the dot is put back to form the lookup key.
    name = fmt::format(".{}", item.name);
  } else {
    return std::nullopt;
  }
  // `value` points into the guarded tables, so the guard has to stay alive until the return has
  // copied the string out.
  SetstrGuard guard = lock_setstr_state(*a.symbols.setstr);
  const StringValue* value = lookup_string_var(guard.tables(), name, a.scope_label);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void emit_value(Assembler& a, std::uint8_t size, const ExprNode& value, const EvalContext& context,
                DiagnosticSink& sink) {
  emit_data_value(a, size, value, context, sink, a.source_name, a.options.eval_flag_b9,
                  a.options.dialect == AsmDialect::Alcyon);
}

// Width-truncated, most significant byte first.
void emit_sized(Assembler& a, std::uint32_t width, std::int64_t value) {
  // The cast drops the upper half, and each case keeps its low bytes: 0x123456 at width 3 is
  // written as 12, then 3456, and -1 fills the width with ones. Width 3 arises from .fill, since
  // data_size_bytes has no 3-byte entry.
  const auto v = static_cast<std::uint32_t>(value);
  switch (width) {
    case 1: emit_byte(a, static_cast<std::uint8_t>(v)); break;
    case 2: emit_word(a, static_cast<std::uint16_t>(v)); break;
    case 3:
      emit_byte(a, static_cast<std::uint8_t>(v >> 16));
      emit_word(a, static_cast<std::uint16_t>(v));
      break;
    default: emit_long(a, v); break;
  }
}

// A section that has stopped growing takes no more repetitions.
bool stopped_growing(const Assembler& a) { return current_section_ref(a).overflowed; }

}  // namespace

std::uint32_t data_size_bytes(std::uint8_t size) {
  // Indexed by the size code of the statement; a code past the table counts as a word of 2 bytes.
  static constexpr std::uint32_t kBytes[] = {1, 2, 4, 4, 8, 12, 12};
  return size < std::size(kBytes) ? kBytes[size] : 2;
}

void execute_data(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprListPayload>(&s.payload);
  if (p == nullptr) return;
  const EvalContext context = new_eval_context(a, final_pass);
  for (const ExprNode& item : p->values) {
    // A string variable is replaced by its text, parsed as DC operands that carry the position of
    // the item naming it. The parsed operands go straight to emit_value, so a string variable
    // named inside that text is not expanded again.
    if (const std::optional<StringValue> variable = string_variable_of(a, item)) {
      const DcOperands operands =
          parse_dc_operands_text(s.argument, string_value_text(*variable), item.start, item.end);
      for (const ExprNode& each : operands.items) emit_value(a, s.argument, each, context, sink);
      continue;
    }
    emit_value(a, s.argument, item, context, sink);
  }
}

void execute_init(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<InitPayload>(&s.payload);
  if (p == nullptr) return;
  // The size of the directive decides on the alignment, not the sizes of single items, and this
  // happens once before the first item. If it fails, no item is emitted.
  if ((s.argument == data_size::kWord || s.argument == data_size::kLong) &&
      !align_or_report(a, 2, s.start, s.end, sink)) {
    return;
  }
  const EvalContext context = new_eval_context(a, final_pass);
  for (const InitItem& item : p->items) {
    const std::uint8_t size = item.size == kSizeNone ? s.argument : item.size;
    // The overflow test ends a huge repeat count as soon as the section refuses to grow; otherwise
    // the loop would run through the whole count for nothing.
    for (std::uint32_t i = 0; i < item.count && !stopped_growing(a); ++i) emit_value(a, size, item.value, context, sink);
  }
}

void execute_reserve(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  if (p == nullptr) return;
  const ReservationCount count = eval_reservation_count(a, p->value, final_pass, !a.offset_block.active);
  if (count.deferred) note_deferred_count(a, s.argument, p->value, count.count, *count.deferred);
  // The product is taken in 64 bits so that the limit check sees the real size: 0x40000000 longs
  // are 2^32 bytes, which would wrap to 0 in 32 bits and pass.
  const std::uint64_t bytes = std::uint64_t{count.count} * data_size_bytes(s.argument);
  if (bytes > kMaxReservation) {
    too_large(a, s, sink, "DS reservation too large");
    return;
  }
  reserve_bytes(a, bytes, s.start, s.end, sink);
}

void execute_constant_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<FillPayload>(&s.payload);
  if (p == nullptr) return;
  const ReservationCount count = eval_reservation_count(a, p->amount, final_pass, true);
  const EvalContext context = new_eval_context(a, final_pass);
  std::int64_t value = a.options.dialect == AsmDialect::Seka ? -1 : 0;
  // A fill that is given but is no integer constant becomes 0 in every dialect. The Seka default
  // of -1 applies only when the fill is left out.
  if (p->fill) value = constant_of(context, *p->fill).value_or(0);
  // The deferred count goes unrecorded for a zero block while an offset block is active in fixed
  // BSS; in the other cases it is noted before the size check, so even a refused block leaves its
  // note.
  if (count.deferred && !(value == 0 && a.offset_block.active && in_fixed_bss(a))) {
    note_deferred_count(a, s.argument, p->amount, count.count, *count.deferred);
  }
  const std::uint32_t width = data_size_bytes(s.argument);
  const std::uint64_t bytes = std::uint64_t{count.count} * width;
  if (bytes > kMaxReservation) {
    too_large(a, s, sink, "DCB count too large");
    return;
  }
  if (value == 0 && in_fixed_bss(a)) {
    reserve_bytes(a, bytes, s.start, s.end, sink);
    return;
  }
  if (s.argument <= data_size::kLong || s.argument == kSizeNone) {
    for (std::uint32_t i = 0; i < count.count && !stopped_growing(a); ++i) emit_sized(a, width, value);
    return;
  }
  // Floating-point elements: each as DC of that size writes it, so that the
  // bytes match the count the layout gave them.
  ExprNode fallback = ExprNode::int_literal(value, s.start, s.end);
  // The fill expression itself is passed on, because `value` is already 0 for a fill that is no
  // integer constant. Without a fill, a literal made from the dialect default stands in.
  const ExprNode& element = p->fill ? *p->fill : fallback;
  for (std::uint32_t i = 0; i < count.count && !stopped_growing(a); ++i) {
    emit_value(a, s.argument, element, context, sink);
  }
}

void execute_comline(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  if (p == nullptr) return;
  // A small negative size becomes a huge unsigned one and is refused by the limit; a size that is
  // no integer constant reserves nothing.
  const auto size = static_cast<std::uint64_t>(constant_of(new_eval_context(a, final_pass), p->value).value_or(0));
  if (size > kMaxReservation) {
    too_large(a, s, sink, "COMLINE reservation too large");
    return;
  }
  reserve_bytes(a, size, s.start, s.end, sink);
}

void execute_fill(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<FillValuesPayload>(&s.payload);
  if (p == nullptr) return;
  const EvalContext context = new_eval_context(a, final_pass);
  const auto repeat = static_cast<std::uint32_t>(constant_of(context, p->repeat).value_or(0));
  const std::optional<std::int64_t> size = constant_of(context, p->size);
  const std::optional<std::int64_t> value = constant_of(context, p->value);
  // Earlier passes accept a missing constant silently. After the error the directive still goes
  // on, with width 1 here and value 0 below, so the final pass fills as many bytes as an earlier
  // pass reserves from the same operands.
  if (final_pass && !size) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::ExprError, a.source_name, s.start, s.end,
                                     ".fill size_bytes must be a constant expression"));
  }
  if (final_pass && !value) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::ExprError, a.source_name, s.start, s.end,
                                     ".fill val must be a constant expression"));
  }
  // Below 2 counts as 1 before above 4 counts as 4: a negative size is one
  // byte, not four.
  std::uint32_t width = 1;
  if (size && *size >= 2) width = *size > 4 ? 4 : static_cast<std::uint32_t>(*size);
  const std::int64_t v = value.value_or(0);
  const std::uint64_t total = std::uint64_t{width} * repeat;
  if (total > kMaxReservation) {
    too_large(a, s, sink, ".fill reservation too large");
    return;
  }
  // Earlier passes need just the position, so they reserve the total. The final pass writes width
  // times repeat bytes, which has to equal that total or later addresses would shift between
  // passes.
  if (!final_pass || (v == 0 && in_fixed_bss(a))) {
    reserve_bytes(a, total, s.start, s.end, sink);
    return;
  }
  for (std::uint32_t i = 0; i < repeat && !stopped_growing(a); ++i) emit_sized(a, width, v);
}

void execute_common(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<CommonPayload>(&s.payload);
  if (p == nullptr) return;
  const EvalContext context = new_eval_context(a, final_pass);
  const auto size = static_cast<std::uint32_t>(constant_of(context, p->size).value_or(0));
  // Without an alignment operand the size serves as the alignment: 12 bytes give 12, and size 0
  // gives 1 to keep the alignment nonzero.
  const std::uint32_t alignment =
      p->alignment ? eval_comm_alignment(a, final_pass, *p->alignment) : (size == 0 ? 1 : size);
  const bool local = s.argument == 1;
  const DialectRules& rules = dialect_rules(a.options.dialect);
  // Dialects with this rule turn the directive into a symbol entry: the local form defines an
  // absolute symbol whose value is the size. The branch returns before the size limit and makes no
  // reservation here.
  if (rules.is_set(kRuleCommonAsLabel)) {
    if (local) {
      define_predefined(a.symbols, p->name, size, SymbolSection::absolute(), s.start, s.end);
    } else {
      declare_local_common(a.symbols, p->name, size);
      if (rules.is_set(kRuleCommonFlag)) set_symbol_flag_if_present(a.symbols, p->name);
    }
    note_symbol_definition(a, final_pass, p->name);
    return;
  }
  if (size > kMaxReservation) {
    too_large(a, s, sink, ".comm reservation too large");
    return;
  }
  if (!local) {
    declare_common(a.symbols, p->name, size, alignment);
    note_symbol_definition(a, final_pass, p->name);
    return;
  }
  // The buffer goes into BSS; the section in use before stays in use.
  const std::uint8_t previous = a.current_kind;
  const SectionSelector previous_selector = a.current_section;
  // section_address and reserve_bytes work on the selected section, so BSS has to be selected
  // before the symbol is defined. No path returns between here and the restore below; a new early
  // return would leave later statements in BSS.
  a.current_kind = 2;
  a.current_section = SectionSelector::fixed();
  a.offset_block.active = false;
  const bool in_body = !a.exec.frames.empty();
  // Defined before the reservation, so the symbol gets the address where the buffer starts and not
  // the one behind it.
  define_symbol(a.symbols, p->name, section_address(a), SymbolSection{SymbolSection::kBss, 0, 0}, 0, s.start, s.end,
                sink, a.source_name, final_pass, in_body);
  set_common_size(a.symbols, p->name, size);
  note_symbol_definition(a, final_pass, p->name);
  reserve_bytes(a, size, s.start, s.end, sink);
  a.current_kind = previous;
  a.current_section = previous_selector;
  // Just the section selection is restored; an offset block that was active before the directive
  // stays closed.
  a.offset_block.active = false;
}

}  // namespace vq::assembler
