// The next-label scan: for each one-operand instruction that names a label,
// a look along the same statement list, past what neither emits nor moves
// the location, for that label's definition.
#include "vq/assembler/next_label.hpp"

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

enum class Role : std::uint8_t { Stop, Transparent, Passable };

Role role_of(K kind) {
  const auto n = static_cast<unsigned>(kind);
  if (n <= 6 || (n >= 15 && n <= 21) || n == 40 || (n >= 46 && n <= 51) || n == 53 || n == 63 || n == 66 ||
      (n >= 69 && n <= 71)) {
    return Role::Stop;
  }
  if ((n >= 10 && n <= 13) || (n >= 37 && n <= 39)) return Role::Transparent;
  return Role::Passable;
}

// Each nested body of a statement, mutable or not.
template <typename Statement, typename Visit>
void for_each_body(Statement& s, Visit&& visit) {
  switch (s.kind) {
    case K::MacroDefinition:
      if (auto* p = std::get_if<MacroDefinitionPayload>(&s.payload); p != nullptr && p->record) visit(p->record->body);
      break;
    case K::Repeat:
    case K::RepeatUntil:
    case K::While:
      if (auto* p = std::get_if<BodyPayload>(&s.payload)) visit(p->body);
      break;
    case K::Irp:
      if (auto* p = std::get_if<IrpPayload>(&s.payload)) visit(p->body);
      break;
    case K::Irpc:
      if (auto* p = std::get_if<IrpcPayload>(&s.payload)) visit(p->body);
      break;
    case K::Conditional:
      if (auto* p = std::get_if<ConditionalPayload>(&s.payload); p != nullptr && p->block) {
        visit(p->block->then_body);
        visit(p->block->else_body);
      }
      break;
    default: break;
  }
}

bool has_bodies(K kind) {
  return kind == K::MacroDefinition || kind == K::Repeat || kind == K::RepeatUntil || kind == K::While ||
         kind == K::Irp || kind == K::Irpc || kind == K::Conditional;
}

// The single name the one operand of an instruction is, when it is one.
const ExprNode* single_name_target(const AsmStatement& s) {
  if (s.kind != K::Instruction) return nullptr;
  const auto* insn = std::get_if<InstructionPayload>(&s.payload);
  if (insn == nullptr || insn->operands.size() != 1) return nullptr;
  const AsmOperand& op = insn->operands.front();
  if ((op.kind != OperandKind::AbsShort && op.kind != OperandKind::Absolute) || !op.expr) return nullptr;
  const ExprNode& e = *op.expr;
  return e.kind == ExprKind::GlobalName || e.kind == ExprKind::LocalName ? &e : nullptr;
}

enum class Look : std::uint8_t { Match, Stop, Continue };

bool further_label_is(const AsmStatement& t, std::string_view name, bool local) {
  for (const AsmLabel& l : t.extra_labels) {
    if (l.is_local == local && l.name == name) return true;
  }
  return false;
}

bool label_only(const AsmStatement& t) { return t.kind == K::Empty; }

Look look_for_local(const AsmStatement& t, std::string_view name, const MacroNameSet& macros) {
  if (!t.label) return further_label_is(t, name, true) ? Look::Match : Look::Continue;
  if (!t.label->is_local) return Look::Stop;  // a global label closes the local scope
  if (label_only(t) && macros.contains(std::string(t.label->name))) return Look::Stop;
  if (t.label->name == name) return Look::Match;
  return further_label_is(t, name, true) ? Look::Match : Look::Continue;
}

Look look_for_global(const AsmStatement& t, std::string_view name, const MacroNameSet& macros) {
  if (label_only(t) && t.label && t.label->is_local && macros.contains(std::string(t.label->name))) {
    return Look::Stop;
  }
  if (t.label && !t.label->is_local && t.label->name == name) return Look::Match;
  return further_label_is(t, name, false) ? Look::Match : Look::Continue;
}

}  // namespace

void collect_macro_names(std::span<const AsmStatement> statements, MacroNameSet& names) {
  for (const AsmStatement& s : statements) {
    if (s.kind == K::MacroDefinition) {
      if (const auto* p = std::get_if<MacroDefinitionPayload>(&s.payload); p != nullptr && p->record) {
        names.insert(std::string(p->record->name));
      }
      if (s.label) names.insert(std::string(s.label->name));
    }
    for_each_body(s, [&](const std::vector<AsmStatement>& body) { collect_macro_names(body, names); });
  }
}

void mark_next_label_targets(std::span<AsmStatement> statements, const MacroNameSet& macros) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    AsmStatement& s = statements[i];
    if (has_bodies(s.kind)) {
      for_each_body(s, [&](std::vector<AsmStatement>& body) { mark_next_label_targets(body, macros); });
      continue;
    }
    const ExprNode* target = single_name_target(s);
    if (target == nullptr) continue;
    const bool local = target->kind == ExprKind::LocalName;
    for (std::size_t j = i + 1; j < statements.size(); ++j) {
      const AsmStatement& t = statements[j];
      const Role role = role_of(t.kind);
      if (role == Role::Transparent) continue;
      const Look look = local ? look_for_local(t, target->name, macros) : look_for_global(t, target->name, macros);
      if (look == Look::Match) {
        std::get<InstructionPayload>(s.payload).targets_next = 1;
        break;
      }
      if (look == Look::Stop || role == Role::Stop) break;
    }
  }
}

void scan_label_references(std::span<AsmStatement> statements) {
  MacroNameSet macros;
  collect_macro_names(statements, macros);
  mark_next_label_targets(statements, macros);
}

bool list_defines_alias(std::span<const AsmStatement> statements) {
  for (const AsmStatement& s : statements) {
    if (statements_define_alias(s)) return true;
  }
  return false;
}

}  // namespace vq::assembler
