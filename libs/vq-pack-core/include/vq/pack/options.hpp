// Pack options as the versions receive them: the options record of one
// family inside the shared tagged union `PackOptions`, the records a version
// lists to say which option keys it takes, and the generic parser that turns
// `key=value` texts into `PackSettings`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vq::pack {

// The container mode of a pack or of a recognised input: a bare packed
// stream, or a packed GEMDOS program that unpacks itself.
enum class PackMode : std::uint8_t { data = 0, prg = 1 };

constexpr std::string_view pack_mode_text(PackMode m) { return m == PackMode::prg ? "prg" : "data"; }

// One parsed `key=value` option, compared byte for byte.
struct OptionEntry {
  std::string key;
  std::string value;
  friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

// One option a version accepts, as its option list shows it.
struct OptionSpec {
  std::string_view key;
  std::string_view help;
  std::string_view default_value;
};

// Which stored loader a packed program gets: the corrected one, or the
// historical one that behaves exactly as the original startup code did.
enum class LoaderFlavour : std::uint8_t { corrected = 0, historical = 1 };

// ---------------------------------------------------------------------------
// The options record of each family. Every record with a `mode` field can
// ask for the packed-program container; the others pack data only.
// ---------------------------------------------------------------------------

// No options: what unpacking passes, and what a family without an option
// parser gets.
struct NoOptions {
  friend bool operator==(const NoOptions&, const NoOptions&) = default;
};

#define VQ_PACK_MODE_RECORD(Name)                                  \
  struct Name {                                                    \
    PackMode mode = PackMode::data;                                \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
#define VQ_PACK_LEVEL_RECORD(Name, default_level)                  \
  struct Name {                                                    \
    PackMode mode = PackMode::data;                                \
    std::uint8_t level = default_level;                            \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
#define VQ_PACK_EMPTY_RECORD(Name)                                 \
  struct Name {                                                    \
    friend bool operator==(const Name&, const Name&) = default;    \
  }

// Records whose only field is the container mode. Abspack, Dcsquish,
// Fastcrunch, Acrunchy, Zuul and Superpacker accept data alone, so their mode
// stays data.
VQ_PACK_MODE_RECORD(AbspackOptions);
VQ_PACK_MODE_RECORD(CrmOptions);
VQ_PACK_MODE_RECORD(DbugOptions);
VQ_PACK_MODE_RECORD(DcsquishOptions);
VQ_PACK_MODE_RECORD(ImploderOptions);
VQ_PACK_MODE_RECORD(BapackOptions);
VQ_PACK_MODE_RECORD(FastcrunchOptions);
VQ_PACK_MODE_RECORD(GodpackOptions);
VQ_PACK_MODE_RECORD(GollumOptions);
VQ_PACK_MODE_RECORD(HappyOptions);
VQ_PACK_MODE_RECORD(LsdOptions);
VQ_PACK_MODE_RECORD(MbpackOptions);
VQ_PACK_MODE_RECORD(McapackOptions);
VQ_PACK_MODE_RECORD(MpackOptions);
VQ_PACK_MODE_RECORD(MultipakOptions);
VQ_PACK_MODE_RECORD(Pack2Options);
VQ_PACK_MODE_RECORD(PmcOptions);
VQ_PACK_MODE_RECORD(RncOptions);
VQ_PACK_MODE_RECORD(SpeedpakOptions);
VQ_PACK_MODE_RECORD(ThunderOptions);
VQ_PACK_MODE_RECORD(DekOptions);
VQ_PACK_MODE_RECORD(TurboOptions);
VQ_PACK_MODE_RECORD(UpackOptions);
VQ_PACK_MODE_RECORD(ZuulOptions);
VQ_PACK_MODE_RECORD(AcrunchyOptions);
VQ_PACK_MODE_RECORD(SuperpackerOptions);

// Records with a mode and a compression level 1..9 (upkr 0..9).
VQ_PACK_LEVEL_RECORD(Lz4Options, 1);
VQ_PACK_LEVEL_RECORD(Zx0Options, 9);
VQ_PACK_LEVEL_RECORD(LzsaOptions, 9);
VQ_PACK_LEVEL_RECORD(UpkrOptions, 0);
VQ_PACK_LEVEL_RECORD(ExomizerOptions, 5);
VQ_PACK_LEVEL_RECORD(CrankerOptions, 5);
VQ_PACK_LEVEL_RECORD(LpackerOptions, 6);
VQ_PACK_LEVEL_RECORD(DoynamiteOptions, 9);
VQ_PACK_LEVEL_RECORD(Zx7Options, 9);
VQ_PACK_LEVEL_RECORD(BrieflzOptions, 9);
VQ_PACK_LEVEL_RECORD(NrvOptions, 5);
VQ_PACK_LEVEL_RECORD(QpacOptions, 5);
VQ_PACK_LEVEL_RECORD(IdragonOptions, 5);
VQ_PACK_LEVEL_RECORD(FtlpOptions, 9);
VQ_PACK_LEVEL_RECORD(DeltaOptions, 9);
VQ_PACK_LEVEL_RECORD(PampukOptions, 9);

// Families that take no options at all.
VQ_PACK_EMPTY_RECORD(FreezeOptions);
VQ_PACK_EMPTY_RECORD(PfcOptions);
VQ_PACK_EMPTY_RECORD(SqshOptions);
VQ_PACK_EMPTY_RECORD(TitanOptions);
VQ_PACK_EMPTY_RECORD(BbcOptions);
VQ_PACK_EMPTY_RECORD(BlaxOptions);
VQ_PACK_EMPTY_RECORD(QuartetOptions);
VQ_PACK_EMPTY_RECORD(ToxicOptions);
VQ_PACK_EMPTY_RECORD(CopylockOptions);
VQ_PACK_EMPTY_RECORD(ShrinkOptions);
VQ_PACK_EMPTY_RECORD(ProPackEsdOptions);
VQ_PACK_EMPTY_RECORD(TerminatorsOptions);
VQ_PACK_EMPTY_RECORD(CrackArtOptions);

#undef VQ_PACK_MODE_RECORD
#undef VQ_PACK_LEVEL_RECORD
#undef VQ_PACK_EMPTY_RECORD

enum class AplibLevel : std::uint8_t { fast = 0, optimal = 1 };
struct AplibOptions {
  PackMode mode = PackMode::data;
  AplibLevel level = AplibLevel::optimal;
  friend bool operator==(const AplibOptions&, const AplibOptions&) = default;
};

// The search size of Bytekiller 2.0r (8192, 2048 or 1024 bytes).
enum class BytekillerCompression : std::uint8_t { max = 0, min = 1, test = 2 };
struct BytekillerOptions {
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  std::optional<BytekillerCompression> compression{};  // 2.0r only; none: max
  friend bool operator==(const BytekillerOptions&, const BytekillerOptions&) = default;
};

struct CompressOptions {
  PackMode mode = PackMode::data;
  std::uint8_t max_bits = 16;  // widest LZW code, 9..16
  friend bool operator==(const CompressOptions&, const CompressOptions&) = default;
};

struct IceOptions {
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  bool picture = false;
  bool relocate = true;
  friend bool operator==(const IceOptions&, const IceOptions&) = default;
};

struct AtomikOptions {
  std::vector<std::uint32_t> picture_offsets{34};
  PackMode mode = PackMode::data;
  bool picture = false;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const AtomikOptions&, const AtomikOptions&) = default;
};

struct AutomationOptions {
  PackMode mode = PackMode::data;
  std::uint8_t level = 0;  // F1..F10; 0: the version's own default
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const AutomationOptions&, const AutomationOptions&) = default;
};

// Which loader a Pack-Fire program gets: this release's, or the release
// before it.
enum class FireLoader : std::uint8_t { current = 0, preceding = 1 };
struct FireOptions {
  std::optional<std::uint32_t> offset{};  // match search window; none: the version's default
  PackMode mode = PackMode::data;
  FireLoader loader = FireLoader::current;
  friend bool operator==(const FireOptions&, const FireOptions&) = default;
};

struct FourpakOptions {
  PackMode mode = PackMode::data;
  bool original = false;
  friend bool operator==(const FourpakOptions&, const FourpakOptions&) = default;
};

// The JAM methods; their names are also the texts messages print.
enum class JamMethod : std::uint8_t { Lzh = 0, Lzw = 1, V2 = 2, Autm = 3, Ice = 4 };

// JAM 1.0, 1.1, 2.3 and 2.4: the method alone.
struct JamOptions {
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamOptions&, const JamOptions&) = default;
};
struct JamV21Options {
  PackMode mode = PackMode::data;
  bool fast = false;  // speed: slow (false) or fast
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::V2;
  friend bool operator==(const JamV21Options&, const JamV21Options&) = default;
};
struct JamV30Options {
  PackMode mode = PackMode::data;
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamV30Options&, const JamV30Options&) = default;
};
struct JamV40Options {
  std::optional<std::uint64_t> window{};  // none: "max"
  PackMode mode = PackMode::data;
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamV40Options&, const JamV40Options&) = default;
};

struct JekOptions {
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const JekOptions&, const JekOptions&) = default;
};

struct LhaOptions {
  std::string method = "-lh0-";
  std::string name = "DATA.DAT";
  friend bool operator==(const LhaOptions&, const LhaOptions&) = default;
};

struct PfxOptions {
  std::optional<std::string> name{};  // none: the release's default member name
  std::optional<std::uint32_t> timestamp{};
  std::optional<std::uint8_t> attributes{};
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  bool original = false;
  friend bool operator==(const PfxOptions&, const PfxOptions&) = default;
};

struct PompeyOptions {
  PackMode mode = PackMode::data;
  bool second = false;  // never set by the parser
  friend bool operator==(const PompeyOptions&, const PompeyOptions&) = default;
};

struct PowerPackerOptions {
  PackMode mode = PackMode::data;
  std::array<std::uint8_t, 4> efficiency{9, 10, 11, 12};
  friend bool operator==(const PowerPackerOptions&, const PowerPackerOptions&) = default;
};

struct VqOptions {
  std::uint64_t picture_offset = 0;
  std::uint8_t level = 9;
  PackMode mode = PackMode::data;
  bool picture = false;
  friend bool operator==(const VqOptions&, const VqOptions&) = default;
};

struct SentryOptions {
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const SentryOptions&, const SentryOptions&) = default;
};

enum class ShrinklerPreset : std::uint8_t { fast = 0, normal = 1, extreme = 2 };
struct ShrinklerOptions {
  PackMode mode = PackMode::data;
  ShrinklerPreset preset = ShrinklerPreset::normal;
  friend bool operator==(const ShrinklerOptions&, const ShrinklerOptions&) = default;
};

struct Speed3Options {
  std::uint16_t flash = 0;  // ST RGB colour word, 0..$777
  PackMode mode = PackMode::data;
  bool seq2 = false;
  bool low_res_block = false;
  friend bool operator==(const Speed3Options&, const Speed3Options&) = default;
};

// The StoneCracker format a pack writes, as the option named it.
enum class StonecrackerTarget : std::uint8_t { s404 = 0, s410 = 1, s300 = 2, s299 = 3 };
struct StonecrackerOptions {
  PackMode mode = PackMode::data;
  StonecrackerTarget version = StonecrackerTarget::s404;
  friend bool operator==(const StonecrackerOptions&, const StonecrackerOptions&) = default;
};

struct St1Options {
  std::uint8_t level = 9;  // data only: no mode field
  friend bool operator==(const St1Options&, const St1Options&) = default;
};

enum class UpxMethod : std::uint8_t { nrv2b = 0, nrv2d = 1, nrv2e = 2 };
struct UpxOptions {
  PackMode mode = PackMode::data;
  UpxMethod method = UpxMethod::nrv2b;
  std::uint8_t level = 8;  // 1..10
  friend bool operator==(const UpxOptions&, const UpxOptions&) = default;
};

struct PucrunchOptions {
  PackMode mode = PackMode::data;
  std::uint8_t level = 5;
  bool rle = true;
  friend bool operator==(const PucrunchOptions&, const PucrunchOptions&) = default;
};

enum class IdragonSpeed : std::uint8_t { slow = 0, mid = 1, fast = 2 };
enum class IdragonFlash : std::uint8_t { off = 0, move = 1, eor = 2, or_ = 3, not_ = 4, and_ = 5 };
enum class IdragonFlashTarget : std::uint8_t { background = 0, text = 1 };
struct IdragonV3Options {
  PackMode mode = PackMode::data;
  IdragonSpeed speed = IdragonSpeed::slow;
  bool multipart = false;
  IdragonFlash flash = IdragonFlash::off;
  std::optional<std::uint16_t> flash_colour = 0x444;  // none: no colour
  IdragonFlashTarget flash_target = IdragonFlashTarget::background;
  bool message = false;
  std::array<std::string, 4> message_lines{};
  friend bool operator==(const IdragonV3Options&, const IdragonV3Options&) = default;
};

// Escape, ST-Cruncher and POV: a mode and the search window depth 1..4096.
#define VQ_PACK_DEPTH_RECORD(Name)                                 \
  struct Name {                                                    \
    PackMode mode = PackMode::data;                                \
    std::uint16_t depth = 4096;                                    \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
VQ_PACK_DEPTH_RECORD(EscapeOptions);
VQ_PACK_DEPTH_RECORD(StcrunchOptions);
VQ_PACK_DEPTH_RECORD(PovOptions);
#undef VQ_PACK_DEPTH_RECORD

// The union: the alternative's index is its number inside the pack core, and
// each version's pack entry reads the alternative of its own family. Where
// the family's own description names a record differently, the names here
// hold: the general JAM record (method alone) is `JamOptions`, the JAM 4.0
// record `JamV40Options`.
using PackOptions =
    std::variant<NoOptions, AbspackOptions, AplibOptions, BytekillerOptions, CompressOptions,  // 0-4
                 CrmOptions, DbugOptions, DcsquishOptions, IceOptions, ImploderOptions,        // 5-9
                 AtomikOptions, AutomationOptions, BapackOptions, FastcrunchOptions, FireOptions,  // 10-14
                 FourpakOptions, FreezeOptions, GodpackOptions, GollumOptions, HappyOptions,     // 15-19
                 JamOptions, JamV21Options, JamV30Options, JamV40Options, JekOptions,            // 20-24
                 LhaOptions, LsdOptions, Lz4Options, MbpackOptions, McapackOptions,              // 25-29
                 MpackOptions, MultipakOptions, Pack2Options, PfcOptions, PmcOptions,            // 30-34
                 PfxOptions, PompeyOptions, PowerPackerOptions, VqOptions, RncOptions,           // 35-39
                 SentryOptions, ShrinklerOptions, Speed3Options, SpeedpakOptions, SqshOptions,   // 40-44
                 ThunderOptions, TitanOptions, BbcOptions, BlaxOptions, DekOptions,              // 45-49
                 QuartetOptions, TurboOptions, UpackOptions, ZuulOptions, Zx0Options,            // 50-54
                 StonecrackerOptions, LzsaOptions, UpkrOptions, ExomizerOptions, CrankerOptions,  // 55-59
                 LpackerOptions, DoynamiteOptions, Zx7Options, St1Options, BrieflzOptions,       // 60-64
                 UpxOptions, NrvOptions, PucrunchOptions, QpacOptions, IdragonOptions,           // 65-69
                 IdragonV3Options, FtlpOptions, DeltaOptions, PampukOptions, EscapeOptions,      // 70-74
                 StcrunchOptions, ToxicOptions, PovOptions, AcrunchyOptions, CopylockOptions,    // 75-79
                 ShrinkOptions, ProPackEsdOptions, TerminatorsOptions, SuperpackerOptions,       // 80-83
                 CrackArtOptions>;                                                               // 84

inline constexpr std::size_t kPackOptionsAlternatives = std::variant_size_v<PackOptions>;
static_assert(kPackOptionsAlternatives == 85);

}  // namespace vq::pack
