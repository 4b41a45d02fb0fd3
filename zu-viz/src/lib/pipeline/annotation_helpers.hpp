#pragma once

// Small lookups that the annotation passes and the later listing stages make
// on the run's relocated image and label settings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;

// The instruction at `address` of the relocated TEXT+DATA, decoded with the
// run's processor and floating-point models up to the image's end. None
// below the text start or at or beyond the image's end: a caller never gets
// a decode of memory the program does not hold.
std::optional<vq::m68k::DecodedInstruction> decode_insn_at_address(const PipelineState& st,
                                                                   std::uint32_t address);

// The relocated image from `address` to its end; empty outside it.
std::span<const std::uint8_t> image_bytes_from(const PipelineState& st, std::uint32_t address);

// The synthetic label of `address` as the listing writes it, with the run's
// letter case, label prefix and label start.
std::string auto_label_text(const PipelineState& st, std::uint32_t address);

// Puts the GFA-BASIC user program banner in front of a routine header.
void prefix_user_program_banner(std::string& header);

// The NUL-terminated ASCII text at `address` of the relocated image.
std::optional<std::string> read_cstring_in_image(const PipelineState& st, std::uint32_t address);

}  // namespace zuviz
