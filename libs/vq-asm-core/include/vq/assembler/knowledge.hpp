// What the parser knows while it reads (variables, synonyms, register
// names, macro names, defined labels and the scope of local labels), and the
// protocol by which conditional blocks keep it sound: what it claims to be
// certain holds on every way the assembler can take through the block.
//
// Changes made inside a block go through the mutators below, which note
// what they replace; a block's snapshot is a mark in that journal, so that
// taking, restoring and installing it cost what the block changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

enum class StaticTruth : std::uint8_t { False = 0, True = 1, Unknown = 2 };

void record_label_definition(AsmParser& parser, std::string_view name, bool is_local, bool opens_scope);
void record_uncertain_label(AsmParser& parser, std::string_view name, bool is_local, bool marks_scope);
// The labels of one statement, by the rule of where they stand: nothing in
// a macro body or a dead arm, uncertain in a repeat body, defined elsewhere.
void record_statement_labels(AsmParser& parser, const std::optional<AsmLabel>& first,
                             std::span<const AsmLabel> extra, bool no_evaluation);

// Changes to the knowledge (define_register_alias is one as well).
void knowledge_set_string_var(AsmParser& parser, std::string_view name, bool force_local, StringValue value);
void knowledge_remove_string_var(AsmParser& parser, std::string_view name, bool force_local);
void knowledge_set_numeric_var(AsmParser& parser, std::string_view name, bool force_local, std::int64_t value);
void knowledge_remove_numeric_var(AsmParser& parser, std::string_view name, bool force_local);
// The same with the scope text of the caller's own keys (a value of none
// removes the variable), so that a definition statement's variable is
// journalled like every other change and a block can take it back.
void knowledge_put_numeric_var(AsmParser& parser, std::string_view name, bool force_local, std::string_view scope,
                               std::optional<std::int64_t> value);
void knowledge_put_string_var(AsmParser& parser, std::string_view name, bool force_local, std::string_view scope,
                              std::optional<StringValue> value);
void knowledge_set_mnemonic_alias(AsmParser& parser, std::string_view name, std::string target);
void knowledge_remove_mnemonic_alias(AsmParser& parser, std::string_view name);
void knowledge_add_macro_name(AsmParser& parser, std::string upper_name);

// Macro calls: the body of a definition noted once, and at each call the
// variables it may set forgotten (every variable for a macro whose body this
// parse has not seen or that sets names it builds).
void record_macro_effects(AsmParser& parser, std::string_view upper_name, std::span<const AsmStatement> body);
void forget_macro_effects(AsmParser& parser, std::string_view upper_name);

class KnowledgeSnapshot {
 public:
  KnowledgeSnapshot() = default;

 private:
  friend KnowledgeSnapshot take_knowledge_snapshot(AsmParser&);
  friend void close_knowledge_arm(AsmParser&, KnowledgeSnapshot&, StaticTruth);
  friend void restore_knowledge_for_next_arm(AsmParser&, KnowledgeSnapshot&);
  friend void install_knowledge(AsmParser&, KnowledgeSnapshot&);
  friend void install_after_macro_body(AsmParser&, KnowledgeSnapshot&);

  struct Taken {
    std::vector<KnowledgeChange> redo;  // each touched key with its value at the arm's end
    std::string scope;
    bool scope_uncertain = false;
    std::string last_global;
  };

  bool open = false;
  std::size_t mark = 0;
  std::string scope;
  bool scope_uncertain = false;
  std::string last_global;
  MacroSnapshot macros;
  // Keys the narrowing of Unknown arms took out of the entry state.
  NameSet narrowed_strings;
  NameSet narrowed_numbers;
  NameSet narrowed_aliases;
  bool scope_changed = false;
  bool any_possible_arm = false;  // some arm was True or Unknown
  NameSet added_macros;           // names the possible arms added
  std::optional<Taken> taken;
};

// At the entry of a block with arms.
KnowledgeSnapshot take_knowledge_snapshot(AsmParser& parser);
// After each arm, with the truth it was parsed with.
void close_knowledge_arm(AsmParser& parser, KnowledgeSnapshot& snapshot, StaticTruth truth);
// Before each further arm: the entry state as narrowed so far.
void restore_knowledge_for_next_arm(AsmParser& parser, KnowledgeSnapshot& snapshot);
// After the last arm.
void install_knowledge(AsmParser& parser, KnowledgeSnapshot& snapshot);
// After a macro body: variables and register names as at the snapshot, the
// synonyms the body left as they were, and every macro name known.
void install_after_macro_body(AsmParser& parser, KnowledgeSnapshot& snapshot);

}  // namespace vq::assembler
