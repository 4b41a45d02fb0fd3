/*
 * Works out contracts in passes over two local tables, by_address for the unit's own routines and
 * by_name for callees known only by name. Byte matches and names fill the tables first, user
 * entries overwrite them, and only then are the first flows computed. Later passes read flows[i]
 * alongside unit.routines[i], change by_address, collect the changed addresses and have the
 * affected flows refreshed before the next pass reads them. A step moved ahead of its refresh
 * would judge routines by outdated flows. At the end the flows and candidate names move into the
 * unit, while the tables are dropped.
 */
#include "cview/c_flow_infer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "cview/c_flow_observed.hpp"
#include "cview/c_flow_refresh.hpp"
#include "cview/library_contracts.hpp"

namespace zuviz {

namespace {

// A lower bound for stopping, not a cap: leading_run tests it before taking an instruction, so
// with 126 bytes held a 6-byte instruction is still added and the run ends at 132.
constexpr std::size_t kLeadingRunBytes = 128;
constexpr int kObservedSweeps = 4;

// The result is a view into the caller's text and must not outlive it. A name made up only of
// marks gives an empty view.
std::string_view without_leading_marks(std::string_view name) {
  const std::size_t first = name.find_first_not_of("_@");
  return first == std::string_view::npos ? std::string_view{} : name.substr(first);
}

// Matches of this family get no contract here, yet their names still appear among the candidates,
// because the test is applied after the candidate list is built.
bool is_gfa_basic(const LibrarySignature& s) { return signature_library(s) == LibraryFamily::GfaBasic; }

// JSR $00000000 / RTS at the entry, with the entry's call site naming a
// callee it could not resolve: an object's stub for an outside routine,
// whose bytes say nothing of what that routine is.
bool is_unresolved_call_stub(std::span<const std::uint8_t> run, const RoutineRecord& routine) {
  static constexpr std::array<std::uint8_t, 8> kStub{0x4E, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75};
  if (run.size() < kStub.size() || !std::equal(kStub.begin(), kStub.end(), run.begin())) return false;
  return std::ranges::any_of(routine.calls, [&](const FunctionCall& site) {
    return site.address == routine.address && site.symbol && !site.target;
  });
}

// The one contract of a unit's routine that the byte signatures and the
// name give; the candidate names of its strongest matches are `candidates`.
std::optional<FunctionContract> signature_contract(const RoutineRecord& routine, std::span<const std::uint8_t> run,
                                                   const std::optional<AbiProfile>& abi,
                                                   const LibraryContractSources& library,
                                                   std::vector<std::string>& candidates) {
  const LibrarySignature* unique = nullptr;
  std::vector<const LibrarySignature*> longest;
  // For a stub both results stay empty, so it gets no candidates and no byte contract; its name
  // can still select a prototype further down.
  if (!is_unresolved_call_stub(run, routine)) {
    unique = match_library_signature(run, true, false, library.signatures);
    longest = collect_longest_signature_matches(run, true, false, library.signatures);
  }
  std::set<std::string> names;
  std::set<std::string> printf_names;
  bool all_printf = true;
  for (const LibrarySignature* match : longest) {
    // The set sorts the names and drops repeats, so "_printf" and "printf" end up as one
    // candidate.
    names.emplace(without_leading_marks(match->name));
    if (auto family = printf_family_name(match->name)) {
      printf_names.insert(std::move(*family));
    } else {
      all_printf = false;
    }
  }
  // The flag starts out true, so without this an empty match list would count as all printf.
  all_printf = all_printf && !names.empty();
  candidates.assign(names.begin(), names.end());

  // A unique byte match outranks the name: when its contract maker is not set, the routine gets
  // nothing rather than falling back to the name.
  if (unique != nullptr && !is_gfa_basic(*unique)) {
    if (!library.from_signature_matches) return std::nullopt;
    return library.from_signature_matches(run, *unique, abi);
  }
  // The name is consulted only when the bytes did not single out one signature. A unique match of
  // the excluded family therefore also keeps the name from being used.
  if (unique == nullptr) {
    const LibrarySignature* named = find_library_signature_by_name(routine.name, library.signatures);
    if (named != nullptr && !is_gfa_basic(*named)) {
      if (!library.from_symbol_name) return std::nullopt;
      return library.from_symbol_name(*named, abi);
    }
  }
  // Ties between variants of one printf-family operation still say which
  // operation the routine performs, though not under which name.
  if (!all_printf || printf_names.size() != 1 || !library.from_signature_matches) return std::nullopt;
  const std::string& operation = *printf_names.begin();
  const auto chosen = std::ranges::find_if(longest, [&](const LibrarySignature* match) {
    return !is_gfa_basic(*match) && printf_family_name(match->name) == operation;
  });
  if (chosen == longest.end()) return std::nullopt;
  FunctionContract contract = library.from_signature_matches(run, **chosen, abi);
  // The chosen signature is merely the first of several tied ones, so its own name and purpose
  // prove nothing about this routine. The routine keeps its name and the purpose is left empty.
  contract.name = routine.name;
  contract.purpose.reset();
  return contract;
}

// The mark of a name-only contract made without an ABI profile.
bool rests_on_name_alone(const FunctionContract& contract) {
  constexpr std::string_view kMark = "symbol names";
  return contract.source.size() >= 12 && contract.source.starts_with(kMark);
}

// A profile that passes scalars in registers counts as settled even without int_bytes, since stack
// slots are what the width test compares. Only an unset or zero register count leaves the question
// open.
bool leaves_integer_width_open(const AbiProfile& abi) {
  return !abi.int_bytes && (!abi.scalar_registers || *abi.scalar_registers == 0);
}

}  // namespace

const LibraryContractSources& built_in_library_contract_sources() {
  // Built on the first call and kept for the rest of the program, so callers may hold on to the
  // returned reference.
  static const LibraryContractSources sources{
      library_signatures(),
      [](std::span<const std::uint8_t> run, const LibrarySignature& chosen, const std::optional<AbiProfile>& abi) {
        return contract_from_signature_matches(run, chosen, abi);
      },
      [](const LibrarySignature& signature, const std::optional<AbiProfile>& abi) {
        return contract_from_symbol_name(signature, abi);
      },
      [](const LibrarySignature& signature, const FunctionContract& reference, const RoutineFlow& flow,
         std::span<const IncomingSlot> slots, std::uint8_t int_bytes) {
        return contract_from_callee_stack_layout(signature, reference, flow, slots, int_bytes);
      }};
  return sources;
}

std::optional<std::string> printf_family_name(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kOperations{
      "scanf",    "printf",   "fscanf",   "sscanf",   "fprintf",  "sprintf",
      "vprintf",  "snprintf", "vfprintf", "vsprintf", "vsnprintf"};
  std::string_view rest = without_leading_marks(name);
  // The marks go first and the "i" second, with no further pass: "i_printf" becomes "_printf",
  // which is not in the table, and gives none.
  if (rest.starts_with('i')) rest.remove_prefix(1);
  if (std::ranges::find(kOperations, rest) == kOperations.end()) return std::nullopt;
  return std::string(rest);
}

std::vector<IncomingSlot> incoming_stack_slots(const RoutineFlow& flow) {
  std::vector<IncomingSlot> slots;
  for (const InputFact& input : flow.inputs) {
    // Inputs that arrive in registers are passed over, so an empty result means that no incoming
    // stack slot was read.
    if (const auto* s = std::get_if<SymEntryStack>(&input.value.kind)) slots.emplace_back(s->offset, input.value.bytes);
  }
  return slots;
}

std::vector<std::uint8_t> leading_run(const FunctionDiscovery& unit, std::uint32_t entry) {
  std::vector<std::uint8_t> run;
  // Held in 64 bits so that the end of the address space stops the loop: a 2-byte instruction at
  // 0xFFFFFFFE moves next to 0x100000000, where a 32-bit value would wrap to 0.
  std::uint64_t next = entry;
  while (run.size() < kLeadingRunBytes && next <= 0xFFFFFFFFu) {
    const auto insn = unit.instructions.find(static_cast<std::uint32_t>(next));
    if (insn == unit.instructions.end()) break;
    // Takes no more than the bytes actually held, even if the stated length is larger. A length of
    // zero has to end the loop, because next would never advance.
    const std::size_t length = std::min<std::size_t>(insn->second.length, insn->second.bytes.size());
    if (length == 0) break;
    run.insert(run.end(), insn->second.bytes.begin(), insn->second.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    next += length;
  }
  return run;
}

void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver, const ContractsByAddress& user_by_address,
                            const ContractsByName& user_by_name, const LibraryContractSources& library) {
  ContractsByAddress by_address;
  ContractsByName by_name;
  std::map<std::uint32_t, std::vector<std::string>> candidates;

  // Byte signatures and the routines' own names.
  for (const RoutineRecord& routine : unit.routines) {
    const std::vector<std::uint8_t> run = leading_run(unit, routine.address);
    std::vector<std::string> names;
    if (auto contract = signature_contract(routine, run, abi, library, names)) {
      by_address.insert_or_assign(routine.address, std::move(*contract));
    }
    // Stored even when no contract came out, so that an ambiguous match still reports its possible
    // names.
    candidates.insert_or_assign(routine.address, std::move(names));
  }

  // Callees known by name; the first call site of a name decides.
  for (const RoutineRecord& routine : unit.routines) {
    for (const FunctionCall& site : routine.calls) {
      if (!site.symbol || by_name.contains(*site.symbol)) continue;
      const LibrarySignature* named = find_library_signature_by_name(*site.symbol, library.signatures);
      if (named == nullptr || is_gfa_basic(*named) || !library.from_symbol_name) continue;
      by_name.emplace(*site.symbol, library.from_symbol_name(*named, abi));
    }
  }

  // The user's word is final.
  for (const auto& [address, contract] : user_by_address) by_address.insert_or_assign(address, contract);
  for (const auto& [name, contract] : user_by_name) by_name.insert_or_assign(name, contract);

  std::vector<RoutineFlow> flows = analyse_unit_flows(unit, by_address, by_name, resolver);
  // The flows are matched to routines by index alone. The smaller count keeps the loops below
  // inside both lists.
  const std::size_t n = std::min(unit.routines.size(), flows.size());
  // by_name is complete from here on; the passes below change by_address alone, which is why it is
  // handed to each refresh separately.
  const FlowWalkContext walk{unit, by_name, resolver};

  // A name-only contract takes the result, clobbers and stack balance that
  // the routine shows.
  std::set<std::uint32_t> changed;
  for (std::size_t i = 0; i < n; ++i) {
    const RoutineRecord& routine = unit.routines[i];
    const auto held = by_address.find(routine.address);
    if (held == by_address.end() || !rests_on_name_alone(held->second)) continue;
    // The flows stay as they are throughout this loop, so the outcome for one routine does not
    // depend on contracts sharpened earlier in it. The refresh follows once all changes are
    // collected.
    const auto observed = contract_from_observed_machine(routine.name, flows[i]);
    if (!observed) continue;
    FunctionContract& contract = held->second;
    contract.result = observed->result;
    contract.clobbers = observed->clobbers;
    contract.preserves_stack = observed->preserves_stack;
    // Appended rather than assigned, so the source still begins with the mark that says the
    // contract rests on a name.
    contract.source += kLocalExitsObserved;
    changed.insert(routine.address);
  }
  if (!changed.empty()) refresh_routine_flows(walk, flows, n, by_address, changed);

  // Without a profile from the user, the incoming stack reads may tell the
  // integer width of a library routine's prototype.
  if (!abi && library.from_callee_stack_layout) {
    changed.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const RoutineRecord& routine = unit.routines[i];
      const RoutineFlow& flow = flows[i];
      const auto held = by_address.find(routine.address);
      if (held == by_address.end() || user_by_address.contains(routine.address)) continue;
      if (!leaves_integer_width_open(held->second.abi)) continue;
      const LibrarySignature* named = find_library_signature_by_name(routine.name, library.signatures);
      if (named == nullptr) continue;
      const std::vector<IncomingSlot> slots = incoming_stack_slots(flow);
      // An incomplete flow may have missed a slot read, and a layout fitted to only part of the
      // reads could pick the wrong width.
      if (slots.empty() || flow.incomplete) continue;
      auto narrow = library.from_callee_stack_layout(*named, held->second, flow, slots, 2);
      auto wide = library.from_callee_stack_layout(*named, held->second, flow, slots, 4);
      // Only a layout that fits at exactly one width is evidence. If both 2 and 4 fit, the slots
      // do not tell them apart, and if neither fits, the prototype does not explain the reads; the
      // held contract then stays.
      if (narrow.has_value() == wide.has_value()) continue;
      FunctionContract fitting = narrow ? std::move(*narrow) : std::move(*wide);
      fitting.source = std::string(kIntegerModelFromSlots);
      held->second = std::move(fitting);
      changed.insert(routine.address);
    }
    if (!changed.empty()) refresh_routine_flows(walk, flows, n, by_address, changed);
  }

  // Observed contracts for the rest; each sweep's callers are walked again
  // so that a wrapper can qualify in the next one. Bounded, so that routines
  // that depend on each other cannot keep it going.
  for (int sweep = 0; sweep < kObservedSweeps && n > 0; ++sweep) {
    std::set<std::uint32_t> added;
    for (std::size_t i = 0; i < n; ++i) {
      const RoutineRecord& routine = unit.routines[i];
      // A contract once held is not replaced here, so a sweep only adds. A routine refused earlier
      // is tried again with its refreshed flow.
      if (by_address.contains(routine.address)) continue;
      if (auto observed = contract_from_observed_machine(routine.name, flows[i])) {
        by_address.emplace(routine.address, std::move(*observed));
        added.insert(routine.address);
      }
    }
    if (added.empty()) break;
    // Also runs after the last sweep, so the flows stored below take account of the contracts that
    // sweep added.
    refresh_routine_flows(walk, flows, n, by_address, added);
  }

  // Both results are moved out, so flows and candidates must not be read after this loop. Routines
  // beyond n keep what they had.
  for (std::size_t i = 0; i < n; ++i) {
    RoutineRecord& routine = unit.routines[i];
    const auto names = candidates.find(routine.address);
    routine.library_candidates = names != candidates.end() ? std::move(names->second) : std::vector<std::string>{};
    routine.c_facts = std::move(flows[i]);
  }
}

void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver, const ContractsByAddress& user_by_address,
                            const ContractsByName& user_by_name) {
  infer_routine_contract(unit, abi, resolver, user_by_address, user_by_name, built_in_library_contract_sources());
}

void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi,
                            const CStringReader& resolver) {
  infer_routine_contract(unit, abi, resolver, {}, {});
}

void infer_routine_contract(FunctionDiscovery& unit, const std::optional<AbiProfile>& abi) {
  infer_routine_contract(unit, abi, no_text_reader(), {}, {});
}

}  // namespace zuviz
