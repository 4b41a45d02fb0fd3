#include "vq/pack/unpack_chain.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "family_marks.hpp"

namespace vq::pack {
namespace detail {
namespace {

using pack_errors::AmbiguousFormat;
using pack_errors::UnknownFormat;

// What none of the families read may still carry one family's mark: then
// the answer names that family, so that a cut-off file is not taken for one
// that no packer wrote.
PackError unknown_format(const FamilySet& families, ByteSpan input) {
  UnknownFormat unknown{families.not_available()};
  if (const auto id = family_marked(input)) {
    if (const PackerFamily* family = families.find(*id)) unknown.marked_family = std::string(family->display_name());
  }
  return unknown;
}

// Only the earliest error of a candidate that is more than a shape guess
// is ever reported. A damaged stream says whose it is: the family's
// decoder speaks of its own fields, which alone name no packer (unless
// its text already starts with the family's name).
void keep_first_error(std::optional<PackError>& first, PackError error, std::uint8_t strength,
                      const PackerFamily& family) {
  if (strength == 2 || first) return;
  auto* corrupt = std::get_if<pack_errors::CorruptInput>(&error.value());
  if (corrupt != nullptr && !corrupt->detail.starts_with(family.display_name())) {
    corrupt->detail = fmt::format("{} data: {}", family.display_name(), corrupt->detail);
  }
  first = std::move(error);
}

}  // namespace

PackResult<std::vector<DetectCandidate>> detect_candidates(const FamilySet& families, ByteSpan input) {
  std::vector<DetectCandidate> out;
  for (const PackerFamily* family : families.families()) {
    for (const DetectHit& hit : family->detect(input)) {
      const std::string_view wanted = hit.version ? *hit.version : family->default_version();
      // A hit naming no version of its family is dropped without a word.
      if (const PackerVersion* v = find_version(*family, wanted)) out.push_back(DetectCandidate{hit, family, v});
    }
  }
  if (out.empty()) return std::unexpected(unknown_format(families, input));
  return out;
}

PackResult<PackMetadata> detect_single_packer(const FamilySet& families, ByteSpan input) {
  auto candidates = detect_candidates(families, input);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  const DetectCandidate* accepted = nullptr;
  for (const DetectCandidate& c : *candidates) {
    auto meta = c.version->identify(input);
    if (!meta) continue;
    if (meta->unpacked_len && *meta->unpacked_len > kTrialOutputLimit) continue;
    if (meta->unpacked_len && *meta->unpacked_len == 0 && c.hit.strength != 0) continue;
    if (accepted != nullptr) {
      return std::unexpected(AmbiguousFormat{fmt::format("multiple parseable headers including {}@{}; select --format",
                                                         c.family->family_id(), c.version->version_id())});
    }
    accepted = &c;
  }
  if (accepted == nullptr) return std::unexpected(unknown_format(families, input));
  return accepted->version->identify(input);
}

PackResult<DecodedLayer> detect_and_unpack_layer(const FamilySet& families, ByteSpan input,
                                                 const UnpackSettings& settings, std::uint64_t max_candidates,
                                                 std::uint64_t budget) {
  auto candidates = detect_candidates(families, input);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  if (candidates->size() > max_candidates) {
    return std::unexpected(AmbiguousFormat{fmt::format("{} candidates exceed validation budget {}; select --format",
                                                       candidates->size(), max_candidates)});
  }
  std::optional<PackError> first_error;
  std::optional<DecodedLayer> success;
  std::uint8_t success_strength = 0;
  std::optional<std::string> tentative;
  std::uint64_t remaining = budget;
  for (const DetectCandidate& c : *candidates) {
    const std::uint8_t strength = c.hit.strength;
    auto meta = c.version->identify(input);
    if (!meta) {
      keep_first_error(first_error, std::move(meta.error()), strength, *c.family);
      continue;
    }
    if (strength != 0 && meta->unpacked_len == 0) continue;
    if (remaining == 0) break;
    // The budget is charged before the trial, with the declared length
    // where there is one, so small outputs leave room for more candidates.
    const std::uint64_t limit = settings.max_output ? *settings.max_output : std::min(remaining, kTrialOutputLimit);
    const std::uint64_t charge = meta->unpacked_len ? std::min(limit, *meta->unpacked_len) : limit;
    remaining = charge > remaining ? 0 : remaining - charge;
    const UnpackSettings trial{.max_output = limit, .options = settings.options, .discard_output = false};
    auto output = c.version->depack_detected(input, trial);
    if (!output) {
      keep_first_error(first_error, std::move(output.error()), strength, *c.family);
      continue;
    }
    if (strength == 2 && c.version->shape_match_only()) {
      tentative = fmt::format("{}@{}", c.family->family_id(), c.version->version_id());
      continue;
    }
    if (success) {
      // Formats that share a grammar (a packer that writes another's
      // stream, a later version that reads its predecessor's) decode the
      // same input alike: that is one answer, and the earlier candidate
      // keeps it.
      if (std::ranges::equal(success->output, *output)) continue;
      // Two readings to different bytes: the one whose header checks
      // (magic, sizes, checksum) fit the input better, as its hit's
      // strength says, is the answer. Only an equal footing is a tie.
      if (strength > success_strength) continue;
      if (strength == success_strength) {
        return std::unexpected(AmbiguousFormat{
            fmt::format("{}@{} and {}@{} both decode this input, to different bytes; zu-viz cannot choose between them",
                        success->family, success->version, c.family->family_id(), c.version->version_id())});
      }
    }
    auto notes = c.version->post_depack_notes(input, *output);
    success = DecodedLayer{std::move(*meta), std::move(*output), std::move(notes), c.family->family_id(),
                           c.version->version_id(), c.hit.detail};
    success_strength = strength;
  }
  if (success) return std::move(*success);
  if (tentative) {
    return std::unexpected(AmbiguousFormat{
        fmt::format("{} decodes this input, but its identification is only a shape match and nothing verifies which "
                    "format wrote it; select --format explicitly",
                    *tentative)});
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return std::unexpected(unknown_format(families, input));
}

PackResult<ByteVec> unpack_with_format(const FamilySet& families, ByteSpan input,
                                       std::optional<std::string_view> format, const UnpackSettings& settings) {
  if (format) {
    auto resolved = lookup_packer_version(families, *format);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return resolved->version->depack_explicit(input, settings);
  }
  auto layer = detect_and_unpack_layer(families, input, settings, kMaxCandidates, kLayerDecodeBudget);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (settings.discard_output) return ByteVec{};
  return std::move(layer->output);
}

PackResult<std::pair<ByteVec, std::vector<PostDepackNote>>> unpack_with_notes(const FamilySet& families,
                                                                            ByteSpan input,
                                                                            std::optional<std::string_view> format,
                                                                            const UnpackSettings& settings) {
  UnpackSettings kept = settings;
  kept.discard_output = false;
  ByteVec output;
  std::vector<PostDepackNote> notes;
  if (format) {
    auto resolved = lookup_packer_version(families, *format);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto out = resolved->version->depack_explicit(input, kept);
    if (!out) return std::unexpected(std::move(out.error()));
    notes = resolved->version->post_depack_notes(input, *out);
    output = std::move(*out);
  } else {
    auto layer = detect_and_unpack_layer(families, input, kept, kMaxCandidates, kLayerDecodeBudget);
    if (!layer) return std::unexpected(std::move(layer.error()));
    output = std::move(layer->output);
    notes = std::move(layer->notes);
  }
  if (settings.discard_output) output.clear();
  return std::pair{std::move(output), std::move(notes)};
}

PackResult<UnpackOutcome> unpack_recursive(const FamilySet& families, ByteSpan input, const UnpackSettings& settings,
                                           const ChainLimits& limits) {
  ByteVec current(input.begin(), input.end());
  std::vector<Sha256Digest> digests{sha256(input)};
  std::vector<UnpackLayer> layers;
  std::uint64_t produced = 0;
  const std::uint64_t per_layer = settings.max_output ? *settings.max_output : kTrialOutputLimit;
  for (;;) {
    const std::uint64_t left = produced > limits.max_total_output ? 0 : limits.max_total_output - produced;
    const UnpackSettings layer_settings{
        .max_output = std::min(left, per_layer), .options = settings.options, .discard_output = false};
    auto r = detect_and_unpack_layer(families, current, layer_settings, limits.max_candidates, limits.decode_budget);
    const bool plain = !r && r.error().is<pack_errors::UnknownFormat>();
    if (layers.size() == limits.max_depth) {
      if (plain) break;
      if (!r) return std::unexpected(add_select_format_hint(std::move(r.error())));
      return std::unexpected(pack_errors::DecodeDepthExceeded{limits.max_depth});
    }
    if (plain && !layers.empty()) break;
    if (!r) return std::unexpected(add_select_format_hint(std::move(r.error())));

    const std::uint64_t len = r->output.size();
    if (len > UINT64_MAX - produced) {
      return std::unexpected(pack_errors::OutputTooLarge{UINT64_MAX, limits.max_total_output});
    }
    produced += len;
    if (produced > limits.max_total_output) {
      return std::unexpected(pack_errors::OutputTooLarge{produced, limits.max_total_output});
    }
    const Sha256Digest d = sha256(r->output);
    if (std::find(digests.begin(), digests.end(), d) != digests.end()) {
      return std::unexpected(pack_errors::DecodeCycle{layers.size() + 1});
    }
    layers.push_back(UnpackLayer{std::move(r->notes), r->family, r->version, r->detail, current.size(), len,
                                 digests.back(), d});
    digests.push_back(d);
    current = std::move(r->output);
  }
  if (settings.discard_output) current.clear();
  return UnpackOutcome{std::move(current), std::move(layers)};
}

}  // namespace detail

PackError add_select_format_hint(PackError error) {
  auto* ambiguous = std::get_if<pack_errors::AmbiguousFormat>(&error.value());
  if (ambiguous == nullptr) return error;
  constexpr std::string_view kFrom = "; select --format";
  constexpr std::string_view kTo = "; select --format without --recursive";
  std::string& text = ambiguous->text;
  for (std::size_t at = text.find(kFrom); at != std::string::npos; at = text.find(kFrom, at + kTo.size())) {
    text.replace(at, kFrom.size(), kTo);
  }
  return error;
}

PackResult<std::vector<DetectCandidate>> detect_candidates(ByteSpan input) {
  return detail::detect_candidates(family_index(), input);
}
PackResult<PackMetadata> detect_single_packer(ByteSpan input) {
  return detail::detect_single_packer(family_index(), input);
}
PackResult<DecodedLayer> detect_and_unpack_layer(ByteSpan input, const UnpackSettings& settings,
                                                 std::uint64_t max_candidates, std::uint64_t budget) {
  return detail::detect_and_unpack_layer(family_index(), input, settings, max_candidates, budget);
}
PackResult<ByteVec> unpack_with_format(ByteSpan input, std::optional<std::string_view> format,
                                       const UnpackSettings& settings) {
  return detail::unpack_with_format(family_index(), input, format, settings);
}
PackResult<std::pair<ByteVec, std::vector<PostDepackNote>>> unpack_with_notes(ByteSpan input,
                                                                            std::optional<std::string_view> format,
                                                                            const UnpackSettings& settings) {
  return detail::unpack_with_notes(family_index(), input, format, settings);
}
PackResult<UnpackOutcome> unpack_recursive(ByteSpan input, const UnpackSettings& settings, const ChainLimits& limits) {
  return detail::unpack_recursive(family_index(), input, settings, limits);
}

}  // namespace vq::pack
