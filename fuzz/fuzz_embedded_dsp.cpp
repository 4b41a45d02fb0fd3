// The search for embedded DSP programs that --extract-dsp runs, on
// arbitrary bytes taken as a GEMDOS program when they load as one and as a
// bare image otherwise: host uploads, cooked, P56 and LOD images in the
// bytes, the bytes as a DSP file. Every payload found lies in the input,
// is numbered in order, and renders to a listing, a .lod text and a .p56
// image; no byte of the listing can act on a terminal, whatever names the
// payload's symbols carry.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "check.hpp"
#include "dsp/dsp_payloads.hpp"
#include "drivers/listing_driver.hpp"
#include "vq/dsp_dis/emit.hpp"

namespace {

// The listing's tabs are its own layout; every other control would have
// come from the input.
bool listing_safe(std::string_view text) {
  std::string without_tabs(text);
  std::erase(without_tabs, '\t');
  return fuzz_terminal_safe(without_tabs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto program = zuviz::parse_tos_program_default_base(bytes);
  const auto payloads =
      zuviz::find_dsp_payloads(bytes, program ? &*program : nullptr, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::M68882);
  if (!payloads) {
    FUZZ_CHECK(!payloads.error().empty());
    return 0;
  }
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < payloads->size(); ++i) {
    const zuviz::DspPayload& p = (*payloads)[i];
    FUZZ_CHECK(p.index == i);
    FUZZ_CHECK(p.offset >= previous);
    previous = p.offset;
    FUZZ_CHECK(p.offset <= size && p.length <= size - p.offset);
    vq::dsp_dis::DspListingOptions options;
    options.annotate = (i & 1) == 0;
    const auto listing = zuviz::dsp_payload_listing(p, options, "0.0");
    FUZZ_CHECK(listing.has_value());
    FUZZ_CHECK(listing_safe(*listing));
    FUZZ_CHECK(zuviz::dsp_listing_has_end_line(*listing));
    (void)zuviz::dsp_payload_lod(p);
    (void)zuviz::dsp_payload_p56(p);
  }
  return 0;
}
