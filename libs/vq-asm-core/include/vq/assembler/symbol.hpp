// The symbols of one assembly run: labels, equates, assigned symbols,
// register lists, common and external declarations and the symbols given
// from outside; the rules that turn a local label into its table name; and
// the per-pass record of what was defined and referenced. Names compare as
// exact bytes. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/setstr.hpp"

namespace vq::assembler {

struct SymbolSection {
  static constexpr std::uint16_t kText = 0;
  static constexpr std::uint16_t kData = 1;
  static constexpr std::uint16_t kBss = 2;
  static constexpr std::uint16_t kNamed = 3;     // `index` says which
  static constexpr std::uint16_t kExternal = 4;  // `external` 0: declared or implicit
  static constexpr std::uint16_t kAbsolute = 0xFFFF;

  std::uint16_t tag = kAbsolute;
  std::uint16_t index = 0;
  std::uint32_t external = 0;

  static constexpr SymbolSection absolute() { return {}; }
  static constexpr SymbolSection external_section(std::uint32_t number = 0) { return {kExternal, 0, number}; }
  static constexpr SymbolSection named(std::uint16_t i) { return {kNamed, i, 0}; }
  friend bool operator==(const SymbolSection&, const SymbolSection&) = default;
};
static_assert(sizeof(SymbolSection) == 8);

// The same tag, and for a named section the same index.
bool same_section(SymbolSection a, SymbolSection b);
// Text 1, data 2, bss 3, named n + 4, external k + 0x10000000, absolute 0.
std::uint32_t section_code(SymbolSection section);

struct AsmSymbol {
  std::optional<std::int32_t> reversed_mask;  // a register list's mask reversed, sign-extended
  std::optional<std::uint32_t> common_size;
  std::optional<std::uint32_t> explicit_size;
  SymbolSection section;
  std::uint32_t value = 0;  // read as signed 32-bit; a common symbol's alignment
  std::uint32_t def_start = 0;
  std::uint32_t def_end = 0;
  bool has_type = false;
  std::uint8_t type_code = 0;
  bool global = false;
  bool provisional = false;  // declared only, or the previous pass's value
  bool weak = false;
  std::uint8_t offset_label = 0;
  bool register_list = false;
  bool register_equate = false;
  bool hidden = false;
  bool referenced = false;
  bool referenced_for_real = false;
  bool common_flag = false;  // a madmac .comm of the object's own
};

// What `restore_symbol` puts back.
struct SymbolInfo {
  bool exists = false;
  std::optional<std::int32_t> reversed_mask;
  std::optional<std::uint32_t> common_size;
  SymbolSection section;
  std::uint32_t value = 0;
  std::uint32_t def_start = 0;
  std::uint32_t def_end = 0;
  bool assigned = false;
  std::uint8_t offset_label = 0;
  bool register_list = false;
  bool register_equate = false;
  bool provisional = false;
  bool defined_this_pass = false;
  bool ever_defined = false;
  bool pending_global = false;
};

struct SortedSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint32_t section_code = 0;
};

// A buffer or map that one user at a time may hold; a second taker is a
// fault of the program, not of its input, and ends the process.
class ExclusiveUse {
 public:
  class Hold {
   public:
    explicit Hold(ExclusiveUse& owner);
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { owner_.taken_ = false; }

   private:
    ExclusiveUse& owner_;
  };

 private:
  bool taken_ = false;
};

struct AsmSymbolTable {
  std::vector<std::string> order;  // first-seen order
  std::unordered_map<std::string, AsmSymbol> symbols;
  std::unordered_set<std::string> ordered_names;
  std::unordered_set<std::string> defined_this_pass;
  std::unordered_set<std::string> external_names;
  std::unordered_map<std::string, std::int64_t> absolute_overrides;
  std::unordered_set<std::string> pending_globals;
  std::unordered_set<std::string> ever_defined;
  std::unordered_set<std::string> assigned_names;
  std::unordered_map<std::string, bool> unresolved_refs;  // mark: referenced outside probing
  ExclusiveUse unresolved_refs_use;
  std::string scratch;
  ExclusiveUse scratch_use;
  // Values of SY2 symbol files, kept by name.
  std::unordered_map<std::string, std::int64_t> sy2_values;
  // Second values of absolute symbols, read instead of the value when an
  // evaluation asks for them: a symbol whose shadow differs by the image
  // marker is an address inside the program image. The excluded names
  // never count as plain values of such an address.
  std::unordered_map<std::string, std::int64_t> shadow_values;
  std::unordered_set<std::string> shadow_excluded;
  SetstrRef setstr;  // once the source has used string variables
  bool final_pass = false;
  bool probing = false;
};

// Lookup.
const AsmSymbol* find_symbol(const AsmSymbolTable& table, std::string_view name);
const AsmSymbol* find_local_symbol(AsmSymbolTable& table, std::string_view scope, std::string_view local,
                                   bool dotted_l_rule);
SymbolInfo symbol_info(const AsmSymbolTable& table, std::string_view name);
void restore_symbol(AsmSymbolTable& table, std::string_view name, const SymbolInfo& info);
bool is_defined_or_string_var(const AsmSymbolTable& table, std::string_view name);
bool was_referenced(const AsmSymbolTable& table, std::string_view name);
bool was_referenced_for_real(const AsmSymbolTable& table, std::string_view name);
bool is_pending_global(const AsmSymbolTable& table, std::string_view name);
bool is_external_name(const AsmSymbolTable& table, std::string_view name);
bool is_assigned_name(const AsmSymbolTable& table, std::string_view name);
std::optional<std::int64_t> absolute_override(const AsmSymbolTable& table, std::string_view name);
// One entry per symbol, sorted by name bytes; `list` is reused.
void fill_sorted_symbol_list(const AsmSymbolTable& table, std::vector<SortedSymbol>& list);
std::vector<SortedSymbol> sorted_symbol_list(const AsmSymbolTable& table);

// Definition and declaration.
void define_symbol(AsmSymbolTable& table, std::string_view name, std::uint32_t value, SymbolSection section,
                   std::uint8_t offset_label, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink,
                   std::string_view file, bool quiet, bool allow_redefinition);
void define_assigned(AsmSymbolTable& table, std::string_view name, std::uint32_t value, SymbolSection section,
                     std::uint32_t start, std::uint32_t end);
void define_predefined(AsmSymbolTable& table, std::string_view name, std::uint32_t value, SymbolSection section,
                       std::uint32_t start, std::uint32_t end);
void define_register_list(AsmSymbolTable& table, std::string_view name, std::uint16_t mask, std::uint32_t start,
                          std::uint32_t end);
void define_register_equate(AsmSymbolTable& table, std::string_view name, std::uint32_t value,
                            SymbolSection section, std::uint32_t start, std::uint32_t end);
void declare_global(AsmSymbolTable& table, std::string_view name);
void declare_weak(AsmSymbolTable& table, std::string_view name);
void declare_local(AsmSymbolTable& table, std::string_view name);
void declare_external(AsmSymbolTable& table, std::string_view name);
void declare_common(AsmSymbolTable& table, std::string_view name, std::uint32_t size, std::uint32_t alignment);
void declare_local_common(AsmSymbolTable& table, std::string_view name, std::uint32_t size);
void set_common_size(AsmSymbolTable& table, std::string_view name, std::uint32_t size);
void set_symbol_type(AsmSymbolTable& table, std::string_view name, std::uint8_t type_code);
void mark_defined_this_pass(AsmSymbolTable& table, std::string_view name);
void symtab_insert(AsmSymbolTable& table, std::string_view name, std::uint32_t value, SymbolSection section,
                   bool global);
void forget_assigned_symbol(AsmSymbolTable& table, std::string_view name);
// Removes the definition, whatever made it, so that the name no longer
// counts as defined; an external or exported name keeps its declaration.
void undefine_symbol(AsmSymbolTable& table, std::string_view name);

// References and passes.
void note_symbol_reference(AsmSymbolTable& table, std::string_view name);
void note_local_reference(AsmSymbolTable& table, std::string_view scope, std::string_view local,
                          bool dotted_l_rule);
void reset_pass_marks(AsmSymbolTable& table);
// The next pass's table: what this pass defined, provisional, with its
// values; everything else starts empty.
AsmSymbolTable carry_symbols_to_next_pass(AsmSymbolTable&& table);

// Local names. `local` is written without its leading dot.
void append_qualified_local_name(std::string_view scope, std::string_view local, bool dotted_l_rule,
                                 std::string& buffer);
std::string qualify_local_name(std::string_view scope, std::string_view local, bool dotted_l_rule);
std::string join_scope_name(std::string_view scope, std::string_view name);
void append_scope_name(std::string_view scope, std::string_view name, std::string& buffer);
bool is_dot_l_label(std::string_view name);
bool is_l_prefixed(std::string_view name);

// The defined test of conditional assembly, with what the assembler knows
// at that point: its current scope label and its dialect's features (the
// dotted-L rule of gas syntax, the '@@' locals).
bool symbol_is_defined(const AsmSymbolTable& table, const DialectFeatures& features, std::string_view scope,
                       std::string_view name);
// The same test under the encoder's argument order.
inline bool is_symbol_defined(const AsmSymbolTable& table, std::string_view name, std::string_view scope,
                              const DialectFeatures& features) {
  return symbol_is_defined(table, features, scope, name);
}
// In the referenced set, or the symbol's referenced flag; false for an
// unknown name.
inline bool symbol_is_referenced(const AsmSymbolTable& table, std::string_view name) {
  return was_referenced(table, name);
}

}  // namespace vq::assembler
