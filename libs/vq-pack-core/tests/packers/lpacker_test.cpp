// L-Packer: the inflater on hand-made streams and on streams of Python's
// zlib, the encoder's parse and code lengths, zlib inflating what the
// encoder writes, the family's operations through the registry, and the
// program stub (its stored text is its source assembled; programs packed
// around it run under Hatari as their originals do).
#include "vq/pack/families/lpacker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "packers/lpacker/parse.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/powerpacker.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"
#include "vq/zip/deflate_tables.hpp"

#include "tests/hatari_run.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::text;
using vq::testing::shell_quote;

// A hand-made stream: fields go in lowest bit first, Huffman codes top bit
// first, as the format sends them.
class StreamBits {
 public:
  StreamBits& put(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit(v >> i & 1u);
    return *this;
  }
  StreamBits& code(std::uint32_t c, unsigned len) {
    for (unsigned i = len; i-- > 0;) bit(c >> i & 1u);
    return *this;
  }
  // The fixed literal/length code of a symbol.
  StreamBits& fixed(unsigned sym) {
    if (sym < 144) return code(0x30 + sym, 8);
    if (sym < 256) return code(0x190 + sym - 144, 9);
    if (sym < 280) return code(sym - 256, 7);
    return code(0xC0 + sym - 280, 8);
  }
  StreamBits& pad_bytes(std::size_t n) {
    used_ = bytes_.size() * 8;
    bytes_.insert(bytes_.end(), n, 0);
    used_ += n * 8;
    return *this;
  }
  // Bytes any bit of which has been written: where a reader stands after
  // reading everything so far.
  std::uint64_t loaded() const { return (used_ + 7) / 8; }
  const ByteVec& stream() const { return bytes_; }

 private:
  void bit(unsigned b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | b << (used_ % 8));
    ++used_;
  }
  ByteVec bytes_;
  std::size_t used_ = 0;
};

std::string corrupt_text(std::uint64_t offset, std::string_view detail) {
  return PackError(pack_errors::CorruptInput{offset, std::string(detail)}).debug();
}
std::string too_large_text(std::uint64_t unpacked, std::uint64_t limit) {
  return PackError(pack_errors::OutputTooLarge{unpacked, limit}).debug();
}

// A dynamic block header whose code-length code has the lengths 0:2 1:2
// 2:3 16:3 17:3 18:3, so that its codes are 00, 01, 100, 101, 110, 111.
StreamBits dynamic_header(unsigned hlit, unsigned hdist) {
  StreamBits s;
  s.put(1, 1).put(2, 2).put(hlit, 5).put(hdist, 5);
  // In the code-length order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
  // 18 entries, so HCLEN 14.
  const unsigned lengths[] = {3, 3, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2};
  s.put(14, 4);
  for (unsigned len : lengths) s.put(len, 3);
  return s;
}
void cl_zero(StreamBits& s) { s.code(0, 2); }
void cl_one(StreamBits& s) { s.code(1, 2); }
void cl_two(StreamBits& s) { s.code(4, 3); }
void cl_repeat(StreamBits& s, unsigned times) { s.code(5, 3).put(times - 3, 2); }
void cl_zeros(StreamBits& s, unsigned run) { s.code(6, 3).put(run - 3, 3); }
void cl_long_zeros(StreamBits& s, unsigned run) { s.code(7, 3).put(run - 11, 7); }

struct StreamCase {
  const char* name;
  ByteVec stream;
  std::uint64_t declared;
  std::string expected;  // "=" and the bytes in hexadecimal, or the error
};

std::vector<StreamCase> stored_and_fixed_cases() {
  std::vector<StreamCase> rows;
  rows.push_back({"end of block alone, declared 0", {0x03, 0x00}, 0, "="});
  rows.push_back({"end of block alone, declared 1",
                  {0x03, 0x00},
                  1,
                  corrupt_text(0, "output length mismatch: expected 1, got 0")});
  rows.push_back({"no stream, declared 0", {}, 0, "="});
  // An empty stream is not a success for a declared length it cannot hold.
  rows.push_back(
      {"no stream, declared 1000", {}, 1000, corrupt_text(0, "output length mismatch: expected 1000, got 0")});
  rows.push_back(
      {"stored block, garbage after it", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0xDE, 0xAD}, 3, "=616263"});
  rows.push_back({"stored block, NLEN not LEN's complement",
                  {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'},
                  3,
                  corrupt_text(5, "stored block length checksum mismatch")});
  rows.push_back({"stored block, LEN cut", {0x01, 0x03}, 3, corrupt_text(1, "unexpected EOF reading u16")});
  rows.push_back(
      {"stored block, NLEN cut", {0x01, 0x03, 0x00, 0xFC}, 3, corrupt_text(3, "unexpected EOF reading u16")});
  rows.push_back({"stored block, bytes cut",
                  {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a'},
                  3,
                  corrupt_text(5, "unexpected EOF reading raw bytes")});
  rows.push_back({"empty stored block, then a fixed one", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, 0, "="});
  rows.push_back({"reserved block type", {0x07}, 0, corrupt_text(1, "reserved block type 3")});

  {
    // "ab", then 3 bytes from distance 2: the copy overlaps what it makes.
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed('b').fixed(257).code(1, 5).fixed(256);
    rows.push_back({"match at distance = output length", s.stream(), 5, "=6162616261"});
  }
  {
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed('b').fixed(257).code(2, 5);
    const std::uint64_t at = s.loaded();
    s.fixed(256);
    rows.push_back(
        {"match one beyond the output", s.stream(), 5, corrupt_text(at, "distance 3 exceeds output length 2")});
  }
  {
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed('b').fixed('c').fixed(256);
    rows.push_back({"more output than declared", s.stream(), 2, too_large_text(3, 2)});
  }
  {
    // Distance codes 30 and 31 have no symbol: the walk runs on to 15 bits.
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed(257).code(0x1E, 5);
    s.code(0, 10);
    const std::uint64_t at = s.loaded();
    s.code(0, 16);
    rows.push_back({"fixed distance code 30", s.stream(), 4, corrupt_text(at, "invalid Huffman code walk")});
  }
  {
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed(257).code(0x1F, 5);
    rows.push_back(
        {"fixed distance code 31 at the end", s.stream(), 4, corrupt_text(s.loaded(), "unexpected EOF in bitstream")});
  }
  {
    StreamBits s;
    s.put(1, 1).put(1, 2).fixed('a').fixed(286);
    rows.push_back(
        {"fixed literal/length symbol 286", s.stream(), 1, corrupt_text(s.loaded(), "invalid literal/length symbol")});
  }
  {
    StreamBits s;
    // The zero bits after the block read as a stored block's header.
    s.put(0, 1).put(1, 2).fixed('a').fixed(256);
    rows.push_back({"no final block", s.stream(), 1, corrupt_text(s.loaded(), "unexpected EOF reading u16")});
  }
  return rows;
}

// Literal/length lengths 'A' 1, 256 2 and `last` 2 (257 or 286), HLIT
// covering `last`, and `hdist` + 1 distance lengths of 0 or 2.
StreamBits letter_a_header(unsigned last, unsigned hdist, unsigned distance_len) {
  StreamBits s = dynamic_header(last - 256, hdist);
  cl_long_zeros(s, 65);
  cl_one(s);
  cl_long_zeros(s, 138);
  cl_long_zeros(s, 52);
  cl_two(s);
  if (last > 257) cl_long_zeros(s, last - 257);
  if (distance_len == 0) {
    cl_two(s);
    for (unsigned i = 0; i <= hdist; ++i) cl_zero(s);
  } else {
    // 2 for `last`, then repeated over every distance length: the run
    // crosses from one code into the other.
    cl_two(s);
    cl_repeat(s, hdist + 1);
  }
  return s;
}

std::vector<StreamCase> dynamic_cases() {
  std::vector<StreamCase> rows;
  {
    StreamBits s;
    s.put(1, 1).put(2, 2).put(0, 5).put(30, 5).put(0, 4);
    rows.push_back({"HDIST 30", s.stream(), 0, corrupt_text(s.loaded(), "invalid dynamic header symbol counts")});
  }
  {
    // HLIT 30: 287 literal/length lengths, 286 among the coded symbols.
    StreamBits s = letter_a_header(286, 0, 0);
    s.code(0, 1).code(0, 1).code(2, 2);
    rows.push_back({"HLIT 30, symbol 286 not sent", s.stream(), 2, "=4141"});
  }
  {
    StreamBits s = letter_a_header(286, 0, 0);
    s.code(0, 1).code(3, 2);
    rows.push_back(
        {"HLIT 30, symbol 286 sent", s.stream(), 2, corrupt_text(s.loaded(), "invalid literal/length symbol")});
  }
  {
    // 'A', then 3 from distance 1 (length code 11, distance code 00).
    StreamBits s = letter_a_header(257, 2, 2);
    s.code(0, 1).code(3, 2).code(0, 2).code(2, 2);
    rows.push_back({"repeat across both codes", s.stream(), 4, "=41414141"});
  }
  {
    StreamBits s = dynamic_header(0, 0);
    s.code(5, 3);
    rows.push_back({"first code length a repeat", s.stream(), 0,
                    corrupt_text(s.loaded(), "repeat previous with no previous length")});
  }
  {
    StreamBits s = dynamic_header(0, 0);
    cl_long_zeros(s, 138);
    cl_long_zeros(s, 118);
    cl_one(s);
    cl_repeat(s, 3);
    rows.push_back(
        {"repeat past 258 lengths", s.stream(), 0, corrupt_text(s.loaded(), "repeat length exceeds total codes")});
  }
  {
    StreamBits s = dynamic_header(0, 0);
    cl_long_zeros(s, 138);
    cl_long_zeros(s, 119);
    cl_zeros(s, 3);
    rows.push_back(
        {"zero run past 258 lengths", s.stream(), 0, corrupt_text(s.loaded(), "zero run exceeds total codes")});
  }
  {
    StreamBits s = dynamic_header(0, 0);
    cl_long_zeros(s, 138);
    cl_long_zeros(s, 138);
    rows.push_back({"long zero run past 258 lengths", s.stream(), 0,
                    corrupt_text(s.loaded(), "long zero run exceeds total codes")});
  }
  {
    // Every length 0: the end-of-block symbol has no code, and nothing
    // decodes.
    StreamBits s = dynamic_header(0, 0);
    cl_long_zeros(s, 138);
    cl_long_zeros(s, 120);
    s.code(0, 15);
    const std::uint64_t at = s.loaded();
    s.pad_bytes(2);
    rows.push_back({"no code at all", s.stream(), 0, corrupt_text(at, "invalid Huffman code walk")});
  }
  return rows;
}

TEST(LpackerDecoder, HandMadeStreams) {
  for (const auto& rows : {stored_and_fixed_cases(), dynamic_cases()}) {
    for (const StreamCase& r : rows) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(text(depack_lpacker(r.stream, r.declared)), r.expected);
    }
  }
}

TEST(LpackerDecoder, DeclaredLengthAboveTheLimitIsRefusedFirst) {
  // Nothing is reserved for it: the refusal comes before the output exists.
  const ByteVec container = testing::from_hex("4C50414B FFFFFFFF 00000002 0300");
  EXPECT_EQ(text(depack_lpacker_container(container, kDefaultDepackLimit)),
            too_large_text(0xFFFFFFFFu, kDefaultDepackLimit));
  EXPECT_EQ(text(unpack_with_format(container, "lpacker", UnpackSettings{})),
            too_large_text(0xFFFFFFFFu, kDefaultDepackLimit));
  EXPECT_EQ(text(depack_lpacker(ByteVec{}, 0xFFFFFFFFu, kDefaultDepackLimit)),
            too_large_text(0xFFFFFFFFu, kDefaultDepackLimit));
  // At the limit it is decoded (and comes short).
  EXPECT_EQ(text(depack_lpacker(ByteVec{0x03, 0x00}, 16, 16)),
            corrupt_text(0, "output length mismatch: expected 16, got 0"));
}

TEST(LpackerDecoder, ContainerFrame) {
  const struct {
    ByteVec container;
    std::string expected;
  } rows[] = {
      {bytes("LPAC"), PackError(pack_errors::HeaderTooShort{12, 4}).debug()},
      {testing::from_hex("4C50414E 00000000 00000002 0300"), PackError(pack_errors::MagicMismatch{0}).debug()},
      // The stream length field is not read: the stream runs to the end.
      {testing::from_hex("4C50414B 00000003 00000000 01 0300 FCFF 616263"), "=616263"},
      {testing::from_hex("4C504143 00000000 FFFFFFFF 0300"), "="},
  };
  for (const auto& r : rows) EXPECT_EQ(text(depack_lpacker_container(r.container)), r.expected);
}

TEST(LpackerDecoder, HuffmanTables) {
  const ByteVec too_long = {3, 16, 2};
  EXPECT_EQ(build_lpacker_huffman_table(too_long).error().debug(), corrupt_text(0, "code length exceeds max bits"));
  // Counts per length, and the symbols by length, then by value.
  const ByteVec lengths = {3, 3, 3, 3, 3, 2, 4, 4, 0, 15};
  const auto t = build_lpacker_huffman_table(lengths);
  ASSERT_TRUE(t);
  const std::array<std::uint16_t, 16> count = {0, 0, 1, 5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(t->count, count);
  EXPECT_EQ(t->symbols, (std::vector<std::uint16_t>{5, 0, 1, 2, 3, 4, 6, 7, 9}));
  // A table with no code: every walk ends after 15 bits, or with the input.
  const auto none = build_lpacker_huffman_table(ByteVec(30, 0));
  ASSERT_TRUE(none);
  const ByteVec two = {0, 0};
  LpackerBitReader enough(two);
  EXPECT_EQ(decode_lpacker_symbol(enough, *none).error().debug(), corrupt_text(2, "invalid Huffman code walk"));
  LpackerBitReader short_input(ByteSpan(two).first(1));
  EXPECT_EQ(decode_lpacker_symbol(short_input, *none).error().debug(), corrupt_text(1, "unexpected EOF in bitstream"));
}

// Python's zlib, the oracle: raw streams (no wrapper) both ways.
constexpr const char* kZlibDeflate =
    "import sys, zlib\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "runs = [(l, zlib.Z_DEFAULT_STRATEGY, 'level%d' % l) for l in range(10)]\n"
    "runs += [(6, zlib.Z_FIXED, 'fixed'), (6, zlib.Z_HUFFMAN_ONLY, "
    "'huffman')]\n"
    "for level, strategy, name in runs:\n"
    "    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)\n"
    "    open(sys.argv[2] + '/' + name, 'wb').write(c.compress(data) + "
    "c.flush())\n";

constexpr const char* kZlibInflate =
    "import sys, zlib\n"
    "d = zlib.decompressobj(-15)\n"
    "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
    "if not d.eof or d.unused_data: sys.exit(3)\n"
    "open(sys.argv[2], 'wb').write(out)\n";

std::string python(const vq::testing::ScratchFolder& tmp, const char* name, const char* script) {
  const fs::path p = tmp / name;
  EXPECT_TRUE(vq::testing::write_file(p, ByteSpan(reinterpret_cast<const std::uint8_t*>(script), std::strlen(script))));
  return "python3 " + shell_quote(p.string());
}

// Random bytes, then long zero runs and repeats: zlib makes several blocks
// of each kind from it, stored ones of the largest size among them.
ByteVec mixed_input() {
  ByteVec v = testing::random_bytes(70000, 256, 5);
  v.resize(v.size() + 40000, 0);
  const ByteVec copies = testing::mutated_copies(60000);
  v.insert(v.end(), copies.begin(), copies.end());
  const ByteVec small = testing::random_bytes(30000, 4, 6);
  v.insert(v.end(), small.begin(), small.end());
  return v;
}

TEST(LpackerOracle, InflatesZlibStreams) {
  VQ_REQUIRE_TOOL("python3");
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string deflate = python(tmp, "deflate.py", kZlibDeflate);
  const struct {
    const char* name;
    ByteVec data;
  } inputs[] = {{"corpus text", corpus_text}, {"mixed", mixed_input()}, {"one byte", bytes("x")}, {"empty", {}}};
  std::size_t checked = 0;
  for (const auto& in : inputs) {
    const fs::path dir = tmp / in.name;
    fs::create_directories(dir);
    ASSERT_TRUE(vq::testing::write_file(dir / "input", in.data));
    ASSERT_TRUE(vq::testing::run_shell(deflate + " " + shell_quote((dir / "input").string()) + " " +
                                       shell_quote(dir.string())));
    for (const char* run : {"level0", "level1", "level2", "level3", "level4", "level5", "level6", "level7", "level8",
                            "level9", "fixed", "huffman"}) {
      SCOPED_TRACE(std::string(in.name) + " " + run);
      const auto stream = vq::testing::read_file(dir / run);
      ASSERT_TRUE(stream);
      const auto out = depack_lpacker(*stream, in.data.size());
      ASSERT_TRUE(out) << out.error().debug();
      EXPECT_TRUE(*out == in.data);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 48u);
}

// Fibonacci counts: the skew that makes a Huffman code deeper than 15 bits.
ByteVec fibonacci_bytes(unsigned symbols) {
  ByteVec v;
  std::uint64_t a = 1;
  std::uint64_t b = 1;
  for (unsigned s = 0; s < symbols; ++s) {
    v.insert(v.end(), a, static_cast<std::uint8_t>('A' + s));
    const std::uint64_t c = a + b;
    a = b;
    b = c;
  }
  // Mixed so that the parse finds few matches.
  std::mt19937 rng(9);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

TEST(LpackerOracle, ZlibInflatesTheEncoder) {
  VQ_REQUIRE_TOOL("python3");
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string inflate = python(tmp, "inflate.py", kZlibInflate);
  const struct {
    const char* name;
    ByteVec data;
  } inputs[] = {
      {"corpus text", corpus_text},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(100000, 256, 3)},
      {"one byte", bytes("x")},
      {"empty", {}},
      {"300 equal bytes", ByteVec(300, 'z')},
      {"copies", testing::mutated_copies(50000)},
      {"fibonacci", fibonacci_bytes(22)},
      {"mixed", mixed_input()},
  };
  std::size_t checked = 0;
  for (const auto& in : inputs) {
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{6}, std::uint8_t{9}}) {
      SCOPED_TRACE(std::string(in.name) + " level " + std::to_string(level));
      const auto packed = pack_lpacker(in.data, level);
      ASSERT_TRUE(packed) << packed.error().debug();
      ASSERT_GE(packed->size(), 12u);
      const fs::path stream = tmp / "stream";
      const fs::path back = tmp / "back";
      ASSERT_TRUE(vq::testing::write_file(stream, ByteSpan(*packed).subspan(12)));
      ASSERT_TRUE(
          vq::testing::run_shell(inflate + " " + shell_quote(stream.string()) + " " + shell_quote(back.string())));
      const auto out = vq::testing::read_file(back);
      ASSERT_TRUE(out);
      EXPECT_TRUE(*out == in.data);
      // And through this decoder, with the declared length of the header.
      const auto ours = depack_lpacker_container(*packed);
      ASSERT_TRUE(ours) << ours.error().debug();
      EXPECT_TRUE(*ours == in.data);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 27u);
}

TEST(LpackerEncoder, EmptyAndOneByte) {
  EXPECT_EQ(text(pack_lpacker({}, 6)),
            "=4C50414B000000000000000203"
            "00");
  const auto one = pack_lpacker(bytes("x"), 6);
  ASSERT_TRUE(one);
  const ByteSpan c(*one);
  EXPECT_EQ(text(ByteVec(c.begin(), c.begin() + 12)), "=4C50414B00000001" + fmt::format("{:08X}", c.size() - 12));
  // One dynamic final block, 257 literal/length lengths and one distance
  // length of 0; then the literal and the end-of-block symbol, 1 bit each.
  LpackerBitReader r(c.subspan(12));
  EXPECT_EQ(*r.bits(3), 5u);
  EXPECT_EQ(*r.bits(5), 0u);
  EXPECT_EQ(*r.bits(5), 0u);
  EXPECT_EQ(text(depack_lpacker_container(*one)), "=78");
}

std::string tokens_text(const std::vector<LpackerToken>& tokens) {
  std::string s;
  for (const LpackerToken& t : tokens) {
    if (!s.empty()) s += " ";
    s += t.length == 0 ? fmt::format("'{}'", static_cast<char>(t.value)) : fmt::format("{}@{}", t.length, t.value);
  }
  return s;
}

TEST(LpackerEncoder, GreedyParse) {
  // The chain holds the position just entered: distance 1 at once.
  EXPECT_EQ(tokens_text(lpacker_greedy_parse(ByteVec(300, 'z'), 6)), "'z' 258@1 41@1");
  // Of two equally long candidates the nearer one.
  EXPECT_EQ(tokens_text(lpacker_greedy_parse(bytes("abcXabcYabc"), 6)), "'a' 'b' 'c' 'X' 3@4 'Y' 3@4");
  // Longer beats nearer; a two-byte tail stays literal.
  EXPECT_EQ(tokens_text(lpacker_greedy_parse(bytes("abcdXabcYabcdab"), 6)), "'a' 'b' 'c' 'd' 'X' 3@5 'Y' 4@9 'a' 'b'");
}

// The parse walked the long way, for the parse's shortcuts to be held to:
// signed positions, every candidate up to the chain limit looked at and
// compared in full, none skipped for lying out of the window but counted.
std::vector<LpackerToken> reference_parse(ByteSpan in, unsigned chain_limit) {
  std::vector<std::int32_t> head(65536, -1);
  std::vector<std::int32_t> prev(in.size(), -1);
  const auto enter = [&](std::size_t q) {
    const std::size_t key = std::size_t{in[q]} * 256 + in[q + 1];
    prev[q] = head[key];
    head[key] = static_cast<std::int32_t>(q);
  };
  std::vector<LpackerToken> out;
  std::size_t p = 0;
  while (p < in.size()) {
    std::size_t best_len = 0;
    std::size_t best_dist = 0;
    if (p + 2 <= in.size()) {
      enter(p);
      std::int32_t c = prev[p];
      for (unsigned seen = 0; c >= 0 && seen < chain_limit; ++seen, c = prev[static_cast<std::size_t>(c)]) {
        const std::size_t from = static_cast<std::size_t>(c);
        if (p - from > 32768) continue;
        std::size_t len = 0;
        while (len < 258 && p + len < in.size() && in[from + len] == in[p + len]) ++len;
        if (len < 3) continue;
        if (len > best_len || (len == best_len && p - from < best_dist)) {
          best_len = len;
          best_dist = p - from;
        }
      }
    }
    if (best_len == 0) {
      out.push_back({0, in[p]});
      ++p;
      continue;
    }
    out.push_back({static_cast<std::uint16_t>(best_len), static_cast<std::uint16_t>(best_dist)});
    for (std::size_t q = p + 1; q < p + best_len; ++q) {
      if (q + 2 <= in.size()) enter(q);
    }
    p += best_len;
  }
  return out;
}

TEST(LpackerEncoder, ParseMatchesTheLongWay) {
  // Runs (longest matches at once), few symbols (long chains), copies at
  // many distances, and repeats farther than the window.
  ByteVec far = testing::random_bytes(2000, 256, 31);
  const ByteVec filler = testing::random_bytes(33000, 16, 32);
  far.insert(far.end(), filler.begin(), filler.end());
  far.insert(far.end(), far.begin(), far.begin() + 3000);
  const ByteVec inputs[] = {ByteVec(3000, 0), testing::random_bytes(20000, 3, 33), testing::mutated_copies(30000), far,
                            bytes("abcabcabcXabcab")};
  for (const ByteVec& input : inputs) {
    for (const auto& [level, chain] : {std::pair{1, 16u}, std::pair{3, 64u}, std::pair{6, 512u}}) {
      SCOPED_TRACE(fmt::format("{} bytes, level {}", input.size(), level));
      EXPECT_TRUE(lpacker_greedy_parse(input, static_cast<std::uint8_t>(level)) == reference_parse(input, chain));
    }
  }
}

TEST(LpackerEncoder, WindowEdge) {
  // The same 300 random bytes at 0 and again `gap` bytes later, random
  // bytes of a disjoint alphabet between.
  const ByteVec block = testing::random_bytes(300, 128, 21);
  for (const std::size_t gap : {std::size_t{32768}, std::size_t{32769}}) {
    SCOPED_TRACE(gap);
    ByteVec v = block;
    ByteVec filler = testing::random_bytes(gap - block.size(), 128, 22);
    for (auto& b : filler) b = static_cast<std::uint8_t>(b | 0x80);
    v.insert(v.end(), filler.begin(), filler.end());
    v.insert(v.end(), block.begin(), block.end());
    const auto tokens = lpacker_greedy_parse(v, 9);
    std::size_t at = 0;
    const LpackerToken* there = nullptr;
    for (const LpackerToken& t : tokens) {
      EXPECT_LE(t.value, t.length == 0 ? 255u : 32768u);
      if (at == gap) there = &t;
      at += t.length == 0 ? 1 : t.length;
    }
    ASSERT_NE(there, nullptr);
    if (gap == 32768) {
      EXPECT_EQ(*there, (LpackerToken{258, 32768}));
    } else {
      EXPECT_EQ(there->length, 0u);
    }
    const auto packed = pack_lpacker(v, 9);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(*depack_lpacker_container(*packed) == v);
  }
}

TEST(LpackerEncoder, LevelsSixToNineAlike) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  for (const ByteVec& input : {corpus_text, testing::mutated_copies(40000), ByteVec(5000, 7)}) {
    const auto six = pack_lpacker(input, 6);
    ASSERT_TRUE(six);
    // 0 wraps round to the deepest search as well.
    for (const int level : {0, 7, 8, 9, 200}) {
      EXPECT_TRUE(*pack_lpacker(input, static_cast<std::uint8_t>(level)) == *six) << level;
    }
  }
  // 100 newer "ab"s, each followed by a byte of its own, stand between the
  // last "abQ..." and the first: level 1 walks 16 candidates and misses it.
  ByteVec chains = bytes("abQRSTUVWXYZ");
  for (int i = 0; i < 100; ++i) {
    chains.push_back('a');
    chains.push_back('b');
    chains.push_back(static_cast<std::uint8_t>(0x80 + i));
  }
  const ByteVec tail = bytes("abQRSTUVWXYZ");
  chains.insert(chains.end(), tail.begin(), tail.end());
  EXPECT_EQ(lpacker_greedy_parse(chains, 6).back(), (LpackerToken{12, 312}));
  EXPECT_EQ(lpacker_greedy_parse(chains, 1).back(), (LpackerToken{11, 312}));
}

std::uint64_t kraft_sum(const std::vector<std::uint8_t>& lengths, unsigned limit) {
  std::uint64_t sum = 0;
  for (std::uint8_t l : lengths) {
    if (l != 0) sum += std::uint64_t{1} << (limit - l);
  }
  return sum;
}

// The least total of count x length over the complete prefix codes within
// `limit` bits, by walking the tree's levels: at each depth some of the
// open nodes become the leaves of the heaviest symbols left, the others
// open two nodes each at the next depth.
std::uint64_t cheapest_limited_cost(std::vector<std::uint32_t> counts, unsigned limit) {
  std::sort(counts.begin(), counts.end(), std::greater<>());
  const std::size_t n = counts.size();
  std::vector<std::uint64_t> suffix(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) suffix[i] = suffix[i + 1] + counts[i];
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  // best[i][a]: the cost still to come with i symbols placed and a nodes
  // open at the current depth; each level adds the weight of what is left
  // below it once.
  std::vector<std::vector<std::uint64_t>> best(n + 1, std::vector<std::uint64_t>(n + 1, kNever));
  best[0][2] = 0;  // two open nodes at depth 1
  for (unsigned depth = 1; depth <= limit; ++depth) {
    std::vector<std::vector<std::uint64_t>> next(n + 1, std::vector<std::uint64_t>(n + 1, kNever));
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t open = 0; open <= n; ++open) {
        if (best[i][open] == kNever) continue;
        // Every symbol not yet placed sits at this depth or below it.
        const std::uint64_t here = best[i][open] + suffix[i];
        for (std::size_t leaves = 0; leaves <= open && i + leaves <= n; ++leaves) {
          const std::size_t inner = 2 * (open - leaves);
          if (inner > n - i - leaves) continue;
          std::uint64_t& slot = next[i + leaves][inner];
          slot = std::min(slot, here);
        }
      }
    }
    best = std::move(next);
  }
  return best[n][0];
}

std::uint64_t cost(const std::vector<std::uint32_t>& counts, const std::vector<std::uint8_t>& lengths) {
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) total += std::uint64_t{counts[s]} * lengths[s];
  return total;
}

TEST(LpackerEncoder, CodeLengths) {
  const struct {
    std::vector<std::uint32_t> counts;
    unsigned limit;
    std::vector<std::uint8_t> lengths;
  } rows[] = {
      {{0, 0, 0}, 15, {0, 0, 0}},
      {{0, 5, 0}, 15, {0, 1, 0}},
      // The new node goes behind the old ones of its weight: {3, 3, 2, 1}
      // would come of putting it first.
      {{1, 1, 2, 2}, 15, {2, 2, 2, 2}},
      {{2, 1, 1}, 15, {1, 2, 2}},
      // The Huffman tree is 5 deep; package-merge gives the cheapest code
      // within 3 bits.
      {{1, 1, 2, 3, 5, 8}, 3, {3, 3, 3, 3, 2, 2}},
      {{1, 1, 2, 3, 5, 8}, 5, {5, 5, 4, 3, 2, 1}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lpacker_code_lengths(r.counts, r.counts.size(), r.limit), r.lengths);
  }
  // Fibonacci counts over 17 or more symbols, and counts that halve: a
  // Huffman tree deeper than the limit, cut back to the cheapest complete
  // code within it.
  for (const auto& [symbols, limit, halving] :
       {std::tuple{17u, 15u, false}, std::tuple{30u, 15u, false}, std::tuple{19u, 7u, false},
        std::tuple{25u, 6u, false}, std::tuple{24u, 9u, true}}) {
    SCOPED_TRACE(fmt::format("{} symbols, limit {}", symbols, limit));
    std::vector<std::uint32_t> counts;
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (unsigned s = 0; s < symbols; ++s) {
      counts.push_back(halving ? (1u << s) + s % 3 : a);
      const std::uint32_t c = a + b;
      a = b;
      b = c;
    }
    const auto unlimited = lpacker_code_lengths(counts, symbols, 32);
    EXPECT_GT(*std::max_element(unlimited.begin(), unlimited.end()), limit);
    const auto lengths = lpacker_code_lengths(counts, symbols, limit);
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
    EXPECT_EQ(kraft_sum(lengths, limit), std::uint64_t{1} << limit);
    EXPECT_EQ(cost(counts, lengths), cheapest_limited_cost(counts, limit));
    // The heavier symbol never gets the longer code.
    for (unsigned s = 1; s < symbols; ++s) EXPECT_LE(lengths[s], lengths[s - 1]);
  }
  // The oracle itself, on the cases above whose answer is plain.
  EXPECT_EQ(cheapest_limited_cost({1, 1, 2, 3, 5, 8}, 3), 47u);
  EXPECT_EQ(cheapest_limited_cost({1, 1, 2, 3, 5, 8}, 5), 45u);
}

TEST(LpackerEncoder, CodesAndSymbols) {
  // The example of the canonical code in RFC 1951, each code reversed.
  const std::vector<std::uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4, 0};
  const std::vector<LpackerCode> codes = {{2, 3}, {6, 3}, {1, 3}, {5, 3}, {3, 3}, {0, 2}, {7, 4}, {15, 4}, {0, 0}};
  EXPECT_EQ(lpacker_canonical_codes(lengths), codes);
  const struct {
    unsigned value;
    LpackerSymbolCode length;
  } length_rows[] = {{3, {257, 0, 0}},   {10, {264, 0, 0}},   {11, {265, 0, 1}}, {12, {265, 1, 1}},
                     {227, {284, 0, 5}}, {257, {284, 30, 5}}, {258, {285, 0, 0}}};
  for (const auto& r : length_rows) EXPECT_EQ(lpacker_length_code(r.value), r.length) << r.value;
  const struct {
    unsigned value;
    LpackerSymbolCode distance;
  } distance_rows[] = {{1, {0, 0, 0}}, {4, {3, 0, 0}},       {5, {4, 0, 1}},
                       {6, {4, 1, 1}}, {24577, {29, 0, 13}}, {32768, {29, 8191, 13}}};
  for (const auto& r : distance_rows) EXPECT_EQ(lpacker_distance_code(r.value), r.distance) << r.value;
  ByteVec header;
  const std::array<std::uint8_t, 4> magic = {'L', 'P', 'A', 'C'};
  write_lpacker_header(magic, 0x01020304, 0xA0B0C0D0, header);
  EXPECT_EQ(text(header), "=4C50414301020304A0B0C0D0");
}

// A program whose text is a block of the loader's size, made here, and whose
// data segment is `container`.
ByteVec program_with(const ByteVec& container, std::uint32_t text_len = 1148) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text_len);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(container.size()));
  p.resize(28 + text_len, 0x4E);
  p.insert(p.end(), container.begin(), container.end());
  p.insert(p.end(), 4, 0);
  return p;
}

TEST(LpackerFamily, DetectAndIdentify) {
  const ByteVec packed = *pack_lpacker(bytes("detected and identified, detected and identified"), 6);
  ByteVec wrong_length = packed;
  testing::put_be32(wrong_length, 8, 7);
  const ByteVec eleven = program_with(testing::from_hex("4C50414B 00000000 000000"));
  const struct {
    const char* name;
    ByteVec input;
    const char* hits;
    std::string identify;
  } rows[] = {
      {"LPAC alone", bytes("LPAC"), "lpacker@1_0 0 0", PackError(pack_errors::HeaderTooShort{12, 4}).debug()},
      {"LPA", bytes("LPA"), "", PackError(pack_errors::HeaderTooShort{12, 3}).debug()},
      {"other magic", bytes("LPAXLPAXLPAX"), "", PackError(pack_errors::MagicMismatch{0}).debug()},
      {"11-byte data segment", eleven, "", PackError(pack_errors::MagicMismatch{0}).debug()},
      {"container", packed, "lpacker@1_0 0 0",
       fmt::format("packed {} unpacked 48 header 12 program 0", packed.size() - 12)},
      {"stream length field wrong", wrong_length, "lpacker@1_0 0 0", "packed 7 unpacked 48 header 12 program 0"},
      {"program", program_with(packed), "lpacker@1_0 0 0",
       fmt::format("packed {} unpacked 48 header 1188 program 1", packed.size())},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(testing::hits_text(detect_lpacker(r.input)), r.hits);
    const auto m = identify_with_format("lpacker", r.input);
    if (!m) {
      EXPECT_EQ(m.error().debug(), r.identify);
      continue;
    }
    EXPECT_EQ(fmt::format("packed {} unpacked {} header {} program {}", m->packed_len.value_or(0),
                          m->unpacked_len.value_or(0), m->header_len.value_or(0), int{m->is_program}),
              r.identify);
    EXPECT_EQ(m->family, "lpacker");
    EXPECT_EQ(m->version, "1_0");
    const auto* own = std::get_if<LpackerMetadata>(&m->packer_metadata);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->unpacked_len, 48u);
  }
}

TEST(LpackerFamily, UnpackThroughTheRegistry) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const ByteVec packed = *pack_lpacker(corpus_text, 6);
  for (const ByteVec& input : {packed, program_with(packed)}) {
    for (std::optional<std::string_view> format :
         {std::optional<std::string_view>("lpacker"), std::optional<std::string_view>()}) {
      const auto out = unpack_with_format(input, format, UnpackSettings{});
      ASSERT_TRUE(out) << out.error().debug();
      EXPECT_TRUE(*out == corpus_text);
    }
  }
  // An odd container keeps its pad byte in the data segment; the stream is
  // taken to the segment's end and the pad is never read.
  ByteVec odd = *pack_lpacker(bytes("odd"), 6);
  if (odd.size() % 2 == 0) odd = *pack_lpacker(bytes("odd!"), 6);
  ASSERT_EQ(odd.size() % 2, 1u);
  ByteVec padded = odd;
  padded.push_back(0);
  const ByteVec data = *depack_lpacker_container(odd);
  EXPECT_TRUE(*unpack_with_format(program_with(padded), "lpacker", UnpackSettings{}) == data);
  // A data segment of the header alone holds no stream: empty output for a
  // declared 0, the length mismatch for any other length.
  EXPECT_EQ(text(depack_lpacker_prg(program_with(testing::from_hex("4C50414B 00000000 00000000")))), "=");
  EXPECT_EQ(text(depack_lpacker_prg(program_with(testing::from_hex("4C50414B 00000005 00000000")))),
            corrupt_text(0, "output length mismatch: expected 5, got 0"));
  // A program that declares more than the limit is refused before decoding.
  ByteVec huge = testing::from_hex("4C50414B FFFFFFFF 00000002 0300");
  EXPECT_EQ(text(depack_lpacker_prg(program_with(huge))), too_large_text(0xFFFFFFFFu, kDefaultDepackLimit));
  EXPECT_EQ(text(unpack_with_format(program_with(huge), "lpacker", UnpackSettings{std::uint64_t{1000}})),
            too_large_text(0xFFFFFFFFu, 1000));
}

TEST(LpackerFamily, PackThroughTheRegistry) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const auto* family = find_packer_family("lpacker");
  ASSERT_NE(family, nullptr);
  const PackerVersion* version = find_version(*family, "deflate");
  ASSERT_NE(version, nullptr);
  const PackSettings own{std::nullopt, LpackerOptions{PackMode::data, 1}, false};
  EXPECT_TRUE(*pack_with_format("lpacker", corpus_text, own) == *pack_lpacker(corpus_text, 1));
  // Another family's options with the optimal flag: the deepest search in
  // the plain pack, a refusal in the checked one.
  const PackSettings foreign{std::nullopt, PowerPackerOptions{}, true};
  EXPECT_TRUE(*version->pack(corpus_text, foreign) == *pack_lpacker(corpus_text, 9));
  EXPECT_EQ(
      text(pack_with_format("lpacker", corpus_text, foreign)),
      PackError(pack_errors::InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug());
  const PackSettings bounded{std::uint64_t{100}, PackOptions{}, false};
  EXPECT_TRUE(pack_with_format("lpacker", ByteVec(50, 1), bounded));
  EXPECT_EQ(text(pack_with_format("lpacker", ByteVec(51, 1), bounded)), too_large_text(102, 100));
  // Mode prg, by the family's own options or by another family's prg flag,
  // builds the self-extracting program at the level asked for.
  const ByteVec program = minimal_prg(300);
  const PackSettings prg{std::nullopt, LpackerOptions{PackMode::prg, 1}, false};
  EXPECT_EQ(text(pack_with_format("lpacker", program, prg)), text(pack_lpacker_prg(program, 1)));
  const PackSettings foreign_prg{std::nullopt, PowerPackerOptions{PackMode::prg}, false};
  EXPECT_EQ(text(version->pack(program, foreign_prg)), text(pack_lpacker_prg(program, 6)));
  EXPECT_EQ(text(pack_with_format("lpacker", program, foreign_prg)), text(pack_lpacker_prg(program, 6)));
  const PackSettings foreign_optimal_prg{std::nullopt, PowerPackerOptions{PackMode::prg}, true};
  EXPECT_EQ(text(version->pack(program, foreign_optimal_prg)), text(pack_lpacker_prg(program, 9)));
}

TEST(LpackerFamily, Options) {
  const struct {
    std::vector<std::string_view> texts;
    std::string expected;
  } rows[] = {
      {{}, "data 6"},
      {{"level=05"}, "data 5"},
      {{"level=+7", "mode=prg"}, "prg 7"},
      {{"mode=exe", "mode=dat"}, "data 6"},
      {{"mode=executable", "level=9"}, "prg 9"},
      {{"level=0"}, "level must be 1..=9, got 0"},
      {{"level=10"}, "level must be 1..=9, got 10"},
      {{"level=256"}, "expected integer level 1..9, got '256'"},
      {{"level=-1"}, "expected integer level 1..9, got '-1'"},
      {{"level=+"}, "expected integer level 1..9, got '+'"},
      {{"level="}, "expected integer level 1..9, got ''"},
      {{"mode=Data"}, "mode must be 'data' or 'prg', got 'Data'"},
      // The first bad pair ends the parse.
      {{"Level=5", "mode=Data"}, "unknown option key 'Level'"},
  };
  for (const auto& r : rows) {
    const auto entries = split_option_entries(r.texts);
    ASSERT_TRUE(entries);
    const auto o = parse_lpacker_options(*entries);
    if (!o) {
      const auto* e = o.error().as<pack_errors::InvalidOptions>();
      ASSERT_NE(e, nullptr) << r.expected;
      EXPECT_EQ(e->id, "lpacker");
      EXPECT_EQ(e->detail, r.expected);
      continue;
    }
    EXPECT_EQ(fmt::format("{} {}", o->mode == PackMode::prg ? "prg" : "data", o->level), r.expected);
  }
}

// Slot 14 holds the default limit, slot 15 the caller's; a declared length
// above either is refused before anything is reserved for it.
TEST(LpackerFamily, DepackSlotsKeepTheirLimits) {
  const auto* version = find_version(*find_packer_family("lpacker"), "1_0");
  ASSERT_NE(version, nullptr);
  const ByteVec container = testing::from_hex("4C50414B FFFFFFFF 00000002 0300");
  const ByteVec small = testing::from_hex("4C50414B 00000003 00000008 01 0300 FCFF 616263");
  const struct {
    const char* name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  } rows[] = {
      {"container, default limit", container, std::nullopt, too_large_text(0xFFFFFFFFu, kDefaultDepackLimit)},
      {"container, caller's limit", container, 1000, too_large_text(0xFFFFFFFFu, 1000)},
      {"program, default limit", program_with(container), std::nullopt,
       too_large_text(0xFFFFFFFFu, kDefaultDepackLimit)},
      {"program, caller's limit", program_with(container), 1000, too_large_text(0xFFFFFFFFu, 1000)},
      {"within the caller's limit", small, 3, "=616263"},
      {"above the caller's limit", small, 2, too_large_text(3, 2)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(text(r.limit ? version->depack_limited(r.input, *r.limit) : version->depack(r.input)), r.expected);
  }
}

TEST(LpackerFamily, NoHitOnTheCorpus) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(vq::testing::corpus_dir() / "packed")) {
    const auto data = vq::testing::read_file(entry.path());
    ASSERT_TRUE(data);
    EXPECT_TRUE(detect_lpacker(*data).empty()) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 41u);
}

// The program stub.


TEST(LpackerLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const auto assembled = hatari_testing::assemble_loader_source(
      tmp, vq::testing::source_dir() / "libs/vq-pack-core/src/packers/lpacker/loaders/lpacker.s");
  ASSERT_TRUE(assembled);
  const auto stub = lpacker_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 1184u);
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->end()))))
      << "run scripts/build-loaders after changing the source";
  ByteVec header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  EXPECT_TRUE(std::equal(header.begin(), header.end(), stub->begin()));
  // The first instruction takes the basepage from 4(sp): movea.l 4(sp),a3.
  EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->begin() + 32))), "=266F0004");
  // The parameter longwords stay zero until a program is built.
  EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(stub->begin() + 1176, stub->end()))), "=0000000000000000");
}

// A packed program as the stub expects it: the program's BSS rounded up to
// even and its length in the TEXT's last two longwords, the container as
// DATA with a pad byte when it is odd, an empty relocation stream.
PackResult<ByteVec> stub_program(ByteSpan container, ByteSpan program) {
  return build_prg_for_stub(*find_prg_stub("L-Packer"), container, program);
}

// The layout the runs below rely on, read back by the host: what the stub
// inflates under Hatari is what depacking gives.
TEST(LpackerLoader, ProgramLayout) {
  ByteVec inner = program_with(bytes("text"), 4);
  testing::put_be32(inner, 10, 5);
  ByteVec odd = *pack_lpacker(inner, 6);
  ByteVec even = odd;
  // A byte behind the final block, which the inflater never reads.
  (odd.size() % 2 == 0 ? odd : even).push_back(0);
  for (const ByteVec& container : {odd, even}) {
    SCOPED_TRACE(container.size());
    const auto program = stub_program(container, inner);
    ASSERT_TRUE(program) << program.error().debug();
    const std::size_t pad = container.size() % 2;
    ASSERT_EQ(program->size(), 1184 + container.size() + pad + 4);
    EXPECT_EQ(testing::be32_at(*program, 2), 1156u);
    EXPECT_EQ(testing::be32_at(*program, 6), container.size() + pad);
    EXPECT_EQ(testing::be32_at(*program, 1176), 6u);
    EXPECT_EQ(testing::be32_at(*program, 1180), inner.size());
    EXPECT_TRUE(std::equal(container.begin(), container.end(), program->begin() + 1184));
    EXPECT_TRUE(std::all_of(program->end() - 4 - static_cast<std::ptrdiff_t>(pad), program->end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(is_lpacker_prg(*program));
    EXPECT_EQ(text(depack_lpacker_prg(*program)), text(PackResult<ByteVec>(inner)));
  }
}

const char* const kNotAnExecutable = "PRG pack requires a GEMDOS executable input";

TEST(LpackerProgram, RefusedInputs) {
  ByteVec short_program = minimal_prg(64);
  short_program.resize(27);
  ByteVec wrong_magic = minimal_prg(64);
  wrong_magic.resize(28);
  wrong_magic[1] = 0x1B;
  ByteVec unterminated = minimal_prg(64);
  unterminated.resize(unterminated.size() - 4);
  const ByteVec no_end = {0, 0, 0, 4, 2};
  unterminated.insert(unterminated.end(), no_end.begin(), no_end.end());
  // Only empty TEXT and DATA leave room for that BSS in the address space.
  ByteVec endless_bss = testing::from_hex("601A 00000000 00000000 FFFFFFFF 00000000 00000000 00000000 0000 00000000");
  ByteVec both = endless_bss;
  both.resize(28);
  const std::string unterminated_text =
      PackError(pack_errors::PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug();
  const struct {
    const char* name;
    ByteVec input;
    std::string expected;
  } rows[] = {
      {"27 bytes", short_program,
       PackError(pack_errors::InvalidOptions{"lpacker", kNotAnExecutable}).debug()},
      {"60 1B", wrong_magic, PackError(pack_errors::InvalidOptions{"lpacker", kNotAnExecutable}).debug()},
      {"container, not a program", *pack_lpacker(bytes("a container is no program, a container is no program"), 6),
       PackError(pack_errors::InvalidOptions{"lpacker", kNotAnExecutable}).debug()},
      {"relocation stream without its end", unterminated, unterminated_text},
      {"BSS 0xFFFFFFFF", endless_bss,
       PackError(pack_errors::PackFailed{"PRG BSS word alignment exceeds the address space"}).debug()},
      // The relocation stream is looked at before the BSS.
      {"both", both, unterminated_text},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(text(pack_lpacker_prg(r.input, 6)), r.expected);
  }
}

// The stub's parameters, the DATA with its pad, the relocation stream, and
// the whole input given back by depacking; the same bytes as the layout the
// Hatari runs build by hand around other streams.
TEST(LpackerProgram, Layout) {
  const auto stub = lpacker_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  std::set<std::size_t> parities;
  for (std::uint32_t len = 40; len < 80 && parities.size() < 2; len += 2) {
    for (const std::uint32_t bss : {0u, 5u, 6u, 0x7FFFFFFFu}) {
      ByteVec inner = minimal_prg(len);
      testing::put_be32(inner, 10, bss);
      const ByteVec container = *pack_lpacker(inner, 6);
      const std::size_t pad = container.size() % 2;
      parities.insert(pad);
      SCOPED_TRACE(fmt::format("length {} BSS {} container {}", len, bss, container.size()));
      const auto program = pack_lpacker_prg(inner, 6);
      ASSERT_TRUE(program) << program.error().debug();
      ASSERT_EQ(program->size(), 1184 + container.size() + pad + 4);
      EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(program->begin(), program->begin() + 28))),
                fmt::format("=601A{:08X}{:08X}{}", 1156, container.size() + pad, std::string(36, '0')));
      EXPECT_TRUE(std::equal(stub->begin() + 28, stub->begin() + 1176, program->begin() + 28));
      EXPECT_EQ(testing::be32_at(*program, 1176), bss + (bss & 1));
      EXPECT_EQ(testing::be32_at(*program, 1180), len);
      EXPECT_TRUE(std::equal(container.begin(), container.end(), program->begin() + 1184));
      EXPECT_TRUE(std::all_of(program->end() - 4 - static_cast<std::ptrdiff_t>(pad), program->end(),
                              [](std::uint8_t b) { return b == 0; }));
      EXPECT_TRUE(is_lpacker_prg(*program));
      EXPECT_EQ(text(stub_program(container, inner)), text(program));
      EXPECT_EQ(text(depack_lpacker_prg(*program)), text(PackResult<ByteVec>(inner)));
    }
  }
  EXPECT_EQ(parities.size(), 2u) << "no container of each parity";
}

// Real programs through the packer and back, directly and through the
// registry's pack and unpack.
TEST(LpackerProgram, CorpusProgramsRoundTrip) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto* version = find_version(*find_packer_family("lpacker"), "1_0");
  ASSERT_NE(version, nullptr);
  for (const ByteVec* file : {&minimal, &gemdos}) {
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{6}, std::uint8_t{9}}) {
      SCOPED_TRACE(fmt::format("{} bytes level {}", file->size(), level));
      const auto program = pack_lpacker_prg(*file, level);
      ASSERT_TRUE(program) << program.error().debug();
      EXPECT_LT(program->size(), 1184 + file->size() + 64);
      EXPECT_EQ(testing::hits_text(detect_lpacker(*program)), "lpacker@1_0 0 0");
      EXPECT_EQ(text(depack_lpacker_prg(*program)), text(PackResult<ByteVec>(*file)));
      EXPECT_EQ(text(version->depack_limited(*program, file->size())), text(PackResult<ByteVec>(*file)));
      const auto m = version->identify(*program);
      ASSERT_TRUE(m) << m.error().debug();
      EXPECT_TRUE(m->is_program);
      EXPECT_EQ(m->unpacked_len, file->size());
      EXPECT_EQ(m->packed_len, testing::be32_at(*program, 6));
      const PackSettings prg{std::nullopt, LpackerOptions{PackMode::prg, level}, false};
      const auto packed = pack_with_format("lpacker", *file, prg);
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*file)));
    }
  }
}

// A program that says "success" on MIDI when its DATA, found through the
// basepage, hashes to the longword behind its TEXT, "failure" otherwise.
constexpr std::string_view kDataCheckSource = R"(
	movea.l	4(%sp),%a0
	movea.l	16(%a0),%a1
	move.l	20(%a0),%d1
	moveq	#0,%d0
	bra.s	2f
1:	rol.l	#5,%d0
	move.b	(%a1)+,%d2
	eor.b	%d2,%d0
2:	subq.l	#1,%d1
	bcc.s	1b
	cmp.l	sum(%pc),%d0
	bne.s	fail
)" VQ_HATARI_VERDICT R"(
sum:
)";

std::uint32_t data_hash(ByteSpan data) {
  std::uint32_t h = 0;
  for (const std::uint8_t b : data) h = std::rotl(h, 5) ^ b;
  return h;
}

std::optional<ByteVec> data_check_program(const vq::testing::ScratchFolder& tmp, ByteSpan data) {
  const fs::path source = tmp / "data_check.s";
  if (!vq::testing::write_file(source, bytes(kDataCheckSource))) return std::nullopt;
  auto code = hatari_testing::assemble_loader_source(tmp, source);
  if (!code) return std::nullopt;
  code->resize(code->size() + 4);
  testing::put_be32(*code, code->size() - 4, data_hash(data));
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, static_cast<std::uint32_t>(code->size()));
  testing::put_be32(p, 6, static_cast<std::uint32_t>(data.size()));
  p.insert(p.end(), code->begin(), code->end());
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), 4, 0);
  return p;
}

// Bytes whose greedy parse takes every length and every distance symbol,
// most at both ends of their ranges: copies of random pieces from 1 to
// 32768 bytes back, each broken off by a byte unlike the one after its
// source, over zeros that cost little to inflate.
ByteVec all_codes_input() {
  namespace deflate = vq::zip::deflate;
  std::vector<unsigned> lengths;
  for (std::size_t i = 0; i < deflate::kLengthBase.size(); ++i) {
    lengths.push_back(deflate::kLengthBase[i]);
    if (deflate::kLengthExtra[i] != 0) {
      lengths.push_back(std::min(deflate::kLengthBase[i] + (1u << deflate::kLengthExtra[i]) - 1, 257u));
    }
  }
  std::vector<unsigned> distances;
  for (std::size_t i = 0; i < deflate::kDistanceBase.size(); ++i) {
    distances.push_back(deflate::kDistanceBase[i]);
    if (deflate::kDistanceExtra[i] != 0) {
      distances.push_back(deflate::kDistanceBase[i] + (1u << deflate::kDistanceExtra[i]) - 1);
    }
  }
  struct Copy {
    std::size_t at;
    unsigned length;
    unsigned distance;
  };
  const std::size_t prefix = 32768 + 259;
  std::vector<Copy> copies;
  std::size_t end = prefix;
  for (std::size_t i = 0; i < std::max(lengths.size(), distances.size()); ++i) {
    copies.push_back({end, lengths[i % lengths.size()], distances[i % distances.size()]});
    end += copies.back().length + 1;
  }
  ByteVec v(end, 0);
  std::mt19937 rng(3);
  for (const Copy& c : copies) {
    for (std::size_t k = c.at - c.distance; k <= c.at - c.distance + c.length && k < prefix; ++k) {
      v[k] = static_cast<std::uint8_t>(rng());
    }
  }
  for (const Copy& c : copies) {
    for (unsigned k = 0; k < c.length; ++k) v[c.at + k] = v[c.at - c.distance + k];
    v[c.at + c.length] = static_cast<std::uint8_t>(v[c.at - c.distance + c.length] + 1);
  }
  return v;
}

TEST(LpackerLoader, AllCodesInputTakesEverySymbol) {
  std::set<unsigned> length_symbols;
  std::set<unsigned> distance_symbols;
  for (const LpackerToken& t : lpacker_greedy_parse(all_codes_input(), 9)) {
    if (t.length == 0) continue;
    length_symbols.insert(lpacker_length_code(t.length).symbol);
    distance_symbols.insert(lpacker_distance_code(t.value).symbol);
  }
  EXPECT_EQ(length_symbols.size(), 29u);
  EXPECT_EQ(distance_symbols.size(), 30u);
}

// One stream of every block kind in turn for `file`: its first 200 bytes
// in a stored block, an empty stored block, the next 2000 bytes in a
// fixed-code block of the greedy parse's tokens, and the rest in the
// encoder's dynamic block, which starts at no byte boundary.
ByteVec every_block_kind_stream(ByteSpan file) {
  const ByteSpan first = file.first(200);
  const ByteSpan second = file.subspan(200, 2000);
  const ByteSpan rest = file.subspan(2200);
  StreamBits s;
  s.put(0, 3).pad_bytes(0).put(static_cast<std::uint32_t>(first.size()), 16);
  s.put(~static_cast<std::uint32_t>(first.size()), 16);
  for (const std::uint8_t b : first) s.put(b, 8);
  s.put(0, 3).pad_bytes(0).put(0, 16).put(0xFFFF, 16);
  s.put(0, 1).put(1, 2);
  for (const LpackerToken& t : lpacker_greedy_parse(second, 9)) {
    if (t.length == 0) {
      s.fixed(t.value);
      continue;
    }
    const LpackerSymbolCode length = lpacker_length_code(t.length);
    const LpackerSymbolCode distance = lpacker_distance_code(t.value);
    s.fixed(length.symbol).put(length.extra, length.extra_bits);
    s.code(distance.symbol, 5).put(distance.extra, distance.extra_bits);
  }
  s.fixed(256);
  const ByteVec dynamic = *pack_lpacker(rest, 9);
  for (std::size_t i = 12; i < dynamic.size(); ++i) s.put(dynamic[i], 8);
  return s.stream();
}

// A container with `magic` around `stream`, declaring `unpacked` bytes.
ByteVec container_around(const char (&magic)[5], std::size_t unpacked, ByteSpan stream) {
  ByteVec container;
  const std::uint8_t m[4] = {static_cast<std::uint8_t>(magic[0]), static_cast<std::uint8_t>(magic[1]),
                             static_cast<std::uint8_t>(magic[2]), static_cast<std::uint8_t>(magic[3])};
  write_lpacker_header(m, static_cast<std::uint32_t>(unpacked), static_cast<std::uint32_t>(stream.size()), container);
  container.insert(container.end(), stream.begin(), stream.end());
  return container;
}

constexpr const char* kZlibRawDeflate =
    "import sys, zlib\n"
    "c = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, -15, 9, getattr(zlib, sys.argv[4]))\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())\n";

// A container around the raw stream that Python's zlib makes of `input`.
PackResult<ByteVec> zlib_container(const vq::testing::ScratchFolder& tmp, const std::string& deflate, ByteSpan input,
                                   int level, const std::string& strategy) {
  const fs::path in = tmp / "zlib_input";
  const fs::path out = tmp / "zlib_stream";
  if (!vq::testing::write_file(in, input) ||
      !vq::testing::run_shell(deflate + " " + shell_quote(in.string()) + " " + shell_quote(out.string()) + " " +
                              std::to_string(level) + " " + strategy)) {
    return std::unexpected(PackError(pack_errors::PackFailed{"zlib did not run"}));
  }
  const auto stream = vq::testing::read_file(out);
  if (!stream) return std::unexpected(PackError(pack_errors::PackFailed{"zlib wrote nothing"}));
  return container_around("LPAK", input.size(), *stream);
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check programs find their BSS cleared, their DATA pointer
// relocated, their DATA whole where the basepage says. The streams come
// from the encoder and from zlib: stored, fixed-code and dynamic blocks.
// Programs whose longwords or streams do not agree must not run.
TEST(LpackerLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("python3");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string deflate = python(tmp, "raw_deflate.py", kZlibRawDeflate);
  const auto ours = [](ByteSpan inner, std::uint8_t level) { return pack_lpacker_prg(inner, level); };
  const auto zlib_made = [&](ByteSpan inner, int level, const std::string& strategy) -> PackResult<ByteVec> {
    auto container = zlib_container(tmp, deflate, inner, level, strategy);
    if (!container) return container;
    EXPECT_EQ(text(depack_lpacker_container(*container)),
              text(PackResult<ByteVec>(ByteVec(inner.begin(), inner.end()))));
    return stub_program(*container, inner);
  };
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& name, const PackResult<ByteVec>& program) {
    ASSERT_TRUE(program) << name << ": " << program.error().debug();
    runs.push_back({name, *program});
  };
  for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{6}, std::uint8_t{9}}) {
    add(fmt::format("MINIMAL.PRG level {}", level), ours(minimal, level));
  }
  add("MINIMAL.PRG zlib stored blocks", zlib_made(minimal, 0, "Z_DEFAULT_STRATEGY"));
  add("GEMDOS.PRG level 9", ours(gemdos, 9));
  add("check without relocations", ours(hatari_testing::hatari_check_program(tmp, false), 6));
  add("check with an odd relocation stream", ours(hatari_testing::hatari_check_program(tmp, true), 1));
  const auto all_codes = data_check_program(tmp, all_codes_input());
  ASSERT_TRUE(all_codes);
  add("check every length and distance, level 9", ours(*all_codes, 9));
  add("check every length and distance, zlib level 9", zlib_made(*all_codes, 9, "Z_DEFAULT_STRATEGY"));
  add("check every length and distance, zlib fixed code", zlib_made(*all_codes, 6, "Z_FIXED"));
  add("check every length and distance, zlib stored blocks", zlib_made(*all_codes, 0, "Z_DEFAULT_STRATEGY"));
  const auto kinds = data_check_program(tmp, testing::mutated_copies(6000));
  ASSERT_TRUE(kinds);
  const ByteVec kinds_stream = every_block_kind_stream(*kinds);
  ASSERT_EQ(text(depack_lpacker(kinds_stream, kinds->size())), text(PackResult<ByteVec>(*kinds)));
  add("check every block kind in one stream",
      stub_program(container_around("LPAC", kinds->size(), kinds_stream), *kinds));
  const auto packed = ours(minimal, 6);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 1180, 16u << 20);
  add("file length past the memory", huge);
  ByteVec shorter = *packed;
  testing::put_be32(shorter, 1180, static_cast<std::uint32_t>(minimal.size() - 2));
  add("stream longer than the file length", shorter);
  ByteVec longer = *packed;
  testing::put_be32(longer, 1180, static_cast<std::uint32_t>(minimal.size() + 2));
  add("stream shorter than the file length", longer);
  const auto check = ours(hatari_testing::hatari_check_program(tmp, false), 6);
  ASSERT_TRUE(check);
  ByteVec small_bss = *check;
  testing::put_be32(small_bss, 1176, 254);
  add("BSS longword below the program's BSS", small_bss);
  // Streams the host refuses, in the place of MINIMAL.PRG's.
  const auto damaged = [&minimal](const StreamBits& stream) {
    const ByteVec container = container_around("LPAK", minimal.size(), stream.stream());
    EXPECT_FALSE(depack_lpacker_container(container));
    return stub_program(container, minimal);
  };
  StreamBits far;
  far.put(1, 1).put(1, 2).fixed(0x60).fixed(0x1A).fixed(257).code(2, 5).fixed(256);
  add("match from before the output's start", damaged(far));
  StreamBits nlen;
  nlen.put(1, 3).pad_bytes(0).put(2, 16).put(0xFFFC, 16).put(0x1A60, 16);
  add("stored block whose NLEN is not LEN's complement", damaged(nlen));
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
