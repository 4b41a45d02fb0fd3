/*
 * Checks the RNC packer layer by layer: the parse that splits input into chunks of literals and
 * matches, the two method encoders that turn chunks into a stream with an 18-byte header, and the
 * program form that puts a loader before that stream. Parse tests turn items into short strings so
 * that a case can pin literals, lengths and distances exactly. Encoder tests read the payload back
 * bit by bit or unpack the result and compare it with the input. Inputs are built from fixed seeds
 * and placed repeats, so the expected strings depend on the exact slices, seeds and order in which
 * the pieces are joined.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/rnc/decoders.hpp"
#include "packers/rnc/encoders.hpp"
#include "packers/rnc/parse.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/prg.hpp"
#include "vq/testing/tools.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::text;

// Bytes in which no two-byte pair occurs twice, so that nothing in them
// matches anything: the matches of a test are only the ones it places.
ByteVec unique_pairs(std::size_t n, unsigned seed, std::set<std::uint32_t> used = {}) {
  // A fixed seed gives the same bytes on each run, which the exact strings expected below rely on.
  std::mt19937 rng(seed);
  ByteVec out;
  while (out.size() < n) {
    const auto b = static_cast<std::uint8_t>(rng());
    // A pair is keyed as previous byte times 256 plus the new one, so "ab" is 0x6162. A caller
    // puts such keys in `used` to keep its own markers out of the filler. There are just 65536
    // pairs, so n has to stay well below that or the loop finds no byte to add; the largest
    // request here is 0x3000.
    if (!out.empty() && used.contains(std::uint32_t{out.back()} << 8 | b)) continue;
    if (!out.empty()) used.insert(std::uint32_t{out.back()} << 8 | b);
    out.push_back(b);
  }
  return out;
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The range at to at + n must lie inside v, as the iterators are not checked.
ByteVec slice(const ByteVec& v, std::size_t at, std::size_t n) {
  return ByteVec(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Collects the chunks in input order by asking the parse state until it is done. The walk is
// chosen before the first chunk is taken, so one setting holds for the whole parse.
std::vector<std::vector<RncItem>> chunks_of(ByteSpan input, bool method2, bool exhaustive = false) {
  RncParseState s = method2 ? make_rnc_m2_parse(input) : make_rnc_m1_parse(input);
  s.use_exhaustive_walk(exhaustive);
  std::vector<std::vector<RncItem>> out;
  while (!s.done()) out.push_back(s.next_chunk());
  return out;
}

std::string items_text(const std::vector<RncItem>& items) {
  std::string out;
  for (const RncItem& i : items) {
    if (!out.empty()) out += ' ';
    // A length of 0 marks an item of literals without a match. "1+99@1 0" therefore reads as one
    // literal, 99 bytes copied from distance 1, then an item with neither literals nor a match.
    out += i.length == 0 ? fmt::format("{}", i.literals) : fmt::format("{}+{}@{}", i.literals, i.length, i.distance);
  }
  return out;
}

std::string first_chunk_text(ByteSpan input, bool method2) {
  const auto chunks = chunks_of(input, method2);
  return chunks.empty() ? "" : items_text(chunks.front());
}

// The parse: runs, the look-ahead, the 2-byte rule, the windows.
TEST(RncParse, ItemsOfSmallInputs) {
  // The reserved keys are "ab", "bc" and "XY". With them kept out of the filler, the markers "abc"
  // and "XY" can match nothing but their own earlier copy.
  const ByteVec pairs = unique_pairs(6000, 7, {0x6162, 0x6263, 0x5859});
  const ByteVec abc = testing::bytes("abc");
  const ByteVec xy = testing::bytes("XY");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string m1, m2;
  };
  // Runs copy from distance 1, so 300 equal bytes are 1 literal plus 299; method 2 stops a match
  // at 255 and needs a second one of 44. A 2-byte match counts at distance 200 but not at 300,
  // where all 2 + 298 + 2 bytes stay literals. Three bytes at distance 5000 lie within method 1's
  // window of 32768 but outside method 2's 4096.
  const Case cases[] = {
      {"one byte", testing::bytes("a"), "1", "1"},
      {"100 equal bytes", ByteVec(100, 7), "1+99@1 0", "1+99@1 0"},
      {"300 equal bytes", ByteVec(300, 7), "1+299@1 0", "1+255@1 0+44@1 0"},
      {"a 2-byte match 200 back", cat({xy, slice(pairs, 0, 198), xy}), "200+2@200 0", "200+2@200 0"},
      {"a 2-byte match 300 back", cat({xy, slice(pairs, 0, 298), xy}), "302", "302"},
      // At K the match is "abc", at K + 1 "bcd", equally long: K's is taken.
      {"equal look-ahead", testing::bytes("abcXbcdYabcd"), "4+2@3 2+3@8 1", "4+2@3 2+3@8 1"},
      // At K "ab" (2 bytes), at K + 1 "bcde": the look-ahead wins.
      {"longer look-ahead", testing::bytes("abQbcdeRabcde"), "9+4@6 0", "9+4@6 0"},
      {"3 bytes 5000 back", cat({abc, slice(pairs, 0, 4997), abc}), "5000+3@5000 0", "5003"},
  };
  // These inputs are all shorter than 0x3000 bytes, so the first chunk is the whole parse.
  for (const Case& c : cases) {
    EXPECT_EQ(first_chunk_text(c.input, false), c.m1) << c.name;
    EXPECT_EQ(first_chunk_text(c.input, true), c.m2) << c.name;
  }
}

// Every chunk covers at most 0x3000 bytes, but the last, which may take one
// more as its final literal; together they cover the input.
TEST(RncParse, ChunksCoverTheInputWithinTheirBudget) {
  const ByteVec text = testing::random_bytes(40000, 6, 3);
  // One byte more than the budget of 0x3000, the smallest size at which the extra final literal
  // can matter.
  const ByteVec noise = testing::random_bytes(0x3001, 256, 4);
  for (const ByteVec* input : {&text, &noise}) {
    for (const bool method2 : {false, true}) {
      const auto chunks = chunks_of(*input, method2);
      std::size_t total = 0;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::size_t covered = 0;
        for (const RncItem& item : chunks[i]) covered += item.literals + item.length;
        EXPECT_LE(covered, 0x3000u + (i + 1 == chunks.size() ? 1 : 0)) << i;
        // A chunk that covered nothing would leave the parse where it was, and the loop in
        // chunks_of depends on progress.
        EXPECT_GT(covered, 0u);
        total += covered;
        for (const RncItem& item : chunks[i]) {
          if (item.length == 0) continue;
          EXPECT_LE(item.length, method2 ? 255u : 4096u);
          EXPECT_LE(item.distance, method2 ? 4096u : 32768u);
          // The limit of 256 on 2-byte matches holds for both methods in these inputs, although
          // method 1 could otherwise reach back 32768.
          if (item.length == 2) {
            EXPECT_LE(item.distance, 256u);
          }
        }
      }
      EXPECT_EQ(total, input->size());
    }
  }
}

// The walk that stops early gives the match of the walk of every chain
// entry from the oldest, as the rule is written.
TEST(RncParse, TheFastWalkMatchesTheFullWalk) {
  const ByteVec inputs[] = {
      testing::mutated_copies(30000),
      testing::random_bytes(50000, 3, 9),
      cat({ByteVec(5000, 0), testing::random_bytes(3000, 2, 1), ByteVec(7000, 1)}),
  };
  for (const ByteVec& input : inputs) {
    for (const bool method2 : {false, true}) {
      // Whole chunk lists are compared, so a different chunk boundary fails as surely as a
      // different match.
      EXPECT_EQ(chunks_of(input, method2, false), chunks_of(input, method2, true)) << input.size();
    }
  }
}

// The chunk's first match running past the parse limit: cut to the limit,
// or, for a 2-byte cut that method 2 cannot carry, the chunk ends before it.
TEST(RncParse, AChunkBoundaryInsideALongMatch) {
  const ByteVec pairs = unique_pairs(0x3000, 11);
  struct Case {
    std::string_view name;
    ByteVec input;
    bool method2;
    std::string first, second;
  };
  // The zeros at the end make the whole shrink.
  const ByteVec zeros(4000, 0);
  // The copy starts at 0x2FF8, which is 12280, and the limit is 12288. Of the 100 matching bytes 8
  // fit, and the other 92 open the next chunk at the same distance.
  const ByteVec far = cat({slice(pairs, 0, 0x2FF8), slice(pairs, 0, 100), zeros});
  // Same cut, but copied from 1000 back, because 12280 is beyond method 2's window.
  const ByteVec near = cat({slice(pairs, 0, 0x2FF8), slice(pairs, 0x2FF8 - 1000, 100), zeros});
  // The copy starts at 12286 and leaves room for 2 bytes. Method 1 takes that 2-byte piece even at
  // distance 1000. Method 2's 2-byte code has one byte for the distance, which ends at 256, so its
  // chunk stops at 12286 and the next one takes all 50 bytes.
  const ByteVec two = cat({slice(pairs, 0, 0x2FFE), slice(pairs, 0x2FFE - 1000, 50), zeros});
  const Case cases[] = {
      {"method 1, cut to 8", far, false, "12280+8@12280 0", "0+92@12280 "},
      {"method 2, cut to 8", near, true, "12280+8@1000 0", "0+92@1000 "},
      {"method 1, cut to 2", two, false, "12286+2@1000 0", "0+48@1000 "},
      {"method 2, a 2-byte cut 1000 back", two, true, "12286", "0+50@1000 "},
  };
  for (const Case& c : cases) {
    const auto chunks = chunks_of(c.input, c.method2);
    ASSERT_GE(chunks.size(), 2u) << c.name;
    EXPECT_EQ(items_text(chunks[0]), c.first) << c.name;
    // The expected text ends in a space, so the distance is compared to its last digit while the
    // rest of the chunk stays open.
    EXPECT_TRUE(items_text(chunks[1]).starts_with(c.second)) << c.name << ": " << items_text(chunks[1]);
    // The cut must also survive encoding: a match split over two chunks still has to unpack to the
    // same bytes.
    auto packed = c.method2 ? pack_rnc_m2(c.input) : pack_rnc_m1(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    auto back = depack_rnc(*packed);
    ASSERT_TRUE(back) << c.name << ": " << back.error().debug();
    EXPECT_TRUE(*back == c.input) << c.name;
  }
}

TEST(RncM1Pack, HuffmanTables) {
  struct Case {
    std::vector<std::uint32_t> frequencies;
    std::vector<unsigned> lengths;
    std::vector<std::uint32_t> codes;
  };
  // Codes are expected with their bits reversed. For lengths 3, 3, 2, 1 the plain codes are 110,
  // 111, 10 and 0, which reversed give 3, 7, 1 and 0. A lone symbol still gets a length of 1, with
  // code 0.
  const Case cases[] = {
      {{}, {}, {}},
      {{0, 0, 5}, {0, 0, 1}, {0, 0, 0}},
      {{1, 1, 2, 4}, {3, 3, 2, 1}, {3, 7, 1, 0}},
      // Equal frequencies: the first seen is the smallest.
      {{2, 2, 2, 2}, {2, 2, 2, 2}, {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    RncM1Table t{};
    for (std::size_t s = 0; s < c.frequencies.size(); ++s) t[s].frequency = c.frequencies[s];
    build_rnc_m1_huffman_table(t);
    // Goes through all 16 entries, so a length set for a symbol that was never given a frequency
    // is noticed too.
    for (std::size_t s = 0; s < 16; ++s) {
      EXPECT_EQ(t[s].length, s < c.lengths.size() ? c.lengths[s] : 0u) << s;
      if (s < c.codes.size()) {
        EXPECT_EQ(t[s].code, c.codes[s]) << s;
      }
    }
  }
}

// A first chunk without matches: its distance and length tables are a 5-bit
// 0 each, and its item count is 1.
TEST(RncM1Pack, AChunkWithoutMatches) {
  // The filler holds no pair of zeros, so nothing before the zero run can match it. The 60000
  // zeros that follow are what makes the whole input shrink.
  const ByteVec input = cat({unique_pairs(0x2FFF, 5, {0x0000}), ByteVec(60000, 0)});
  const auto chunks = chunks_of(input, false);
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(items_text(chunks[0]), "12287");
  auto packed = pack_rnc_m1(input);
  ASSERT_TRUE(packed) << packed.error().debug();
  auto r = rnc_m1_reader_start(ByteSpan(*packed).subspan(18));
  ASSERT_TRUE(r);
  // The reads must keep the order of the stream: the literal table, the two 5-bit counts, then the
  // 16-bit item count. Each read moves the reader on, so a skipped one would shift all that
  // follow.
  ASSERT_TRUE(read_rnc_m1_huffman_table(*r));
  EXPECT_EQ(rnc_m1_take_bits(*r, 5), 0u);
  EXPECT_EQ(rnc_m1_take_bits(*r, 5), 0u);
  EXPECT_EQ(rnc_m1_take_bits(*r, 16), 1u);
  auto back = depack_rnc(*packed);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == input);
}

// What does not shrink is refused, also when the packed file would be
// exactly as long as the input.
TEST(RncPack, RefusesWhatDoesNotShrink) {
  EXPECT_EQ(text(pack_rnc_m1({})),
            R"x(PackFailed { detail: "RNC1: PRO-PACK refuses input that does not shrink (payload 1 + 18 B header >= plain 0 B)" })x");
  EXPECT_EQ(text(pack_rnc_m2({})),
            R"x(PackFailed { detail: "RNC2: PRO-PACK refuses input that does not shrink (payload 1 + 18 B header >= plain 0 B)" })x");
  for (const bool method2 : {false, true}) {
    bool equal_seen = false;
    // The sweep lengthens a run that packs well, so the file goes from longer than the input to
    // shorter and passes through equal length on the way.
    for (std::size_t n = 1; n < 80; ++n) {
      const ByteVec input = cat({testing::bytes("ab"), ByteVec(n, 'z')});
      auto packed = method2 ? pack_rnc_m2(input) : pack_rnc_m1(input);
      std::size_t payload = 0;
      if (packed) {
        payload = packed->size() - 18;
      } else {
        // A refusal gives no stream to measure, so the payload size is taken from the message. The
        // searched text is 9 characters long and std::stoul stops at the space after the number.
        const std::string m = packed.error().message();
        const auto at = m.find("(payload ");
        ASSERT_NE(at, std::string::npos) << m;
        payload = std::stoul(m.substr(at + 9));
      }
      equal_seen = equal_seen || payload + 18 == input.size();
      EXPECT_EQ(packed.has_value(), payload + 18 < input.size()) << n;
    }
    // Without an input of exactly equal size, the strict comparison above would not be put to the
    // test.
    EXPECT_TRUE(equal_seen) << method2;
  }
}

// The header: CRCs, chunk count (at least 1, modulo 256), leeway.
TEST(RncPack, HeaderFields) {
  const ByteVec zeros(5000, 0);
  const ByteVec zeros_then_noise = cat({ByteVec(20000, 0), testing::random_bytes(3000, 256, 2)});
  for (const bool method2 : {false, true}) {
    auto packed = method2 ? pack_rnc_m2(zeros) : pack_rnc_m1(zeros);
    ASSERT_TRUE(packed);
    auto h = parse_rnc_header(*packed);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->method, method2 ? 2 : 1);
    EXPECT_EQ(h->unpacked_len, zeros.size());
    EXPECT_EQ(h->packed_len + 18u, packed->size());
    EXPECT_EQ(h->unpacked_crc, lzh::crc16_arc(zeros));
    // The packed CRC covers the payload alone, from byte 18 on.
    EXPECT_EQ(h->packed_crc, lzh::crc16_arc(ByteSpan(*packed).subspan(18)));
    EXPECT_EQ(h->chunk_count, 1);
    // The margin is never below its baseline, and is the baseline where the
    // payload ends with the last byte it sampled.
    const int baseline = method2 ? 2 : 0;
    bool baseline_seen = false;
    // The step of 97 varies the input length, so that some payloads end right on a sampled byte
    // and reach the baseline.
    for (std::size_t n = 1000; n < 40000; n += 97) {
      auto z = method2 ? pack_rnc_m2(ByteVec(n, 0)) : pack_rnc_m1(ByteVec(n, 0));
      ASSERT_TRUE(z);
      EXPECT_GE((*z)[16], baseline) << n;
      baseline_seen = baseline_seen || (*z)[16] == baseline;
    }
    EXPECT_TRUE(baseline_seen);
    // The payload falls behind the input inside the noise by more than the
    // final difference: an in-place decode needs the margin.
    auto behind = method2 ? pack_rnc_m2(zeros_then_noise) : pack_rnc_m1(zeros_then_noise);
    ASSERT_TRUE(behind);
    // Byte 16 of the header is the leeway and byte 17 the chunk count.
    EXPECT_GT((*behind)[16], method2 ? 2 : 0);
  }
  const ByteVec input(100, 1);
  const ByteVec payload(10, 0);
  // Zero chunks are stored as 1, while 256 wraps to 0 and 257 to 1.
  for (const auto& [chunks, stored] : {std::pair{0u, 1}, {1u, 1}, {255u, 255}, {256u, 0}, {257u, 1}}) {
    auto s = rnc_finish_stream(1, input, payload, 300, chunks);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[17], stored) << chunks;
    // The leeway is kept modulo 256 as well: 300 is stored as 44.
    EXPECT_EQ((*s)[16], 300 % 256);
  }
}

// The tokens of a method 2 payload as the decoder reads them: "L" a single
// literal, "R<n>" a literal run, "<len>@<distance>" a match, "E1"/"E0" the
// end marks.
std::string m2_tokens(ByteSpan payload, std::size_t most) {
  // The reader starts with byte 0 loaded, 6 bits of it still to read and byte 1 next, so the first
  // two bits are passed over as no part of a token. The payload must not be empty.
  RncM2BitReader r{payload, payload[0], 6, 1};
  std::vector<std::string> out;
  // Reads past the end give 0 here, which decodes as one more literal, so `most` is what ends the
  // loop when no final end mark turns up.
  while (out.size() < most) {
    // Bits and whole bytes come from the same reader, so the calls below have to be made in
    // exactly the order of the stream.
    const auto bit = [&r] { return read_rnc_m2_bit(r).value_or(0); };
    const auto byte = [&r] { return std::uint32_t{read_rnc_m2_byte(r).value_or(0)}; };
    if (bit() == 0) {
      byte();
      out.push_back("L");
      continue;
    }
    std::uint32_t length = 0;
    // After the bits 1 0 come the lengths 4 to 8 and the literal run. A following x and 0 give 4 +
    // x; x, 1 and y give 6 + 2x + y, which is 6, 7 or 8. With both x and y set, the code means a
    // run instead.
    if (bit() == 0) {
      const std::uint32_t x = bit();
      if (bit() == 0) {
        length = 4 + x;
      } else {
        const std::uint32_t y = bit();
        if (x == 1 && y == 1) {
          std::uint32_t n = 0;
          // Four bits give n from 0 to 15, so a run has 12 to 72 literals in steps of 4.
          for (int i = 0; i < 4; ++i) n = n << 1 | bit();
          for (std::uint32_t i = 0; i < 12 + 4 * n; ++i) byte();
          out.push_back(fmt::format("R{}", 12 + 4 * n));
          continue;
        }
        length = 6 + 2 * x + y;
      }
    } else if (bit() == 0) {
      // The bits 1 1 0 mean a 2-byte match. Its distance is one byte plus 1, which gives 1 to 256.
      out.push_back(fmt::format("2@{}", byte() + 1));
      continue;
    } else if (bit() == 0) {
      length = 3;
    } else {
      // The bits 1 1 1 1 are followed by a length byte. Adding 8 makes 9 the shortest length
      // written this way, and leaves the byte 0 free for the end mark.
      const std::uint32_t z = byte();
      if (z == 0) {
        out.push_back(bit() == 1 ? "E1" : "E0");
        if (out.back() == "E0") break;
        continue;
      }
      length = z + 8;
    }
    // The stored offset is one less than the distance.
    out.push_back(fmt::format("{}@{}", length, read_rnc_m2_offset(r).value_or(0) + 1));
  }
  std::string joined;
  for (const std::string& t : out) joined += (joined.empty() ? "" : " ") + t;
  return joined;
}

// A run carries a multiple of 4, so the odd literals go out first as single ones: 14 become L L
// R12 and 73 become L R72. Eleven are too few for a run, and 100 split into 72 and 28. In the case
// at distance 256, the 2 + 254 literals before the match are three runs of 72 and one of 40.
TEST(RncM2Pack, LiteralRunsAndCodes) {
  const ByteVec pairs = unique_pairs(2000, 21, {0x0000});
  const ByteVec tail(300, 0);
  const ByteVec xy = testing::bytes("XY");
  struct Case {
    std::string_view name;
    ByteVec input;
    // Left empty, it means that the case checks the round trip and not the tokens.
    std::string tokens;
  };
  // Each input ends in 300 zeros: its first zero is one more literal.
  const Case cases[] = {
      {"14 literals", cat({slice(pairs, 0, 13), tail}), "L L R12 255@1 44@1 E0"},
      {"11 literals", cat({slice(pairs, 0, 10), tail}), "L L L L L L L L L L L 255@1 44@1 E0"},
      {"73 literals", cat({slice(pairs, 0, 72), tail}), "L R72 255@1 44@1 E0"},
      {"100 literals", cat({slice(pairs, 0, 99), tail}), "R72 R28 255@1 44@1 E0"},
      {"a 2-byte match 256 back", cat({xy, slice(pairs, 0, 254), xy, slice(pairs, 300, 1), tail}),
       "R72 R72 R72 R40 2@256 L L 255@1 44@1 E0"},
      {"lengths 3 to 9 and far", cat({slice(pairs, 0, 1500), slice(pairs, 10, 3), slice(pairs, 20, 9),
                                      slice(pairs, 40, 4), slice(pairs, 1400, 8), ByteVec(3000, 0)}),
       ""},
  };
  for (const Case& c : cases) {
    auto packed = pack_rnc_m2(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    auto back = depack_rnc(*packed);
    ASSERT_TRUE(back) << c.name;
    EXPECT_TRUE(*back == c.input) << c.name;
    if (c.tokens.empty()) continue;
    EXPECT_EQ(m2_tokens(ByteSpan(*packed).subspan(18), 100), c.tokens) << c.name;
  }
}

// Every chunk ends with its end mark; the last bit of the mark is 0 after
// the last chunk only.
TEST(RncM2Pack, EndMarks) {
  const ByteVec input = testing::random_bytes(60000, 4, 8);
  const auto chunks = chunks_of(input, true);
  ASSERT_GT(chunks.size(), 3u);
  auto packed = pack_rnc_m2(input);
  ASSERT_TRUE(packed);
  // The bound is far above what 60000 bytes can produce, so the list ends at the final mark and
  // not at the bound.
  const std::string tokens = m2_tokens(ByteSpan(*packed).subspan(18), 10'000'000);
  std::size_t e1 = 0;
  for (std::size_t at = tokens.find("E1"); at != std::string::npos; at = tokens.find("E1", at + 1)) ++e1;
  EXPECT_EQ(e1, chunks.size() - 1);
  EXPECT_TRUE(tokens.ends_with("E0"));
  // The first E0 found is also the last token, so no earlier chunk carries the final mark.
  EXPECT_EQ(tokens.find("E0"), tokens.size() - 2);
  EXPECT_EQ((*packed)[17], chunks.size());
}

// Pack then depack gives the input back, and the `ancient` decompressor
// reads what both methods write.
TEST(RncPack, RoundTripsAndTheOracle) {
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"zeros", ByteVec(1 << 20, 0)},
      {"text", testing::random_bytes(200000, 12, 5)},
      {"copies", testing::mutated_copies(100000)},
  };
  // The corpus file is optional up to here: without it, the generated inputs are still packed and
  // unpacked.
  const auto raw = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (raw) inputs.push_back({"test_C1.raw", *raw});
  for (const auto& [name, input] : inputs) {
    for (const bool method2 : {false, true}) {
      auto packed = method2 ? pack_rnc_m2(input) : pack_rnc_m1(input);
      ASSERT_TRUE(packed) << name << ": " << packed.error().debug();
      auto back = depack_rnc(*packed);
      ASSERT_TRUE(back) << name << ": " << back.error().debug();
      EXPECT_TRUE(*back == input) << name << " method " << (method2 ? 2 : 1);
    }
  }
  // Noise and a single byte cannot pay for the header, so both have to be refused.
  const ByteVec random = testing::random_bytes(5000, 256, 1);
  EXPECT_NE(text(pack_rnc_m1(random)).find("does not shrink"), std::string::npos);
  EXPECT_NE(text(pack_rnc_m2(random)).find("does not shrink"), std::string::npos);
  EXPECT_NE(text(pack_rnc_m1(ByteVec{1})).find("does not shrink"), std::string::npos);

  // The tool is asked for after the round trips, which therefore run whether or not it is
  // installed.
  VQ_REQUIRE_TOOL("ancient");
  // A missing corpus skips the rest on a developer's machine but fails the test in CI.
  if (!raw && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  ASSERT_TRUE(raw);
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const bool method2 : {false, true}) {
    // Index 2 is the "copies" input, so an entry added before it in the list would change what is
    // tested here. The corpus file is known to be present at this point.
    const ByteVec* targets[] = {&*raw, &inputs[2].second};
    for (const ByteVec* input : targets) {
      auto packed = method2 ? pack_rnc_m2(*input) : pack_rnc_m1(*input);
      ASSERT_TRUE(packed);
      auto out = vq::testing::ancient_output(scratch.path(), *packed, "packed.rnc");
      ASSERT_TRUE(out) << out.error();
      EXPECT_TRUE(*out == *input) << "method " << (method2 ? 2 : 1);
    }
  }
}

// The program form, around a loader-sized block of the test's own.
TEST(RncProgram, Layout) {
  const ByteVec stub_m1 = testing::loader_sized_block(790);
  const ByteVec stub_m2 = testing::loader_sized_block(738);
  std::size_t odd_seen = 0, even_seen = 0;
  // Odd BSS sizes are there for the rounding: 3 has to come out as 4, and 0x10001 as 0x10002.
  for (const std::uint32_t bss : {0u, 3u, 4u, 0x10001u}) {
    // Twelve sizes in a row are meant to give streams of both odd and even length, which the two
    // counters confirm at the end.
    for (std::uint32_t size = 400; size < 412; ++size) {
      ByteVec input = minimal_prg(size);
      // Offset 10 of a GEMDOS header holds the BSS length, after the text length at 2 and the data
      // length at 6.
      testing::put_be32(input, 10, bss);
      for (const bool method2 : {false, true}) {
        const std::string name = fmt::format("bss {} size {} method {}", bss, size, method2 ? 2 : 1);
        auto stream = method2 ? pack_rnc_m2(input) : pack_rnc_m1(input);
        ASSERT_TRUE(stream) << name;
        auto out = pack_rnc_prg_with_stub(input, method2 ? stub_m2 : stub_m1, method2);
        ASSERT_TRUE(out) << name << ": " << out.error().debug();
        const std::size_t stub = method2 ? 738 : 790;
        // The two values patched into the loader are its last 8 bytes: the BSS size rounded up to
        // even, then the size of the original file.
        const std::size_t bss_at = method2 ? 730 : 782;
        // The block includes the 28-byte program header, which the text length does not count.
        EXPECT_EQ(testing::be32_at(*out, 2), stub - 28) << name;
        // The data segment is the stream plus a pad byte if its length is odd; a stream of 201
        // bytes is declared as 202.
        EXPECT_EQ(testing::be32_at(*out, 6), stream->size() + (stream->size() & 1)) << name;
        EXPECT_EQ(testing::be32_at(*out, bss_at), bss + (bss & 1)) << name;
        EXPECT_EQ(testing::be32_at(*out, bss_at + 4), input.size()) << name;
        EXPECT_TRUE(std::equal(stream->begin(), stream->end(), out->begin() + static_cast<std::ptrdiff_t>(stub)));
        // The 4 bytes after the data segment are where a GEMDOS file keeps its relocation
        // information.
        EXPECT_EQ(out->size(), stub + stream->size() + (stream->size() & 1) + 4) << name;
        if (stream->size() & 1) {
          ++odd_seen;
          EXPECT_EQ((*out)[stub + stream->size()], 0) << name;
        } else {
          ++even_seen;
        }
        EXPECT_TRUE(is_rnc_prg(*out)) << name;
        // The hit names the version for the method and places the stream right after the loader,
        // not at the start of the file.
        EXPECT_EQ(testing::hits_text(detect_rnc(*out)), fmt::format("rnc@{}_0 {} 0", method2 ? 2 : 1, stub)) << name;
        auto back = depack_rnc_prg(*out);
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(*back == input) << name;
      }
    }
  }
  EXPECT_GT(odd_seen, 0u);
  EXPECT_GT(even_seen, 0u);
}

TEST(RncProgram, Refusals) {
  const ByteVec stub = testing::loader_sized_block(790);
  ByteVec program = minimal_prg(400);
  const std::string not_a_program =
      R"(InvalidOptions { id: "rnc", detail: "PRG pack requires a GEMDOS executable input" })";
  const ByteVec data(400, 0);
  EXPECT_EQ(text(pack_rnc_prg_m1(data)), not_a_program);
  // At 27 bytes the file is one short of a program header, although its start is that of a real
  // program.
  EXPECT_EQ(text(pack_rnc_prg_m2(ByteVec(program.begin(), program.begin() + 27))), not_a_program);
  EXPECT_EQ(text(pack_rnc_prg_with_stub(data, stub, false)), not_a_program);
  for (std::string_view id : {"1_0", "2_0"}) {
    auto v = lookup_packer_version(fmt::format("rnc@{}", id));
    ASSERT_TRUE(v);
    // The same 400 zeros are refused in program mode and accepted just below with default
    // settings, which pack them as plain data.
    EXPECT_EQ(text(v->version->pack_with_settings(data, PackSettings{std::nullopt, RncOptions{PackMode::prg}, false})),
              not_a_program);
    auto packed = v->version->pack_with_settings(data, PackSettings{});
    ASSERT_TRUE(packed) << id;
    EXPECT_EQ((*packed)[3], id == "1_0" ? 1 : 2);
  }
  ByteVec huge_bss = program;
  testing::put_be32(huge_bss, 10, 0xFFFFFFFF);
  // The program check comes first and already refuses such a BSS.
  EXPECT_EQ(text(pack_rnc_prg_with_stub(huge_bss, stub, false)),
            R"(PackFailed { detail: "PRG loaded segments exceed the address space" })");
  ByteVec bad_relocations = program;
  // The damage goes at the end of the file, where the relocation information lies. The test asks
  // for a failure and leaves its wording open.
  bad_relocations[bad_relocations.size() - 1] = 0xFF;
  bad_relocations.insert(bad_relocations.end(), 64, 0x7);
  EXPECT_FALSE(pack_rnc_prg_with_stub(bad_relocations, stub, false));
  // The stored loaders: the program form of each method, around them.
  for (const bool method2 : {false, true}) {
    auto packed = method2 ? pack_rnc_prg_m2(program) : pack_rnc_prg_m1(program);
    ASSERT_TRUE(packed) << packed.error().debug();
    // File size less the declared data length and the 4 closing bytes leaves the size of the
    // loader with its header, 790 or 738.
    EXPECT_EQ(packed->size() - testing::be32_at(*packed, 6) - 4, method2 ? 738u : 790u);
    EXPECT_TRUE(*depack_rnc_prg(*packed) == program);
  }
}

}  // namespace
}  // namespace vq::pack
