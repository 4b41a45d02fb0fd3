// The packer family table: every family of the registry in registry order,
// with its display name, default version and versions, and each version's
// aliases and constants. Detection asks the families in this order, so the
// order fixes every tie-break of the unpack chain.
#include "catalogue.hpp"
#include "packers/atomik/versions.hpp"
#include "packers/automation/versions.hpp"
#include "packers/bytekiller/versions.hpp"
#include "packers/codec_version.hpp"
#include "packers/dbug/versions.hpp"
#include "packers/fire/versions.hpp"
#include "packers/ice/versions.hpp"
#include "packers/idragon/versions.hpp"
#include "packers/jam/versions.hpp"
#include "packers/pfx/versions.hpp"
#include "packers/pompey/versions.hpp"
#include "packers/sentry/versions.hpp"
#include "packers/single/single_version.hpp"
#include "packers/turbo/versions.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lha/lha.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/packers/single_detects.hpp"

namespace vq::pack {
namespace {

using enum ProvenanceClass;

// 0: ice
constexpr std::string_view kAliases_ice_0[] = {"2_40", "240"};
constexpr VersionRow kRow_ice_0 = version_row("2.40", kAliases_ice_0, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const IceV240Version kVersion_ice_0{"ice", kRow_ice_0};
constexpr std::string_view kAliases_ice_1[] = {"2_4", "24"};
constexpr VersionRow kRow_ice_1 = version_row("2.4", kAliases_ice_1, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const IceV240Version kVersion_ice_1{"ice", kRow_ice_1};
constexpr std::string_view kAliases_ice_2[] = {"2_11", "211"};
constexpr VersionRow kRow_ice_2 = version_row("2.11", kAliases_ice_2, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV211Version kVersion_ice_2{"ice", kRow_ice_2};
constexpr std::string_view kAliases_ice_3[] = {"2_12", "212"};
constexpr VersionRow kRow_ice_3 = version_row("2.12", kAliases_ice_3, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV211Version kVersion_ice_3{"ice", kRow_ice_3};
constexpr std::string_view kAliases_ice_4[] = {"2_13", "213"};
constexpr VersionRow kRow_ice_4 = version_row("2.13", kAliases_ice_4, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV211Version kVersion_ice_4{"ice", kRow_ice_4};
constexpr std::string_view kAliases_ice_5[] = {"2_20", "220"};
constexpr VersionRow kRow_ice_5 = version_row("2.20", kAliases_ice_5, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV220Version kVersion_ice_5{"ice", kRow_ice_5};
constexpr std::string_view kAliases_ice_6[] = {"2_31", "231"};
constexpr VersionRow kRow_ice_6 = version_row("2.31", kAliases_ice_6, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV240Version kVersion_ice_6{"ice", kRow_ice_6};
constexpr std::string_view kAliases_ice_7[] = {"2_34", "234"};
constexpr VersionRow kRow_ice_7 = version_row("2.34", kAliases_ice_7, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV240Version kVersion_ice_7{"ice", kRow_ice_7};
constexpr std::string_view kAliases_ice_8[] = {"1_13", "113"};
constexpr VersionRow kRow_ice_8 = version_row("1.13", kAliases_ice_8, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const IceV113Version kVersion_ice_8{"ice", kRow_ice_8};
constexpr std::string_view kAliases_ice_9[] = {"1_0", "10"};
constexpr VersionRow kRow_ice_9 = version_row("1.0", kAliases_ice_9, "1110", verified, kData, "D", "TF", "F");
const IceV113Version kVersion_ice_9{"ice", kRow_ice_9};
const PackerVersion* const kVersions_ice[] = {&kVersion_ice_0, &kVersion_ice_1, &kVersion_ice_2, &kVersion_ice_3, &kVersion_ice_4, &kVersion_ice_5, &kVersion_ice_6, &kVersion_ice_7, &kVersion_ice_8, &kVersion_ice_9};
constexpr std::string_view kArtifacts_ice[] = {"1_0", "1_13", "2_11", "2_12", "2_13", "2_20", "2_31", "2_34", "2_4", "2_40"};
const CatalogueFamily kFamily_ice{"ice", "Pack-Ice", "2.40", kVersions_ice, kArtifacts_ice, detect_ice};

// 1: atomik
constexpr std::string_view kAliases_atomik_0[] = {"3_1", "31"};
constexpr VersionRow kRow_atomik_0 = version_row("3.1", kAliases_atomik_0, "1110", verified, kData, "D", "TF", "F", {.prg_depack_label = true}, 0x3FFFC);
const AtomikV31Version kVersion_atomik_0{"atomik", kRow_atomik_0};
constexpr std::string_view kAliases_atomik_1[] = {"3_3", "33"};
constexpr VersionRow kRow_atomik_1 = version_row("3.3", kAliases_atomik_1, "1111", verified, kDataPrg, "TT", "TT", "D", {.shape_match_only = true}, 0x3FFFC);
const AtomikV33Version kVersion_atomik_1{"atomik", kRow_atomik_1};
constexpr std::string_view kAliases_atomik_2[] = {"3_5", "35"};
constexpr VersionRow kRow_atomik_2 = version_row("3.5", kAliases_atomik_2, "1111", verified, kDataPrg, "TT", "TT", "D");
const AtomikV35Version kVersion_atomik_2{"atomik", kRow_atomik_2};
constexpr std::string_view kAliases_atomik_3[] = {"3_6", "36"};
constexpr VersionRow kRow_atomik_3 = version_row("3.6", kAliases_atomik_3, "1111", verified, kDataPrg, "TT", "TT", "D");
const AtomikV35Version kVersion_atomik_3{"atomik", kRow_atomik_3};
const PackerVersion* const kVersions_atomik[] = {&kVersion_atomik_0, &kVersion_atomik_1, &kVersion_atomik_2, &kVersion_atomik_3};
constexpr std::string_view kArtifacts_atomik[] = {"3_1", "3_3", "3_5", "3_6"};
const CatalogueFamily kFamily_atomik{"atomik", "Atomik Packer", "3.5", kVersions_atomik, kArtifacts_atomik, detect_atomik};

// 2: automation
constexpr std::string_view kAliases_automation_0[] = {"5_01", "501"};
constexpr VersionRow kRow_automation_0 = version_row("5.01", kAliases_automation_0, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const AutomationV501Version kVersion_automation_0{"automation", kRow_automation_0};
constexpr std::string_view kAliases_automation_1[] = {"2_51", "251"};
constexpr VersionRow kRow_automation_1 = version_row("2.51", kAliases_automation_1, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const AutomationLsdVersion kVersion_automation_1{"automation", kRow_automation_1};
constexpr std::string_view kAliases_automation_2[] = {"2_4", "24"};
constexpr VersionRow kRow_automation_2 = version_row("2.4", kAliases_automation_2, "1111", byte_exact, kData, "D", "TF", "D");
const AutomationLsdVersion kVersion_automation_2{"automation", kRow_automation_2};
constexpr std::string_view kAliases_automation_3[] = {"2_3", "23"};
constexpr VersionRow kRow_automation_3 = version_row("2.3", kAliases_automation_3, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const AutomationLsdVersion kVersion_automation_3{"automation", kRow_automation_3};
const PackerVersion* const kVersions_automation[] = {&kVersion_automation_0, &kVersion_automation_1, &kVersion_automation_2, &kVersion_automation_3};
constexpr std::string_view kArtifacts_automation[] = {"2_3", "2_4", "2_51", "5_01"};
const CatalogueFamily kFamily_automation{"automation", "Automation Packer", "5.01", kVersions_automation, kArtifacts_automation, detect_automation};

// 3: bapack
constexpr std::string_view kAliases_bapack_0[] = {"1.00", "100", "1.0", "1_0", "v1.00", "v100"};
constexpr VersionRow kRow_bapack_0 = version_row("1_00", kAliases_bapack_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_bapack_0{"bapack", kRow_bapack_0, kBapackOps};
const PackerVersion* const kVersions_bapack[] = {&kVersion_bapack_0};
constexpr std::string_view kArtifacts_bapack[] = {"1_00"};
const CatalogueFamily kFamily_bapack{"bapack", "Branch Always Packer", "1_00", kVersions_bapack, kArtifacts_bapack, detect_bapack};

// 4: fastcrunch
constexpr std::string_view kAliases_fastcrunch_0[] = {"2", "2.0", "20", "fc2"};
constexpr VersionRow kRow_fastcrunch_0 = version_row("2_0", kAliases_fastcrunch_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_fastcrunch_0{"fastcrunch", kRow_fastcrunch_0, kFastcrunchOps};
const PackerVersion* const kVersions_fastcrunch[] = {&kVersion_fastcrunch_0};
constexpr std::string_view kArtifacts_fastcrunch[] = {"2_0"};
const CatalogueFamily kFamily_fastcrunch{"fastcrunch", "Fast Cruncher", "2_0", kVersions_fastcrunch, kArtifacts_fastcrunch, detect_fastcrunch};

// 5: fire
constexpr std::string_view kAliases_fire_0[] = {"1.01", "101"};
constexpr VersionRow kRow_fire_0 = version_row("1_01", kAliases_fire_0, "1110", verified, kData, "D", "TF", "D");
const FireVersion kVersion_fire_0{"fire", kRow_fire_0};
constexpr std::string_view kAliases_fire_1[] = {"2.01", "201"};
constexpr VersionRow kRow_fire_1 = version_row("2_01", kAliases_fire_1, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const FireVersion kVersion_fire_1{"fire", kRow_fire_1};
constexpr std::string_view kAliases_fire_2[] = {"2.04", "204"};
constexpr VersionRow kRow_fire_2 = version_row("2_04", kAliases_fire_2, "1111", byte_exact, kDataPrg, "TT", "TT", "D");
const FireVersion kVersion_fire_2{"fire", kRow_fire_2};
const PackerVersion* const kVersions_fire[] = {&kVersion_fire_0, &kVersion_fire_1, &kVersion_fire_2};
constexpr std::string_view kArtifacts_fire[] = {"1_01", "2_01", "2_04"};
const CatalogueFamily kFamily_fire{"fire", "Pack-Fire", "2_01", kVersions_fire, kArtifacts_fire, detect_fire};

// 6: godpack
constexpr std::string_view kAliases_godpack_0[] = {"0.0", "viru", "v0"};
constexpr VersionRow kRow_godpack_0 = version_row("0", kAliases_godpack_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_godpack_0{"godpack", kRow_godpack_0, kGodpackOps};
const PackerVersion* const kVersions_godpack[] = {&kVersion_godpack_0};
constexpr std::string_view kArtifacts_godpack[] = {"0"};
const CatalogueFamily kFamily_godpack{"godpack", "MarlPack", "0", kVersions_godpack, kArtifacts_godpack, detect_godpack};

// 7: happy
constexpr std::string_view kAliases_happy_0[] = {"1.5", "15"};
constexpr VersionRow kRow_happy_0 = version_row("1_5", kAliases_happy_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_happy_0{"happy", kRow_happy_0};
const PackerVersion* const kVersions_happy[] = {&kVersion_happy_0};
constexpr std::string_view kArtifacts_happy[] = {"1_5"};
const CatalogueFamily kFamily_happy{"happy", "Happy Computer Packer", "1_5", kVersions_happy, kArtifacts_happy};

// 8: jam
constexpr std::string_view kAliases_jam_0[] = {"1.0", "10"};
constexpr VersionRow kRow_jam_0 = version_row("1_0", kAliases_jam_0, "1110", verified, kData, "D", "TF", "F");
const JamV10Version kVersion_jam_0{"jam", kRow_jam_0};
constexpr std::string_view kAliases_jam_1[] = {"1.1", "11"};
constexpr VersionRow kRow_jam_1 = version_row("1_1", kAliases_jam_1, "1110", verified, kData, "D", "TF", "F");
const JamV10Version kVersion_jam_1{"jam", kRow_jam_1};
constexpr std::string_view kAliases_jam_2[] = {"2.1", "21"};
constexpr VersionRow kRow_jam_2 = version_row("2_1", kAliases_jam_2, "1111", verified, kDataPrg, "TT", "TT", "F");
const JamMemberVersion kVersion_jam_2{"jam", kRow_jam_2};
constexpr std::string_view kAliases_jam_3[] = {"2.3", "23"};
constexpr VersionRow kRow_jam_3 = version_row("2_3", kAliases_jam_3, "1010", verified, kData, "dF", "TF", "F");
const JamMemberVersion kVersion_jam_3{"jam", kRow_jam_3};
constexpr std::string_view kAliases_jam_4[] = {"2.4", "24"};
constexpr VersionRow kRow_jam_4 = version_row("2_4", kAliases_jam_4, "1011", verified, kDataPrg, "FT", "TT", "F");
const JamMemberVersion kVersion_jam_4{"jam", kRow_jam_4};
constexpr std::string_view kAliases_jam_5[] = {"3.0", "30"};
constexpr VersionRow kRow_jam_5 = version_row("3_0", kAliases_jam_5, "1111", verified, kDataPrg, "TT", "TT", "D");
const JamMemberVersion kVersion_jam_5{"jam", kRow_jam_5};
constexpr std::string_view kAliases_jam_6[] = {"4.0", "40"};
constexpr VersionRow kRow_jam_6 = version_row("4_0", kAliases_jam_6, "1111", verified, kDataPrg, "TT", "TT", "D");
const JamV40Version kVersion_jam_6{"jam", kRow_jam_6};
const PackerVersion* const kVersions_jam[] = {&kVersion_jam_0, &kVersion_jam_1, &kVersion_jam_2, &kVersion_jam_3, &kVersion_jam_4, &kVersion_jam_5, &kVersion_jam_6};
constexpr std::string_view kArtifacts_jam[] = {"1_0", "1_1", "2_1", "2_3", "2_4", "3_0", "4_0"};
const CatalogueFamily kFamily_jam{"jam", "JAM Packer", "4_0", kVersions_jam, kArtifacts_jam, detect_jam};

// 9: pompey
constexpr std::string_view kAliases_pompey_0[] = {"1.5", "15"};
constexpr VersionRow kRow_pompey_0 = version_row("1_5", kAliases_pompey_0, "1111", verified, kDataPrg, "TT", "TT", "D");
const PompeyVersion kVersion_pompey_0{"pompey", kRow_pompey_0};
constexpr std::string_view kAliases_pompey_1[] = {"1.9", "19"};
constexpr VersionRow kRow_pompey_1 = version_row("1_9", kAliases_pompey_1, "1111", verified, kDataPrg, "TT", "TT", "D");
const PompeyVersion kVersion_pompey_1{"pompey", kRow_pompey_1};
constexpr std::string_view kAliases_pompey_2[] = {"1.9a", "19a"};
constexpr VersionRow kRow_pompey_2 = version_row("1_9a", kAliases_pompey_2, "1111", verified, kDataPrg, "TT", "TT", "D");
const PompeyVersion kVersion_pompey_2{"pompey", kRow_pompey_2};
const PackerVersion* const kVersions_pompey[] = {&kVersion_pompey_0, &kVersion_pompey_1, &kVersion_pompey_2};
constexpr std::string_view kArtifacts_pompey[] = {"1_5", "1_9", "1_9a"};
const CatalogueFamily kFamily_pompey{"pompey", "Pompey Packer", "1_5", kVersions_pompey, kArtifacts_pompey, detect_pompey};

// 10: sentry
constexpr std::string_view kAliases_sentry_0[] = {"2_02", "202"};
constexpr VersionRow kRow_sentry_0 = version_row("2.02", kAliases_sentry_0, "1110", verified, kData, "D", "TF", "D", {.prg_depack_label = true});
const SentryVersion kVersion_sentry_0{"sentry", kRow_sentry_0};
constexpr std::string_view kAliases_sentry_1[] = {"2_05", "205"};
constexpr VersionRow kRow_sentry_1 = version_row("2.05", kAliases_sentry_1, "1111", verified, kDataPrg, "TT", "TT", "D");
const SentryVersion kVersion_sentry_1{"sentry", kRow_sentry_1};
constexpr std::string_view kAliases_sentry_2[] = {"2_11", "211"};
constexpr VersionRow kRow_sentry_2 = version_row("2.11", kAliases_sentry_2, "1111", verified, kDataPrg, "TT", "TT", "D");
const SentryVersion kVersion_sentry_2{"sentry", kRow_sentry_2};
constexpr std::string_view kAliases_sentry_3[] = {"2_20", "220"};
constexpr VersionRow kRow_sentry_3 = version_row("2.20", kAliases_sentry_3, "1111", verified, kDataPrg, "TT", "TT", "D");
const SentryVersion kVersion_sentry_3{"sentry", kRow_sentry_3};
constexpr std::string_view kAliases_sentry_4[] = {"2_30", "230"};
constexpr VersionRow kRow_sentry_4 = version_row("2.30", kAliases_sentry_4, "1111", verified, kDataPrg, "TT", "TT", "D");
const SentryVersion kVersion_sentry_4{"sentry", kRow_sentry_4};
const PackerVersion* const kVersions_sentry[] = {&kVersion_sentry_0, &kVersion_sentry_1, &kVersion_sentry_2, &kVersion_sentry_3, &kVersion_sentry_4};
constexpr std::string_view kArtifacts_sentry[] = {"2_02", "2_05", "2_11", "2_20", "2_30"};
const CatalogueFamily kFamily_sentry{"sentry", "Sentry Packer", "2.20", kVersions_sentry, kArtifacts_sentry, detect_sentry};

// 11: speed3
constexpr std::string_view kAliases_speed3_0[] = {"2.0", "20", "2_00", "sp2"};
constexpr VersionRow kRow_speed3_0 = version_row("2_0", kAliases_speed3_0, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_speed3_0{"speed3", kRow_speed3_0};
constexpr std::string_view kAliases_speed3_1[] = {"3.0", "30"};
constexpr VersionRow kRow_speed3_1 = version_row("3_0", kAliases_speed3_1, "1111", verified, kDataPrg, "TT", "TT", "D");
const CatalogueVersion kVersion_speed3_1{"speed3", kRow_speed3_1};
const PackerVersion* const kVersions_speed3[] = {&kVersion_speed3_0, &kVersion_speed3_1};
constexpr std::string_view kArtifacts_speed3[] = {"2_0", "3_0"};
const CatalogueFamily kFamily_speed3{"speed3", "Speed Packer (Firehawks)", "3_0", kVersions_speed3, kArtifacts_speed3};

// 12: turbo
constexpr std::string_view kAliases_turbo_0[] = {"1.0", "10", "tpwm"};
constexpr VersionRow kRow_turbo_0 = version_row("1_0", kAliases_turbo_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const TurboVersion kVersion_turbo_0{"turbo", kRow_turbo_0};
constexpr std::string_view kAliases_turbo_1[] = {"2.0", "20", "plus"};
constexpr VersionRow kRow_turbo_1 = version_row("2_0", kAliases_turbo_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const TurboVersion kVersion_turbo_1{"turbo", kRow_turbo_1};
const PackerVersion* const kVersions_turbo[] = {&kVersion_turbo_0, &kVersion_turbo_1};
constexpr std::string_view kArtifacts_turbo[] = {"1_0", "2_0"};
const CatalogueFamily kFamily_turbo{"turbo", "Turbo Packer", "1_0", kVersions_turbo, kArtifacts_turbo, detect_turbo};

// 13: jek
constexpr std::string_view kAliases_jek_0[] = {"1.2d", "12d", "1.2", "1_2"};
constexpr VersionRow kRow_jek_0 = version_row("1_2d", kAliases_jek_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_0{"jek", kRow_jek_0, kJekOps};
constexpr std::string_view kAliases_jek_1[] = {"1.3", "13", "v1.3", "v13"};
constexpr VersionRow kRow_jek_1 = version_row("1_3", kAliases_jek_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_1{"jek", kRow_jek_1, kJekOps};
constexpr std::string_view kAliases_jek_2[] = {"2.0", "20", "delight"};
constexpr VersionRow kRow_jek_2 = version_row("2_0", kAliases_jek_2, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_2{"jek", kRow_jek_2, kJekOps};
constexpr std::string_view kAliases_jek_3[] = {"2.1", "21"};
constexpr VersionRow kRow_jek_3 = version_row("2_1", kAliases_jek_3, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_3{"jek", kRow_jek_3, kJekOps};
constexpr std::string_view kAliases_jek_4[] = {"2.2", "22"};
constexpr VersionRow kRow_jek_4 = version_row("2_2", kAliases_jek_4, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_4{"jek", kRow_jek_4, kJekOps};
constexpr std::string_view kAliases_jek_5[] = {"2.3", "23"};
constexpr VersionRow kRow_jek_5 = version_row("2_3", kAliases_jek_5, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_jek_5{"jek", kRow_jek_5, kJekOps};
const PackerVersion* const kVersions_jek[] = {&kVersion_jek_0, &kVersion_jek_1, &kVersion_jek_2, &kVersion_jek_3, &kVersion_jek_4, &kVersion_jek_5};
constexpr std::string_view kArtifacts_jek[] = {"1_2d", "1_3", "2_0", "2_1", "2_2", "2_3"};
const CatalogueFamily kFamily_jek{"jek", "JEK Packer", "2_0", kVersions_jek, kArtifacts_jek, detect_jek};

// 14: lsd
constexpr std::string_view kAliases_lsd_0[] = {"1.2", "12"};
constexpr VersionRow kRow_lsd_0 = version_row("1_2", kAliases_lsd_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_lsd_0{"lsd", kRow_lsd_0, kLsdOps};
constexpr std::string_view kAliases_lsd_1[] = {"1.5", "15"};
constexpr VersionRow kRow_lsd_1 = version_row("1_5", kAliases_lsd_1, "1111", verified, kData, "D", "TF", "F");
const CodecVersion kVersion_lsd_1{"lsd", kRow_lsd_1, kLsdOps};
const PackerVersion* const kVersions_lsd[] = {&kVersion_lsd_0, &kVersion_lsd_1};
constexpr std::string_view kArtifacts_lsd[] = {"1_2", "1_5"};
const CatalogueFamily kFamily_lsd{"lsd", "LSD Packer", "1_2", kVersions_lsd, kArtifacts_lsd, detect_lsd};

// 15: mpack
constexpr std::string_view kAliases_mpack_0[] = {"1.3", "13", "v1.3"};
constexpr VersionRow kRow_mpack_0 = version_row("1_3", kAliases_mpack_0, "1111", experimental, kDataPrg, "TT", "FF", "F", {.has_artifact = false});
const CatalogueVersion kVersion_mpack_0{"mpack", kRow_mpack_0};
constexpr std::string_view kAliases_mpack_1[] = {"1.7", "17", "v1.7"};
constexpr VersionRow kRow_mpack_1 = version_row("1_7", kAliases_mpack_1, "1111", experimental, kDataPrg, "TT", "FF", "F", {.has_artifact = false});
const CatalogueVersion kVersion_mpack_1{"mpack", kRow_mpack_1};
constexpr std::string_view kAliases_mpack_2[] = {"1.9", "19", "v1.9"};
constexpr VersionRow kRow_mpack_2 = version_row("1_9", kAliases_mpack_2, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_mpack_2{"mpack", kRow_mpack_2};
const PackerVersion* const kVersions_mpack[] = {&kVersion_mpack_0, &kVersion_mpack_1, &kVersion_mpack_2};
constexpr std::string_view kArtifacts_mpack[] = {"1_9"};
const CatalogueFamily kFamily_mpack{"mpack", "MegaPacker", "1_9", kVersions_mpack, kArtifacts_mpack};

// 16: pfx
constexpr std::string_view kAliases_pfx_0[] = {"1.1", "11"};
constexpr VersionRow kRow_pfx_0 = version_row("1_1", kAliases_pfx_0, "1111", verified, kPrg, "P", "FT", "F");
const PfxVersion kVersion_pfx_0{"pfx", kRow_pfx_0};
constexpr std::string_view kAliases_pfx_1[] = {"1.2", "12", "plus"};
constexpr VersionRow kRow_pfx_1 = version_row("1_2", kAliases_pfx_1, "1111", verified, kPrg, "P", "FT", "F");
const PfxVersion kVersion_pfx_1{"pfx", kRow_pfx_1};
constexpr std::string_view kAliases_pfx_2[] = {"1.6d", "16d"};
constexpr VersionRow kRow_pfx_2 = version_row("1_6d", kAliases_pfx_2, "1111", verified, kPrg, "P", "FT", "F");
const PfxVersion kVersion_pfx_2{"pfx", kRow_pfx_2};
constexpr std::string_view kAliases_pfx_3[] = {"1.8e", "18e", "v1.8e"};
constexpr VersionRow kRow_pfx_3 = version_row("1_8e", kAliases_pfx_3, "1111", verified, kPrg, "P", "FT", "F");
const PfxVersion kVersion_pfx_3{"pfx", kRow_pfx_3};
constexpr std::string_view kAliases_pfx_4[] = {"2.1", "21", "v2.1", "v21", "2_1p", "2.1p"};
constexpr VersionRow kRow_pfx_4 = version_row("2_1", kAliases_pfx_4, "1110", verified, kData, "D", "TF", "F");
const PfxVersion kVersion_pfx_4{"pfx", kRow_pfx_4};
const PackerVersion* const kVersions_pfx[] = {&kVersion_pfx_0, &kVersion_pfx_1, &kVersion_pfx_2, &kVersion_pfx_3, &kVersion_pfx_4};
constexpr std::string_view kArtifacts_pfx[] = {"1_1", "1_2", "1_6d", "1_8e", "2_1"};
const CatalogueFamily kFamily_pfx{"pfx", "PFX Packer", "2_1", kVersions_pfx, kArtifacts_pfx, detect_pfx};

// 17: thunder
constexpr std::string_view kAliases_thunder_0[] = {"1.0", "1", "10", "v1", "v1.0"};
constexpr VersionRow kRow_thunder_0 = version_row("1_0", kAliases_thunder_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_thunder_0{"thunder", kRow_thunder_0};
constexpr std::string_view kAliases_thunder_1[] = {"1.1", "11", "v1.1"};
constexpr VersionRow kRow_thunder_1 = version_row("1_1", kAliases_thunder_1, "0000", experimental, kNoModes, "FF", "FF", "F", {.has_artifact = false, .supports_nothing = true});
const CatalogueVersion kVersion_thunder_1{"thunder", kRow_thunder_1};
constexpr std::string_view kAliases_thunder_2[] = {"2.0", "20", "v2", "v2.0"};
constexpr VersionRow kRow_thunder_2 = version_row("2", kAliases_thunder_2, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_thunder_2{"thunder", kRow_thunder_2};
const PackerVersion* const kVersions_thunder[] = {&kVersion_thunder_0, &kVersion_thunder_1, &kVersion_thunder_2};
constexpr std::string_view kArtifacts_thunder[] = {"1_0", "2"};
const CatalogueFamily kFamily_thunder{"thunder", "Thunder Packer", "2", kVersions_thunder, kArtifacts_thunder};

// 18: abspack
constexpr std::string_view kAliases_abspack_0[] = {"0.3", "03", "v0.3", "v03"};
constexpr VersionRow kRow_abspack_0 = version_row("0_3", kAliases_abspack_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_abspack_0{"abspack", kRow_abspack_0, kAbspackOps};
const PackerVersion* const kVersions_abspack[] = {&kVersion_abspack_0};
constexpr std::string_view kArtifacts_abspack[] = {"0_3"};
const CatalogueFamily kFamily_abspack{"abspack", "Absolute Packer", "0_3", kVersions_abspack, kArtifacts_abspack, detect_abspack};

// 19: dcsquish
constexpr std::string_view kAliases_dcsquish_0[] = {"1.0", "10", "dc", "squish", "dcsq"};
constexpr VersionRow kRow_dcsquish_0 = version_row("1_0", kAliases_dcsquish_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_dcsquish_0{"dcsquish", kRow_dcsquish_0, kDcsquishOps};
const PackerVersion* const kVersions_dcsquish[] = {&kVersion_dcsquish_0};
constexpr std::string_view kArtifacts_dcsquish[] = {"1_0"};
const CatalogueFamily kFamily_dcsquish{"dcsquish", "DC-Squish", "1_0", kVersions_dcsquish, kArtifacts_dcsquish, detect_dcsquish};

// 20: fourpak
constexpr std::string_view kAliases_fourpak_0[] = {"1.0", "10", "4pak", "fourpak", "4p"};
constexpr VersionRow kRow_fourpak_0 = version_row("1_0", kAliases_fourpak_0, "1111", verified, kDataPrg, "TT", "TT", "F", {.aux_flag = true});
const CatalogueVersion kVersion_fourpak_0{"fourpak", kRow_fourpak_0};
const PackerVersion* const kVersions_fourpak[] = {&kVersion_fourpak_0};
constexpr std::string_view kArtifacts_fourpak[] = {"1_0"};
const CatalogueFamily kFamily_fourpak{"fourpak", "4-Packer", "1_0", kVersions_fourpak, kArtifacts_fourpak};

// 21: compress
constexpr std::string_view kAliases_compress_0[] = {"2.6.1", "261", "compress", "lzw"};
constexpr VersionRow kRow_compress_0 = version_row("2_6_1", kAliases_compress_0, "1111", verified, kDataPrg, "TT", "TT", "F", {.aux_flag = true});
const SingleVersion kVersion_compress_0{"compress", kRow_compress_0, kCompressOps};
const PackerVersion* const kVersions_compress[] = {&kVersion_compress_0};
constexpr std::string_view kArtifacts_compress[] = {"2_6_1"};
const CatalogueFamily kFamily_compress{"compress", "Compress", "2_6_1", kVersions_compress, kArtifacts_compress, detect_compress};

// 22: multipak
constexpr std::string_view kAliases_multipak_0[] = {"1.0", "10", "multipak", "lob", "multi"};
constexpr VersionRow kRow_multipak_0 = version_row("1_0", kAliases_multipak_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_multipak_0{"multipak", kRow_multipak_0, kMultipakOps};
const PackerVersion* const kVersions_multipak[] = {&kVersion_multipak_0};
constexpr std::string_view kArtifacts_multipak[] = {"1_0"};
const CatalogueFamily kFamily_multipak{"multipak", "Multi-Pak", "1_0", kVersions_multipak, kArtifacts_multipak, detect_multipak};

// 23: speedpak
constexpr std::string_view kAliases_speedpak_0[] = {"1.0", "10", "speedpak", "speedpacker", "sp10"};
constexpr VersionRow kRow_speedpak_0 = version_row("1_0", kAliases_speedpak_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_speedpak_0{"speedpak", kRow_speedpak_0};
const PackerVersion* const kVersions_speedpak[] = {&kVersion_speedpak_0};
constexpr std::string_view kArtifacts_speedpak[] = {"1_0"};
const CatalogueFamily kFamily_speedpak{"speedpak", "Speed-Packer", "1_0", kVersions_speedpak, kArtifacts_speedpak};

// 24: mcapack
constexpr std::string_view kAliases_mcapack_0[] = {"1.0", "10", "mcapack", "mca", "cru_"};
constexpr VersionRow kRow_mcapack_0 = version_row("1_0", kAliases_mcapack_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_mcapack_0{"mcapack", kRow_mcapack_0, kMcapackOps};
const PackerVersion* const kVersions_mcapack[] = {&kVersion_mcapack_0};
constexpr std::string_view kArtifacts_mcapack[] = {"1_0"};
const CatalogueFamily kFamily_mcapack{"mcapack", "MCA Packer", "1_0", kVersions_mcapack, kArtifacts_mcapack, detect_mcapack};

// 25: upack
constexpr std::string_view kAliases_upack_0[] = {"1.0", "10", "upack", "lsd1", "lsd_recompacter"};
constexpr VersionRow kRow_upack_0 = version_row("1_0", kAliases_upack_0, "1110", experimental, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_upack_0{"upack", kRow_upack_0, kUpackOps};
const PackerVersion* const kVersions_upack[] = {&kVersion_upack_0};
constexpr std::string_view kArtifacts_upack[] = {"1_0"};
const CatalogueFamily kFamily_upack{"upack", "LSD Re-Compacter", "1_0", kVersions_upack, kArtifacts_upack, detect_upack};

// 26: pfc
constexpr std::string_view kAliases_pfc_0[] = {"3.2", "32", "pfc", "crunch"};
constexpr VersionRow kRow_pfc_0 = version_row("3_2", kAliases_pfc_0, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_pfc_0{"pfc", kRow_pfc_0};
constexpr std::string_view kAliases_pfc_1[] = {"3.3", "33"};
constexpr VersionRow kRow_pfc_1 = version_row("3_3", kAliases_pfc_1, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_pfc_1{"pfc", kRow_pfc_1};
const PackerVersion* const kVersions_pfc[] = {&kVersion_pfc_0, &kVersion_pfc_1};
constexpr std::string_view kArtifacts_pfc[] = {"3_2", "3_3"};
const CatalogueFamily kFamily_pfc{"pfc", "Program File Cruncher", "3_3", kVersions_pfc, kArtifacts_pfc};

// 27: gollum
constexpr std::string_view kAliases_gollum_0[] = {"2.81", "281", "gollum", "golm"};
constexpr VersionRow kRow_gollum_0 = version_row("2_81", kAliases_gollum_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_gollum_0{"gollum", kRow_gollum_0};
constexpr std::string_view kAliases_gollum_1[] = {"2.80", "280"};
constexpr VersionRow kRow_gollum_1 = version_row("2_80", kAliases_gollum_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_gollum_1{"gollum", kRow_gollum_1};
const PackerVersion* const kVersions_gollum[] = {&kVersion_gollum_0, &kVersion_gollum_1};
constexpr std::string_view kArtifacts_gollum[] = {"2_80", "2_81"};
const CatalogueFamily kFamily_gollum{"gollum", "Gollum Packer", "2_81", kVersions_gollum, kArtifacts_gollum};

// 28: bytekiller
constexpr std::string_view kAliases_bytekiller_0[] = {"2.0", "20", "bytekiller", "bytk"};
constexpr VersionRow kRow_bytekiller_0 = version_row("2_0", kAliases_bytekiller_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const BytekillerVersion kVersion_bytekiller_0{"bytekiller", kRow_bytekiller_0};
constexpr std::string_view kAliases_bytekiller_1[] = {"3.0", "30", "v3"};
constexpr VersionRow kRow_bytekiller_1 = version_row("3_0", kAliases_bytekiller_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const BytekillerVersion kVersion_bytekiller_1{"bytekiller", kRow_bytekiller_1};
constexpr std::string_view kAliases_bytekiller_2[] = {"2.0r", "jpm", "jpm-2.0r", "bytekiller-jpm"};
constexpr VersionRow kRow_bytekiller_2 = version_row("2_0r", kAliases_bytekiller_2, "1111", byte_exact, kDataPrg, "TT", "TT", "F");
const Bytekiller20rVersion kVersion_bytekiller_2{"bytekiller", kRow_bytekiller_2};
const PackerVersion* const kVersions_bytekiller[] = {&kVersion_bytekiller_0, &kVersion_bytekiller_1, &kVersion_bytekiller_2};
constexpr std::string_view kArtifacts_bytekiller[] = {"2_0", "3_0", "2_0r"};
const CatalogueFamily kFamily_bytekiller{"bytekiller", "Bytekiller ST", "2_0", kVersions_bytekiller, kArtifacts_bytekiller, detect_bytekiller};

// 29: imploder
constexpr std::string_view kAliases_imploder_0[] = {"4.0", "40", "4_00", "4.00"};
constexpr VersionRow kRow_imploder_0 = version_row("4_0", kAliases_imploder_0, "1111", verified, kDataPrg, "TT", "TT", "D");
const SingleVersion kVersion_imploder_0{"imploder", kRow_imploder_0, kImploderOps};
const PackerVersion* const kVersions_imploder[] = {&kVersion_imploder_0};
constexpr std::string_view kArtifacts_imploder[] = {"4_0"};
const CatalogueFamily kFamily_imploder{"imploder", "ST Imploder", "4_0", kVersions_imploder, kArtifacts_imploder, detect_imploder};

// 30: pack2
constexpr std::string_view kAliases_pack2_0[] = {"2.0", "20", "pack2", "nqc"};
constexpr VersionRow kRow_pack2_0 = version_row("2_0", kAliases_pack2_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_pack2_0{"pack2", kRow_pack2_0};
const PackerVersion* const kVersions_pack2[] = {&kVersion_pack2_0};
constexpr std::string_view kArtifacts_pack2[] = {"2_0"};
const CatalogueFamily kFamily_pack2{"pack2", "Pack 2.0 / No Quick Cruncher", "2_0", kVersions_pack2, kArtifacts_pack2};

// 31: pmc
constexpr std::string_view kAliases_pmc_0[] = {"1.0", "10", "sfhd", "pmc1"};
constexpr VersionRow kRow_pmc_0 = version_row("1_0", kAliases_pmc_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_pmc_0{"pmc", kRow_pmc_0};
constexpr std::string_view kAliases_pmc_1[] = {"2.0", "20", "sfcd", "pmc2"};
constexpr VersionRow kRow_pmc_1 = version_row("2_0", kAliases_pmc_1, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_pmc_1{"pmc", kRow_pmc_1};
const PackerVersion* const kVersions_pmc[] = {&kVersion_pmc_0, &kVersion_pmc_1};
constexpr std::string_view kArtifacts_pmc[] = {"1_0", "2_0"};
const CatalogueFamily kFamily_pmc{"pmc", "PowerPlayer Music Compressor", "1_0", kVersions_pmc, kArtifacts_pmc};

// 32: mbpack
constexpr std::string_view kAliases_mbpack_0[] = {"1.0", "10", "mbpack", "mb"};
constexpr VersionRow kRow_mbpack_0 = version_row("1_0", kAliases_mbpack_0, "1111", verified, kDataPrg, "TT", "TT", "F", {.shape_match_only = true});
const CatalogueVersion kVersion_mbpack_0{"mbpack", kRow_mbpack_0};
const PackerVersion* const kVersions_mbpack[] = {&kVersion_mbpack_0};
constexpr std::string_view kArtifacts_mbpack[] = {"1_0"};
const CatalogueFamily kFamily_mbpack{"mbpack", "Medway Boys Packer", "1_0", kVersions_mbpack, kArtifacts_mbpack};

// 33: zuul
constexpr std::string_view kAliases_zuul_0[] = {"1.0", "10", "zuul", "tlb", "z_packer"};
constexpr VersionRow kRow_zuul_0 = version_row("1_0", kAliases_zuul_0, "1110", verified, kData, "D", "TF", "F");
const CodecVersion kVersion_zuul_0{"zuul", kRow_zuul_0, kZuulOps};
const PackerVersion* const kVersions_zuul[] = {&kVersion_zuul_0};
constexpr std::string_view kArtifacts_zuul[] = {"1_0"};
const CatalogueFamily kFamily_zuul{"zuul", "Zuul Packer", "1_0", kVersions_zuul, kArtifacts_zuul, detect_zuul};

// 34: powerpacker
constexpr std::string_view kAliases_powerpacker_0[] = {"2.0", "20", "pp20", "pp", "powerpacker"};
constexpr VersionRow kRow_powerpacker_0 = version_row("2_0", kAliases_powerpacker_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_powerpacker_0{"powerpacker", kRow_powerpacker_0};
const PackerVersion* const kVersions_powerpacker[] = {&kVersion_powerpacker_0};
constexpr std::string_view kArtifacts_powerpacker[] = {"2_0"};
const CatalogueFamily kFamily_powerpacker{"powerpacker", "PowerPacker", "2_0", kVersions_powerpacker, kArtifacts_powerpacker, detect_powerpacker};

// 35: rnc
constexpr std::string_view kAliases_rnc_0[] = {"1.0", "1", "rnc1", "m1"};
constexpr VersionRow kRow_rnc_0 = version_row("1_0", kAliases_rnc_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_rnc_0{"rnc", kRow_rnc_0};
constexpr std::string_view kAliases_rnc_1[] = {"2.0", "2", "rnc2", "m2"};
constexpr VersionRow kRow_rnc_1 = version_row("2_0", kAliases_rnc_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_rnc_1{"rnc", kRow_rnc_1};
const PackerVersion* const kVersions_rnc[] = {&kVersion_rnc_0, &kVersion_rnc_1};
constexpr std::string_view kArtifacts_rnc[] = {"1_0", "2_0"};
const CatalogueFamily kFamily_rnc{"rnc", "Propack Compression (RNC)", "2_0", kVersions_rnc, kArtifacts_rnc, detect_rnc};

// 36: dbug
constexpr std::string_view kAliases_dbug_0[] = {"1.0", "1", "dbug", "dbug1"};
constexpr VersionRow kRow_dbug_0 = version_row("1_0", kAliases_dbug_0, "1111", verified, kDataPrg, "TT", "TT", "D");
const DbugVersion kVersion_dbug_0{"dbug", kRow_dbug_0};
constexpr std::string_view kAliases_dbug_1[] = {"2.0", "2", "dc2", "dbug2"};
constexpr VersionRow kRow_dbug_1 = version_row("2_0", kAliases_dbug_1, "1111", verified, kDataPrg, "TT", "TT", "D");
const DbugVersion kVersion_dbug_1{"dbug", kRow_dbug_1};
const PackerVersion* const kVersions_dbug[] = {&kVersion_dbug_0, &kVersion_dbug_1};
constexpr std::string_view kArtifacts_dbug[] = {"1_0", "2_0"};
const CatalogueFamily kFamily_dbug{"dbug", "D-Bug Cruncher (DC2)", "2_0", kVersions_dbug, kArtifacts_dbug, detect_dbug};

// 37: lha
constexpr std::string_view kAliases_lha_0[] = {"1.0", "1", "lh1", "lharc"};
constexpr VersionRow kRow_lha_0 = version_row("1_0", kAliases_lha_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_lha_0{"lha", kRow_lha_0, kLha10Ops};
constexpr std::string_view kAliases_lha_1[] = {"5.0", "5", "lh5", "lha2"};
constexpr VersionRow kRow_lha_1 = version_row("5_0", kAliases_lha_1, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_lha_1{"lha", kRow_lha_1, kLha50Ops};
const PackerVersion* const kVersions_lha[] = {&kVersion_lha_0, &kVersion_lha_1};
constexpr std::string_view kArtifacts_lha[] = {"1_0", "5_0"};
const CatalogueFamily kFamily_lha{"lha", "LHA / LHarc ST", "1_0", kVersions_lha, kArtifacts_lha, detect_lha};

// 38: sqsh
constexpr std::string_view kAliases_sqsh_0[] = {"1.0", "1", "squish", "tcb"};
constexpr VersionRow kRow_sqsh_0 = version_row("1_0", kAliases_sqsh_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_sqsh_0{"sqsh", kRow_sqsh_0, kSqshOps};
const PackerVersion* const kVersions_sqsh[] = {&kVersion_sqsh_0};
constexpr std::string_view kArtifacts_sqsh[] = {"1_0"};
const CatalogueFamily kFamily_sqsh{"sqsh", "The Carebears Squish", "1_0", kVersions_sqsh, kArtifacts_sqsh, detect_sqsh};

// 39: freeze
constexpr std::string_view kAliases_freeze_0[] = {"1.0", "1", "frz"};
constexpr VersionRow kRow_freeze_0 = version_row("1_0", kAliases_freeze_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_freeze_0{"freeze", kRow_freeze_0, kFreezeOps};
const PackerVersion* const kVersions_freeze[] = {&kVersion_freeze_0};
constexpr std::string_view kArtifacts_freeze[] = {"1_0"};
const CatalogueFamily kFamily_freeze{"freeze", "Freeze ST", "1_0", kVersions_freeze, kArtifacts_freeze, detect_freeze};

// 40: titan
constexpr std::string_view kAliases_titan_0[] = {"1.0", "1", "tpak", "titn"};
constexpr VersionRow kRow_titan_0 = version_row("1_0", kAliases_titan_0, "1110", experimental, kData, "D", "TF", "F");
const CatalogueVersion kVersion_titan_0{"titan", kRow_titan_0};
const PackerVersion* const kVersions_titan[] = {&kVersion_titan_0};
constexpr std::string_view kArtifacts_titan[] = {"1_0"};
const CatalogueFamily kFamily_titan{"titan", "Titan Packer", "1_0", kVersions_titan, kArtifacts_titan};

// 41: bbc
constexpr std::string_view kAliases_bbc_0[] = {"1.0", "1", "bbc!", "bbc2"};
constexpr VersionRow kRow_bbc_0 = version_row("1_0", kAliases_bbc_0, "1110", experimental, kData, "D", "TF", "F");
const SingleVersion kVersion_bbc_0{"bbc", kRow_bbc_0, kBbcOps};
const PackerVersion* const kVersions_bbc[] = {&kVersion_bbc_0};
constexpr std::string_view kArtifacts_bbc[] = {"1_0"};
const CatalogueFamily kFamily_bbc{"bbc", "BBC Packer", "1_0", kVersions_bbc, kArtifacts_bbc, detect_bbc};

// 42: blax
constexpr std::string_view kAliases_blax_0[] = {"1.0", "1", "blax"};
constexpr VersionRow kRow_blax_0 = version_row("1_0", kAliases_blax_0, "1110", experimental, kData, "D", "TF", "F");
const CatalogueVersion kVersion_blax_0{"blax", kRow_blax_0};
const PackerVersion* const kVersions_blax[] = {&kVersion_blax_0};
constexpr std::string_view kArtifacts_blax[] = {"1_0"};
const CatalogueFamily kFamily_blax{"blax", "Blax Packer", "1_0", kVersions_blax, kArtifacts_blax};

// 43: dek
constexpr std::string_view kAliases_dek_0[] = {"1.0", "1", "dek", "dek!"};
constexpr VersionRow kRow_dek_0 = version_row("1_0", kAliases_dek_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_dek_0{"dek", kRow_dek_0};
const PackerVersion* const kVersions_dek[] = {&kVersion_dek_0};
constexpr std::string_view kArtifacts_dek[] = {"1_0"};
const CatalogueFamily kFamily_dek{"dek", "DEK Packer", "1_0", kVersions_dek, kArtifacts_dek};

// 44: quartet
constexpr std::string_view kAliases_quartet_0[] = {"1.0", "1", "qpk", "qpk!"};
constexpr VersionRow kRow_quartet_0 = version_row("1_0", kAliases_quartet_0, "1110", experimental, kData, "D", "TF", "F");
const SingleVersion kVersion_quartet_0{"quartet", kRow_quartet_0, kQuartetOps};
const PackerVersion* const kVersions_quartet[] = {&kVersion_quartet_0};
constexpr std::string_view kArtifacts_quartet[] = {"1_0"};
const CatalogueFamily kFamily_quartet{"quartet", "Quartet Sample Packer", "1_0", kVersions_quartet, kArtifacts_quartet, detect_quartet};

// 45: vq
constexpr std::string_view kAliases_vq_0[] = {"1_0_speed", "fast", "vq-speed", "speed", "vqsp"};
constexpr VersionRow kRow_vq_0 = version_row("speed", kAliases_vq_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_vq_0{"vq", kRow_vq_0};
constexpr std::string_view kAliases_vq_1[] = {"1_0_size", "vqsz", "vq-size", "size", "sz", "optimal"};
constexpr VersionRow kRow_vq_1 = version_row("size", kAliases_vq_1, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_vq_1{"vq", kRow_vq_1};
const PackerVersion* const kVersions_vq[] = {&kVersion_vq_0, &kVersion_vq_1};
constexpr std::string_view kArtifacts_vq[] = {"speed", "size"};
const CatalogueFamily kFamily_vq{"vq", "Tessalvorn Native Packer", "speed", kVersions_vq, kArtifacts_vq};

// 46: lz4
constexpr std::string_view kAliases_lz4_0[] = {"1.0", "1", "lz41", "v1.0"};
constexpr VersionRow kRow_lz4_0 = version_row("1_0", kAliases_lz4_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_lz4_0{"lz4", kRow_lz4_0, kLz4Ops};
const PackerVersion* const kVersions_lz4[] = {&kVersion_lz4_0};
constexpr std::string_view kArtifacts_lz4[] = {"1_0"};
const CatalogueFamily kFamily_lz4{"lz4", "LZ4 Streaming Realtime Packer", "1_0", kVersions_lz4, kArtifacts_lz4, detect_lz4};

// 47: zx0
constexpr std::string_view kAliases_zx0_0[] = {"1.0", "1", "zx01", "v1.0"};
constexpr VersionRow kRow_zx0_0 = version_row("1_0", kAliases_zx0_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_zx0_0{"zx0", kRow_zx0_0};
const PackerVersion* const kVersions_zx0[] = {&kVersion_zx0_0};
constexpr std::string_view kArtifacts_zx0[] = {"1_0"};
const CatalogueFamily kFamily_zx0{"zx0", "ZX0 Optimal LZ77 Codec", "1_0", kVersions_zx0, kArtifacts_zx0};

// 48: aplib
constexpr std::string_view kAliases_aplib_0[] = {"1.0", "1", "ap01", "ap32", "v1.0"};
constexpr VersionRow kRow_aplib_0 = version_row("1_0", kAliases_aplib_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_aplib_0{"aplib", kRow_aplib_0, kAplibOps};
const PackerVersion* const kVersions_aplib[] = {&kVersion_aplib_0};
constexpr std::string_view kArtifacts_aplib[] = {"1_0"};
const CatalogueFamily kFamily_aplib{"aplib", "aPLib Balanced Demoscene Packer", "1_0", kVersions_aplib, kArtifacts_aplib, detect_aplib};

// 49: shrinkler
constexpr std::string_view kAliases_shrinkler_0[] = {"1.0", "1", "sh01", "shri", "v1.0"};
constexpr VersionRow kRow_shrinkler_0 = version_row("1_0", kAliases_shrinkler_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_shrinkler_0{"shrinkler", kRow_shrinkler_0, kShrinklerOps};
const PackerVersion* const kVersions_shrinkler[] = {&kVersion_shrinkler_0};
constexpr std::string_view kArtifacts_shrinkler[] = {"1_0"};
const CatalogueFamily kFamily_shrinkler{"shrinkler", "Shrinkler Extreme Density Packer", "1_0", kVersions_shrinkler, kArtifacts_shrinkler, detect_shrinkler};

// 50: stonecracker
constexpr std::string_view kAliases_stonecracker_0[] = {"4.04", "404", "s404", "4.10", "4_10", "s410", "1_0", "1.0", "stonecracker"};
constexpr VersionRow kRow_stonecracker_0 = version_row("4_04", kAliases_stonecracker_0, "1110", experimental, kDataPrg, "TT", "TT", "D");
const CodecVersion kVersion_stonecracker_0{"stonecracker", kRow_stonecracker_0, kStonecrackerOps};
constexpr std::string_view kAliases_stonecracker_1[] = {"3.00", "300", "s300", "2.99", "2_99", "s299"};
constexpr VersionRow kRow_stonecracker_1 = version_row("3_00", kAliases_stonecracker_1, "1110", experimental, kDataPrg, "TT", "TT", "D");
const CodecVersion kVersion_stonecracker_1{"stonecracker", kRow_stonecracker_1, kStonecrackerOps};
const PackerVersion* const kVersions_stonecracker[] = {&kVersion_stonecracker_0, &kVersion_stonecracker_1};
constexpr std::string_view kArtifacts_stonecracker[] = {"4_04", "3_00"};
const CatalogueFamily kFamily_stonecracker{"stonecracker", "StoneCracker", "4_04", kVersions_stonecracker, kArtifacts_stonecracker, detect_stonecracker};

// 51: lzsa
constexpr std::string_view kAliases_lzsa_0[] = {"1.0", "1", "lzsa1", "v1.0"};
constexpr VersionRow kRow_lzsa_0 = version_row("1_0", kAliases_lzsa_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_lzsa_0{"lzsa", kRow_lzsa_0};
constexpr std::string_view kAliases_lzsa_1[] = {"2.0", "2", "lzsa2", "v2.0"};
constexpr VersionRow kRow_lzsa_1 = version_row("2_0", kAliases_lzsa_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_lzsa_1{"lzsa", kRow_lzsa_1};
const PackerVersion* const kVersions_lzsa[] = {&kVersion_lzsa_0, &kVersion_lzsa_1};
constexpr std::string_view kArtifacts_lzsa[] = {"1_0", "2_0"};
const CatalogueFamily kFamily_lzsa{"lzsa", "LZSA Streaming Realtime Packer", "2_0", kVersions_lzsa, kArtifacts_lzsa};

// 52: upkr
constexpr std::string_view kAliases_upkr_0[] = {"1.0", "1", "v1.0", "upkr1"};
constexpr VersionRow kRow_upkr_0 = version_row("1_0", kAliases_upkr_0, "1111", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_upkr_0{"upkr", kRow_upkr_0};
const PackerVersion* const kVersions_upkr[] = {&kVersion_upkr_0};
constexpr std::string_view kArtifacts_upkr[] = {"1_0"};
const CatalogueFamily kFamily_upkr{"upkr", "UPKR Universal Arithmetic Packer", "1_0", kVersions_upkr, kArtifacts_upkr};

// 53: exomizer
constexpr std::string_view kAliases_exomizer_0[] = {"3.0", "3", "v3.0", "exo3"};
constexpr VersionRow kRow_exomizer_0 = version_row("3_0", kAliases_exomizer_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_exomizer_0{"exomizer", kRow_exomizer_0};
const PackerVersion* const kVersions_exomizer[] = {&kVersion_exomizer_0};
constexpr std::string_view kArtifacts_exomizer[] = {"3_0"};
const CatalogueFamily kFamily_exomizer{"exomizer", "Exomizer 3 Prefix-Coded LZ77 Cruncher", "3_0", kVersions_exomizer, kArtifacts_exomizer};

// 54: cranker
constexpr std::string_view kAliases_cranker_0[] = {"1.0", "1", "v1.0", "lzo1x"};
constexpr VersionRow kRow_cranker_0 = version_row("1_0", kAliases_cranker_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_cranker_0{"cranker", kRow_cranker_0};
const PackerVersion* const kVersions_cranker[] = {&kVersion_cranker_0};
constexpr std::string_view kArtifacts_cranker[] = {"1_0"};
const CatalogueFamily kFamily_cranker{"cranker", "Cranker High-Speed LZ77 Compressor", "1_0", kVersions_cranker, kArtifacts_cranker};

// 55: lpacker
constexpr std::string_view kAliases_lpacker_0[] = {"1.0", "1", "v1.0", "deflate"};
constexpr VersionRow kRow_lpacker_0 = version_row("1_0", kAliases_lpacker_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_lpacker_0{"lpacker", kRow_lpacker_0};
const PackerVersion* const kVersions_lpacker[] = {&kVersion_lpacker_0};
constexpr std::string_view kArtifacts_lpacker[] = {"1_0"};
const CatalogueFamily kFamily_lpacker{"lpacker", "L-Packer Deflate Cruncher", "1_0", kVersions_lpacker, kArtifacts_lpacker};

// 56: doynamite
constexpr std::string_view kAliases_doynamite_0[] = {"1.0", "1", "doyn", "v1.0"};
constexpr VersionRow kRow_doynamite_0 = version_row("1_0", kAliases_doynamite_0, "1110", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_doynamite_0{"doynamite", kRow_doynamite_0};
const PackerVersion* const kVersions_doynamite[] = {&kVersion_doynamite_0};
constexpr std::string_view kArtifacts_doynamite[] = {"1_0"};
const CatalogueFamily kFamily_doynamite{"doynamite", "Doynamite LZ77 Packer", "1_0", kVersions_doynamite, kArtifacts_doynamite};

// 57: zx7
constexpr std::string_view kAliases_zx7_0[] = {"1.0", "1", "zx70", "v1.0"};
constexpr VersionRow kRow_zx7_0 = version_row("1_0", kAliases_zx7_0, "1110", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_zx7_0{"zx7", kRow_zx7_0};
const PackerVersion* const kVersions_zx7[] = {&kVersion_zx7_0};
constexpr std::string_view kArtifacts_zx7[] = {"1_0"};
const CatalogueFamily kFamily_zx7{"zx7", "ZX7 Optimal LZ77 Packer", "1_0", kVersions_zx7, kArtifacts_zx7};

// 58: st1
constexpr std::string_view kAliases_st1_0[] = {"1.0", "1", "st10", "v1.0"};
constexpr VersionRow kRow_st1_0 = version_row("1_0", kAliases_st1_0, "1110", experimental, kData, "D", "TF", "F");
const SingleVersion kVersion_st1_0{"st1", kRow_st1_0, kSt1Ops};
const PackerVersion* const kVersions_st1[] = {&kVersion_st1_0};
constexpr std::string_view kArtifacts_st1[] = {"1_0"};
const CatalogueFamily kFamily_st1{"st1", "ST1 Streaming LZ Compressor", "1_0", kVersions_st1, kArtifacts_st1, detect_st1};

// 59: brieflz
constexpr std::string_view kAliases_brieflz_0[] = {"1.0", "1", "blz1", "v1.0"};
constexpr VersionRow kRow_brieflz_0 = version_row("1_0", kAliases_brieflz_0, "1110", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_brieflz_0{"brieflz", kRow_brieflz_0, kBrieflzOps};
const PackerVersion* const kVersions_brieflz[] = {&kVersion_brieflz_0};
constexpr std::string_view kArtifacts_brieflz[] = {"1_0"};
const CatalogueFamily kFamily_brieflz{"brieflz", "BriefLZ Fast LZ77 Packer", "1_0", kVersions_brieflz, kArtifacts_brieflz, detect_brieflz};

// 60: upx
constexpr std::string_view kAliases_upx_0[] = {"1.0", "1", "upx1", "v1.0", "tos", "atari"};
constexpr VersionRow kRow_upx_0 = version_row("1_0", kAliases_upx_0, "1110", verified, kData, "D", "TF", "F");
const CodecVersion kVersion_upx_0{"upx", kRow_upx_0, kUpxOps};
const PackerVersion* const kVersions_upx[] = {&kVersion_upx_0};
constexpr std::string_view kArtifacts_upx[] = {"1_0"};
const CatalogueFamily kFamily_upx{"upx", "UPX Atari TOS", "1_0", kVersions_upx, kArtifacts_upx, detect_upx};

// 61: nrv
constexpr std::string_view kAliases_nrv_0[] = {"nrv2b", "2b"};
constexpr VersionRow kRow_nrv_0 = version_row("2b", kAliases_nrv_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_nrv_0{"nrv", kRow_nrv_0, kNrvOps};
constexpr std::string_view kAliases_nrv_1[] = {"nrv2d", "2d"};
constexpr VersionRow kRow_nrv_1 = version_row("2d", kAliases_nrv_1, "1110", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_nrv_1{"nrv", kRow_nrv_1, kNrvOps};
constexpr std::string_view kAliases_nrv_2[] = {"nrv2e", "2e"};
constexpr VersionRow kRow_nrv_2 = version_row("2e", kAliases_nrv_2, "1110", verified, kDataPrg, "TT", "TT", "F");
const CodecVersion kVersion_nrv_2{"nrv", kRow_nrv_2, kNrvOps};
const PackerVersion* const kVersions_nrv[] = {&kVersion_nrv_0, &kVersion_nrv_1, &kVersion_nrv_2};
constexpr std::string_view kArtifacts_nrv[] = {"2b", "2d", "2e"};
const CatalogueFamily kFamily_nrv{"nrv", "NRV (Not Really Vanished)", "2b", kVersions_nrv, kArtifacts_nrv, detect_nrv};

// 62: pucrunch
constexpr std::string_view kAliases_pucrunch_0[] = {"1.0", "1", "puc", "v1.0"};
constexpr VersionRow kRow_pucrunch_0 = version_row("1_0", kAliases_pucrunch_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_pucrunch_0{"pucrunch", kRow_pucrunch_0, kPucrunchOps};
const PackerVersion* const kVersions_pucrunch[] = {&kVersion_pucrunch_0};
constexpr std::string_view kArtifacts_pucrunch[] = {"1_0"};
const CatalogueFamily kFamily_pucrunch{"pucrunch", "PUcrunch", "1_0", kVersions_pucrunch, kArtifacts_pucrunch, detect_pucrunch};

// 63: qpac
constexpr std::string_view kAliases_qpac_0[] = {"3.0", "3", "qp3", "v3.0"};
constexpr VersionRow kRow_qpac_0 = version_row("3_0", kAliases_qpac_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_qpac_0{"qpac", kRow_qpac_0};
const PackerVersion* const kVersions_qpac[] = {&kVersion_qpac_0};
constexpr std::string_view kArtifacts_qpac[] = {"3_0"};
const CatalogueFamily kFamily_qpac{"qpac", "Q-Pac 3", "3_0", kVersions_qpac, kArtifacts_qpac};

// 64: idragon
constexpr std::string_view kAliases_idragon_0[] = {"1.0", "1", "id1", "v1.0"};
constexpr VersionRow kRow_idragon_0 = version_row("1_0", kAliases_idragon_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const IdragonVersion kVersion_idragon_0{"idragon", kRow_idragon_0};
constexpr std::string_view kAliases_idragon_1[] = {"3.0", "3", "pawn", "ivory-dragon-3"};
constexpr VersionRow kRow_idragon_1 = version_row("3_0", kAliases_idragon_1, "1111", verified, kDataPrg, "TT", "TT", "F");
const IdragonVersion kVersion_idragon_1{"idragon", kRow_idragon_1};
const PackerVersion* const kVersions_idragon[] = {&kVersion_idragon_0, &kVersion_idragon_1};
constexpr std::string_view kArtifacts_idragon[] = {"1_0", "3_0"};
const CatalogueFamily kFamily_idragon{"idragon", "Ivory Dragon", "1_0", kVersions_idragon, kArtifacts_idragon, detect_idragon};

// 65: ftlp
constexpr std::string_view kAliases_ftlp_0[] = {"2.0", "2", "ftlp2", "v2.0", "ftl"};
constexpr VersionRow kRow_ftlp_0 = version_row("2_0", kAliases_ftlp_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_ftlp_0{"ftlp", kRow_ftlp_0, kFtlpOps};
const PackerVersion* const kVersions_ftlp[] = {&kVersion_ftlp_0};
constexpr std::string_view kArtifacts_ftlp[] = {"2_0"};
const CatalogueFamily kFamily_ftlp{"ftlp", "F-Packer 2", "2_0", kVersions_ftlp, kArtifacts_ftlp, detect_ftlp};

// 66: delta
constexpr std::string_view kAliases_delta_0[] = {"4.0", "4", "df40", "v4.0"};
constexpr VersionRow kRow_delta_0 = version_row("4_0", kAliases_delta_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_delta_0{"delta", kRow_delta_0, kDeltaOps};
const PackerVersion* const kVersions_delta[] = {&kVersion_delta_0};
constexpr std::string_view kArtifacts_delta[] = {"4_0"};
const CatalogueFamily kFamily_delta{"delta", "Delta Force Packer", "4_0", kVersions_delta, kArtifacts_delta, detect_delta};

// 67: pampuk
constexpr std::string_view kAliases_pampuk_0[] = {"1.0", "1", "pampuk1", "v1.0"};
constexpr VersionRow kRow_pampuk_0 = version_row("1_0", kAliases_pampuk_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_pampuk_0{"pampuk", kRow_pampuk_0, kPampukOps};
const PackerVersion* const kVersions_pampuk[] = {&kVersion_pampuk_0};
constexpr std::string_view kArtifacts_pampuk[] = {"1_0"};
const CatalogueFamily kFamily_pampuk{"pampuk", "Pampuk", "1_0", kVersions_pampuk, kArtifacts_pampuk, detect_pampuk};

// 68: escape
constexpr std::string_view kAliases_escape_0[] = {"2.0", "2", "escape20", "v2.0"};
constexpr VersionRow kRow_escape_0 = version_row("2_0", kAliases_escape_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_escape_0{"escape", kRow_escape_0};
const PackerVersion* const kVersions_escape[] = {&kVersion_escape_0};
constexpr std::string_view kArtifacts_escape[] = {"2_0"};
const CatalogueFamily kFamily_escape{"escape", "Escape PACK/UNPACK", "2_0", kVersions_escape, kArtifacts_escape};

// 69: stcrunch
constexpr std::string_view kAliases_stcrunch_0[] = {"2.0", "2", "stcrunch20", "v2.0"};
constexpr VersionRow kRow_stcrunch_0 = version_row("2_0", kAliases_stcrunch_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_stcrunch_0{"stcrunch", kRow_stcrunch_0, kStcrunchOps};
const PackerVersion* const kVersions_stcrunch[] = {&kVersion_stcrunch_0};
constexpr std::string_view kArtifacts_stcrunch[] = {"2_0"};
const CatalogueFamily kFamily_stcrunch{"stcrunch", "ST-Cruncher", "2_0", kVersions_stcrunch, kArtifacts_stcrunch, detect_stcrunch};

// 70: toxic
constexpr std::string_view kAliases_toxic_0[] = {"3.0", "3", "toxic30", "v3.0"};
constexpr VersionRow kRow_toxic_0 = version_row("3_0", kAliases_toxic_0, "1110", verified, kDataPrg, "TT", "TT", "F");
const CatalogueVersion kVersion_toxic_0{"toxic", kRow_toxic_0};
const PackerVersion* const kVersions_toxic[] = {&kVersion_toxic_0};
constexpr std::string_view kArtifacts_toxic[] = {"3_0"};
const CatalogueFamily kFamily_toxic{"toxic", "Toxic Packer", "3_0", kVersions_toxic, kArtifacts_toxic};

// 71: pov
constexpr std::string_view kAliases_pov_0[] = {"1.3", "1", "pov13", "v1.3"};
constexpr VersionRow kRow_pov_0 = version_row("1_3", kAliases_pov_0, "1111", experimental, kDataPrg, "TT", "TT", "F");
const SingleVersion kVersion_pov_0{"pov", kRow_pov_0, kPovOps};
const PackerVersion* const kVersions_pov[] = {&kVersion_pov_0};
constexpr std::string_view kArtifacts_pov[] = {"1_3"};
const CatalogueFamily kFamily_pov{"pov", "POV Packer", "1_3", kVersions_pov, kArtifacts_pov, detect_pov};

// 72: acrunchy
constexpr std::string_view kAliases_acrunchy_0[] = {"1.0", "10", "acrunchy", "aquarium", "aqc"};
constexpr VersionRow kRow_acrunchy_0 = version_row("1_0", kAliases_acrunchy_0, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_acrunchy_0{"acrunchy", kRow_acrunchy_0};
const PackerVersion* const kVersions_acrunchy[] = {&kVersion_acrunchy_0};
constexpr std::string_view kArtifacts_acrunchy[] = {"1_0"};
const CatalogueFamily kFamily_acrunchy{"acrunchy", "ACRUNCHY", "1_0", kVersions_acrunchy, kArtifacts_acrunchy};

// 73: copylock
constexpr std::string_view kAliases_copylock_0[] = {"1.0", "1", "compact"};
constexpr VersionRow kRow_copylock_0 = version_row("1_0", kAliases_copylock_0, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_copylock_0{"copylock", kRow_copylock_0};
const PackerVersion* const kVersions_copylock[] = {&kVersion_copylock_0};
constexpr std::string_view kArtifacts_copylock[] = {"1_0"};
const CatalogueFamily kFamily_copylock{"copylock", "Copylock ST (COMPACT)", "1_0", kVersions_copylock, kArtifacts_copylock};

// 74: shrink
constexpr std::string_view kAliases_shrink_0[] = {"1.0", "1", "lzhuf"};
constexpr VersionRow kRow_shrink_0 = version_row("1_0", kAliases_shrink_0, "1110", verified, kData, "D", "TF", "F");
const SingleVersion kVersion_shrink_0{"shrink", kRow_shrink_0, kShrinkOps};
const PackerVersion* const kVersions_shrink[] = {&kVersion_shrink_0};
constexpr std::string_view kArtifacts_shrink[] = {"1_0"};
const CatalogueFamily kFamily_shrink{"shrink", "Shrink", "1_0", kVersions_shrink, kArtifacts_shrink, detect_shrink};

// 75: propack_esd
constexpr std::string_view kAliases_propack_esd_0[] = {"1.02", "1_2", "esd"};
constexpr VersionRow kRow_propack_esd_0 = version_row("1_02", kAliases_propack_esd_0, "1010", verified, kData, "dF", "TF", "F");
const SingleVersion kVersion_propack_esd_0{"propack_esd", kRow_propack_esd_0, kPropackEsdOps};
const PackerVersion* const kVersions_propack_esd[] = {&kVersion_propack_esd_0};
constexpr std::string_view kArtifacts_propack_esd[] = {"1_02"};
const CatalogueFamily kFamily_propack_esd{"propack_esd", "Pro-Pack (E.S.D.)", "1_02", kVersions_propack_esd, kArtifacts_propack_esd, detect_propack_esd};

// 76: superpacker
constexpr std::string_view kAliases_superpacker_0[] = {"3.0", "3", "sp30"};
constexpr VersionRow kRow_superpacker_0 = version_row("3_0", kAliases_superpacker_0, "1110", verified, kData, "D", "TF", "F");
const CodecVersion kVersion_superpacker_0{"superpacker", kRow_superpacker_0, kSuperpackerOps};
const PackerVersion* const kVersions_superpacker[] = {&kVersion_superpacker_0};
constexpr std::string_view kArtifacts_superpacker[] = {"3_0"};
const CatalogueFamily kFamily_superpacker{"superpacker", "Superpacker", "3_0", kVersions_superpacker, kArtifacts_superpacker, detect_superpacker};

// 77: terminators
constexpr std::string_view kAliases_terminators_0[] = {"2.5", "2", "v2.5"};
constexpr VersionRow kRow_terminators_0 = version_row("2_5", kAliases_terminators_0, "1010", verified, kPrg, "pF", "FT", "F");
const SingleVersion kVersion_terminators_0{"terminators", kRow_terminators_0, kTerminatorsOps};
const PackerVersion* const kVersions_terminators[] = {&kVersion_terminators_0};
constexpr std::string_view kArtifacts_terminators[] = {"2_5"};
// PENDING: detect_terminators joins the row once depack_terminators exists; its
// trial depack decides every hit, so until then the family counts as not available.
const CatalogueFamily kFamily_terminators{"terminators", "Terminators Packer", "2_5", kVersions_terminators, kArtifacts_terminators};

// 78: crack_art
constexpr std::string_view kAliases_crack_art_0[] = {"1", "1.0", "ca1", "ca"};
constexpr VersionRow kRow_crack_art_0 = version_row("1_0", kAliases_crack_art_0, "1110", verified, kData, "D", "TF", "F");
const CatalogueVersion kVersion_crack_art_0{"crack_art", kRow_crack_art_0};
const PackerVersion* const kVersions_crack_art[] = {&kVersion_crack_art_0};
constexpr std::string_view kArtifacts_crack_art[] = {"1_0"};
const CatalogueFamily kFamily_crack_art{"crack_art", "Crack Art", "1_0", kVersions_crack_art, kArtifacts_crack_art};

const PackerFamily* const kRegistry[] = {
    &kFamily_ice,
    &kFamily_atomik,
    &kFamily_automation,
    &kFamily_bapack,
    &kFamily_fastcrunch,
    &kFamily_fire,
    &kFamily_godpack,
    &kFamily_happy,
    &kFamily_jam,
    &kFamily_pompey,
    &kFamily_sentry,
    &kFamily_speed3,
    &kFamily_turbo,
    &kFamily_jek,
    &kFamily_lsd,
    &kFamily_mpack,
    &kFamily_pfx,
    &kFamily_thunder,
    &kFamily_abspack,
    &kFamily_dcsquish,
    &kFamily_fourpak,
    &kFamily_compress,
    &kFamily_multipak,
    &kFamily_speedpak,
    &kFamily_mcapack,
    &kFamily_upack,
    &kFamily_pfc,
    &kFamily_gollum,
    &kFamily_bytekiller,
    &kFamily_imploder,
    &kFamily_pack2,
    &kFamily_pmc,
    &kFamily_mbpack,
    &kFamily_zuul,
    &kFamily_powerpacker,
    &kFamily_rnc,
    &kFamily_dbug,
    &kFamily_lha,
    &kFamily_sqsh,
    &kFamily_freeze,
    &kFamily_titan,
    &kFamily_bbc,
    &kFamily_blax,
    &kFamily_dek,
    &kFamily_quartet,
    &kFamily_vq,
    &kFamily_lz4,
    &kFamily_zx0,
    &kFamily_aplib,
    &kFamily_shrinkler,
    &kFamily_stonecracker,
    &kFamily_lzsa,
    &kFamily_upkr,
    &kFamily_exomizer,
    &kFamily_cranker,
    &kFamily_lpacker,
    &kFamily_doynamite,
    &kFamily_zx7,
    &kFamily_st1,
    &kFamily_brieflz,
    &kFamily_upx,
    &kFamily_nrv,
    &kFamily_pucrunch,
    &kFamily_qpac,
    &kFamily_idragon,
    &kFamily_ftlp,
    &kFamily_delta,
    &kFamily_pampuk,
    &kFamily_escape,
    &kFamily_stcrunch,
    &kFamily_toxic,
    &kFamily_pov,
    &kFamily_acrunchy,
    &kFamily_copylock,
    &kFamily_shrink,
    &kFamily_propack_esd,
    &kFamily_superpacker,
    &kFamily_terminators,
    &kFamily_crack_art,
};

}  // namespace

std::span<const PackerFamily* const> packer_registry() { return kRegistry; }

std::size_t families_without_detect() {
  std::size_t n = 0;
  for (const PackerFamily* f : kRegistry) {
    const auto* row = dynamic_cast<const CatalogueFamily*>(f);
    if (row != nullptr && !row->detect_available()) ++n;
  }
  return n;
}

}  // namespace vq::pack
