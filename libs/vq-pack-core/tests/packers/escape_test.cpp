// Escape: the "ESCP" item and its token groups, the decoder's failures and
// bounds, the greedy packer (its indexed search against the scan of every
// window position, and the depth), the packed program and its loader (its
// stored image is its source assembled; programs packed around it run under
// Hatari as their originals do), and the version unit behind the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/escape/parse.hpp"
#include "vq/pack/packers/escape.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::from_hex;
using testing::text;

// Outcomes are compared as strings: bytes through text() on success, the error's debug() form on
// failure. One expected column can thus hold either kind of result, and a wrong error offset or
// detail fails just as a wrong byte does.
std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
// The offset is part of the expected error. In the data-form cases it counts from the item's first
// byte, so the first group byte is at 8 and the first token at 9.
std::string corrupt_text(std::uint64_t at, std::string_view detail) {
  return PackError(CorruptInput{at, std::string(detail)}).debug();
}
// Goes through a successful PackResult, so that the string has exactly the form err() gives for a
// decode that worked.
std::string same(std::string_view s) { return text(PackResult<ByteVec>(bytes(s))); }

// A program of `len` bytes that says its DATA holds 20 bytes, with "ESCP"
// at 318 and as much as fits of an item of the literals "abc".
ByteVec program_form(std::size_t len) {
  // The length must be at least 318: len - 318 below is unsigned, and the copy starts at 318
  // whatever the length is.
  ByteVec p = minimal_prg(static_cast<std::uint32_t>(len));
  // Offset 6 of a GEMDOS header is the size of DATA. It stays 20 whatever len is, so what identify
  // reports from it can differ from the bytes really present.
  testing::put_be32(p, 6, 20);
  const ByteVec item = from_hex("45534350 00000003 00 616263");
  // The item is 12 bytes, so 330 is the first length that holds all of it. A length of 326 keeps
  // just the 8-byte item header, and 325 cuts the last byte of N.
  std::copy(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(std::min(item.size(), len - 318)),
            p.begin() + 318);
  return p;
}

// An item is "ESCP", N as a big-endian long, then groups of one flag byte and up to eight tokens,
// read from the top bit down: 0 is a literal byte, 1 a two-byte match. The match's upper 12 bits
// are the distance less 1 and its lower 4 bits the length less 2. So 0x20 makes the third token a
// match, and 0014 copies from 2 back for 6 bytes. Decoding stops at N even inside a match: 001F
// asks for 17 bytes, but with N = 5 and two bytes written it gives 3.
TEST(EscapeDecode, Items) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"N = 0", from_hex("45534350 00000000"), "="},
      {"literals", from_hex("45534350 00000003 00 616263"), same("abc")},
      // a, b, then 2 back for 6: an overlapping copy.
      {"a match", from_hex("45534350 00000008 20 6162 0014"), same("abababab")},
      {"a match cut at N", from_hex("45534350 00000005 20 6162 001F"), same("ababa")},
      {"nine tokens: a second group", from_hex("45534350 0000000A 00 6162636465666768 80 0001"), same("abcdefghhh")},
      {"bytes after the last token", from_hex("45534350 00000002 00 6162 FFFF"), same("ab")},
      {"N > 0 and no tokens", from_hex("45534350 00000004"), corrupt_text(8, "Escape uncompressed length mismatch")},
      {"tokens run out", from_hex("45534350 00000009 00 6162636465666768"),
       corrupt_text(17, "Escape uncompressed length mismatch")},
      {"a match first", from_hex("45534350 00000004 80 0002"),
       corrupt_text(11, "Escape match offset exceeds output buffer")},
      {"a match past the output", from_hex("45534350 00000009 20 6162 0202"),
       corrupt_text(13, "Escape match offset exceeds output buffer")},
      {"a literal missing", from_hex("45534350 00000004 00 6162"),
       corrupt_text(11, "unexpected EOF in literal stream")},
      {"a match cut", from_hex("45534350 00000004 40 61 00"), corrupt_text(10, "unexpected EOF in match token")},
      // Far more than a few tokens can give, under the limit.
      {"60 MiB declared", from_hex("45534350 03C00000 00 6162"), corrupt_text(11, "unexpected EOF in literal stream")},
      {"60 MiB declared, a match", from_hex("45534350 03C00000 40 61 0010"),
       corrupt_text(12, "Escape match offset exceeds output buffer")},
      {"7 bytes", from_hex("45534350 000000"), corrupt_text(0, "Escape payload smaller than 8-byte header")},
      {"another magic", from_hex("45534351 00000000"), corrupt_text(0, "Escape invalid magic")},
  };
  // The failures report different positions. A token that is cut short gives the offset where it
  // starts, as in 40 61 00, where the match begins at 10. A distance that reaches too far gives
  // the offset after its token: 80 0002 is flagged at 8, read from 9 and 10, and refused at 11.
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_escape(c.input)), c.expected) << c.name;
    // The unpack chain identifies first: a header cut short stops there.
    const std::string chain = c.input.size() < 8 ? corrupt_text(0, "Escape header truncated") : c.expected;
    // The same inputs also go through the chain, which must pass the decoder's own error on
    // unchanged once the 8-byte header is there.
    EXPECT_EQ(err(unpack_with_format(c.input, "escape", UnpackSettings{})), chain) << c.name;
  }
}

// N is held to the limit in force before anything is reserved.
TEST(EscapeDecode, Limits) {
  // The version unit has two ways in: depack applies the default limit, and depack_limited the
  // caller's.
  const auto& version = *find_version(*find_packer_family("escape"), "2_0");
  const ByteVec item = from_hex("45534350 00000008 20 6162 0014");
  const ByteVec huge = from_hex("45534350 FFFFFFFF 20 6162 0014");
  EXPECT_EQ(err(version.depack(item)), same("abababab"));
  // One below N is refused, and the error carries the declared size first and the limit second.
  EXPECT_EQ(err(version.depack_limited(item, 7)), PackError(OutputTooLarge{8, 7}).debug());
  // N is the largest 32-bit value here. The error must name it in full, which shows that it was
  // neither narrowed nor read as negative on its way to the limit check.
  EXPECT_EQ(err(depack_escape(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "escape", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
}

// The expected items are exact bytes, so these cases pin the parse as well as the format. In
// "abXabYab" the token 0020 is 3 back for 2, and 0050 is 6 back for 2; the nearer "ab" would have
// given 0020 again. Depth 1 leaves "abababab" all literals, since its repeat is 2 back, while a
// run of nine "a" becomes one literal and a match of 8 that overlaps itself.
TEST(EscapePack, Items) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::uint16_t depth;
    ByteVec expected;
  } cases[] = {
      {"empty", {}, 4096, from_hex("45534350 00000000")},
      {"one byte", bytes("x"), 4096, from_hex("45534350 00000001 00 78")},
      {"one pair four times", bytes("abababab"), 4096, from_hex("45534350 00000008 20 6162 0014")},
      // At 6 both "ab" candidates are as long: the farther one, 6 back.
      {"the farther of equal candidates", bytes("abXabYab"), 4096,
       from_hex("45534350 00000008 14 616258 0020 59 0050")},
      // Nine tokens: the last one opens a second group.
      {"a second group", bytes("abcdefghij"), 4096, from_hex("45534350 0000000A 00 6162636465666768 00 696A")},
      {"depth 1 sees one byte back", bytes("abababab"), 1, from_hex("45534350 00000008 00 6162616261626162")},
      {"depth 1 on a run", bytes("aaaaaaaaa"), 1, from_hex("45534350 00000009 40 61 0006")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(pack_escape(c.input, c.depth)), text(PackResult<ByteVec>(c.expected))) << c.name;
  }
}

// The window: a repeat 4096 back is found, one 4097 back is not, and a
// depth narrows the window to itself.
TEST(EscapePack, Window) {
  const ByteVec block = testing::random_bytes(4096, 256, 9);
  ByteVec at_edge = block;
  // 17 bytes is the longest match a token can hold (15 + 2), and the copy starts at 4096, so its
  // source at 0 is exactly 4096 back, the farthest that 12 bits can give.
  at_edge.insert(at_edge.end(), block.begin(), block.begin() + 17);
  ByteVec past_edge = block;
  // The extra byte moves the copy to 4097 while its source stays at 0, one position outside the
  // window.
  past_edge.push_back('x');
  past_edge.insert(past_edge.end(), block.begin(), block.begin() + 17);
  // Chance matches of random bytes are a few bytes long; the copy is 15
  // bytes or more even when one of them overlaps its start.
  const auto long_copy = [](const std::vector<EscapeToken>& tokens, std::uint16_t distance) {
    return std::any_of(tokens.begin(), tokens.end(), [distance](const EscapeToken& t) {
      return t.length >= 15 && (distance == 0 || t.distance == distance);
    });
  };
  EXPECT_TRUE(long_copy(escape_parse(at_edge, 4096), 4096));
  EXPECT_FALSE(long_copy(escape_parse(past_edge, 4096), 0));
  // The same input as the first check with a depth one smaller: the limit comes from the depth
  // given, not just from what the token can hold.
  EXPECT_FALSE(long_copy(escape_parse(at_edge, 4095), 0));
  for (const std::uint16_t depth : std::initializer_list<std::uint16_t>{1, 100, 4096}) {
    for (const EscapeToken& t : escape_parse(testing::mutated_copies(9000), depth)) {
      EXPECT_LE(t.distance, depth) << depth;
    }
  }
}

// The search that tries every window position is the reference, and the default search must give
// the same tokens, not just a parse of equal size. That covers the choice between equally long
// candidates too, so an index that drops or reorders candidates shows up here.
TEST(EscapePack, IndexedSearchGivesTheReferenceTokens) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", ByteVec(corpus.begin(), corpus.begin() + std::min<std::size_t>(corpus.size(), 6000))},
      {"zeros", ByteVec(6000, 0)},
      {"four values", testing::random_bytes(6000, 4, 3)},
      {"copies with changes", testing::mutated_copies(8000)},
      {"random bytes", testing::random_bytes(5000, 256, 4)},
  };
  for (const auto& c : cases) {
    // 300 is a window that fills and slides early, between the smallest depth and the whole
    // window.
    for (const std::uint16_t depth : std::initializer_list<std::uint16_t>{1, 300, 4096}) {
      EXPECT_EQ(escape_parse(c.input, depth), escape_parse(c.input, depth, EscapeSearch::every_position))
          << c.name << " " << depth;
    }
  }
}

TEST(EscapePack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"copies with changes", testing::mutated_copies(30000)},
      {"one byte", bytes("x")},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    for (const std::uint16_t depth : std::initializer_list<std::uint16_t>{1, 4096}) {
      const auto packed = pack_escape(c.input, depth);
      ASSERT_TRUE(packed) << c.name;
      // The decoder takes no depth: distances are stored in the tokens, so an item packed at any
      // depth is read the same way.
      const auto back = depack_escape(*packed);
      ASSERT_TRUE(back) << c.name << " " << depth << ": " << back.error().debug();
      // Compared as a bool, so that a failure prints the case and the depth rather than tens of
      // thousands of bytes.
      EXPECT_TRUE(*back == c.input) << c.name << " " << depth;
    }
  }
  // A packer that gave only literals would pass every round trip above, at nine bytes for each
  // eight. This bound on the real data shows that matches are being found.
  EXPECT_LT(pack_escape(corpus)->size(), corpus.size() * 3 / 4);
}

TEST(EscapeVersion, DetectAndIdentify) {
  const auto& version = *find_version(*find_packer_family("escape"), "2_0");
  const ByteVec item = from_hex("45534350 00000008 20 6162 0014");
  // The hit carries the item's offset: 0 for a bare item, 318 for the program form below.
  EXPECT_EQ(testing::hits_text(detect_escape(item)), "escape@2_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_escape(ByteSpan(item).first(7))), "");
  // 326 bytes is the shortest program that is recognised: 318 up to the start of DATA, then the
  // 8-byte item header. Tokens are not needed for a hit.
  EXPECT_EQ(testing::hits_text(detect_escape(program_form(326))), "escape@2_0 318 0");
  EXPECT_EQ(testing::hits_text(detect_escape(program_form(325))), "");
  // The text has "ESCP" at offset 12, so this also shows that the magic is not searched for
  // through the input.
  EXPECT_EQ(testing::hits_text(detect_escape(bytes("ESCAPE, not ESCP"))), "");

  auto meta = version.identify(item);
  // The packed size leaves out the 8-byte header: 13 bytes of item give 5.
  EXPECT_EQ(testing::meta_text(meta), "2_0 packed 5 unpacked 8 header 8");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(EscapeMetadata{8, 13}));
  EXPECT_EQ(meta->family, "escape");
  EXPECT_EQ(meta->codec, "escape");
  // No magic test in the data form: 8 arbitrary bytes identify, and fail
  // to depack.
  const ByteVec arbitrary = from_hex("0102030405060708");
  // The last four bytes, 05060708, are read as N, which is 84281096. The packed size is 0, as
  // nothing follows the 8 bytes.
  EXPECT_EQ(testing::meta_text(version.identify(arbitrary)), "2_0 packed 0 unpacked 84281096 header 8");
  EXPECT_EQ(err(version.depack(arbitrary)), corrupt_text(0, "Escape invalid magic"));
  EXPECT_EQ(version.identify(ByteSpan(item).first(7)).error().debug(), corrupt_text(0, "Escape header truncated"));

  // The program form, and a program one byte short of it: plain data.
  const ByteVec program = program_form(326);
  meta = version.identify(program);
  // The packed size comes from the header's DATA field, 20 - 8 = 12, not from the 0 token bytes
  // that are there. The header is 318 + 8 = 326, and N = 3 is read from the item.
  EXPECT_EQ(testing::meta_text(meta), "2_0 packed 12 unpacked 3 header 326 prg");
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(NoPackerMetadata{}));
  EXPECT_EQ(meta->input_len, 326u);
  EXPECT_EQ(err(version.depack(program_form(330))), same("abc"));
  // The offset counts from the item, not from the file: the input ends 8 bytes into the item, with
  // N = 3 and no token to read.
  EXPECT_EQ(err(version.depack(program)), corrupt_text(8, "Escape uncompressed length mismatch"));
  // One byte shorter, the input is no longer the program form, so it is decoded as a bare item,
  // whose magic test then fails at 0.
  EXPECT_EQ(err(version.depack(program_form(325))), corrupt_text(0, "Escape invalid magic"));
  ByteVec small_data = program;
  // DATA is now smaller than the item header it should hold. The packed size stops at 0 instead of
  // wrapping to a huge unsigned number from 7 - 8.
  testing::put_be32(small_data, 6, 7);
  EXPECT_EQ(testing::meta_text(version.identify(small_data)), "2_0 packed 0 unpacked 3 header 326 prg");
  EXPECT_EQ(identify_escape_prg(program_form(325), "2_0"), std::nullopt);
}

// No file of the corpus looks like an Escape item or program.
TEST(EscapeVersion, NoFalseHitOnTheCorpus) {
  const auto root = ::vq::testing::corpus_dir();
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    EXPECT_EQ(testing::hits_text(detect_escape(*input)), "") << entry.path();
  }
  // A corpus folder that is empty or only partly there would pass the loop without testing much,
  // so a minimum number of files is asked for.
  EXPECT_GT(files, 50u);
}

// The family's own options give the mode and the depth; another family's
// the mode and the whole window; optimal parsing and a small bound are
// refused first.
TEST(EscapeVersion, PackSettings) {
  // The input has repeats, so that a depth of 1 and the whole window can give different items and
  // a depth that is ignored can be noticed.
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(400);
  // No bound is set here, so these cases can only be refused because of their options or their
  // input.
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_escape(data))},
      {"own depth", data, with(EscapeOptions{PackMode::data, 1}), text(pack_escape(data, 1))},
      {"own prg", program, with(EscapeOptions{PackMode::prg, 100}), text(pack_escape_prg(program, 100))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), text(pack_escape_prg(program, 4096))},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"2_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"prg of no program", data, with(EscapeOptions{PackMode::prg, 4096}),
       PackError(InvalidOptions{"escape", "PRG pack requires a GEMDOS executable input"}).debug()},
      {"bound 120 for 60 bytes", ByteVec(60, 'e'), PackSettings{120, PackOptions{}, false},
       text(pack_escape(ByteVec(60, 'e')))},
      {"bound 119 for 60 bytes", ByteVec(60, 'e'), PackSettings{119, PackOptions{}, false},
       PackError(OutputTooLarge{120, 119}).debug()},
  };
  // The bound is checked against a worst-case figure before packing, not against the result. For
  // 60 bytes that figure is 120, so 119 is refused, although the item itself is one literal and
  // four matches (17 + 17 + 17 + 8): 18 bytes with its header and flag byte.
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("escape", c.input, c.settings)), c.result) << c.name;
  for (const std::uint16_t depth : std::initializer_list<std::uint16_t>{1, 4096}) {
    const auto r = testing::round_trip("escape", data, data, with(EscapeOptions{PackMode::data, depth}));
    EXPECT_TRUE(r.error.empty() && r.same) << depth << ": " << r.error;
  }
}

// The stored image is a 28-byte GEMDOS header and 290 bytes of TEXT, so DATA, where the item goes,
// begins at 318. The packer may change just two places in those 318 bytes: the DATA size at 6 and
// the long at 314. The remaining bytes must reach each packed program as they are stored.
TEST(EscapeProgram, LoaderAndLayout) {
  const auto loader = escape_prg_loader();
  ASSERT_TRUE(loader) << loader.error().debug();
  ASSERT_EQ(loader->size(), 318u);
  // The 16-bit magic of a GEMDOS program is the upper half of the first long.
  EXPECT_EQ(be32_at(*loader, 0) >> 16, 0x601Au);
  EXPECT_EQ(be32_at(*loader, 2), 290u);
  EXPECT_EQ(ByteVec(loader->begin() + 6, loader->begin() + 28), ByteVec(22, 0));
  EXPECT_EQ(ByteVec(loader->begin() + 114, loader->begin() + 118), bytes("ESCP"));
  // The last long of TEXT is zero in the stored image; the packer puts the program's load
  // footprint there.
  EXPECT_EQ(be32_at(*loader, 314), 0u);

  // One program whose item comes out odd, and one even.
  bool seen_odd = false;
  bool seen_even = false;
  // The item's parity depends on the parse and cannot be set directly, so lengths are tried until
  // both an odd and an even item have been seen. The check after the loop fails if the range never
  // gives one of them.
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    const ByteVec program = minimal_prg(len);
    const auto item = pack_escape(program);
    const auto packed = pack_escape_prg(program, 4096);
    ASSERT_TRUE(item && packed) << len;
    const std::size_t pad = item->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    // After the item come a zero byte if its size is odd, which keeps DATA even, and a zero long,
    // which is an empty relocation table to GEMDOS.
    ASSERT_EQ(packed->size(), 318 + item->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    EXPECT_EQ(be32_at(p, 2), 290u);
    EXPECT_EQ(be32_at(p, 6), item->size() + pad) << len;
    // The BSS and symbol sizes, the reserved long, the flags and the last header word all stay 0.
    // A last word other than 0 would tell GEMDOS that there is no relocation table, while the file
    // does end with one.
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 314), ByteVec(loader->begin() + 28, loader->begin() + 314));
    EXPECT_EQ(be32_at(p, 314), *prg_load_footprint(program));
    EXPECT_EQ(ByteVec(p.begin() + 318, p.begin() + 318 + static_cast<std::ptrdiff_t>(item->size())), *item);
    // The pad and the relocation long are checked together as the last 4 or 5 bytes of the file.
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

// Each packed program is unpacked directly, by naming the format, and with no format named, where
// detection has to find it. All three must give the original file back byte for byte.
TEST(EscapeProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const std::string expected_program[] = {text(PackResult<ByteVec>(minimal)), text(PackResult<ByteVec>(gemdos))};
  for (int i = 0; i < 2; ++i) {
    const ByteVec& program = i == 0 ? minimal : gemdos;
    for (const std::uint16_t depth : std::initializer_list<std::uint16_t>{1, 4096}) {
      const auto packed = pack_escape_prg(program, depth);
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_escape_prg(*packed));
      const auto back = depack_escape_prg(*packed);
      // Two levels are tested: the result holds an error or an optional, and the optional is empty
      // when the input is not this program form.
      ASSERT_TRUE(back && *back);
      EXPECT_EQ(text(PackResult<ByteVec>(**back)), expected_program[i]);
      EXPECT_EQ(text(unpack_with_format(*packed, "escape", UnpackSettings{})), expected_program[i]);
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), expected_program[i]);
      const auto meta = identify_escape_prg(*packed, "2_0");
      ASSERT_TRUE(meta);
      // The size reported is DATA less the 8-byte item header, so a pad byte is counted in it when
      // the item is odd.
      EXPECT_EQ(testing::meta_text(*meta),
                fmt::format("2_0 packed {} unpacked {} header 326 prg", be32_at(*packed, 6) - 8, program.size()));
      EXPECT_EQ(meta->input_len, packed->size());
      EXPECT_EQ(testing::hits_text(detect_escape(*packed)), "escape@2_0 318 0");
    }
  }
  // A valid program that was not packed this way is not an error: the call succeeds and holds no
  // value.
  const auto not_program = depack_escape_prg(minimal);
  ASSERT_TRUE(not_program);
  EXPECT_FALSE(not_program->has_value());
  const std::string refused =
      PackError(InvalidOptions{"escape", "PRG pack requires a GEMDOS executable input"}).debug();
  // These 31 bytes are long enough for a 28-byte GEMDOS header but lack its magic; the next input
  // has the magic but is one byte short of a header.
  EXPECT_EQ(err(pack_escape_prg(bytes("not a program at all, just text"), 4096)), refused);
  EXPECT_EQ(err(pack_escape_prg(ByteVec(minimal.begin(), minimal.begin() + 27), 4096)), refused);
}

TEST(EscapeLoader, StoredImageIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/escape/loaders";
  // One source is compared below, so a second one in the folder must fail here instead of going
  // unchecked.
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "escape.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 318u);
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(escape_prg_loader())) << "run scripts/build-loaders";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, an item that
// declares more than its tokens give and a match from before the output
// must not run the program.
TEST(EscapeLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  // The ASSERT inside returns from the lambda alone, so a program that fails to pack is reported
  // and left out while the others still run.
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG", pack_escape_prg(minimal, 4096));
  add("MINIMAL.PRG depth 1", pack_escape_prg(minimal, 1));
  add("GEMDOS.PRG", pack_escape_prg(gemdos, 4096));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_escape_prg(hatari_testing::hatari_check_program(scratch, false), 4096));
  add("check with an odd relocation stream",
      pack_escape_prg(hatari_testing::hatari_check_program(scratch, true), 4096));
  const auto packed = pack_escape_prg(minimal, 4096);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  // 16 MiB is the whole 24-bit address space of the 68000, so no amount of installed memory can
  // meet it.
  testing::put_be32(huge, 314, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  // 322 is the item's N (318 + 4). The footprint at 314 grows by the same 40, so the two stay in
  // step and it is the tokens that fall short.
  testing::put_be32(longer, 322, be32_at(longer, 322) + 40);
  testing::put_be32(longer, 314, be32_at(longer, 314) + 40);
  add("item declares more than its tokens", longer);
  ByteVec early = *packed;
  // 326 is the first flag byte. A GEMDOS program starts with 60 1A, which the packer stored as two
  // literals; with the top bit set they are read as one match, 0x601 + 1 = 1538 back for 10 + 2 =
  // 12, while nothing has been written yet.
  early[326] = 0x80;  // the first token a match, from before the output
  add("match before the output", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
