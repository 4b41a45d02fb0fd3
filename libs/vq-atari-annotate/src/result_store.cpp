/*
 * Looks just past a call for the instruction that stores its result in memory, and annotates that
 * store. annotate_call_result_store follows D0 after a trap and makes at most one record, while
 * annotate_linea_results follows several registers and can make one per result. Both hand a
 * visitor to walk_after_call, which ends the search where the register contents can no longer be
 * tied to the call. The visitors drop a register once it is overwritten.
 */
#include "vq/annotate/result_store.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "instruction_text.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::annotate {
namespace {

using m68k::DecodedInstruction;
using m68k::MnemonicClass;

// Instructions whose only operand sits in the first slot, where the register
// effect query does not count it as written.
bool is_in_place_class(MnemonicClass c) { return m68k::class_facts(c).roles == m68k::OperandRoles::Dest; }

// Empty operand slots are passed as null pointers. A lone operand in the first slot is missing
// from this set, so users of it also ask changes_in_place.
m68k::RegSet written_registers(const DecodedInstruction& insn) {
  const auto* s0 = insn.operands[0].empty() ? nullptr : &insn.operands[0];
  const auto* s1 = insn.operands[1].empty() ? nullptr : &insn.operands[1];
  return m68k::register_use_def(insn.mnemonic_class, s0, s1).first;
}

bool changes_in_place(const DecodedInstruction& insn, std::uint8_t data_reg) {
  const auto* d = source_of(insn).get<m68k::DataReg>();
  return is_in_place_class(insn.mnemonic_class) && destination_of(insn).empty() && d != nullptr &&
         d->reg == data_reg;
}

// Relies on the operand tags of the memory modes being numbered without a gap from kAddrInd to
// kPcIdxEnc.
bool is_memory_operand(const m68k::Operand& op) {
  const std::uint8_t t = op.tag();
  return t >= m68k::Operand::kAddrInd && t <= m68k::Operand::kPcIdxEnc;
}

// MOVE of register `reg` (address register when `is_address`) to memory;
// returns the operation's size index.
std::optional<std::uint8_t> stored_size_index(const DecodedInstruction& insn, bool is_address, std::uint8_t reg) {
  if (insn.mnemonic_class != MnemonicClass::Move || insn.size.kind != m68k::SizeKind::Integer) return std::nullopt;
  const m68k::Operand& src = source_of(insn);
  const bool names_reg = is_address ? (src.is<m68k::AddrReg>() && src.get<m68k::AddrReg>()->reg == reg)
                                    : (src.is<m68k::DataReg>() && src.get<m68k::DataReg>()->reg == reg);
  if (!names_reg || !is_memory_operand(destination_of(insn))) return std::nullopt;
  return insn.size.code;
}

Annotation store_record(const DecodedInstruction& insn, std::string_view call_name, std::string_view result_name,
                        std::string_view result_description) {
  Annotation a;
  // The record belongs to the storing instruction, not to the call. The trap name is filled in by
  // the caller.
  a.address = insn.address;
  a.kind = AnnotationKind::TrapReturn;
  a.call = call_name;
  a.detail = fmt::format("store {} - {}", result_name, result_description);
  a.text = shorten_comment(*a.detail);
  return a;
}


// Walks the instructions after the call: at most kResultStoreReach of them,
// stopping before a label, a flow end, a call or an address that does not
// decode. `visit` returns false to stop.
template <typename Visit>
void walk_after_call(std::span<const WindowEntry> entries, std::size_t site, std::span<const std::uint32_t> labels,
                     const DecodeAt& decode, Visit visit) {
  // Starts after the call itself and covers no more than kResultStoreReach entries.
  for (std::size_t i = site + 1; i < entries.size() && i <= site + kResultStoreReach; ++i) {
    const WindowEntry& e = entries[i];
    // The labels must be sorted for the binary search. Other code can arrive at a label with
    // different register contents, so the entry there is not visited at all.
    if (std::binary_search(labels.begin(), labels.end(), e.address) || e.ends_flow || e.is_call) return;
    auto insn = decode(e.address);
    if (!insn || !visit(*insn)) return;
  }
}

// The call's result: a condition met by a known argument wins; otherwise the
// unconditioned default, but only when no condition was left undecidable.
const tos::OsCallResult* choose_result(const ResolvedOsCall& call) {
  // Take one result for a parameter value of 1 and a default. A known 1 picks the first, a known 2
  // the default, and an unknown value gives null, since either could apply.
  const tos::OsCallResult* fallback = nullptr;
  bool undecidable = false;
  for (const tos::OsCallResult& r : call.call->results) {
    if (!r.condition) {
      if (fallback == nullptr) fallback = &r;
      continue;
    }
    const std::size_t p = r.condition->param;
    if (p >= call.known_values.size() || !call.known_values[p]) {
      undecidable = true;
      continue;
    }
    // A met condition returns at once, even if an earlier condition could not be decided.
    if (*call.known_values[p] == r.condition->value) return &r;
  }
  return undecidable ? nullptr : fallback;
}

// Widths and tags count from one while size indexes count from zero, so index 1 matches a width or
// tag of 2. Any matching tag is enough, which lets one result accept several store sizes.
bool width_accepted(const tos::OsCallResult& r, std::uint8_t size_index) {
  if (r.width != tos::ResultWidth::None && static_cast<std::uint8_t>(r.width) == size_index + 1) return true;
  return std::any_of(r.tags.begin(), r.tags.end(), [&](std::uint8_t t) { return t >= 1 && t <= 3 && t == size_index + 1; });
}

// A result register still waiting to be stored. The result pointer refers into the LineAEntry,
// which must stay alive during the walk.
struct PendingLineA {
  bool is_address = false;
  std::uint8_t reg = 0;
  const LineAResult* result = nullptr;
};

PendingLineA pending_for(const LineAResult& r) {
  switch (r.reg) {
    case LineARegister::D0: return {false, 0, &r};
    case LineARegister::A0: return {true, 0, &r};
    case LineARegister::A1: return {true, 1, &r};
    case LineARegister::A2: return {true, 2, &r};
  }
  return {false, 0, &r};
}

}  // namespace

std::optional<Annotation> annotate_call_result_store(const ResolvedOsCall& call, std::span<const WindowEntry> entries,
                                                     std::size_t site, std::span<const std::uint32_t> labels,
                                                     const DecodeAt& decode) {
  if (call.call == nullptr) return std::nullopt;
  const tos::OsCallResult* result = choose_result(call);
  if (result == nullptr || result->is_void) return std::nullopt;

  std::optional<Annotation> record;
  walk_after_call(entries, site, labels, decode, [&](const DecodedInstruction& insn) {
    // Once D0 has changed, a later store no longer holds the call's result, so the search ends.
    if (written_registers(insn).contains(m68k::RegSet::d(0)) || changes_in_place(insn, 0)) return false;
    // A store of D0 in a size that does not fit the result is passed over, and the walk goes on to
    // the next instruction.
    if (auto index = stored_size_index(insn, false, 0); index && width_accepted(*result, *index)) {
      record = store_record(insn, call.call->name, result->name, result->description);
      return false;
    }
    return true;
  });
  if (record) {
    record->trap = trap_word(call.trap);
    record->opcode = call.function;
    // The cast carries the completeness over by number, so the enumerators of CallCompleteness and
    // Confidence must stay in step.
    record->confidence = static_cast<Confidence>(call.completeness);
  }
  return record;
}

std::vector<Annotation> annotate_linea_results(const LineAEntry& entry, std::span<const WindowEntry> entries,
                                               std::size_t site, std::span<const std::uint32_t> labels,
                                               const DecodeAt& decode) {
  std::vector<Annotation> records;
  std::vector<PendingLineA> pending;
  for (const LineAResult& r : entry.results) pending.push_back(pending_for(r));
  if (pending.empty()) return records;

  walk_after_call(entries, site, labels, decode, [&](const DecodedInstruction& insn) {
    const m68k::RegSet written = written_registers(insn);
    // Every waiting register is tested against the same instruction, and returning true removes
    // it. Each result is therefore recorded at most once, and losing one register does not end the
    // search for the others.
    std::erase_if(pending, [&](const PendingLineA& p) {
      const auto index = stored_size_index(insn, p.is_address, p.reg);
      // The store is tested before the overwrite, so an instruction that saves the register and
      // also changes it still counts as storing the result.
      if (index && *index + 1 == p.result->width) {
        Annotation a = store_record(insn, entry.name, p.result->name, p.result->description);
        a.trap = "line-a";
        records.push_back(std::move(a));
        return true;
      }
      if (p.is_address) return written.contains(m68k::RegSet::a(p.reg));
      return written.contains(m68k::RegSet::d(p.reg)) || changes_in_place(insn, p.reg);
    });
    // Ends the walk as soon as no register is left to wait for.
    return !pending.empty();
  });
  return records;
}

}  // namespace vq::annotate
