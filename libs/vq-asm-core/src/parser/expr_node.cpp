/*
 * Builds, copies and frees the nodes of an expression tree. The factory functions take operands by
 * value and move them to the heap, so a node owns its whole subtree through left and right. The
 * destructor and clone_expr_node both walk the tree with a list of pending nodes instead of
 * recursion, so a deeply nested expression does not use up the call stack.
 */
#include "vq/assembler/expr_node.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vq::assembler {

namespace {

// Every field but the operands.
ExprNode copy_fields(const ExprNode& n) {
  // The operands of c stay null here, and clone_expr_node fills them in. A field added to ExprNode
  // must be added below too, or clones lose it.
  ExprNode c;
  c.kind = n.kind;
  c.op = n.op;
  c.operand_count = n.operand_count;
  c.direction = n.direction;
  c.start = n.start;
  c.end = n.end;
  c.local_number = n.local_number;
  c.int_value = n.int_value;
  c.float_value = n.float_value;
  c.name = n.name;
  c.name2 = n.name2;
  c.label = n.label;
  c.bytes = n.bytes;
  return c;
}

}  // namespace

ExprNode::~ExprNode() {
  // Leaves return before the vector is set up. Nodes freed by the loop below also leave here,
  // because their operands have already been moved out.
  if (!left && !right) return;
  // The operands are taken out one by one, each emptied of its own before
  // it is freed, so that no destructor runs inside another.
  std::vector<std::unique_ptr<ExprNode>> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    std::unique_ptr<ExprNode> n = std::move(pending.back());
    pending.pop_back();
    if (n->left) pending.push_back(std::move(n->left));
    if (n->right) pending.push_back(std::move(n->right));
  }
}

ExprNode ExprNode::int_literal(std::int64_t value, std::uint32_t start, std::uint32_t end) {
  ExprNode n;
  n.kind = ExprKind::IntLiteral;
  n.int_value = value;
  n.start = start;
  n.end = end;
  return n;
}

ExprNode ExprNode::leaf(ExprKind kind, std::uint32_t start, std::uint32_t end) {
  ExprNode n;
  n.kind = kind;
  n.start = start;
  n.end = end;
  return n;
}

ExprNode ExprNode::named(ExprKind kind, std::string_view name, std::uint32_t start, std::uint32_t end) {
  ExprNode n = leaf(kind, start, end);
  n.name = name;
  return n;
}

ExprNode ExprNode::unary(UnaryOp op, ExprNode operand, std::uint32_t start) {
  ExprNode n = wrap(ExprKind::Unary, std::move(operand), start);
  // wrap knows only the kind, so the operator is filled in afterwards.
  n.op = static_cast<std::uint8_t>(op);
  return n;
}

ExprNode ExprNode::wrap(ExprKind kind, ExprNode operand, std::uint32_t start) {
  ExprNode n;
  n.kind = kind;
  // The span covers both the operator position and the operand, whichever comes first. With an
  // operand at 5 to 9, start 4 gives 4 to 9, and start 12 gives 5 to 12. It is worked out before
  // the operand is moved away below.
  n.start = std::min(start, operand.start);
  n.end = std::max(start, operand.end);
  n.left = std::make_unique<ExprNode>(std::move(operand));
  return n;
}

ExprNode ExprNode::binary(BinaryOp op, ExprNode l, ExprNode r) {
  ExprNode n;
  n.kind = ExprKind::Binary;
  n.op = static_cast<std::uint8_t>(op);
  // Both spans are read before the moves below empty l and r.
  n.start = std::min(l.start, r.start);
  n.end = std::max(l.end, r.end);
  n.left = std::make_unique<ExprNode>(std::move(l));
  n.right = std::make_unique<ExprNode>(std::move(r));
  return n;
}

ExprNode clone_expr_node(const ExprNode& node) {
  ExprNode root = copy_fields(node);
  // Each pair holds a source node and its copy, whose own fields are done but whose operands are
  // still missing. The copies live on the heap, so the raw pointers stay good while the list
  // grows.
  std::vector<std::pair<const ExprNode*, ExprNode*>> pending{{&node, &root}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (from->left) {
      to->left = std::make_unique<ExprNode>(copy_fields(*from->left));
      pending.emplace_back(from->left.get(), to->left.get());
    }
    if (from->right) {
      to->right = std::make_unique<ExprNode>(copy_fields(*from->right));
      pending.emplace_back(from->right.get(), to->right.get());
    }
  }
  return root;
}

}  // namespace vq::assembler
