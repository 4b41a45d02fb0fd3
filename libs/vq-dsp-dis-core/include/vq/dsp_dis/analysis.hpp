// The labels a DSP listing writes: P addresses that are flow targets, table
// entries, symbols or the start, and the X and Y addresses symbols name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vq/dsp56k/text.hpp"
#include "vq/dsp_dis/emit.hpp"
#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

using DspLabelMap = std::map<std::uint32_t, std::string>;

struct DspProgramAnalysis {
  DspLabelMap p_labels;
  DspLabelMap x_labels;
  DspLabelMap y_labels;
  friend bool operator==(const DspProgramAnalysis&, const DspProgramAnalysis&) = default;
};

// Labels every flow target that is an instruction (jumps, bit jumps, the
// address after a DO loop and, with `jump_tables`, the entries of jump
// tables), the P symbols on instructions and, under `entry_name`, the
// start; X and Y symbols name their addresses. The first name an address
// gets stays, except that the entry name replaces a symbol's.
DspProgramAnalysis analyse_dsp_program(const DspProgram& program, std::optional<std::string_view> entry_name,
                                       bool jump_tables);
DspProgramAnalysis analyse_dsp_program_default(const DspProgram& program);
DspProgramAnalysis analyse_dsp_program_named(const DspProgram& program, std::string_view entry_name);
// The entry name and the jump-table switch as the listing options give them.
DspProgramAnalysis analyse_dsp_program_with(const DspProgram& program, const DspListingOptions& options);

// Names for the handlers that interrupt vector slots jump to: a plain JMP or
// JSR in an even slot below $40 whose target, from $40 up, is an
// instruction. A host-command slot names its target DSP_HOST_COMMAND_n,
// any other slot DSP_ and the vector's name; the first name of a target
// stays.
DspLabelMap dsp_vector_labels(const DspProgram& program);

// The P address an instruction can transfer control to: an absolute jump
// target, a bit-jump target (bit numbers below 24) or the address after a
// DO loop.
std::optional<std::uint32_t> dsp_flow_target(const dsp56k::DspInstruction& record);

// The label of `address` in the space of a symbol's space byte (0 X, 1 Y,
// anything else P).
std::optional<std::string_view> dsp_label_for(const DspProgramAnalysis& analysis, std::uint8_t space,
                                              std::uint32_t address);

std::optional<std::string_view> label_at(const DspLabelMap& labels, std::uint32_t address);

bool dsp_analysis_label_at(const DspProgramAnalysis& analysis, std::uint32_t p_address);

// The analysis as the instruction text's label resolver.
class DspAnalysisLabels final : public dsp56k::DspLabelResolver {
 public:
  explicit DspAnalysisLabels(const DspProgramAnalysis& analysis) : analysis_(analysis) {}
  std::optional<std::string_view> lookup(std::uint8_t space, std::uint32_t address) const override {
    return dsp_label_for(analysis_, space, address);
  }

 private:
  const DspProgramAnalysis& analysis_;
};

}  // namespace vq::dsp_dis
