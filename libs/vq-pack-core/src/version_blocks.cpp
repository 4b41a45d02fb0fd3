#include "vq/pack/version_blocks.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

std::unexpected<PackError> too_large(std::uint64_t unpacked, std::uint64_t limit) {
  return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, limit}));
}

bool magic_at(ByteSpan input, std::uint64_t pos, std::span<const std::string_view> magics) {
  if (pos > input.size() || input.size() - pos < 4) return false;
  return std::any_of(magics.begin(), magics.end(), [&](std::string_view m) {
    return m.size() == 4 && std::equal(m.begin(), m.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  });
}

}  // namespace

std::uint64_t depack_limit(const UnpackSettings& settings) { return settings.max_output.value_or(kDefaultDepackLimit); }

PackResult<ByteVec> run_depack_entry(ByteSpan input, const UnpackSettings& settings, const IdentifyStep& identify,
                                     const LimitedDepackStep& depack) {
  // The probe comes first and alone: a malformed header is its fault, never
  // a limit's.
  auto meta = identify(input);
  if (!meta) return std::unexpected(std::move(meta.error()));
  const std::uint64_t limit = depack_limit(settings);
  // A format that declares no length (Compress data, original 4-Packer
  // programs) would be refused always if the gate asked for one; its decoder
  // runs bounded by the limit, and the check after decoding catches an
  // output that really passes it.
  if (meta->unpacked_len && *meta->unpacked_len > limit) return too_large(*meta->unpacked_len, limit);
  auto out = depack(input, limit);
  if (!out) return out;
  if (out->size() > limit) return too_large(out->size(), limit);
  if (settings.discard_output) return ByteVec{};
  return out;
}

PackResult<ByteVec> depack_entry(ByteSpan input, const UnpackSettings& settings, const PackerVersion& version) {
  return run_depack_entry(
      input, settings, [&](ByteSpan in) { return version.identify(in); },
      [&](ByteSpan in, std::uint64_t limit) { return version.depack_limited(in, limit); });
}

PackResult<void> check_pack_settings(std::uint64_t input_len, const PackSettings& settings,
                                     std::string_view version_id, PackSettingsCheck variant) {
  const bool prg = pack_options_prg_mode(settings);
  const bool refuse = settings.optimal && variant != PackSettingsCheck::AcceptOptimal &&
                      (variant == PackSettingsCheck::RefuseOptimal || prg);
  if (refuse) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{
        std::string(version_id), "optimal parsing is not supported for this codec / mode"}));
  }
  if (settings.max_output) {
    // Twice the input, and never less than 100 bytes; 2 x length cannot
    // overflow for a length that fits in memory, but is capped all the same.
    const std::uint64_t twice =
        input_len > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : 2 * input_len;
    const std::uint64_t need = std::max<std::uint64_t>(twice, 100);
    if (*settings.max_output < need) return too_large(need, *settings.max_output);
  }
  return {};
}

PackResult<ByteVec> pack_with_checked_settings(ByteSpan input, const PackSettings& settings,
                                               std::string_view version_id, PackSettingsCheck variant,
                                               const PackStep& pack) {
  if (auto ok = check_pack_settings(input.size(), settings, version_id, variant); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  auto first = pack(input, settings);
  if (!first || variant != PackSettingsCheck::KeepShorter || !settings.optimal) return first;
  PackSettings greedy = settings;
  greedy.optimal = false;
  auto second = pack(input, greedy);
  if (second && second->size() < first->size()) return second;
  return first;
}

PackResult<LocatedContainer> locate_prg_container(ByteSpan input, std::span<const std::string_view> magics,
                                                  std::uint64_t min_container_len) {
  if (input.size() >= 28 && input[0] == 0x60 && input[1] == 0x1A) {
    const std::uint64_t text = *bytes_read_be_u32(input, 2);
    const std::uint64_t data = *bytes_read_be_u32(input, 6);
    // 28 + text + data in 64 bits: two 32-bit sizes cannot wrap it.
    const std::uint64_t start = 28 + text;
    if (data >= min_container_len && start + data <= input.size() && magic_at(input, start, magics)) {
      return LocatedContainer{input.subspan(start, data), start, true};
    }
  }
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!magic_at(input, 0, magics)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return LocatedContainer{input, 0, false};
}

}  // namespace vq::pack
