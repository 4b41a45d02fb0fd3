// DEK Packer: the "DEK!" bit stream read from hand-made tokens, its failures
// and bounds, the encoder against the plain search over every distance, the
// packed program and its loader (its stored text is its source assembled;
// programs packed around it run under Hatari as their originals do), and
// the version unit behind the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/dek.hpp"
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

// A good result becomes its byte text and a failure its debug text, so one string comparison in a
// case table covers both outcomes.
std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
// Expected bytes are wrapped as a result and go through the same formatter as the actual ones, so
// both sides of a comparison have one notation.
std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }
std::string corrupt_at(std::uint64_t at, std::string_view detail) {
  return PackError(CorruptInput{at, std::string(detail)}).debug();
}

// Writes tokens bit by bit, highest bit first, with the codes of the format
// as its description gives them.
class DekStream {
 public:
  // Appends the low `n` bits of `v`, starting with bit n - 1. A new zero byte is added whenever
  // the bit count reaches a multiple of 8, so the unused low bits of the last byte stay 0. A
  // literal 0xC3 is the bits 0 11000011 and comes out as 61 80.
  DekStream& bits(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ % 8 == 0) out_.push_back(0);
      // The bit count modulo 8 picks the place: bit 0 of the stream lands in bit 7 of its byte,
      // bit 7 in bit 0.
      out_.back() = static_cast<std::uint8_t>(out_.back() | (v >> i & 1) << (7 - used_ % 8));
      ++used_;
    }
    return *this;
  }
  DekStream& literal(std::uint8_t b) { return bits(0, 1).bits(b, 8); }
  // Writes the flag 1, a length code, then the distance. The shortest match takes 1 + 1 + 1 + 6 =
  // 9 bits, against 18 for two literals. Nothing is checked here: callers must keep the length in
  // 2 to 261 and the distance in 1 to 16384, or the fields silently lose their high bits.
  DekStream& match(std::uint32_t length, std::uint32_t distance) {
    bits(1, 1);
    if (length == 2) {
      bits(0b0, 1);
    } else if (length == 3) {
      bits(0b10, 2);
    } else if (length <= 5) {
      // One bit tells the two lengths of this class apart: 4 is stored as 0 and 5 as 1.
      bits(0b110, 3).bits(length - 4, 1);
    } else {
      // Eight bits hold the length minus 6, so 6 is stored as 0 and 261 as 255. This field is what
      // caps a match at 261 bytes.
      bits(0b111, 3).bits(length - 6, 8);
    }
    // Both forms store the distance minus 1, and the long form does not subtract the 64 distances
    // of the short one: 65 is stored as 64, and 16384 as 16383, which is fourteen ones.
    return distance <= 64 ? bits(0, 1).bits(distance - 1, 6) : bits(1, 1).bits(distance - 1, 14);
  }
  // Puts the 12-byte header before the tokens: the magic, the unpacked length at 4 and the
  // stream's byte count at 8. The unpacked length comes from the caller and is not compared with
  // the tokens, which lets a test declare more or less than they produce.
  ByteVec container(std::uint32_t unpacked) const {
    ByteVec out = bytes("DEK!");
    out.resize(12);
    testing::put_be32(out, 4, unpacked);
    testing::put_be32(out, 8, static_cast<std::uint32_t>(out_.size()));
    out.insert(out.end(), out_.begin(), out_.end());
    return out;
  }

 private:
  ByteVec out_;
  // Counts bits, not bytes; `out_` holds this count divided by 8 and rounded up.
  std::size_t used_ = 0;
};

// The search as the format's packer describes it: every distance from 1 to
// min(p, 16384) in turn, a strictly longer match replacing the best, a
// match of the whole length ending the search. The packer's indexed search
// must give the same container.
ByteVec plain_search_container(ByteSpan in) {
  DekStream s;
  std::size_t p = 0;
  while (p < in.size()) {
    std::size_t best = 0;
    std::size_t best_d = 0;
    // There is nothing to copy from at position 0, and a single remaining byte cannot form a
    // match, since the shortest code stands for 2 bytes. Both cases fall through to a literal.
    if (p > 0 && in.size() - p >= 2) {
      // The look-ahead stops at the end of the input or at 261 bytes, the largest length the token
      // can hold, whichever comes first.
      const std::size_t limit = std::min<std::size_t>(in.size() - p, 261);
      for (std::size_t d = 1; d <= std::min<std::size_t>(p, 16384); ++d) {
        // The source may run into the bytes being matched when the length exceeds the distance. In
        // a row of equal bytes distance 1 therefore reaches the full limit, as it does for a
        // decoder that copies byte by byte.
        std::size_t n = 0;
        while (n < limit && in[p - d + n] == in[p + n]) ++n;
        // Strictly greater keeps the nearest of equal matches. In "abcXabcYabc" the last "abc" is
        // found at distance 4 first, and the equal match at distance 8 does not replace it.
        if (n > best) {
          best = n;
          best_d = d;
          // No later distance can beat a match of the full limit, so leaving here changes only the
          // running time and not the choice.
          if (n == limit) break;
        }
      }
    }
    // A best length of 1 has no match code and is written as a literal.
    if (best >= 2) {
      s.match(static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(best_d));
      p += best;
    } else {
      s.literal(in[p++]);
    }
  }
  return s.container(static_cast<std::uint32_t>(in.size()));
}

// `n` bytes in which no pair of neighbours comes twice, counting the pair of
// the last byte and the first: a copy of the start put behind them matches
// only where it came from.
ByteVec no_repeated_pairs(std::size_t n) {
  // The sequence starts with one 0 byte, and this first byte also takes part in the closing pair
  // checked for the last one.
  ByteVec out{0};
  // Indexed by the pair itself, first byte in the high half and second in the low half, hence
  // 65,536 entries.
  std::vector<bool> seen(65536, false);
  unsigned step = 1;
  while (out.size() < n) {
    const bool last = out.size() + 1 == n;
    unsigned c = (out.back() * 37u + step++) & 0xFF;
    // Steps to the next value until the pair is new. The last byte must also form a new pair with
    // the first byte: otherwise a match could begin one position before the appended copy and
    // shift the expected tokens. The final test catches the one clash `seen` cannot show yet,
    // where the pair being added and the closing pair are the same, as in 0, 0 followed by 0.
    while (seen[out.back() << 8 | c] || (last && (seen[c << 8 | out[0]] || (out.back() == c && c == out[0])))) {
      c = (c + 1) & 0xFF;
    }
    seen[out.back() << 8 | c] = true;
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

// Failure offsets in this table count stream bytes already taken, from the end of the 12-byte
// header. Two literals and a match of 9 bits fill 27 bits, so a bad distance in that match is
// reported at 4, although its token starts in byte 2.
TEST(DekDecoder, Streams) {
  // 16,384 literals, then a match of 261 from 16,384 back.
  DekStream far;
  ByteVec far_out;
  for (unsigned i = 0; i < 16384; ++i) {
    // The values repeat every 251 bytes, which does not divide the window. After 16384 bytes the
    // pattern would go on with 69, while the copy from the very start gives 0, so a wrong distance
    // shows in the output.
    far.literal(static_cast<std::uint8_t>(i % 251));
    far_out.push_back(static_cast<std::uint8_t>(i % 251));
  }
  // All fields at their maximum: 1 flag bit, 3 + 8 for the length and 1 + 14 for the distance make
  // 27 ones, and five zero bits fill the last byte. The declared length plays no part here because
  // the header is skipped.
  const ByteVec farthest = DekStream().match(261, 16384).container(0);
  ASSERT_EQ(ByteVec(farthest.begin() + 12, farthest.end()), from_hex("FFFFFFE0"));  // 27 ones
  far.match(261, 16384);
  for (unsigned i = 0; i < 261; ++i) far_out.push_back(far_out[i]);
  const std::string end = "Unexpected end of DEK compressed stream";
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      // 0 01000001, then 1, 0, 0, 000000.
      {"copy 2 from 1", DekStream().literal('A').bits(0b100000000, 9).container(3), same(bytes("AAA"))},
      {"copy 261 from 16,384", far.container(16384 + 261), same(far_out)},
      {"lengths 3, 4, 5 and 6",
       DekStream().literal('a').literal('b').match(3, 2).match(4, 1).match(5, 3).match(6, 6).container(20),
       same(bytes("ababaaaaaaaaaaaaaaaa"))},
      {"distance 64 short, 65 long",
       [] {
         DekStream s;
         // Exactly 65 literals, so that distance 65 is within reach after the first match and both
         // sides of the short and long distance forms are used.
         for (unsigned i = 0; i < 65; ++i) s.literal(static_cast<std::uint8_t>(i));
         return s.match(2, 64).match(2, 65).container(69);
       }(),
       [] {
         ByteVec v;
         for (unsigned i = 0; i < 65; ++i) v.push_back(static_cast<std::uint8_t>(i));
         // With 65 bytes out, distance 64 starts at index 1 and gives 1, 2. With 67 out, distance
         // 65 starts at index 2 and gives 2, 3.
         for (const unsigned b : {1, 2, 2, 3}) v.push_back(static_cast<std::uint8_t>(b));
         return same(v);
       }()},
      {"a copy past the length stops there", DekStream().literal('z').match(261, 1).container(5), same(bytes("zzzzz"))},
      {"bits and bytes after the end", [] {
         // The literal takes 9 bits and seven ones fill its second byte; the byte pushed
         // afterwards lies outside the stream length in the header. Decoding ends when the
         // declared single byte is written, so neither is taken as a token.
         ByteVec c = DekStream().literal('q').bits(0x7F, 7).container(1);
         c.push_back(0xFF);
         return c;
       }(), same(bytes("q"))},
      {"unpacked length 0", DekStream().bits(0xFFFF, 16).container(0), same({})},
      {"a header alone with length 0", DekStream().container(0), same({})},
      // Failures.
      {"cut in an offset", DekStream().literal('A').bits(1, 1).bits(0, 1).bits(1, 1).bits(0, 4).container(3),
       corrupt_at(2, end)},
      {"cut in a literal", DekStream().literal('A').bits(0, 3).container(2), corrupt_at(2, end)},
      {"no stream", DekStream().container(1), corrupt_at(0, end)},
      {"a first token that copies", DekStream().match(2, 1).container(2),
       corrupt_at(2, "DEK match offset exceeds output window")},
      {"a distance past the output", DekStream().literal('A').literal('B').match(2, 3).container(4),
       corrupt_at(4, "DEK match offset exceeds output window")},
      {"11 bytes", from_hex("44454B21 00000001 000000"), corrupt_at(0, "DEK stream too short for header")},
      {"another magic", from_hex("44454B3F 00000001 00000002 2080"), corrupt_at(0, "Invalid DEK magic signature")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(depack_dek(c.input)), c.result) << c.name;
}

TEST(DekEncoder, Tokens) {
  ByteVec near64;
  for (unsigned i = 0; i < 64; ++i) near64.push_back(static_cast<std::uint8_t>(i));
  // The copy has to be taken before the repeats are appended: it puts one more byte in front of
  // them, which moves the match from distance 64 to 65, the first one needing the long form.
  ByteVec near65 = near64;
  near65.push_back(64);
  for (const unsigned b : {0, 1, 2}) {
    near64.push_back(static_cast<std::uint8_t>(b));
    near65.push_back(static_cast<std::uint8_t>(b));
  }
  // Returns a stream already holding the first `n` bytes as literals, so a case only adds the
  // tokens that follow them.
  const auto literals = [](ByteSpan in, std::size_t n) {
    DekStream s;
    for (std::size_t i = 0; i < n; ++i) s.literal(in[i]);
    return s;
  };
  // Repeats 16,384 and 16,385 bytes back, and nothing nearer.
  ByteVec window = no_repeated_pairs(16384);
  // One byte more than the window. The three repeated bytes then lie 16385 back, out of reach, and
  // the expected stream is 16388 literals without a match.
  ByteVec past = no_repeated_pairs(16385);
  for (ByteVec* v : {&window, &past}) v->insert(v->end(), v->begin(), v->begin() + 3);
  // Expected containers are built from hand-written tokens. 300 equal bytes are one literal, then
  // 261 + 38 copied bytes. Two equal bytes stay literals because only one byte is left at position
  // 1. In "abcdXabcYabcdZ" the last group finds "abc" at distance 4, then "abcd" at distance 9,
  // and the longer one wins.
  const struct {
    std::string_view name;
    ByteVec input;
    ByteVec result;
  } cases[] = {
      {"empty", {}, from_hex("44454B21 00000000 00000000")},
      // (b >> 1) and (b & 1) << 7.
      {"one byte", {0xC3}, from_hex("44454B21 00000001 00000002 6180")},
      {"one byte repeated", {7, 7}, DekStream().literal(7).literal(7).container(2)},
      {"300 equal bytes", ByteVec(300, 'x'), DekStream().literal('x').match(261, 1).match(38, 1).container(300)},
      {"distance 64", near64, literals(near64, 64).match(3, 64).container(67)},
      {"distance 65", near65, literals(near65, 65).match(3, 65).container(68)},
      {"the nearest of equal matches", bytes("abcXabcYabc"),
       DekStream().literal('a').literal('b').literal('c').literal('X').match(3, 4).literal('Y').match(3, 4).container(
           11)},
      {"the longer of two", bytes("abcdXabcYabcdZ"),
       DekStream()
           .literal('a').literal('b').literal('c').literal('d').literal('X')
           .match(3, 5).literal('Y').match(4, 9).literal('Z')
           .container(14)},
      {"16,384 back", window, literals(window, 16384).match(3, 16384).container(16387)},
      {"16,385 back", past, literals(past, 16388).container(16388)},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_dek(c.input)), same(c.result)) << c.name;
}

// Whole containers are compared, so a different choice between equal matches fails even if it
// would unpack correctly. These inputs are at most 6000 bytes and stay inside the window; its edge
// is covered by the cases at 16384 and 16385 in the token test.
TEST(DekEncoder, SameAsThePlainSearch) {
  VQ_LOAD_CORPUS(c1, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"text", ByteVec(c1.begin(), c1.begin() + 6000)},
      {"mutated copies", testing::mutated_copies(5000)},
      {"two byte values", testing::random_bytes(4000, 2, 7)},
      {"random bytes", testing::random_bytes(3000, 256, 8)},
      {"zeros", ByteVec(1000, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_dek(c.input)), same(plain_search_container(c.input))) << c.name;
}

TEST(DekCodec, RoundTrips) {
  VQ_LOAD_CORPUS(c1, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", c1},
      {"zeros", ByteVec(200000, 0)},
      {"random bytes", testing::random_bytes(60000, 256, 3)},
      {"a small alphabet", testing::random_bytes(60000, 4, 4)},
      {"one byte", {0x80}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const auto packed = pack_dek(c.input);
    ASSERT_TRUE(packed) << c.name;
    // The field at 8 counts the stream alone, without the 12 header bytes, and must agree with the
    // real size, also when it is 0 for an empty input.
    EXPECT_EQ(be32_at(*packed, 8), packed->size() - 12) << c.name;
    EXPECT_EQ(err(depack_dek(*packed)), same(c.input)) << c.name;
    // The trip through the registry must give the very bytes of the direct call, not merely
    // something that unpacks to the input.
    const auto r = testing::round_trip("dek", c.input, c.input);
    EXPECT_TRUE(r.error.empty() && r.same) << c.name << ": " << r.error;
    EXPECT_EQ(r.packed, *packed) << c.name;
  }
  // The result is dereferenced unchecked: the first case of the loop has already asserted that
  // this same input packs.
  EXPECT_LT(pack_dek(c1)->size(), c1.size() * 2 / 3);
}

TEST(DekVersion, IdentifyAndDetect) {
  const ByteVec c = *pack_dek(bytes("dek dek dek"));
  // 478 bytes whose "DEK!" at 466 declares 0x100 bytes; one byte less is
  // no program.
  ByteVec program(478, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  // The DATA length at 6 is what the packed size is taken from: 20 less the 12 header bytes gives
  // the 8 expected below.
  testing::put_be32(program, 6, 20);
  std::copy(c.begin(), c.begin() + 4, program.begin() + 466);
  // 470 is 466 + 4, the unpacked length field of the embedded container.
  testing::put_be32(program, 470, 0x100);
  const ByteVec short_program(program.begin(), program.end() - 1);
  ByteVec small_data = program;
  // A DATA length of 5 is smaller than the container header, and the packed size must come out as
  // 0 rather than wrap below zero.
  testing::put_be32(small_data, 6, 5);
  const ByteVec hundred = minimal_prg(100);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string meta;
    std::string hits;
  } cases[] = {
      {"a container", c, fmt::format("1_0 packed {} unpacked 11 header 12", c.size() - 12), "dek@1_0 0 0"},
      {"478 bytes with DEK! at 466", program, "1_0 packed 8 unpacked 256 header 478 prg", "dek@1_0 0 0"},
      {"a DATA length under 12", small_data, "1_0 packed 0 unpacked 256 header 478 prg", "dek@1_0 0 0"},
      {"477 bytes", short_program, corrupt_at(0, "Missing DEK magic signature in header"), ""},
      {"a 100-byte program", hundred, corrupt_at(0, "Missing DEK magic signature in header"), ""},
      {"11 bytes", ByteVec(c.begin(), c.begin() + 11), corrupt_at(0, "DEK stream too short for header"),
       "dek@1_0 0 0"},
      {"four bytes", bytes("DEK!"), corrupt_at(0, "DEK stream too short for header"), "dek@1_0 0 0"},
  };
  // Detection and identification do not agree on short input: the four magic bytes alone already
  // give a hit, while identification still wants the full 12-byte header. For a program cut to 477
  // bytes both fail.
  for (const auto& k : cases) {
    const auto meta = identify_dek_v10(k.input);
    EXPECT_EQ(testing::meta_text(meta), k.meta) << k.name;
    if (meta) {
      EXPECT_EQ(meta->family, "dek");
      EXPECT_EQ(meta->codec, "dek");
      EXPECT_EQ(meta->input_len, k.input.size());
      EXPECT_EQ(meta->packer_metadata, PackerMetadata{}) << k.name;
    }
    EXPECT_EQ(testing::hits_text(detect_dek(k.input)), k.hits) << k.name;
  }
  // The two specific identifiers do not stand in for each other: the data one refuses a program
  // and the program one refuses a bare container.
  EXPECT_EQ(testing::meta_text(identify_dek_data(program)), corrupt_at(0, "Missing DEK magic signature in header"));
  EXPECT_EQ(identify_dek_prg(c, "1_0").error(), PackError(UnknownFormat{}));
  EXPECT_EQ(err(depack_dek_prg(c)), PackError(UnknownFormat{}).debug());
}

TEST(DekVersion, DepackAndLimits) {
  const auto& version = *find_version(*find_packer_family("dek"), "1_0");
  const ByteVec data = bytes("DEK Packer, DEK Packer, DEK Packer");
  const ByteVec c = *pack_dek(data);
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size())), same(data));
  EXPECT_EQ(err(unpack_with_format(c, "dek", UnpackSettings{})), same(data));
  EXPECT_EQ(err(unpack_with_format(c, std::nullopt, UnpackSettings{})), same(data));
  // One byte under the declared length is refused, while the limit equal to it passed above.
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  // A header declaring 0xFFFFFFFF, bare and in a program: refused before
  // anything is reserved, on every path.
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  ByteVec huge_program = *pack_dek_prg(minimal_prg(64));
  // Within a program the same length field lies at 466 + 4; only this field is changed, so the
  // loader and the stream remain those of a valid file.
  testing::put_be32(huge_program, 470, 0xFFFFFFFF);
  // Without a caller's limit the default one has to appear in the error, and with one the caller's
  // 1000 has to replace it.
  for (const ByteVec* input : {&huge, &huge_program}) {
    EXPECT_EQ(err(version.depack(*input)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(depack_dek_v10_plain(*input)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(version.depack_limited(*input, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
    EXPECT_EQ(err(unpack_with_format(*input, "dek", UnpackSettings{})),
              PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  }
  // The partial output of a damaged stream is not handed back.
  ByteVec cut(c.begin(), c.end() - 2);
  // The reported offset is the whole shortened stream: the decoder uses up all that is left before
  // it finds that bits are missing.
  EXPECT_EQ(err(version.depack(cut)), corrupt_at(cut.size() - 12, "Unexpected end of DEK compressed stream"));
  EXPECT_EQ(err(version.depack(ByteSpan(c).first(11))), corrupt_at(0, "DEK stream too short for header"));
}

TEST(DekVersion, PackSettingsAndOptions) {
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(100);
  const std::string as_data = text(pack_dek(data));
  const std::string as_program = text(pack_dek_prg(program));
  const std::string refused = PackError(InvalidOptions{"dek", "PRG pack requires a GEMDOS executable input"}).debug();
  // The first member is the size limit, left unset here; cases that test the limit build their
  // settings directly.
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  // The limit is held against a bound and not against the real packed size. For 3000 bytes the
  // bound is 2 × 3000 = 6000, so 5999 is refused and 6000 accepted; for two bytes it is 100, so 99
  // is refused.
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, as_data},
      {"own data", data, with(DekOptions{PackMode::data}), as_data},
      {"own prg", program, with(DekOptions{PackMode::prg}), as_program},
      {"another family's prg", program, with(RncOptions{PackMode::prg}), as_program},
      {"prg of no program", data, with(DekOptions{PackMode::prg}), refused},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"a limit under twice the input", data, PackSettings{5999, PackOptions{}, false},
       PackError(OutputTooLarge{6000, 5999}).debug()},
      {"a limit under 100", bytes("ab"), PackSettings{99, PackOptions{}, false},
       PackError(OutputTooLarge{100, 99}).debug()},
      {"a limit of twice the input", data, PackSettings{6000, PackOptions{}, false}, as_data},
  };
  // The registry path and the version's own function must agree on results and on error texts.
  for (const auto& c : cases) {
    EXPECT_EQ(err(pack_with_format("dek", c.input, c.settings)), c.result) << c.name;
    EXPECT_EQ(err(pack_dek_v10_with_settings(c.input, c.settings)), c.result) << c.name;
  }
  EXPECT_EQ(err(pack_dek_v10_entry(program, DekOptions{PackMode::prg})), as_program);
  // Default options pack even a GEMDOS program as plain data; the loader is added only when the
  // mode asks for it.
  EXPECT_EQ(err(pack_dek_v10_entry(program, PackOptions{})), text(pack_dek(program)));
  // Options as the parser gives them reach the packer.
  const struct {
    std::vector<std::string_view> entries;
    std::string result;
  } parsed[] = {
      {{"mode=data"}, text(pack_dek(program))},
      {{"mode=prg"}, as_program},
      {{"mode=exe"}, as_program},
      {{"mode=dat"}, PackError(InvalidOptions{"dek", "expected mode 'data' or 'prg', got 'dat'"}).debug()},
      {{"mode=executable"},
       PackError(InvalidOptions{"dek", "expected mode 'data' or 'prg', got 'executable'"}).debug()},
      {{"level=1"}, PackError(InvalidOptions{"dek", "unknown option \"level\"; valid keys: mode"}).debug()},
  };
  for (const auto& p : parsed) {
    const auto settings = parse_options_for_format("dek", p.entries);
    // A refused option is reported by its parse error, and only parsed settings go on to the
    // packer, so both kinds of failure end up in the same string.
    const std::string got = settings ? err(pack_with_format("dek", program, *settings)) : settings.error().debug();
    EXPECT_EQ(got, p.result) << p.entries.back();
  }
  // The family's own parser, asked directly.
  const std::vector<OptionEntry> unknown = {{"level", "1"}};
  // The wording differs from the one expected above for "level=1", which comes through the parser
  // shared by the formats; both texts are fixed by this test.
  EXPECT_EQ(parse_dek_options(unknown).error(), PackError(InvalidOptions{"dek", "unknown option key 'level'"}));
  EXPECT_EQ(parse_dek_options({}).value(), DekOptions{});
}

TEST(DekProgram, LayoutAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto stub = dek_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  // 28 bytes of GEMDOS header and 438 bytes of text.
  ASSERT_EQ(stub->size(), 466u);
  EXPECT_EQ(be32_at(*stub, 2), 438u);
  EXPECT_EQ(ByteVec(stub->begin() + 6, stub->begin() + 28), ByteVec(22, 0));
  EXPECT_EQ(ByteVec(stub->begin() + 114, stub->begin() + 118), bytes("DEK!"));
  // The last longword of the text is an empty slot in the stub; packing fills it with the load
  // footprint of the program, as checked at 462 below.
  EXPECT_EQ(be32_at(*stub, 462), 0u);
  bool seen_odd = false;
  bool seen_even = false;
  std::vector<ByteVec> programs = {minimal, gemdos};
  // Four neighbouring lengths are added to reach containers of odd and even size; the flags
  // checked after the loop prove that both occurred.
  for (std::uint32_t len = 40; len < 44; ++len) programs.push_back(minimal_prg(len));
  for (const ByteVec& program : programs) {
    const auto c = pack_dek(program);
    const auto packed = pack_dek_prg(program);
    ASSERT_TRUE(c && packed);
    // An odd container gets one zero byte, which keeps the DATA segment at an even length.
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    // The four bytes at the end are a zero longword in place of a relocation table: the packed
    // program itself has nothing to relocate.
    ASSERT_EQ(packed->size(), 466 + c->size() + pad + 4);
    const ByteSpan p = *packed;
    EXPECT_EQ(be32_at(p, 2), 438u);
    EXPECT_EQ(be32_at(p, 6), c->size() + pad);
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0));
    // The text must match the stub up to 462 only, since the slot behind it differs from program
    // to program.
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 462), ByteVec(stub->begin() + 28, stub->begin() + 462));
    const auto footprint = prg_load_footprint(program);
    ASSERT_TRUE(footprint);
    EXPECT_EQ(be32_at(p, 462), *footprint);
    EXPECT_EQ(ByteVec(p.begin() + 466, p.begin() + 466 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));

    EXPECT_TRUE(is_dek_prg(*packed));
    EXPECT_EQ(err(depack_dek_prg(*packed)), same(program));
    EXPECT_EQ(err(depack_dek_v10_plain(*packed)), same(program));
    EXPECT_EQ(err(unpack_with_format(*packed, "dek", UnpackSettings{})), same(program));
    EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(program));
    // The packed size is derived from the DATA length and thus includes the pad byte, unlike the
    // stream length in the container's own header. 478 is 466 + 12.
    EXPECT_EQ(testing::meta_text(identify_dek_prg(*packed, "1_0")),
              fmt::format("1_0 packed {} unpacked {} header 478 prg", c->size() + pad - 12, program.size()));
  }
  EXPECT_TRUE(seen_odd && seen_even);

  // A relocation stream that never ends: the loader would walk past it, so
  // the footprint's check refuses the program and its error comes back.
  ByteVec unended = minimal_prg(64);
  // The last longword of the 64-byte file becomes 4, a first relocation offset, and the file ends
  // before any zero byte closes the list.
  testing::put_be32(unended, 60, 4);
  const auto footprint = prg_load_footprint(unended);
  ASSERT_FALSE(footprint);
  EXPECT_EQ(err(pack_dek_prg(unended)), footprint.error().debug());
  const std::string refused = PackError(InvalidOptions{"dek", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_dek_prg(bytes("not a program at all, just text"))), refused);
  // 27 bytes is one short of a GEMDOS header.
  EXPECT_EQ(err(pack_dek_prg(ByteVec(minimal.begin(), minimal.begin() + 27))), refused);
  EXPECT_FALSE(is_dek_prg(minimal));
  EXPECT_EQ(err(depack_dek_prg(minimal)), PackError(UnknownFormat{}).debug());
}

TEST(DekLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The helper returns a whole program with its header, which is why the size compared next is 466
  // and not the 438 bytes of text.
  const auto assembled = hatari_testing::assemble_loader_source(
      scratch, ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/dek/loaders/dek.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 466u);
  const auto stub = dek_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(same(*assembled), same(*stub)) << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, a stream declared
// longer than the data and one cut short, a distance reaching before the
// output and another magic must not run the program.
TEST(DekLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  // The unpacked GEMDOS.PRG comes first as the reference its packed form is compared with.
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    // A failed assertion leaves only this lambda: the failure is recorded, the run is left out and
    // the remaining programs are still tried.
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG", pack_dek_prg(minimal));
  add("GEMDOS.PRG packed", pack_dek_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_dek_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_dek_prg(hatari_testing::hatari_check_program(scratch, true)));
  auto packed = pack_dek_prg(minimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  // Overwrites the footprint slot with 16 MiB, the entire 24-bit address range of a 68000, which
  // no free memory block can satisfy.
  testing::put_be32(huge, 462, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  // 474 is 466 + 8, the stream length field. Sixty-four more bytes than before reach beyond the
  // DATA segment.
  testing::put_be32(longer, 474, be32_at(longer, 474) + 64);
  add("stream past the data", longer);
  ByteVec early = *packed;
  // Three bytes less make the declared stream stop before its last tokens, though the bytes
  // themselves are still in the file.
  testing::put_be32(early, 474, be32_at(early, 474) - 3);
  add("stream ends early", early);
  ByteVec other = *packed;
  // 469 is the last byte of the magic at 466, so "DEK!" becomes "DEK?".
  other[469] = '?';
  add("another magic", other);
  // The first token made a match at distance 1: nothing is written yet.
  ByteVec before = *packed;
  // The 9 bits of this match come out as 80 00. They replace the first two stream bytes at 478,
  // just behind the container header, so the very first token asks for a byte that does not exist
  // yet.
  const ByteVec first_match = DekStream().match(2, 1).container(0);
  std::copy(first_match.begin() + 12, first_match.end(), before.begin() + 478);
  add("distance before the output", before);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
