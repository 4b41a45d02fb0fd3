// The C prototypes of the library routines that the signature database
// knows, and the calling contract of a recognised routine: its prototype
// laid out under an integer and argument model (an ABI profile).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "crt/lib_signatures.hpp"

namespace zuviz {

// One parameter as the prototype declares it; where it is passed depends
// on the ABI profile. An integer without a width is an `int`.
struct PrototypeParameter {
  std::string name;
  CType ty;
  ParameterDirection direction = ParameterDirection::Unknown;
  bool promoted = false;  // widened to an `int` by the default promotions
};

// What the library's headers and documentation say of one routine.
struct LibraryPrototype {
  std::optional<std::string> purpose;
  std::vector<PrototypeParameter> parameters;  // the fixed ones
  bool variadic = false;
  CType result_type;
  bool non_returning = false;
  std::optional<std::vector<Register>> clobbers;
  bool preserves_stack = false;
  bool effects_known = false;
  std::vector<std::uint32_t> global_writes;
  std::vector<OutputRange> output_ranges;
  // Where the prototype was taken from, as the contract's source names it:
  // "C library headers", "byte-signature operation roles; other prototype
  // widths and ABI unverified".
  std::string origin;
};

// The prototypes of the routines of each library family, and the ABI
// profile that each family's compiler uses under each calling variant.
// Built once from its lists, read-only afterwards.
class PrototypeSource {
 public:
  struct Entry {
    std::string name;  // leading "_" and "@" are not part of the key
    std::string category;
    LibraryFamily family = LibraryFamily::CStandard;
    LibraryPrototype prototype;
  };
  struct FamilyProfile {
    LibraryFamily family = LibraryFamily::CStandard;
    std::uint8_t variant = 0;
    AbiProfile profile;
  };

  PrototypeSource() = default;
  // A later entry with the key of an earlier one is ignored.
  PrototypeSource(std::vector<Entry> prototypes, std::vector<FamilyProfile> family_profiles);

  // The prototype of routine `name` (leading "_" and "@" skipped) of that
  // category in that family's library; null when none is known.
  const LibraryPrototype* find(std::string_view name, std::string_view category, LibraryFamily family) const;
  // The profile the family's compiler uses under `variant`; null when unknown.
  const AbiProfile* family_profile(LibraryFamily family, std::uint8_t variant) const;

 private:
  std::map<std::tuple<std::string, std::string, LibraryFamily>, LibraryPrototype> prototypes_;
  std::map<std::pair<LibraryFamily, std::uint8_t>, AbiProfile> profiles_;
};

// The prototypes this build knows.
const PrototypeSource& library_prototypes();

// The profile that fixes nothing: "unknown C ABI", every number and flag
// absent, `pure_c_results` false.
AbiProfile unknown_c_abi_profile();

// The contract of the signature's routine: its prototype from `prototypes`
// laid out under `abi`, or, when none is given, under the profile that the
// signature's family uses with `variant` (the "unknown C ABI" profile when
// the source knows none). Without a prototype it says nothing it does not
// know: `parameters` and `clobbers` absent, result and result type unknown,
// every flag false, `abi` the given profile or "unknown C ABI", and a
// `source` that says no prototype is known. It never fails.
FunctionContract contract_for_library_routine(const LibrarySignature& signature, std::uint8_t variant,
                                              const std::optional<AbiProfile>& abi,
                                              const PrototypeSource& prototypes = library_prototypes());

}  // namespace zuviz
