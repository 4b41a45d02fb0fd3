#include "vq/pack/packers/crm.hpp"

#include "packers/option_walks.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using enum ProvenanceClass;

constexpr std::uint64_t kHeaderLen = kCrmHeaderLen;
constexpr std::uint64_t kContainerAt = kCrmLoaderLen;  // in a packed program, behind the loader
constexpr std::string_view kMagics[] = {"CrM!", "Crm!", "DCS!", "CrM2", "Crm2", "MSS!", "mss!"};

bool has_crm_magic(ByteSpan input, std::uint64_t pos) {
  for (std::string_view m : kMagics) {
    if (has_magic_at(input, pos, m)) return true;
  }
  return false;
}

// The container at `at` must hold its header and P stream bytes; the error
// names how much of it the input holds.
PackResult<std::uint32_t> checked_stream_len(ByteSpan input, std::uint64_t at) {
  const std::uint32_t packed = be32_at(input, at + 10);
  if (input.size() - at < kHeaderLen + std::uint64_t{packed}) {
    return std::unexpected(PackError(CorruptInput{input.size() - at, "Crunch-Mania payload truncated"}));
  }
  return packed;
}

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_crm_prg(input)) return identify_crm_prg(input, "1_0");
  return identify_crm(input);
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_crm_prg(input)) return depack_crm_prg(input, limit.value_or(kDefaultDepackLimit));
  return depack_crm(input, limit);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<CrmOptions>(&settings.options);
  const bool prg = own != nullptr ? own->mode == PackMode::prg : pack_options_prg_mode(settings);
  if (prg) return pack_crm_prg(input);
  return pack_crm(input);
}

constexpr SingleVersionOps kCrmOps{identify, depack, pack};
constexpr std::string_view kCrmAliases[] = {"1.0", "10", "crm", "crm2", "dcs", "mss"};
constexpr OptionSpec kCrmSpecs[] = {{"mode", "Container to pack: data (default), prg", "data"}};
constexpr VersionRow kCrmRow =
    version_row("1_0", kCrmAliases, "1111", verified, kDataPrg, "TT", "TT", "F").with_specs(kCrmSpecs);
const SingleVersion kCrm{"crm", kCrmRow, kCrmOps};

using namespace option_walks;
constexpr ModeFamily kCrmModes{"crm", {kDataWords, kPrgExeWords, kExpectedModeGot}, "unknown option key '{}'"};

}  // namespace

const PackerVersion& crm_version() { return kCrm; }

bool is_crm_prg(ByteSpan input) {
  return input.size() >= 620 && input[0] == 0x60 && input[1] == 0x1A && has_crm_magic(input, kContainerAt);
}

PackResult<CrmHeader> parse_crm_header(ByteSpan input) {
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_crm_magic(input, 0)) return std::unexpected(PackError(MagicMismatch{0}));
  auto packed = checked_stream_len(input, 0);
  if (!packed) return std::unexpected(std::move(packed.error()));
  CrmHeader h;
  h.unpacked_len = be32_at(input, 6);
  h.packed_len = *packed;
  h.magic.assign(input.begin(), input.begin() + 4);
  h.word4 = be16_at(input, 4);
  // A third byte "m" marks data kept as byte differences; the fourth byte
  // "2" and the two "MSS!" spellings mark the LZH mode.
  h.delta = input[2] == 'm';
  h.lzh = input[3] == '2' || has_magic_at(input, 0, "MSS!") || has_magic_at(input, 0, "mss!");
  return h;
}

PackResult<PackMetadata> identify_crm(ByteSpan input) {
  auto h = parse_crm_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  PackMetadata m;
  m.packed_len = h->packed_len;
  m.unpacked_len = h->unpacked_len;
  m.header_len = kHeaderLen;
  m.version = "1_0";
  m.packer_metadata = CrmMetadata{h->lzh ? "Crunch-Mania LZH" : "Crunch-Mania Standard", h->lzh, h->delta};
  m.family = "crm";
  m.codec = "crm";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_crm_prg(ByteSpan input, std::string_view version) {
  if (!is_crm_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto packed = checked_stream_len(input, kContainerAt);
  if (!packed) return std::unexpected(std::move(packed.error()));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "crm", version, data < kHeaderLen ? 0 : data - kHeaderLen, be32_at(input, 612),
                          kContainerAt + kHeaderLen);
}

PackResult<CrmOptions> parse_crm_options(OptionEntries entries) {
  return option_walks::parse_mode_family<CrmOptions>(kCrmModes, entries);
}

}  // namespace vq::pack
