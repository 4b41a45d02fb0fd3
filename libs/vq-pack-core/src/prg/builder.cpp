#include <limits>

#include <algorithm>

#include "vq/base/bytes.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kBuildU32Max = std::numeric_limits<std::uint32_t>::max();
// What a loader may use beyond the program's BSS while it unpacks.
constexpr std::uint32_t kLoaderSlack = 1024;

std::unexpected<PackError> build_fail(const char* detail) { return std::unexpected(PackError(PackFailed{detail})); }

void build_put_be32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool build_has_magic(std::span<const std::uint8_t> b) {
  const auto header = objfmt::decode_gemdos_header(b);
  return header && header->has_magic();
}

// Of a program of at least the header's size.
std::uint32_t build_bss_field(std::span<const std::uint8_t> b) { return objfmt::decode_gemdos_header(b).value().bss_size; }

// Rewrites the header at the start of `out` (at least 28 bytes) through `change`.
template <typename Change>
void build_rewrite_header(std::vector<std::uint8_t>& out, Change change) {
  objfmt::GemdosHeader header = objfmt::decode_gemdos_header(out).value();
  change(header);
  std::ranges::copy(objfmt::encode_gemdos_header(header), out.begin());
}

bool build_patch_fits(const std::optional<PrgPatch>& p, std::uint64_t stub_len) {
  return !p || (p->offset <= stub_len && stub_len - p->offset >= 4);
}

}  // namespace

PackResult<std::vector<std::uint8_t>> build_prg_from_stub(std::span<const std::uint8_t> stub,
                                                          std::span<const std::uint8_t> payload,
                                                          std::optional<PrgPatch> first,
                                                          std::optional<PrgPatch> second) {
  if (!build_has_magic(stub)) return build_fail("invalid PRG decompressor stub template");
  const std::uint64_t stub_len = stub.size();
  if (stub_len - GEMDOS_HEADER_LEN > kBuildU32Max) return build_fail("PRG stub exceeds the address space");
  const std::uint64_t payload_len = payload.size();
  if (payload_len > kBuildU32Max - 1) return build_fail("PRG packed payload alignment exceeds the address space");
  const std::uint64_t padded = payload_len + (payload_len & 1);
  if (stub_len + padded >= 0xFFFFFFFCull) return build_fail("PRG container exceeds the address space");
  if (!build_patch_fits(first, stub_len) || !build_patch_fits(second, stub_len)) {
    return build_fail("PRG patch offset outside stub");
  }
  std::vector<std::uint8_t> out;
  out.reserve(stub_len + padded + 4);
  out.assign(stub.begin(), stub.end());
  build_rewrite_header(out, [&](objfmt::GemdosHeader& h) {
    h.text_size = static_cast<std::uint32_t>(stub_len - GEMDOS_HEADER_LEN);
    h.data_size = static_cast<std::uint32_t>(padded);
  });
  if (first) build_put_be32(out, first->offset, first->value);
  if (second) build_put_be32(out, second->offset, second->value);
  out.insert(out.end(), payload.begin(), payload.end());
  if (padded != payload_len) out.push_back(0);
  out.insert(out.end(), 4, 0);
  return out;
}

PackResult<std::vector<std::uint8_t>> build_prg_with_patch(std::span<const std::uint8_t> stub,
                                                           std::span<const std::uint8_t> payload, PrgPatch patch) {
  return build_prg_from_stub(stub, payload, patch, std::nullopt);
}

PackResult<std::vector<std::uint8_t>> build_prg_with_patches(std::span<const std::uint8_t> stub,
                                                             std::span<const std::uint8_t> payload, PrgPatch first,
                                                             PrgPatch second) {
  return build_prg_from_stub(stub, payload, first, second);
}

PackResult<std::uint32_t> prg_bss_aligned(std::span<const std::uint8_t> input) {
  if (input.size() < GEMDOS_HEADER_LEN) return 0u;
  if (build_has_magic(input)) {
    auto gate = check_prg_relocations(input);
    if (!gate) return std::unexpected(gate.error());
  }
  const std::uint32_t bss = build_bss_field(input);
  if (bss == 0xFFFFFFFFu) return build_fail("PRG BSS word alignment exceeds the address space");
  return bss + (bss & 1u);
}

PackResult<std::uint32_t> prg_load_footprint(std::span<const std::uint8_t> input) {
  if (input.size() < GEMDOS_HEADER_LEN) return static_cast<std::uint32_t>(input.size());
  auto bss = prg_bss_aligned(input);
  if (!bss) return std::unexpected(bss.error());
  const std::uint64_t len = input.size();
  if (len > kBuildU32Max || len + *bss > kBuildU32Max) {
    return build_fail("PRG file plus BSS placement exceeds the address space");
  }
  return static_cast<std::uint32_t>(len + *bss);
}

PackResult<std::vector<std::uint8_t>> build_prg_from_stub_with_bss(std::span<const std::uint8_t> stub,
                                                                   std::span<const std::uint8_t> payload,
                                                                   std::uint64_t length_offset,
                                                                   std::span<const std::uint8_t> input) {
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(footprint.error());
  if (*footprint > kBuildU32Max - kLoaderSlack) {
    return build_fail("PRG file plus BSS and loader slack exceeds the address space");
  }
  std::uint32_t bss_request = kLoaderSlack;
  if (input.size() >= GEMDOS_HEADER_LEN) {
    auto bss = prg_bss_aligned(input);
    if (!bss) return std::unexpected(bss.error());
    if (std::uint64_t{build_bss_field(input)} + 1 > kBuildU32Max - kLoaderSlack) {
      return build_fail("PRG BSS plus loader slack exceeds the address space");
    }
    bss_request = *bss + kLoaderSlack;
  }
  if (input.size() > kBuildU32Max) return build_fail("PRG decoded length exceeds the address space");
  auto built = build_prg_from_stub(stub, payload, PrgPatch{length_offset, static_cast<std::uint32_t>(input.size())},
                                   std::nullopt);
  if (!built) return std::unexpected(built.error());
  build_rewrite_header(*built, [&](objfmt::GemdosHeader& h) { h.bss_size = bss_request; });
  return built;
}

}  // namespace vq::pack
