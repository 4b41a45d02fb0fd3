#include "packers/pfx/prg.hpp"

#include <algorithm>
#include <string>

#include "packers/codec_support.hpp"
#include "packers/pfx/loader_texts.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kLoader_1_1_historical[] =
#include "packers/pfx/loaders/v1_1_historical.hex.inc"
    ;
constexpr char kLoader_1_1_corrected[] =
#include "packers/pfx/loaders/v1_1_corrected.hex.inc"
    ;
constexpr char kLoader_1_2_historical[] =
#include "packers/pfx/loaders/v1_2_historical.hex.inc"
    ;
constexpr char kLoader_1_2_corrected[] =
#include "packers/pfx/loaders/v1_2_corrected.hex.inc"
    ;
constexpr char kLoader_1_6d_historical[] =
#include "packers/pfx/loaders/v1_6d_historical.hex.inc"
    ;
constexpr char kLoader_1_6d_corrected[] =
#include "packers/pfx/loaders/v1_6d_corrected.hex.inc"
    ;
constexpr char kLoader_1_8e_historical[] =
#include "packers/pfx/loaders/v1_8e_historical.hex.inc"
    ;
constexpr char kLoader_1_8e_corrected[] =
#include "packers/pfx/loaders/v1_8e_corrected.hex.inc"
    ;

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;
constexpr std::string_view kProgramMemberName = "AUTORUN.PRG";
constexpr std::size_t kMemberNameMax = 12;
// The timestamp every packed program's member carries (1461360).
constexpr std::uint8_t kMemberTimestamp[] = {0x70, 0x4C, 0x16, 0x00};
constexpr std::uint8_t kMemberAttributes = 0x20;

void put_le32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The store keeps the eight loaders under their lengths, which no two share.
const PrgStubRow* stub_row(const PfxRelease& release, bool historical) {
  const std::uint64_t len = historical ? release.historical_len : release.corrected_len();
  for (const PrgStubRow& row : prg_stub_inventory()) {
    if (row.packer == "PFX" && row.size == len) return &row;
  }
  return nullptr;
}

PrgStubText stored_text(std::size_t release, bool historical) {
  const PrgStubRow* row = stub_row(kPfxReleases[release], historical);
  return row == nullptr ? nullptr : row->text;
}

template <std::size_t I>
PackResult<ByteVec> decode_corrected(std::string_view hex) {
  return pfx_prg_stub_from_text(kPfxReleases[I], false, hex);
}

bool method_at(ByteSpan input, std::uint64_t at, std::string_view id) {
  return input.size() >= at + id.size() &&
         std::equal(id.begin(), id.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string_view pfx_v1_1_historical_loader_text() { return {kLoader_1_1_historical, sizeof kLoader_1_1_historical - 1}; }
std::string_view pfx_v1_1_corrected_loader_text() { return {kLoader_1_1_corrected, sizeof kLoader_1_1_corrected - 1}; }
std::string_view pfx_v1_2_historical_loader_text() { return {kLoader_1_2_historical, sizeof kLoader_1_2_historical - 1}; }
std::string_view pfx_v1_2_corrected_loader_text() { return {kLoader_1_2_corrected, sizeof kLoader_1_2_corrected - 1}; }
std::string_view pfx_v1_6d_historical_loader_text() { return {kLoader_1_6d_historical, sizeof kLoader_1_6d_historical - 1}; }
std::string_view pfx_v1_6d_corrected_loader_text() { return {kLoader_1_6d_corrected, sizeof kLoader_1_6d_corrected - 1}; }
std::string_view pfx_v1_8e_historical_loader_text() { return {kLoader_1_8e_historical, sizeof kLoader_1_8e_historical - 1}; }
std::string_view pfx_v1_8e_corrected_loader_text() { return {kLoader_1_8e_corrected, sizeof kLoader_1_8e_corrected - 1}; }

const PfxRelease* pfx_release(std::string_view id) {
  for (const PfxRelease& r : kPfxReleases) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const PfxRelease* pfx_release_of_historical_len(std::uint64_t historical_len) {
  for (const PfxRelease& r : kPfxReleases) {
    if (r.historical_len == historical_len) return &r;
  }
  return nullptr;
}

PackResult<ByteVec> pfx_prg_stub_from_text(const PfxRelease& release, bool historical, std::string_view hex) {
  auto bytes = decode_prg_stub_hex("PFX", hex);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::uint64_t want = historical ? release.historical_len : release.corrected_len();
  if (bytes->size() == want) return bytes;
  if (historical && !release.historical_len_error.empty()) return pack_failed(release.historical_len_error);
  // Every loader has its length checked: the program test looks for the
  // member at exactly the loader's length, so a loader of another length
  // would give programs that nothing reads back.
  return pack_failed("internal: PFX PRG stub has " + std::to_string(bytes->size()) + " bytes, not " +
                     std::to_string(want));
}

PackResult<ByteVec> pfx_prg_stub(std::string_view release, bool historical) {
  const PfxRelease* r = pfx_release(release);
  if (r == nullptr) return pack_failed("unsupported PFX executable release");
  const PrgStubRow* row = stub_row(*r, historical);
  if (row == nullptr) return pack_failed("internal: no PFX PRG stub row");
  if (row->text == nullptr) return pack_failed("internal: no PFX PRG stub text");
  return pfx_prg_stub_from_text(*r, historical, row->text());
}

std::optional<ByteSpan> pfx_stored_corrected_loader(std::uint64_t historical_len) {
  static_assert(std::size(kPfxReleases) == 4);
  static const PrgStubCell cells[] = {
      {stored_text(0, false), &decode_corrected<0>},
      {stored_text(1, false), &decode_corrected<1>},
      {stored_text(2, false), &decode_corrected<2>},
      {stored_text(3, false), &decode_corrected<3>},
  };
  for (std::size_t i = 0; i < std::size(kPfxReleases); ++i) {
    if (kPfxReleases[i].historical_len != historical_len) continue;
    const auto& bytes = cells[i].get();
    if (!bytes) return std::nullopt;
    return ByteSpan(*bytes);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> pfx_prg_find_payload_with(ByteSpan input, std::uint64_t historical_len,
                                                       std::optional<ByteSpan> corrected) {
  std::uint64_t p = historical_len;
  // The program header differs from the stored one in its lengths; the
  // loader's code is compared from the end of the header.
  if (corrected && corrected->size() > GEMDOS_HEADER_LEN && input.size() >= corrected->size() &&
      std::equal(corrected->begin() + GEMDOS_HEADER_LEN, corrected->end(), input.begin() + GEMDOS_HEADER_LEN)) {
    p = corrected->size();
  }
  if (input.size() < p + 15 || input[0] != 0x60 || input[1] != 0x1A) return std::nullopt;
  if (!method_at(input, p + 2, "-lz5-") && !method_at(input, p + 2, "-lz4-") && !method_at(input, p + 2, "-lh0-")) {
    return std::nullopt;
  }
  return p;
}

std::optional<std::uint64_t> pfx_prg_find_payload(ByteSpan input, std::uint64_t historical_len) {
  return pfx_prg_find_payload_with(input, historical_len, pfx_stored_corrected_loader(historical_len));
}

std::optional<std::uint64_t> pfx_prg_find_payload_v12(ByteSpan input) { return pfx_prg_find_payload(input, 414); }

PackResult<PfxPayload> pfx_prg_extract_payload_with(ByteSpan input, std::uint64_t historical_len,
                                                    std::optional<ByteSpan> corrected) {
  const auto p = pfx_prg_find_payload_with(input, historical_len, corrected);
  if (!p) return std::unexpected(PackError(UnknownFormat{}));
  // "-lz4-" and "-lh0-" name codings the releases' loaders do not have;
  // decoding them as "-lz5-" would give wrong bytes as if they were right.
  if (!method_at(input, *p + 2, "-lz5-")) return corrupt(*p + 2, "PFX method is not supported");
  const std::uint64_t e = *p + input[*p] + 2;
  if (input.size() < e) return std::unexpected(PackError(HeaderTooShort{e, input.size()}));
  const auto le32 = [&](std::uint64_t at) {
    const auto* b = input.data() + at;
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
  };
  PfxPayload payload{le32(*p + 7), le32(*p + 11), e};
  const std::uint64_t end = e + payload.packed_len;
  const std::uint64_t segments = GEMDOS_HEADER_LEN + std::uint64_t{*bytes_read_be_u32(input, 2)} +
                                 *bytes_read_be_u32(input, 6);
  if (end > input.size() || end > segments) return corrupt(e, "declared LArc payload exceeds executable text/data");
  return payload;
}

PackResult<PfxPayload> pfx_prg_extract_payload(ByteSpan input, std::uint64_t historical_len) {
  return pfx_prg_extract_payload_with(input, historical_len, pfx_stored_corrected_loader(historical_len));
}

ByteVec pfx_member_header(std::string_view name, std::uint32_t packed_len, std::uint32_t unpacked_len) {
  name = name.substr(0, std::min(name.size(), kMemberNameMax));
  const std::size_t n = name.size();
  ByteVec h(n + 24, 0);
  h[0] = static_cast<std::uint8_t>(n + 22);
  std::copy_n("-lz5-", 5, h.begin() + 2);
  put_le32(h, 7, packed_len);
  put_le32(h, 11, unpacked_len);
  std::copy(std::begin(kMemberTimestamp), std::end(kMemberTimestamp), h.begin() + 15);
  h[19] = kMemberAttributes;
  h[20] = static_cast<std::uint8_t>(n);
  std::copy(name.begin(), name.end(), h.begin() + 21);
  std::uint8_t sum = 0;
  for (std::size_t k = 2; k < h.size(); ++k) sum = static_cast<std::uint8_t>(sum + h[k]);
  h[1] = sum;
  return h;
}

PackResult<ByteVec> pack_pfx_prg(ByteSpan input, ByteSpan loader) {
  if (loader.size() <= GEMDOS_HEADER_LEN) return pack_failed("PFX PRG stub template is shorter than its GEMDOS header");
  if (input.size() < GEMDOS_HEADER_LEN || input[0] != 0x60 || input[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"pfx", "PRG pack requires a GEMDOS executable input"}));
  }
  if (input.size() > kU32Max) return pack_failed("pfx input exceeds its 32-bit length field");
  if (auto checked = check_prg_relocations(input); !checked) return std::unexpected(std::move(checked.error()));
  const ByteVec stream = pack_pfx_lz5(input);
  if (stream.size() > kU32Max) return pack_failed("pfx packed length exceeds its 32-bit length field");
  const ByteVec header = pfx_member_header(kProgramMemberName, static_cast<std::uint32_t>(stream.size()),
                                           static_cast<std::uint32_t>(input.size()));
  const std::uint64_t member = header.size() + stream.size();
  const std::uint64_t data_len = member + member % 2;
  if (data_len > kU32Max || loader.size() - GEMDOS_HEADER_LEN > kU32Max) {
    return pack_failed("pfx packed length exceeds its 32-bit length field");
  }
  ByteVec out(loader.size() + data_len + 4, 0);
  std::copy(loader.begin(), loader.end(), out.begin());
  put_be32(out, 2, static_cast<std::uint32_t>(loader.size() - GEMDOS_HEADER_LEN));
  put_be32(out, 6, static_cast<std::uint32_t>(data_len));
  auto at = out.begin() + static_cast<std::ptrdiff_t>(loader.size());
  at = std::copy(header.begin(), header.end(), at);
  std::copy(stream.begin(), stream.end(), at);
  // The pad byte and the empty relocation table are the zeros behind.
  return out;
}

}  // namespace vq::pack
