// The body tests of the REPT records.
#include "vq/assembler/rept_records.hpp"

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/replay.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

bool has_labels(const AsmStatement& s) { return s.label.has_value() || !s.extra_labels.empty(); }

bool independent(const Assembler& a, std::span<const AsmStatement> body, std::uint32_t depth) {
  if (depth >= kMaxBodyDepth) return false;
  for (const AsmStatement& s : body) {
    if (is_definition_only(a, s)) continue;
    if (has_labels(s)) return false;
    switch (s.kind) {
      // Neither bytes nor a place: a comment, a message, the end.
      case K::Comment:
      case K::Print:
      case K::End: continue;
      case K::Conditional: {
        const auto* p = std::get_if<ConditionalPayload>(&s.payload);
        if (p == nullptr || !p->block) return false;
        if (!independent(a, p->block->then_body, depth + 1) || !independent(a, p->block->else_body, depth + 1)) {
          return false;
        }
        continue;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

bool is_definition_only(const Assembler& a, const AsmStatement& statement) {
  return rept_body_is_deferrable(a, std::span<const AsmStatement>(&statement, 1));
}

// The count does not matter: a body that changes nothing the layout reads
// leaves it alone however often it runs.
bool is_layout_independent(const Assembler& a, std::span<const AsmStatement> body, std::int64_t) {
  return independent(a, body, 0);
}

}  // namespace vq::assembler
