// The assembly text of a decoded DSP56001 instruction, as a DSP listing
// writes it: upper case, "$" hexadecimal, the mnemonic in a column of eight,
// ">" and "<" marking the long and short forms so that the text assembles
// back to the same words. A record that cannot be written so becomes a data
// line ("DC $xxxxxx  ; remark").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

// Names for P-memory targets. The instruction text asks only for space P
// (2); the listing answers from its label tables.
class DspLabelResolver {
 public:
  virtual ~DspLabelResolver() = default;
  virtual std::optional<std::string_view> lookup(std::uint8_t space, std::uint32_t address) const = 0;
};

// A resolver that knows no name.
class NoDspLabels final : public DspLabelResolver {
 public:
  std::optional<std::string_view> lookup(std::uint8_t, std::uint32_t) const override { return std::nullopt; }
};

// The assembler the text is written for. The default marks long forms with
// ">" and leaves short addresses bare; a56 reads a bare address as the long
// form and takes "<" for the short one, "<<" for a peripheral, and "#<" with
// the 8-bit field for a short immediate. What a56 cannot express (a form it
// would assemble into other words) becomes the data line.
enum class DspSyntax : std::uint8_t { Default, A56 };

// The text of `record`, or its data line.
std::string format_dsp_instruction(const DspInstruction& record, const DspLabelResolver& labels,
                                   DspSyntax syntax = DspSyntax::Default);

// The same without labels.
std::string dsp_instruction_plain_text(const DspInstruction& record);

// "DC $xxxxxx  ; <remark>".
std::string dsp_data_line(std::uint32_t word, std::string_view remark);

// The pieces; each answers nothing where the text cannot be written.
std::optional<std::string> format_dsp_register(DspRegRef reg);
std::optional<std::string> format_dsp_ea(const DspEa& ea, DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_space_ea(std::uint8_t space, const DspEa& ea,
                                               DspSyntax syntax = DspSyntax::Default);
std::string format_dsp_target(std::uint32_t address, const DspLabelResolver& labels);
std::optional<std::string> format_dsp_move(const DspMove& move, bool one_word, DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_parallel(const DspInstruction& record, DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_movep(const DspInstruction& record, DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_movec(const DspControlMoveOperands& operands,
                                            DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_jump(const DspInstruction& record, const DspJumpOperands& jump,
                                           const DspLabelResolver& labels, DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_bit_location(const DspBitLocation& location,
                                                   DspSyntax syntax = DspSyntax::Default);
std::optional<std::string> format_dsp_count_source(const DspCountSource& source,
                                                   DspSyntax syntax = DspSyntax::Default);
std::string_view dsp_condition_name(DspCondition condition);

}  // namespace vq::dsp56k
