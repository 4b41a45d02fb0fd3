#include "vq/pack/packers/thunder.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "packers/thunder/versions.hpp"
#include "vq/pack/bytes.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kThunderAtom = "ATOM";

bool thunder_atom_at(ByteSpan input, std::uint64_t pos) {
  if (pos > input.size() || input.size() - pos < kThunderAtom.size()) return false;
  return std::equal(kThunderAtom.begin(), kThunderAtom.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// On the detection path a data member must be the whole input: a candidate
// that leaves bytes behind is some other format that happens to hold an
// "ATOM" header.
PackResult<void> thunder_v10_whole_member(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!thunder_atom_at(input, 0)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint64_t total_len = *bytes_read_be_u32(input, 8);
  if (total_len < 12) {
    return std::unexpected(PackError(CorruptInput{
        8, fmt::format("1.0 container header claims total_len {}, shorter than the 12-byte header", total_len)}));
  }
  if (total_len > input.size()) return std::unexpected(PackError(HeaderTooShort{total_len, input.size()}));
  if (total_len < input.size()) {
    return std::unexpected(PackError(CorruptInput{8, "Thunder candidate does not cover the complete data member"}));
  }
  return {};
}

}  // namespace

// PENDING: the Thunder 1.0 probe (packed programs and data members) replaces
// this answer.
PackResult<PackMetadata> identify_thunder_prg(ByteSpan) {
  return std::unexpected(version_not_available_yet("thunder", "1_0"));
}

// PENDING: the Thunder 1.0 decoder (packed programs and data members)
// replaces this answer.
PackResult<ByteVec> depack_thunder_prg(ByteSpan, std::uint64_t) {
  return std::unexpected(version_not_available_yet("thunder", "1_0"));
}

// PENDING: the comparison with the Thunder 1.0 loader replaces this answer;
// until then no input is taken for such a program.
bool is_thunder_prg(ByteSpan) { return false; }

bool thunder_v10_program_image(ByteSpan input) {
  if (input.size() < 512 || input[0] != 0x60 || input[1] != 0x1A || !thunder_atom_at(input, 496)) return false;
  const std::uint64_t m = *bytes_read_be_u32(input, 504);
  if (m < 16 || m > input.size() - 496) return false;
  const std::uint64_t t = *bytes_read_be_u32(input, 492 + m);
  return t <= m - 4 && m - 4 - t >= 12;
}

bool probe_thunder_prg_member(ByteSpan input) { return thunder_v10_program_image(input); }

PackResult<ByteVec> run_thunder_v10_direct_entry(ByteSpan input, const UnpackSettings& settings,
                                                 const IdentifyStep& identify, const LimitedDepackStep& depack,
                                                 const ThunderProgramTest& is_program) {
  // The frame's probe, gate and checks after decoding; the program test and
  // the member check sit between the gate and the decoder.
  return run_depack_entry(input, settings, identify, [&](ByteSpan in, std::uint64_t limit) -> PackResult<ByteVec> {
    if (!thunder_v10_program_image(in) && !is_program(in)) {
      if (auto whole = thunder_v10_whole_member(in); !whole) return std::unexpected(std::move(whole.error()));
    }
    return depack(in, limit);
  });
}

PackResult<PackMetadata> ThunderV10Version::identify(ByteSpan input) const { return identify_thunder_prg(input); }

// Without a limit of the caller's, the default one.
PackResult<ByteVec> ThunderV10Version::depack(ByteSpan input) const {
  return depack_thunder_prg(input, kDefaultDepackLimit);
}

PackResult<ByteVec> ThunderV10Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_thunder_prg(input, limit);
}

PackResult<ByteVec> ThunderV10Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return run_thunder_v10_direct_entry(
      input, settings, [this](ByteSpan in) { return identify(in); },
      [this](ByteSpan in, std::uint64_t limit) { return depack_limited(in, limit); }, is_thunder_prg);
}

PackResult<ByteVec> ThunderV10Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

}  // namespace vq::pack
