// Switch statements that C compilers turn into a jump through a table of
// offsets: the dispatch instruction and its table get comments that tell
// the cases apart.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/comment_table.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The decoded TEXT a recogniser reads: `image[0]` lies at `image_base`.
struct SwitchDispatchInputs {
  std::span<const std::uint32_t> flow_insn_list;  // ascending instruction starts
  std::uint32_t image_base = 0;
  std::span<const std::uint8_t> image;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// Adds the comments of every switch dispatch found to `comments`, after any
// comment already there (" · " between them).
void annotate_switch_dispatch(const SwitchDispatchInputs& inputs,
                              CommentTable& comments);

}  // namespace zuviz
