/*
 * Handles the lifetime of statement trees and reads a statement's position and defined name.
 * Statements own nested bodies inside their payload, and the destructor empties these through a
 * work list instead of recursion. take_children and has_children must therefore cover the same
 * payload types.
 */
#include "vq/assembler/statement.hpp"

#include <utility>

namespace vq::assembler {

namespace {

// The explicit clear matters: moved-from statements would still count as elements, and
// has_children would go on reporting a body.
void move_all(std::vector<AsmStatement>& from, std::vector<AsmStatement>& to) {
  for (AsmStatement& s : from) to.push_back(std::move(s));
  from.clear();
}

// The statements nested in `s`, taken out of it.
void take_children(AsmStatement& s, std::vector<AsmStatement>& out) {
  std::visit(
      [&](auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BodyPayload> || std::is_same_v<T, IrpPayload> ||
                      std::is_same_v<T, IrpcPayload>) {
          move_all(p.body, out);
        } else if constexpr (std::is_same_v<T, MacroDefinitionPayload>) {
          if (p.record) move_all(p.record->body, out);
        } else if constexpr (std::is_same_v<T, ConditionalPayload>) {
          if (p.block) {
            move_all(p.block->then_body, out);
            move_all(p.block->else_body, out);
          }
        }
      },
      s.payload);
}

bool has_children(const AsmStatement& s) {
  return std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BodyPayload> || std::is_same_v<T, IrpPayload> ||
                      std::is_same_v<T, IrpcPayload>) {
          return !p.body.empty();
        } else if constexpr (std::is_same_v<T, MacroDefinitionPayload>) {
          return p.record != nullptr && !p.record->body.empty();
        } else if constexpr (std::is_same_v<T, ConditionalPayload>) {
          return p.block != nullptr && (!p.block->then_body.empty() || !p.block->else_body.empty());
        } else {
          return false;
        }
      },
      s.payload);
}

}  // namespace

AsmStatement::AsmStatement() = default;
AsmStatement::AsmStatement(StatementKindCode k, std::uint32_t s, std::uint32_t e) : kind(k), start(s), end(e) {}
AsmStatement::AsmStatement(AsmStatement&&) noexcept = default;
AsmStatement& AsmStatement::operator=(AsmStatement&&) noexcept = default;

AsmStatement::~AsmStatement() {
  // Leaf statements leave here without setting up the list. The same test ends the destruction of
  // a statement whose children were already taken.
  if (!has_children(*this)) return;
  // Bodies nest as deep as the source nests them: each statement is
  // emptied of its own before it is freed.
  std::vector<AsmStatement> pending;
  take_children(*this, pending);
  while (!pending.empty()) {
    AsmStatement s = std::move(pending.back());
    pending.pop_back();
    // The children join the list before s is freed at the end of this turn, so its own destructor
    // finds nothing nested. A chain of 1000 nested blocks is thus freed in 1000 turns, not 1000
    // nested destructor calls.
    take_children(s, pending);
  }
}

// A label takes precedence, so positions point at the start of a labelled line's label rather than
// at its operation.
SourceSpan statement_position(const AsmStatement& s) {
  if (s.label) return {s.label->start, s.label->end};
  return {s.start, s.end};
}

// Looks for the name in the payload first. The kind is checked too, because a payload type alone
// does not show that the statement defines a name; if nothing is found, the label's name is used,
// or an empty view without a label.
std::string_view definition_name(const AsmStatement& s) {
  std::string_view name;
  if (const auto* v = std::get_if<NamedValuePayload>(&s.payload)) {
    if (s.kind == StatementKindCode::Equate || s.kind == StatementKindCode::Assign) name = v->name;
  } else if (const auto* t = std::get_if<SetStringPayload>(&s.payload)) {
    name = t->name;
  } else if (const auto* e = std::get_if<TextPayload>(&s.payload)) {
    if (s.kind == StatementKindCode::Equr) name = e->text;
  }
  if (name.empty() && s.label) return s.label->name;
  return name;
}

}  // namespace vq::assembler
