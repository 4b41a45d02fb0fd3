#include "vq/pack/packers/pmc.hpp"

#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/pmc/loader_text.hpp"
#include "packers/pmc/versions.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/families/pmc.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/version_blocks.hpp"

// The "SFHD" / "SFCD" block: magic, unpacked length N, stream length n,
// then the stream of a JAM LZH member; the 1.0 program carries one as its
// data segment behind a 1150-byte loader.
namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kPmcLoaderHex[] =
#include "packers/pmc/loaders/pmc.hex.inc"
    ;

constexpr std::string_view kPmcTruncated = "PowerPlayer Music Compressor payload truncated";
constexpr std::string_view kPmcV10Text = "1.0 (SFHD)";
constexpr std::string_view kPmcV20Text = "2.0 (SFCD)";

std::string_view pmc_block_magic(ByteSpan input, std::uint64_t at) {
  if (has_magic_at(input, at, "SFHD")) return "SFHD";
  if (has_magic_at(input, at, "SFCD")) return "SFCD";
  return {};
}

// Where a program form's data segment starts: 28 + T.
std::uint64_t pmc_data_at(ByteSpan input) { return 28 + std::uint64_t{be32_at(input, 2)}; }

}  // namespace

PackResult<PmcHeaderFields> parse_pmc_header_fields(ByteSpan block) {
  if (block.size() < kPmcHeaderLen) return std::unexpected(PackError(HeaderTooShort{kPmcHeaderLen, block.size()}));
  const std::string_view magic = pmc_block_magic(block, 0);
  if (magic.empty()) return std::unexpected(PackError(MagicMismatch{0}));
  PmcHeaderFields f{be32_at(block, 4), be32_at(block, 8), magic, magic == "SFCD"};
  // n + 12 in 64 bits: a stream length near 4 GiB cannot wrap round.
  if (block.size() < std::uint64_t{f.packed_len} + kPmcHeaderLen) return corrupt(block.size(), kPmcTruncated);
  return f;
}

PackResult<PackMetadata> parse_pmc_header(ByteSpan block) {
  auto f = parse_pmc_header_fields(block);
  if (!f) return std::unexpected(std::move(f.error()));
  PackMetadata m;
  m.packed_len = f->packed_len;
  m.unpacked_len = f->unpacked_len;
  m.header_len = kPmcHeaderLen;
  m.version = std::string(f->is_sfcd ? kPmcV20Text : kPmcV10Text);
  m.packer_metadata = PmcMetadata{f->is_sfcd};
  m.family = "pmc";
  m.codec = "pmc";
  m.input_len = block.size();
  return m;
}

bool is_pmc_program_form(ByteSpan input) { return is_pmc_prg(input); }

PackResult<PackMetadata> parse_pmc_prg_header(ByteSpan input, std::string_view version_text) {
  if (!is_pmc_program_form(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t at = pmc_data_at(input);
  const std::uint64_t data = be32_at(input, 6);
  if (data < std::uint64_t{be32_at(input, at + 8)} + kPmcHeaderLen) return corrupt(data, kPmcTruncated);
  PackMetadata m;
  m.packed_len = data - kPmcHeaderLen;
  m.unpacked_len = be32_at(input, at + 4);
  m.header_len = at + kPmcHeaderLen;
  m.version = std::string(version_text);
  m.family = "pmc";
  m.codec = "pmc";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

std::vector<DetectHit> detect_pmc(ByteSpan input) {
  if (is_pmc_program_form(input)) return {DetectHit{"pmc", "1_0", pmc_data_at(input), 0}};
  if (has_magic_at(input, 0, "SFHD")) return {DetectHit{"pmc", "1_0", 0, 0}};
  if (has_magic_at(input, 0, "SFCD")) return {DetectHit{"pmc", "2_0", 0, 0}};
  return {};
}

// The declared length is held to the limit in force before the LZH decoder
// reserves anything; a bounded depack below the declared length is refused
// rather than cut short.
PackResult<ByteVec> depack_pmc(ByteSpan block, bool bounded, std::uint64_t limit) {
  auto f = parse_pmc_header_fields(block);
  if (!f) return std::unexpected(std::move(f.error()));
  const std::uint64_t cap = bounded ? limit : kDefaultDepackLimit;
  if (f->unpacked_len > cap) return std::unexpected(PackError(OutputTooLarge{f->unpacked_len, cap}));
  if (f->unpacked_len == 0) return ByteVec{};
  auto out = depack_jam_lzh(block.subspan(kPmcHeaderLen, f->packed_len), f->packed_len, f->unpacked_len);
  if (!out) return out;
  if (out->size() < f->unpacked_len) {
    return corrupt(block.size(), "PowerPlayer Music Compressor stream ended before the declared length");
  }
  out->resize(f->unpacked_len);
  if (f->is_sfcd) {
    for (std::size_t i = 1; i < out->size(); ++i) (*out)[i] = static_cast<std::uint8_t>((*out)[i] + (*out)[i - 1]);
  }
  return out;
}

PackResult<ByteVec> pack_pmc(ByteSpan input, bool sfcd) {
  ByteVec coded(input.begin(), input.end());
  if (sfcd) {
    for (std::size_t i = coded.size(); i-- > 1;) coded[i] = static_cast<std::uint8_t>(coded[i] - coded[i - 1]);
  }
  const std::string_view magic = sfcd ? "SFCD" : "SFHD";
  if (coded.empty()) {
    ByteVec header(kPmcHeaderLen, 0);
    std::copy(magic.begin(), magic.end(), header.begin());
    return header;
  }
  // The LZH member has the block's own layout: magic, N, n, stream.
  auto member = pack_jam_lzh(coded);
  if (!member) return member;
  if (member->size() < kPmcHeaderLen) return pack_failed("internal: JAM LZH member shorter than its header");
  std::copy(magic.begin(), magic.end(), member->begin());
  return member;
}

std::string_view pmc_loader_text() { return {kPmcLoaderHex, sizeof kPmcLoaderHex - 1}; }

PackResult<ByteVec> pmc_prg_stub() {
  const PrgStubRow* row = find_prg_stub("PMC");
  if (row == nullptr) return pack_failed("internal: no PMC PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_pmc_prg(ByteSpan loader, ByteSpan input) {
  if (loader.size() != kPmcLoaderLen) return pack_failed("internal: pmc loader is not 1150 bytes");
  auto block = pack_pmc(input, false);
  if (!block) return block;
  if (auto gate = check_prg_relocations(input); !gate) return std::unexpected(std::move(gate.error()));
  const std::uint32_t bss = be32_at(input, 10);
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  if (input.size() > 0xFFFFFFFFu) return pack_failed("pmc input exceeds its 32-bit length field");
  return build_prg_from_stub(loader, *block, PrgPatch{kPmcBssAt, bss + (bss & 1u)},
                             PrgPatch{kPmcLengthAt, static_cast<std::uint32_t>(input.size())});
}

PackResult<ByteVec> pack_pmc_prg(ByteSpan input) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(InvalidOptions{"pmc", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = pmc_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_pmc_prg(*loader, input);
}

// ---- the version operations

namespace {

PackResult<PackMetadata> pmc_identify_v10(ByteSpan input) {
  if (is_pmc_program_form(input)) return parse_pmc_prg_header(input, kPmcV10Text);
  return parse_pmc_header(input);
}

// The program form runs under the default limit without a caller's, and
// under the caller's otherwise, like the bare block.
PackResult<ByteVec> pmc_depack_v10(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (!is_pmc_program_form(input)) return depack_pmc(input, limit.has_value(), limit.value_or(0));
  if (!limit) return depack_pmc_prg(input);
  return depack_pmc(input.subspan(pmc_data_at(input), be32_at(input, 6)), true, *limit);
}

PackResult<PackMetadata> pmc_identify_v20(ByteSpan input) { return parse_pmc_header(input); }

PackResult<ByteVec> pmc_depack_v20(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_pmc(input, limit.has_value(), limit.value_or(0));
}

bool pmc_program_mode(const PackSettings& settings) {
  if (const auto* o = std::get_if<PmcOptions>(&settings.options)) return o->mode == PackMode::prg;
  return pack_options_prg_mode(settings);
}

PackResult<ByteVec> pmc_pack_v10(ByteSpan input, const PackSettings& settings) {
  return pmc_program_mode(settings) ? pack_pmc_prg(input) : pack_pmc(input, false);
}

PackResult<ByteVec> pmc_pack_v20(ByteSpan input, const PackSettings& settings) {
  if (pmc_program_mode(settings)) return std::unexpected(PackError(PackNotSupported{"pmc@2_0"}));
  return pack_pmc(input, true);
}

}  // namespace

const SingleVersionOps kPmcV10Ops{pmc_identify_v10, pmc_depack_v10, pmc_pack_v10};
const SingleVersionOps kPmcV20Ops{pmc_identify_v20, pmc_depack_v20, pmc_pack_v20};

PackResult<ByteVec> depack_entry_pmc_v10(ByteSpan input, const UnpackSettings& settings) {
  return run_depack_entry(input, settings, pmc_identify_v10,
                          [](ByteSpan in, std::uint64_t limit) { return pmc_depack_v10(in, limit); });
}

PackResult<ByteVec> depack_entry_pmc_v20(ByteSpan input, const UnpackSettings& settings) {
  return run_depack_entry(input, settings, pmc_identify_v20,
                          [](ByteSpan in, std::uint64_t limit) { return pmc_depack_v20(in, limit); });
}

}  // namespace vq::pack
