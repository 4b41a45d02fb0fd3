/*
 * Keeps what the parser knows about labels, variables, aliases and macro names correct across
 * conditional blocks and macro bodies. take_knowledge_snapshot opens a block, close_knowledge_arm
 * evaluates an arm while its changes are still in place, restore_knowledge_for_next_arm returns to
 * the entry state, and install_knowledge or install_after_macro_body leaves the final state. While
 * a block is open, the setters write the old value of what they change to one shared journal,
 * which undo_to rolls back. Nested blocks mark positions in that journal, so the inner one must be
 * installed before the outer one. The string and number tables are shared state behind a guard,
 * which the caller of put_string and put_number must hold.
 */
#include "vq/assembler/knowledge.hpp"

#include <algorithm>

#include "vq/assembler/keywords.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using T = KnowledgeChange::Target;

// Outside an open block there is nothing to roll back to, so the change is dropped.
void note(AsmParser& p, KnowledgeChange change) {
  if (p.journal.active()) p.journal.changes.push_back(std::move(change));
}

// A local label is keyed by its scope and its name without leading dots: ".loop" under "main"
// becomes "loop" in scope "main", so the same name can be defined again under another global
// label. Other names are kept as written and get no scope.
LabelKey label_key(const AsmParser& p, std::string_view name, bool is_local) {
  LabelKey k;
  k.is_local = is_local;
  if (is_local) {
    while (!name.empty() && name[0] == '.') name.remove_prefix(1);
    k.scope = p.scope;
  }
  k.name = std::string(name);
  return k;
}

void insert_defined(AsmParser& p, LabelKey key) {
  // A label that is already known must not be journaled again. Otherwise undoing an arm that
  // repeats it would erase the definition made before the block.
  if (p.defined_labels.contains(key)) return;
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::DefinedLabel;
    c.label = key;
    p.journal.changes.push_back(std::move(c));
  }
  p.defined_labels.insert(std::move(key));
}

// The tables set without a scope of their own: keys are built by the callers.
void put_string(AsmParser& p, SetstrTables& t, const std::string& key, std::optional<StringValue> value) {
  // The old value is saved before the table is written. had_old stays false when the key was
  // absent, which tells undo_to to erase the key instead of restoring a value.
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::StringVar;
    c.key = key;
    if (const auto it = t.strings.find(key); it != t.strings.end()) {
      c.had_old = true;
      c.old_string = it->second;
    }
    p.journal.changes.push_back(std::move(c));
  }
  // A missing value means removal.
  if (value) {
    t.strings.insert_or_assign(key, std::move(*value));
  } else if (const auto it = t.strings.find(key); it != t.strings.end()) {
    t.strings.erase(it);
  }
}

// The counterpart of put_string for numbers, with the same journal rule and the same need for the
// guard to be held.
void put_number(AsmParser& p, SetstrTables& t, const std::string& key, std::optional<std::int64_t> value) {
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::NumericVar;
    c.key = key;
    if (const auto it = t.numbers.find(key); it != t.numbers.end()) {
      c.had_old = true;
      c.old_number = it->second;
    }
    p.journal.changes.push_back(std::move(c));
  }
  if (value) {
    t.numbers.insert_or_assign(key, *value);
  } else if (const auto it = t.numbers.find(key); it != t.numbers.end()) {
    t.numbers.erase(it);
  }
}

// Needs no guard, because the aliases are held by the parser itself and not in the guarded tables.
void put_alias(AsmParser& p, const std::string& name, std::optional<std::string> target) {
  MnemonicAliasMap& m = p.mnemonic_aliases;
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::MnemonicAlias;
    c.key = name;
    if (const auto it = m.find(name); it != m.end()) {
      c.had_old = true;
      c.old_text = it->second;
    }
    p.journal.changes.push_back(std::move(c));
  }
  if (target) {
    m.insert_or_assign(name, std::move(*target));
  } else if (const auto it = m.find(name); it != m.end()) {
    m.erase(it);
  }
}

void put_register(AsmParser& p, const std::string& name, std::optional<std::uint8_t> code) {
  RegisterAliasMap& m = p.register_aliases;
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::RegisterAlias;
    c.key = name;
    if (const auto it = m.find(name); it != m.end()) {
      c.had_old = true;
      c.old_code = it->second;
    }
    p.journal.changes.push_back(std::move(c));
  }
  // The old entry goes first, so that emplace does not meet an entry under the same name.
  if (const auto it = m.find(name); it != m.end()) m.erase(it);
  if (code) m.emplace(name, *code);
}

// Takes every change after `mark` back, newest first.
void undo_to(AsmParser& p, std::size_t mark) {
  auto& changes = p.journal.changes;
  // Takes the guard itself, so it is called with none held. The tables are written directly,
  // because the put functions would append to the journal that is being unwound.
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  SetstrTables& t = guard.tables();
  // Runs from the last change down to mark and also ends correctly for mark 0, although i is
  // unsigned. The order matters: if X was 1 and an arm set it to 2 and then 3, the saved values
  // are 1 and 2, and only going backwards ends at 1.
  for (std::size_t i = changes.size(); i-- > mark;) {
    KnowledgeChange& c = changes[i];
    switch (c.target) {
      case T::StringVar:
        if (c.had_old) {
          t.strings.insert_or_assign(c.key, std::move(c.old_string));
        } else {
          t.strings.erase(c.key);
        }
        break;
      case T::NumericVar:
        if (c.had_old) {
          t.numbers.insert_or_assign(c.key, c.old_number);
        } else {
          t.numbers.erase(c.key);
        }
        break;
      case T::MnemonicAlias:
        if (c.had_old) {
          p.mnemonic_aliases.insert_or_assign(c.key, std::move(c.old_text));
        } else if (const auto it = p.mnemonic_aliases.find(c.key); it != p.mnemonic_aliases.end()) {
          p.mnemonic_aliases.erase(it);
        }
        break;
      case T::RegisterAlias:
        if (const auto it = p.register_aliases.find(c.key); it != p.register_aliases.end()) {
          p.register_aliases.erase(it);
        }
        if (c.had_old) p.register_aliases.emplace(c.key, c.old_code);
        break;
      case T::DefinedLabel: p.defined_labels.erase(c.label); break;
      case T::MacroName: break;  // the macro names come back by reference
    }
  }
  changes.resize(mark);
}

// The first change after `mark` of each key: it holds the entry value.
template <typename F>
void for_each_touched(const AsmParser& p, std::size_t mark, F&& f) {
  // The views in seen point at keys inside the journal, so f must not add changes while this runs.
  std::vector<std::pair<T, std::string_view>> seen;
  for (std::size_t i = mark; i < p.journal.changes.size(); ++i) {
    const KnowledgeChange& c = p.journal.changes[i];
    // Labels and macro names are journaled only when they are new, so there is no earlier value to
    // single out and they are passed on directly.
    if (c.target == T::DefinedLabel || c.target == T::MacroName) {
      f(c);
      continue;
    }
    const auto id = std::make_pair(c.target, std::string_view(c.key));
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    f(c);
  }
}

void apply_narrowing(AsmParser& p, const NameSet& strings, const NameSet& numbers, const NameSet& aliases) {
  {
    // The guard is released at the end of this block, before the aliases, which do not need it.
    SetstrGuard guard = lock_setstr_state(*p.setstr);
    SetstrTables& t = guard.tables();
    for (const std::string& k : strings) {
      // Keys that are already gone are skipped, so the journal gets no removals of nothing. Those
      // that are removed are journaled like other changes, and a later undo_to to the same mark
      // brings them back.
      if (t.strings.contains(k)) put_string(p, t, k, std::nullopt);
    }
    for (const std::string& k : numbers) {
      if (t.numbers.contains(k)) put_number(p, t, k, std::nullopt);
    }
  }
  for (const std::string& k : aliases) {
    if (p.mnemonic_aliases.contains(k)) put_alias(p, k, std::nullopt);
  }
}

}  // namespace

void record_label_definition(AsmParser& p, std::string_view name, bool is_local, bool opens_scope) {
  if (name.empty()) return;
  if (is_local) {
    LabelKey key = label_key(p, name, true);
    // With the scope in doubt the key may name the wrong scope, so the label is not entered as
    // defined.
    if (p.scope_uncertain) {
      p.uncertain_labels.insert(std::move(key));
      return;
    }
    // A certain definition replaces an earlier uncertain one.
    p.uncertain_labels.erase(key);
    insert_defined(p, std::move(key));
    return;
  }
  if (opens_scope) {
    p.scope = std::string(name);
    // Naming a new scope settles which one is current, whatever was in doubt before.
    p.scope_uncertain = false;
    if (p.features.easyrider != 0) p.last_global = std::string(name);
  }
  LabelKey key = label_key(p, name, false);
  p.uncertain_labels.erase(key);
  insert_defined(p, std::move(key));
}

void record_uncertain_label(AsmParser& p, std::string_view name, bool is_local, bool marks_scope) {
  if (name.empty()) return;
  if (!is_local && marks_scope) p.scope_uncertain = true;
  LabelKey key = label_key(p, name, is_local);
  // A label known for certain is not downgraded to uncertain.
  if (p.defined_labels.contains(key)) return;
  p.uncertain_labels.insert(std::move(key));
}

void record_statement_labels(AsmParser& p, const std::optional<AsmLabel>& first, std::span<const AsmLabel> extra,
                             bool no_evaluation) {
  // Statements that are skipped or not evaluated define nothing.
  if (no_evaluation || p.skip_depth > 0) return;
  // Labels in a repeated body are recorded as uncertain instead of defined.
  const bool repeated = p.repeat_depth > 0;
  const auto record = [&](const AsmLabel& l, bool is_first) {
    if (repeated) {
      record_uncertain_label(p, l.name, l.is_local, is_first);
    } else {
      record_label_definition(p, l.name, l.is_local, is_first);
    }
  };
  // Only the first label of a statement can open a scope; the extra ones are recorded without
  // touching it.
  if (first) record(*first, true);
  for (const AsmLabel& l : extra) record(l, false);
  if (p.features.easyrider != 0 && first && !first->is_local && !first->name.empty()) {
    if (repeated) {
      p.scope_uncertain = true;
    } else {
      p.last_global = std::string(first->name);
    }
  }
}

void knowledge_set_string_var(AsmParser& p, std::string_view name, bool force_local, StringValue value) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  // The key is built from the current scope, so the same local name can stand for different
  // variables under different global labels.
  put_string(p, guard.tables(), make_storing_key(name, force_local, p.scope), std::move(value));
}

void knowledge_remove_string_var(AsmParser& p, std::string_view name, bool force_local) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  put_string(p, guard.tables(), make_storing_key(name, force_local, p.scope), std::nullopt);
}

void knowledge_set_numeric_var(AsmParser& p, std::string_view name, bool force_local, std::int64_t value) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  put_number(p, guard.tables(), make_storing_key(name, force_local, p.scope), value);
}

void knowledge_remove_numeric_var(AsmParser& p, std::string_view name, bool force_local) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  put_number(p, guard.tables(), make_storing_key(name, force_local, p.scope), std::nullopt);
}

// Unlike the set and remove functions, this takes the scope from the caller: forget_macro_effects
// passes last_global, which need not equal p.scope. No value means removal.
void knowledge_put_numeric_var(AsmParser& p, std::string_view name, bool force_local, std::string_view scope,
                               std::optional<std::int64_t> value) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  put_number(p, guard.tables(), make_storing_key(name, force_local, scope), value);
}

void knowledge_put_string_var(AsmParser& p, std::string_view name, bool force_local, std::string_view scope,
                              std::optional<StringValue> value) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  put_string(p, guard.tables(), make_storing_key(name, force_local, scope), std::move(value));
}

void knowledge_set_mnemonic_alias(AsmParser& p, std::string_view name, std::string target) {
  put_alias(p, std::string(name), std::move(target));
}

void knowledge_remove_mnemonic_alias(AsmParser& p, std::string_view name) {
  const std::string key(name);
  // Removing an unknown synonym leaves the journal as it is.
  if (p.mnemonic_aliases.contains(key)) put_alias(p, key, std::nullopt);
}

void knowledge_add_macro_name(AsmParser& p, std::string upper_name) {
  // A name known before the block is not journaled, so it does not count as added by one of its
  // arms. The name must already be in upper case.
  if (p.macros.contains(upper_name)) return;
  if (p.journal.active()) {
    KnowledgeChange c;
    c.target = T::MacroName;
    c.key = upper_name;
    p.journal.changes.push_back(std::move(c));
  }
  p.macros.add(std::move(upper_name));
}

namespace {

// Collects the variables that a macro body may set. out.any means that the effects cannot be
// listed, and it ends the walk at every level, since the list is then of no use.
void collect_effects(const AsmParser& p, std::span<const AsmStatement> body, MacroEffects& out) {
  using Kind = StatementKindCode;
  for (const AsmStatement& s : body) {
    if (out.any) return;
    switch (s.kind) {
      case Kind::Equate:
        // An equate with a nonzero argument is not counted as setting a variable.
        if (s.argument != 0) break;
        [[fallthrough]];
      case Kind::Assign:
      case Kind::SetString: {
        const std::string_view name = definition_name(s);
        // A name with a backslash, such as "\1", is not usable as written, so the variable it
        // stands for cannot be listed.
        if (name.empty() || name.find('\\') != std::string_view::npos) {
          out.any = true;
        } else {
          // The second value records a leading dot and is later passed on as force_local when the
          // variable is forgotten.
          out.variables.emplace_back(std::string(name), name.front() == '.');
        }
        break;
      }
      case Kind::Instruction: {
        // A word that is no instruction is a further macro call.
        const auto* op = std::get_if<InstructionPayload>(&s.payload);
        if (op == nullptr || !is_instruction_name(p, ascii_uppercase(op->mnemonic))) out.any = true;
        break;
      }
      default: break;
    }
    // Nested bodies count as well. Loops are walked once, because only the names matter and not
    // how often they are set, and both sides of a conditional are taken because either may run.
    if (const auto* b = std::get_if<BodyPayload>(&s.payload)) collect_effects(p, b->body, out);
    if (const auto* irp = std::get_if<IrpPayload>(&s.payload)) collect_effects(p, irp->body, out);
    if (const auto* irpc = std::get_if<IrpcPayload>(&s.payload)) collect_effects(p, irpc->body, out);
    if (const auto* c = std::get_if<ConditionalPayload>(&s.payload); c && c->block) {
      collect_effects(p, c->block->then_body, out);
      collect_effects(p, c->block->else_body, out);
    }
  }
}

}  // namespace

void record_macro_effects(AsmParser& p, std::string_view upper_name, std::span<const AsmStatement> body) {
  if (upper_name.empty()) return;
  MacroEffects effects;
  collect_effects(p, body, effects);
  // A macro defined again replaces its earlier entry, so old effects do not add up with new ones.
  p.macro_effects.insert_or_assign(std::string(upper_name), std::move(effects));
}

// Drops the variables whose values can no longer be relied on after the macro has run. If its
// effects are listed, just those names go: a body that sets only COUNT leaves the other variables
// alone. Without a list, all string and number variables are forgotten.
void forget_macro_effects(AsmParser& p, std::string_view upper_name) {
  const auto it = p.macro_effects.find(upper_name);
  if (it != p.macro_effects.end() && !it->second.any) {
    for (const auto& [name, local] : it->second.variables) {
      // The list does not say whether a variable holds a number or a string, so it is removed from
      // both tables.
      knowledge_put_numeric_var(p, name, local, p.last_global, std::nullopt);
      knowledge_put_string_var(p, name, local, p.last_global, std::nullopt);
    }
    return;
  }
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  SetstrTables& t = guard.tables();
  // The keys are copied first, because put_number and put_string erase entries and would disturb a
  // loop over the table itself.
  std::vector<std::string> keys;
  for (const auto& entry : t.numbers) keys.push_back(entry.first);
  for (const std::string& key : keys) put_number(p, t, key, std::nullopt);
  keys.clear();
  for (const auto& entry : t.strings) keys.push_back(entry.first);
  for (const std::string& key : keys) put_string(p, t, key, std::nullopt);
}

void define_register_alias(AsmParser& p, std::string_view name, std::uint8_t code) {
  put_register(p, std::string(name), code);
}

KnowledgeSnapshot take_knowledge_snapshot(AsmParser& p) {
  KnowledgeSnapshot s;
  s.open = true;
  // Raising the count comes first and makes the setters journal from here on. The mark is the
  // current length: if an enclosing block has made 3 changes, this one starts at index 3 and never
  // undoes the first three.
  ++p.journal.open_blocks;
  s.mark = p.journal.changes.size();
  // Scope, last_global and the macro names are copied because undo_to does not bring them back.
  s.scope = p.scope;
  s.scope_uncertain = p.scope_uncertain;
  s.last_global = p.last_global;
  s.macros = p.macros;
  return s;
}

// Must run before the arm is rolled back, since it compares the journal with the current tables.
// An arm known to be false leaves no trace. A true arm is saved for replay, and for an unknown arm
// only what it may have changed is noted.
void close_knowledge_arm(AsmParser& p, KnowledgeSnapshot& s, StaticTruth truth) {
  if (!s.open || truth == StaticTruth::False) return;
  s.any_possible_arm = true;
  if (truth == StaticTruth::True) {
    KnowledgeSnapshot::Taken taken;
    SetstrGuard guard = lock_setstr_state(*p.setstr);
    const SetstrTables& t = guard.tables();
    // One entry per key with its value at the end of the arm: for X going from 1 to 2 to 3, the
    // redo list holds just X with 3. In these entries had_old means that the key exists at the
    // end, and without it the replay removes the key.
    for_each_touched(p, s.mark, [&](const KnowledgeChange& c) {
      KnowledgeChange now;
      now.target = c.target;
      now.key = c.key;
      switch (c.target) {
        case T::StringVar:
          if (const auto it = t.strings.find(c.key); it != t.strings.end()) {
            now.had_old = true;
            now.old_string = it->second;
          }
          break;
        case T::NumericVar:
          if (const auto it = t.numbers.find(c.key); it != t.numbers.end()) {
            now.had_old = true;
            now.old_number = it->second;
          }
          break;
        case T::MnemonicAlias:
          if (const auto it = p.mnemonic_aliases.find(c.key); it != p.mnemonic_aliases.end()) {
            now.had_old = true;
            now.old_text = it->second;
          }
          break;
        case T::RegisterAlias:
          if (const auto it = p.register_aliases.find(c.key); it != p.register_aliases.end()) {
            now.had_old = true;
            now.old_code = it->second;
          }
          break;
        case T::DefinedLabel: now.label = c.label; break;
        // Macro names are not replayed; the loop at the end of this function gathers them in
        // added_macros.
        case T::MacroName: return;
      }
      taken.redo.push_back(std::move(now));
    });
    taken.scope = p.scope;
    taken.scope_uncertain = p.scope_uncertain;
    taken.last_global = p.last_global;
    s.taken = std::move(taken);
  } else {
    // Unknown: the entry state keeps only what this arm left as it was.
    SetstrGuard guard = lock_setstr_state(*p.setstr);
    const SetstrTables& t = guard.tables();
    for_each_touched(p, s.mark, [&](const KnowledgeChange& c) {
      switch (c.target) {
        case T::StringVar: {
          // Only entries of the entry state can be narrowed away.
          const auto it = t.strings.find(c.key);
          // The first change of a key holds its entry value. If X was 1 and the arm leaves it at
          // 5, X is narrowed; if it is set to 5 and back to 1, it stays known. A variable created
          // in the arm had no old value and disappears with the undo.
          if (c.had_old && (it == t.strings.end() || !(it->second == c.old_string))) s.narrowed_strings.insert(c.key);
          break;
        }
        case T::NumericVar: {
          const auto it = t.numbers.find(c.key);
          if (c.had_old && (it == t.numbers.end() || it->second != c.old_number)) s.narrowed_numbers.insert(c.key);
          break;
        }
        case T::MnemonicAlias: {
          const auto it = p.mnemonic_aliases.find(c.key);
          if (c.had_old && (it == p.mnemonic_aliases.end() || it->second != c.old_text)) {
            s.narrowed_aliases.insert(c.key);
          }
          break;
        }
        case T::DefinedLabel:
          // The undo takes the label out of defined_labels, but uncertain_labels is not journaled,
          // so the mark made here outlives it.
          if (p.defined_labels.contains(c.label)) p.uncertain_labels.insert(c.label);
          break;
        case T::RegisterAlias:
        case T::MacroName: break;
      }
    });
    for (std::size_t i = s.mark; i < p.journal.changes.size(); ++i) {
      const KnowledgeChange& c = p.journal.changes[i];
      // This covers names that are new since the block opened and still known at the end of the
      // arm.
      if (c.target == T::MacroName && p.macros.contains(c.key) && !s.macros.contains(c.key)) {
        p.local_macros.insert(c.key);
      }
    }
    // Remembered for install_knowledge, which then treats the scope after the block as uncertain.
    if (p.scope != s.scope || p.scope_uncertain) s.scope_changed = true;
  }
  for (std::size_t i = s.mark; i < p.journal.changes.size(); ++i) {
    // Reached by true and unknown arms alike, so the names they add are kept after the block.
    const KnowledgeChange& c = p.journal.changes[i];
    if (c.target == T::MacroName && !s.macros.contains(c.key)) s.added_macros.insert(c.key);
  }
}

void restore_knowledge_for_next_arm(AsmParser& p, KnowledgeSnapshot& s) {
  if (!s.open) return;
  // The undo has to come first, because narrowing done before it would be rolled back as well.
  // Since the narrowed sets grow from arm to arm, a value that an earlier unknown arm changed
  // stays unknown in the later ones.
  undo_to(p, s.mark);
  apply_narrowing(p, s.narrowed_strings, s.narrowed_numbers, s.narrowed_aliases);
  p.macros = s.macros;
  p.scope = s.scope;
  p.scope_uncertain = s.scope_uncertain;
  p.last_global = s.last_global;
}

void install_knowledge(AsmParser& p, KnowledgeSnapshot& s) {
  if (!s.open) return;
  // Marks the snapshot as used, so a second call does nothing and open_blocks is lowered once.
  s.open = false;
  undo_to(p, s.mark);
  // If an arm was known to be true, its end state is replayed on the entry state and the narrowing
  // from other arms is left aside. Otherwise the entry state stays, minus what unknown arms may
  // have changed.
  if (s.taken) {
    {
      SetstrGuard guard = lock_setstr_state(*p.setstr);
      SetstrTables& t = guard.tables();
      for (KnowledgeChange& c : s.taken->redo) {
        switch (c.target) {
          case T::StringVar:
            // The replay goes through the put functions while the block still counts as open, so
            // an enclosing block finds these changes in the journal and can undo them in turn.
            put_string(p, t, c.key, c.had_old ? std::optional<StringValue>(std::move(c.old_string)) : std::nullopt);
            break;
          case T::NumericVar:
            put_number(p, t, c.key, c.had_old ? std::optional<std::int64_t>(c.old_number) : std::nullopt);
            break;
          default: break;
        }
      }
    }
    // Aliases and labels need no guard, so they are replayed after it has been released.
    for (KnowledgeChange& c : s.taken->redo) {
      switch (c.target) {
        case T::MnemonicAlias:
          put_alias(p, c.key, c.had_old ? std::optional<std::string>(std::move(c.old_text)) : std::nullopt);
          break;
        case T::RegisterAlias:
          put_register(p, c.key, c.had_old ? std::optional<std::uint8_t>(c.old_code) : std::nullopt);
          break;
        case T::DefinedLabel: insert_defined(p, c.label); break;
        default: break;
      }
    }
    p.scope = s.taken->scope;
    p.last_global = s.taken->last_global;
    p.scope_uncertain = s.taken->scope_uncertain;
  } else {
    apply_narrowing(p, s.narrowed_strings, s.narrowed_numbers, s.narrowed_aliases);
    p.scope = s.scope;
    p.last_global = s.last_global;
    // If an unknown arm moved the scope, local labels that follow are recorded as uncertain until
    // a global label opens a new scope.
    p.scope_uncertain = s.scope_uncertain || s.scope_changed;
  }
  if (s.any_possible_arm && !s.added_macros.empty()) {
    // The new names are added to those known at entry, whichever possible arm they came from.
    NameSet merged = s.macros.names();
    for (const std::string& n : s.added_macros) merged.insert(n);
    MacroSnapshot installed(std::move(merged));
    p.macros = std::move(installed);
    // The names stay changes of an enclosing block.
    for (const std::string& n : s.added_macros) {
      if (!s.macros.contains(n)) {
        KnowledgeChange c;
        c.target = T::MacroName;
        c.key = n;
        note(p, std::move(c));
      }
    }
  } else {
    p.macros = s.macros;
  }
  --p.journal.open_blocks;
  // The journal is emptied only when the outermost block closes, because the marks of enclosing
  // blocks are positions in it.
  if (!p.journal.active()) p.journal.changes.clear();
}

// Rolls a macro body back more strictly than a conditional: variables, register aliases and
// defined labels return to their entry state. What remains is that synonyms the body changed are
// forgotten and macro names it added are kept.
void install_after_macro_body(AsmParser& p, KnowledgeSnapshot& s) {
  if (!s.open) return;
  s.open = false;
  NameSet narrowed_aliases;
  // Has to run before the undo, while the synonyms still have the values the body gave them.
  for_each_touched(p, s.mark, [&](const KnowledgeChange& c) {
    if (c.target != T::MnemonicAlias || !c.had_old) return;
    const auto it = p.mnemonic_aliases.find(c.key);
    if (it == p.mnemonic_aliases.end() || it->second != c.old_text) narrowed_aliases.insert(c.key);
  });
  NameSet added;
  for (std::size_t i = s.mark; i < p.journal.changes.size(); ++i) {
    const KnowledgeChange& c = p.journal.changes[i];
    if (c.target == T::MacroName && !s.macros.contains(c.key)) added.insert(c.key);
  }
  undo_to(p, s.mark);
  // The empty sets leave strings and numbers at the entry values that the undo has just restored.
  apply_narrowing(p, {}, {}, narrowed_aliases);
  if (added.empty()) {
    p.macros = s.macros;
  } else {
    NameSet merged = s.macros.names();
    for (const std::string& n : added) merged.insert(n);
    p.macros = MacroSnapshot(std::move(merged));
    for (const std::string& n : added) {
      KnowledgeChange c;
      c.target = T::MacroName;
      c.key = n;
      // Journaled again, because the undo has cut the original entries and an enclosing block
      // still needs to see the names.
      note(p, std::move(c));
    }
  }
  --p.journal.open_blocks;
  if (!p.journal.active()) p.journal.changes.clear();
}

}  // namespace vq::assembler
