/*
 * Detects Bytekiller files and routes identify, depack and pack calls to the code for the right
 * version and form. One class serves 2.0 and 3.0, choosing by is_v30(), and a second serves 2.0r.
 * On reading, each looks for a program first and treats what is left as a data container; on
 * packing, the settings decide between the two. The entry points that take settings pass through
 * shared helpers, which are given the object itself or a callback to its pack method.
 */
#include "packers/bytekiller/versions.hpp"

#include <algorithm>
#include <string_view>

#include "packers/codec_support.hpp"
#include "packers/historical_guard.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

// Tests the forms with known loader bytes or a trailer first and the bare header last, as that one
// rests on lengths alone. The first match is the only hit returned, and no match gives an empty
// list.
std::vector<DetectHit> detect_bytekiller(ByteSpan input) {
  if (parse_bytekiller_v20r_trailer(input).valid || bytekiller_v20r_prg_find_payload(input)) {
    return {DetectHit{"bytekiller", "2_0r", 0, 0}};
  }
  if (auto span = bytekiller_prg_find_payload_v20(input)) return {DetectHit{"bytekiller", "2_0", span->start, 0}};
  if (auto span = bytekiller_prg_find_payload_v30(input)) return {DetectHit{"bytekiller", "3_0", span->start, 0}};
  // A header without a magic: where only its lengths fit, the hit is weak;
  // where the checksum word is also the XOR of the stream's longwords, the
  // header holds as firmly as a magic would. The version is left to the
  // family's default either way. The Pro packer writes the same container
  // and tags the file with "data" after it.
  if (input.size() >= 12) {
    const std::uint32_t packed = *bytes_read_be_u32(input, 0);
    const std::uint32_t unpacked = *bytes_read_be_u32(input, 4);
    // Widened to 64 bits, so a packed length near the 32-bit limit cannot wrap to a small number
    // that happens to match the file size.
    const std::uint64_t container = std::uint64_t{packed} + 12;
    const bool tagged = input.size() == container + 4 && std::ranges::equal(input.last(4), std::string_view("data"));
    if (unpacked != 0 && packed > 3 && (input.size() == container || tagged)) {
      std::uint32_t sum = 0;
      // The XOR runs only for a stream of whole longwords; any other length leaves the hit weak.
      // With packed = 8 the longwords at 12 and 16 are combined and compared with the one at 8.
      // The size test above keeps these reads within the file.
      for (std::uint64_t at = 12; packed % 4 == 0 && at < container; at += 4) sum ^= *bytes_read_be_u32(input, at);
      const bool checked = packed % 4 == 0 && sum == *bytes_read_be_u32(input, 8);
      return {DetectHit{"bytekiller", std::nullopt, 0, static_cast<std::uint8_t>(checked ? 0 : 1)}};
    }
  }
  return {};
}

bool BytekillerVersion::is_prg(ByteSpan input) const {
  return is_v30() ? is_bytekiller_prg_v30(input) : is_bytekiller_prg_v20(input);
}

// A program is recognised by its loader, and its metadata then counts from the start of the file.
// Other input has to begin with the container header.
PackResult<PackMetadata> BytekillerVersion::identify(ByteSpan input) const {
  if (is_prg(input)) {
    return is_v30() ? identify_bytekiller_prg_v30(input, version_id()) : identify_bytekiller_prg_v20(input, version_id());
  }
  return parse_bytekiller_header(input, version_id());
}

PackResult<ByteVec> BytekillerVersion::depack(ByteSpan input) const {
  // The program depacks take no limit: the default one is compared here.
  if (is_prg(input)) return depack_limited(input, kDefaultDepackLimit);
  return is_v30() ? depack_bytekiller_v30(input) : depack_bytekiller_v20_unlimited(input);
}

PackResult<ByteVec> BytekillerVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  // A data container checks the limit itself, after the header checks that
  // identify makes; a program of either version is measured first.
  if (!is_prg(input)) return is_v30() ? depack_bytekiller_v30(input, limit) : depack_bytekiller_v20(input, limit);
  // identify takes the unpacked length from the container header, so an oversized program is
  // refused before anything is unpacked. A length equal to the limit is accepted.
  auto m = identify(input);
  if (!m) return std::unexpected(m.error());
  if (*m->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*m->unpacked_len, limit}));
  return is_v30() ? depack_bytekiller_prg_v30(input) : depack_bytekiller_prg_v20(input);
}

// Settings without Bytekiller options can still ask for a program, and then get the corrected
// loader. With Bytekiller options, both the mode and the loader come from them.
PackResult<ByteVec> BytekillerVersion::pack(ByteSpan input, const PackSettings& settings) const {
  bool prg = false;
  LoaderFlavour loader = LoaderFlavour::corrected;
  if (const auto* options = std::get_if<BytekillerOptions>(&settings.options)) {
    // Refused even for a data container, so that a setting with no effect on these versions is
    // reported and not silently dropped.
    if (options->compression) {
      return std::unexpected(PackError(InvalidOptions{"bytekiller", "compression controls apply only to JPM 2.0r"}));
    }
    prg = options->mode == PackMode::prg;
    loader = options->loader;
  } else {
    prg = pack_options_prg_mode(settings);
  }
  // Only a program with the historical loader goes through this layout check, and it does so
  // before any packing. A refusal is returned to the caller as it stands.
  if (prg && loader == LoaderFlavour::historical) {
    auto fits = refuse_layout_for_historical(input, fmt::format("Bytekiller {}", is_v30() ? "3.0" : "2.0"),
                                             {.first_offset_as_longword = true,
                                              .bss_left_as_found = true,
                                              .relocates_at_offset_zero = true});
    if (!fits) return std::unexpected(std::move(fits.error()));
  }
  if (prg) return bytekiller_prg_repair(input, loader, version_id());
  return pack_bytekiller(input);
}

PackResult<ByteVec> BytekillerVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> BytekillerVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> BytekillerVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // The callback leads back to pack above, so the mode and loader rules there hold for this entry
  // point too.
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> Bytekiller20rVersion::identify(ByteSpan input) const {
  // The program form is tested first because its payload lies between the template and a final
  // longword; the data form is given the input as a whole.
  if (bytekiller_v20r_prg_find_payload(input)) return identify_bytekiller_prg_v20r(input);
  return identify_bytekiller_v20r_as(input, version_id());
}

// The trailer declares at most 16 MiB, so no further cap is needed.
PackResult<ByteVec> Bytekiller20rVersion::depack(ByteSpan input) const {
  if (bytekiller_v20r_prg_find_payload(input)) return depack_bytekiller_prg_v20r(input, std::nullopt);
  return depack_bytekiller_v20r(input, std::nullopt);
}

PackResult<ByteVec> Bytekiller20rVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  // The same limit is handed on in both forms, so the check is made further down and not here as
  // it is for 2.0 and 3.0 programs.
  if (bytekiller_v20r_prg_find_payload(input)) return depack_bytekiller_prg_v20r(input, limit);
  return depack_bytekiller_v20r(input, limit);
}

PackResult<ByteVec> Bytekiller20rVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (settings.optimal) {
    return pack_failed("Byte Killer v2.0r supports original file search controls; optimal parsing is unproved");
  }
  BytekillerCompression compression = BytekillerCompression::max;
  if (const auto* options = std::get_if<BytekillerOptions>(&settings.options)) {
    // An unset compression means max, just as when the settings hold no Bytekiller options. The
    // loader flavour is not looked at here, since 2.0r programs are built from a single template.
    compression = options->compression.value_or(BytekillerCompression::max);
  }
  if (pack_options_prg_mode(settings)) return pack_bytekiller_prg_v20r(input, compression);
  return pack_bytekiller_v20r(input, compression);
}

PackResult<ByteVec> Bytekiller20rVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> Bytekiller20rVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> Bytekiller20rVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // Optimal parsing is named as refused here as well, while pack tests it itself for callers that
  // reach it directly.
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
