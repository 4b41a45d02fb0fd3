/*
 * Answers questions about parsed statements and expression trees: which expressions and bodies a
 * statement holds, which names or file paths an expression mentions, and which values its names
 * have now. The expression walks keep an explicit stack instead of recursing, and most of them go
 * through walk with a visitor that either stops at a hit or returns false to see the whole tree.
 * The collected pointers and spans refer into the statements passed in, so those must stay alive
 * and unchanged while the results are in use.
 */
#include "vq/assembler/statement_queries.hpp"

#include <algorithm>

#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

bool is_one_operand(ExprKind k) { return k == ExprKind::Unary || k == ExprKind::HighWord || k == ExprKind::LowByte; }

// Walks the operands of unary, one-operand and binary nodes, left before
// right; `visit` answers whether to stop the whole walk.
template <class Visit>
bool walk(const ExprNode& root, Visit&& visit) {
  std::vector<const ExprNode*> stack{&root};
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    if (visit(*n)) return true;
    if (is_one_operand(n->kind)) {
      if (n->left) stack.push_back(n->left.get());
    } else if (n->kind == ExprKind::Binary) {
      // The stack hands back the last entry first, so the right operand goes in before the left.
      // For a + b * c the visits run +, a, *, b, c.
      if (n->right) stack.push_back(n->right.get());
      if (n->left) stack.push_back(n->left.get());
    }
  }
  return false;
}

bool takes_one_text(const ExprNode& n) { return n.kind == ExprKind::MacroOperator && n.operand_count == 1; }

void collect_statement_expressions(const AsmStatement& s, std::vector<const ExprNode*>& out) {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, ExprListPayload>) {
          // Several statement kinds share one payload type, so the payload alone does not tell
          // whether its expressions count; the kind decides here and in the branches below.
          if (s.kind == K::Data || s.kind == K::Assert) {
            for (const ExprNode& e : p.values) out.push_back(&e);
          }
        } else if constexpr (std::is_same_v<P, InitPayload>) {
          for (const InitItem& item : p.items) out.push_back(&item.value);
        } else if constexpr (std::is_same_v<P, ExprPayload>) {
          if (s.kind == K::Reserve) out.push_back(&p.value);
        } else if constexpr (std::is_same_v<P, FillPayload>) {
          if (s.kind == K::ConstantBlock || s.kind == K::Align) {
            if (p.fill) out.push_back(&*p.fill);
            out.push_back(&p.amount);
          }
        } else if constexpr (std::is_same_v<P, NamedValuePayload>) {
          if (s.kind == K::Equate || s.kind == K::Assign) out.push_back(&p.value);
        } else if constexpr (std::is_same_v<P, BodyPayload>) {
          out.push_back(&p.value);
        } else if constexpr (std::is_same_v<P, ConditionalPayload>) {
          // A conditional whose condition carries no expression adds nothing.
          if (p.block && p.block->condition.value) out.push_back(&*p.block->condition.value);
        }
      },
      s.payload);
}

}  // namespace

// A conditional gives its then body before its else body, empty ones included. The body of a macro
// definition is not returned; statements_declare_name adds that one itself.
std::vector<std::span<const AsmStatement>> nested_bodies(const AsmStatement& s) {
  std::vector<std::span<const AsmStatement>> out;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, BodyPayload> || std::is_same_v<P, IrpPayload> ||
                      std::is_same_v<P, IrpcPayload>) {
          out.emplace_back(p.body);
        } else if constexpr (std::is_same_v<P, ConditionalPayload>) {
          if (p.block) {
            out.emplace_back(p.block->then_body);
            out.emplace_back(p.block->else_body);
          }
        }
      },
      s.payload);
  return out;
}

bool expression_uses_referenced(const ExprNode& expression) {
  return walk(expression, [](const ExprNode& n) {
    return n.kind == ExprKind::MacroOperator && n.macro_operator() == MacroOperatorKind::Referenced;
  });
}

bool expression_mentions_any(const ExprNode& expression, std::span<const std::string> names) {
  // Only unary and binary nodes are looked into: the high-word and low-byte
  // forms end the walk here.
  std::vector<const ExprNode*> stack{&expression};
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    // Only global names are compared, ignoring ASCII case; a local name of the same spelling is no
    // match.
    if (n->kind == ExprKind::GlobalName &&
        std::any_of(names.begin(), names.end(), [&](const std::string& name) { return equals_ascii_nocase(n->name, name); })) {
      return true;
    }
    if (n->kind == ExprKind::Unary) {
      if (n->left) stack.push_back(n->left.get());
    } else if (n->kind == ExprKind::Binary) {
      if (n->right) stack.push_back(n->right.get());
      if (n->left) stack.push_back(n->left.get());
    }
  }
  return false;
}

void collect_filesize_paths(const ExprNode& expression, std::vector<std::string>& paths) {
  walk(expression, [&](const ExprNode& n) {
    if (takes_one_text(n) && n.macro_operator() == MacroOperatorKind::Filesize) paths.emplace_back(n.name);
    // Returning false keeps the walk going to the end, so a path named twice is collected twice.
    return false;
  });
}

void collect_statement_filesize_paths(const AsmStatement& statement, std::vector<std::string>& paths) {
  std::vector<const ExprNode*> expressions;
  for_each_statement(std::span<const AsmStatement>(&statement, 1), [&](const AsmStatement& s) {
    expressions.clear();
    collect_statement_expressions(s, expressions);
    for (const ExprNode* e : expressions) collect_filesize_paths(*e, paths);
  });
}

// Values are filed under the node's source range, which is how recorded_constant finds them again
// during a replay. A name that is unknown or not absolute gets no record and so stays symbolic
// there.
void record_expression_symbol_values(Assembler& a, const ExprNode& expression, ReplayCapture& capture) {
  const bool dotted_l = dialect_features_for_options(a.options).gas_syntax != 0;
  const auto record = [&](const ExprNode& n, ExprValue::Kind kind, std::int64_t value) {
    capture.recorded_values.push_back({n.start, n.end, kind, value});
  };
  walk(expression, [&](const ExprNode& n) {
    if (n.kind == ExprKind::GlobalName) {
      const AsmSymbol* s = find_symbol(a.symbols, n.name);
      if (s != nullptr && s->section.tag == SymbolSection::kAbsolute && !is_pending_global(a.symbols, n.name)) {
        // The cast carries the sign into 64 bits: a symbol holding 0xFFFFFFFF is recorded as -1,
        // not 4294967295.
        record(n, ExprValue::Kind::Int, static_cast<std::int32_t>(s->value));
      }
    } else if (n.kind == ExprKind::LocalName) {
      // The scope is the one captured with the definition, since the assembler's current scope may
      // belong to a later label.
      const AsmSymbol* s = find_symbol(a.symbols, qualify_local_name(capture.scope, n.name, dotted_l));
      if (s != nullptr && s->section.tag == SymbolSection::kAbsolute) {
        record(n, ExprValue::Kind::Int, static_cast<std::int32_t>(s->value));
      }
    } else if (n.kind == ExprKind::MacroOperator) {
      const ExprValue v = eval_expr(new_eval_context(a, false), n);
      record(n, v.kind, v.value);
    }
    return false;
  });
}

void drop_statements_from(std::vector<AsmStatement>& statements, std::uint32_t offset) {
  std::vector<std::vector<AsmStatement>*> pending{&statements};
  while (!pending.empty()) {
    std::vector<AsmStatement>& list = *pending.back();
    pending.pop_back();
    // Erasing moves the statements that stay, so pointers to nested lists are taken only
    // afterwards. A REPT body is not entered: it stays whole when its statement starts before the
    // offset.
    std::erase_if(list, [&](const AsmStatement& s) { return s.start >= offset; });
    for (AsmStatement& s : list) {
      if (auto* c = std::get_if<ConditionalPayload>(&s.payload); c != nullptr && c->block) {
        pending.push_back(&c->block->then_body);
        pending.push_back(&c->block->else_body);
      }
    }
  }
}

std::uint8_t statement_emission_class(StatementKindCode kind) {
  const auto k = static_cast<unsigned>(kind);
  // The tests use the numeric values of the enumerators, so inserting or reordering entries of
  // StatementKindCode changes the class of existing kinds.
  if ((k >= 2 && k <= 6) || (k >= 15 && k <= 22) || k == 66 || k == 69 || k == 70) return 1;
  if (kind == K::BangInstruction || kind == K::Instruction) return 0;
  return 2;
}

}  // namespace vq::assembler
