// Small sorted sets that other stages gather from their own records: walk a
// sequence, keep what passes a test, turn it into a value, collect the values
// ascending and each once. Every collector reads its whole input in order
// (the upload-routine one stops when its budget is spent) and keeps no state.
//
// Where the records belong to another stage, a collector takes them through
// a projection, so that it needs nothing of the record type but what it
// reads. Names are borrowed from the records, which must outlive the set.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/label_names.hpp"
#include "core/program_symbol.hpp"
#include "input/candidate_steps.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

using OrderedAddresses = std::set<std::uint32_t>;
// The names a collector gathers, in order; named apart from the report's
// string-keyed name set, which a source may include beside this header.
using CollectedNames = std::set<std::string_view>;

namespace collections_detail {

// A projection's answer for "the record's optional name": anything that tests
// as present and then reads as text (an optional string, a pointer).
template <typename Name>
concept OptionalName = requires(const Name& n) {
  { static_cast<bool>(n) };
  { std::string_view(*n) };
};

template <typename Records, typename NameOf, typename Keep>
CollectedNames collect_names(const Records& records, NameOf&& name_of, Keep&& keep_as) {
  CollectedNames out;
  for (const auto& record : records) {
    decltype(auto) name = std::invoke(name_of, record);
    if (!name) continue;
    if (const std::optional<std::string_view> kept = keep_as(std::string_view(*name))) out.insert(*kept);
  }
  return out;
}

}  // namespace collections_detail

// The text of every expression as the C-like view writes it; `render` gives
// that text for one expression (its value, then the value's text).
template <typename Expressions, typename Render>
std::set<std::string> collect_rendered_expressions(const Expressions& expressions, Render&& render) {
  std::set<std::string> out;
  for (const auto& e : expressions) out.insert(std::string(std::invoke(render, e)));
  return out;
}

// The name of every record that has one.
template <typename Records, typename NameOf>
  requires collections_detail::OptionalName<std::invoke_result_t<NameOf&, std::ranges::range_reference_t<const Records&>>>
CollectedNames collect_present_names(const Records& records, NameOf&& name_of) {
  return collections_detail::collect_names(records, name_of,
                                           [](std::string_view n) { return std::optional<std::string_view>(n); });
}

// The same with every leading "_" and "@" removed; a name made only of them
// becomes the empty name.
template <typename Records, typename NameOf>
  requires collections_detail::OptionalName<std::invoke_result_t<NameOf&, std::ranges::range_reference_t<const Records&>>>
CollectedNames collect_stripped_names(const Records& records, NameOf&& name_of) {
  return collections_detail::collect_names(records, name_of, [](std::string_view n) {
    const std::size_t first = n.find_first_not_of("_@");
    return std::optional<std::string_view>(first == std::string_view::npos ? n.substr(n.size()) : n.substr(first));
  });
}

// The names a programmer wrote: present and not made up by the tool
// (`is_generated_label_name`).
template <typename Records, typename NameOf>
  requires collections_detail::OptionalName<std::invoke_result_t<NameOf&, std::ranges::range_reference_t<const Records&>>>
CollectedNames collect_user_names(const Records& records, NameOf&& name_of) {
  return collections_detail::collect_names(records, name_of, [](std::string_view n) {
    return is_generated_label_name(n) ? std::nullopt : std::optional<std::string_view>(n);
  });
}

// The value of every Text symbol, whatever its name.
OrderedAddresses collect_text_symbol_addresses(std::span<const ProgramSymbol> symbols);

// For every symbol that `belongs` to the section: its value minus the
// section's base (wrapping). A symbol record has `value`.
template <typename Symbols, typename Belongs>
OrderedAddresses collect_section_offsets(const Symbols& symbols, Belongs&& belongs, std::uint32_t base) {
  OrderedAddresses out;
  for (const auto& s : symbols) {
    if (std::invoke(belongs, s)) out.insert(static_cast<std::uint32_t>(s.value - base));
  }
  return out;
}

// Where a symbol of a section lies: a relocatable object's (type field 1)
// values count from their section's start, wrapping; any other object's are
// addresses already.
constexpr std::uint32_t section_value_address(std::uint32_t value, std::uint32_t section_address,
                                              std::uint16_t object_type) {
  constexpr std::uint16_t kRelocatable = 1;
  return object_type == kRelocatable ? static_cast<std::uint32_t>(value + section_address) : value;
}

// For every symbol that `belongs` to the section: where it lies.
template <typename Symbols, typename Belongs>
OrderedAddresses collect_section_values(const Symbols& symbols, Belongs&& belongs, std::uint32_t section_address,
                                        std::uint16_t object_type) {
  OrderedAddresses out;
  for (const auto& s : symbols) {
    if (std::invoke(belongs, s)) out.insert(section_value_address(s.value, section_address, object_type));
  }
  return out;
}

// The addresses of a set and a list that come together (when there are any),
// then of a second list.
struct SeedPair {
  const AddressSet& set;
  std::span<const std::uint32_t> list;
};
OrderedAddresses collect_code_seeds(const std::optional<SeedPair>& first, std::span<const std::uint32_t> second);

// The candidates (ascending) that are keys of `routines` and for which
// `matches` holds. Each known candidate spends one unit of `budget`; the one
// that spends the last unit is the last tested, and a budget of 0 tests none.
template <typename RoutineMap, typename Matches>
OrderedAddresses collect_upload_routines(std::span<const std::uint32_t> candidates, const RoutineMap& routines,
                                         std::uint32_t budget, Matches&& matches) {
  OrderedAddresses out;
  auto pos = candidates.begin();
  for (;;) {
    const UploadStep step = next_upload_routine(pos, candidates.end(), routines, budget, matches);
    if (step.address) out.insert(*step.address);
    if (!step.address || step.take_count_spent) return out;
  }
}

// The members of `addresses` in [start, end) that are not in `excluded`.
OrderedAddresses collect_unclaimed_in_range(const OrderedAddresses& addresses, std::uint32_t start,
                                            std::uint32_t end, const OrderedAddresses& excluded);

// The addresses whose routine runs nothing but NOPs and calls of such
// routines before its RTS: `is_empty(address, call_stack, step_budget)` is
// asked with a fresh, empty call stack and a budget of 16 steps each time
// (a step counter shared across the calls stays with the caller's callable).
template <typename IsEmpty>
  requires std::predicate<IsEmpty&, std::uint32_t, std::vector<std::uint32_t>&, std::uint32_t>
OrderedAddresses collect_empty_routines(const OrderedAddresses& addresses, IsEmpty&& is_empty) {
  OrderedAddresses out;
  auto pos = addresses.begin();
  while (const std::optional<std::uint32_t> a = next_empty_routine(pos, addresses.end(), is_empty)) {
    out.insert(out.end(), *a);
  }
  return out;
}

// Every address except those inside a branch instruction (BRA, BSR, Bcc,
// DBcc) that starts at or before it: the last instruction of `instructions`
// at or below the address decides.
OrderedAddresses collect_uncovered_addresses(const OrderedAddresses& addresses,
                                             const std::map<std::uint32_t, vq::m68k::DecodedInstruction>& instructions);

// Every address of every record's list, the first record's first.
template <typename Record, typename Records, typename AddressesOf>
OrderedAddresses collect_listed_addresses(const Record* first, const Records& records, AddressesOf&& addresses_of) {
  OrderedAddresses out;
  if (first != nullptr) {
    for (const std::uint32_t a : std::invoke(addresses_of, *first)) out.insert(a);
  }
  for (const auto& r : records) {
    for (const std::uint32_t a : std::invoke(addresses_of, r)) out.insert(a);
  }
  return out;
}

// All values of both sets, either of which may be missing.
template <typename Value>
std::set<Value> collect_slot_union(const std::optional<std::set<Value>>& a, const std::optional<std::set<Value>>& b) {
  std::set<Value> out;
  if (a) out.insert(a->begin(), a->end());
  if (b) out.insert(b->begin(), b->end());
  return out;
}

// The incoming stack offsets of a routine: those of its operand records of
// the incoming-stack-slot kind, then those of its input records marked as
// stack inputs. Each projection gives the record's offset, or none for a
// record of another kind. Offsets 0 to 3 (the return address) never count.
template <typename Operands, typename Inputs, typename OperandSlot, typename InputSlot>
std::set<std::uint32_t> collect_stack_inputs(const Operands& operands, const Inputs& inputs,
                                             OperandSlot&& operand_slot, InputSlot&& input_slot) {
  constexpr std::uint32_t kFirstArgument = 4;
  std::set<std::uint32_t> out;
  const auto keep = [&](const std::optional<std::uint32_t>& offset) {
    if (offset && *offset >= kFirstArgument) out.insert(*offset);
  };
  for (const auto& o : operands) keep(std::invoke(operand_slot, o));
  for (const auto& i : inputs) keep(std::invoke(input_slot, i));
  return out;
}

}  // namespace zuviz
