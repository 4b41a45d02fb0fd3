// Read-only walks over expression trees and statement lists, and the one
// walk that removes statements. Every walk keeps its own stack: a flat
// chain such as 1+2+3+... is as deep as it is long, and nested bodies are
// as deep as the source makes them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Whether the expression uses ^^REFERENCED outside a function's argument.
bool expression_uses_referenced(const ExprNode& expression);
// Whether a global name of the expression is one of `names`, letter case
// ignored; function arguments and local names never count.
bool expression_mentions_any(const ExprNode& expression, std::span<const std::string> names);
// The path texts of its ^^FILESIZE functions, left to right.
void collect_filesize_paths(const ExprNode& expression, std::vector<std::string>& paths);
// The same over the expressions a statement holds, its bodies included.
void collect_statement_filesize_paths(const AsmStatement& statement, std::vector<std::string>& paths);
// The values the expression's absolute names and functions have now, into
// the capture.
void record_expression_symbol_values(Assembler& a, const ExprNode& expression, ReplayCapture& capture);

// For every labelled statement, loop and conditional bodies included, whose
// start offset is a key of `positions`: label -> the mapped value, a later
// one replacing an earlier.
template <class Value>
void collect_labels_at_positions(std::span<const AsmStatement> statements,
                                 const std::unordered_map<std::uint32_t, Value>& positions,
                                 std::map<std::string, Value>& names);

// Removes every statement that starts at or after `offset`, in the bodies of
// conditional blocks too.
void drop_statements_from(std::vector<AsmStatement>& statements, std::uint32_t offset);

// 1 data, space and alignment, 0 instructions, 2 the rest.
std::uint8_t statement_emission_class(StatementKindCode kind);

// The bodies a statement holds, in source order: loop bodies, IRP and IRPC
// bodies, and both parts of a conditional block.
std::vector<std::span<const AsmStatement>> nested_bodies(const AsmStatement& statement);

// Calls `visit` on every statement of the list and of the bodies inside,
// each statement before its bodies, in source order.
template <class Visit>
void for_each_statement(std::span<const AsmStatement> statements, Visit&& visit) {
  struct Frame {
    std::span<const AsmStatement> list;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{statements, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.list.size()) {
      stack.pop_back();
      continue;
    }
    const AsmStatement& s = top.list[top.next++];
    visit(s);
    const std::vector<std::span<const AsmStatement>> bodies = nested_bodies(s);
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) stack.push_back({*it, 0});
  }
}

template <class Value>
void collect_labels_at_positions(std::span<const AsmStatement> statements,
                                 const std::unordered_map<std::uint32_t, Value>& positions,
                                 std::map<std::string, Value>& names) {
  for_each_statement(statements, [&](const AsmStatement& s) {
    if (!s.label) return;
    const auto it = positions.find(s.start);
    if (it != positions.end()) names.insert_or_assign(std::string(s.label->name), it->second);
  });
}

}  // namespace vq::assembler
