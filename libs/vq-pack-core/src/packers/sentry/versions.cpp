#include "packers/sentry/versions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/pack/packers/sentry.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// 2.30 takes either magic: the last byte's bit 0 is not looked at. Whatever
// it cannot read as a trailer is a magic mismatch at the untrimmed end.
PackResult<std::string_view> v230_magic(ByteSpan input) {
  const std::uint64_t end = sentry_trailer_end(input);
  const std::uint64_t at = input.size() < 4 ? 0 : input.size() - 4;
  if (input.empty() || end < 4) return std::unexpected(PackError(MagicMismatch{at}));
  const bool found = input[end - 4] == 'S' && input[end - 3] == 'n' && input[end - 2] == 't' &&
                     (input[end - 1] & 0xFEu) == '2';
  if (!found) return std::unexpected(PackError(MagicMismatch{at}));
  return input[end - 1] == '3' ? kSentryMagic3 : kSentryMagic2;
}

}  // namespace

bool SentryVersion::is_program(ByteSpan input) const {
  return has_program() && sentry_prg_find_payload(input, version_id());
}

PackResult<PackMetadata> SentryVersion::identify(ByteSpan input) const {
  if (is_program(input)) return parse_sentry_prg_header(input, version_id());
  std::string_view magic = kSentryMagic2;
  if (is_v230()) {
    auto found = v230_magic(input);
    if (!found) return std::unexpected(found.error());
    magic = *found;
  }
  auto trailer = parse_sentry_trailer(input, magic);
  if (!trailer) return std::unexpected(trailer.error());
  PackMetadata m;
  m.packed_len = input.size();
  m.unpacked_len = trailer->unpacked_len;
  m.header_len = 0;
  m.version = std::string(version_id());
  m.family = "sentry";
  m.codec = "sentry";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> SentryVersion::depack(ByteSpan input) const { return depack_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> SentryVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (is_program(input)) return depack_sentry_prg(input, version_id(), limit);
  std::string_view magic = kSentryMagic2;
  if (is_v230()) {
    auto found = v230_magic(input);
    if (!found) return std::unexpected(found.error());
    magic = *found;
  }
  return depack_sentry(input, magic, limit);
}

PackResult<ByteVec> SentryVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const auto* options = std::get_if<SentryOptions>(&settings.options);
  if (options != nullptr && options->mode == PackMode::prg) {
    if (!has_program()) return std::unexpected(PackError(PackNotSupported{fmt::format("sentry@{}", version_id())}));
    return pack_sentry_prg(input, version_id(), options->loader == LoaderFlavour::historical);
  }
  const std::string_view magic = is_v230() ? kSentryMagic3 : kSentryMagic2;
  return settings.optimal ? pack_sentry_optimal(input, magic) : pack_sentry(input, true, magic);
}

PackResult<ByteVec> SentryVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> SentryVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> SentryVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
