// What a GEMDOS program's start-up code does with its basepage: the
// comments of the recognised steps (basepage load, segment sizes, stack
// set-up, Mshrink, saved globals) with name candidates for the globals it
// fills, and the A4 set-up of small-model programs with the names of their
// A4-relative globals and the relocations that layout breaks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "labels/label_refs.hpp"
#include "labels/smart_label_pass.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The instruction that starts at an address, or none where nothing decodes.
using InstructionAt = std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)>;

// The relocated long stored at an address, or none.
using RelocatedLongAt = std::function<std::optional<std::uint32_t>(std::uint32_t)>;

// One comment per address, ascending.
using AddressNotes = std::vector<std::pair<std::uint32_t, std::string>>;

struct BasepageAnnotations {
  AddressNotes comments;
  // In the order found, not deduplicated: a global saved twice is named
  // twice, and the smart-label pass numbers the names.
  std::vector<LabelCandidate> symbols;
};

// The start-up analysis over the first instructions of the text. `starts`
// is the ascending list of instruction starts; the result is empty unless
// the text start is one of them and the code there reads like a start-up
// (Mshrink called, the basepage saved, or the basepage loaded from the
// stack and one of its fields read).
BasepageAnnotations annotate_basepage_startup(std::span<const std::uint32_t> starts,
                                              std::uint32_t text_start, std::uint32_t text_end,
                                              const InstructionAt& decode_at);

// TST A0, MOVE or MOVEA from A0 into a register, CMPA with A0 as
// destination: code that asks whether it runs as a desk accessory.
bool looks_at_a0(const vq::m68k::DecodedInstruction& insn);

// LEA 12(SP),SP or an ADD of #12 to SP: the Mshrink arguments come off.
bool pops_mshrink_frame(const vq::m68k::DecodedInstruction& insn);

struct SmallModelBase {
  AddressNotes notes;
  std::vector<std::uint32_t> invalid_relocations;  // in relocation order
};

// The small-model A4 set-up (A4 = p_dbase + p_blen, maybe + $8000) at the
// start of the text; none when it is not there. `relocations` are the
// program's relocated sites, load address applied; `relocated_long_at`
// reads the value a relocation makes, and may be empty (no values known).
std::optional<SmallModelBase> analyse_small_model_base(
    std::span<const std::uint32_t> starts, const SectionBounds& bounds,
    std::span<const std::uint32_t> relocations, const InstructionAt& decode_at,
    const RelocatedLongAt& relocated_long_at = {});

}  // namespace zuviz
