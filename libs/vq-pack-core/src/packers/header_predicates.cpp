/*
 * Recognises packed data and packed programs by fixed magic bytes, and turns raw bytes or settings
 * into small header and option values. The data tests look for their magic at offset 0; the
 * program tests share one helper that also wants the 60 1A opening and a minimum length. No stream
 * is unpacked here, so a match says only that the marks are present.
 */
#include "vq/pack/packers/header_predicates.hpp"

#include <algorithm>

#include "packers/single/frame_support.hpp"
#include "vq/pack/families/delta.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

constexpr std::string_view kMultipakMagicText{"\x01ZEK", 4};

// The length test comes first because input[0] and input[1] are read unchecked, so min_len must be
// at least 2.
bool program_with_magic(ByteSpan input, std::uint64_t min_len, std::uint64_t at, std::string_view magic) {
  return input.size() >= min_len && input[0] == 0x60 && input[1] == 0x1A && has_magic_at(input, at, magic);
}

}  // namespace

bool is_dek_header(ByteSpan input) { return has_magic_at(input, 0, "DEK!"); }

bool is_speedpak_prg_header(ByteSpan input) { return program_with_magic(input, 404, 392, "SP10"); }

// The magic is the one that Multi-Pak data opens with: the loader hands the
// block behind it to the same reader as bare data.
bool is_multipak_prg_header(ByteSpan input) { return program_with_magic(input, 396, 386, kMultipakMagicText); }

bool is_escape_prg_header(ByteSpan input) { return program_with_magic(input, 326, 318, "ESCP"); }

MultipakMagicTest multipak_magic_test(ByteSpan input) {
  return MultipakMagicTest{has_magic_at(input, 0, kMultipakMagicText), kMultipakMagic};
}

PackResult<MultipakHeader> read_multipak_header(ByteSpan input) {
  // Ten bytes cover the last field, the big-endian length at 6 to 9. A short input is refused
  // before its magic is looked at.
  if (input.size() < 10) return std::unexpected(PackError(pack_errors::HeaderTooShort{10, input.size()}));
  if (!has_magic_at(input, 0, kMultipakMagicText)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  MultipakHeader h;
  std::copy_n(input.begin(), 4, h.magic.begin());
  h.byte4 = input[4];
  h.byte5 = input[5];
  h.unpacked_len = be32_at(input, 6);
  return h;
}

PackResult<LsdHeader> read_automation_lsd_header(ByteSpan input) { return parse_automation_lsd_header(input); }

DeltaModeLevel delta_options_mode_level(const PackSettings& settings) {
  if (const auto* own = std::get_if<DeltaOptions>(&settings.options)) {
    return DeltaModeLevel{static_cast<std::uint8_t>(own->mode == PackMode::prg ? 1 : 0), own->level};
  }
  // Settings that hold no DeltaOptions get level 9.
  return DeltaModeLevel{static_cast<std::uint8_t>(pack_options_prg_mode(settings) ? 1 : 0), 9};
}

}  // namespace vq::pack
