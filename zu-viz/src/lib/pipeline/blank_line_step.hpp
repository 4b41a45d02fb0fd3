// Where the text walk puts blank lines: after returns and around the
// system-call blocks that code discovery found. Planned once per run, when
// spacing is on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "render/blank_lines.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// What the plan is made from; borrowed for the call.
struct BlankLineStepInputs {
  bool spacing = false;
  // The trap and system-call sites of code discovery.
  const CodeDiscovery* discovery = nullptr;
  std::span<const std::uint8_t> image;  // relocated TEXT and DATA, [0] at `text_start`
  std::uint32_t text_start = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  const AddressSet* labelled_addresses = nullptr;
};

// The plan; none, without planning, when spacing is off.
std::optional<BlankLinePlan> plan_listing_blank_lines(const BlankLineStepInputs& in);

}  // namespace zuviz
