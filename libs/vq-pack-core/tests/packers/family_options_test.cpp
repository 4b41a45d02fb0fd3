/*
 * Feeds `key=value` texts to parse_family_options for many packer families and checks what comes
 * back: the exact options value on success, or the exact detail and id of the error on refusal.
 * Each test builds a table of rows and hands it to one helper, which splits the texts, calls the
 * parser and compares. The tables are grouped by what the families accept: mode alone, levels,
 * depths, loader choices, and the families with rules across several keys. Messages are compared
 * whole because families word the same refusal differently and accept different spellings. The
 * tests share no changeable state, so they can run in any order.
 */
#include "vq/pack/packers/family_options.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vq/pack/option_parser.hpp"

namespace vq::pack {
namespace {

// One call of a family parser, as the generic parser makes it, on entries
// written as `key=value` texts. The key check of the version list is not
// made here, so each parser's own refusal of a key shows.
struct Case {
  // These are views, so the strings a row points to must live until the helper returns. Literals
  // do, and the tests that build long texts at run time hold them in named locals.
  std::string_view family;
  std::string_view version;
  // Order matters here: a later entry for the same key replaces an earlier one, so level=3
  // followed by level=+9 gives 9. An empty list checks the defaults of the family.
  std::vector<std::string_view> texts;
  // A row that expects a refusal writes {} here to reach the next position; the value is then not
  // looked at.
  PackOptions expected{};     // when it passes
  // Empty is the marker for "must pass", so a refusal with an empty detail cannot be written as a
  // row.
  std::string_view error{};   // the detail, when it fails
  // Needed by the usage and window refusals of jam 3_0 and 4_0, whose ids are "jam@3_0" and
  // "jam@4_0" and not plain "jam".
  std::string_view id{};      // the error's id when it is not the family's
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed ASSERT
// therefore skips the remaining rows of this table but not the rest of the calling test, while a
// failed EXPECT goes on to the next row.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Splitting is a separate step ahead of the family parser, and it has to succeed for every
    // row, also for those that expect a refusal. Texts such as "level=" or "eff=1,2,3," must thus
    // split cleanly and leave the judgement of the value to the family.
    auto entries = split_option_entries(c.texts);
    ASSERT_TRUE(entries);
    // Rows carry no name, so the failure text is rebuilt from the call itself, for example
    // "vq@size: level=0". That is enough to find the row in its table.
    std::string label = std::string(c.family) + "@" + std::string(c.version) + ":";
    for (std::string_view t : c.texts) label += " " + std::string(t);
    auto r = parse_family_options(c.family, c.version, *entries);
    // The error text alone decides which way a row is judged. A row with an error that parses
    // fails at the ASSERT_FALSE below, whatever value it gave.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << label << " -> " << r.error().message();
      // Equality covers the kind of options as well as the field values, so a parser that returned
      // another family's struct with the same numbers would fail. The printed index tells those
      // two failures apart.
      EXPECT_EQ(*r, c.expected) << label << " gave alternative " << r->index();
    } else {
      ASSERT_FALSE(r) << label;
      // The error must be of the InvalidOptions kind; with another kind the pointer is null, and
      // the check after this line stops before it is used.
      const auto* e = r.error().as<pack_errors::InvalidOptions>();
      ASSERT_NE(e, nullptr) << label;
      // The whole detail is compared, including quotes and the echoed value, so any change of
      // wording in a parser has to be made in these tables too.
      EXPECT_EQ(e->detail, c.error) << label;
      // Both sides become strings because the fallback to the family name has to give the
      // conditional one common type.
      EXPECT_EQ(e->id, c.id.empty() ? std::string(c.family) : std::string(c.id)) << label;
    }
  }
}

// Short name for the tables. Rows for data mode mostly leave the mode out, since data is the
// default of the options structs.
constexpr auto prg = PackMode::prg;

// An offset implies a picture: picture_offset=34 alone sets picture to true. An explicit
// picture=no wins over that in either order, so the implied value must not overwrite one that was
// given. Without an offset, the last picture entry counts, and on followed by off ends at the
// defaults.
TEST(VqOptionParser, Values) {
  // Level refusals come in two kinds. Text that is no unsigned byte ("256", "-1", "+") gets the
  // "expected integer" message, while a readable number outside 1..9, such as 0, gets the range
  // message. A plus sign and leading zeros are read, so "+007" is 7. The offset takes the full 64
  // bits: 18446744073709551615 is accepted as ~0ull, and one more is refused. Keys and mode words
  // are case-sensitive, which is why "Level" and "DATA" fail.
  run({
      {"vq", "speed", {"picture_offset=34"}, VqOptions{.picture_offset = 34, .picture = true}},
      {"vq", "speed", {"picture_offset=34", "picture=no"}, VqOptions{.picture_offset = 34, .picture = false}},
      {"vq", "speed", {"picture=no", "picture_offset=34"}, VqOptions{.picture_offset = 34, .picture = false}},
      {"vq", "size", {"picture=yes"}, VqOptions{.picture = true}},
      {"vq", "size", {"picture=on", "picture=off"}, VqOptions{}},
      {"vq", "size", {"picture_offset=18446744073709551615"}, VqOptions{.picture_offset = ~0ull, .picture = true}},
      {"vq", "size", {"level=+007", "mode=executable"}, VqOptions{.level = 7, .mode = prg}},
      {"vq", "size", {"level=05", "mode=dat"}, VqOptions{.level = 5}},
      {"vq", "size", {"level=0"}, {}, "level must be 1..=9, got 0"},
      {"vq", "size", {"level=256"}, {}, "expected integer level 1..9, got '256'"},
      {"vq", "size", {"level=-1"}, {}, "expected integer level 1..9, got '-1'"},
      {"vq", "size", {"level=+"}, {}, "expected integer level 1..9, got '+'"},
      {"vq", "size", {"mode=DATA"}, {}, "mode must be 'data' or 'prg', got 'DATA'"},
      {"vq", "size", {"Level=1"}, {}, "unknown option key 'Level'"},
      {"vq", "size", {"picture=maybe"}, {}, "expected boolean for picture, got 'maybe'"},
      {"vq", "size", {"picture_offset=18446744073709551616"}, {},
       "expected integer offset for picture_offset, got '18446744073709551616'"},
      {"vq", "size", {"picture_offset="}, {}, "expected integer offset for picture_offset, got ''"},
  });
}

// The accepted mode words differ from family to family, and these rows pin the differences. For
// example, "exe" means prg for dbug, happy, imploder and pack2 but is refused by turbo and upack,
// and "dat" means data for godpack and mcapack but is refused by dbug and pmc. Moving these
// families to one shared list of spellings would change which inputs they take.
TEST(ModeOnlyOptionParsers, SpellingsAndMessages) {
  // Some families take data alone, and acrunchy and zuul refuse prg with messages that name no
  // second mode. Where mode is given twice the last one stays, so gollum with prg and then data
  // ends at its default options. The unknown-key texts differ as well: some quote the key in
  // single quotes, happy uses double quotes and lists its valid keys.
  run({
      {"acrunchy", "1_0", {"mode=data"}, AcrunchyOptions{}},
      {"acrunchy", "1_0", {"mode=prg"}, {}, "expected mode 'data', got 'prg'"},
      {"acrunchy", "1_0", {"level=1"}, {}, "unknown option key 'level'"},
      {"dbug", "2_0", {"mode=exe"}, DbugOptions{prg}},
      {"dbug", "2_0", {"mode=dat"}, {}, "expected mode 'data' or 'prg', got 'dat'"},
      {"gollum", "2_81", {"mode=prg", "mode=data"}, GollumOptions{}},
      {"dek", "1_0", {"mode=PRG"}, {}, "expected mode 'data' or 'prg', got 'PRG'"},
      {"godpack", "0", {"mode=dat"}, GodpackOptions{}},
      {"godpack", "0", {"mode=bin"}, {}, "mode must be 'data' or 'prg'"},
      {"happy", "1_5", {"mode=exe"}, HappyOptions{prg}},
      {"happy", "1_5", {"level=1"}, {}, "unknown option \"level\"; valid keys: mode"},
      {"imploder", "4_0", {"mode=exe"}, ImploderOptions{prg}},
      {"imploder", "4_0", {"mode=PRG"}, {}, "expected mode 'data' or 'prg', got 'PRG'"},
      {"mbpack", "1_0", {"x=1"}, {}, "unknown option key 'x'"},
      {"mcapack", "1_0", {"mode=dat"}, McapackOptions{}},
      {"mcapack", "1_0", {"x=1"}, {}, "unknown option: 'x'"},
      {"multipak", "1_0", {"mode=executable"}, {}, "supported modes are 'data' and 'prg'"},
      {"pack2", "2_0", {"mode=exe"}, Pack2Options{prg}},
      {"pmc", "1_0", {"mode=dat"}, {}, "expected mode 'data' or 'prg', got 'dat'"},
      {"pompey", "1_9a", {"mode=program"}, PompeyOptions{prg}},
      {"pompey", "1_5", {"mode=exe", "mode=dat"}, PompeyOptions{}},
      {"pompey", "1_9", {"mode=executable"}, {}, "mode must be 'data' or 'prg'"},
      {"pompey", "1_5", {"level=1"}, {}, "unknown option 'level'"},
      {"rnc", "2_0", {"mode=prg"}, RncOptions{prg}},
      {"speedpak", "1_0", {"mode=prg"}, SpeedpakOptions{prg}},
      {"upack", "1_0", {"mode=exe"}, {}, "supported modes are 'data' and 'prg'"},
      {"turbo", "1_0", {"mode=exe"}, {}, "mode must be 'data' or 'prg'"},
      {"turbo", "2_0", {"depth=1"}, {}, "unknown option 'depth'"},
      {"zuul", "1_0", {"mode=prg"}, {}, "supported mode is 'data'"},
      {"superpacker", "3_0", {"mode=data"}, SuperpackerOptions{}},
      {"superpacker", "3_0", {"x=y"}, {}, "unknown option 'x'"},
  });
}

// The bounds are not the same everywhere: most families here take 1..9, upkr also takes 0, upx
// goes up to 10, and compress counts bits from 9 to 16. Defaults differ too, with 5 for exomizer
// and 6 for lpacker. A shared level reader therefore needs the range and the wording of each
// family passed in.
TEST(LevelOptionParsers, RangesAndMessages) {
  // For brieflz, 255 still fits a byte and is answered by the range message, while 256 and 300 do
  // not fit and get the integer message. With level=0 and mode=exe together, the level is what
  // gets reported, though the mode is bad as well. aplib maps words and numbers to two settings: 1
  // or fast, 9 or optimal, and nothing between, so 5 is refused. compress fills the same field
  // from bits and max-bits; "009" gives 9, 8 is out of range, and 300 is not read as a number.
  run({
      {"brieflz", "1_0", {}, BrieflzOptions{}},
      {"brieflz", "1_0", {"mode=dat"}, {}, "only 'data' and 'prg' modes are supported, got 'dat'"},
      {"brieflz", "1_0", {"level=10"}, {}, "level must be 1..=9, got 10"},
      {"brieflz", "1_0", {"level=1"}, BrieflzOptions{PackMode::data, 1}},
      {"brieflz", "1_0", {"level=3", "level=+9"}, BrieflzOptions{PackMode::data, 9}},
      {"brieflz", "1_0", {"level=009", "mode=prg"}, BrieflzOptions{prg, 9}},
      {"brieflz", "1_0", {"mode=prg", "mode=data", "level=2"}, BrieflzOptions{PackMode::data, 2}},
      {"brieflz", "1_0", {"level=0"}, {}, "level must be 1..=9, got 0"},
      {"brieflz", "1_0", {"level=255"}, {}, "level must be 1..=9, got 255"},
      {"brieflz", "1_0", {"level=x"}, {}, "expected integer level 1..9, got 'x'"},
      {"brieflz", "1_0", {"level=-1"}, {}, "expected integer level 1..9, got '-1'"},
      {"brieflz", "1_0", {"level=+"}, {}, "expected integer level 1..9, got '+'"},
      {"brieflz", "1_0", {"level="}, {}, "expected integer level 1..9, got ''"},
      {"brieflz", "1_0", {"level=300"}, {}, "expected integer level 1..9, got '300'"},
      {"brieflz", "1_0", {"level=256"}, {}, "expected integer level 1..9, got '256'"},
      {"brieflz", "1_0", {"mode=exe"}, {}, "only 'data' and 'prg' modes are supported, got 'exe'"},
      {"brieflz", "1_0", {"level=0", "mode=exe"}, {}, "level must be 1..=9, got 0"},
      {"brieflz", "1_0", {"window=1"}, {}, "unknown option key 'window'"},
      {"exomizer", "3_0", {}, ExomizerOptions{.level = 5}},
      {"exomizer", "3_0", {"mode=executable", "level=+1"}, ExomizerOptions{prg, 1}},
      {"lpacker", "1_0", {}, LpackerOptions{.level = 6}},
      {"ftlp", "2_0", {"mode=exe", "level=9"}, FtlpOptions{prg, 9}},
      {"ftlp", "2_0", {"level=1x"}, {}, "expected integer level 1..9, got '1x'"},
      {"delta", "4_0", {"mode=dat"}, DeltaOptions{}},
      {"delta", "4_0", {"mode=exe"}, {}, "only 'data' and 'prg' modes are supported, got 'exe'"},
      {"delta", "4_0", {"level=+7"}, DeltaOptions{.level = 7}},
      {"delta", "4_0", {"level=0"}, {}, "level must be 1..=9, got 0"},
      {"delta", "4_0", {"level=300"}, {}, "expected integer level 1..9, got '300'"},
      {"delta", "4_0", {"mode=prg", "level=3", "mode=data"}, DeltaOptions{.level = 3}},
      {"zx0", "1_0", {"mode=exe"}, {}, "mode must be 'data' or 'prg', got 'exe'"},
      {"zx7", "1_0", {"level=3"}, Zx7Options{.level = 3}},
      {"upkr", "1_0", {}, UpkrOptions{}},
      {"upkr", "1_0", {"level=0"}, UpkrOptions{.level = 0}},
      {"upkr", "1_0", {"level=10"}, {}, "level must be 0..=9, got 10"},
      {"upkr", "1_0", {"level=a"}, {}, "expected integer level 0..9, got 'a'"},
      {"qpac", "3_0", {"level=12"}, {}, "level 12 out of range 1..=9"},
      {"qpac", "3_0", {"level=x"}, {}, "invalid level 'x', expected 1..=9"},
      {"qpac", "3_0", {"rle=1"}, {}, "unknown option 'rle'"},
      {"nrv", "2b", {"level=x"}, {}, "invalid level integer"},
      {"nrv", "2d", {"level=10"}, {}, "level must be 1..9"},
      {"nrv", "2e", {"mode=exe"}, {}, "unknown mode 'exe'"},
      {"nrv", "2e", {"mode=prg", "level=9"}, NrvOptions{prg, 9}},
      {"pucrunch", "1_0", {"rle=no", "level=2"}, PucrunchOptions{.level = 2, .rle = false}},
      {"pucrunch", "1_0", {"rle=on"}, {}, "invalid rle value 'on', expected true/false"},
      {"pucrunch", "1_0", {"level=0"}, {}, "level 0 out of range 1..=9"},
      {"pucrunch", "1_0", {"depth=1"}, {}, "unknown option 'depth'"},
      {"upx", "1_0", {"method=nrv2e", "level=10", "mode=prg"}, UpxOptions{prg, UpxMethod::nrv2e, 10}},
      {"upx", "1_0", {"level=11"}, {}, "level must be 1..10, got 11"},
      {"upx", "1_0", {"level=x"}, {}, "expected integer level 1..10, got 'x'"},
      {"upx", "1_0", {"mode=exe"}, {}, "unknown mode 'exe', expected 'data' or 'prg'"},
      {"upx", "1_0", {"method=lzma"}, {}, "unknown method 'lzma', expected 'nrv2b', 'nrv2d', or 'nrv2e'"},
      {"aplib", "1_0", {"level=1"}, AplibOptions{.level = AplibLevel::fast}},
      {"aplib", "1_0", {"level=fast", "level=9", "mode=executable"}, AplibOptions{prg, AplibLevel::optimal}},
      {"aplib", "1_0", {"level=5"}, {}, "expected 'fast' or 'optimal', got '5'"},
      {"aplib", "1_0", {}, AplibOptions{PackMode::data, AplibLevel::optimal, 65536}},
      {"aplib", "1_0", {"mode=exe", "level=1", "mode=dat", "level=optimal"}, AplibOptions{}},
      {"aplib", "1_0", {"mode=zip"}, {}, "mode must be 'data' or 'prg', got 'zip'"},
      {"aplib", "1_0", {"window=1"}, {}, "unknown option key 'window'"},
      {"compress", "2_6_1", {"bits=+12"}, CompressOptions{.max_bits = 12}},
      {"compress", "2_6_1", {"max-bits=009", "mode=prg", "mode=data"}, CompressOptions{.max_bits = 9}},
      {"compress", "2_6_1", {"max-bits=8"}, {}, "max-bits must be between 9 and 16"},
      {"compress", "2_6_1", {"max-bits=300"}, {}, "max-bits must be an integer (9..16)"},
      {"compress", "2_6_1", {"max-bits=-9"}, {}, "max-bits must be an integer (9..16)"},
      {"compress", "2_6_1", {"mode=executable"}, {}, "supported modes are 'data' and 'prg'"},
      {"compress", "2_6_1", {"level=1"}, {}, "unknown option key"},
  });
}

// Three families share one set of rules and messages, so the same table runs for each of them and
// just the version and the type of the expected options change.
TEST(DepthOptionParsers, Range) {
  for (std::string_view family : {"escape", "stcrunch", "pov"}) {
    const std::string_view version = family == "pov" ? "1_3" : "2_0";
    // The return type is spelled out because the branches build three different structs; without
    // it the compiler could not deduce a single type for the lambda. Converting to PackOptions
    // here also keeps the kind of struct, which the comparison checks.
    auto ok = [&](PackMode mode, std::uint16_t depth) -> PackOptions {
      if (family == "escape") return EscapeOptions{mode, depth};
      if (family == "pov") return PovOptions{mode, depth};
      return StcrunchOptions{mode, depth};
    };
    // The limits are tried from both sides: 1 and 4096 pass, 0 and 4097 give the range message.
    // The twenty-digit number and -1 cannot be read as a depth at all and give the integer
    // message, so an overflow must not wrap round into a valid value.
    run({
        {family, version, {}, ok(PackMode::data, 4096)},
        {family, version, {"depth=+4096", "mode=exe"}, ok(prg, 4096)},
        {family, version, {"depth=1"}, ok(PackMode::data, 1)},
        {family, version, {"depth=4097"}, {}, "depth must be 1..=4096, got 4097"},
        {family, version, {"depth=0"}, {}, "depth must be 1..=4096, got 0"},
        {family, version, {"depth=-1"}, {}, "expected integer depth, got '-1'"},
        {family, version, {"depth=99999999999999999999"}, {}, "expected integer depth, got '99999999999999999999'"},
        {family, version, {"mode=dat"}, {}, "expected mode 'data' or 'prg', got 'dat'"},
        {family, version, {"level=1"}, {}, "unknown option key 'level'"},
    });
  }
}

// Several keys are valid only in combination, and the combination is judged after the last entry
// has been read. That is why automation accepts loader=historical ahead of mode=exe, yet refuses
// the same loader when no mode follows. Checking at the moment the loader entry is met would make
// the result depend on the order of the entries.
TEST(LoaderOptionParsers, CrossKeyChecks) {
  const auto historical = LoaderFlavour::historical;
  // Automation levels may carry an F in either case and surrounding spaces, so " f10 " is 10, but
  // a refusal quotes the text untrimmed, as in " F". Level 0 is the value for "not given"; asking
  // for F0 is an error. For bytekiller, the compression key exists in 2_0r alone, and there a
  // loader entry is refused even when the mode is bad too. jek takes "exec" but neither "exe" nor
  // "executable". The last lha row shows that an empty name replaces an earlier one.
  run({
      {"automation", "2.51", {"level=F7"}, AutomationOptions{.level = 7}},
      {"automation", "2.51", {"level= f10 "}, AutomationOptions{.level = 10}},
      {"automation", "2.51", {"level=+3"}, AutomationOptions{.level = 3}},
      {"automation", "2.51", {"level=11"}, {}, "compression level 11 is outside F1..F10"},
      {"automation", "2.51", {"level=F0"}, {}, "compression level 0 is outside F1..F10"},
      {"automation", "2.51", {"level= F"}, {}, "invalid compression level \" F\"; expected F1..F10 or 1..10"},
      {"automation", "2.51", {"mode=bin"}, {}, "mode must be data or prg"},
      {"automation", "2.51", {"loader=historical"}, {}, "loader is only valid for PRG mode"},
      {"automation", "2.51", {"loader=historical", "mode=exe"}, AutomationOptions{prg, 0, historical}},
      {"automation", "2.51", {"loader=new"}, {}, "loader must be corrected or historical"},
      {"automation", "2.51", {"x=1"}, {}, "unknown option \"x\"; valid keys: mode, level, loader"},
      {"ice", "2.40", {"relocate=no", "mode=exe"}, IceOptions{.mode = prg, .relocate = false}},
      {"ice", "2.40", {"picture=true", "mode=prg"}, {}, "picture_mode is only valid for data mode"},
      {"ice", "2.40", {"loader=corrected"}, {}, "loader is only valid for prg mode"},
      {"ice", "2.40", {"picture=on"}, {}, "picture must be true/false"},
      {"ice", "2.40", {"mode=executable"}, {}, "mode must be data or prg"},
      {"ice", "2.40", {"x=1"}, {}, "unknown option \"x\"; valid keys: loader, mode, picture, relocate"},
      {"ice", "2.40", {"mode=prg", "mode=dat"}, IceOptions{}},
      {"ice", "2.40", {"mode=prg", "picture=yes"}, {}, "picture_mode is only valid for data mode"},
      {"ice", "2.40", {"loader=historical", "mode=prg"}, IceOptions{.mode = prg, .loader = historical}},
      {"ice", "2.40", {"relocate=maybe"}, {}, "relocate must be true/false"},
      {"bytekiller", "2_0", {"mode=exe", "loader=historical"}, BytekillerOptions{prg, historical}},
      {"bytekiller", "3_0", {"loader=historical"}, {}, "loader is only valid for prg mode"},
      {"bytekiller", "3_0", {"mode=dat"}, {}, "expected mode 'data' or 'prg', got 'dat'"},
      {"bytekiller", "2_0", {"compression=max"}, {}, "unknown option key 'compression'"},
      {"bytekiller", "2_0r", {"compression=max", "mode=prg", "compression=test"},
       BytekillerOptions{.mode = prg, .compression = BytekillerCompression::test}},
      {"bytekiller", "2_0r", {"mode=bad", "loader=corrected"}, {},
       "loader selection applies only to 2.0/3.0 executable output"},
      {"bytekiller", "2_0r", {"compression=big"}, {}, "compression must be max, min or test"},
      {"sentry", "2.20", {"mode=exe", "loader=historical"}, SentryOptions{prg, historical}},
      {"sentry", "2.20", {"mode=prg", "mode=data"}, SentryOptions{}},
      {"sentry", "2.20", {"mode=Data"}, {}, "mode must be data or prg"},
      {"sentry", "2.20", {"level=1"}, {}, "unknown option \"level\"; valid keys: mode, loader"},
      {"jek", "2_0", {"mode=exec", "loader=historical"}, JekOptions{prg, historical}},
      {"jek", "2_0", {"mode=exe"}, {}, "unknown mode 'exe' (expected data or prg)"},
      {"jek", "2_0", {"mode=executable"}, {}, "unknown mode 'executable' (expected data or prg)"},
      {"jek", "2_0", {"mode=PRG"}, {}, "unknown mode 'PRG' (expected data or prg)"},
      {"jek", "2_0", {"loader=x"}, {}, "loader must be corrected or historical"},
      {"jek", "2_0", {"level=1"}, {}, "unknown option 'level'"},
      {"fourpak", "1_0", {"original=1", "mode=exe"}, FourpakOptions{prg, true}},
      {"fourpak", "1_0", {"original=yes"}, {}, "original must be true or false"},
      {"fourpak", "1_0", {"x=1"}, {}, "unknown option key"},
      {"shrinkler", "1_0", {"preset=default"}, ShrinklerOptions{}},
      {"shrinkler", "1_0", {"preset=9", "mode=executable"}, ShrinklerOptions{prg, ShrinklerPreset::extreme}},
      {"shrinkler", "1_0", {"preset=max"}, {}, "expected 'fast', 'normal', or 'extreme', got 'max'"},
      {"stonecracker", "4_04", {"version=s410"}, StonecrackerOptions{.version = StonecrackerTarget::s410}},
      {"stonecracker", "4_04", {"version=3.00", "mode=prg"}, StonecrackerOptions{prg, StonecrackerTarget::s300}},
      {"stonecracker", "4_04", {"version=S404"}, {}, "unknown stonecracker version 'S404', expected s404 or s300"},
      {"stonecracker", "4_04", {"mode=exe"}, {}, "only 'data' and 'prg' modes are supported, got 'exe'"},
      {"stonecracker", "4_04", {"level=1"}, {}, "unknown option 'level' for stonecracker"},
      {"lha", "5_0", {"method=-lh5-", "name=A.B", "name="}, LhaOptions{"-lh5-", ""}},
  });
}

// The version picks both the options struct and the set of keys: 2_3 knows nothing but method,
// while 2_1, 3_0 and 4_0 have structs of their own with mode and presentation keys. Method names
// are read with aliases and without regard to case, so "LZW" and "lsd" both work, the latter
// meaning V2.
TEST(JamOptionParsers, MethodsModesAndWindow) {
  // A numeric window needs V2 or ICE and a multiple of 8 up to that method's limit. 4384 is 548
  // steps and passes for V2; 4392 is one step more and fails, while 5504 passes for ICE. window=12
  // is no multiple of 8, 0 is below the first step, and window=8 without a method fails because
  // the default method has no numeric window. window=64 followed by max passes, so the check has
  // to look at the final value. heading=true in data mode gets the general usage message of 2_1.
  run({
      {"jam", "2_3", {"method=LZW"}, JamOptions{JamMethod::Lzw}},
      {"jam", "2_4", {"method=lsd"}, JamOptions{JamMethod::V2}},
      {"jam", "1_1", {"method=automation", "method=ice"}, JamOptions{JamMethod::Ice}},
      {"jam", "2_3", {"method=zip"}, {}, "method must be lzh, lzw, v2, autm, or ice"},
      {"jam", "2_3", {"mode=prg"}, {}, "unknown option \"mode\"; valid keys: method"},
      {"jam", "2_1", {"mode=prg", "flash=false", "speed=fast"},
       JamV21Options{.mode = prg, .fast = true, .flash = false}},
      {"jam", "2_1", {"method=lzh"}, JamV21Options{.method = JamMethod::Lzh}},
      {"jam", "2_1", {"mode=PRG"}, {}, "use mode=data/prg, method=v2, speed=slow/fast and prg-only flash/heading=true/false"},
      {"jam", "2_1", {"heading=true"}, {}, "use mode=data/prg, method=v2, speed=slow/fast and prg-only flash/heading=true/false"},
      {"jam", "3_0", {"method=v2", "mode=executable", "heading=false"},
       JamV30Options{.mode = prg, .heading = false, .method = JamMethod::V2}},
      {"jam", "3_0", {"speed=fast"}, {}, "use method=lzh/v2, mode=data/prg and prg-only flash/heading=true/false",
       "jam@3_0"},
      {"jam", "4_0", {"method=v2", "window=4384"}, JamV40Options{.window = 4384, .method = JamMethod::V2}},
      {"jam", "4_0", {"method=ice", "window=+5504"}, JamV40Options{.window = 5504, .method = JamMethod::Ice}},
      {"jam", "4_0", {"window=64", "window=max"}, JamV40Options{}},
      {"jam", "4_0", {"method=v2", "window=4392"}, {},
       "numeric window requires V2/ICE and 8-byte steps from 8 through 4384 (V2) or 5504 (ICE)", "jam@4_0"},
      {"jam", "4_0", {"method=ice", "window=12"}, {},
       "numeric window requires V2/ICE and 8-byte steps from 8 through 4384 (V2) or 5504 (ICE)", "jam@4_0"},
      {"jam", "4_0", {"method=v2", "window=0"}, {},
       "numeric window requires V2/ICE and 8-byte steps from 8 through 4384 (V2) or 5504 (ICE)", "jam@4_0"},
      {"jam", "4_0", {"window=8"}, {},
       "numeric window requires V2/ICE and 8-byte steps from 8 through 4384 (V2) or 5504 (ICE)", "jam@4_0"},
      {"jam", "4_0", {"window=big"}, {},
       "use method=lzh/lzw/v2/ice, mode=data/prg, prg-only flash/heading=true/false and window=max or a valid V2/ICE "
       "setting",
       "jam@4_0"},
      {"jam", "4_0", {"method=x"}, {}, "method must be lzh, lzw, v2, autm, or ice"},
  });
}

// The 3_0 parser of this family has its own struct and rules, apart from the mode and level parser
// that serves 1_0. A bad key or value is answered by echoing the whole entry between a fixed
// opening and a fixed ending.
TEST(IdragonV30OptionParser, Presentation) {
  // Shared ending of those refusals, kept apart because the message for the overlong line is put
  // together at run time.
  constexpr std::string_view kUnsupported =
      "; use the declared executable presentation, mode or speed options";
  // One character over the limit of 36 for a message line, to hit the refusal.
  const std::string long_line(37, 'x');
  // Exactly at the limit, and made of the last printable ASCII character, so the length bound and
  // the upper character bound are both tried by one row that must pass.
  const std::string line_36(36, '~');
  // Named, not built inside the row, because rows hold views and the string has to outlive them.
  const std::string long_text = "message1=" + long_line;
  const std::string text_36 = "message4=" + line_36;
  // The refusal repeats the overlong entry in full, without shortening it. The ending is a
  // string_view and is turned into a string so that it can be appended.
  const std::string long_error = "unsupported V3.0 option message1=" + long_line + std::string(kUnsupported);
  using Lines = std::array<std::string, 4>;
  // A colour or target that differs from the default needs a flash; 444 with background passes
  // without one because nothing differs. The colour digits run from 0 to 7, so 707 becomes 0x707
  // while 800 and 8AB are refused as unsupported before any rule across keys applies. A non-empty
  // message line switches the message on and fills the slot of its number, message4 being the
  // fourth. A later message=false drops the lines again, and an empty line in data mode changes
  // nothing. Multipart, flash and message otherwise need mode=prg.
  run({
      {"idragon", "3_0", {}, IdragonV3Options{}},
      {"idragon", "3_0", {"mode=prg", "speed=mid", "flash=eor", "flash-color=707", "flash-target=text"},
       IdragonV3Options{.mode = prg,
                        .speed = IdragonSpeed::mid,
                        .flash = IdragonFlash::eor,
                        .flash_colour = 0x707,
                        .flash_target = IdragonFlashTarget::text}},
      {"idragon", "3_0", {"mode=prg", "flash=move", "flash-color=none"},
       IdragonV3Options{.mode = prg, .flash = IdragonFlash::move, .flash_colour = std::nullopt}},
      // Colour and target are kept only with a flash; 444 and background are the defaults.
      {"idragon", "3_0", {"flash-color=123"}, {}, "flash colour/target requires an enabled flash operation"},
      {"idragon", "3_0", {"flash-target=text"}, {}, "flash colour/target requires an enabled flash operation"},
      {"idragon", "3_0", {"flash-color=444", "flash-target=background"}, IdragonV3Options{}},
      {"idragon", "3_0", {"flash-color=445"}, {}, "flash colour/target requires an enabled flash operation"},
      {"idragon", "3_0", {"flash-color=none"}, {}, "flash colour/target requires an enabled flash operation"},
      {"idragon", "3_0", {"mode=prg", "flash=or"}, IdragonV3Options{.mode = prg, .flash = IdragonFlash::or_}},
      {"idragon", "3_0", {"mode=prg", "flash=or", "flash-color=8AB"}, {},
       "unsupported V3.0 option flash-color=8AB; use the declared executable presentation, mode or speed options"},
      {"idragon", "3_0", {"flash-color=800"}, {},
       "unsupported V3.0 option flash-color=800; use the declared executable presentation, mode or speed options"},
      {"idragon", "3_0", {"mode=exe"}, {},
       "unsupported V3.0 option mode=exe; use the declared executable presentation, mode or speed options"},
      {"idragon", "3_0", {"level=5"}, {},
       "unsupported V3.0 option level=5; use the declared executable presentation, mode or speed options"},
      // Message lines.
      {"idragon", "3_0", {"mode=prg", "message1=HELLO"},
       IdragonV3Options{.mode = prg, .message = true, .message_lines = Lines{"HELLO", "", "", ""}}},
      {"idragon", "3_0", {"mode=prg", "message1=A", "message=true", "message4=B"},
       IdragonV3Options{.mode = prg, .message = true, .message_lines = Lines{"A", "", "", "B"}}},
      {"idragon", "3_0", {"mode=prg", "message1=A", "message=false"}, IdragonV3Options{.mode = prg}},
      {"idragon", "3_0", {"message2="}, IdragonV3Options{}},
      {"idragon", "3_0", {"message1="}, IdragonV3Options{}},
      {"idragon", "3_0", {"message=true"}, {}, "multipart, flash and message require mode=prg"},
      {"idragon", "3_0", {"mode=prg", text_36},
       IdragonV3Options{.mode = prg, .message = true, .message_lines = Lines{"", "", "", line_36}}},
      {"idragon", "3_0", {"mode=prg", long_text}, {}, long_error},
      {"idragon", "3_0", {"mode=prg", "message3=a\tb"}, {},
       "unsupported V3.0 option message3=a\tb; use the declared executable presentation, mode or speed options"},
      {"idragon", "3_0", {"message1=HI"}, {}, "multipart, flash and message require mode=prg"},
      {"idragon", "3_0", {"multipart=true"}, {}, "multipart, flash and message require mode=prg"},
      {"idragon", "3_0", {"flash=not"}, {}, "multipart, flash and message require mode=prg"},
  });
}

// Families whose keys are mode, level or both, plus the efficiency table of PowerPacker. The rows
// with no entries pin the default levels as numbers, from 1 for lz4 to 5 for cranker and idragon
// and 9 for others, so a changed default in a struct shows up here.
TEST(ModeAndLevelOptionParsers, SpellingsAndMessagesPerFamily) {
  // Written out in these rows to make the default mode visible beside the level, where other
  // tables leave it to the struct.
  constexpr auto data = PackMode::data;
  using Eff = std::array<std::uint8_t, 4>;
  // The efficiency list is read leniently and none of its rows is refused. For " 8 , x ,+10,300"
  // the pieces are trimmed: 8 is taken, x is no number and leaves 10, +10 is taken as 10, and 300
  // does not fit a byte and leaves 13, giving 8,10,10,13. With "1,2,3," the fourth piece is empty
  // and stays 13. Three or five pieces leave the whole table at its default. st1 has no mode in
  // its options, yet accepts mode=data and refuses prg.
  run({
      // Mode alone, the value and key unquoted.
      {"lsd", "1_2", {"mode=exe"}, LsdOptions{prg}},
      {"lsd", "1_2", {"mode=executable"}, {}, "unknown mode executable; expected data or prg"},
      {"mpack", "1_0", {"mode=dat"}, MpackOptions{data}},
      {"bapack", "1_0", {"mode=prg", "mode=data"}, BapackOptions{data}},
      {"thunder", "1_0", {"mode=Data"}, {}, "unknown mode Data; expected data or prg"},
      {"thunder", "1_0", {"level=1"}, {}, "unknown option level"},
      {"pompey", "1_9a", {"mode=program"}, PompeyOptions{prg}},
      {"pompey", "1_9a", {"level=1"}, {}, "unknown option 'level'"},
      // Data only, fixed texts.
      {"fastcrunch", "1_0", {"mode=prg"}, {}, "supported mode is 'data'"},
      {"fastcrunch", "1_0", {"mode=dat"}, FastcrunchOptions{}},
      {"abspack", "1_0", {"mode=exe"}, {}, "supported mode is 'data'"},
      {"dcsquish", "1_0", {"x=1"}, {}, "unknown option key"},
      // PowerPacker: the efficiency table is taken only whole, piece by piece.
      {"powerpacker", "2_0", {}, PowerPackerOptions{}},
      // Entries not given, or not read, keep the default table 9,10,12,13.
      {"powerpacker", "2_0", {"eff=8,9,10"}, PowerPackerOptions{data, Eff{9, 10, 12, 13}}},
      {"powerpacker", "2_0", {"eff=8,9,10,11,12"}, PowerPackerOptions{data, Eff{9, 10, 12, 13}}},
      {"powerpacker", "2_0", {"eff= 8 , x ,+10,300"}, PowerPackerOptions{data, Eff{8, 10, 10, 13}}},
      {"powerpacker", "2_0", {"eff=1,2,3,"}, PowerPackerOptions{data, Eff{1, 2, 3, 13}}},
      {"powerpacker", "2_0", {"mode=prg", "eff=255,0,-1,7"}, PowerPackerOptions{prg, Eff{255, 0, 12, 7}}},
      {"powerpacker", "2_0", {"mode=exe"}, {}, "supported modes are 'data', 'prg'"},
      {"powerpacker", "2_0", {"level=1"}, {}, "unknown option 'level'"},
      // Defaults.
      {"lz4", "1_0", {}, Lz4Options{data, 1}},
      {"doynamite", "1_0", {}, DoynamiteOptions{data, 9}},
      {"lzsa", "1_0", {}, LzsaOptions{data, 9}},
      {"st1", "1_0", {}, St1Options{9}},
      {"pampuk", "1_0", {}, PampukOptions{data, 9}},
      {"cranker", "1_0", {}, CrankerOptions{data, 5}},
      {"idragon", "1_0", {}, IdragonOptions{data, 5}},
      // Levels.
      {"lz4", "1_0", {"level=0"}, {}, "level must be 1..=9, got 0"},
      {"lz4", "1_0", {"level=+7"}, Lz4Options{data, 7}},
      {"lz4", "1_0", {"level=-1"}, {}, "expected integer level 1..9, got '-1'"},
      {"lz4", "1_0", {"level="}, {}, "expected integer level 1..9, got ''"},
      {"lz4", "1_0", {"level=256"}, {}, "expected integer level 1..9, got '256'"},
      {"lz4", "1_0", {"level=255"}, {}, "level must be 1..=9, got 255"},
      {"lz4", "1_0", {"mode=dat"}, {}, "only 'data' and 'prg' modes are supported, got 'dat'"},
      {"lz4", "1_0", {"Level=1"}, {}, "unknown option key 'Level'"},
      {"doynamite", "1_0", {"mode=prg", "level=2"}, DoynamiteOptions{prg, 2}},
      {"idragon", "1_0", {"level=12"}, {}, "level 12 out of range 1..=9"},
      {"idragon", "1_0", {"level=x"}, {}, "invalid level 'x', expected 1..=9"},
      {"idragon", "1_0", {"mode=exe", "level=9"}, IdragonOptions{prg, 9}},
      {"idragon", "1_0", {"speed=fast"}, {}, "unknown option 'speed'"},
      {"st1", "1_0", {"mode=prg"}, {}, "only 'data' mode is supported, got 'prg'"},
      {"st1", "1_0", {"mode=data", "level=3"}, St1Options{3}},
      {"st1", "1_0", {"level=10"}, {}, "level must be 1..=9, got 10"},
      {"lzsa", "1_0", {"mode=executable"}, LzsaOptions{prg, 9}},
      {"cranker", "1_0", {"mode=dat", "level=1"}, CrankerOptions{data, 1}},
      {"cranker", "1_0", {"mode=exec"}, {}, "mode must be 'data' or 'prg', got 'exec'"},
      {"pampuk", "1_0", {"mode=dat"}, {}, "expected mode 'data' or 'prg', got 'dat'"},
      {"pampuk", "1_0", {"mode=exe"}, PampukOptions{prg, 9}},
      {"pampuk", "1_0", {"mode=prg", "mode=data"}, PampukOptions{data, 9}},
  });
}

// Three families that read hexadecimal numbers, each with its own idea of prefixes, signs and
// spaces. The number readers cannot be exchanged for one another without changing what is
// accepted.
TEST(FireAtomikSpeed3OptionParsers, ValuesAndCrossKeyChecks) {
  const auto historical = LoaderFlavour::historical;
  // Fire has its own loader type with current and preceding, so the word "historical" that atomik
  // accepts is refused there.
  const auto preceding = FireLoader::preceding;
  // Fire strips "$", then "0x", then "0X", each as often as it occurs. "$$0x0x2500" gives 0x2500,
  // but "0X0x10" fails because the "0x" left over is no longer stripped. 10000 is read as hex and
  // is one past FFFF, while 100000000 exceeds 32 bits and counts as invalid. Atomik keeps
  // duplicates, since 0x22 is 34 again, and wants a sign behind the prefix. For speed3, one prefix
  // is allowed and the word must not exceed 0x777: 078 passes despite its 8 because 0x078 is
  // smaller, and 778 fails.
  run({
      // Pack-Fire offsets: hexadecimal behind any "$", "0x" and "0X" prefixes.
      {"fire", "2_01", {"offset=$2500"}, FireOptions{.offset = 0x2500}},
      {"fire", "2_01", {"offset=0x2500"}, FireOptions{.offset = 0x2500}},
      {"fire", "2_01", {"offset=$$0x0x2500"}, FireOptions{.offset = 0x2500}},
      {"fire", "2_01", {"offset= 2500"}, FireOptions{.offset = 0x2500}},
      {"fire", "2_01", {"offset=0x0X+ffff"}, FireOptions{.offset = 0xFFFF}},
      {"fire", "2_01", {"offset=5"}, FireOptions{.offset = 5}},
      {"fire", "2_01", {"offset=4"}, {}, "offset \"4\" ($0004) out of range (0005..FFFF)"},
      {"fire", "2_01", {"offset=10000"}, {}, "offset \"10000\" ($10000) out of range (0005..FFFF)"},
      {"fire", "2_01", {"offset=xyz"}, {}, "invalid hex offset \"xyz\""},
      {"fire", "2_01", {"offset=$"}, {}, "invalid hex offset \"$\""},
      {"fire", "2_01", {"offset=100000000"}, {}, "invalid hex offset \"100000000\""},
      {"fire", "2_01", {"offset=0X0x10"}, {}, "invalid hex offset \"0X0x10\""},
      {"fire", "2_01", {"loader=preceding", "mode=exe"}, FireOptions{.mode = prg, .loader = preceding}},
      {"fire", "2_01", {"loader=preceding"}, {}, "preceding loader requires mode=prg"},
      {"fire", "2_01", {"mode=prg", "loader=preceding", "mode=data"}, {}, "preceding loader requires mode=prg"},
      {"fire", "2_01", {"loader=historical"}, {}, "loader must be current or preceding"},
      {"fire", "2_01", {"mode=program"}, {}, "mode must be data or prg"},
      {"fire", "2_01", {"level=1"}, {}, "unknown option \"level\"; valid keys: mode, offset, loader"},
      // Atomik picture offsets: trimmed pieces, decimal or 0x hexadecimal.
      {"atomik", "3.5", {}, AtomikOptions{}},
      {"atomik", "3.5", {"picture_offsets=34, 0x22 ,160"}, AtomikOptions{.picture_offsets = {34, 34, 160}}},
      {"atomik", "3.5", {"picture_offsets=+1,0X+ff,4294967295"},
       AtomikOptions{.picture_offsets = {1, 255, 4294967295u}}},
      {"atomik", "3.5", {"picture_offsets=34,"}, {}, "picture_offsets contains an empty entry"},
      {"atomik", "3.5", {"picture_offsets="}, {}, "picture_offsets contains an empty entry"},
      {"atomik", "3.5", {"picture_offsets=-1"}, {}, "invalid picture offset \"-1\"; expected decimal or 0x hex u32"},
      {"atomik", "3.5", {"picture_offsets=1, 4294967296 "}, {},
       "invalid picture offset \"4294967296\"; expected decimal or 0x hex u32"},
      {"atomik", "3.5", {"picture_offsets=+0x10"}, {}, "invalid picture offset \"+0x10\"; expected decimal or 0x hex u32"},
      {"atomik", "3.5", {"picture=yes", "mode=executable"}, AtomikOptions{.mode = prg, .picture = true}},
      {"atomik", "3.5", {"picture=on"}, {}, "picture must be true/false"},
      {"atomik", "3.5", {"loader=historical"}, {}, "loader is only valid for PRG mode"},
      {"atomik", "3.5", {"loader=corrected", "mode=dat"}, {}, "loader is only valid for PRG mode"},
      {"atomik", "3.5", {"loader=historical", "mode=prg"}, AtomikOptions{.mode = prg, .loader = historical}},
      {"atomik", "3.5", {"loader=old"}, {}, "loader must be corrected or historical"},
      {"atomik", "3.5", {"x=1"}, {}, "unknown option \"x\"; valid keys: mode, picture, picture_offsets, loader"},
      // Speed Packer 3 flash: only the whole word is bounded.
      {"speed3", "3_0", {"flash=777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash=$777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash=0x0777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash=078"}, Speed3Options{.flash = 0x078}},
      // A sign after the prefix, and leading zeros past four characters.
      {"speed3", "3_0", {"flash=+777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash=0x+777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash=00777"}, Speed3Options{.flash = 0x777}},
      {"speed3", "3_0", {"flash="}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"\""},
      {"speed3", "3_0", {"flash=+"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"+\""},
      {"speed3", "3_0", {"flash=$"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"$\""},
      {"speed3", "3_0", {"flash=+0x777"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"+0x777\""},
      {"speed3", "3_0", {"flash=0X777"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"0X777\""},
      {"speed3", "3_0", {"flash=778"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"778\""},
      {"speed3", "3_0", {"flash=$$1"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"$$1\""},
      {"speed3", "3_0", {"flash= 1"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \" 1\""},
      {"speed3", "3_0", {"flash=10000"}, {}, "flash must be an ST RGB triple 000..777 in hex, got \"10000\""},
      {"speed3", "3_0", {"seq2=yes", "low_res_block=1", "mode=exe"},
       Speed3Options{.mode = prg, .seq2 = true, .low_res_block = true}},
      {"speed3", "3_0", {"seq2=on"}, {}, "seq2 must be true/false"},
      {"speed3", "3_0", {"low_res_block=2"}, {}, "low_res_block must be true/false"},
      {"speed3", "3_0", {"mode=dta"}, {}, "mode must be data or prg"},
      {"speed3", "3_0", {"level=1"}, {}, "unknown option \"level\"; valid keys: mode, seq2, low_res_block, optimal"},
  });
}

// Name, timestamp and attributes are accepted just with original=true, which in turn requires
// mode=prg and loader=historical. Both rules look at the final values: timestamp=5 followed by
// timestamp=default leaves nothing set and passes without the framing.
TEST(PfxOptionParser, MetadataAndOriginalFraming) {
  const auto historical = LoaderFlavour::historical;
  // The longest name that is accepted, built from the highest printable character, so that it
  // tries both bounds at once.
  const std::string name_231(231, '~');
  // One byte over the limit, with harmless characters, so the length is the sole reason for the
  // refusal.
  const std::string name_232 = "name=" + std::string(232, 'A');
  const std::string text_231 = "name=" + name_231;
  constexpr std::string_view kNameMessage = "name must contain at most 231 printable ASCII bytes";
  constexpr std::string_view kMetadataNumber = "metadata number must fit an unsigned 32-bit word";
  // Expected even for timestamp=0 and attributes=0: a zero that was given counts as set and is not
  // the same as leaving the key out.
  constexpr std::string_view kNeedsOriginal = "member metadata controls require original=true";
  // The original framing with the mode and loader it requires.
  auto original = [&](std::vector<std::string_view> more) {
    // The three required entries come first and the row's own follow, so a refusal in such a row
    // comes from the metadata and not from a missing mode or loader. The views point to literals,
    // so returning the vector leaves nothing dangling.
    std::vector<std::string_view> texts{"original=true", "mode=prg", "loader=historical"};
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
  };
  // What those three entries give without metadata. Rows that set a value and then "default"
  // expect exactly this, which shows that "default" removes the value.
  const PfxOptions framing{.mode = prg, .loader = historical, .original = true};
  // Applies one change to a copy, so the base stays the same for the following rows and each row
  // shows just the field it is about. The parameter is auto because every lambda passed in has its
  // own type.
  auto with = [&](auto change) {
    PfxOptions o = framing;
    change(o);
    return o;
  };
  // name=none stores an empty name, which differs from name=default, where no name is set. Names
  // are refused for a tab, for 0x7F and for bytes above ASCII. Metadata numbers are first read as
  // 32 bits and then narrowed: attributes=0x100 and 4294967295 are readable but give the one-byte
  // message, while timestamp=4294967296 is not readable. Spaces and underscores are not skipped.
  // In data mode loader=historical passes here, where ice and atomik refuse it. For the mode,
  // "exec" is known and "exe" is not.
  run({
      {"pfx", "1_8e", {}, PfxOptions{}},
      {"pfx", "1_8e", original({"name=none"}), with([](PfxOptions& o) { o.name = ""; })},
      {"pfx", "1_8e", {"name=none"}, {}, kNeedsOriginal},
      {"pfx", "1_8e", original({"name=X", "name=default"}), framing},
      {"pfx", "1_8e", original({text_231}), with([&](PfxOptions& o) { o.name = name_231; })},
      {"pfx", "1_8e", original({name_232}), {}, kNameMessage},
      {"pfx", "1_8e", original({"name=A\tB"}), {}, kNameMessage},
      {"pfx", "1_8e", original({"name=A\x7F"}), {}, kNameMessage},
      {"pfx", "1_8e", original({"name=\xC3\xA9"}), {}, kNameMessage},
      // Metadata numbers: decimal, or hexadecimal behind 0x; "default" unsets.
      {"pfx", "1_8e", original({"attributes=0xFF", "timestamp=+4294967295"}),
       with([](PfxOptions& o) { o.attributes = 0xFF;
                            // 4294967295 in decimal, the largest 32-bit value; the leading plus
                            // sign in the entry is accepted and has no effect.
                            o.timestamp = 0xFFFFFFFFu; })},
      {"pfx", "1_8e", original({"attributes=0x100"}), {}, "attributes must fit one byte"},
      {"pfx", "1_8e", original({"attributes=4294967295"}), {}, "attributes must fit one byte"},
      {"pfx", "1_8e", original({"timestamp=0X1f", "timestamp=default"}), framing},
      {"pfx", "1_8e", original({"timestamp=0x1_0"}), {}, kMetadataNumber},
      {"pfx", "1_8e", original({"timestamp=4294967296"}), {}, kMetadataNumber},
      {"pfx", "1_8e", original({"timestamp= 1"}), {}, kMetadataNumber},
      {"pfx", "1_8e", original({"timestamp="}), {}, kMetadataNumber},
      {"pfx", "1_8e", {"timestamp=0"}, {}, kNeedsOriginal},
      {"pfx", "1_8e", {"attributes=0"}, {}, kNeedsOriginal},
      {"pfx", "1_8e", {"timestamp=5", "timestamp=default"}, PfxOptions{}},
      // Mode, loader and original, and the framing's requirements.
      {"pfx", "1_8e", {"mode=exe"}, {}, "unknown mode exe; expected data or prg"},
      {"pfx", "1_8e", {"mode=exec"}, PfxOptions{.mode = prg}},
      {"pfx", "1_8e", {"mode=dat", "loader=historical"}, PfxOptions{.loader = historical}},
      {"pfx", "1_8e", {"original=yes"}, {}, "original must be true or false"},
      {"pfx", "1_8e", {"original=1", "original=0"}, PfxOptions{}},
      {"pfx", "1_8e", {"original=true", "mode=prg"}, {}, "original framing requires mode=prg and loader=historical"},
      {"pfx", "1_8e", {"original=true", "loader=historical"}, {},
       "original framing requires mode=prg and loader=historical"},
      {"pfx", "1_8e", {"loader=new"}, {}, "loader must be corrected or historical"},
      {"pfx", "1_8e", {"Mode=data"}, {}, "unknown option Mode"},
  });
}

}  // namespace
}  // namespace vq::pack
