// The calling contract and the flow record of every routine of one code
// unit. Contracts come, in falling order of trust, from the user, from a
// byte signature of the C library that matches the routine's first
// instructions, from a library prototype that the routine's name selects,
// and last from what the routine visibly does; the passes that settle them
// walk the callers of every changed routine again so that their flows see
// the new contracts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "crt/lib_signatures.hpp"
#include "cview/callee_stack_contract.hpp"
#include "cview/c_flow_walk.hpp"
#include "cview/c_view.hpp"

namespace zuviz {

// The texts that the passes write into the sources of the contracts they
// sharpen or adopt.
inline constexpr std::string_view kLocalExitsObserved = "; local exits and preserved stack observed";
inline constexpr std::string_view kIntegerModelFromSlots =
    "C header prototype; callee incoming-slot reads distinguish integer models";

// What the inference asks of the C run-time recognition: the signature
// table, and the contracts it makes of a byte match, of a routine's name
// and of a prototype laid out to fit the routine's own stack reads (a test
// gives its own). A maker that is not set gives no contract.
struct LibraryContractSources {
  std::span<const LibrarySignature> signatures;
  // (leading bytes, chosen signature, profile) -> the byte-proved contract
  std::function<FunctionContract(std::span<const std::uint8_t>, const LibrarySignature&,
                                 const std::optional<AbiProfile>&)>
      from_signature_matches;
  // (signature, profile) -> the contract that the name alone proves
  std::function<FunctionContract(const LibrarySignature&, const std::optional<AbiProfile>&)> from_symbol_name;
  // (signature, reference contract, flow, slots, int width) -> the
  // prototype laid out under a neutral stack ABI, when the slots fit it
  std::function<std::optional<FunctionContract>(const LibrarySignature&, const FunctionContract&, const RoutineFlow&,
                                                std::span<const IncomingSlot>, std::uint8_t)>
      from_callee_stack_layout;
};

// The recognition's sources as this build has them.
const LibraryContractSources& built_in_library_contract_sources();

// Settles the contract and the flow of every routine of `unit`: writes each
// routine's `library_candidates` and `c_facts` and nothing else. `abi` is the
// run's C ABI profile, when the user chose one; the user tables hold the
// user's contracts by routine address and by callee name.
void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver, const ContractsByAddress& user_by_address,
                            const ContractsByName& user_by_name);
// With no user contracts.
void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver);
// With no user contracts and a reader that knows no text.
void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi);
// The same passes over another signature table and contract makers.
void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver, const ContractsByAddress& user_by_address,
                            const ContractsByName& user_by_name, const LibraryContractSources& library);

// The printf- or scanf-family operation a routine name denotes: leading "_"
// and "@" removed, then one leading "i"; "_iprintf" gives "printf",
// "vsscanf" and "printf_" give none.
std::optional<std::string> printf_family_name(std::string_view name);

// The offset and width of every incoming stack slot the flow reads, in input
// order, repeats kept.
std::vector<IncomingSlot> incoming_stack_slots(const RoutineFlow& flow);

// The opcode bytes of the unit's instructions from `entry` on, as long as
// each begins where the previous one ended; collecting stops once 128 bytes
// are taken (the last instruction whole).
std::vector<std::uint8_t> leading_run(const FunctionDiscovery& unit, std::uint32_t entry);

}  // namespace zuviz
