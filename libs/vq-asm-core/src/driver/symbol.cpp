/*
 * Keeps the assembler's symbol table: an entry for each name, and side sets that record whether it
 * was assigned, was defined in this pass or ever, or is still awaited as a global. The define and
 * undefine functions update entry and sets together, and the queries read both. A provisional
 * entry is one that a definition may still replace; new declarations and
 * carry_symbols_to_next_pass make such entries, so that the next pass can define the same names
 * again. Local names are joined with their scope into one key before lookup.
 */
#include "vq/assembler/symbol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vq/assembler/names.hpp"

namespace vq::assembler {

namespace {

AsmSymbol& entry(AsmSymbolTable& t, std::string_view name) {
  return t.symbols.try_emplace(std::string(name)).first->second;
}

// A new entry made by a declaration: absent values, absolute, provisional.
AsmSymbol& declared_entry(AsmSymbolTable& t, std::string_view name, bool& created) {
  // An existing entry keeps its value, section and flags; only a new one is made provisional here.
  auto [it, inserted] = t.symbols.try_emplace(std::string(name));
  created = inserted;
  if (inserted) it->second.provisional = true;
  return it->second;
}

// order keeps the names by first appearance, and the set beside it stops duplicates without a
// search through the vector.
void note_order(AsmSymbolTable& t, std::string_view name) {
  if (t.ordered_names.insert(std::string(name)).second) t.order.emplace_back(name);
}

template <typename Set>
bool has(const Set& set, std::string_view name) {
  return set.find(std::string(name)) != set.end();
}

void define_assigned_entry(AsmSymbolTable& t, std::string_view name, std::uint32_t value, SymbolSection section,
                           std::uint32_t start, std::uint32_t end, bool predefined) {
  AsmSymbol& s = entry(t, name);
  s.value = value;
  s.section = section;
  s.def_start = start;
  s.def_end = end;
  s.offset_label = 0;
  s.register_list = false;
  s.register_equate = false;
  s.provisional = false;
  // A predefined name loses its common size and keeps its reversed mask; for other assigned names
  // it is the other way round. The global and weak flags stay as declarations set them.
  if (predefined) {
    s.common_size.reset();
  } else {
    s.reversed_mask.reset();
  }
  note_order(t, name);
  const std::string key(name);
  t.assigned_names.insert(key);
  t.pending_globals.erase(key);
  t.ever_defined.insert(key);
  t.defined_this_pass.insert(key);
}

// Bit 0 becomes bit 15 and so on: 0x0003 gives 0xC000.
std::uint16_t reverse16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r | (((v >> i) & 1u) << (15 - i)));
  return r;
}

}  // namespace

// Ends the process if the buffer is already in use, since two users at once would overwrite each
// other's contents.
ExclusiveUse::Hold::Hold(ExclusiveUse& owner) : owner_(owner) {
  if (owner_.taken_) {
    std::fputs("internal: a symbol-table buffer was taken twice\n", stderr);
    std::abort();
  }
  owner_.taken_ = true;
}

bool same_section(SymbolSection a, SymbolSection b) {
  // The index tells only named sections apart; two external ones are the same whatever their
  // number.
  return a.tag == b.tag && (a.tag != SymbolSection::kNamed || a.index == b.index);
}

// Folds tag and number into one code: named section 2 gives 6, external codes start at 0x10000000,
// and absolute gives 0.
std::uint32_t section_code(SymbolSection s) {
  switch (s.tag) {
    case SymbolSection::kText: return 1;
    case SymbolSection::kData: return 2;
    case SymbolSection::kBss: return 3;
    case SymbolSection::kNamed: return std::uint32_t{s.index} + 4;
    case SymbolSection::kExternal: return s.external + 0x10000000u;
    default: return 0;
  }
}

// The pointer leads into the table, so it must not be kept after the name is undefined. Null means
// there is no entry.
const AsmSymbol* find_symbol(const AsmSymbolTable& t, std::string_view name) {
  const auto it = t.symbols.find(std::string(name));
  return it == t.symbols.end() ? nullptr : &it->second;
}

const AsmSymbol* find_local_symbol(AsmSymbolTable& t, std::string_view scope, std::string_view local,
                                   bool dotted_l_rule) {
  // Lookups share the scratch buffer, which is why the table is not const here. The hold has to
  // last until find_symbol has read the name.
  const ExclusiveUse::Hold hold(t.scratch_use);
  t.scratch.clear();
  append_qualified_local_name(scope, local, dotted_l_rule, t.scratch);
  return find_symbol(t, t.scratch);
}

// Takes a snapshot for restore_symbol from the entry and the side sets. The global, weak and type
// fields are not part of it; a missing name gives a default record.
SymbolInfo symbol_info(const AsmSymbolTable& t, std::string_view name) {
  const AsmSymbol* s = find_symbol(t, name);
  if (s == nullptr) return SymbolInfo{};
  SymbolInfo i;
  i.exists = true;
  i.reversed_mask = s->reversed_mask;
  i.common_size = s->common_size;
  i.section = s->section;
  i.value = s->value;
  i.def_start = s->def_start;
  i.def_end = s->def_end;
  i.assigned = has(t.assigned_names, name);
  i.offset_label = s->offset_label;
  i.register_list = s->register_list;
  i.register_equate = s->register_equate;
  i.provisional = s->provisional;
  i.defined_this_pass = has(t.defined_this_pass, name);
  i.ever_defined = has(t.ever_defined, name);
  i.pending_global = has(t.pending_globals, name);
  return i;
}

void restore_symbol(AsmSymbolTable& t, std::string_view name, const SymbolInfo& info) {
  // This call sets the assigned and defined marks, clears the pending one and resets some fields,
  // so the snapshot is applied after it. info.exists is not consulted: restoring the snapshot of a
  // missing name still leaves an entry.
  define_predefined(t, name, info.value, info.section, info.def_start, info.def_end);
  const std::string key(name);
  if (!info.assigned) t.assigned_names.erase(key);
  if (!info.defined_this_pass) t.defined_this_pass.erase(key);
  if (!info.ever_defined) t.ever_defined.erase(key);
  if (info.pending_global) t.pending_globals.insert(key);
  AsmSymbol& s = entry(t, name);
  s.offset_label = info.offset_label;
  s.register_list = info.register_list;
  s.register_equate = info.register_equate;
  s.reversed_mask = info.reversed_mask;
  s.common_size = info.common_size;
  s.provisional = info.provisional;
}

bool is_defined_or_string_var(const AsmSymbolTable& t, std::string_view name) {
  if (has(t.defined_this_pass, name)) return true;
  if (!t.setstr) return false;
  SetstrGuard guard = lock_setstr_state(*t.setstr);
  return lookup_string_var(guard.tables(), name, "") != nullptr;
}

bool was_referenced(const AsmSymbolTable& t, std::string_view name) {
  // A reference made before the name had an entry stays in unresolved_refs even when the entry
  // comes later, so both places are asked.
  if (has(t.unresolved_refs, name)) return true;
  const AsmSymbol* s = find_symbol(t, name);
  return s != nullptr && s->referenced;
}

bool was_referenced_for_real(const AsmSymbolTable& t, std::string_view name) {
  const auto it = t.unresolved_refs.find(std::string(name));
  // The stored flag is true once a reference was made outside probing.
  if (it != t.unresolved_refs.end() && it->second) return true;
  const AsmSymbol* s = find_symbol(t, name);
  return s != nullptr && s->referenced_for_real;
}

bool is_pending_global(const AsmSymbolTable& t, std::string_view name) { return has(t.pending_globals, name); }
bool is_external_name(const AsmSymbolTable& t, std::string_view name) { return has(t.external_names, name); }
bool is_assigned_name(const AsmSymbolTable& t, std::string_view name) { return has(t.assigned_names, name); }

std::optional<std::int64_t> absolute_override(const AsmSymbolTable& t, std::string_view name) {
  const auto it = t.absolute_overrides.find(std::string(name));
  if (it == t.absolute_overrides.end()) return std::nullopt;
  return it->second;
}

void fill_sorted_symbol_list(const AsmSymbolTable& t, std::vector<SortedSymbol>& list) {
  std::size_t n = 0;
  for (const auto& [name, s] : t.symbols) {
    // Elements already in list are overwritten in place, and new ones are added only when those
    // run out. With 5 old elements and 3 symbols, the resize below drops 2.
    if (n == list.size()) list.emplace_back();
    SortedSymbol& e = list[n++];
    e.name.assign(name);
    e.value = s.value;
    e.section_code = section_code(s.section);
  }
  list.resize(n);
  std::sort(list.begin(), list.end(), [](const SortedSymbol& a, const SortedSymbol& b) { return a.name < b.name; });
}

std::vector<SortedSymbol> sorted_symbol_list(const AsmSymbolTable& t) {
  std::vector<SortedSymbol> out;
  fill_sorted_symbol_list(t, out);
  return out;
}

void define_symbol(AsmSymbolTable& t, std::string_view name, std::uint32_t value, SymbolSection section,
                   std::uint8_t offset_label, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink,
                   std::string_view file, bool quiet, bool allow_redefinition) {
  const std::string key(name);
  const auto it = t.symbols.find(key);
  // A clash needs a final entry that was defined in this pass. The first definition then stays,
  // and quiet drops only the message. Entries carried over from the last pass are provisional and
  // so can be defined again.
  if (it != t.symbols.end() && !allow_redefinition && !it->second.provisional && t.defined_this_pass.contains(key)) {
    if (!quiet) {
      push_asm_diagnostic_owned(sink, DiagnosticCategory::SymbolRedef, file, start, end,
                                fmt::format("symbol '{}' already defined", name));
    }
    t.defined_this_pass.insert(key);
    return;
  }
  AsmSymbol& s = entry(t, name);
  s.value = value;
  s.section = section;
  s.offset_label = offset_label;
  s.def_start = start;
  s.def_end = end;
  s.register_list = false;
  s.register_equate = false;
  s.reversed_mask.reset();
  s.common_size.reset();
  s.provisional = false;
  t.assigned_names.erase(key);
  note_order(t, name);
  t.pending_globals.erase(key);
  t.ever_defined.insert(key);
  t.defined_this_pass.insert(key);
}

void define_assigned(AsmSymbolTable& t, std::string_view name, std::uint32_t value, SymbolSection section,
                     std::uint32_t start, std::uint32_t end) {
  define_assigned_entry(t, name, value, section, start, end, false);
}

void define_predefined(AsmSymbolTable& t, std::string_view name, std::uint32_t value, SymbolSection section,
                       std::uint32_t start, std::uint32_t end) {
  define_assigned_entry(t, name, value, section, start, end, true);
}

void define_register_list(AsmSymbolTable& t, std::string_view name, std::uint16_t mask, std::uint32_t start,
                          std::uint32_t end) {
  define_assigned(t, name, mask, SymbolSection::absolute(), start, end);
  // Set after define_assigned, which clears both flags and the mask. Mask 0x0001 is kept as value
  // 1 and reversed to 0x8000, which is -32768 as a signed 16-bit number.
  AsmSymbol& s = entry(t, name);
  s.register_list = true;
  s.register_equate = true;
  s.reversed_mask = static_cast<std::int16_t>(reverse16(mask));
}

void define_register_equate(AsmSymbolTable& t, std::string_view name, std::uint32_t value,
                            SymbolSection section, std::uint32_t start, std::uint32_t end) {
  define_assigned(t, name, value, section, start, end);
  entry(t, name).register_equate = true;
}

void declare_global(AsmSymbolTable& t, std::string_view name) {
  bool created = false;
  AsmSymbol& s = declared_entry(t, name, created);
  s.global = true;
  s.provisional = true;
  // The name waits here until a definition removes it. One that is already in ever_defined is not
  // awaited.
  if (!has(t.ever_defined, name)) t.pending_globals.insert(std::string(name));
}

void declare_weak(AsmSymbolTable& t, std::string_view name) {
  bool created = false;
  AsmSymbol& s = declared_entry(t, name, created);
  s.global = true;
  s.weak = true;
  s.provisional = true;
}

void declare_local(AsmSymbolTable& t, std::string_view name) {
  bool created = false;
  AsmSymbol& s = declared_entry(t, name, created);
  s.global = false;
  s.weak = false;
  note_order(t, name);
}

// A new name becomes an external global. An existing one keeps its section unless it is absolute
// and not assigned, so a text label or an assigned value survives the declaration.
void declare_external(AsmSymbolTable& t, std::string_view name) {
  t.external_names.insert(std::string(name));
  bool created = false;
  AsmSymbol& s = declared_entry(t, name, created);
  if (created) {
    s.section = SymbolSection::external_section();
    s.global = true;
  }
  if (!has(t.assigned_names, name)) {
    s.provisional = true;
    if (s.section.tag == SymbolSection::kAbsolute) s.section = SymbolSection::external_section();
  }
}

void declare_common(AsmSymbolTable& t, std::string_view name, std::uint32_t size, std::uint32_t alignment) {
  // The alignment is kept in value and the size in common_size. The name counts as defined in this
  // pass but stays provisional, so a real definition can still replace it without a clash.
  AsmSymbol& s = entry(t, name);
  s.section = SymbolSection::external_section();
  s.value = alignment;
  s.common_size = size;
  s.global = true;
  s.provisional = true;
  s.weak = false;
  note_order(t, name);
  t.defined_this_pass.insert(std::string(name));
}

// Unlike declare_common, this keeps no alignment and does not mark the name as defined in this
// pass.
void declare_local_common(AsmSymbolTable& t, std::string_view name, std::uint32_t size) {
  AsmSymbol& s = entry(t, name);
  s.section = SymbolSection::external_section();
  s.value = 0;
  s.common_size = size;
  s.global = false;
  s.provisional = true;
  s.weak = false;
  note_order(t, name);
}

void set_common_size(AsmSymbolTable& t, std::string_view name, std::uint32_t size) {
  const auto it = t.symbols.find(std::string(name));
  if (it != t.symbols.end()) it->second.common_size = size;
}

void set_symbol_type(AsmSymbolTable& t, std::string_view name, std::uint8_t type_code) {
  bool created = false;
  AsmSymbol& s = declared_entry(t, name, created);
  s.has_type = true;
  s.type_code = type_code;
  note_order(t, name);
}

void mark_defined_this_pass(AsmSymbolTable& t, std::string_view name) { t.defined_this_pass.insert(std::string(name)); }

void symtab_insert(AsmSymbolTable& t, std::string_view name, std::uint32_t value, SymbolSection section,
                   bool global) {
  AsmSymbol& s = entry(t, name);
  // Clears every earlier field, the reference flags included. The assigned and defined sets are
  // not touched.
  s = AsmSymbol{};
  s.value = value;
  s.section = section;
  s.global = global;
  note_order(t, name);
}

void forget_assigned_symbol(AsmSymbolTable& t, std::string_view name) {
  if (!t.assigned_names.contains(std::string(name))) return;
  undefine_symbol(t, name);
}

void undefine_symbol(AsmSymbolTable& t, std::string_view name) {
  const std::string key(name);
  t.assigned_names.erase(key);
  t.defined_this_pass.erase(key);
  t.ever_defined.erase(key);
  const auto it = t.symbols.find(key);
  if (it == t.symbols.end()) return;
  AsmSymbol& s = it->second;
  const bool external = t.external_names.contains(key);
  // The declaration outlives the value: a global or external name keeps an entry with value 0, and
  // a global that is not weak is awaited again.
  if (external || s.global) {
    s.value = 0;
    s.section = external ? SymbolSection::external_section() : SymbolSection::absolute();
    s.provisional = true;
    if (s.global && !s.weak) t.pending_globals.insert(key);
    return;
  }
  // All three go together: a name left in ordered_names would not get back into order when it is
  // defined again.
  t.symbols.erase(it);
  t.ordered_names.erase(key);
  std::erase(t.order, key);
}

void note_symbol_reference(AsmSymbolTable& t, std::string_view name) {
  const auto it = t.symbols.find(std::string(name));
  if (it != t.symbols.end()) {
    it->second.referenced = true;
    if (!t.probing) it->second.referenced_for_real = true;
    return;
  }
  const ExclusiveUse::Hold hold(t.unresolved_refs_use);
  // try_emplace leaves an existing mark alone, so a probe never turns a real reference back into a
  // probed one.
  bool& mark = t.unresolved_refs.try_emplace(std::string(name), false).first->second;
  if (!t.probing) mark = true;
}

void note_local_reference(AsmSymbolTable& t, std::string_view scope, std::string_view local, bool dotted_l_rule) {
  std::string name;
  {
    const ExclusiveUse::Hold hold(t.scratch_use);
    t.scratch.clear();
    append_qualified_local_name(scope, local, dotted_l_rule, t.scratch);
    name = t.scratch;
  }
  note_symbol_reference(t, name);
}

void reset_pass_marks(AsmSymbolTable& t) {
  t.defined_this_pass.clear();
  t.unresolved_refs.clear();
  for (auto& [name, s] : t.symbols) {
    s.referenced = false;
    s.referenced_for_real = false;
  }
}

// Only names defined in the old pass go over, as provisional values that stand until they are
// defined again. Global, weak, type and common data are left behind, so the next pass has to
// declare them anew. The old table ends up empty.
AsmSymbolTable carry_symbols_to_next_pass(AsmSymbolTable&& old) {
  AsmSymbolTable next;
  for (auto& [name, s] : old.symbols) {
    if (!old.defined_this_pass.contains(name)) continue;
    AsmSymbol carried;
    carried.reversed_mask = s.reversed_mask;
    carried.section = s.section;
    carried.value = s.value;
    carried.def_start = s.def_start;
    carried.def_end = s.def_end;
    carried.offset_label = s.offset_label;
    carried.register_list = s.register_list;
    carried.register_equate = s.register_equate;
    carried.provisional = true;
    next.symbols.emplace(name, carried);
    next.ever_defined.insert(name);
    if (old.assigned_names.contains(name)) next.assigned_names.insert(name);
  }
  next.shadow_values = std::move(old.shadow_values);
  next.shadow_excluded = std::move(old.shadow_excluded);
  old = AsmSymbolTable{};
  return next;
}

// Appends to buffer without clearing it. With the rule on, Lx and .Lx both become .Lx without a
// scope; otherwise x in scope main becomes "main .x".
void append_qualified_local_name(std::string_view scope, std::string_view local, bool dotted_l_rule,
                                 std::string& buffer) {
  if (dotted_l_rule && local.starts_with(".L")) {
    buffer.append(local);
  } else if (dotted_l_rule && local.starts_with("L")) {
    buffer.push_back('.');
    buffer.append(local);
  } else {
    append_scope_name(scope, local, buffer);
  }
}

std::string qualify_local_name(std::string_view scope, std::string_view local, bool dotted_l_rule) {
  std::string out;
  append_qualified_local_name(scope, local, dotted_l_rule, out);
  return out;
}

std::string join_scope_name(std::string_view scope, std::string_view name) {
  std::string out;
  append_scope_name(scope, name, out);
  return out;
}

void append_scope_name(std::string_view scope, std::string_view name, std::string& buffer) {
  buffer.append(scope);
  // The space keeps the joined name apart from a plain main.x in the source.
  buffer.append(" .");
  buffer.append(name);
}

bool is_dot_l_label(std::string_view name) {
  return name.starts_with(".L") || name.find(" .L") != std::string_view::npos;
}

bool is_l_prefixed(std::string_view name) { return name.starts_with("L") || name.starts_with(".L"); }

bool symbol_is_defined(const AsmSymbolTable& t, const DialectFeatures& features, std::string_view scope,
                       std::string_view name) {
  std::string key;
  if (name.starts_with(".")) {
    // The dot is taken off because the joined form adds its own. With gas_syntax on, .Lx becomes
    // Lx here and then .Lx again, free of the scope.
    key = qualify_local_name(scope, name.substr(1), features.gas_syntax != 0);
  } else if ((features.turboasm_locals != 0 && name.size() >= 2 && name.starts_with("@@")) ||
             is_numeric_local_label(name)) {
    key = join_scope_name(scope, name);
  } else {
    key = std::string(name);
  }
  if (is_defined_or_string_var(t, key)) return true;
  // The lookup above used the joined key with an empty scope; this one passes the name as written,
  // with its scope. The guard of the first lookup ended with that call, so the state can be locked
  // again.
  if (!t.setstr) return false;
  SetstrGuard guard = lock_setstr_state(*t.setstr);
  return lookup_string_var(guard.tables(), name, scope) != nullptr;
}

}  // namespace vq::assembler
