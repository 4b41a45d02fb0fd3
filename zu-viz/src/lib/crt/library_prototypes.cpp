#include "crt/library_prototypes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zuviz {
namespace {

// The registers a profile may hand out for arguments: D0-D7, and A0-A6
// (A7 is the stack pointer).
constexpr std::uint8_t kDataArgumentRegisters = 8;
constexpr std::uint8_t kAddressArgumentRegisters = 7;
// The return address sits at the callee's stack pointer on entry.
constexpr std::uint32_t kFirstStackArgument = 4;
constexpr std::uint8_t kPointerBytes = 4;

std::string_view prototype_key(std::string_view name) {
  while (!name.empty() && (name.front() == '_' || name.front() == '@')) name.remove_prefix(1);
  return name;
}

// The type as the profile fixes it: an `int` takes the profile's width.
CType laid_out_type(const CType& ty, const AbiProfile& abi) {
  if (const auto* i = std::get_if<CTypeInteger>(&ty); i != nullptr && !i->bytes && abi.int_bytes) {
    return CTypeInteger{abi.int_bytes, i->is_signed};
  }
  return ty;
}

// The bytes a value of the type takes as an argument; none when unknown.
std::optional<std::uint32_t> argument_bytes(const CType& ty, bool promoted, const AbiProfile& abi) {
  if (const auto* i = std::get_if<CTypeInteger>(&ty)) {
    if (!i->bytes) return std::nullopt;
    if (promoted && abi.int_bytes && *i->bytes < *abi.int_bytes) return *abi.int_bytes;
    return *i->bytes;
  }
  if (std::holds_alternative<CTypePointer>(ty)) return kPointerBytes;
  if (const auto* f = std::get_if<CTypeFloat>(&ty)) return f->bytes;
  if (const auto* a = std::get_if<CTypeAggregate>(&ty)) return a->bytes;
  return std::nullopt;
}

// Lays the fixed parameters out from left to right: integers and pointers
// in the profile's argument registers while they last, everything else on
// the stack in slots of at least the minimum size, rounded to the stack
// alignment. A small integer lies in the high-address end of its slot, as
// a wider push of it leaves it on this big-endian machine. Once one
// parameter's place is not known, no later stack parameter's is either.
class ParameterLayout {
 public:
  explicit ParameterLayout(const AbiProfile& abi) : abi_(abi) {}

  ValueLocation place(const CType& ty, bool promoted) {
    const bool pointer = std::holds_alternative<CTypePointer>(ty);
    const bool integer = std::holds_alternative<CTypeInteger>(ty);
    if (pointer || integer) {
      const std::optional<std::uint8_t> count = pointer ? abi_.pointer_registers : abi_.scalar_registers;
      if (!count) {
        stack_known_ = false;  // a register or a slot: the profile does not say
        return {};
      }
      std::uint8_t& used = pointer ? pointers_used_ : scalars_used_;
      const std::uint8_t available =
          std::min(*count, pointer ? kAddressArgumentRegisters : kDataArgumentRegisters);
      if (used < available) {
        const Register reg{pointer ? RegisterBank::Address : RegisterBank::Data, used++};
        return ValueLocation{LocationRegister{reg}};
      }
    }
    return on_stack(argument_bytes(ty, promoted, abi_), pointer || integer);
  }

 private:
  ValueLocation on_stack(std::optional<std::uint32_t> bytes, bool right_aligned) {
    if (!stack_known_ || !bytes || *bytes == 0 || !abi_.stack_alignment || *abi_.stack_alignment == 0 ||
        !abi_.minimum_stack_slot) {
      stack_known_ = false;
      return {};
    }
    const std::uint32_t alignment = *abi_.stack_alignment;
    const std::uint32_t wanted = std::max<std::uint32_t>(*bytes, *abi_.minimum_stack_slot);
    const std::uint32_t slot = (wanted + alignment - 1) / alignment * alignment;
    if (slot > 0xFF || next_ + slot > 0xFFFF) {
      stack_known_ = false;
      return {};
    }
    const std::uint32_t offset = right_aligned ? next_ + slot - *bytes : next_;
    next_ += slot;
    return ValueLocation{LocationStack{static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(*bytes),
                                       static_cast<std::uint8_t>(slot)}};
  }

  const AbiProfile& abi_;
  std::uint32_t next_ = kFirstStackArgument;
  std::uint8_t scalars_used_ = 0;
  std::uint8_t pointers_used_ = 0;
  bool stack_known_ = true;
};

// Where the routine leaves a result of the type: D0 for integers up to a
// long, D0/D1 for wider ones and doubles where the profile returns values
// in register pairs, A0 for pointers under the Pure C rule, FP0 where
// floating-point results come back in the FPU; unknown otherwise.
ValueLocation result_location(const CType& ty, const AbiProfile& abi) {
  const Register d0{RegisterBank::Data, 0};
  const Register d1{RegisterBank::Data, 1};
  const ValueLocation pair{LocationRegisters{{d0, d1}}};
  const bool pairs = abi.multiple_register_results.value_or(false);
  if (std::holds_alternative<CTypePointer>(ty)) {
    return ValueLocation{LocationRegister{abi.pure_c_results ? Register{RegisterBank::Address, 0} : d0}};
  }
  if (const auto* i = std::get_if<CTypeInteger>(&ty)) {
    if (!i->bytes || *i->bytes <= 4) return ValueLocation{LocationRegister{d0}};
    if (*i->bytes == 8 && pairs) return pair;
    return {};
  }
  if (const auto* f = std::get_if<CTypeFloat>(&ty)) {
    if (!abi.fpu_results) return {};
    if (*abi.fpu_results) return ValueLocation{LocationRegister{Register{RegisterBank::Float, 0}}};
    if (f->bytes == 4) return ValueLocation{LocationRegister{d0}};
    if (f->bytes == 8 && pairs) return pair;
  }
  return {};
}

}  // namespace

PrototypeSource::PrototypeSource(std::vector<Entry> prototypes, std::vector<FamilyProfile> family_profiles) {
  for (Entry& e : prototypes) {
    prototypes_.emplace(std::tuple{std::string(prototype_key(e.name)), std::move(e.category), e.family},
                        std::move(e.prototype));
  }
  for (FamilyProfile& f : family_profiles) profiles_.emplace(std::pair{f.family, f.variant}, std::move(f.profile));
}

const LibraryPrototype* PrototypeSource::find(std::string_view name, std::string_view category,
                                              LibraryFamily family) const {
  const auto it = prototypes_.find(std::tuple{std::string(prototype_key(name)), std::string(category), family});
  return it == prototypes_.end() ? nullptr : &it->second;
}

const AbiProfile* PrototypeSource::family_profile(LibraryFamily family, std::uint8_t variant) const {
  const auto it = profiles_.find(std::pair{family, variant});
  return it == profiles_.end() ? nullptr : &it->second;
}

const PrototypeSource& library_prototypes() {
  // PENDING: the prototype database of the C run-time recognition (the
  // prototypes of the signature database's routines and the profiles of
  // their compilers) replaces this empty source; until it exists no
  // library routine has a known prototype.
  static const PrototypeSource source;
  return source;
}

AbiProfile unknown_c_abi_profile() {
  AbiProfile p;
  p.name = "unknown C ABI";
  return p;
}

FunctionContract contract_for_library_routine(const LibrarySignature& signature, std::uint8_t variant,
                                              const std::optional<AbiProfile>& abi,
                                              const PrototypeSource& prototypes) {
  const LibraryFamily family = signature_library(signature);
  FunctionContract c;
  c.name = signature.name;
  const LibraryPrototype* prototype = prototypes.find(signature.name, signature.category, family);
  if (prototype == nullptr) {
    c.abi = abi ? *abi : unknown_c_abi_profile();
    c.result_type = CTypeUnknown{};
    c.source = fmt::format("no C prototype known for {}", prototype_key(signature.name));
    return c;
  }

  const AbiProfile* implied = abi ? nullptr : prototypes.family_profile(family, variant);
  c.abi = abi ? *abi : implied != nullptr ? *implied : unknown_c_abi_profile();
  const std::string_view profile_note = abi                ? "explicit m68k ABI profile"
                                        : implied != nullptr ? "ABI profile of the routine's library"
                                                             : "no ABI profile";
  c.source = fmt::format("{}; {}", prototype->origin.empty() ? "library prototype" : prototype->origin, profile_note);

  c.purpose = prototype->purpose;
  ParameterLayout layout(c.abi);
  std::vector<ContractParameter> parameters;
  parameters.reserve(prototype->parameters.size());
  for (const PrototypeParameter& p : prototype->parameters) {
    CType ty = laid_out_type(p.ty, c.abi);
    ValueLocation where = layout.place(ty, p.promoted);
    parameters.push_back(ContractParameter{p.name, std::move(ty), p.direction, std::move(where), p.promoted});
  }
  c.parameters = std::move(parameters);
  c.variadic = prototype->variadic;
  c.result_type = laid_out_type(prototype->result_type, c.abi);
  c.result = result_location(c.result_type, c.abi);
  c.non_returning = prototype->non_returning;
  c.clobbers = prototype->clobbers;
  c.preserves_stack = prototype->preserves_stack;
  c.effects_known = prototype->effects_known;
  c.global_writes = prototype->global_writes;
  c.output_ranges = prototype->output_ranges;
  return c;
}

}  // namespace zuviz
