// EQU, SET and REG; EQUR; SETSTR; and the attribute lists (XDEF, XREF,
// WEAK, .type, .size, HIDDEN, LOCAL).
#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/directives.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/strexpr.hpp"
#include "vq/assembler/symbol_events.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

bool dotted_l(const Assembler& a) { return dialect_features_for_options(a.options).gas_syntax != 0; }

// A name of an attribute list: a leading '.' makes it a local of the scope.
std::string list_name(const Assembler& a, std::string_view name) {
  if (!name.starts_with('.')) return std::string(name);
  return qualify_local_name(a.scope_label, name.substr(1), dotted_l(a));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

void drop_equr_named(Assembler& a, std::string_view name) {
  std::erase_if(a.equr_list, [&](const auto& entry) { return equals_ascii_nocase(entry.first, name); });
  a.exec.register_aliases.erase(upper(name));
}

AsmSymbol& attribute_record(AsmSymbolTable& table, std::string_view name) {
  const std::string key(name);
  if (!table.ordered_names.contains(key)) {
    table.ordered_names.insert(key);
    table.order.push_back(key);
  }
  const auto [it, created] = table.symbols.try_emplace(key);
  if (created) it->second.provisional = true;
  return it->second;
}

}  // namespace

void set_symbol_hidden(AsmSymbolTable& table, std::string_view name) { attribute_record(table, name).hidden = true; }

void set_symbol_size(AsmSymbolTable& table, std::string_view name, std::uint32_t size) {
  attribute_record(table, name).explicit_size = size;
}

void set_symbol_flag_if_present(AsmSymbolTable& table, std::string_view name) {
  if (const auto it = table.symbols.find(std::string(name)); it != table.symbols.end()) it->second.common_flag = true;
}

bool set_symbol_attr_value(AsmSymbolTable& table, std::string_view name, std::uint32_t value) {
  const auto it = table.symbols.find(std::string(name));
  if (it == table.symbols.end()) return false;
  it->second.value = value;
  return true;
}

void execute_symbol_definition(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const std::optional<std::string> name = definition_name(a, s);
  const auto* p = std::get_if<NamedValuePayload>(&s.payload);
  if (!name || p == nullptr) return;
  const bool reg = s.kind == K::Equate && s.argument == 1;

  EvalContext context = new_eval_context(a, final_pass);
  context.ignore_label_positions = true;
  context.features = static_cast<std::uint16_t>(context.features | eval_feature::kOptimisticBranches);
  std::vector<std::string> unresolved_names;
  context.unresolved = &unresolved_names;
  const ExprValue v = eval_expr(context, p->value);
  // The final pass takes a name no table holds for an import; a value built
  // on one (C EQU C+1 with C defined nowhere) is what the first pass could
  // not resolve, not a value to define.
  const bool names_unknown = final_pass && !unresolved_names.empty();

  if (!reg) {
    PassRecord record;
    record.kind = pass_record::kEquate;
    record.section = v.kind == ExprValue::Kind::Reloc && v.section.tag != SymbolSection::kExternal
                         ? v.section
                         : SymbolSection{0xFFFF, 0, 0};
    (final_pass ? a.exec.final_pass_records : a.exec.first_pass_records).push_back(std::move(record));
  }

  std::optional<std::pair<std::uint32_t, SymbolSection>> value;
  switch (v.kind) {
    case ExprValue::Kind::Int:
      if (!names_unknown) value.emplace(static_cast<std::uint32_t>(v.value), SymbolSection::absolute());
      break;
    case ExprValue::Kind::Reloc:
      if (!names_unknown) value.emplace(static_cast<std::uint32_t>(v.value), v.section);
      break;
    case ExprValue::Kind::Error:
      if (final_pass) {
        push_diagnostic(sink, diag_error(DiagnosticCategory::ExprError, a.source_name, p->value.start, p->value.end,
                                         v.error));
      }
      return;
    default: break;
  }
  if (!final_pass && !reg) note_definition_record(a, s, *name, !value);
  if (a.options.dialect == AsmDialect::Easyrider && v.kind == ExprValue::Kind::Int && a.exec.setstr) {
    SetstrGuard guard = lock_setstr_state(*a.exec.setstr);
    set_numeric_var(guard.tables(), *name, name->starts_with('.'), a.scope_label, v.value);
  }
  if (!value) {
    if (final_pass) {
      push_asm_diagnostic(sink, DiagnosticCategory::UndefinedEquate, a.source_name, s.start, s.end,
                          "cannot resolve equate");
    }
    return;
  }
  if (!final_pass) note_definition_terms(a, p->value, *name);

  if (s.kind == K::Equate && !final_pass && a.symbols.defined_this_pass.contains(*name) &&
      !a.redefinable_names.contains(*name)) {
    const AsmSymbol* old = find_symbol(a.symbols, *name);
    if (old != nullptr && (old->value != value->first || !(old->section == value->second))) {
      push_asm_diagnostic_owned(sink, DiagnosticCategory::SymbolRedef, a.source_name, s.start, s.end,
                                fmt::format("symbol '{}' already defined", *name));
      return;
    }
    if (old != nullptr) {
      mark_defined_this_pass(a.symbols, *name);
      if (reg) note_symbol_definition(a, final_pass, *name);
      return;
    }
  }
  if (s.kind == K::Assign) {
    a.redefinable_names.insert(*name);
  } else {
    a.redefinable_names.erase(*name);
  }
  if (reg) {
    if (a.options.dialect == AsmDialect::Alcyon) {
      define_register_list(a.symbols, *name, static_cast<std::uint16_t>(value->first), s.start, s.end);
    } else {
      define_register_equate(a.symbols, *name, value->first, value->second, s.start, s.end);
    }
    note_symbol_definition(a, final_pass, *name);
    return;
  }
  drop_equr_named(a, *name);
  define_assigned(a.symbols, *name, value->first, value->second, s.start, s.end);
}

void execute_equr(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  // The name operand when the statement has one, else its label.
  const auto* p = std::get_if<TextPayload>(&s.payload);
  std::string_view name = p != nullptr ? p->text : std::string_view{};
  bool local = name.starts_with('.');
  if (local) name.remove_prefix(1);
  std::uint32_t start = s.start;
  std::uint32_t end = s.end;
  if (name.empty()) {
    if (!s.label) return;
    name = s.label->name;
    local = s.label->is_local;
    start = s.label->start;
    end = s.label->end;
  }
  const std::uint8_t reg = s.argument;
  if (local) {
    const std::string qualified = qualify_local_name(a.scope_label, name, dotted_l(a));
    define_register_equate(a.symbols, qualified, reg, SymbolSection::absolute(), start, end);
    note_symbol_definition(a, final_pass, qualified);
    return;
  }
  define_register_equate(a.symbols, name, reg, SymbolSection::absolute(), start, end);
  note_symbol_definition(a, final_pass, name);
  bool exact = false;
  for (auto& [entry, code] : a.equr_list) {
    if (!equals_ascii_nocase(entry, name)) continue;
    code = reg;
    exact = exact || entry == name;
  }
  if (!exact) a.equr_list.emplace_back(std::string(name), reg);
  a.exec.register_aliases.insert_or_assign(upper(name), reg);
}

void execute_setstr(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<SetStringPayload>(&s.payload);
  if (p == nullptr) return;
  if (!a.exec.setstr) a.exec.setstr = new_setstr_state();
  a.symbols.setstr = a.exec.setstr;

  StringValue value = p->value;
  if (!p->value_text.empty()) {
    const EvalContext context = new_eval_context(a, final_pass);
    value = eval_string_text_value(p->value_text, a.source_name, a.options.dialect, macro_table_snapshot(a.macros),
                                   a.exec.setstr, a.scope_label, &context, sink);
  }
  std::string_view name = p->name;
  bool local = false;
  if (name.empty() && s.label) {
    name = s.label->name;
    local = s.label->is_local;
  }
  if (name.empty()) return;
  local = local || name.starts_with('.');
  SetstrGuard guard = lock_setstr_state(*a.exec.setstr);
  set_string_var(guard.tables(), name, local, a.scope_label, std::move(value));
}

void execute_symbol_attributes(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  if (s.kind == K::SymbolType) {
    if (const auto* p = std::get_if<TextPayload>(&s.payload)) set_symbol_type(a.symbols, list_name(a, p->text), s.argument);
    return;
  }
  if (s.kind == K::SymbolSize) {
    const auto* p = std::get_if<NamedValuePayload>(&s.payload);
    if (p == nullptr) return;
    const ExprValue v = eval_expr(new_eval_context(a, final_pass), p->value);
    if (v.kind == ExprValue::Kind::Int) set_symbol_size(a.symbols, list_name(a, p->name), static_cast<std::uint32_t>(v.value));
    return;
  }
  const auto* p = std::get_if<NameListPayload>(&s.payload);
  if (p == nullptr) return;
  for (const std::string_view written : p->names) {
    const std::string name = list_name(a, written);
    switch (s.kind) {
      case K::ExportList: declare_global(a.symbols, name); break;
      case K::ImportList: declare_external(a.symbols, name); break;
      case K::WeakList: declare_weak(a.symbols, name); break;
      case K::Hidden: set_symbol_hidden(a.symbols, name); break;
      case K::LocalSymbols: declare_local(a.symbols, name); break;
      default: break;
    }
  }
}

}  // namespace vq::assembler
