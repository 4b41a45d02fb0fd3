#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "cview/c_render.hpp"

namespace zuviz {

std::string format_register(const Register& reg) {
  switch (reg.bank) {
    case RegisterBank::Data:
      return fmt::format("D{}", reg.number);
    case RegisterBank::Address:
      return reg.number == 7 ? std::string("SP") : fmt::format("A{}", reg.number);
    case RegisterBank::Float:
      break;
  }
  return fmt::format("FP{}", reg.number);
}

std::string render_value_location(const ValueLocation& location) {
  // A location read from a user's contract may nest indirections deeply:
  // the chain is followed in a loop, never by recursion.
  std::string prefix;
  const ValueLocation* at = &location;
  while (const auto* indirect = std::get_if<LocationIndirect>(&at->where)) {
    prefix += fmt::format("{} bytes through ", indirect->bytes);
    at = &*indirect->pointer;
  }
  std::string leaf;
  if (const auto* r = std::get_if<LocationRegister>(&at->where)) {
    leaf = format_register(r->reg);
  } else if (const auto* rs = std::get_if<LocationRegisters>(&at->where)) {
    for (std::size_t i = 0; i < rs->regs.size(); ++i) {
      if (i != 0) leaf += '/';
      leaf += format_register(rs->regs[i]);
    }
  } else if (const auto* s = std::get_if<LocationStack>(&at->where)) {
    leaf = fmt::format("SP+{} ({}-bit)", s->offset, unsigned{s->bytes} * 8u);
  } else {
    leaf = "unknown location";
  }
  return prefix + leaf;
}

std::string words_to_identifier(std::string_view text) {
  std::string out;
  bool in_word = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!word) {
      in_word = false;
      continue;
    }
    if (!in_word && !out.empty()) out += '_';
    in_word = true;
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return out;
}

bool is_main_routine(const RoutineRecord& routine) {
  if (std::find(routine.evidence.begin(), routine.evidence.end(), FunctionEvidence::GlobalSymbol) ==
      routine.evidence.end()) {
    return false;
  }
  const auto is_main = [](std::string_view n) { return n == "main" || n == "_main"; };
  return is_main(routine.name) || std::any_of(routine.aliases.begin(), routine.aliases.end(), is_main);
}

std::string_view pointer_role_display_name(PointerRole role) {
  switch (role) {
    case PointerRole::Unknown:
      break;
    case PointerRole::String:
      return "String";
    case PointerRole::Buffer:
      return "Buffer";
    case PointerRole::Stream:
      return "Stream";
    case PointerRole::Function:
      return "Function";
    case PointerRole::ResultStorage:
      return "ResultStorage";
  }
  return "Unknown";
}

// The reader never reports a bad header magic (a CPX header has none that
// it checks), so the two texts the error can carry are all there is.
std::string cpx_error_text(const CpxError& error) { return error.message(); }

std::string incoming_argument_name(const RoutineFlow& flow, std::int64_t offset, std::uint8_t width) {
  if (flow.contract && flow.contract->parameters) {
    for (const ContractParameter& p : *flow.contract->parameters) {
      const auto* s = std::get_if<LocationStack>(&p.location.where);
      if (s == nullptr) continue;
      const std::int64_t from = s->offset;
      if (from > offset || offset + width > from + s->bytes) continue;
      // The placeholder names of unnamed stack parameters say nothing the
      // position does not.
      if (p.name.size() >= 6 && p.name.starts_with("stack+")) break;
      return p.name;
    }
  }
  // Offsets 0 to 3 hold the return address: no argument lives there.
  std::set<std::int64_t> slots;
  // The incoming slots read whole, each with its width: the low part of one
  // (the word at 6 of the long at 4, the byte at 7) is read on its own when
  // the routine narrows the value, and it is the same argument.
  std::map<std::int64_t, std::uint32_t> read_whole;
  for (const InputFact& input : flow.inputs) {
    if (const auto* e = std::get_if<SymEntryStack>(&input.value.kind); e != nullptr && e->offset > 3) {
      slots.insert(e->offset);
      std::uint32_t& widest = read_whole[e->offset];
      widest = std::max<std::uint32_t>(widest, input.value.bytes);
    }
  }
  for (const FrameAccess& frame : flow.frames) {
    if (frame.entry_offset && *frame.entry_offset > 3) slots.insert(*frame.entry_offset);
  }
  const auto low_part_of = [&read_whole](std::int64_t at) -> std::optional<std::int64_t> {
    const auto own = read_whole.find(at);
    if (own == read_whole.end() || own->second == 0) return std::nullopt;
    for (auto it = read_whole.begin(); it != own; ++it) {
      if (at + std::int64_t{own->second} == it->first + std::int64_t{it->second}) return it->first;
    }
    return std::nullopt;
  };
  // One slot has one name across all the routine's findings: a low part
  // takes the name of the slot it belongs to and counts for no position.
  std::int64_t named = offset;
  if (const auto whole = low_part_of(offset)) named = *whole;
  std::size_t position = 0;
  for (const std::int64_t at : slots) {
    if (low_part_of(at)) continue;
    if (at == named) return fmt::format("arg_{}", position);
    ++position;
  }
  return "input";
}

}  // namespace zuviz
