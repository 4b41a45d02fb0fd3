// Small tests and readers of other families' headers that the library
// offers as plain operations: whether an input starts like a family's data
// or packed program, the Multi-Pak header, a second entry to the LSD header
// reader, and the Delta Force Packer's mode and level as a pack request
// gives them.
#pragma once

#include <array>
#include <cstdint>

#include "vq/pack/packers/automation.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// "DEK!" in the first four bytes.
bool is_dek_header(ByteSpan input);
// A program of at least 404 bytes with "SP10" at 392.
bool is_speedpak_prg_header(ByteSpan input);
// A program of at least 396 bytes with the Multi-Pak magic at 386.
bool is_multipak_prg_header(ByteSpan input);
// A program of at least 326 bytes with "ESCP" at 318.
bool is_escape_prg_header(ByteSpan input);
// (The Gollum program test is `is_gollum_prg`.)

// The four bytes that open Multi-Pak data: 01 "ZEK".
inline constexpr std::array<std::uint8_t, 4> kMultipakMagic = {0x01, 0x5A, 0x45, 0x4B};

struct MultipakMagicTest {
  bool present = false;
  std::array<std::uint8_t, 4> magic = kMultipakMagic;
  friend bool operator==(const MultipakMagicTest&, const MultipakMagicTest&) = default;
};
MultipakMagicTest multipak_magic_test(ByteSpan input);

struct MultipakHeader {
  std::array<std::uint8_t, 4> magic{};
  std::uint8_t byte4 = 0;
  std::uint8_t byte5 = 0;
  std::uint32_t unpacked_len = 0;  // the big-endian long at 6
  friend bool operator==(const MultipakHeader&, const MultipakHeader&) = default;
};
// `HeaderTooShort` (need 10) below 10 bytes, `MagicMismatch` at 0 for
// another magic.
PackResult<MultipakHeader> read_multipak_header(ByteSpan input);

// The same answer as `parse_automation_lsd_header`.
PackResult<LsdHeader> read_automation_lsd_header(ByteSpan input);

struct DeltaModeLevel {
  std::uint8_t prg = 0;  // 1 for the prg container
  std::uint8_t level = 9;
  friend bool operator==(const DeltaModeLevel&, const DeltaModeLevel&) = default;
};
// Delta's own options give both; any other kind of options gives the prg
// flag of `pack_options_prg_mode` and level 9. Never fails.
DeltaModeLevel delta_options_mode_level(const PackSettings& settings);

}  // namespace vq::pack
