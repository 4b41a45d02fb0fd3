// Pampuk: the stream the writer lays down, both parses against the rules
// they stand for, round trips, the decoder's limits and refusals, and the
// packed program built around a loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "packers/match_chains.hpp"
#include "packers/pampuk/pack.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/pampuk.hpp"
#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::mutated_copies;
using testing::random_bytes;
using testing::text;

ByteVec pampuk_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec out = bytes("PAMP");
  out.resize(12);
  testing::put_be32(out, 4, unpacked);
  testing::put_be32(out, 8, static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Flag bytes from bits written as '0' and '1' (others skipped), the last one
// filled with zeros; for streams that need no data byte before their end.
ByteVec flag_bytes(std::string_view bits) {
  ByteVec out;
  unsigned used = 8;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | 0x80u >> used);
    ++used;
  }
  return out;
}

std::string repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The optimal parse as its rule is written: every position relaxed in
// order, the literal first, then each of up to 64 chain candidates within
// 65,536 bytes and each of its lengths from 2 up, a strictly lower cost
// replacing the entry.
std::vector<PampukToken> reference_optimal_parse(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  std::vector<PampukToken> via(n + 1);
  std::vector<std::uint32_t> head(65536, 0);
  std::vector<std::uint32_t> link(n, 0);
  cost[0] = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    if (cost[k] + 9 < cost[k + 1]) {
      cost[k + 1] = cost[k] + 9;
      via[k + 1] = PampukToken{1, 0, in[k]};
    }
    if (n - k < 2) continue;
    const std::uint64_t cap = std::min<std::uint64_t>(n - k, 1024);
    const std::uint32_t h = PairHashKey::of(in.data() + k);
    std::uint32_t entry = head[h];
    for (int seen = 0; entry != 0 && seen < 64; ++seen) {
      const std::uint64_t j = entry - 1;
      const std::uint64_t d = k - j;
      if (d > 65536) break;
      std::uint64_t len = 0;
      while (len < cap && in[j + len] == in[k + len]) ++len;
      const std::uint64_t off =
          d <= 256 ? 9
                   : 10 + 2 * (31 - static_cast<unsigned>(std::countl_zero(static_cast<std::uint32_t>((d - 1) >> 8))));
      for (std::uint64_t l = 2; l <= len; ++l) {
        const std::uint64_t c =
            cost[k] + 64 - 2 * static_cast<unsigned>(std::countl_zero(static_cast<std::uint32_t>(l - 1))) + off;
        if (c < cost[k + l]) {
          cost[k + l] = c;
          via[k + l] = PampukToken{static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(d), 0};
        }
      }
      entry = link[j];
    }
    link[k] = head[h];
    head[h] = static_cast<std::uint32_t>(k + 1);
  }
  std::vector<PampukToken> tokens;
  for (std::uint64_t x = n; x > 0; x -= via[x].length) tokens.push_back(via[x]);
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

std::string tokens_text(const std::vector<PampukToken>& tokens) {
  std::string out;
  for (const PampukToken& t : tokens) {
    out += t.distance == 0 ? fmt::format("L{:02X} ", t.byte) : fmt::format("M{}@{} ", t.length, t.distance);
  }
  return out;
}

ByteVec corpus_text() {
  auto raw = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  return raw ? *raw : ByteVec{};
}

TEST(PampukPack, DocumentedContainersAndStreams) {
  struct Case {
    std::string_view name;
    std::vector<PampukToken> tokens;
    std::string stream;
  };
  const Case cases[] = {
      // Literal, match of 3 at distance 1: flags 0 1 100 0, data 61 and 00.
      {"literal and near match", {{1, 0, 0x61}, {3, 1, 0}}, "=606100"},
      // The far form: 1, gamma 1 0 0, form 1, gamma of 1 (a lone 0), byte 2B.
      {"far match", {{1, 0, 0x41}, {3, 300, 0}}, "=64412B"},
      // Distance 256 is the last of the near form, 257 the first far one.
      {"edges of the near form", {{2, 256, 0}, {2, 257, 0}}, "=94FF00"},
      // Nine literals: a second flag byte comes where the ninth needs its bit.
      {"nine flags", std::vector<PampukToken>(9, PampukToken{1, 0, 0x7E}), "=007E7E7E7E7E7E7E7E007E"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pampuk_encode_tokens(c.tokens)), c.stream) << c.name;
  for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{9}}) {
    EXPECT_EQ(text(pack_pampuk({}, PampukOptions{PackMode::data, level})), "=50414D500000000000000000") << +level;
    EXPECT_EQ(text(pack_pampuk(from_hex("61616161"), PampukOptions{PackMode::data, level})),
              "=50414D500000000400000003606100")
        << +level;
    EXPECT_EQ(text(unpack_with_format(from_hex("50414D50 00000000 00000000"), "pampuk", UnpackSettings{})), "=");
  }
}

// The fast optimal parse gives the tokens of the relaxation as written, on
// runs past the longest length, repeats near and far (past 65,536 bytes
// too), small alphabets with many equal candidates, and text.
TEST(PampukPack, OptimalParseKeepsTheRelaxationsTokens) {
  ByteVec far = random_bytes(300, 256, 3);
  const ByteVec middle = random_bytes(65300, 256, 4);
  far.insert(far.end(), middle.begin(), middle.end());
  far.insert(far.end(), far.begin(), far.begin() + 300);
  far.insert(far.end(), far.begin() + 40, far.begin() + 340);
  ByteVec text_part = corpus_text();
  if (text_part.empty() && vq::testing::in_ci()) FAIL() << "corpus text missing";
  if (text_part.size() > 30000) text_part.resize(30000);
  ByteVec period(1100);
  for (std::size_t i = 0; i < period.size(); ++i) period[i] = "ab"[i % 2];
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"zeros past the longest length", ByteVec(1100, 0)},
      {"period 2", period},
      {"four symbols", random_bytes(3000, 4, 7)},
      {"mutated copies", mutated_copies(6000)},
      {"far repeats", far},
      {"text", text_part},
      {"one byte", {0x55}},
  };
  for (const auto& c : cases) {
    const auto fast = pampuk_optimal_parse(c.input);
    const auto reference = reference_optimal_parse(c.input);
    EXPECT_EQ(fast.size(), reference.size()) << c.name;
    EXPECT_EQ(tokens_text(fast), tokens_text(reference)) << c.name;
  }
}

// Levels 0 and 1 take the greedy parse, 2 and up the optimal one; the two
// differ on text, where the optimal one is the shorter.
TEST(PampukPack, LevelsChooseTheParse) {
  ByteVec input = corpus_text();
  if (input.empty()) {
    if (vq::testing::in_ci()) FAIL() << "corpus text missing";
    input = mutated_copies(20000);
  }
  input.resize(std::min<std::size_t>(input.size(), 20000));
  const ByteVec greedy = pampuk_encode_tokens(pampuk_greedy_parse(input));
  const ByteVec optimal = pampuk_encode_tokens(pampuk_optimal_parse(input));
  EXPECT_LT(optimal.size(), greedy.size());
  for (const std::uint8_t level :
       {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{9}}) {
    const auto packed = pack_pampuk(input, PampukOptions{PackMode::data, level});
    ASSERT_TRUE(packed) << +level;
    EXPECT_EQ(text(ByteVec(packed->begin() + 12, packed->end())), text(level <= 1 ? greedy : optimal)) << +level;
  }
}

// The greedy parse keeps the nearest of equally long matches and looks at
// 32 candidates, the optimal one at 64: with 40 nearer pairs before it, a
// long match is out of the greedy parse's reach only.
TEST(PampukPack, CandidateLimitsAndTies) {
  ByteVec input = bytes("abcdefgh");
  for (int i = 0; i < 40; ++i) input.insert(input.end(), {'a', 'b', static_cast<std::uint8_t>(0x80 + i)});
  const ByteVec tail = bytes("abcdefgh");
  input.insert(input.end(), tail.begin(), tail.end());
  const std::string greedy = tokens_text(pampuk_greedy_parse(input));
  const std::string optimal = tokens_text(pampuk_optimal_parse(input));
  EXPECT_TRUE(greedy.ends_with("M2@3 M6@128 ")) << greedy;
  EXPECT_TRUE(optimal.ends_with("M8@128 ")) << optimal;
  EXPECT_EQ(tokens_text(pampuk_greedy_parse(bytes("ab1ab2ab"))), "L61 L62 L31 M2@3 L32 M2@3 ");
}

TEST(PampukPack, RoundTrips) {
  const ByteVec corpus = corpus_text();
  if (corpus.empty() && vq::testing::in_ci()) FAIL() << "corpus text missing";
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"two bytes", {0x12, 0x12}},
      {"zeros past the longest greedy match", ByteVec(70000, 0)},
      {"random", random_bytes(5000, 256, 9)},
      {"mutated copies", mutated_copies(20000)},
      {"test_C1.raw", corpus},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{9}}) {
      const auto r = testing::round_trip("pampuk", c.input, c.input,
                                         PackSettings{std::nullopt, PampukOptions{PackMode::data, level}, false});
      EXPECT_EQ(r.error, "") << c.name << " level " << +level;
      EXPECT_TRUE(r.same) << c.name << " level " << +level;
      auto found = unpack_with_format(r.packed, std::nullopt, UnpackSettings{});
      EXPECT_TRUE(found && *found == c.input) << c.name << " level " << +level << ": " << text(found).substr(0, 200);
    }
  }
  if (!corpus.empty()) {
    const auto packed = pack_pampuk(corpus, PampukOptions{PackMode::data, 9});
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), corpus.size() / 2);
  }
}

// The declared size meets the limit before anything is reserved, on every
// path: the version's two depacks and its two shims, bare and in a program.
TEST(PampukDepack, LimitsOnEveryPath) {
  const ByteVec small = pampuk_container(4, from_hex("606100"));
  const ByteVec huge = pampuk_container(0xFFFFFFFF, from_hex("606100"));
  ByteVec huge_program(360, 0x4E);
  huge_program[0] = 0x60;
  huge_program[1] = 0x1A;
  testing::put_be32(huge_program, 2, 332);
  testing::put_be32(huge_program, 6, static_cast<std::uint32_t>(huge.size()));
  std::fill(huge_program.begin() + 10, huge_program.begin() + 28, 0);
  huge_program.insert(huge_program.end(), huge.begin(), huge.end());
  const auto v = lookup_packer_version("pampuk");
  ASSERT_TRUE(v);
  const PackerVersion& version = *v->version;
  const std::string over_default = PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug();
  const std::string over_1000 = PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug();
  for (const ByteVec* input : {&huge, static_cast<const ByteVec*>(&huge_program)}) {
    const std::string form = input == &huge ? "bare" : "program";
    EXPECT_EQ(text(version.depack(*input)), over_default) << form;
    EXPECT_EQ(text(version.depack_limited(*input, 1000)), over_1000) << form;
    EXPECT_EQ(text(version.depack_detected(*input, UnpackSettings{})), over_default) << form;
    EXPECT_EQ(text(version.depack_explicit(*input, UnpackSettings{1000})), over_1000) << form;
  }
  EXPECT_EQ(text(version.depack_limited(small, 3)), PackError(OutputTooLarge{4, 3}).debug());
  EXPECT_EQ(text(version.depack_limited(small, 4)), "=61616161");
  EXPECT_EQ(text(version.depack(small)), "=61616161");
}

// A gamma code stops at 32 significant bits: a longer one is damage, for
// the length and for the high part of a far offset alike.
TEST(PampukDepack, GammaCodesStopAt32Bits) {
  const ByteVec length_32 = flag_bytes("1" + repeat("10", 31) + "0" + "0");
  ByteVec length_32_stream = length_32;
  length_32_stream.push_back(0x00);
  const struct {
    std::string_view name;
    ByteVec stream;
    std::string expect;
  } cases[] = {
      // 31 more bits after the leading one: a length of 2^31 + 1, whose
      // offset then finds no output.
      {"length of 32 bits", length_32_stream,
       PackError(CorruptInput{10, "invalid match offset 1 with out len 0"}).debug()},
      {"length of 33 bits", flag_bytes("1" + repeat("10", 32) + "0"),
       PackError(CorruptInput{8, "pampuk gamma code overflow"}).debug()},
      {"far offset of 33 bits", flag_bytes("1 0 1" + repeat("10", 32) + "0"),
       PackError(CorruptInput{9, "pampuk gamma code overflow"}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_pampuk(c.stream, c.stream.size(), 100)), c.expect) << c.name;
  }
}

// The program layout on every program of the emulator tests: the container
// at 360, the footprint at 356; detect, identify and unpack of what was built.
TEST(PampukProgram, LayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& corpus_program : corpus) {
    const ByteVec* input = &corpus_program.bytes;
    const std::string& name = corpus_program.name;
    const PampukOptions options{PackMode::prg, static_cast<std::uint8_t>(programs % 2 == 0 ? 9 : 1)};
    ++programs;
    const auto built = build_pampuk_prg(testing::loader_sized_block(360), *input, options);
    ASSERT_TRUE(built) << name << ": " << text(built);
    const auto container = pack_pampuk(*input, options);
    ASSERT_TRUE(container);
    const auto footprint = prg_load_footprint(*input);
    ASSERT_TRUE(footprint);
    const ByteSpan program(*built);
    const std::size_t even = container->size() + container->size() % 2;
    EXPECT_EQ(program.size(), 360 + even + 4) << name;
    EXPECT_EQ(text(ByteVec(program.begin() + 360, program.begin() + 360 + container->size())), text(*container))
        << name;
    EXPECT_EQ(testing::be32_at(program, 2), 332u) << name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << name;
    EXPECT_EQ(testing::be32_at(program, 356), *footprint) << name;
    EXPECT_EQ(hits_text(detect_pampuk(program)), "pampuk@1_0 360 0") << name;
    EXPECT_EQ(meta_text(identify_pampuk_prg(program, "1_0")),
              fmt::format("1_0 packed {} unpacked {} header 372 prg", even - 12, input->size()))
        << name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("pampuk"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == *input) << name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_pampuk_prg(ByteVec(352, 0), minimal_prg(64), {})),
            PackError(PackFailed{"internal: pampuk loader is not 360 bytes"}).debug());
  EXPECT_EQ(meta_text(identify_pampuk_prg(pampuk_container(4, from_hex("606100")), "1_0")),
            PackError(UnknownFormat{}).debug());
}

// The program test: a data segment of 12 bytes or more that starts with
// "PAMP", and segments that the input holds.
TEST(PampukProgram, ProgramTest) {
  // A program of `text` bytes of text and `data` bytes of data that starts
  // with "PAMP", then `extra` bytes; the lengths are declared in the header.
  const auto prg = [](std::uint32_t text_len, std::uint32_t data_len, std::size_t extra) {
    ByteVec p(28 + text_len, 0);
    p[0] = 0x60;
    p[1] = 0x1A;
    testing::put_be32(p, 2, text_len);
    testing::put_be32(p, 6, data_len);
    ByteVec data = bytes("PAMP");
    data.resize(std::max<std::size_t>(data_len, 4), 0);
    p.insert(p.end(), data.begin(), data.end());
    p.resize(p.size() + extra, 0);
    return p;
  };
  ByteVec no_601a = prg(8, 12, 4);
  no_601a[1] = 0x1B;
  ByteVec other_magic = prg(8, 12, 4);
  other_magic[39] = 'Q';
  const ByteVec whole = prg(8, 12, 0);
  ByteVec huge_data = whole;
  testing::put_be32(huge_data, 6, 0xFFFFFFFF);
  ByteVec huge_text = whole;
  testing::put_be32(huge_text, 2, 0xFFFFFFFF);
  const struct {
    std::string_view name;
    ByteVec input;
    bool program;
  } cases[] = {
      {"12-byte data", prg(8, 12, 0), true},
      {"11-byte data", prg(8, 11, 0), false},
      {"12-byte data and a relocation table", prg(8, 12, 4), true},
      {"no text", prg(0, 12, 0), true},
      {"data one byte past the input", ByteVec(whole.begin(), whole.end() - 1), false},
      {"data of 4 GiB - 1", huge_data, false},
      {"text of 4 GiB - 1", huge_text, false},
      {"no 0x601A", no_601a, false},
      {"other magic", other_magic, false},
      {"27 bytes", ByteVec(whole.begin(), whole.begin() + 27), false},
      {"a bare container", pampuk_container(4, from_hex("606100")), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_pampuk_prg(c.input), c.program) << c.name;
    EXPECT_EQ(identify_pampuk_prg(c.input, "1_0").has_value(), c.program) << c.name;
  }
}

// The version's pack: the family's options give mode and level, another
// family's the mode alone; optimal parsing is refused; the program form is
// the stored loader around the container.
TEST(PampukVersion, PackSettings) {
  const ByteVec data = bytes("abcabcabcabcabcabc the abc of packing");
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string own_program = text(pack_pampuk_prg(program, PampukOptions{PackMode::prg, 9}));
  const std::string other_program = text(pack_pampuk_prg(program, PampukOptions{PackMode::prg, 5}));
  ASSERT_EQ(own_program.rfind("=601A", 0), 0u) << own_program;
  const std::string not_program =
      PackError(InvalidOptions{"pampuk", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec short_program(27, 0);
  short_program[0] = 0x60;
  short_program[1] = 0x1A;
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults: level 5", data, {}, text(pack_pampuk(data, PampukOptions{PackMode::data, 5}))},
      {"level 1", data, with(PampukOptions{PackMode::data, 1}),
       text(pack_pampuk(data, PampukOptions{PackMode::data, 1}))},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"own prg", program, with(PampukOptions{PackMode::prg, 9}), own_program},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), other_program},
      {"prg of no program", data, with(PampukOptions{PackMode::prg, 9}), not_program},
      {"prg of 27 bytes", short_program, with(PampukOptions{PackMode::prg, 9}), not_program},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_with_format("pampuk", c.input, c.settings)), c.result) << c.name;
  const auto stub = pampuk_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(stub->size(), 360u);
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(PampukPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_pampuk(huge, {})), PackError(PackFailed{"pampuk input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
