// Where the program's relocated longs point to, whether the image is a STOS
// or a GFA-BASIC program, and the views of the image that the smart-label
// pass reads: the first step of the blob-candidate stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "gfa/gfa_patterns.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {

struct NamingServices;


// For every relocation address r at or above the text start whose long lies
// inside TEXT+DATA and inside the file: the long stored in the file plus the
// text start (modulo 2^32).
AddressSet collect_reloc_targets(std::span<const std::uint8_t> bytes,
                                                        const TosProgram& program);

// TEXT+DATA (file offsets 28 on, cut to the file) with the text start added
// to every relocated long that fits.
std::vector<std::uint8_t> relocate_text_data(std::span<const std::uint8_t> bytes,
                                             const TosProgram& program);

// The same bytes without a copy where the program has no relocations: a
// view of `bytes` itself. Otherwise `store` takes the relocated copy and the
// view is of it; `store` must outlive the view and stay unchanged.
std::span<const std::uint8_t> relocated_text_data_view(std::span<const std::uint8_t> bytes,
                                                       const TosProgram& program,
                                                       std::vector<std::uint8_t>& store);

// The GFA-BASIC run-time vote over the routine starts that lie in the TEXT:
// at least three pattern matches whose common variant bits name some, but
// not every, run-time library.
bool gfa_runtime_vote(
    std::span<const std::uint8_t> relocated_text, std::uint32_t text_start,
    std::uint32_t text_size, std::span<const std::uint32_t> routine_starts,
    const std::function<std::optional<GfaSignatureVariants>(std::span<const std::uint8_t>)>&
        flags_at);

// The addresses the discovery and the relocations point at: the pointer
// targets, the data references of the discovery and the automatic labels.
AddressSet seed_set_of(const PipelineState& st);

// The views that live only until the smart-label pass has run.
struct SmartLabelViews {
  std::vector<std::uint8_t> relocated_text_data;
  AddressSet symbol_addrs;  // of symbols with usable names
  std::unordered_set<std::string> symbol_names;
  AddressSet seeds;  // handed to the pass as referenced addresses
};

// The relocated TEXT of the stage, made once when a step first asks.
class RelocatedText {
 public:
  RelocatedText(std::span<const std::uint8_t> bytes, const TosProgram& program)
      : bytes_(bytes), program_(program) {}
  std::span<const std::uint8_t> get();

 private:
  std::span<const std::uint8_t> bytes_;
  const TosProgram& program_;
  std::optional<std::vector<std::uint8_t>> text_;
};

// Section bounds, pointer targets, the STOS flags and the GFA-BASIC vote into
// the state; the smart-label views when the pass will run.
std::optional<SmartLabelViews> collect_pointer_targets(PipelineState& st,
                                                       const NamingServices& services,
                                                       RelocatedText& relocated_text);

}  // namespace zuviz
