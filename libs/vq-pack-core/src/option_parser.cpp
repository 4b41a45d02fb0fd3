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

// PENDING: the mode and level parsers of lsd, mpack, bapack, thunder,
// fastcrunch, abspack, dcsquish, powerpacker, lz4, st1, lzsa,
// cranker, pampuk and doynamite, and the Pack-Fire,
// Atomik, Speed Packer 3 and PFX parsers replace these answers; until then
// a pack with options for these families is refused as not available yet.
template <const std::string_view& Family>
PackResult<PackOptions> pending(std::string_view, OptionEntries) {
  return refuse(Family, fmt::format("parse_{}_options is not available yet", Family));
}

constexpr std::string_view kLsd = "lsd", kMpack = "mpack", kBapack = "bapack", kThunder = "thunder",
                           kFastcrunch = "fastcrunch", kAbspack = "abspack",
                           kDcsquish = "dcsquish", kPowerpacker = "powerpacker", kLz4 = "lz4", kSt1 = "st1",
                           kLzsa = "lzsa", kCranker = "cranker", kPampuk = "pampuk", kDoynamite = "doynamite",
                           kFire = "fire", kAtomik = "atomik", kSpeed3 = "speed3", kPfx = "pfx";

PackResult<PackOptions> idragon(std::string_view version_id, OptionEntries entries) {
  if (version_id == "3_0") return plain<parse_idragon_options>(version_id, entries);
  // PENDING: the Ivory Dragon 1.0 level parser replaces this answer.
  return refuse("idragon", "parse_idragon_v10_options is not available yet");
}

struct ParserRow {
  std::string_view family;
  FamilyParser parse;
};

constexpr ParserRow kParsers[] = {
    {"abspack", pending<kAbspack>},
    {"aplib", plain<parse_aplib_options>},
    {"bytekiller", bytekiller},
    {"compress", plain<parse_compress_options>},
    {"dbug", plain<parse_dbug_options>},
    {"dcsquish", pending<kDcsquish>},
    {"ice", plain<parse_ice_options>},
    {"imploder", plain<parse_imploder_options>},
    {"atomik", pending<kAtomik>},
    {"automation", plain<parse_automation_options>},
    {"bapack", pending<kBapack>},
    {"fastcrunch", pending<kFastcrunch>},
    {"fire", pending<kFire>},
    {"fourpak", plain<parse_fourpak_options>},
    {"freeze", fieldless<FreezeOptions>},
    {"godpack", plain<parse_godpack_options>},
    {"gollum", plain<parse_gollum_options>},
    {"happy", plain<parse_happy_options>},
    {"jam", jam},
    {"jek", plain<parse_jek_options>},
    {"lha", plain<parse_lha_options>},
    {"lsd", pending<kLsd>},
    {"lz4", pending<kLz4>},
    {"mbpack", plain<parse_mbpack_options>},
    {"mcapack", plain<parse_mcapack_options>},
    {"mpack", pending<kMpack>},
    {"multipak", plain<parse_multipak_options>},
    {"pack2", plain<parse_pack2_options>},
    {"pfc", fieldless<PfcOptions>},
    {"pmc", plain<parse_pmc_options>},
    {"pfx", pending<kPfx>},
    {"pompey", plain<parse_pompey_options>},
    {"powerpacker", pending<kPowerpacker>},
    {"vq", plain<parse_vq_options>},
    {"rnc", plain<parse_rnc_options>},
    {"sentry", plain<parse_sentry_options>},
    {"shrinkler", plain<parse_shrinkler_options>},
    {"speed3", pending<kSpeed3>},
    {"speedpak", plain<parse_speedpak_options>},
    {"sqsh", fieldless<SqshOptions>},
    {"thunder", pending<kThunder>},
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
    {"lzsa", pending<kLzsa>},
    {"upkr", plain<parse_upkr_options>},
    {"exomizer", plain<parse_exomizer_options>},
    {"cranker", pending<kCranker>},
    {"lpacker", plain<parse_lpacker_options>},
    {"doynamite", pending<kDoynamite>},
    {"zx7", plain<parse_zx7_options>},
    {"st1", pending<kSt1>},
    {"brieflz", plain<parse_brieflz_options>},
    {"upx", plain<parse_upx_options>},
    {"nrv", plain<parse_nrv_options>},
    {"pucrunch", plain<parse_pucrunch_options>},
    {"qpac", plain<parse_qpac_options>},
    {"idragon", idragon},
    {"ftlp", plain<parse_ftlp_options>},
    {"delta", plain<parse_delta_options>},
    {"pampuk", pending<kPampuk>},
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
