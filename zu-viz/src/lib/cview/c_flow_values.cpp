/*
 * Builds, narrows and measures symbolic values without touching any path state. Each function
 * works on its arguments alone and returns a new value or number.
 */
#include "cview/c_flow_values.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zuviz {

std::uint32_t width_mask(std::uint8_t bytes) {
  if (bytes == 1) return 0xFFu;
  if (bytes == 2) return 0xFFFFu;
  return 0xFFFFFFFFu;
}

SymbolicValue tracked_value(SymbolicValueKind kind, std::uint8_t bytes, std::uint32_t at) {
  return SymbolicValue{std::move(kind), bytes, {at}};
}

SymbolicValue add_evidence(SymbolicValue value, std::uint32_t at) {
  auto& evidence = value.evidence;
  // Removing first means a repeated address frees its own place, so no older entry is dropped for
  // it.
  evidence.remove(at);
  if (evidence.full()) evidence.drop_oldest();
  evidence.push_back(at);
  return value;
}

SymbolicValue value_at_width(const SymbolicValue& value, std::uint8_t bytes) {
  const std::uint8_t own = value.bytes;
  if (own < bytes) return SymbolicValue{SymUnknown{}, bytes, {}};
  SymbolicValue result = value;
  result.bytes = bytes;
  if (own == bytes) {
    // Drops bits above the width, so constants that are equal at this width also compare equal.
    if (auto* c = std::get_if<SymConstant>(&result.kind)) c->value &= width_mask(bytes);
    return result;
  }
  // The low-order bytes sit at the end of the wider value: a long at entry offset 8 seen as a word
  // starts at 10.
  const std::uint8_t skip = static_cast<std::uint8_t>(own - bytes);
  if (std::holds_alternative<SymSymbolicAddress>(result.kind) ||
      std::holds_alternative<SymStackAddress>(result.kind)) {
    return SymbolicValue{SymUnknown{}, bytes, {}};
  }
  if (const auto* a = std::get_if<SymAddress>(&result.kind)) {
    // Part of an address is just a number: $12345678 at width 2 becomes the constant $5678.
    result.kind = SymConstant{a->address & width_mask(bytes)};
  } else if (auto* s = std::get_if<SymEntryStack>(&result.kind)) {
    s->offset += skip;
  } else if (auto* m = std::get_if<SymMemory>(&result.kind)) {
    m->address += skip;  // wraps modulo 2^32 as a guest address does
  } else if (auto* c = std::get_if<SymConstant>(&result.kind)) {
    c->value &= width_mask(bytes);
  }
  // Kinds not handled above, such as entry registers and dereferences, keep their kind and change
  // only in width.
  return result;
}

std::size_t expression_depth(const SymbolicValue& value) {
  // Depth first with an explicit stack: each entry is a node and the number
  // of dereference and arithmetic levels above it.
  std::vector<std::pair<const SymbolicValue*, std::size_t>> pending{{&value, 0}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    // Copied out, because the pop and the later pushes would invalidate a reference into the
    // vector.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (const auto* d = std::get_if<SymDereference>(&node->kind)) {
      pending.emplace_back(&*d->pointer, depth + 1);
    } else if (const auto* op = std::get_if<SymArithmetic>(&node->kind)) {
      pending.emplace_back(&*op->left, depth + 1);
      pending.emplace_back(&*op->right, depth + 1);
    } else {
      // Only leaves need measuring, as an inner node always has a deeper child.
      deepest = std::max(deepest, depth);
    }
  }
  return deepest;
}

}  // namespace zuviz
