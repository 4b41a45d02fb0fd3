// What the C run-time recognition says about one call of a recognised
// library routine: a helper's own text (arithmetic and conversion helpers),
// the specific description of a routine, and the comments on the
// instructions that load its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crt/lib_signatures.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// One call in the decoded TEXT: `flow_insn_list[index]` is the call, and
// `image[0]` lies at `image_base`.
struct LibraryCallSite {
  std::uint32_t call = 0;
  std::size_t index = 0;
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  std::uint32_t image_base = 0;
  std::span<const std::uint8_t> image;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// A comment for the instruction at an address.
using AddressComment = std::pair<std::uint32_t, std::string>;

// The comment of a call of an arithmetic or conversion helper, when the
// call is one.
std::optional<std::string> annotate_runtime_helper_calls(const LibraryCallSite& site);

// The description a routine header shows for a signature's description;
// empty when there is none to show.
std::string specific_routine_description(std::string_view description);

// Comments on the instructions before the call that load the routine's
// arguments; `convention` 3 reads them as register arguments, otherwise
// it is the signature's variant byte.
std::vector<AddressComment> annotate_library_call_arguments(const LibraryCallSite& site,
                                                            const LibrarySignature& routine,
                                                            std::uint8_t convention);

}  // namespace zuviz
