// The LOD, word-listing, P56 and cooked outputs of an assembled program,
// and the choice of its entry symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vq/dsp_asm/assemble.hpp"
#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/options.hpp"
#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_asm {

struct DspEntrySymbol {
  std::string name;
  std::uint32_t address = 0;  // at most $FFFF
  friend bool operator==(const DspEntrySymbol&, const DspEntrySymbol&) = default;
};

// The options' name when it is a symbol at a valid address, else "Entry",
// else "Init"; may warn about a named symbol that is no address.
std::optional<DspEntrySymbol> find_dsp_entry_symbol(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                    DspDiagnosticSink& sink);

std::vector<std::uint8_t> write_dsp_lod(const DspAssembledProgram& program, const DspAsmOptions& options,
                                        DspDiagnosticSink& sink);
std::vector<std::uint8_t> write_dsp_word_listing(const DspAssembledProgram& program);
std::vector<std::uint8_t> write_dsp_p56(const DspAssembledProgram& program);
std::vector<std::uint8_t> write_dsp_cooked(const DspAssembledProgram& program, const DspAsmOptions& options,
                                           DspDiagnosticSink& sink);

// The program's words as the DSP file readers give them back.
dsp_dis::DspProgram dsp_program_words(const DspAssembledProgram& program);

}  // namespace vq::dsp_asm
