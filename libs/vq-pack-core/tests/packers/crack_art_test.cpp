// Crack Art pictures: the header checks, the run-length code that fills the
// screen column by column, the failures of a short code stream, and the
// version's operations behind the registry and the unpack chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/crack_art.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "codec_test_support.hpp"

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
}

}  // namespace
}  // namespace vq::pack
