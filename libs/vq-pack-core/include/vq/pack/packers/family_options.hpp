// The option parsers of the packer families. Each takes the entries left
// after the generic steps (the version's key check and the removal of
// "optimal") and returns its family's record or `InvalidOptions` with its
// family id; an empty list gives the record's defaults. Called directly, a
// parser checks its own keys. Entries apply in order: a later one overrides
// an earlier one, and the first fault ends the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vq/pack/error.hpp"
#include "vq/pack/options.hpp"

namespace vq::pack {

using OptionEntries = std::span<const OptionEntry>;

// The tool family's own packers (versions speed and size).
PackResult<VqOptions> parse_vq_options(OptionEntries entries);

PackResult<AcrunchyOptions> parse_acrunchy_options(OptionEntries entries);
PackResult<AplibOptions> parse_aplib_options(OptionEntries entries);
PackResult<AutomationOptions> parse_automation_options(OptionEntries entries);
PackResult<BrieflzOptions> parse_brieflz_options(OptionEntries entries);
PackResult<BytekillerOptions> parse_bytekiller_options(OptionEntries entries);
// Version 2_0r also takes "compression" and refuses "loader".
PackResult<BytekillerOptions> parse_bytekiller_options_for_version(std::string_view version_id,
                                                                   OptionEntries entries);
PackResult<CompressOptions> parse_compress_options(OptionEntries entries);

PackResult<DbugOptions> parse_dbug_options(OptionEntries entries);
PackResult<GollumOptions> parse_gollum_options(OptionEntries entries);
PackResult<DekOptions> parse_dek_options(OptionEntries entries);
PackResult<EscapeOptions> parse_escape_options(OptionEntries entries);
PackResult<ExomizerOptions> parse_exomizer_options(OptionEntries entries);
PackResult<FtlpOptions> parse_ftlp_options(OptionEntries entries);
PackResult<DeltaOptions> parse_delta_options(OptionEntries entries);
PackResult<FourpakOptions> parse_fourpak_options(OptionEntries entries);
PackResult<GodpackOptions> parse_godpack_options(OptionEntries entries);
PackResult<HappyOptions> parse_happy_options(OptionEntries entries);
PackResult<IceOptions> parse_ice_options(OptionEntries entries);

// Ivory Dragon 3.0: the container, the search speed and the presentation
// of the packed program's loader.
PackResult<IdragonV3Options> parse_idragon_options(OptionEntries entries);
PackResult<ImploderOptions> parse_imploder_options(OptionEntries entries);
PackResult<MbpackOptions> parse_mbpack_options(OptionEntries entries);
// JAM 1.0, 1.1, 2.3 and 2.4: the method alone, its default by version.
PackResult<JamOptions> parse_jam_method_options(OptionEntries entries, std::string_view version_id);
PackResult<JamV21Options> parse_jam_v21_options(OptionEntries entries);
PackResult<JamV30Options> parse_jam_v30_options(OptionEntries entries);
PackResult<JamV40Options> parse_jam_options(OptionEntries entries);
PackResult<JekOptions> parse_jek_options(OptionEntries entries);
PackResult<LhaOptions> parse_lha_options(OptionEntries entries);
PackResult<LpackerOptions> parse_lpacker_options(OptionEntries entries);
PackResult<McapackOptions> parse_mcapack_options(OptionEntries entries);
PackResult<SentryOptions> parse_sentry_options(OptionEntries entries);

PackResult<MultipakOptions> parse_multipak_options(OptionEntries entries);
PackResult<NrvOptions> parse_nrv_options(OptionEntries entries);
PackResult<Pack2Options> parse_pack2_options(OptionEntries entries);
PackResult<PmcOptions> parse_pmc_options(OptionEntries entries);
PackResult<PompeyOptions> parse_pompey_options(OptionEntries entries);
PackResult<RncOptions> parse_rnc_options(OptionEntries entries);
PackResult<PovOptions> parse_pov_options(OptionEntries entries);
PackResult<PucrunchOptions> parse_pucrunch_options(OptionEntries entries);
PackResult<QpacOptions> parse_qpac_options(OptionEntries entries);
PackResult<ShrinklerOptions> parse_shrinkler_options(OptionEntries entries);

PackResult<SpeedpakOptions> parse_speedpak_options(OptionEntries entries);
PackResult<UpackOptions> parse_upack_options(OptionEntries entries);
PackResult<StcrunchOptions> parse_stcrunch_options(OptionEntries entries);
PackResult<StonecrackerOptions> parse_stonecracker_options(OptionEntries entries);
PackResult<TurboOptions> parse_turbo_options(OptionEntries entries);
PackResult<UpxOptions> parse_upx_options(OptionEntries entries);
PackResult<ZuulOptions> parse_zuul_options(OptionEntries entries);
PackResult<SuperpackerOptions> parse_superpacker_options(OptionEntries entries);
PackResult<Zx0Options> parse_zx0_options(OptionEntries entries);
PackResult<Zx7Options> parse_zx7_options(OptionEntries entries);
PackResult<UpkrOptions> parse_upkr_options(OptionEntries entries);

// The mode-only families: lsd, mpack, bapack and thunder take a program
// container; fastcrunch, abspack and dcsquish pack data alone.
PackResult<LsdOptions> parse_lsd_options(OptionEntries entries);
PackResult<MpackOptions> parse_mpack_options(OptionEntries entries);
PackResult<BapackOptions> parse_bapack_options(OptionEntries entries);
PackResult<ThunderOptions> parse_thunder_options(OptionEntries entries);
PackResult<FastcrunchOptions> parse_fastcrunch_options(OptionEntries entries);
PackResult<AbspackOptions> parse_abspack_options(OptionEntries entries);
PackResult<DcsquishOptions> parse_dcsquish_options(OptionEntries entries);
// The mode and the efficiency table "eff=a,b,c,d", taken only whole.
PackResult<PowerPackerOptions> parse_powerpacker_options(OptionEntries entries);

// A mode and a level 1..9; ST1 packs data only and keeps the level alone.
PackResult<Lz4Options> parse_lz4_options(OptionEntries entries);
PackResult<DoynamiteOptions> parse_doynamite_options(OptionEntries entries);
PackResult<LzsaOptions> parse_lzsa_options(OptionEntries entries);
PackResult<CrankerOptions> parse_cranker_options(OptionEntries entries);
PackResult<PampukOptions> parse_pampuk_options(OptionEntries entries);
PackResult<St1Options> parse_st1_options(OptionEntries entries);
// Ivory Dragon releases before 3.0.
PackResult<IdragonOptions> parse_idragon_v10_options(OptionEntries entries);

// Pack-Fire: the match search window (hexadecimal, $0005..$FFFF), the mode
// and which release's loader the program gets.
PackResult<FireOptions> parse_fire_options(OptionEntries entries);
// Atomik: the mode, the picture transform and its offsets, the loader.
PackResult<AtomikOptions> parse_atomik_options(OptionEntries entries);
// Speed Packer 3: the mode, the flash colour and the two stream switches.
PackResult<Speed3Options> parse_speed3_options(OptionEntries entries);
// "0"/"no"/"false" or "1"/"yes"/"true"; anything else is refused for
// Speed Packer 3 in the key's name.
PackResult<bool> parse_option_bool(std::string_view key, std::string_view value);

// PFX: the mode, the loader and the original framing with the member
// metadata it stores.
PackResult<PfxOptions> parse_pfx_options(OptionEntries entries);
// "default" is unset; otherwise a 32-bit number, hexadecimal behind "0x".
PackResult<std::optional<std::uint32_t>> parse_metadata_number(std::string_view value);
// The longest member name a PFX program stores: its header length is one byte.
inline constexpr std::size_t kPfxMemberNameMax = 231;
// At most `kPfxMemberNameMax` bytes, each printable ASCII.
bool is_pfx_member_name(std::string_view name);

}  // namespace vq::pack
