#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/sentry.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

struct ReleaseRow {
  std::string_view version;
  std::string_view banner;
  std::uint32_t historical_len;
  std::uint32_t corrected_len;
  std::optional<std::uint32_t> second_text_len_field;
  std::uint32_t historical_unpacked_field;
  std::uint32_t reloc_offset_field;
  std::uint32_t nop_marker;
  std::uint32_t corrected_test;
};

// Offsets from the start of the file. The corrected loaders are longer; only
// their unpacked-length field moves with the growth.
constexpr ReleaseRow kReleases[] = {
    {"2.05", "Sentry v2.05 by Morvu", 536, 600, std::nullopt, 258, 112, 106, 126},
    {"2.11", "Sentry v2.11 by Morvu", 540, 608, 120, 268, 142, 136, 154},
    {"2.20", "Sentry 2.2 by Morvu", 514, 582, 94, 242, 116, 110, 128},
    {"2.30", "Sentry v2.3 by Morvu", 516, 584, 94, 242, 116, 110, 128},
};

constexpr std::array<std::uint8_t, 4> kNopMarker{0x4E, 0x71, 0x4E, 0x71};
constexpr std::array<std::uint8_t, 4> kCorrectedCode{0x72, 0x00, 0x74, 0x03};

const ReleaseRow* find_release(std::string_view version) {
  const auto* it = std::find_if(std::begin(kReleases), std::end(kReleases),
                                [&](const ReleaseRow& r) { return r.version == version; });
  return it == std::end(kReleases) ? nullptr : it;
}

SentryPrgRelease make_release(const ReleaseRow& row, bool historical) {
  SentryPrgRelease r;
  r.version = row.version;
  r.banner = row.banner;
  r.loader_len = historical ? row.historical_len : row.corrected_len;
  r.second_text_len_field = row.second_text_len_field;
  r.unpacked_len_field = row.historical_unpacked_field + (historical ? 0 : row.corrected_len - row.historical_len);
  r.reloc_offset_field = row.reloc_offset_field;
  r.nop_marker = row.nop_marker;
  r.corrected_test = row.corrected_test;
  r.historical = historical;
  return r;
}

bool bytes_at(ByteSpan input, std::uint64_t at, std::span<const std::uint8_t> want) {
  return at <= input.size() && input.size() - at >= want.size() &&
         std::equal(want.begin(), want.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

PackResult<SentryPrgRelease> sentry_prg_release_for_loader(std::string_view version, bool historical) {
  const ReleaseRow* row = find_release(version);
  if (row == nullptr) {
    return pack_failed(historical ? "unsupported Sentry PRG release" : "unsupported corrected Sentry release");
  }
  return make_release(*row, historical);
}

PackResult<SentryPrgRelease> sentry_prg_detect_release(ByteSpan input, std::string_view version) {
  const ReleaseRow* row = find_release(version);
  if (row == nullptr) return pack_failed("unsupported Sentry PRG release");
  return make_release(*row, !bytes_at(input, row->corrected_test, kCorrectedCode));
}

bool sentry_prg_find_payload(ByteSpan input, std::string_view version) {
  const auto release = sentry_prg_detect_release(input, version);
  if (!release || input.size() < release->loader_len) return false;
  if (input.size() < 2 || input[0] != 0x60 || input[1] != 0x1A) return false;
  const auto window = input.first(std::min<std::size_t>(release->loader_len + 32, input.size()));
  const auto found = std::search(window.begin(), window.end(), release->banner.begin(), release->banner.end(),
                                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return found != window.end() && bytes_at(input, release->nop_marker, kNopMarker);
}

PackResult<PackMetadata> parse_sentry_prg_header(ByteSpan input, std::string_view version) {
  if (!sentry_prg_find_payload(input, version)) return std::unexpected(PackError(UnknownFormat{}));
  const auto release = *sentry_prg_detect_release(input, version);
  // The field lies inside the loader, which the input holds whole.
  const std::uint32_t unpacked = *bytes_read_be_u32(input, release.unpacked_len_field);
  PackMetadata m;
  m.packed_len = input.size() - release.loader_len;
  m.unpacked_len = unpacked;
  m.header_len = release.loader_len;
  m.version = std::string(version);
  m.family = "sentry";
  m.codec = "sentry";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_sentry_prg(ByteSpan input, std::string_view version, std::uint64_t limit) {
  VQ_PACK_TRY(meta, parse_sentry_prg_header(input, version));
  if (*meta.unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*meta.unpacked_len, limit}));
  return depack_sentry_prg_stream(input.subspan(*meta.header_len), static_cast<std::uint32_t>(*meta.unpacked_len));
}

// PENDING: the eight stored loader templates (a corrected and a historical
// 68000 loader for each of 2.05, 2.11, 2.20 and 2.30) replace this answer;
// until then no Sentry program can be built.
PackResult<ByteVec> sentry_prg_template(std::string_view version, bool) {
  if (find_release(version) == nullptr) return pack_failed("unsupported Sentry PRG release");
  return std::unexpected(not_available_yet("sentry_prg_template"));
}

PackResult<ByteVec> pack_sentry_prg(ByteSpan program, std::string_view version, bool) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"sentry", "PRG pack requires a GEMDOS executable input"}));
  }
  if (find_release(version) == nullptr) return pack_failed("unsupported Sentry PRG release");
  // PENDING: the program reader's relocation checks and the stored loader
  // templates replace this answer; until then no Sentry program is built.
  return std::unexpected(not_available_yet("pack_sentry_prg"));
}

}  // namespace vq::pack
