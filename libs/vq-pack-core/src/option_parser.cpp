/*
 * Turns key=value texts into the settings a packer runs with. A format id is resolved to a family
 * and version; the texts are then split, their keys checked against that version's specs,
 * `optimal` is taken out, and the rest goes through kParsers to the family's own parser. A failure
 * at any step is returned as a PackError and ends the parse.
 */
#include "vq/pack/option_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "vq/base/text.hpp"
#include "vq/pack/packers/family_options.hpp"

namespace vq::pack {
namespace {

// `id` says who refused: "cli" for a text that does not split, the family id for an unknown key or
// a bad `optimal` value.
std::unexpected<PackError> refuse(std::string_view id, std::string detail) {
  return std::unexpected(PackError(pack_errors::InvalidOptions{std::string(id), std::move(detail)}));
}

using FamilyParser = PackResult<PackOptions> (*)(std::string_view version_id, OptionEntries entries);

// A family parser's record as the union's alternative, built in place.
struct AsAlternative {
  // Record is deduced from the family parser's result and picks the alternative by type, so no
  // index has to follow the order of the union.
  template <class Record>
  PackResult<PackOptions> operator()(PackResult<Record>&& r) const {
    if (!r) return std::unexpected(std::move(r.error()));
    return PackResult<PackOptions>(std::in_place, std::in_place_type<Record>, std::move(*r));
  }
};

// What the family's records header names: a parser by version, a parser
// that reads the version id, a plain parser, or a record without fields.
template <class Family>
PackResult<PackOptions> parse_family(std::string_view version_id, OptionEntries entries) {
  // The first form that compiles wins. A parser whose signature changes fails its test and falls
  // to a later branch rather than giving an error at its call. The last branch ignores the
  // entries.
  if constexpr (requires { Family::parse_for_version(version_id, entries, AsAlternative{}); }) {
    return Family::parse_for_version(version_id, entries, AsAlternative{});
  } else if constexpr (requires { Family::parse(version_id, entries); }) {
    return AsAlternative{}(Family::parse(version_id, entries));
  } else if constexpr (requires { Family::parse(entries); }) {
    return AsAlternative{}(Family::parse(entries));
  } else {
    return PackResult<PackOptions>(std::in_place, std::in_place_type<typename Family::fieldless_record>);
  }
}

struct ParserRow {
  std::string_view family;
  FamilyParser parse;
};

// One row per family of the list; the records held apart from the registry
// have no row, so their family id gets alternative 0 like any unknown id.
#define VQ_PACK_FAMILY_FILE(id) VQ_PACK_STRINGIZE(vq/pack/families/id.hpp)
// The one id gives both the text that parse_family_options compares and the type whose parser is
// called, so the two cannot drift apart.
#define VQ_PACK_FAMILY(id) {#id, parse_family<families::id>},
constexpr ParserRow kParsers[] = {
#include "vq/pack/families/list.inc"
};
#undef VQ_PACK_FAMILY
#undef VQ_PACK_FAMILY_FILE

// Only these exact spellings count: "True" or an empty value gives nullopt, which the caller turns
// into a refusal.
std::optional<bool> read_optimal(std::string_view v) {
  if (v == "0" || v == "no" || v == "false") return false;
  if (v == "1" || v == "yes" || v == "true") return true;
  return std::nullopt;
}

// Keeps the entries whose key matches when `keep_equal` is true, the others when it is false;
// order and duplicates stay as given.
std::vector<OptionEntry> entries_where(std::span<const OptionEntry> entries, std::string_view key, bool keep_equal) {
  std::vector<OptionEntry> out;
  for (const OptionEntry& e : entries) {
    if ((e.key == key) == keep_equal) out.push_back(e);
  }
  return out;
}

}  // namespace

// Cuts at the first '@': "a@b@c" gives "a" and "b@c". "a@" gives an empty version, which is not
// the same as none.
FormatIdParts split_format_id(std::string_view format_id) {
  const auto at = format_id.find('@');
  if (at == std::string_view::npos) return {format_id, std::nullopt};
  return {format_id.substr(0, at), format_id.substr(at + 1)};
}

// Cuts at the first '=', so "k=a=b" has the value "a=b" and "k=" an empty one. Repeated keys are
// all kept, and one bad text refuses the whole list.
PackResult<std::vector<OptionEntry>> split_option_entries(std::span<const std::string_view> texts) {
  std::vector<OptionEntry> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) {
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return refuse("cli", fmt::format("expected key=value, got {}", debug_quote(t)));
    if (eq == 0) return refuse("cli", "empty option key");
    out.push_back(OptionEntry{std::string(t.substr(0, eq)), std::string(t.substr(eq + 1))});
  }
  return out;
}

std::vector<OptionEntry> drop_optimal_entries(std::span<const OptionEntry> entries) {
  return entries_where(entries, "optimal", false);
}
std::vector<OptionEntry> entries_without_key(std::span<const OptionEntry> entries, std::string_view key) {
  return entries_where(entries, key, false);
}
std::vector<OptionEntry> collect_method_options(std::span<const OptionEntry> entries) {
  return entries_where(entries, "method", true);
}

PackResult<PackOptions> parse_family_options(std::string_view family_id, std::string_view version_id,
                                             std::span<const OptionEntry> entries) {
  for (const ParserRow& row : kParsers) {
    if (row.family == family_id) return row.parse(version_id, entries);
  }
  return PackOptions{};
}

PackResult<PackSettings> parse_packer_options(const PackerFamily& family, const PackerVersion& version,
                                              std::span<const std::string_view> texts) {
  auto entries = split_option_entries(texts);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const std::string_view family_id = family.family_id();
  bool optimal = false;
  if (!entries->empty()) {
    const std::span<const OptionSpec> specs = version.option_specs();
    for (const OptionEntry& e : *entries) {
      // `optimal` gets no exemption: a version that does not list it refuses it here like any
      // other unknown key.
      const bool known =
          std::any_of(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.key == e.key; });
      if (known) continue;
      std::string keys;
      for (const OptionSpec& s : specs) {
        if (!keys.empty()) keys += ", ";
        keys += s.key;
      }
      return refuse(family_id, fmt::format("unknown option {}; valid keys: {}", debug_quote(e.key), keys));
    }
    // The last `optimal` wins, but each one is checked: "optimal=maybe" is refused even if
    // "optimal=1" follows.
    for (const OptionEntry& e : *entries) {
      if (e.key != "optimal") continue;
      const auto flag = read_optimal(e.value);
      if (!flag) return refuse(family_id, "optimal must be true/false");
      optimal = *flag;
    }
  }
  // The flag travels in PackSettings beside the family's record, so the family parser is not shown
  // it. That parser runs even with no entries left, since it also makes the record for an empty
  // list.
  const std::vector<OptionEntry> rest = drop_optimal_entries(*entries);
  auto options = parse_family_options(family_id, version.version_id(), rest);
  if (!options) return std::unexpected(std::move(options.error()));
  // Built in place: assigning one union to another would make the compiler
  // write every pair of alternatives.
  return PackResult<PackSettings>(std::in_place, std::nullopt, std::move(*options), optimal);
}

PackResult<PackSettings> parse_options_for_format(std::string_view format_id, std::span<const std::string_view> texts) {
  auto resolved = lookup_packer_version(format_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return parse_packer_options(*resolved->family, *resolved->version, texts);
}

}  // namespace vq::pack
