#include "stos/stos_fingerprints.hpp"

#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_arguments.hpp"
#include "stos/stos_labels.hpp"
#include "stos/stos_operands.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::Operand;

constexpr std::uint64_t kAddressLimit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
// An absolute call target v + base at or past this names no routine: adding
// the 2 of the header offset would leave the address space.
constexpr std::uint64_t kLastCallableSum = 0xFFFFFFFEull;
// The extension set-up loads D1 with 192 + 4 * slot.
constexpr std::uint32_t kFirstSlotSelector = 192;
constexpr std::uint32_t kLastSlotSelector = 292;

std::string_view size_name(const vq::m68k::InstructionSize& size) {
  using vq::m68k::SizeKind;
  if (size.kind == SizeKind::Integer) {
    static constexpr std::string_view kNames[] = {"Byte", "Word", "Long"};
    return size.code < 3 ? kNames[size.code] : "Long";
  }
  static constexpr std::string_view kFloat[] = {"Single", "Double", "Extended", "Packed"};
  return size.code < 4 ? kFloat[size.code] : "Packed";
}

std::int64_t distance(std::uint32_t target, std::uint32_t from) {
  return static_cast<std::int64_t>(target) - static_cast<std::int64_t>(from);
}

const Operand* call_operand(const DecodedInstruction& insn) {
  if (!insn.operands[0].empty()) return &insn.operands[0];
  if (!insn.operands[1].empty()) return &insn.operands[1];
  return nullptr;
}

std::optional<std::uint32_t> header_offset_target(std::uint32_t value, std::uint32_t base) {
  const std::uint64_t sum = std::uint64_t{value} + base;
  if (sum >= kLastCallableSum) return std::nullopt;
  return static_cast<std::uint32_t>(sum + 2);
}

// A routine's code ends at a return or at a JMP (a BRA stays inside it).
bool ends_routine(const DecodedInstruction& insn) {
  return vq::m68k::flow_of(insn.mnemonic_class) == vq::m68k::FlowKind::Return ||
         stos_operands::jumps_through_address(insn);
}

// Text cut to its first `limit` characters, UTF-8 sequences kept whole.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == limit) return std::string(text.substr(0, i));
      ++characters;
    }
  }
  return std::string(text);
}

enum class RuntimeOutcome : std::uint8_t { NoMatch, Nameless, Named };

struct RuntimeWalk {
  RuntimeOutcome outcome = RuntimeOutcome::NoMatch;
  StosCallMatch match;  // call_address unset
};

void set_analysis(StosCallMatch& match, const StosArgumentAnalysis& analysis) {
  if (analysis.result) {
    match.arguments = analysis.count;
    match.returns_value = *analysis.result;
  } else {
    match.arguments.reset();
    match.returns_value = false;
  }
}

RuntimeWalk walk_runtime_routine(std::uint32_t target, std::uint32_t base, const StosImage& image,
                                 const RoutineCatalogue& routines) {
  RuntimeWalk walk;
  std::uint64_t state = kStosFingerprintStart;
  std::uint64_t at = target;
  for (std::uint64_t n = 1; n <= kStosRuntimeWalk; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) return walk;
    state = fingerprint_step(state, normalised_instruction_text(*insn));
    const std::uint64_t next = at + stos_instruction_step(*insn);
    if (next >= kAddressLimit) return walk;
    const RoutineFingerprint* kept = nullptr;
    for (const std::size_t position : routines.rows_of_shape(n, next - target)) {
      const RoutineFingerprint& row = routines.rows[position];
      if (row.hash != state) continue;
      if (kept != nullptr) return walk;  // two rows at one shape: neither can be told apart
      kept = &row;
    }
    if (kept != nullptr) {
      if (!kept->name) {
        walk.outcome = RuntimeOutcome::Nameless;
        return walk;
      }
      walk.outcome = RuntimeOutcome::Named;
      set_analysis(walk.match, analyse_stos_routine_arguments(target, kept->insns, base, image));
      walk.match.name = first_characters(*kept->name, kStosCommentNameMax);
      walk.match.catalogue_name = *kept->name;
      walk.match.id = kept->index;
      walk.match.one_kind_evidence = kept->evidence < 2;
      return walk;
    }
    at = next;
  }
  return walk;
}

struct SlotLoad {
  std::uint32_t count = 0;  // the MOVEQ value
  char letter = 0;
  std::uint32_t slot = 0;
};

bool is_immediate_into(const DecodedInstruction& insn, vq::m68k::EffectKey effect, std::uint8_t reg,
                       std::uint32_t& value) {
  const auto* imm = insn.operands[0].get<vq::m68k::Immediate>();
  const auto* dreg = insn.operands[1].get<vq::m68k::DataReg>();
  if (vq::m68k::class_facts(insn).effect != effect || imm == nullptr || dreg == nullptr || dreg->reg != reg) {
    return false;
  }
  value = imm->value;
  return true;
}

// MOVEQ #n,D0 then MOVE #Q,D1 just before the JSR: the compiler's set-up of
// a call into the extension in slot (Q - 192) / 4.
std::optional<SlotLoad> extension_set_up(std::span<const std::uint32_t> instructions, std::size_t position,
                                         const StosImage& image) {
  const auto first = decode_stos_instruction_at(image, instructions[position - 2]);
  const auto second = decode_stos_instruction_at(image, instructions[position - 1]);
  if (!first || !second) return std::nullopt;
  SlotLoad load;
  std::uint32_t selector = 0;
  if (!is_immediate_into(*first, vq::m68k::EffectKey::Moveq, 0, load.count) ||
      !is_immediate_into(*second, vq::m68k::EffectKey::Move, 1, selector)) {
    return std::nullopt;
  }
  if (selector < kFirstSlotSelector || selector > kLastSlotSelector || selector % 4 != 0) return std::nullopt;
  load.slot = (selector - kFirstSlotSelector) / 4;
  load.letter = static_cast<char>('A' + load.slot);
  return load;
}

std::optional<std::uint64_t> variant_argument(const ExtensionFingerprint& row, std::uint32_t count) {
  if (row.variant_args.empty()) return row.arguments;
  const std::size_t index = count == 0 ? 0 : std::size_t{count} - 1;
  return index < row.variant_args.size() ? row.variant_args[index] : row.variant_args.front();
}

// The unique extension row of the slot matching the routine at `target`.
std::optional<std::size_t> walk_extension_routine(std::uint32_t target, char letter, const StosImage& image,
                                                  std::span<const ExtensionFingerprint> extensions) {
  std::uint64_t state = kStosFingerprintStart;
  std::uint64_t at = target;
  for (std::uint64_t n = 1; n <= kStosExtensionWalk; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) return std::nullopt;
    const std::uint64_t next = at + stos_instruction_step(*insn);
    if (next >= kAddressLimit) return std::nullopt;
    state = fingerprint_step(state, normalised_instruction_text(*insn));
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
      const ExtensionFingerprint& row = extensions[i];
      if (row.slot != letter || row.insns != n || row.bytes != next - target || row.hash != state) continue;
      if (found) return std::nullopt;  // ambiguous
      found = i;
    }
    if (found) return found;
    at = next;
  }
  return std::nullopt;
}

// The position of the routine's first JMP, RTS, RTR or RTE (64 at most);
// none when the walk leaves the image first.
std::optional<std::uint64_t> first_exit_count(std::uint32_t target, const StosImage& image) {
  std::uint64_t at = target;
  for (std::uint64_t n = 1; n <= kStosExitWalk; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) return std::nullopt;
    if (ends_routine(*insn)) return n;
    at += stos_instruction_step(*insn);
    if (at >= kAddressLimit) return std::nullopt;
  }
  return kStosExitWalk;
}

StosCallMatch match_extension_call(std::uint32_t target, const SlotLoad& load, std::uint32_t base,
                                   const StosImage& image, std::span<const ExtensionFingerprint> extensions) {
  StosCallMatch match;
  if (const auto row = walk_extension_routine(target, load.letter, image, extensions)) {
    const ExtensionFingerprint& found = extensions[*row];
    match.arguments = variant_argument(found, load.count);
    match.name = found.name;
    match.catalogue_name = found.name;
    match.id = 1000 + *row;
    match.one_kind_evidence = false;
    match.returns_value = found.result;
    return match;
  }
  if (const auto count = first_exit_count(target, image)) {
    set_analysis(match, analyse_stos_routine_arguments(target, *count, base, image));
  }
  match.name = fmt::format("EXT_{}", load.letter);
  match.catalogue_name = match.name;
  match.id = 2000 + load.slot;
  match.one_kind_evidence = true;
  return match;
}

}  // namespace

std::optional<DecodedInstruction> decode_stos_instruction_at(const StosImage& image, std::uint64_t address) {
  if (!image.contains(address)) return std::nullopt;
  const auto offset = static_cast<std::size_t>(address - image.base);
  return vq::m68k::decode_instruction(image.bytes.subspan(offset), static_cast<std::uint32_t>(address),
                                      vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
}

std::optional<DecodedInstruction> decode_stos_instruction_at(std::span<const std::uint8_t> bytes,
                                                            std::uint32_t base, std::uint64_t address) {
  return decode_stos_instruction_at(StosImage{bytes, base}, address);
}

std::optional<DecodedInstruction> decode_stos_context_at(const StosDecodeContext& context, std::uint32_t address) {
  if (address < context.base || address - context.base >= context.image.size()) return std::nullopt;
  const DecodedInstruction insn =
      vq::m68k::decode_instruction(context.image.subspan(address - context.base), address, context.cpu, context.fpu);
  if (insn.status != vq::m68k::kStatusComplete || insn.length == 0) return std::nullopt;
  return insn;
}

std::uint32_t stos_instruction_step(const DecodedInstruction& insn) {
  return insn.length < 3 ? 2u : insn.length;
}

std::string operand_fingerprint_text(const Operand* operand, std::uint32_t address) {
  if (operand == nullptr || operand->empty()) return "-";
  if (operand->is<vq::m68k::AbsShort>() || operand->is<vq::m68k::AbsLong>()) return "ABS";
  if (const auto* pc = operand->get<vq::m68k::PcDisp>()) return fmt::format("PCREL{}", distance(pc->addr, address));
  if (const auto* branch = operand->get<vq::m68k::BranchTarget>()) {
    return fmt::format("REL{}", distance(branch->addr, address));
  }
  return vq::m68k::debug_string(*operand);
}

std::string normalised_instruction_text(const DecodedInstruction& insn) {
  const std::string size = insn.size.kind == vq::m68k::SizeKind::None
                               ? std::string("None")
                               : fmt::format("Some({})", size_name(insn.size));
  return fmt::format("{} {} {} {} {} {}", vq::m68k::class_name(insn.mnemonic_class), insn.mnemonic, size,
                     operand_fingerprint_text(&insn.operands[0], insn.address),
                     operand_fingerprint_text(&insn.operands[1], insn.address),
                     operand_fingerprint_text(&insn.operands[2], insn.address));
}

std::uint64_t fingerprint_step(std::uint64_t state, std::string_view text) {
  for (const char c : text) state = (state ^ static_cast<unsigned char>(c)) * kStosFingerprintPrime;
  return (state ^ kStosFingerprintSeparator) * kStosFingerprintPrime;
}

std::optional<std::uint32_t> stos_call_operand_target(const DecodedInstruction& insn, std::uint32_t base) {
  const Operand* operand = call_operand(insn);
  if (operand == nullptr) return std::nullopt;
  if (const auto* abs = operand->get<vq::m68k::AbsLong>()) return header_offset_target(abs->addr, base);
  if (const auto* abs = operand->get<vq::m68k::AbsShort>()) return header_offset_target(abs->addr, base);
  if (const auto* branch = operand->get<vq::m68k::BranchTarget>()) return branch->addr;
  return std::nullopt;
}

std::optional<std::uint32_t> stos_call_target(const DecodedInstruction& insn, std::uint32_t base) {
  if (stos_operands::calls(insn)) return stos_call_operand_target(insn, base);
  if (!stos_operands::jumps_through_address(insn)) return std::nullopt;
  const Operand* operand = call_operand(insn);
  const auto* abs = operand != nullptr ? operand->get<vq::m68k::AbsLong>() : nullptr;
  if (abs == nullptr) return std::nullopt;
  return header_offset_target(abs->addr, base);
}

std::optional<std::uint32_t> stos_jump_target(const DecodedInstruction& insn, std::uint32_t base) {
  if (!stos_operands::jumps_through_address(insn)) return std::nullopt;
  const auto* abs = insn.operands[0].get<vq::m68k::AbsLong>();
  if (abs == nullptr) return std::nullopt;
  return abs->addr + base + 2;
}

std::vector<StosCallMatch> match_stos_calls(std::span<const std::uint32_t> instructions, std::uint32_t base,
                                            const StosImage& image, const RoutineCatalogue& routines,
                                            std::span<const ExtensionFingerprint> extensions) {
  std::vector<StosCallMatch> matches;
  // The walk from a target depends on nothing else: programs call the same
  // routines from many sites.
  std::unordered_map<std::uint32_t, RuntimeWalk> walks;
  for (std::size_t position = 0; position < instructions.size(); ++position) {
    const std::uint32_t site = instructions[position];
    const auto insn = decode_stos_instruction_at(image, site);
    if (!insn) continue;
    const auto target = stos_call_target(*insn, base);
    if (!target) continue;
    auto found = walks.find(*target);
    if (found == walks.end()) {
      found = walks.emplace(*target, walk_runtime_routine(*target, base, image, routines)).first;
    }
    const RuntimeWalk& walk = found->second;
    if (walk.outcome == RuntimeOutcome::Named) {
      matches.push_back(walk.match);
      matches.back().call_address = site;
      continue;
    }
    if (walk.outcome == RuntimeOutcome::Nameless) continue;
    if (!stos_operands::calls_through_address(*insn) || position < 2) continue;
    const auto load = extension_set_up(instructions, position, image);
    if (!load) continue;
    matches.push_back(match_extension_call(*target, *load, base, image, extensions));
    matches.back().call_address = site;
  }
  return matches;
}

std::vector<StosCallMatch> identify_stos_runtime_routines(std::span<const std::uint32_t> instructions,
                                                          std::uint32_t base,
                                                          const StosDecodeContext& context) {
  return match_stos_calls(instructions, base, StosImage{context.image, context.base}, load_routine_fingerprints(),
                          load_extension_fingerprints());
}

std::optional<std::pair<char, std::vector<std::string>>> match_extension_routine_at(
    std::span<const std::uint8_t> bytes, std::uint32_t address, std::span<const ExtensionFingerprint> extensions) {
  std::uint64_t state = kStosFingerprintStart;
  std::size_t offset = 0;
  for (std::uint64_t n = 1; n <= kStosExtensionWalk; ++n) {
    if (bytes.size() - offset < 2) return std::nullopt;
    const DecodedInstruction insn =
        vq::m68k::decode_instruction(bytes.subspan(offset), static_cast<std::uint32_t>(address + offset),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    const std::uint32_t step = stos_instruction_step(insn);
    if (insn.status != vq::m68k::kStatusComplete || step > bytes.size() - offset) return std::nullopt;
    state = fingerprint_step(state, normalised_instruction_text(insn));
    offset += step;
    std::optional<char> slot;
    std::vector<std::string> names;
    for (const ExtensionFingerprint& row : extensions) {
      if (row.insns != n || row.bytes != offset || row.hash != state) continue;
      if (!slot) slot = row.slot;
      names.push_back(row.name);
    }
    if (slot) return std::pair{*slot, std::move(names)};
  }
  return std::nullopt;
}

std::optional<std::pair<char, std::vector<std::string>>> match_extension_routine_at(
    std::span<const std::uint8_t> bytes, std::uint32_t address) {
  return match_extension_routine_at(bytes, address, load_extension_fingerprints());
}

std::optional<std::string> runtime_routine_name_by_index(std::uint64_t index) {
  for (const RoutineFingerprint& row : load_routine_fingerprints().rows) {
    if (row.index == index) return row.name;
  }
  return std::nullopt;
}

std::optional<std::string> runtime_routine_label_by_index(std::uint64_t index) {
  const auto name = runtime_routine_name_by_index(index);
  if (!name) return std::nullopt;
  return stos_routine_label(*name);
}

bool is_stos_extension_routine_name(std::string_view name) {
  if (name.size() == 5 && name.starts_with("EXT_")) return true;
  for (const ExtensionFingerprint& row : load_extension_fingerprints()) {
    if (row.name == name) return true;
  }
  return false;
}

std::optional<std::string> truncated_routine_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return first_characters(*name, kStosCommentNameMax);
}

}  // namespace zuviz
