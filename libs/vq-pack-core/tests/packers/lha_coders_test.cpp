// The -lh1- and -lh5- member coders: the tokens they choose, the bits of the
// -lh5- block layout, and round trips through the archive reader's decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "packers/lha/lh5_block.hpp"
#include "vq/lzh/bit_input.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/lzh/lh5.hpp"
#include "vq/pack/packers/lha/lha.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using lha_lh5::Lh5CodeSet;
using lha_lh5::Lh5Item;

ByteVec lhc_text(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// A token of the LZHUF stream: a literal, or a match (length >= 3).
struct LhcToken {
  unsigned length;  // 0 for a literal
  unsigned value;   // the byte, or the position value
};

ByteVec lhc_lzhuf(const std::vector<LhcToken>& tokens) {
  lzh::LzhufWriter w;
  for (const LhcToken& t : tokens) {
    if (t.length == 0) {
      w.literal(static_cast<std::uint8_t>(t.value));
    } else {
      w.match(t.length, t.value);
    }
  }
  return w.finish();
}

ByteVec lhc_random(std::size_t n, std::uint32_t seed) {
  ByteVec out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

// Text-like bytes with long and short repeats at all distances.
ByteVec lhc_mixed(std::size_t n) {
  const ByteVec noise = lhc_random(n, 7);
  ByteVec out;
  const std::string words[] = {"MOVE.L ", "D0,", "(A0)+", " ; copy\n", "BRA.S ", "loop", "\t", "LEA "};
  std::size_t k = 0;
  while (out.size() < n) {
    const std::string& w = words[noise[k % n] % 8];
    out.insert(out.end(), w.begin(), w.end());
    if (noise[(k + 1) % n] < 40) out.push_back(noise[(k + 2) % n]);
    k += 3;
  }
  out.resize(n);
  return out;
}

TEST(LhaLh1Coder, TokensChosen) {
  const struct {
    const char* name;
    ByteVec input;
    std::vector<LhcToken> tokens;
  } rows[] = {
      {"empty", {}, {}},
      {"one byte", {0x61}, {{0, 0x61}}},
      {"ten equal bytes", ByteVec(10, 0x41), {{0, 0x41}, {9, 0}}},
      // Three spaces match the spaces that fill the window before the data.
      {"three spaces", lhc_text("   x"), {{3, 0}, {0, 'x'}}},
      // At the second "abc" the older candidate is found first; the nearer
      // one, as long, replaces it.
      {"nearer of two equal matches",
       lhc_text("abcxabcyabcz"),
       {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'x'}, {3, 3}, {0, 'y'}, {3, 3}, {0, 'z'}}},
      // The window's zeros past the input lengthen the last "ab" to a match
      // of 3, which the two bytes left cut to a literal.
      {"a match through stale bytes", lhc_text(std::string_view("ab\0ab", 5)),
       {{0, 'a'}, {0, 'b'}, {0, 0}, {0, 'a'}, {0, 'b'}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto packed = pack_lha_lh1(r.input);
    ASSERT_TRUE(packed) << packed.error().debug();
    EXPECT_EQ(*packed, lhc_lzhuf(r.tokens));
  }
  const auto one = pack_lha_lh1(ByteVec{0x61});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (ByteVec{0xF6, 0x80}));
}

TEST(LhaLh1Coder, SeventySpacesStartWithTheLongestMatch) {
  ByteVec input(70, ' ');
  input.push_back('x');
  const auto packed = pack_lha_lh1(input);
  ASSERT_TRUE(packed);
  // The stream's first token alone: its bits lead the whole stream.
  const ByteVec first = lhc_lzhuf({{60, 59}});
  ASSERT_GE(packed->size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end() - 1, packed->begin()));
  const auto back = lzh::decode_lh1_strict(*packed, input.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, input);
}

// The LZHUF coder of the other packers bounds its tokens and codes a token
// even for an empty input; this one does neither, and its trees pick other
// candidates, yet both streams read back alike.
TEST(LhaLh1Coder, RoundTripsThroughTheReader) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    const char* name;
    ByteVec input;
  } rows[] = {
      {"corpus text", corpus},
      {"zeros", ByteVec(20000, 0)},
      {"random", lhc_random(9000, 1)},
      {"mixed, past many window turns", lhc_mixed(30000)},
      {"one byte", {0xFF}},
      {"empty", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto packed = pack_lha_lh1(r.input);
    ASSERT_TRUE(packed);
    const auto back = lzh::decode_lh1_strict(*packed, r.input.size());
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == r.input);
  }
}

// ---- -lh5-

// Reads the blocks back item by item, so that tests can see what the
// encoder chose and where it cut the blocks.
struct LhcBlocks {
  std::vector<std::vector<Lh5Item>> blocks;
  bool ok = false;
};

unsigned lhc_symbol(lzh::MsbBitInput& in, const lzh::Lh5Lengths& table, bool& ok) {
  if (table.constant) return *table.constant;
  const auto code = lzh::build_lh5_code(table.lengths);
  if (!code) {
    ok = false;
    return 0;
  }
  std::uint32_t v = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    v = v << 1 | in.bit();
    if (v >= code->first[len] && v - code->first[len] < code->count[len]) {
      return code->symbols[code->offset[len] + (v - code->first[len])];
    }
  }
  ok = false;
  return 0;
}

LhcBlocks lhc_read_blocks(const ByteVec& data, std::size_t unpacked) {
  LhcBlocks r;
  lzh::MsbBitInput in(data);
  std::size_t produced = 0;
  bool ok = true;
  while (produced < unpacked && ok) {
    const unsigned count = in.bits(16);
    if (count == 0) return r;
    auto t = lzh::read_lh5_lengths(in, 19, 5, true);
    if (!t) return r;
    lzh::Lh5Lengths ll;
    const unsigned n = in.bits(9);
    if (n == 0) {
      ll.constant = static_cast<std::uint16_t>(in.bits(9));
    } else {
      ll.lengths.assign(510, 0);
      for (unsigned i = 0; i < n && ok;) {
        const unsigned c = lhc_symbol(in, *t, ok);
        if (c == 0) {
          ++i;
        } else if (c == 1) {
          i += 3 + in.bits(4);
        } else if (c == 2) {
          i += 20 + in.bits(9);
        } else {
          ll.lengths[i++] = static_cast<std::uint8_t>(c - 2);
        }
      }
    }
    auto p = lzh::read_lh5_lengths(in, 14, 4, false);
    if (!p) return r;
    std::vector<Lh5Item> items;
    for (unsigned k = 0; k < count && ok; ++k) {
      Lh5Item it{static_cast<std::uint16_t>(lhc_symbol(in, ll, ok)), 0};
      if (it.symbol >= 256) {
        const unsigned bits = lhc_symbol(in, *p, ok);
        it.position = static_cast<std::uint16_t>(bits < 2 ? bits : (1u << (bits - 1)) | in.bits(bits - 1));
        produced += it.symbol - 253u;
      } else {
        ++produced;
      }
      items.push_back(it);
    }
    r.blocks.push_back(std::move(items));
  }
  r.ok = ok && produced == unpacked && in.position() <= in.size_in_bits() && data.size() == (in.position() + 7) / 8;
  return r;
}

std::string lhc_bits(const ByteVec& bytes) {
  std::string s;
  for (const std::uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) s += (b >> i & 1) ? '1' : '0';
  }
  return s;
}

bool lhc_item_eq(const Lh5Item& a, const Lh5Item& b) { return a.symbol == b.symbol && a.position == b.position; }

TEST(LhaLh5Coder, ItemsChosen) {
  ByteVec three = lhc_text("abcdabcdXabcd");
  const struct {
    const char* name;
    ByteVec input;
    std::vector<Lh5Item> items;
  } rows[] = {
      {"one byte", {0x61}, {{0x61, 0}}},
      {"300 equal bytes", ByteVec(300, 7), {{7, 0}, {256 + 253, 0}, {43 + 253, 0}}},
      {"ten equal bytes", ByteVec(10, 1), {{1, 0}, {9 + 253, 0}}},
      // The zeros of the buffer past the input would lengthen the last "ab".
      {"a match through stale bytes", lhc_text(std::string_view("ab\0ab", 5)),
       {{'a', 0}, {'b', 0}, {0, 0}, {'a', 0}, {'b', 0}}},
      // The lazy step: at "bcdX" a match of 3 is no better than the one of 4
      // at "abcd", which is coded; the last "abcd" reaches 5 bytes back.
      {"repeats", three, {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {4 + 253, 3}, {'X', 0}, {4 + 253, 4}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto packed = pack_lha_lh5(r.input);
    ASSERT_TRUE(packed);
    const LhcBlocks read = lhc_read_blocks(*packed, r.input.size());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.blocks.size(), 1u);
    ASSERT_EQ(read.blocks[0].size(), r.items.size());
    for (std::size_t i = 0; i < r.items.size(); ++i) {
      EXPECT_TRUE(lhc_item_eq(read.blocks[0][i], r.items[i])) << "item " << i << ": " << read.blocks[0][i].symbol
                                                              << "/" << read.blocks[0][i].position;
    }
  }
}

TEST(LhaLh5Coder, EmptyMemberIsSevenZeroBytes) {
  const auto packed = pack_lha_lh5({});
  ASSERT_TRUE(packed);
  EXPECT_EQ(*packed, ByteVec(7, 0));
}

TEST(LhaLh5Block, BitLayout) {
  const struct {
    const char* name;
    std::vector<Lh5Item> items;
    std::string bits;
  } rows[] = {
      // Lengths 1 and 1 with 19 zeros between them: T items 3, 0, 1 (15), 3;
      // T lengths 2, 2, 0, 1 with the skip field 0 after the third entry.
      {"a run of 19 zero lengths",
       {{0, 0}, {20, 0}},
       "0000000000000010"
       "00100" "010" "010" "000" "00" "001"
       "000010101" "0" "10" "11" "1111" "0"
       "0000" "0000"
       "0" "1"},
      // One literal only: no LL code, the items cost nothing.
      {"one literal repeated", {{9, 0}, {9, 0}, {9, 0}},
       "0000000000000011" "00000" "00000" "000000000" "000001001" "0000" "0000"},
      // LL lengths 1 for symbols 0 and 1: every T item is symbol 3, whose
      // set is a single symbol, written as its short form.
      {"one T symbol", {{0, 0}, {1, 0}},
       "0000000000000010" "00000" "00011" "000000010" "0000" "0000" "0" "1"},
      // Two matches at 0 and at 5 (3 bits: code of 3, then the low 2 bits).
      {"positions", {{3 + 253, 0}, {3 + 253, 5}},
       "0000000000000010" "00000" "00000" "000000000" "100000000"
       "0100" "001" "000" "000" "001"
       "0" "1" "01"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MsbBitWriter w;
    lha_lh5::lha_lh5_encode_block(w, r.items);
    const std::string got = lhc_bits(w.finish());
    const std::size_t padded = (r.bits.size() + 7) / 8 * 8;
    EXPECT_EQ(got, r.bits + std::string(padded - r.bits.size(), '0'));
  }
}

// Sum of 2^-length over the used symbols, in units of 2^-16.
std::uint64_t lhc_kraft(const Lh5CodeSet& set) {
  std::uint64_t sum = 0;
  for (const std::uint8_t len : set.length) {
    if (len != 0) sum += std::uint64_t{1} << (16 - len);
  }
  return sum;
}

TEST(LhaLh5Block, CodeConstruction) {
  {
    const std::vector<std::uint32_t> counts = {1, 1, 2, 4};
    const Lh5CodeSet set = lha_lh5::lh5_make_code(counts);
    ASSERT_FALSE(set.single);
    EXPECT_EQ(set.length, (std::vector<std::uint8_t>{3, 3, 2, 1}));
    EXPECT_EQ(set.code, (std::vector<std::uint16_t>{6, 7, 2, 0}));
  }
  {
    // Fibonacci counts make a tree 24 deep; the cut keeps every code within
    // 16 bits and the code space exactly full.
    std::vector<std::uint32_t> counts(26, 0);
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (std::size_t i = 1; i < counts.size(); ++i) {
      counts[i] = a;
      const std::uint32_t c = a + b;
      a = b;
      b = c;
    }
    const Lh5CodeSet set = lha_lh5::lh5_make_code(counts);
    ASSERT_FALSE(set.single);
    EXPECT_EQ(set.length[0], 0);
    for (std::size_t i = 1; i < counts.size(); ++i) {
      EXPECT_GE(set.length[i], 1);
      EXPECT_LE(set.length[i], 16);
    }
    EXPECT_EQ(set.length[1], 16);
    EXPECT_EQ(lhc_kraft(set), 65536u);
    const auto code = lzh::build_lh5_code(set.length);
    ASSERT_TRUE(code);
  }
  for (const std::vector<std::uint32_t>& counts :
       {std::vector<std::uint32_t>(5, 0), std::vector<std::uint32_t>{0, 0, 3, 0}}) {
    const Lh5CodeSet set = lha_lh5::lh5_make_code(counts);
    EXPECT_TRUE(set.single);
    EXPECT_EQ(set.symbol, counts[2] != 0 ? 2 : 0);
  }
}

// Every block but the last holds a multiple of 8 items, and is cut at the
// first such boundary at which the byte model has reached 16,360.
TEST(LhaLh5Coder, BlocksEndAtTheByteModelLimit) {
  for (const ByteVec& input : {lhc_random(60000, 3), lhc_mixed(200000)}) {
    const auto packed = pack_lha_lh5(input);
    ASSERT_TRUE(packed);
    const LhcBlocks read = lhc_read_blocks(*packed, input.size());
    ASSERT_TRUE(read.ok);
    ASSERT_GE(read.blocks.size(), 2u);
    for (std::size_t b = 0; b + 1 < read.blocks.size(); ++b) {
      SCOPED_TRACE(b);
      const auto& items = read.blocks[b];
      ASSERT_EQ(items.size() % 8, 0u);
      unsigned model = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % 8 == 0) {
          EXPECT_LT(model, 16360u) << "should have ended before item " << i;
          ++model;
        }
        model += items[i].symbol < 256 ? 1 : 3;
      }
      EXPECT_GE(model, 16360u);
    }
  }
}

TEST(LhaLh5Coder, RoundTripsThroughTheReader) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  ByteVec long_run(9000, 'q');
  long_run.insert(long_run.end(), 20, 'r');
  const struct {
    const char* name;
    ByteVec input;
  } rows[] = {
      {"corpus text", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random", lhc_random(40000, 1)},
      {"mixed, across buffer moves", lhc_mixed(100000)},
      {"a run across the first move", long_run},
      {"exactly one buffer", lhc_mixed(8448)},
      {"one byte", {0xFF}},
      {"empty", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto packed = pack_lha_lh5(r.input);
    ASSERT_TRUE(packed);
    const auto back = lzh::decode_lh5_method(*packed, r.input.size(), "-lh5-");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == r.input);
    if (!r.input.empty()) {
      EXPECT_TRUE(lhc_read_blocks(*packed, r.input.size()).ok);
    }
  }
}

// ---- the archive around the coders

constexpr std::uint8_t kLhcV5Extension[] = {0x20, 0x00, 0x00};

TEST(LhaArchiveCoders, MethodsFrameTheirMembers) {
  const ByteVec data = lhc_mixed(5000);
  const struct {
    const char* method;
    const char* id;
    ByteVec (*coder)(ByteSpan);
  } rows[] = {
      {"1", "-lh1-", [](ByteSpan in) { return *pack_lha_lh1(in); }},
      {"lh1", "-lh1-", [](ByteSpan in) { return *pack_lha_lh1(in); }},
      {"-lh1-", "-lh1-", [](ByteSpan in) { return *pack_lha_lh1(in); }},
      {"5", "-lh5-", [](ByteSpan in) { return *pack_lha_lh5(in); }},
      {"lh5", "-lh5-", [](ByteSpan in) { return *pack_lha_lh5(in); }},
      {"-lh5-", "-lh5-", [](ByteSpan in) { return *pack_lha_lh5(in); }},
      {"auto", "-lh5-", [](ByteSpan in) { return *pack_lha_lh5(in); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.method);
    const auto archive = pack_lha(data, LhaOptions{r.method, "M"}, kLhcV5Extension);
    ASSERT_TRUE(archive) << archive.error().debug();
    const ByteVec member = r.coder(data);
    const std::size_t header = 2 + (*archive)[0];
    ASSERT_EQ(header, 24u + 1 + 3);
    EXPECT_EQ(std::string(archive->begin() + 2, archive->begin() + 7), r.id);
    ASSERT_EQ(archive->size(), header + member.size() + 1);
    EXPECT_TRUE(std::equal(member.begin(), member.end(), archive->begin() + static_cast<std::ptrdiff_t>(header)));
    const auto meta = identify_lha(*archive);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->packed_len, member.size());
    EXPECT_EQ(meta->unpacked_len, data.size());
    const auto back = depack_lha(*archive, kLhaDefaultLimit);
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_TRUE(*back == data);
  }
}

// Data that does not shrink is stored; the -lh5- bytes past the input's
// length follow the end of the archive, up to twice the input's length.
TEST(LhaArchiveCoders, AutoFallsBackToStored) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{100}}) {
    SCOPED_TRACE(n);
    const ByteVec data = lhc_random(n, 11);
    const ByteVec lh5 = *pack_lha_lh5(data);
    ASSERT_GE(lh5.size(), n);
    const auto archive = pack_lha(data, LhaOptions{"auto", ""}, kLhcV5Extension);
    ASSERT_TRUE(archive);
    ByteVec expected = *pack_lha(data, LhaOptions{"-lh0-", ""}, kLhcV5Extension);
    const std::size_t to = std::min(2 * n, lh5.size());
    if (n + 1 < to) expected.insert(expected.end(), lh5.begin() + static_cast<std::ptrdiff_t>(n + 1), lh5.begin() + static_cast<std::ptrdiff_t>(to));
    EXPECT_EQ(*archive, expected);
    EXPECT_EQ(std::string(archive->begin() + 2, archive->begin() + 7), "-lh0-");
    const auto back = depack_lha(*archive, kLhaDefaultLimit);
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_TRUE(*back == data);
  }
  // Without the 5.0 extension there is no "auto".
  const auto refused = pack_lha(lhc_random(10, 1), LhaOptions{"auto", ""}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PackError(pack_errors::PackNotSupported{"lha"}));
}

}  // namespace
}  // namespace vq::pack
