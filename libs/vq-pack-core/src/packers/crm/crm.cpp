#include "vq/pack/packers/crm.hpp"

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using enum ProvenanceClass;

constexpr std::uint64_t kHeaderLen = 14;
constexpr std::uint64_t kContainerAt = 606;  // in a packed program, behind the loader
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
  if (is_crm_prg(input)) return depack_crm_prg(input);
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

}  // namespace

const PackerVersion& crm_version() { return kCrm; }

bool is_crm_prg(ByteSpan input) {
  return input.size() >= 620 && input[0] == 0x60 && input[1] == 0x1A && has_crm_magic(input, kContainerAt);
}

PackResult<PackMetadata> identify_crm(ByteSpan input) {
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_crm_magic(input, 0)) return std::unexpected(PackError(MagicMismatch{0}));
  auto packed = checked_stream_len(input, 0);
  if (!packed) return std::unexpected(std::move(packed.error()));
  // The fourth byte "2" and the two "MSS!" spellings mark the LZH mode; a
  // second byte "m" would select the delta pass, which no magic does.
  const bool lzh = input[3] == '2' || has_magic_at(input, 0, "MSS!") || has_magic_at(input, 0, "mss!");
  PackMetadata m;
  m.packed_len = *packed;
  m.unpacked_len = be32_at(input, 6);
  m.header_len = kHeaderLen;
  m.version = "1_0";
  m.packer_metadata = CrmMetadata{lzh ? "Crunch-Mania LZH" : "Crunch-Mania Standard", lzh, input[1] == 'm'};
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

// PENDING: the Crunch-Mania decoder, encoder and stored loader replace these
// answers.
PackResult<ByteVec> depack_crm(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_crm"));
}
PackResult<ByteVec> depack_crm_prg(ByteSpan) { return std::unexpected(not_available_yet("depack_crm_prg")); }
PackResult<ByteVec> pack_crm(ByteSpan) { return std::unexpected(not_available_yet("pack_crm")); }
PackResult<ByteVec> pack_crm_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_crm_prg")); }

}  // namespace vq::pack
