#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/sentry/loader_texts.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/packers/sentry.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

struct ReleaseRow {
  std::string_view version;
  std::string_view historical_variant;  // the stub inventory's rows
  std::string_view corrected_variant;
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
    {"2.05", "3", "7", "Sentry v2.05 by Morvu", 536, 600, std::nullopt, 258, 112, 106, 126},
    {"2.11", "4", "8", "Sentry v2.11 by Morvu", 540, 608, 120, 268, 142, 136, 154},
    {"2.20", "1", "5", "Sentry 2.2 by Morvu", 514, 582, 94, 242, 116, 110, 128},
    {"2.30", "2", "6", "Sentry v2.3 by Morvu", 516, 584, 94, 242, 116, 110, 128},
};

constexpr char kLoader_2_05_historical[] =
#include "packers/sentry/loaders/v2_05_historical.hex.inc"
    ;
constexpr char kLoader_2_05_corrected[] =
#include "packers/sentry/loaders/v2_05_corrected.hex.inc"
    ;
constexpr char kLoader_2_11_historical[] =
#include "packers/sentry/loaders/v2_11_historical.hex.inc"
    ;
constexpr char kLoader_2_11_corrected[] =
#include "packers/sentry/loaders/v2_11_corrected.hex.inc"
    ;
constexpr char kLoader_2_20_historical[] =
#include "packers/sentry/loaders/v2_20_historical.hex.inc"
    ;
constexpr char kLoader_2_20_corrected[] =
#include "packers/sentry/loaders/v2_20_corrected.hex.inc"
    ;
constexpr char kLoader_2_30_historical[] =
#include "packers/sentry/loaders/v2_30_historical.hex.inc"
    ;
constexpr char kLoader_2_30_corrected[] =
#include "packers/sentry/loaders/v2_30_corrected.hex.inc"
    ;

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

std::string_view sentry_v2_05_historical_loader_text() { return {kLoader_2_05_historical, sizeof kLoader_2_05_historical - 1}; }
std::string_view sentry_v2_05_corrected_loader_text() { return {kLoader_2_05_corrected, sizeof kLoader_2_05_corrected - 1}; }
std::string_view sentry_v2_11_historical_loader_text() { return {kLoader_2_11_historical, sizeof kLoader_2_11_historical - 1}; }
std::string_view sentry_v2_11_corrected_loader_text() { return {kLoader_2_11_corrected, sizeof kLoader_2_11_corrected - 1}; }
std::string_view sentry_v2_20_historical_loader_text() { return {kLoader_2_20_historical, sizeof kLoader_2_20_historical - 1}; }
std::string_view sentry_v2_20_corrected_loader_text() { return {kLoader_2_20_corrected, sizeof kLoader_2_20_corrected - 1}; }
std::string_view sentry_v2_30_historical_loader_text() { return {kLoader_2_30_historical, sizeof kLoader_2_30_historical - 1}; }
std::string_view sentry_v2_30_corrected_loader_text() { return {kLoader_2_30_corrected, sizeof kLoader_2_30_corrected - 1}; }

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

namespace {

// The eight loaders are decoded when a program is packed; each is checked
// against the layout its release record gives, so that a loader source
// that drifted from the record cannot build a program.
PackResult<ByteVec> checked_template(const ReleaseRow& row, bool historical) {
  const PrgStubRow* stub = find_prg_stub("Sentry", historical ? row.historical_variant : row.corrected_variant);
  if (stub == nullptr) return pack_failed("internal: no Sentry PRG stub");
  VQ_PACK_TRY(bytes, prg_stub_template(*stub));
  const SentryPrgRelease r = make_release(row, historical);
  const ByteSpan b = bytes;
  const bool fits = b.size() == r.loader_len && bytes_at(b, r.nop_marker, kNopMarker) &&
                    bytes_at(b, r.corrected_test, kCorrectedCode) != historical &&
                    *bytes_read_be_u32(b, 2) == r.loader_len - 28 && *bytes_read_be_u16(b, 26) == 0xFFFF &&
                    sentry_prg_find_payload(b, r.version);
  if (!fits) return pack_failed("internal: the Sentry loader does not fit its release");
  return bytes;
}

}  // namespace

PackResult<ByteVec> sentry_prg_template(std::string_view version, bool historical) {
  const ReleaseRow* row = find_release(version);
  if (row == nullptr) return pack_failed("unsupported Sentry PRG release");
  return checked_template(*row, historical);
}

PackResult<ByteVec> sentry_prg_historical_template(std::string_view version) {
  return sentry_prg_template(version, true);
}

PackResult<ByteVec> decode_sentry_stub_hex(std::string_view text) { return decode_prg_stub_hex("Sentry", text); }

PackResult<SentryPrgRelease> sentry_prg_release(std::string_view version) {
  const ReleaseRow* row = find_release(version);
  if (row == nullptr) return pack_failed("unsupported Sentry PRG release");
  return make_release(*row, true);
}

std::optional<std::uint32_t> sentry_prg_stub_len(std::string_view version) {
  const ReleaseRow* row = find_release(version);
  if (row == nullptr) return std::nullopt;
  return row->historical_len;
}

PackResult<void> check_sentry_prg_input(ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"sentry", "PRG pack requires a GEMDOS executable input"}));
  }
  VQ_PACK_TRY(image, parse_prg(program));
  // The loader walks the stream from its first longword to its 0 byte, and
  // relocates nothing of a program that says it is absolute.
  const ByteSpan relocs = image.relocations;
  constexpr std::string_view kExplicit = "Sentry executable loader requires an explicit GEMDOS relocation table";
  if (relocs.size() < 4) return pack_failed(kExplicit);
  const std::uint32_t first = *bytes_read_be_u32(relocs, 0);
  if (first != 0 && std::find(relocs.begin() + 4, relocs.end(), 0) == relocs.end()) return pack_failed(kExplicit);
  if (image.header.absflag != 0) {
    if (first != 0) return pack_failed(kExplicit);
    return {};
  }
  const std::uint64_t text_data = std::uint64_t{image.header.text_len} + image.header.data_len;
  if (text_data > 0xFFFFFFFFull) return pack_failed("PRG relocation payload length overflow");
  VQ_PACK_TRY(offsets, parse_prg_relocations(relocs, static_cast<std::uint32_t>(text_data)));
  (void)offsets;
  return {};
}

PackResult<ByteVec> build_sentry_prg(ByteSpan program, const SentryPrgRelease& release, ByteSpan loader) {
  VQ_PACK_TRY(image, parse_prg(program));
  if (loader.size() != release.loader_len || loader.size() < 28) {
    return pack_failed("internal: the Sentry loader does not have its release's length");
  }
  VQ_PACK_TRY(body, pack_sentry(program, false, kSentryMagic2));
  // Formed in 64 bits: a body near 4 GiB must not wrap the loader's fields.
  const std::uint64_t text_len = std::uint64_t{loader.size()} + body.size() - 28;
  if (text_len > 0xFFFFFFFFull) return pack_failed("Sentry input exceeds its 32-bit length field");
  const std::uint64_t reloc_at = program.size() - image.relocations.size();
  ByteVec out(loader.begin(), loader.end());
  const auto put = [&out](std::uint32_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(2, text_len);
  if (release.second_text_len_field) put(*release.second_text_len_field, text_len);
  put(release.unpacked_len_field, program.size());
  put(release.reloc_offset_field, reloc_at);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The historical loaders move TEXT and DATA as whole longwords only, clear
// the BSS with longwords from its start, and read the first relocation
// longword with one longword access: a program whose TEXT and DATA are not
// a multiple of four bytes long loses its last bytes (and, odd, stops the
// BSS clear with an address error), and a relocation stream at an odd
// offset stops the read. Such a program is refused for them.
PackResult<void> refuse_for_historical_sentry(ByteSpan program, std::string_view version) {
  VQ_PACK_TRY(image, parse_prg(program));
  const std::uint64_t text_data = std::uint64_t{image.header.text_len} + image.header.data_len;
  const std::uint64_t reloc_at = program.size() - image.relocations.size();
  if (text_data % 4 == 0 && (image.header.absflag != 0 || reloc_at % 2 == 0)) return {};
  return pack_failed(fmt::format(
      "the historical Sentry {} loader fails on a program whose TEXT and DATA are not a multiple of 4 bytes long "
      "or whose relocation table starts at an odd offset; the corrected loader (loader=corrected) runs it",
      version));
}

PackResult<ByteVec> pack_sentry_prg(ByteSpan program, std::string_view version, bool historical) {
  if (auto ok = check_sentry_prg_input(program); !ok) return std::unexpected(ok.error());
  VQ_PACK_TRY(known, sentry_prg_release(version));
  (void)known;
  VQ_PACK_TRY(release, sentry_prg_release_for_loader(version, historical));
  if (historical) {
    if (auto ok = refuse_for_historical_sentry(program, version); !ok) return std::unexpected(ok.error());
  }
  VQ_PACK_TRY(loader, sentry_prg_template(version, historical));
  return build_sentry_prg(program, release, loader);
}

PackResult<ByteVec> pack_sentry_prg_corrected(ByteSpan program, std::string_view version) {
  return pack_sentry_prg(program, version, false);
}

}  // namespace vq::pack
