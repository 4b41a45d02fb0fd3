// Resolution of one GEMDOS, BIOS or XBIOS call: the function number from the
// word on top of the stack, the catalogue record, and each parameter bound to
// the stack slot at its offset. Pexec's sub-form is chosen from a known mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/annotate/stack_tracker.hpp"
#include "vq/m68k/model.hpp"
#include "vq/tos/os_calls.hpp"

namespace vq::annotate {

struct ResolvedArg {
  bool known = false;
  // A known Word parameter holds the low 16 bits of its stack value,
  // sign-extended.
  std::int32_t value = 0;
  const tos::OsCallParam* param = nullptr;
  std::size_t index = 0;       // in the parameter list that was bound
  std::uint32_t address = 0;   // of the instruction that pushed or stored it
  friend bool operator==(const ResolvedArg&, const ResolvedArg&) = default;
};

enum class CallCompleteness : std::uint8_t {
  AllBound = 0,
  SomeUnbound = 1,
  NotCatalogued = 2,  // no function number, or none in the catalogue
};

struct ResolvedOsCall {
  std::uint8_t trap = 0;
  std::optional<std::uint16_t> function;
  // The instruction that put the function-number slot on the stack; present
  // whenever the model has a slot at offset 0, even if the number is unknown.
  std::optional<std::uint32_t> function_site;
  const tos::OsCall* call = nullptr;
  std::optional<std::string_view> variant_label;
  std::vector<ResolvedArg> args;  // bound parameters only, in parameter order
  // One entry per parameter of the call's own list: the known values of the
  // first binding.
  std::vector<std::optional<std::int32_t>> known_values;
  std::size_t unresolved = 0;
  CallCompleteness completeness = CallCompleteness::NotCatalogued;
};

ResolvedOsCall resolve_os_call(std::uint8_t trap, std::span<const m68k::DecodedInstruction> window,
                               const StackModel& model);

// Binds each parameter of `params` (the call's own list or one of its
// variants', which have the same shape) to the slot at its stack offset.
// Returns the bound arguments and the count of parameters left unbound.
std::pair<std::vector<ResolvedArg>, std::size_t> bind_call_arguments(std::span<const tos::OsCallParam> params,
                                                                     const tos::OsCall& call,
                                                                     const StackModel& model);

// The constant last loaded into data register `reg` before instruction `k`
// of the window, by MOVE.W, MOVE.L or MOVEQ of an immediate.
std::optional<std::int32_t> find_dreg_immediate(std::span<const m68k::DecodedInstruction> window, std::size_t k,
                                                std::uint8_t reg);

}  // namespace vq::annotate
