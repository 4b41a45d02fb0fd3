// The body tests of the REPT records, which the replay of REPT blocks
// defines; each body here is the least its definition allows until then.
#include "vq/assembler/rept_records.hpp"

namespace vq::assembler {

bool is_definition_only(const AsmStatement&) {
  // PENDING: the definition-only test of the REPT replay replaces this
  // answer; until then no body is recorded as one of definitions.
  return false;
}

bool is_layout_independent(const Assembler&, std::span<const AsmStatement>, std::int64_t) {
  // PENDING: the layout-independence test of the REPT replay replaces this
  // answer; until then every body leaves a REPT record for the layout
  // driver.
  return false;
}

}  // namespace vq::assembler
