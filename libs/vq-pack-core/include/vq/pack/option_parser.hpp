// Pack option strings: `key=value` texts, one per option, turned into the
// `PackSettings` of one family and version. Callers that hold one
// comma-separated string split it first; keys and values are compared byte
// for byte, with no trimming and no case folding, and entries keep their
// order, since a later entry overrides an earlier one.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/pack/error.hpp"
#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

struct FormatIdParts {
  std::string_view family;
  std::optional<std::string_view> version;  // the text after the first "@", possibly empty
};

// "ice@2_40" -> ("ice", "2_40"); "ice" -> ("ice", none).
FormatIdParts split_format_id(std::string_view format_id);

// Each text split at its first "=": the key before it (never empty), the
// value after it (possibly empty, possibly holding more "=").
PackResult<std::vector<OptionEntry>> split_option_entries(std::span<const std::string_view> texts);

// Resolves "family" or "family@version" and parses the texts for it.
PackResult<PackSettings> parse_options_for_format(std::string_view format_id, std::span<const std::string_view> texts);

// The key check against the version's option list, the `optimal` flag, then
// the family's own parser on the remaining entries.
PackResult<PackSettings> parse_packer_options(const PackerFamily& family, const PackerVersion& version,
                                              std::span<const std::string_view> texts);

// The family parser that `parse_packer_options` chooses, on entries that
// have passed the generic steps; a family with no parser gets alternative 0.
PackResult<PackOptions> parse_family_options(std::string_view family_id, std::string_view version_id,
                                             std::span<const OptionEntry> entries);

// Key filters that family parsers use.
std::vector<OptionEntry> drop_optimal_entries(std::span<const OptionEntry> entries);
std::vector<OptionEntry> entries_without_key(std::span<const OptionEntry> entries, std::string_view key);
std::vector<OptionEntry> collect_method_options(std::span<const OptionEntry> entries);

}  // namespace vq::pack
