// Crack Art pictures: the header checks, the run-length code that fills the
// screen column by column, the failures of a short code stream, and the
// version's operations behind the registry and the unpack chain; the
// packer's codes, steps and pictures, and the Degas converter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/crack_art.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::text;

constexpr std::uint8_t kCaEsc = 0xE5;
constexpr std::uint8_t kCaDef = 0x3C;

// A Crack Art file: the header of `resolution` with a palette of 0x80 +
// index bytes, the escape and default bytes, the stored stride word, and the
// code stream.
ByteVec ca_file(std::uint8_t resolution, std::uint16_t stride_word, const ByteVec& stream) {
  ByteVec f = {'C', 'A', 1, resolution};
  const std::size_t palette = resolution == 0 ? 32 : resolution == 1 ? 8 : 0;
  for (std::size_t i = 0; i < palette; ++i) f.push_back(static_cast<std::uint8_t>(0x80 + i));
  f.insert(f.end(), {kCaEsc, kCaDef, static_cast<std::uint8_t>(stride_word >> 8),
                     static_cast<std::uint8_t>(stride_word)});
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

// The value of the k-th literal of a plain literal stream: never the escape.
std::uint8_t ca_literal(std::size_t k) { return static_cast<std::uint8_t>(k % 229); }

ByteVec ca_literals(std::size_t count) {
  ByteVec s;
  for (std::size_t k = 0; k < count; ++k) s.push_back(ca_literal(k));
  return s;
}

// The screen as "value@position" for the positions whose byte differs from
// `background`, for small differences.
std::string ca_marks(const ByteVec& screen, std::uint8_t background) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == background) continue;
    if (!out.empty()) out += " ";
    out += fmt::format("{:02X}@{}", screen[i], i);
  }
  return out;
}

TEST(CrackArtTest, TheStrideLaysOutColumnsOfTheScreen) {
  struct Case {
    std::uint16_t stride_word;
    std::size_t stride;  // what the decoder must use
  };
  // 0x8000 + 160: only the low 15 bits count. 7 does not divide 32000: its
  // columns are 4572 and 4571 bytes long.
  for (const Case c : {Case{1, 1}, Case{160, 160}, Case{0x8000 + 160, 160}, Case{7, 7}, Case{32000, 32000}}) {
    const auto out = depack_crack_art(ca_file(2, c.stride_word, ca_literals(32000)));
    ASSERT_TRUE(out) << c.stride_word << ": " << out.error().debug();
    ASSERT_EQ(out->size(), 32000u);
    std::size_t k = 0;
    std::size_t wrong = 0;
    for (std::size_t column = 0; column < c.stride; ++column) {
      for (std::size_t at = column; at < 32000; at += c.stride) wrong += (*out)[at] != ca_literal(k++);
    }
    EXPECT_EQ(k, 32000u) << c.stride_word;
    EXPECT_EQ(wrong, 0u) << c.stride_word;
  }
  // Stride 160: the 201st byte starts column 1.
  const auto out = depack_crack_art(ca_file(0, 160, ca_literals(32000)));
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[160 * 199], ca_literal(199));
  EXPECT_EQ((*out)[1], ca_literal(200));
}

TEST(CrackArtTest, TokensWriteTheirRuns) {
  const std::uint8_t e = kCaEsc;
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::string marks;  // the bytes other than the default byte, in screen order (stride 1)
  };
  const std::vector<Case> cases = {
      {"ESC 2 0 first: all default", {e, 2, 0}, ""},
      {"ESC ESC writes the escape", {e, e, e, 2, 0}, "E5@0"},
      {"ESC 3 v: v four times", {e, 3, 7, e, 2, 0}, "07@0 07@1 07@2 07@3"},
      {"ESC 0 n v: n + 1 times", {e, 0, 1, 9, e, 0, 0, 8, e, 2, 0}, "09@0 09@1 08@2"},
      {"ESC 1 h l v: h x 256 + l + 1 times", {e, 1, 1, 0, 5, 6, e, 2, 0},
       [] {
         std::string s;
         for (int i = 0; i < 257; ++i) s += fmt::format("{}05@{}", i == 0 ? "" : " ", i);
         return s + " 06@257";
       }()},
      {"ESC 2 h l: default h x 256 + l + 1 times", {4, e, 2, 1, 1, 4, e, 2, 0}, "04@0 04@259"},
      {"ESC c v with c = 255: 256 times, then one more", {e, 255, 1, 2, e, 2, 0},
       [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += fmt::format("{}01@{}", i == 0 ? "" : " ", i);
         return s + " 02@256";
       }()},
  };
  for (const Case& c : cases) {
    const auto out = depack_crack_art(ca_file(1, 1, c.stream));
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_EQ(ca_marks(*out, kCaDef), c.marks) << c.name;
  }
}

TEST(CrackArtTest, ADoubledEscapeOfOneIsTheEscapeNotALongRun) {
  ByteVec file = ca_file(2, 1, {1, 1, 1, 0, 2, 9, 1, 2, 0});
  file[4] = 1;  // the escape byte: the code of a long run
  const auto out = depack_crack_art(file);
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(ca_marks(*out, kCaDef), "01@0 09@1 09@2 09@3");
}

TEST(CrackArtTest, ARunIsCutWhereTheScreenFillsAndTheRestIsIgnored) {
  // 31990 literals, then a run of 65536 bytes: ten of them fit; the escape
  // after it would need more bytes, but decoding has ended.
  ByteVec stream = ca_literals(31990);
  stream.insert(stream.end(), {kCaEsc, 1, 0xFF, 0xFF, 0x77, kCaEsc});
  const auto out = depack_crack_art(ca_file(2, 160, stream));
  ASSERT_TRUE(out) << out.error().debug();
  ASSERT_EQ(out->size(), 32000u);
  // The last ten positions of a stride-160 fill: the bottom of column 159.
  for (std::size_t row = 190; row < 200; ++row) EXPECT_EQ((*out)[row * 160 + 159], 0x77) << row;
  EXPECT_EQ((*out)[189 * 160 + 159], ca_literal(31989));
}

TEST(CrackArtTest, ACodeStreamThatEndsEarlyNamesTheMissingByte) {
  const std::uint8_t e = kCaEsc;
  const auto ran_out = [](std::uint64_t at) {
    return PackError(CorruptInput{at, "code stream ran out before the screen filled"}).debug();
  };
  struct Case {
    ByteVec stream;
    std::uint64_t missing;
  };
  for (const Case& c : {Case{{}, 0}, Case{{1, 2, 3}, 3}, Case{{e}, 1}, Case{{e, 0, 5}, 3}, Case{{e, 1, 0, 0}, 4},
                        Case{{e, 2, 1}, 3}, Case{{e, 9}, 2}, Case{{5, e, 0}, 3}}) {
    EXPECT_EQ(text(depack_crack_art(ca_file(2, 1, c.stream))), ran_out(c.missing)) << c.missing;
  }
}

TEST(CrackArtTest, HeaderChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string layout;  // "resolution header-length", or "invalid"
  };
  ByteVec uncompressed = ca_file(2, 1, {});
  uncompressed[2] = 0;
  ByteVec magic = ca_file(2, 1, {});
  magic[1] = 'B';
  ByteVec short_palette = ca_file(0, 1, {});
  short_palette.pop_back();
  const std::vector<Case> cases = {
      {"resolution 0", ca_file(0, 1, {}), "0 40"},
      {"resolution 1", ca_file(1, 1, {}), "1 16"},
      {"resolution 2: no palette", ca_file(2, 1, {}), "2 8"},
      {"resolution 3", ca_file(3, 1, {}), "invalid"},
      {"stride 0", ca_file(2, 0, {}), "invalid"},
      {"stride 0x8000: 0 in 15 bits", ca_file(2, 0x8000, {}), "invalid"},
      {"stride 32001", ca_file(2, 32001, {}), "invalid"},
      {"header one byte short", short_palette, "invalid"},
      {"not compressed", uncompressed, "invalid"},
      {"wrong magic", magic, "invalid"},
      {"three bytes", {'C', 'A', 1}, "invalid"},
  };
  for (const Case& c : cases) {
    const auto layout = crack_art_layout(c.input);
    EXPECT_EQ(layout ? fmt::format("{} {}", layout->resolution, layout->header_len) : "invalid", c.layout) << c.name;
    EXPECT_EQ(is_crack_art(c.input), layout.has_value()) << c.name;
    if (!layout) {
      EXPECT_EQ(depack_crack_art(c.input).error(), PackError(UnknownFormat{})) << c.name;
      EXPECT_EQ(identify_crack_art(c.input).error(), PackError(UnknownFormat{})) << c.name;
    }
  }
  const ByteVec file = ca_file(1, 0x80A0, {kCaEsc, 2, 0, 0x99});
  const auto h = parse_crack_art_header(file);
  ASSERT_TRUE(h);
  EXPECT_EQ(ByteVec(h->palette.begin(), h->palette.end()),
            ByteVec({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}));
  EXPECT_EQ(ByteVec(h->stream.begin(), h->stream.end()), ByteVec({kCaEsc, 2, 0, 0x99}));
  EXPECT_EQ(h->stride, 160);
  EXPECT_EQ(h->resolution, 1);
  EXPECT_EQ(h->escape, kCaEsc);
  EXPECT_EQ(h->fill, kCaDef);
}

TEST(CrackArtTest, VersionOperations) {
  const ByteVec file = ca_file(0, 160, {kCaEsc, 2, 0});
  const auto resolved = lookup_packer_version("crack_art@ca1");
  ASSERT_TRUE(resolved);
  const PackerVersion& v = *resolved->version;
  EXPECT_EQ(v.version_id(), "1_0");
  EXPECT_EQ(std::vector<std::string_view>(v.aliases().begin(), v.aliases().end()),
            (std::vector<std::string_view>{"1", "1.0", "ca1", "ca"}));

  const auto m = v.identify(file);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(testing::meta_text(m), fmt::format("1_0 packed {} unpacked 32000 header 40", file.size()));
  EXPECT_EQ(m->family, "crack_art");
  EXPECT_EQ(m->codec, "crack_art");
  EXPECT_EQ(m->input_len, file.size());
  EXPECT_FALSE(m->is_program);

  const ByteVec all_default(32000, kCaDef);
  // The limit of the plain depack slot is not the codec's business.
  EXPECT_EQ(v.depack_limited(file, 10), PackResult<ByteVec>(all_default));
  EXPECT_EQ(v.depack(file), PackResult<ByteVec>(all_default));

  // The entries: the screen's 32000 bytes against the caller's limit, before
  // any decoding (the stream below is broken).
  const ByteVec broken = ca_file(0, 160, {kCaEsc});
  struct EntryCase {
    std::optional<std::uint64_t> limit;
    ByteVec input;
    std::string result;
  };
  const std::vector<EntryCase> entries = {
      {std::nullopt, file, text(PackResult<ByteVec>(all_default))},
      {32000, file, text(PackResult<ByteVec>(all_default))},
      {31999, broken, PackError(OutputTooLarge{32000, 31999}).debug()},
      {32000, broken, PackError(CorruptInput{1, "code stream ran out before the screen filled"}).debug()},
      {32000, ByteVec{'C', 'A', 1, 3}, PackError(UnknownFormat{}).debug()},
  };
  for (const EntryCase& c : entries) {
    const UnpackSettings s{c.limit, PackOptions{}, false};
    EXPECT_EQ(text(v.depack_explicit(c.input, s)), c.result) << c.limit.value_or(0);
    EXPECT_EQ(text(v.depack_detected(c.input, s)), c.result) << c.limit.value_or(0);
  }
  // A named format through the unpack chain.
  EXPECT_EQ(unpack_with_format(file, "crack_art", UnpackSettings{}), PackResult<ByteVec>(all_default));
}

TEST(CrackArtTest, PackSettingsAreCheckedBeforePacking) {
  const auto resolved = lookup_packer_version("crack_art");
  ASSERT_TRUE(resolved);
  const PackerVersion& v = *resolved->version;
  const ByteVec degas(32034, 0);
  // The optimal refusal comes before the limit; the bound is twice the input.
  EXPECT_EQ(v.pack_with_settings(degas, PackSettings{10, PackOptions{}, true}).error(),
            PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}));
  EXPECT_EQ(v.pack_with_settings(degas, PackSettings{64067, PackOptions{}, false}).error(),
            PackError(OutputTooLarge{64068, 64067}));
  EXPECT_EQ(v.pack_with_settings(ByteVec(3, 0), PackSettings{99, PackOptions{}, false}).error(),
            PackError(OutputTooLarge{100, 99}));
  // Within the bound, the settings reach the packer.
  const auto within = v.pack_with_settings(degas, PackSettings{64068, PackOptions{}, false});
  EXPECT_TRUE(within || (!within.error().is<OutputTooLarge>() && !within.error().is<InvalidOptions>()))
      << within.error().debug();
  EXPECT_EQ(within, pack_crack_art(degas));
  EXPECT_EQ(v.pack(degas, PackSettings{}), pack_crack_art(degas));
}

// A screen of `background` with the given bytes set.
ByteVec ca_screen(std::uint8_t background, std::initializer_list<std::pair<std::size_t, std::uint8_t>> marks) {
  ByteVec screen(32000, background);
  for (const auto& [at, v] : marks) screen[at] = v;
  return screen;
}

// A screen of `background` with `count` bytes of `v` from position `at`.
ByteVec ca_run_screen(std::uint8_t background, std::size_t at, std::size_t count, std::uint8_t v) {
  ByteVec screen(32000, background);
  std::fill_n(screen.begin() + static_cast<std::ptrdiff_t>(at), count, v);
  return screen;
}

std::string ca_hex(const PackResult<ByteVec>& r) {
  if (!r) return r.error().debug();
  std::string s;
  for (const std::uint8_t b : *r) s += fmt::format("{:02X}", b);
  return s;
}

TEST(CrackArtPack, StreamTokens) {
  // Escape 0xE5, fill 0x3C (kCaEsc, kCaDef) unless a case says otherwise.
  struct Case {
    std::string_view name;
    ByteVec screen;
    std::uint16_t step;
    std::string stream;
    std::uint8_t escape = kCaEsc;
  };
  ByteVec tail_run(32000, 0x3C);
  std::fill(tail_run.end() - 300, tail_run.end(), 0x07);
  const std::vector<Case> cases = {
      {"one value: fill to the end", ByteVec(32000, kCaDef), 1, "E50200"},
      {"run 4", ca_run_screen(kCaDef, 0, 4, 7), 1, "E50307E50200"},
      {"run 3: literals", ca_run_screen(kCaDef, 0, 3, 7), 1, "070707E50200"},
      {"run 256", ca_run_screen(kCaDef, 0, 256, 7), 1, "E5FF07E50200"},
      {"run 256 with escape 255", ca_run_screen(kCaDef, 0, 256, 7), 1, "FF00FF07FF0200", 0xFF},
      {"run 257", ca_run_screen(kCaDef, 0, 257, 7), 1, "E5010100" "07E50200"},
      {"run 300", ca_run_screen(kCaDef, 0, 300, 7), 1, "E501012B07E50200"},
      {"fill run 257 before another byte", ca_run_screen(kCaDef, 257, 1, 7), 1, "E5020100" "07E50200"},
      {"fill run 256 before another byte", ca_run_screen(kCaDef, 256, 1, 7), 1, "E5FF3C07E50200"},
      {"run 4 with escape 3", ca_run_screen(kCaDef, 0, 4, 7), 1, "0300030703" "0200", 3},
      {"the escape as a literal", ca_screen(kCaDef, {{0, kCaEsc}}), 1, "E5E5E50200"},
      {"a run of the escape", ca_run_screen(kCaDef, 0, 5, kCaEsc), 1, "E504E5E50200"},
      // The fill code ends the stream even for a single byte.
      {"the last byte alone is fill", ca_screen(7, {{31999, kCaDef}}), 1, "E5017CFE07" "E50200"},
      {"the screen ends on another byte", tail_run, 1, "E5027BD3" "E501012B07"},
      // Step 160: the bottom of column 0 and the top of column 1 make one
      // run of four.
      {"a run across two columns", ca_screen(kCaDef, {{160 * 198, 9}, {160 * 199, 9}, {1, 9}, {161, 9}}), 160,
       "E5C53C" "E50309" "E50200"},
  };
  for (const Case& c : cases) {
    const auto stream = encode_crack_art_stream(c.screen, c.escape, kCaDef, c.step);
    EXPECT_EQ(ca_hex(stream), c.stream) << c.name;
    if (!stream) continue;
    ByteVec file = ca_file(2, c.step, *stream);
    file[4] = c.escape;
    EXPECT_EQ(depack_crack_art(file), PackResult<ByteVec>(c.screen)) << c.name;
  }
}

TEST(CrackArtPack, StreamArgumentsAreChecked) {
  const ByteVec screen(32000, 0);
  struct Case {
    ByteSpan screen;
    std::uint8_t escape;
    std::uint16_t step;
    std::string error;
  };
  const ByteVec short_screen(31999, 0);
  const Case cases[] = {
      {short_screen, 0xE5, 1, "a Crack Art screen is 32000 bytes, got 31999"},
      {screen, 0xE5, 0, "a Crack Art column step lies from 1 to 32000, got 0"},
      {screen, 0xE5, 32001, "a Crack Art column step lies from 1 to 32000, got 32001"},
      {screen, 2, 1, "a Crack Art escape byte lies from 3 to 255, got 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_crack_art_stream(c.screen, c.escape, 0, c.step).error(), PackError(PackFailed{c.error}))
        << c.error;
  }
  EXPECT_EQ(ca_hex(encode_crack_art_stream(screen, 0xE5, 0, 32000)), "E50200");
}

TEST(CrackArtPack, EscapeAndFillChoice) {
  struct Case {
    std::string_view name;
    ByteVec bytes;
    CrackArtCodes codes;
  };
  ByteVec each_once;
  for (unsigned v = 0; v < 256; ++v) each_once.push_back(static_cast<std::uint8_t>(v));
  ByteVec from_three;  // 3..255 once each, 255 and 254 twice: 0, 1 and 2 never appear
  for (unsigned v = 3; v < 256; ++v) from_three.push_back(static_cast<std::uint8_t>(v));
  from_three.insert(from_three.end(), {255, 254});
  const std::vector<Case> cases = {
      {"zeros", ByteVec(32000, 0), {255, 0}},
      {"nothing", {}, {255, 0}},
      {"each value once, 7 twice", [&] { ByteVec b = each_once; b.push_back(7); return b; }(), {255, 7}},
      {"fill ties: the lowest", {9, 9, 4, 4, 200}, {255, 4}},
      {"escape ties: the highest, never below 3", from_three, {253, 254}},
      {"escape: the rarest value", [&] { ByteVec b = each_once; b.erase(b.begin() + 0x40); return b; }(), {0x40, 0}},
      {"fill may be 0 to 2", {1, 1, 2}, {255, 1}},
  };
  for (const Case& c : cases) {
    const CrackArtCodes got = choose_crack_art_codes(c.bytes);
    EXPECT_EQ(fmt::format("{} {}", got.escape, got.fill), fmt::format("{} {}", c.codes.escape, c.codes.fill))
        << c.name;
  }
}

// The header of a packed picture: magic, resolution, the palette kept, the
// codes and the step, as text, followed by the stream.
std::string ca_expected_file(std::uint8_t resolution, const ByteVec& palette, std::uint8_t escape, std::uint8_t fill,
                             std::uint16_t step, std::string_view stream) {
  ByteVec head = {'C', 'A', 1, resolution};
  head.insert(head.end(), palette.begin(), palette.end());
  head.insert(head.end(), {escape, fill, static_cast<std::uint8_t>(step >> 8), static_cast<std::uint8_t>(step)});
  return ca_hex(head) + std::string(stream);
}

TEST(CrackArtPack, PicturesAndSteps) {
  ByteVec degas(32034, 0);
  for (std::size_t i = 0; i < 32; ++i) degas[2 + i] = static_cast<std::uint8_t>(0xA0 + i);
  std::fill(degas.begin() + 34, degas.end(), 0x42);
  const auto degas_of = [&degas](std::uint8_t resolution) {
    ByteVec d = degas;
    d[1] = resolution;
    return d;
  };
  const ByteVec palette(degas.begin() + 2, degas.begin() + 34);
  // Rows of one value each, a different one a row: only step 1 walks
  // along them. The last row is not the fill, so no fill code ends it.
  ByteVec rows(32000);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i / 160);
  std::string rows_stream;
  for (unsigned r = 0; r < 200; ++r) rows_stream += fmt::format("FF9F{:02X}", r);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string file;
  };
  const std::vector<Case> cases = {
      // Every step gives the same three bytes: the first step tried stays.
      {"one value, raw screen", ByteVec(32000, 0x42), ca_expected_file(0, ByteVec(32, 0), 255, 0x42, 160, "FF0200")},
      {"Degas, low resolution", degas_of(0), ca_expected_file(0, palette, 255, 0x42, 160, "FF0200")},
      {"Degas, medium resolution", degas_of(1),
       ca_expected_file(1, ByteVec(palette.begin(), palette.begin() + 8), 255, 0x42, 160, "FF0200")},
      {"Degas, high resolution", degas_of(2), ca_expected_file(2, {}, 255, 0x42, 160, "FF0200")},
      {"rows: step 1", rows, ca_expected_file(0, ByteVec(32, 0), 255, 0, 1, rows_stream)},
      // One byte at 400: 7 bytes for steps 8, 80, 2 and 4 (a fill run of
      // 50, 5, 200 or 100 before it), 8 for 160 and 1: the first of the
      // shortest in the order 160, 8, 80, 1, 2, 4 wins.
      {"one byte at 400: step 8", ca_screen(0, {{400, 9}}),
       ca_expected_file(0, ByteVec(32, 0), 255, 0, 8, "FF3100" "09FF0200")},
  };
  for (const Case& c : cases) {
    const auto file = pack_crack_art(c.input);
    EXPECT_EQ(ca_hex(file), c.file) << c.name;
    if (!file) continue;
    const ByteSpan screen = ByteSpan(c.input).last(32000);
    EXPECT_EQ(depack_crack_art(*file), PackResult<ByteVec>(ByteVec(screen.begin(), screen.end()))) << c.name;
  }
}

TEST(CrackArtPack, InputsThatAreNotPictures) {
  ByteVec res256(32034, 0);
  res256[0] = 1;
  ByteVec res3(32034, 0);
  res3[1] = 3;
  struct Case {
    ByteVec input;
    std::string error;
  };
  const auto size_error = [](std::size_t n) {
    return fmt::format("a Crack Art picture input is 32000 bytes (a raw screen) or 32034 bytes (a Degas picture), "
                       "got {}",
                       n);
  };
  const std::vector<Case> cases = {
      {res256, "a Degas picture's resolution word must be 0, 1 or 2, got 256"},
      {res3, "a Degas picture's resolution word must be 0, 1 or 2, got 3"},
      {ByteVec(31999, 0), size_error(31999)},
      {ByteVec(32001, 0), size_error(32001)},
      {ByteVec(32033, 0), size_error(32033)},
      {{}, size_error(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_crack_art(c.input).error(), PackError(PackFailed{c.error})) << c.error;
  }
  // A NEOchrome picture (128-byte header and the screen) is neither.
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 32128u);
  EXPECT_EQ(pack_crack_art(neo).error(), PackError(PackFailed{size_error(32128)}));
}

TEST(CrackArtPack, DegasConverter) {
  const ByteVec low = ca_file(0, 160, {kCaEsc, 2, 0});
  ByteVec low_degas(34, 0);
  for (std::size_t i = 0; i < 32; ++i) low_degas[2 + i] = static_cast<std::uint8_t>(0x80 + i);
  low_degas.resize(32034, kCaDef);
  // Medium: four colour words kept, the rest of the palette zeros; high:
  // no palette at all.
  ByteVec medium_degas(32034, 0);
  medium_degas[1] = 1;
  for (std::size_t i = 0; i < 8; ++i) medium_degas[2 + i] = static_cast<std::uint8_t>(0x80 + i);
  std::fill(medium_degas.begin() + 34, medium_degas.end(), kCaDef);
  ByteVec high_degas(32034, kCaDef);
  std::fill_n(high_degas.begin(), 34, 0);
  high_degas[1] = 2;
  high_degas[34] = 5;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"low", low, text(PackResult<ByteVec>(low_degas))},
      {"medium", ca_file(1, 1, {kCaEsc, 2, 0}), text(PackResult<ByteVec>(medium_degas))},
      {"high", ca_file(2, 1, {5, kCaEsc, 2, 0}), text(PackResult<ByteVec>(high_degas))},
      {"resolution 3", ByteVec{'C', 'A', 1, 3, 0, 0, 0, 1}, PackError(UnknownFormat{}).debug()},
      {"step 0", ca_file(2, 0, {kCaEsc, 2, 0}), PackError(UnknownFormat{}).debug()},
      {"header cut short", ByteVec(low.begin(), low.begin() + 39), PackError(UnknownFormat{}).debug()},
      {"the stream ends early", ca_file(1, 1, {kCaEsc, 0}),
       PackError(CorruptInput{2, "code stream ran out before the screen filled"}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_crack_art_degas(c.input)), c.result) << c.name;
}

// Real and made-up screens through the packer and back: the screen comes
// out of the decoder, and a low-resolution Degas picture out of the
// converter whole.
TEST(CrackArtPack, RoundTrips) {
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 32128u);
  // The NEOchrome picture's screen, and as a Degas picture with its own
  // resolution word and palette.
  const ByteVec neo_screen(neo.begin() + 128, neo.end());
  ByteVec neo_degas(neo.begin() + 2, neo.begin() + 36);
  neo_degas.insert(neo_degas.end(), neo_screen.begin(), neo_screen.end());
  ASSERT_EQ(neo_degas[0] << 8 | neo_degas[1], 0);
  std::mt19937 rng(245);
  ByteVec noise(32000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  // Runs of every length from 1 to 400 of a few values, the fill among them.
  ByteVec runs;
  for (std::size_t n = 1; runs.size() < 32000; ++n) {
    runs.insert(runs.end(), n % 400 + 1, static_cast<std::uint8_t>(n % 5 == 0 ? 0 : rng() % 4));
  }
  runs.resize(32000);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t most;  // the largest file the input may give
  };
  const std::vector<Case> cases = {
      // 1,641 bytes when this was written: a twentieth of the screen.
      {"test_neo.raw screen", neo_screen, 2000},
      {"test_neo.raw as Degas", neo_degas, 2000},
      {"random bytes", noise, 40 + 32000 + 32000 / 200},
      {"runs", runs, 4000},
      {"zeros", ByteVec(32000, 0), 43},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip("crack_art", c.input, ByteSpan(c.input).last(32000));
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.same) << c.name;
    EXPECT_LE(r.packed.size(), c.most) << c.name;
    if (c.input.size() == 32034) {
      EXPECT_EQ(depack_crack_art_degas(r.packed), PackResult<ByteVec>(c.input)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vq::pack
