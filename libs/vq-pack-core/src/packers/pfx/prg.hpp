// The packed programs of the PFX releases: which loader lengths each release
// has, where their loaders come from, and how a program's member is found
// behind either loader. The comparison with a release's corrected loader
// takes the loader as an argument, so that it can be tried with any loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/packers/pfx.hpp"

namespace vq::pack {

struct PfxRelease {
  std::string_view id;
  std::uint64_t historical_len;
  // The decode error of a historical loader of the wrong length (none for
  // 1.2, whose store never had that check).
  std::string_view historical_len_error;
  std::uint64_t corrected_len() const { return historical_len + 32; }
};

// The program releases, longest loader first: a program test that runs
// them in this order finds the longest loader that fits.
inline constexpr PfxRelease kPfxReleases[] = {
    {"1_8e", 584, "PFX 1.8e stub hex is not STUB_1_8E_LEN bytes"},
    {"1_6d", 562, "PFX 1.6d stub hex is not STUB_1_6D_LEN bytes"},
    {"1_1", 420, "PFX 1.1 stub hex is not STUB_1_1_LEN bytes"},
    {"1_2", 414, {}},
};

const PfxRelease* pfx_release(std::string_view id);
const PfxRelease* pfx_release_of_historical_len(std::uint64_t historical_len);

// A stored loader text decoded for `release` and checked for its length.
PackResult<ByteVec> pfx_prg_stub_from_text(const PfxRelease& release, bool historical, std::string_view hex);

// The corrected loader of the release whose historical loader is
// `historical_len` bytes long, decoded once; none while the store has none.
std::optional<ByteSpan> pfx_stored_corrected_loader(std::uint64_t historical_len);

// The program test against a given corrected loader (none: only the
// historical length is tried).
std::optional<std::uint64_t> pfx_prg_find_payload_with(ByteSpan input, std::uint64_t historical_len,
                                                       std::optional<ByteSpan> corrected);
PackResult<PfxPayload> pfx_prg_extract_payload_with(ByteSpan input, std::uint64_t historical_len,
                                                    std::optional<ByteSpan> corrected);

}  // namespace vq::pack
