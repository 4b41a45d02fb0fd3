// The DSP56001 instruction encoder: a DspInstruction back into its machine
// words, the inverse of the decoder. The DSP assembler core lowers source
// instructions into records and encodes them here.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

enum class DspModel : std::uint8_t { Dsp56000, Dsp56001, Dsp56002, Dsp56004 };

// "DSP56000", "DSP56001", "DSP56002", "DSP56004".
std::string_view dsp_model_name(DspModel model);

struct DspEncodeError {
  enum class Kind : std::uint8_t { NotAvailable, InvalidOperand, NotImplemented };
  Kind kind = Kind::InvalidOperand;
  DspModel model = DspModel::Dsp56001;  // NotAvailable

  std::string message() const;
  friend bool operator==(const DspEncodeError&, const DspEncodeError&) = default;
};

std::string fmt_dsp_encode_error(const DspEncodeError& error);

// One or two 24-bit words: the instruction word, then its extension word.
std::expected<std::vector<std::uint32_t>, DspEncodeError> encode_dsp_instruction(const DspInstruction& record);

// Whether the ALU decoder reads `byte` as exactly `alu`.
bool alu_byte_matches(const DspAluPart& alu, std::uint8_t byte);

// The same register: code, and number for Rn, Nn, Mn and raw fields.
bool same_dsp_register(DspRegRef a, DspRegRef b);

// The move slots in use that are not empty, in slot order.
std::vector<const DspMove*> collect_present_moves(const DspInstruction& record);

}  // namespace vq::dsp56k
