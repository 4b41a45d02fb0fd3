#include "cview/callee_stack_contract.hpp"

#include <variant>
#include <vector>

namespace zuviz {
namespace {

// Whether some stack parameter holds all `width` bytes at `offset`.
bool slot_is_covered(const std::vector<ContractParameter>& parameters, std::int64_t offset, std::uint8_t width) {
  for (const ContractParameter& p : parameters) {
    const auto* s = std::get_if<LocationStack>(&p.location.where);
    if (s == nullptr) continue;
    const std::int64_t from = s->offset;
    // offset + width <= from + bytes, written so that no sum can overflow.
    if (from <= offset && offset <= from + s->bytes - width) return true;
  }
  return false;
}

}  // namespace

AbiProfile callee_stack_layout_profile(std::uint8_t int_bytes) {
  AbiProfile p;
  p.name = "callee-observed stack layout; compiler unknown";
  p.int_bytes = int_bytes;
  p.stack_alignment = 2;
  p.minimum_stack_slot = 2;
  p.scalar_registers = 0;
  p.pointer_registers = 0;
  p.helper_scalar_registers = 2;
  p.pure_c_results = false;
  p.fpu_results = false;
  p.multiple_register_results = false;
  return p;
}

std::optional<FunctionContract> contract_from_callee_stack_layout(const LibrarySignature& signature,
                                                                  const FunctionContract& reference,
                                                                  const RoutineFlow& flow,
                                                                  std::span<const IncomingSlot> slots,
                                                                  std::uint8_t int_bytes,
                                                                  const PrototypeSource& prototypes) {
  FunctionContract candidate =
      contract_for_library_routine(signature, 0, callee_stack_layout_profile(int_bytes), prototypes);
  candidate.result = reference.result;
  // Registers changed on the way out say nothing reliable about a routine
  // that does not return with its stack balanced.
  if (flow.preserves_stack) {
    candidate.clobbers = flow.may_clobber;
  } else {
    candidate.clobbers.reset();
  }
  candidate.preserves_stack = flow.preserves_stack;
  if (!candidate.parameters) return std::nullopt;
  for (const auto& [offset, width] : slots) {
    if (!slot_is_covered(*candidate.parameters, offset, width)) return std::nullopt;
  }
  return candidate;
}

}  // namespace zuviz
