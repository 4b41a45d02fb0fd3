/*
 * Decides which P, X and Y addresses of a DSP program carry a label and what each is called. The P
 * words are decoded first, and flow targets, jump-table entries, symbols and the entry are
 * gathered into one set of P addresses while their names collect in a second map. The last pass
 * joins the two, making up a name where none was given. The three thin variants differ just in the
 * entry name and the jump-table switch they pass on. The vector names come from a separate decode
 * and are returned in their own map.
 */
#include "vq/dsp_dis/analysis.hpp"

#include <fmt/format.h>

#include <set>

#include "vq/dsp56k/onchip.hpp"
#include "vq/dsp_dis/emit.hpp"
#include "vq/dsp_dis/jump_table.hpp"

namespace vq::dsp_dis {

// The view refers to the string held in the map, so it is good only while that map entry lives.
std::optional<std::string_view> label_at(const DspLabelMap& labels, std::uint32_t address) {
  const auto it = labels.find(address);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// `space` counts as a symbol's space byte does, X 0, Y 1, and any other value falls to P. Passing
// a DspMemorySpace number here would look in the wrong map.
std::optional<std::string_view> dsp_label_for(const DspProgramAnalysis& analysis, std::uint8_t space,
                                              std::uint32_t address) {
  switch (space) {
    case 0: return label_at(analysis.x_labels, address);
    case 1: return label_at(analysis.y_labels, address);
    default: return label_at(analysis.p_labels, address);
  }
}

bool dsp_analysis_label_at(const DspProgramAnalysis& analysis, std::uint32_t p_address) {
  return analysis.p_labels.contains(p_address);
}

std::optional<std::uint32_t> dsp_flow_target(const dsp56k::DspInstruction& record) {
  using dsp56k::DspEaMode;
  if (const auto* j = std::get_if<dsp56k::DspJumpOperands>(&record.operands)) {
    switch (j->target.mode) {
      case DspEaMode::Jump12:
      case DspEaMode::ShortAbsolute:
      case DspEaMode::LongAbsolute: return j->target.value;
      // A target held in a register is not known from the instruction alone, so such a jump gives
      // no address.
      default: return std::nullopt;
    }
  }
  if (const auto* b = std::get_if<dsp56k::DspBitJumpOperands>(&record.operands)) {
    if (b->bit < 24) return b->target;
    return std::nullopt;
  }
  // `loop_end` is the last word of the loop, so control leaves to the word after it. The mask
  // keeps that within 16 bits: a loop ending at $FFFF gives 0, not $10000.
  if (const auto* l = std::get_if<dsp56k::DspLoopOperands>(&record.operands)) return (l->loop_end + 1) & 0xFFFFu;
  return std::nullopt;
}

DspProgramAnalysis analyse_dsp_program(const DspProgram& program, std::optional<std::string_view> entry_name,
                                       bool jump_tables) {
  const std::vector<dsp56k::DspInstruction> records = decode_dsp_program(program.p_words);
  const std::set<std::uint32_t> instructions = dsp_instruction_addresses(records);
  std::set<std::uint32_t> targets;
  for (const auto& r : records) {
    // A target outside the decoded instruction addresses is dropped, since no instruction there
    // could carry the label.
    if (const auto t = dsp_flow_target(r); t && instructions.contains(*t)) targets.insert(*t);
  }
  if (jump_tables) {
    const std::set<std::uint32_t> entries = jump_table_targets(program, instructions);
    targets.insert(entries.begin(), entries.end());
  }
  DspProgramAnalysis analysis;
  DspLabelMap p_names;
  for (const DspSymbol& s : program.symbols) {
    if (s.space == DspSymbolSpace::X) {
      // emplace keeps what is already there, so of several symbols with one value the first in
      // file order names the address. X and Y symbols are taken without looking whether a word is
      // stored there.
      analysis.x_labels.emplace(s.value, dsp_symbol_label(s));
    } else if (s.space == DspSymbolSpace::Y) {
      // Symbols of space P and those without a space both end here.
      analysis.y_labels.emplace(s.value, dsp_symbol_label(s));
    } else if (instructions.contains(s.value)) {
      targets.insert(s.value);
      p_names.emplace(s.value, dsp_symbol_label(s));
    }
  }
  if (entry_name && !instructions.empty()) {
    // The lowest instruction address stands in when there is no start record, or when its entry is
    // not an instruction address.
    std::uint32_t anchor = *instructions.begin();
    if (program.start && instructions.contains(program.start->entry)) anchor = program.start->entry;
    targets.insert(anchor);
    // Unlike the symbols, the entry name replaces a name already given to this address.
    p_names.insert_or_assign(anchor, std::string(*entry_name));
  }
  // The set ascends, so each insertion belongs at the end of the map and the hint holds. An
  // unnamed target at $40 becomes L_p0040.
  for (const std::uint32_t t : targets) {
    const auto name = p_names.find(t);
    analysis.p_labels.emplace_hint(analysis.p_labels.end(), t,
                                   name != p_names.end() ? name->second : fmt::format("L_p{:04X}", t));
  }
  return analysis;
}

DspProgramAnalysis analyse_dsp_program_default(const DspProgram& program) {
  return analyse_dsp_program(program, std::nullopt, true);
}

DspProgramAnalysis analyse_dsp_program_named(const DspProgram& program, std::string_view entry_name) {
  return analyse_dsp_program(program, entry_name, true);
}

DspProgramAnalysis analyse_dsp_program_with(const DspProgram& program, const DspListingOptions& options) {
  std::optional<std::string_view> entry;
  if (options.entry_symbol) entry = *options.entry_symbol;
  return analyse_dsp_program(program, entry, options.jump_tables);
}

DspLabelMap dsp_vector_labels(const DspProgram& program) {
  // Interrupt vector slots: the even P addresses below $40, two words each.
  constexpr std::uint32_t kVectorTableEnd = 0x40;
  const std::vector<dsp56k::DspInstruction> records = decode_dsp_program(program.p_words);
  const std::set<std::uint32_t> instructions = dsp_instruction_addresses(records);
  DspLabelMap labels;
  for (const auto& r : records) {
    if (r.address >= kVectorTableEnd || (r.address & 1u) != 0) continue;
    if (r.mnemonic != "JMP" && r.mnemonic != "JSR") continue;
    const auto target = dsp_flow_target(r);
    // Jumps that stay inside the vector area name no handler, so they are passed over.
    if (!target || *target < kVectorTableEnd || !instructions.contains(*target)) continue;
    std::string name;
    if (const auto command = dsp56k::host_command_slot(r.address)) {
      name = fmt::format("DSP_HOST_COMMAND_{}", *command);
    } else if (const dsp56k::DspVector* vector = dsp56k::dsp_interrupt_vector(r.address)) {
      name = fmt::format("DSP_{}", vector->name);
    } else {
      continue;
    }
    // Records come in ascending address order, so a handler shared by several vectors keeps the
    // name of the lowest one.
    labels.emplace(*target, std::move(name));
  }
  return labels;
}

}  // namespace vq::dsp_dis
