// What one instruction tells the system annotator about control transfers:
// the target of a direct subroutine call.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "input/decode_front.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// (site, target) of a JSR or BSR whose target is an absolute or PC-relative
// operand; none for every other instruction and for computed targets.
std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(
    const TimingRecord& insn);

}  // namespace zuviz
