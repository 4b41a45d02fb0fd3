/*
 * Builds the calling contract of a recognised library routine, then weakens it to what the
 * evidence supports. For a byte match, the chosen signature's contract is the start and the
 * strongest matches are folded into it one by one; a location, type or profile value that differs
 * once is dropped and cannot return in a later fold. For a symbol name, a supplied ABI keeps the
 * library contract whole, and without one the compiler-dependent parts are blanked.
 */
#include "cview/library_contracts.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace zuviz {
namespace {

// An unset side counts as disagreement: 2 and 2 give 2, while 2 and 4, or 2 and unset, give
// nothing.
template <typename T>
std::optional<T> shared_value(const std::optional<T>& a, const std::optional<T>& b) {
  return a && b && *a == *b ? a : std::nullopt;
}

// The facts of two compilers' profiles that both fix alike.
AbiProfile shared_profile(const AbiProfile& base, const AbiProfile& other) {
  AbiProfile p;
  p.name = std::string(kSharedAbiName);
  p.int_bytes = shared_value(base.int_bytes, other.int_bytes);
  p.stack_alignment = shared_value(base.stack_alignment, other.stack_alignment);
  p.minimum_stack_slot = shared_value(base.minimum_stack_slot, other.minimum_stack_slot);
  p.scalar_registers = shared_value(base.scalar_registers, other.scalar_registers);
  p.pointer_registers = shared_value(base.pointer_registers, other.pointer_registers);
  p.helper_scalar_registers = shared_value(base.helper_scalar_registers, other.helper_scalar_registers);
  p.pure_c_results = false;
  return p;
}

bool register_before(const Register& a, const Register& b) {
  if (a.bank != b.bank) return a.bank < b.bank;  // D, then A, then FP
  return a.number < b.number;
}

// Both lists together, in register order, each register once.
std::vector<Register> clobber_union(const std::vector<Register>& a, const std::vector<Register>& b) {
  std::vector<Register> out(a);
  out.insert(out.end(), b.begin(), b.end());
  // The sort must come first, since std::unique drops only neighbouring duplicates: {D0, A0} and
  // {D1, A0} end as D0, D1, A0.
  std::sort(out.begin(), out.end(), register_before);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void fold_match(FunctionContract& base, const FunctionContract& c) {
  if (base.abi != c.abi) base.abi = shared_profile(base.abi, c.abi);
  if (base.result != c.result) base.result = ValueLocation{};
  if (base.result_type != c.result_type) base.result_type = CTypeUnknown{};
  if (!base.parameters || !c.parameters || base.parameters->size() != c.parameters->size()) {
    // Without equal counts the parameters cannot be paired by index, so the whole list goes, and
    // its absence makes later folds take this branch too.
    base.parameters.reset();
  } else {
    for (std::size_t i = 0; i < base.parameters->size(); ++i) {
      ContractParameter& mine = (*base.parameters)[i];
      const ContractParameter& theirs = (*c.parameters)[i];
      if (mine.location != theirs.location) mine.location = ValueLocation{};
      if (mine.ty != theirs.ty) mine.ty = CTypeUnknown{};
    }
  }
  // Clobbers widen where other facts narrow: a register that one candidate changes has to count as
  // changed. An absent list means unknown, and a union with unknown is unknown too.
  if (!base.clobbers || !c.clobbers) {
    base.clobbers.reset();
  } else {
    base.clobbers = clobber_union(*base.clobbers, *c.clobbers);
  }
  base.preserves_stack = base.preserves_stack && c.preserves_stack;
}

}  // namespace

FunctionContract contract_from_signature_matches(std::span<const std::uint8_t> run, const LibrarySignature& chosen,
                                                 const std::optional<AbiProfile>& abi,
                                                 std::span<const LibrarySignature> table,
                                                 const PrototypeSource& prototypes) {
  FunctionContract base = contract_for_library_routine(chosen, chosen.variant, abi, prototypes);
  for (const LibrarySignature* m : collect_longest_signature_matches(run, true, false, table)) {
    fold_match(base, contract_for_library_routine(*m, m->variant, abi, prototypes));
  }
  base.source = std::string(kByteProvedSource);
  return base;
}

FunctionContract contract_from_symbol_name(const LibrarySignature& signature, const std::optional<AbiProfile>& abi,
                                           const PrototypeSource& prototypes) {
  FunctionContract c = contract_for_library_routine(signature, signature.variant, abi, prototypes);
  if (abi) return c;
  c.abi = unknown_c_abi_profile();
  if (c.parameters) {
    for (ContractParameter& p : *c.parameters) {
      p.location = ValueLocation{};
      // The number of parameters and the pointer types survive; other parameter types, floating
      // ones included, become unknown.
      if (!std::holds_alternative<CTypePointer>(p.ty)) p.ty = CTypeUnknown{};
    }
  }
  if (std::holds_alternative<CTypeInteger>(c.result_type)) c.result_type = CTypeUnknown{};
  c.result = ValueLocation{};
  c.clobbers.reset();
  // False here means that balance is not proved, not that the routine is known to unbalance the
  // stack.
  c.preserves_stack = false;
  c.source = std::string(kNameOnlySource);
  return c;
}

}  // namespace zuviz
