// Building blocks that every packer version shares: the depack entry that
// checks the declared length against the limit before decoding, the check
// of the pack settings that comes before any packing, and the locator of a
// packed container kept as a program's data segment.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The limit a depack entry works to: the settings' maximum output, else
// kDefaultDepackLimit (64 MiB).
std::uint64_t depack_limit(const UnpackSettings& settings);

using IdentifyStep = std::function<PackResult<PackMetadata>(ByteSpan input)>;
using LimitedDepackStep = std::function<PackResult<ByteVec>(ByteSpan input, std::uint64_t limit)>;

// The depack entry: identify for the declared unpacked length, refuse one
// above the limit before decoding, decode within the limit, refuse a longer
// output, and hand back nothing when the settings discard it. A probe that
// declares no length gets the limit as its decoder's bound and the check
// after decoding alone. The output is the decoder's own, moved out.
PackResult<ByteVec> run_depack_entry(ByteSpan input, const UnpackSettings& settings, const IdentifyStep& identify,
                                     const LimitedDepackStep& depack);

// The same with the version's own identify and limited depack: what the
// depack_detected and depack_explicit operations of most versions forward to.
PackResult<ByteVec> depack_entry(ByteSpan input, const UnpackSettings& settings, const PackerVersion& version);

// How a version's pack_with_settings treats the optimal flag.
enum class PackSettingsCheck : std::uint8_t {
  RefuseOptimal,       // no optimal parser at all
  RefuseOptimalInPrg,  // the version's own optimal packer serves data mode
  KeepShorter,         // data mode packs twice and keeps the shorter result
  AcceptOptimal,       // the version's optimal parser serves both modes
};

// Refuses settings the version cannot honour, and a maximum output below
// max(100, 2 x input length), before anything is packed.
PackResult<void> check_pack_settings(std::uint64_t input_len, const PackSettings& settings,
                                     std::string_view version_id, PackSettingsCheck variant);

using PackStep = std::function<PackResult<ByteVec>(ByteSpan input, const PackSettings& settings)>;

// check_pack_settings, then one pack; with KeepShorter and the optimal flag,
// a second pack without it, and the strictly shorter result (the first on a
// tie, and the first when the second fails).
PackResult<ByteVec> pack_with_checked_settings(ByteSpan input, const PackSettings& settings,
                                               std::string_view version_id, PackSettingsCheck variant,
                                               const PackStep& pack);

// A packed container found either as a program's data segment or as the
// whole input.
struct LocatedContainer {
  ByteSpan container;
  std::uint64_t offset = 0;  // of the container inside the input
  bool in_program = false;
};

// A GEMDOS program whose data segment, at least `min_container_len` bytes
// long and inside the file, begins with one of the family's 4-byte magics
// gives that segment; any other input is the data form, which must begin
// with a magic (`MagicMismatch` {0}) and hold the 12-byte header
// (`HeaderTooShort` {12, length}).
PackResult<LocatedContainer> locate_prg_container(ByteSpan input, std::span<const std::string_view> magics,
                                                  std::uint64_t min_container_len);

}  // namespace vq::pack
