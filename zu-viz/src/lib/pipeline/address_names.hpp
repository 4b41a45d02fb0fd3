// The names the pipeline knows for addresses before any listing is written:
// the layout, line and routine names of STOS programs and extensions, the
// names the smart-label pass derives from what the code does, and the names
// of the DSP56001 programs that the 68k code hands to the Falcon's DSP.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"
#include "input/decode_front.hpp"
#include "labels/smart_label_pass.hpp"
#include "pipeline/pointer_targets.hpp"
#include "stos/stos_labels.hpp"

namespace zuviz {

struct NamingServices;

// The TEXT of a compiled STOS program as its own header gives it: the size
// at file offset 2, cut to what the file holds from offset 28 (empty for a
// file shorter than the header).
std::span<const std::uint8_t> stos_header_text(std::span<const std::uint8_t> file);

// "LINE_<n>" (kind 30) at the text start + offset + 2 of every line record;
// a record whose address would pass $FFFFFFFF names nothing.
std::vector<StosLabelEntry> stos_line_labels(std::span<const StosLineRecord> lines,
                                             std::uint32_t text_start);

// The STOS label entries of the image, in step order (only with STOS
// annotation): line, layout and run-time call names of a compiled program,
// else the labels of a compiler extension.
std::vector<StosLabelEntry> collect_stos_label_entries(const PointerTargetInputs& in,
                                                       const TargetsState& made,
                                                       const NamingServices& services);

// The routine names of a compiled program: its kind-25 entries by address
// (a later entry for an address replaces the earlier name), kept where the
// address is one the program points at (`seeds`) and the name is not a
// symbol of the program already; as TEXT symbols inside the TEXT, absolute
// ones elsewhere.
std::vector<ProgramSymbol> stos_routine_symbols_from(std::span<const StosLabelEntry> entries,
                                                     const AddressSet& seeds,
                                                     const TosProgram& program);

// The input of the smart-label pass: the image read through `view` (the
// relocated TEXT+DATA at the text start) and the stage's address sets. The
// accessors keep references to `view` and the label targets of `made`,
// which must outlive the input. The address sets and the names in use move
// from `views` into the input; its image stays.
SmartLabelInput smart_label_input(const PointerTargetInputs& in, const TargetsState& made,
                                  SmartLabelViews& views, std::span<const StosLabelEntry> stos_entries,
                                  const CodeImage& view);

// The label of the DSP program at `address`: by its kind, else by the upload
// routine (Dsp_ExecBoot, Dsp_LodToBinary), else DSP_PROG; the offset from the
// text start in upper-case hexadecimal, at least four digits.
std::string dsp_program_label(std::uint32_t address, std::uint32_t text_start,
                              const DspProgramRecord& record);

// The DSP program table of the image (stored images, then uploads) and a
// name for each program whose address has none in `made.named_labels` yet.
void collect_dsp_programs(const PointerTargetInputs& in, const NamingServices& services,
                          RelocatedText& relocated_text, TargetsState& made);

// The stage: pointer targets, relocated views, the GFA-BASIC vote, and the
// STOS, smart and DSP names with the sorted named addresses.
TargetsState pointer_targets_and_names(const PointerTargetInputs& in, const NamingServices& services);

}  // namespace zuviz
