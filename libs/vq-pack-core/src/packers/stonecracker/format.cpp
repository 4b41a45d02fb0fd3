#include <array>
#include <utility>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/stonecracker.hpp"

namespace vq::pack {

namespace {

// "S402" was never accepted.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMagics = {{
    {"S404", "4_04"}, {"S403", "4_03"}, {"S401", "4_01"}, {"S300", "3_00"}, {"S299", "2_99"}}};

std::string_view format_magic(std::uint8_t format) { return format == 1 ? "S300" : "S404"; }

}  // namespace

std::optional<std::string_view> stonecracker_magic_version(ByteSpan input) {
  if (input.size() < 4) return std::nullopt;
  for (const auto& [magic, version] : kMagics) {
    if (std::equal(magic.begin(), magic.end(), input.begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
      return version;
    }
  }
  return std::nullopt;
}

bool is_stonecracker_prg(ByteSpan input) {
  return input.size() > 493 && input[0] == 0x60 && input[1] == 0x1A &&
         stonecracker_magic_version(input.subspan(kStonecrackerPrgHeader)).has_value();
}

PackResult<PackMetadata> identify_stonecracker(ByteSpan input) {
  if (input.size() < 16) return std::unexpected(pack_errors::HeaderTooShort{16, input.size()});
  const auto version = stonecracker_magic_version(input);
  if (!version) return std::unexpected(pack_errors::MagicMismatch{0});
  const std::uint32_t total = *bytes_read_be_u32(input, 8);
  if (total < 16 || total > input.size()) return corrupt(8, "StoneCracker total length outside the input");
  const std::uint32_t unpacked = *bytes_read_be_u32(input, 4);
  PackMetadata m;
  m.packed_len = total - 16;
  m.unpacked_len = unpacked;
  m.header_len = 16;
  m.version = std::string(*version);
  m.packer_metadata = StoneCrackerMetadata{unpacked, *bytes_read_be_u32(input, 12)};
  m.family = "stonecracker";
  m.codec = "stonecracker";
  m.input_len = input.size();
  return m;
}

// The program's header is read as a bare one; the loader before it counts
// as framing.
PackResult<PackMetadata> identify_stonecracker_prg(ByteSpan input) {
  if (!is_stonecracker_prg(input)) return pack_failed("not a StoneCracker PRG executable");
  auto m = identify_stonecracker(input.subspan(kStonecrackerPrgHeader));
  if (!m) return m;
  m->header_len = kStonecrackerPrgHeader + 16;
  m->input_len = input.size();
  m->is_program = true;
  return m;
}

// PENDING: the StoneCracker decoder, its greedy and optimal packers and the
// packed-program builder replace these answers.
PackResult<ByteVec> depack_stonecracker(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_stonecracker"));
}
// The answers name the format asked for, which the packers will write.
PackResult<ByteVec> pack_stonecracker(ByteSpan, std::uint8_t format) {
  return std::unexpected(not_available_yet(fmt::format("pack_stonecracker ({})", format_magic(format))));
}
PackResult<ByteVec> pack_stonecracker_optimal(ByteSpan, std::uint8_t format) {
  return std::unexpected(not_available_yet(fmt::format("pack_stonecracker_optimal ({})", format_magic(format))));
}
PackResult<ByteVec> pack_stonecracker_prg(ByteSpan, std::uint8_t format, bool) {
  return std::unexpected(not_available_yet(fmt::format("pack_stonecracker_prg ({})", format_magic(format))));
}

}  // namespace vq::pack
