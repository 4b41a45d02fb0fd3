// The option lists of the packer versions, as data. Versions that share a
// list share one group; the texts are returned exactly as written here.
#include "vq/pack/option_specs.hpp"

namespace vq::pack {
namespace {

// Texts that many lists repeat.
constexpr std::string_view kPack = "Container to pack: data or prg";
constexpr std::string_view kPackComma = "Container to pack: data, prg";
constexpr std::string_view kOptimalHelp = "Use dynamic programming optimal parsing for maximum compression";
constexpr std::string_view kLevelGreedy = "Compression level (1=fast greedy, 9=optimal parse)";
constexpr std::string_view kIceLoader =
    "Executable loader: corrected or historical (exact original startup behavior)";
constexpr std::string_view kPrgFlash = "Original program palette flash (prg only)";
constexpr std::string_view kPrgHeading = "Original program screen clear and heading (prg only)";
constexpr std::string_view kFireOffset = "Match search offset window (hex, default 2500, range 0005..FFFF)";
constexpr std::string_view kPictureHelp = "Apply picture-mode preprocessing to a data pack";
constexpr std::string_view kPictureOffsets = "Comma-separated picture first-plane offsets, decimal or 0x hex";
constexpr std::string_view kAutomationLevel = "Compression effort F1 (fast/big) through F10 (slow/small)";
constexpr std::string_view kPrecedingLoader =
    "Executable loader: corrected or historical (preceding startup behavior)";

constexpr VersionKey kIce240[] = {{"ice", "2.40"}, {"ice", "2.4"}};
constexpr OptionSpec kIce240Specs[] = {
    {"loader", kIceLoader, "corrected"},
    {"mode", kPack, "data"},
    {"picture", "Request picture-mode preprocessing on data pack", "false"},
    {"relocate", "Relocate program after depacking (PRG pack only)", "true"},
    {"optimal", kOptimalHelp, "false"},
};
constexpr VersionKey kIceOthers[] = {{"ice", "2.11"}, {"ice", "2.12"}, {"ice", "2.13"}, {"ice", "2.20"},
                                     {"ice", "2.31"}, {"ice", "2.34"}, {"ice", "1.13"}};
constexpr OptionSpec kIceOthersSpecs[] = {
    {"loader", kIceLoader, "corrected"},
    {"mode", kPack, "data"},
    {"picture", "Request picture-mode preprocessing on data pack", "false"},
    {"relocate", "Relocate program after depacking (PRG pack only)", "true"},
};
constexpr VersionKey kIce10[] = {{"ice", "1.0"}};
constexpr OptionSpec kIce10Specs[] = {{"mode", "Original data container", "data"}};

constexpr VersionKey kAtomik31[] = {{"atomik", "3.1"}};
constexpr OptionSpec kAtomik31Specs[] = {
    {"mode", kPack, "data"},
    {"picture", kPictureHelp, "false"},
    {"picture_offsets", kPictureOffsets, "34"},
};
constexpr VersionKey kAtomikPrg[] = {{"atomik", "3.3"}, {"atomik", "3.5"}, {"atomik", "3.6"}};
constexpr OptionSpec kAtomikPrgSpecs[] = {
    {"mode", kPack, "data"},
    {"picture", kPictureHelp, "false"},
    {"picture_offsets", kPictureOffsets, "34"},
    {"loader", "PRG startup loader: corrected or historical", "corrected"},
};

constexpr VersionKey kAutomation501[] = {{"automation", "5.01"}};
constexpr OptionSpec kAutomation501Specs[] = {
    {"mode", kPack, "data"},
    {"loader", "PRG loader: corrected or historical", "corrected"},
};
constexpr VersionKey kAutomation251[] = {{"automation", "2.51"}, {"automation", "2.3"}};
constexpr OptionSpec kAutomation251Specs[] = {
    {"mode", kPack, "data"},
    {"level", kAutomationLevel, "8"},
    {"loader", "PRG loader: corrected or historical", "corrected"},
};
constexpr VersionKey kAutomation24[] = {{"automation", "2.4"}};
constexpr OptionSpec kAutomation24Specs[] = {
    {"mode", kPack, "data"},
    {"level", kAutomationLevel, "9"},
};

constexpr VersionKey kModeDataOrPrg[] = {{"bapack", "1_00"}, {"happy", "1_5"},   {"mpack", "1_3"},
                                         {"mpack", "1_7"},   {"mpack", "1_9"},   {"thunder", "1_0"},
                                         {"thunder", "1_1"}, {"thunder", "2"}};
constexpr OptionSpec kModeDataOrPrgSpecs[] = {{"mode", "Container to pack: data (default) or prg", "data"}};

constexpr VersionKey kModeDataOnly[] = {{"fastcrunch", "2_0"}, {"abspack", "0_3"}, {"dcsquish", "1_0"},
                                        {"zuul", "1_0"},       {"superpacker", "3_0"}};
constexpr OptionSpec kModeDataOnlySpecs[] = {{"mode", "Container to pack: data (default)", "data"}};

constexpr VersionKey kFire101[] = {{"fire", "1_01"}};
constexpr OptionSpec kFire101Specs[] = {
    {"mode", kPack, "data"},
    {"offset", kFireOffset, "2500"},
    {"optimal", kOptimalHelp, "false"},
};
constexpr VersionKey kFire20x[] = {{"fire", "2_01"}, {"fire", "2_04"}};
constexpr OptionSpec kFire20xSpecs[] = {
    {"mode", kPack, "data"},
    {"offset", kFireOffset, "2500"},
    {"optimal", kOptimalHelp, "false"},
    {"loader", "Executable wrapper: current or preceding VQ loader", "current"},
};

constexpr VersionKey kGodpack[] = {{"godpack", "0"}};
constexpr OptionSpec kGodpackSpecs[] = {{"mode", "Container to pack: data (default) or prg executable", "data"}};

constexpr VersionKey kNoOptions[] = {
    {"jam", "1_0"},     {"jam", "1_1"},      {"pfc", "3_2"},       {"pfc", "3_3"},          {"sqsh", "1_0"},
    {"freeze", "1_0"},  {"titan", "1_0"},    {"bbc", "1_0"},       {"blax", "1_0"},         {"quartet", "1_0"},
    {"toxic", "3_0"},   {"copylock", "1_0"}, {"shrink", "1_0"},    {"propack_esd", "1_02"}, {"terminators", "2_5"},
    {"crack_art", "1_0"}};

constexpr VersionKey kJam21[] = {{"jam", "2_1"}};
constexpr OptionSpec kJam21Specs[] = {
    {"method", "Original V2 parse; lzh/autm are decode-only", "v2"},
    {"mode", "Original data or self-extracting program framing", "data"},
    {"speed", "Original packing search: slow or fast", "slow"},
    {"flash", kPrgFlash, "true"},
    {"heading", kPrgHeading, "true"},
};
constexpr VersionKey kJam23[] = {{"jam", "2_3"}};
constexpr OptionSpec kJam23Specs[] = {{"method", "JAM 2.3 method: v2, autm or lzh", "v2"}};
constexpr VersionKey kJam24[] = {{"jam", "2_4"}};
constexpr OptionSpec kJam24Specs[] = {{"method", "JAM 2.4 method: v2, autm or lzh", "v2"}};
constexpr VersionKey kJam30[] = {{"jam", "3_0"}};
constexpr OptionSpec kJam30Specs[] = {
    {"method", "Original method: lzh or v2", "lzh"},
    {"mode", "Original data or self-extracting program", "data"},
    {"flash", kPrgFlash, "true"},
    {"heading", kPrgHeading, "true"},
};
constexpr VersionKey kJam40[] = {{"jam", "4_0"}};
constexpr OptionSpec kJam40Specs[] = {
    {"method", "Original method: lzh, lzw, v2 or ice", "lzh"},
    {"mode", "Original data or self-extracting program", "data"},
    {"flash", kPrgFlash, "true"},
    {"heading", kPrgHeading, "true"},
    {"window", "Original V2/ICE PackPower setting: max or multiples of 8", "max"},
};

constexpr VersionKey kModeDataPrgComma[] = {
    {"pompey", "1_5"}, {"pompey", "1_9"}, {"pompey", "1_9a"}, {"turbo", "1_0"}, {"turbo", "2_0"},
    {"gollum", "2_81"}, {"gollum", "2_80"}, {"imploder", "4_0"}, {"mbpack", "1_0"}, {"rnc", "1_0"},
    {"rnc", "2_0"}, {"dbug", "1_0"}, {"dbug", "2_0"}};
constexpr OptionSpec kModeDataPrgCommaSpecs[] = {{"mode", "Container to pack: data (default), prg", "data"}};

constexpr VersionKey kSentry[] = {{"sentry", "2.02"}, {"sentry", "2.05"}, {"sentry", "2.11"},
                                  {"sentry", "2.20"}, {"sentry", "2.30"}};
constexpr OptionSpec kSentrySpecs[] = {
    {"mode", kPack, "data"},
    {"loader", kPrecedingLoader, "corrected"},
};

constexpr VersionKey kSpeed320[] = {{"speed3", "2_0"}};
constexpr OptionSpec kSpeed320Specs[] = {
    {"flash", "F5 flash colour word (ST RGB triple 000-777, hex) in the SP20 header", "0"}};
constexpr VersionKey kSpeed330[] = {{"speed3", "3_0"}};
constexpr OptionSpec kSpeed330Specs[] = {
    {"mode", kPack, "data"},
    {"seq2", "Widen the length-2 match search gate (Optimize SEQ 2 EXTEND)", "false"},
    {"low_res_block", "Apply the four-plane low-resolution graphics transform", "false"},
    {"optimal", kOptimalHelp, "false"},
};

constexpr VersionKey kJek[] = {{"jek", "1_2d"}, {"jek", "1_3"}, {"jek", "2_0"},
                               {"jek", "2_1"},  {"jek", "2_2"}, {"jek", "2_3"}};
constexpr OptionSpec kJekSpecs[] = {
    {"loader", "Executable loader: corrected or historical (original startup behavior)", "corrected"},
    {"mode", "Container to pack: data (default) | prg", "data"},
};

constexpr VersionKey kLsd[] = {{"lsd", "1_2"}, {"lsd", "1_5"}};
constexpr OptionSpec kLsdSpecs[] = {{"mode", "Container to pack: data (default) or prg (LSD 1.2 only)", "data"}};

constexpr VersionKey kPfx[] = {{"pfx", "1_1"}, {"pfx", "1_2"}, {"pfx", "1_6d"}, {"pfx", "1_8e"}, {"pfx", "2_1"}};
constexpr OptionSpec kPfxSpecs[] = {
    {"loader", kPrecedingLoader, "corrected"},
    {"mode", "Container to pack: data (default) | prg", "data"},
    {"original", "Original file-to-executable framing (requires prg and historical loader)", "false"},
    {"name",
     "Original member source name; default uses DATA.DAT on 1.1/1.8e and an empty name on 1.6d (which refuses "
     "non-empty names); none forces an empty name",
     "default"},
    {"timestamp", "Original member DOS timestamp as a decimal or hexadecimal 32-bit word", "default"},
    {"attributes", "Original member attribute byte as a decimal or hexadecimal number", "default"},
};

constexpr VersionKey kFourpak[] = {{"fourpak", "1_0"}};
constexpr OptionSpec kFourpakSpecs[] = {
    {"mode", "Container to pack: data (default) or prg", "data"},
    {"original", "Use original executable packaging (requires mode=prg)", "false"},
};

constexpr VersionKey kCompress[] = {{"compress", "2_6_1"}};
constexpr OptionSpec kCompressSpecs[] = {
    {"mode", "Container to pack: data, prg", "data"},
    {"max-bits", "Maximum LZW code width: 9..16 (default: 16)", "16"},
};

constexpr VersionKey kModeComma[] = {{"multipak", "1_0"}, {"speedpak", "1_0"}, {"mcapack", "1_0"},
                                     {"upack", "1_0"},    {"pack2", "2_0"},    {"dek", "1_0"}};
constexpr OptionSpec kModeCommaSpecs[] = {{"mode", kPackComma, "data"}};

constexpr VersionKey kBytekiller[] = {{"bytekiller", "2_0"}, {"bytekiller", "3_0"}};
constexpr OptionSpec kBytekillerSpecs[] = {
    {"mode", "Container to pack: data (default), prg", "data"},
    {"loader", "Executable loader: corrected or historical (exact earlier output)", "corrected"},
};
constexpr VersionKey kBytekiller20r[] = {{"bytekiller", "2_0r"}};
constexpr OptionSpec kBytekiller20rSpecs[] = {
    {"mode", "Original file output: data or executable (prg)", "data"},
    {"compression", "Original search: max (8192 bytes), min (2048), test (1024)", "max"},
};

constexpr VersionKey kPmc[] = {{"pmc", "1_0"}, {"pmc", "2_0"}};
constexpr OptionSpec kPmcSpecs[] = {{"mode", "Container to pack: data (default) or prg (PMC 1.0 only)", "data"}};

constexpr VersionKey kPowerpacker[] = {{"powerpacker", "2_0"}};
constexpr OptionSpec kPowerpackerSpecs[] = {
    {"mode", "Container to pack: data (default), prg", "data"},
    {"eff", "Efficiency table (e.g. 9,10,11,12)", "9,10,11,12"},
};

constexpr VersionKey kLha[] = {{"lha", "1_0"}, {"lha", "5_0"}};
constexpr OptionSpec kLhaSpecs[] = {
    {"method", "Method: -lh0- stored, -lh1- adaptive, -lh5- static or auto workflow (5.0 only)", "-lh0-"},
    {"name", "archive member file name (defaults to the input file's name)", "DATA.DAT"},
};

constexpr VersionKey kVq[] = {{"vq", "speed"}, {"vq", "size"}};
constexpr OptionSpec kVqSpecs[] = {
    {"mode", kPackComma, "data"},
    {"level", kLevelGreedy, "9"},
    {"picture", "Enable 4-plane bitplane transform for 16-color Atari ST screens (.PI1/BSB)", "false"},
    {"picture_offset", "Offset to start of bitplanes (default: 34 for PI1, 0 for raw screens)", "0"},
};

constexpr VersionKey kLz4[] = {{"lz4", "1_0"}};
constexpr OptionSpec kLz4Specs[] = {{"mode", kPackComma, "data"}, {"level", kLevelGreedy, "1"}};

constexpr VersionKey kLevel9[] = {{"zx0", "1_0"},     {"lzsa", "1_0"},    {"lzsa", "2_0"}, {"doynamite", "1_0"},
                                  {"zx7", "1_0"},     {"brieflz", "1_0"}, {"ftlp", "2_0"}, {"pampuk", "1_0"}};
constexpr OptionSpec kLevel9Specs[] = {{"mode", kPackComma, "data"}, {"level", kLevelGreedy, "9"}};

constexpr VersionKey kAplib[] = {{"aplib", "1_0"}};
constexpr OptionSpec kAplibSpecs[] = {{"mode", kPackComma, "data"},
                                      {"level", "Compression level (fast or optimal)", "optimal"}};

constexpr VersionKey kShrinkler[] = {{"shrinkler", "1_0"}};
constexpr OptionSpec kShrinklerSpecs[] = {{"mode", kPackComma, "data"},
                                          {"preset", "Compression effort preset: fast, normal, extreme", "normal"}};

constexpr VersionKey kStonecracker[] = {{"stonecracker", "4_04"}, {"stonecracker", "3_00"}};
constexpr OptionSpec kStonecrackerSpecs[] = {
    {"mode", kPackComma, "data"}, {"version", "StoneCracker target format version (s404, s300)", "s404"}};

constexpr VersionKey kUpkr[] = {{"upkr", "1_0"}};
constexpr OptionSpec kUpkrSpecs[] = {{"mode", kPackComma, "data"},
                                     {"level", "Compression level (0=greedy, 1..9=optimal parse)", "0"}};

constexpr VersionKey kLevel5[] = {{"exomizer", "3_0"}, {"cranker", "1_0"}};
constexpr OptionSpec kLevel5Specs[] = {{"mode", kPackComma, "data"},
                                       {"level", "Compression level (1=fast, 9=optimal parse)", "5"}};

constexpr VersionKey kLpacker[] = {{"lpacker", "1_0"}};
constexpr OptionSpec kLpackerSpecs[] = {{"mode", kPackComma, "data"},
                                        {"level", "Compression level (1=fast, 6=balanced, 9=maximum)", "6"}};

constexpr VersionKey kSt1[] = {{"st1", "1_0"}};
constexpr OptionSpec kSt1Specs[] = {{"mode", "Container to pack: data", "data"}, {"level", kLevelGreedy, "9"}};

constexpr VersionKey kUpx[] = {{"upx", "1_0"}};
constexpr OptionSpec kUpxSpecs[] = {
    {"mode", "Container to pack: data (UPX 1.0 claims data alone)", "data"},
    {"method", "Compression algorithm: nrv2b, nrv2d, nrv2e", "nrv2b"},
    {"level", "Compression level (1..10)", "8"},
};

constexpr VersionKey kNrv[] = {{"nrv", "2b"}, {"nrv", "2d"}, {"nrv", "2e"}};
constexpr OptionSpec kNrvSpecs[] = {{"mode", "Container mode: data or prg", "data"},
                                    {"level", "Compression level (1..9)", "5"}};

constexpr VersionKey kPucrunch[] = {{"pucrunch", "1_0"}};
constexpr OptionSpec kPucrunchSpecs[] = {
    {"mode", kPackComma, "data"},
    {"level", "Compression level (1..=9)", "5"},
    {"rle", "Enable RLE pre-pass (true/false)", "true"},
};

constexpr VersionKey kQpacIdragon10[] = {{"qpac", "3_0"}, {"idragon", "1_0"}};
constexpr OptionSpec kQpacIdragon10Specs[] = {{"mode", kPackComma, "data"},
                                              {"level", "Compression level (1..=9)", "5"}};

constexpr VersionKey kIdragon30[] = {{"idragon", "3_0"}};
constexpr OptionSpec kIdragon30Specs[] = {
    {"mode", "Original container: data or prg", "data"},
    {"speed", "Original packing speed: slow, mid, fast", "slow"},
    {"multipart", "Original executable installs resident data recovery: true or false", "false"},
    {"flash", "Original executable flash: off, move, eor, or, not, and", "off"},
    {"flash-color", "Three hexadecimal ST colour digits 0..7, or none", "444"},
    {"flash-target", "Original flash palette target: background or text", "background"},
    {"message", "Enable four original executable message lines", "false"},
    {"message1", "First centered message line (up to 36 printable ASCII bytes)", ""},
    {"message2", "Second centered message line (up to 36 printable ASCII bytes)", ""},
    {"message3", "Third centered message line (up to 36 printable ASCII bytes)", ""},
    {"message4", "Fourth centered message line (up to 36 printable ASCII bytes)", ""},
};

constexpr VersionKey kDelta[] = {{"delta", "4_0"}};
constexpr OptionSpec kDeltaSpecs[] = {{"mode", "Container to pack: data (default), prg", "data"},
                                      {"level", kLevelGreedy, "9"}};

constexpr VersionKey kDepth[] = {{"escape", "2_0"}, {"stcrunch", "2_0"}, {"pov", "1_3"}};
constexpr OptionSpec kDepthSpecs[] = {{"mode", kPackComma, "data"},
                                      {"depth", "Search window depth (1..4096)", "4096"}};

constexpr VersionKey kAcrunchy[] = {{"acrunchy", "1_0"}};
constexpr OptionSpec kAcrunchySpecs[] = {
    {"mode", "Container to pack: data (the only mode this release claims)", "data"}};

// Crunch-Mania 1_0 is listed by no family, but its record exists.
constexpr VersionKey kCrm[] = {{"crm", "1_0"}};
constexpr OptionSpec kCrmSpecs[] = {{"mode", "Container to pack: data (default), prg", "data"}};

constexpr OptionSpecGroup kGroups[] = {
    {kIce240, kIce240Specs},
    {kIceOthers, kIceOthersSpecs},
    {kIce10, kIce10Specs},
    {kAtomik31, kAtomik31Specs},
    {kAtomikPrg, kAtomikPrgSpecs},
    {kAutomation501, kAutomation501Specs},
    {kAutomation251, kAutomation251Specs},
    {kAutomation24, kAutomation24Specs},
    {kModeDataOrPrg, kModeDataOrPrgSpecs},
    {kModeDataOnly, kModeDataOnlySpecs},
    {kFire101, kFire101Specs},
    {kFire20x, kFire20xSpecs},
    {kGodpack, kGodpackSpecs},
    {kNoOptions, {}},
    {kJam21, kJam21Specs},
    {kJam23, kJam23Specs},
    {kJam24, kJam24Specs},
    {kJam30, kJam30Specs},
    {kJam40, kJam40Specs},
    {kModeDataPrgComma, kModeDataPrgCommaSpecs},
    {kSentry, kSentrySpecs},
    {kSpeed320, kSpeed320Specs},
    {kSpeed330, kSpeed330Specs},
    {kJek, kJekSpecs},
    {kLsd, kLsdSpecs},
    {kPfx, kPfxSpecs},
    {kFourpak, kFourpakSpecs},
    {kCompress, kCompressSpecs},
    {kModeComma, kModeCommaSpecs},
    {kBytekiller, kBytekillerSpecs},
    {kBytekiller20r, kBytekiller20rSpecs},
    {kPmc, kPmcSpecs},
    {kPowerpacker, kPowerpackerSpecs},
    {kLha, kLhaSpecs},
    {kVq, kVqSpecs},
    {kLz4, kLz4Specs},
    {kLevel9, kLevel9Specs},
    {kAplib, kAplibSpecs},
    {kShrinkler, kShrinklerSpecs},
    {kStonecracker, kStonecrackerSpecs},
    {kUpkr, kUpkrSpecs},
    {kLevel5, kLevel5Specs},
    {kLpacker, kLpackerSpecs},
    {kSt1, kSt1Specs},
    {kUpx, kUpxSpecs},
    {kNrv, kNrvSpecs},
    {kPucrunch, kPucrunchSpecs},
    {kQpacIdragon10, kQpacIdragon10Specs},
    {kIdragon30, kIdragon30Specs},
    {kDelta, kDeltaSpecs},
    {kDepth, kDepthSpecs},
    {kAcrunchy, kAcrunchySpecs},
    {kCrm, kCrmSpecs},
};

}  // namespace

std::span<const OptionSpecGroup> option_spec_groups() { return kGroups; }

std::span<const OptionSpec> option_specs_for(std::string_view family_id, std::string_view version_id) {
  // About 140 versions in 53 groups: a scan is cheaper than building an index.
  for (const OptionSpecGroup& g : kGroups) {
    for (const VersionKey& k : g.versions) {
      if (k.family == family_id && k.version == version_id) return g.specs;
    }
  }
  return {};
}

}  // namespace vq::pack
