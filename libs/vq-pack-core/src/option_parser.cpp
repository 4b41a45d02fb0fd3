#include "vq/pack/option_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "vq/base/text.hpp"
#include "vq/pack/packers/family_options.hpp"

namespace vq::pack {
namespace {

std::unexpected<PackError> refuse(std::string_view id, std::string detail) {
  return std::unexpected(PackError(pack_errors::InvalidOptions{std::string(id), std::move(detail)}));
}

using FamilyParser = PackResult<PackOptions> (*)(std::string_view version_id, OptionEntries entries);

// A family parser's record as the union's alternative.
template <auto Parse>
PackResult<PackOptions> plain(std::string_view, OptionEntries entries) {
  auto r = Parse(entries);
  if (!r) return std::unexpected(std::move(r.error()));
  return PackOptions(std::move(*r));
}

// A family whose record has no fields: nothing to parse.
template <class Record>
PackResult<PackOptions> fieldless(std::string_view, OptionEntries) {
  return PackOptions(Record{});
}

PackResult<PackOptions> jam(std::string_view version_id, OptionEntries entries) {
  if (version_id == "2_1") return plain<parse_jam_v21_options>(version_id, entries);
  if (version_id == "3_0") return plain<parse_jam_v30_options>(version_id, entries);
  if (version_id == "4_0") return plain<parse_jam_options>(version_id, entries);
  auto r = parse_jam_method_options(entries, version_id);
  if (!r) return std::unexpected(std::move(r.error()));
  return PackOptions(*r);
}

PackResult<PackOptions> bytekiller(std::string_view version_id, OptionEntries entries) {
  // 2.0r takes "compression", which the version's key check lets through;
  // the family parser alone would refuse it.
  auto r = parse_bytekiller_options_for_version(version_id, entries);
  if (!r) return std::unexpected(std::move(r.error()));
  return PackOptions(*r);
}

PackResult<PackOptions> idragon(std::string_view version_id, OptionEntries entries) {
  if (version_id == "3_0") return plain<parse_idragon_options>(version_id, entries);
  return plain<parse_idragon_v10_options>(version_id, entries);
}

struct ParserRow {
  std::string_view family;
  FamilyParser parse;
};

constexpr ParserRow kParsers[] = {
    {"abspack", plain<parse_abspack_options>},
    {"aplib", plain<parse_aplib_options>},
    {"bytekiller", bytekiller},
    {"compress", plain<parse_compress_options>},
    {"dbug", plain<parse_dbug_options>},
    {"dcsquish", plain<parse_dcsquish_options>},
    {"ice", plain<parse_ice_options>},
    {"imploder", plain<parse_imploder_options>},
    {"atomik", plain<parse_atomik_options>},
    {"automation", plain<parse_automation_options>},
    {"bapack", plain<parse_bapack_options>},
    {"fastcrunch", plain<parse_fastcrunch_options>},
    {"fire", plain<parse_fire_options>},
    {"fourpak", plain<parse_fourpak_options>},
    {"freeze", fieldless<FreezeOptions>},
    {"godpack", plain<parse_godpack_options>},
    {"gollum", plain<parse_gollum_options>},
    {"happy", plain<parse_happy_options>},
    {"jam", jam},
    {"jek", plain<parse_jek_options>},
    {"lha", plain<parse_lha_options>},
    {"lsd", plain<parse_lsd_options>},
    {"lz4", plain<parse_lz4_options>},
    {"mbpack", plain<parse_mbpack_options>},
    {"mcapack", plain<parse_mcapack_options>},
    {"mpack", plain<parse_mpack_options>},
    {"multipak", plain<parse_multipak_options>},
    {"pack2", plain<parse_pack2_options>},
    {"pfc", fieldless<PfcOptions>},
    {"pmc", plain<parse_pmc_options>},
    {"pfx", plain<parse_pfx_options>},
    {"pompey", plain<parse_pompey_options>},
    {"powerpacker", plain<parse_powerpacker_options>},
    {"vq", plain<parse_vq_options>},
    {"rnc", plain<parse_rnc_options>},
    {"sentry", plain<parse_sentry_options>},
    {"shrinkler", plain<parse_shrinkler_options>},
    {"speed3", plain<parse_speed3_options>},
    {"speedpak", plain<parse_speedpak_options>},
    {"sqsh", fieldless<SqshOptions>},
    {"thunder", plain<parse_thunder_options>},
    {"titan", fieldless<TitanOptions>},
    {"bbc", fieldless<BbcOptions>},
    {"blax", fieldless<BlaxOptions>},
    {"dek", plain<parse_dek_options>},
    {"quartet", fieldless<QuartetOptions>},
    {"turbo", plain<parse_turbo_options>},
    {"upack", plain<parse_upack_options>},
    {"zuul", plain<parse_zuul_options>},
    {"zx0", plain<parse_zx0_options>},
    {"stonecracker", plain<parse_stonecracker_options>},
    {"lzsa", plain<parse_lzsa_options>},
    {"upkr", plain<parse_upkr_options>},
    {"exomizer", plain<parse_exomizer_options>},
    {"cranker", plain<parse_cranker_options>},
    {"lpacker", plain<parse_lpacker_options>},
    {"doynamite", plain<parse_doynamite_options>},
    {"zx7", plain<parse_zx7_options>},
    {"st1", plain<parse_st1_options>},
    {"brieflz", plain<parse_brieflz_options>},
    {"upx", plain<parse_upx_options>},
    {"nrv", plain<parse_nrv_options>},
    {"pucrunch", plain<parse_pucrunch_options>},
    {"qpac", plain<parse_qpac_options>},
    {"idragon", idragon},
    {"ftlp", plain<parse_ftlp_options>},
    {"delta", plain<parse_delta_options>},
    {"pampuk", plain<parse_pampuk_options>},
    {"escape", plain<parse_escape_options>},
    {"stcrunch", plain<parse_stcrunch_options>},
    {"toxic", fieldless<ToxicOptions>},
    {"pov", plain<parse_pov_options>},
    {"acrunchy", plain<parse_acrunchy_options>},
    {"copylock", fieldless<CopylockOptions>},
    {"shrink", fieldless<ShrinkOptions>},
    {"propack_esd", fieldless<ProPackEsdOptions>},
    {"terminators", fieldless<TerminatorsOptions>},
    {"superpacker", plain<parse_superpacker_options>},
    {"crack_art", fieldless<CrackArtOptions>},
};

std::optional<bool> read_optimal(std::string_view v) {
  if (v == "0" || v == "no" || v == "false") return false;
  if (v == "1" || v == "yes" || v == "true") return true;
  return std::nullopt;
}

std::vector<OptionEntry> entries_where(std::span<const OptionEntry> entries, std::string_view key, bool keep_equal) {
  std::vector<OptionEntry> out;
  for (const OptionEntry& e : entries) {
    if ((e.key == key) == keep_equal) out.push_back(e);
  }
  return out;
}

}  // namespace

FormatIdParts split_format_id(std::string_view format_id) {
  const auto at = format_id.find('@');
  if (at == std::string_view::npos) return {format_id, std::nullopt};
  return {format_id.substr(0, at), format_id.substr(at + 1)};
}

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
  PackSettings settings;
  if (!entries->empty()) {
    const std::span<const OptionSpec> specs = version.option_specs();
    for (const OptionEntry& e : *entries) {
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
    for (const OptionEntry& e : *entries) {
      if (e.key != "optimal") continue;
      const auto flag = read_optimal(e.value);
      if (!flag) return refuse(family_id, "optimal must be true/false");
      settings.optimal = *flag;
    }
  }
  const std::vector<OptionEntry> rest = drop_optimal_entries(*entries);
  auto options = parse_family_options(family_id, version.version_id(), rest);
  if (!options) return std::unexpected(std::move(options.error()));
  settings.options = std::move(*options);
  return settings;
}

PackResult<PackSettings> parse_options_for_format(std::string_view format_id, std::span<const std::string_view> texts) {
  auto resolved = lookup_packer_version(format_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return parse_packer_options(*resolved->family, *resolved->version, texts);
}

}  // namespace vq::pack
