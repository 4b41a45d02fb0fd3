/*
 * Sets up the state an assembly starts from and finds the section that output currently goes to.
 * Setup scans the statement tree twice, once for Equr names and once for an Opsyn, and both scans
 * recurse through the same walker so that bodies inside macros, loops and conditionals are
 * covered. The section lookup depends on the current section's tag first and on the plain section
 * kind only after that.
 */
#include "vq/assembler/assembler.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

// Calls `visit` for every statement of the nested bodies of `s` (not for
// `s` itself) until it answers true.
template <typename Visit>
bool any_nested(const AsmStatement& s, Visit&& visit) {
  // Stops at the first true answer. Only the direct bodies are walked here; a visitor that wants
  // the full depth calls the walker again on each inner statement, as both users below do.
  const auto any_of = [&](const std::vector<AsmStatement>& body) {
    for (const AsmStatement& inner : body) {
      if (visit(inner)) return true;
    }
    return false;
  };
  switch (s.kind) {
    case K::MacroDefinition:
      // A payload of another type or a null record counts as having no body, so the answer is
      // false.
      if (const auto* p = std::get_if<MacroDefinitionPayload>(&s.payload); p && p->record) return any_of(p->record->body);
      return false;
    case K::Repeat:
    case K::RepeatUntil:
    case K::While:
      if (const auto* p = std::get_if<BodyPayload>(&s.payload)) return any_of(p->body);
      return false;
    case K::Irp:
      if (const auto* p = std::get_if<IrpPayload>(&s.payload)) return any_of(p->body);
      return false;
    case K::Irpc:
      if (const auto* p = std::get_if<IrpcPayload>(&s.payload)) return any_of(p->body);
      return false;
    case K::Conditional:
      if (const auto* p = std::get_if<ConditionalPayload>(&s.payload); p && p->block) {
        return any_of(p->block->then_body) || any_of(p->block->else_body);
      }
      return false;
    default: return false;
  }
}

void collect_aliases(const AsmStatement& s, std::vector<std::string>& names, NameSet& seen) {
  if (s.kind == K::Equr) {
    std::string_view name;
    if (const auto* p = std::get_if<TextPayload>(&s.payload)) name = p->text;
    // The payload text has priority, and the label serves only when that text is absent or empty.
    if (name.empty() && s.label) name = s.label->name;
    // The set holds uppercase keys while the list keeps the spelling met first: Foo followed by
    // FOO yields the single entry Foo.
    if (!name.empty() && seen.insert(ascii_uppercase(name)).second) names.emplace_back(name);
  }
  any_nested(s, [&](const AsmStatement& inner) {
    collect_aliases(inner, names, seen);
    return false;
  });
}

}  // namespace

std::string_view reloc_kind_name(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32: return "Abs32";
    case AsmRelocKind::Abs16: return "Abs16";
    case AsmRelocKind::Abs8: return "Abs8";
    case AsmRelocKind::Pc32: return "Pc32";
    case AsmRelocKind::Pc16: return "Pc16";
    case AsmRelocKind::Pc8: return "Pc8";
    case AsmRelocKind::GstLink: return "GstLink";
    case AsmRelocKind::Sub16: return "Sub16";
  }
  return "Abs32";
}

// Answers for Opsyn alone, at any depth; Equr names do not make it true.
bool statements_define_alias(const AsmStatement& statement) {
  if (statement.kind == K::Opsyn) return true;
  return any_nested(statement, [](const AsmStatement& inner) { return statements_define_alias(inner); });
}

std::vector<std::string> collect_declared_alias_names(std::span<const AsmStatement> statements) {
  std::vector<std::string> names;
  NameSet seen;
  for (const AsmStatement& s : statements) collect_aliases(s, names, seen);
  return names;
}

Assembler new_assembler(const vq::fs::FileSystem& file_system, std::span<const AsmStatement> statements,
                        std::string_view source_text, std::string_view source_name, const AsmOptions& options,
                        std::vector<std::filesystem::path> include_list) {
  Assembler a;
  a.options = options;
  a.initial_options = options;
  a.macros.lowercase_args = options.lowercase_macro_args;
  // Only the address is kept, so the file system must outlive the assembler.
  a.file_system = &file_system;
  a.statements = statements;
  a.source_text = std::string(source_text);
  a.current_source_text = a.source_text;
  a.source_name = std::string(source_name);
  // The copy has to come before the move on the next line, which leaves the parameter without a
  // dependable value.
  a.include_list_copy = include_list;
  a.include_list = std::move(include_list);
  a.declared_alias_names = collect_declared_alias_names(statements);
  for (const AsmStatement& s : statements) {
    if (statements_define_alias(s)) {
      a.aliases_present = true;
      break;
    }
  }
  return a;
}

void assembler_internal_stop(std::string_view what) {
  // A string view need not end in a zero byte, so the length is passed as the precision.
  std::fprintf(stderr, "internal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

AsmSection& current_section_ref(Assembler& a) {
  // With tag 1 the section kind is not consulted. The index is checked first because indexing past
  // the end would be undefined, and a bad index aborts.
  if (a.current_section.tag == 1) {
    if (a.current_section.index >= a.named_sections.size()) {
      assembler_internal_stop("the current section selects a named section that does not exist");
    }
    return a.named_sections[static_cast<std::size_t>(a.current_section.index)].section;
  }
  switch (a.current_kind) {
    case 1: return a.data;
    case 2: return a.bss;
    default: return a.text;
  }
}

// The cast only lets both overloads share one lookup, which itself modifies nothing.
const AsmSection& current_section_ref(const Assembler& a) { return current_section_ref(const_cast<Assembler&>(a)); }

}  // namespace vq::assembler
