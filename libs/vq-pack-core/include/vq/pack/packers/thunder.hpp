// Thunder Packer 1.0: the probe, decoder and program test of its packed
// programs and "ATOM" data members, and the depack entry that its
// detection path runs.
#pragma once

#include <cstdint>
#include <functional>

#include "vq/pack/registry.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

// The identify of thunder 1_0, packed programs and data members alike.
PackResult<PackMetadata> identify_thunder_prg(ByteSpan input);
// The limited depack of thunder 1_0, packed programs and data members alike.
PackResult<ByteVec> depack_thunder_prg(ByteSpan input, std::uint64_t limit);
// A Thunder 1.0 self-extracting program: the loader, then an "ATOM" member
// at offset 422.
bool is_thunder_prg(ByteSpan input);

// The packed-program image that the detection path takes whole: at least 512
// bytes behind 0x60 0x1A, "ATOM" at 496, a member length m (at 504) with
// 16 <= m <= length - 496, and a last member word t (at 492 + m) with
// t <= m - 4 and m - 4 - t >= 12.
bool thunder_v10_program_image(ByteSpan input);
// The same test under its probe name: the member behind the 496-byte loader.
bool probe_thunder_prg_member(ByteSpan input);

using ThunderProgramTest = std::function<bool(ByteSpan input)>;

// The detection-path entry of thunder 1_0: the frame's probe and limit gate,
// then, for an input that is no packed program (the image above or
// `is_program`), the data member check, which refuses a member followed by
// further bytes; then the frame's decode and its checks after decoding.
PackResult<ByteVec> run_thunder_v10_direct_entry(ByteSpan input, const UnpackSettings& settings,
                                                 const IdentifyStep& identify, const LimitedDepackStep& depack,
                                                 const ThunderProgramTest& is_program);

}  // namespace vq::pack
