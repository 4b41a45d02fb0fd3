#include "vq/pack/packers/dcsquish.hpp"

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/container_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kLengthNote =
    "Original producer rounds file length up to an even byte count. The complete recovered image retains the "
    "stored padding; the exact original file length is not preserved.";

struct Release {
  std::uint32_t text_len;
  std::string_view digits;
  std::string_view id;
};
constexpr Release kReleases[] = {{724, "10", "1_0"}, {798, "11", "1_1"}, {872, "14", "1_4"}};

PackResult<PackMetadata> identify(ByteSpan input) {
  if (input.size() < 2) return std::unexpected(PackError(HeaderTooShort{16, input.size()}));
  if (!is_dcsquish_prg(input)) return identify_dcsquish(input);
  auto layout = dcsquish_prg_layout(input);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const auto version = dcsquish_prg_version(input);
  PackMetadata m = program_metadata(input, "dcsquish", version.value_or(""), layout->payload_end - layout->loader_len - 28,
                                    layout->unpacked_len, layout->loader_len + 28);
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_dcsquish_prg(input)) return depack_dcsquish_prg(input, limit);
  return depack_dcsquish(input, limit);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_dcsquish(input); }

}  // namespace

const SingleVersionOps kDcsquishOps{identify, depack, pack, PackSettingsCheck::RefuseOptimal, dcsquish_depack_notes};

bool is_dcsquish_prg(ByteSpan input) {
  return input.size() > 45 && input[0] == 0x60 && input[1] == 0x1A && has_magic_at(input, 38, "DCSquish");
}

std::optional<std::string_view> dcsquish_prg_version(ByteSpan input) {
  if (input.size() < 60 || !is_dcsquish_prg(input) || input[2] != 0 || input[3] != 0) return std::nullopt;
  const std::uint32_t text = be32_at(input, 2);
  for (const Release& r : kReleases) {
    if (r.text_len == text && has_magic_at(input, 58, r.digits)) return r.id;
  }
  return std::nullopt;
}

PackResult<DcsquishPrgLayout> dcsquish_prg_layout(ByteSpan input) {
  if (!is_dcsquish_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  if (!dcsquish_prg_version(input)) {
    return std::unexpected(PackError(CorruptInput{2, "unsupported DC-Squish executable stub or version"}));
  }
  const std::uint64_t text = be32_at(input, 2);
  const std::uint64_t end = 28 + text + std::uint64_t{be32_at(input, 6)};
  if (end > input.size()) return std::unexpected(PackError(CorruptInput{text + 28, "truncated DC-Squish executable data"}));
  return DcsquishPrgLayout{end, be32_at(input, 30), text};
}

std::vector<PostDepackNote> dcsquish_depack_notes(ByteSpan input, ByteSpan output) {
  if (!is_dcsquish_prg(input)) return {};
  std::vector<std::uint64_t> lengths;
  if (!output.empty() && output.back() == 0) lengths.push_back(output.size() - 1);
  lengths.push_back(output.size());
  return {PostDepackNote{std::move(lengths), "dcsquish", std::string(dcsquish_prg_version(input).value_or("unknown")),
                         kLengthNote}};
}

std::vector<DetectHit> detect_dcsquish(ByteSpan input) {
  if (is_dcsquish_prg(input)) {
    const auto release = dcsquish_prg_version(input);
    if (release == "1_0") return {DetectHit{"dcsquish", "1_0", 0, 0}};
    return {DetectHit{"dcsquish", std::nullopt, 0, 0}};
  }
  if (input.size() >= 16 && ends_with_magic(input, "DCSQ")) return {DetectHit{"dcsquish", "1_0", 0, 0}};
  return {};
}

// PENDING: the DC-Squish stream decoders and the encoder replace these
// answers.
PackResult<ByteVec> depack_dcsquish(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_dcsquish"));
}
PackResult<ByteVec> depack_dcsquish_prg(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_dcsquish_prg"));
}
PackResult<ByteVec> pack_dcsquish(ByteSpan) { return std::unexpected(not_available_yet("pack_dcsquish")); }

}  // namespace vq::pack
