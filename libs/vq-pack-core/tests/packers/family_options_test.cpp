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
  std::string_view family;
  std::string_view version;
  std::vector<std::string_view> texts;
  PackOptions expected{};     // when it passes
  std::string_view error{};   // the detail, when it fails
  std::string_view id{};      // the error's id when it is not the family's
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto entries = split_option_entries(c.texts);
    ASSERT_TRUE(entries);
    std::string label = std::string(c.family) + "@" + std::string(c.version) + ":";
    for (std::string_view t : c.texts) label += " " + std::string(t);
    auto r = parse_family_options(c.family, c.version, *entries);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << label << " -> " << r.error().message();
      EXPECT_EQ(*r, c.expected) << label << " gave alternative " << r->index();
    } else {
      ASSERT_FALSE(r) << label;
      const auto* e = r.error().as<pack_errors::InvalidOptions>();
      ASSERT_NE(e, nullptr) << label;
      EXPECT_EQ(e->detail, c.error) << label;
      EXPECT_EQ(e->id, c.id.empty() ? std::string(c.family) : std::string(c.id)) << label;
    }
  }
}

constexpr auto prg = PackMode::prg;

TEST(VqOptionParser, Values) {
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

TEST(ModeOnlyOptionParsers, SpellingsAndMessages) {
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

TEST(LevelOptionParsers, RangesAndMessages) {
  run({
      {"brieflz", "1_0", {}, BrieflzOptions{}},
      {"brieflz", "1_0", {"mode=dat"}, {}, "only 'data' and 'prg' modes are supported, got 'dat'"},
      {"brieflz", "1_0", {"level=10"}, {}, "level must be 1..=9, got 10"},
      {"exomizer", "3_0", {}, ExomizerOptions{.level = 5}},
      {"exomizer", "3_0", {"mode=executable", "level=+1"}, ExomizerOptions{prg, 1}},
      {"lpacker", "1_0", {}, LpackerOptions{.level = 6}},
      {"ftlp", "2_0", {"mode=exe", "level=9"}, FtlpOptions{prg, 9}},
      {"ftlp", "2_0", {"level=1x"}, {}, "expected integer level 1..9, got '1x'"},
      {"delta", "4_0", {"mode=dat"}, DeltaOptions{}},
      {"delta", "4_0", {"mode=exe"}, {}, "only 'data' and 'prg' modes are supported, got 'exe'"},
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
      {"compress", "2_6_1", {"bits=+12"}, CompressOptions{.max_bits = 12}},
      {"compress", "2_6_1", {"max-bits=009", "mode=prg", "mode=data"}, CompressOptions{.max_bits = 9}},
      {"compress", "2_6_1", {"max-bits=8"}, {}, "max-bits must be between 9 and 16"},
      {"compress", "2_6_1", {"max-bits=300"}, {}, "max-bits must be an integer (9..16)"},
      {"compress", "2_6_1", {"max-bits=-9"}, {}, "max-bits must be an integer (9..16)"},
      {"compress", "2_6_1", {"mode=executable"}, {}, "supported modes are 'data' and 'prg'"},
      {"compress", "2_6_1", {"level=1"}, {}, "unknown option key"},
  });
}

TEST(DepthOptionParsers, Range) {
  for (std::string_view family : {"escape", "stcrunch", "pov"}) {
    const std::string_view version = family == "pov" ? "1_3" : "2_0";
    auto ok = [&](PackMode mode, std::uint16_t depth) -> PackOptions {
      if (family == "escape") return EscapeOptions{mode, depth};
      if (family == "pov") return PovOptions{mode, depth};
      return StcrunchOptions{mode, depth};
    };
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

TEST(LoaderOptionParsers, CrossKeyChecks) {
  const auto historical = LoaderFlavour::historical;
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

TEST(JamOptionParsers, MethodsModesAndWindow) {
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

TEST(IdragonV30OptionParser, Presentation) {
  constexpr std::string_view kUnsupported =
      "; use the declared executable presentation, mode or speed options";
  const std::string long_line(37, 'x');
  const std::string line_36(36, '~');
  const std::string long_text = "message1=" + long_line;
  const std::string text_36 = "message4=" + line_36;
  const std::string long_error = "unsupported V3.0 option message1=" + long_line + std::string(kUnsupported);
  using Lines = std::array<std::string, 4>;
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

}  // namespace
}  // namespace vq::pack
