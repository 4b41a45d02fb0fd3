// Whether a stretch of the relocated program image reads as real code. The
// candidate judge, the pipeline's region walks and the workers of the
// data-run pass all ask it, so it reads only the image, the decode settings
// and the shared memo of instruction-start maps (which has its own lock): it
// may run on several threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <functional>

#include "core/insn_start_map.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// What the code-span test reads: the relocated image with `image[0]` at
// `text_base` (the text start), the memo it shares with the other tests of
// the run, and the decode settings of the run's options.
struct CodeSpanView {
  std::uint32_t text_base = 0;
  std::span<const std::uint8_t> image;
  InsnStartMemo* insn_start_memo = nullptr;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// Whether the `length` bytes from `address` read as code: false for fewer
// than 2 bytes, a range not wholly inside the image, bytes that begin text,
// and small-long tables; otherwise decided by the routine end the range
// reaches (after trailing NOP and zero words) or by the instruction-start
// map's verdict.
bool region_is_likely_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length);

// The code-span test over one view, as the (start, length) closure that the
// region walks and the data-run workers are handed. The view's image and
// memo must outlive the closure.
std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view);

}  // namespace zuviz
