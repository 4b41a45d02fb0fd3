// The Shrinkler compressor: the tokens its streams carry (read back with
// the family's range decoder), its parse against the plain parse on
// small inputs, the presets' windows, round trips, and the packed program
// around a loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::meta_text;
using testing::text;

// A token as the stream carries it: a literal (distance 0) or a match; the
// end marker closes the list as {0, 0}.
struct Token {
  std::uint64_t distance = 0;
  std::uint64_t length = 1;
  bool repeat = false;  // the match reused the previous offset
  friend bool operator==(const Token&, const Token&) = default;
};

std::string tokens_text(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) {
    if (!s.empty()) s += " ";
    s += t.distance == 0 && t.length == 0 ? "end" : t.distance == 0 ? "lit" : fmt::format("{}{}:{}", t.repeat ? "r" : "", t.distance, t.length);
  }
  return s;
}

// The decisions of a stream, read with the family's decoder into tokens.
std::vector<Token> read_tokens(ByteSpan stream) {
  std::vector<Token> out;
  ShrinklerDecoder d(stream);
  const auto bit = [&](std::uint32_t c) { return decode_shrinkler_bit(d, c).value(); };
  const auto number = [&](std::uint32_t base) {
    std::uint32_t k = 1;
    while (bit(base + 2 * k) != 0) ++k;
    std::uint64_t n = 1;
    for (std::uint32_t j = k; j-- > 0;) n = n << 1 | bit(base + 2 * j + 1);
    return n;
  };
  std::uint64_t written = 0;
  std::uint64_t offset = 0;
  bool after_literal = true;
  for (bool literal = true;;) {
    if (literal) {
      std::uint32_t node = 1;
      for (int k = 0; k < 8; ++k) node = node * 2 + bit(node);
      out.push_back({});
      ++written;
      after_literal = true;
    }
    if (bit(written % 2 == 1 ? 256 : 0) == 0) {
      literal = true;
      continue;
    }
    literal = false;
    const bool repeat = after_literal && bit(1535) != 0;
    if (!repeat) {
      const std::uint64_t n = number(768);
      if (n == 2) {
        out.push_back({0, 0});
        return out;
      }
      offset = n - 2;
    }
    const std::uint64_t length = number(1024);
    out.push_back({offset, length, repeat});
    written += length;
    after_literal = false;
  }
}

// The plain parse, slow and plainly right: every distance of the
// window nearest first, the first strictly longer match kept.
std::vector<Token> reference_parse(const ByteVec& in, std::uint64_t window) {
  std::vector<Token> out;
  std::uint64_t previous = 0;
  bool after_literal = true;
  for (std::size_t pos = 0; pos < in.size();) {
    std::uint64_t best = 0;
    std::uint64_t best_d = 0;
    if (pos > 0 && in.size() - pos >= 2) {
      const std::size_t most = std::min<std::size_t>(in.size() - pos, 65535);
      for (std::size_t d = 1; d <= std::min<std::size_t>(pos, window); ++d) {
        if (in[pos - d] != in[pos]) continue;
        std::size_t l = 0;
        while (l < most && in[pos - d + l] == in[pos + l]) ++l;
        if (l > best) {
          best = l;
          best_d = d;
        }
      }
    }
    if (best >= 3) {
      out.push_back({best_d, best, after_literal && best_d == previous});
      previous = best_d;
      after_literal = false;
      pos += best;
    } else {
      out.push_back({});
      after_literal = true;
      ++pos;
    }
  }
  out.push_back({0, 0});
  return out;
}

ShrinklerOptions preset(ShrinklerPreset p) { return ShrinklerOptions{PackMode::data, p}; }

TEST(ShrinklerPack, TokensOfSmallInputs) {
  EXPECT_EQ(text(pack_shrinkler({}, {})), "=53483031" "00000000" "00000000");
  const struct {
    std::string_view name;
    ByteVec input;
    std::string tokens;
  } cases[] = {
      {"one byte", {0x41}, "lit end"},
      {"run of 3", ByteVec(3, 0x41), "lit lit lit end"},
      {"run of 4", ByteVec(4, 0x41), "lit 1:3 end"},
      {"run of 1000", ByteVec(1000, 0x41), "lit 1:999 end"},
      {"run of 65536", ByteVec(65536, 0x41), "lit 1:65535 end"},
      // After a literal, the previous distance is reused; after a match it
      // is coded again.
      {"repeat after a literal", testing::bytes("abcdXabcdYabcdZ"), "lit lit lit lit lit 5:4 lit r5:4 lit end"},
      {"match after a match", testing::bytes("abcabcabcXYZXYZabcabc"),
       "lit lit lit 3:6 lit lit lit r3:3 12:6 end"},
  };
  for (const auto& c : cases) {
    const auto stream = pack_shrinkler_stream(c.input, {});
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(tokens_text(read_tokens(*stream)), c.tokens) << c.name;
    EXPECT_EQ(tokens_text(read_tokens(*stream)), tokens_text(reference_parse(c.input, 16384))) << c.name;
    EXPECT_TRUE(depack_shrinkler(*pack_shrinkler(c.input, {}), 100000) == c.input) << c.name;
  }
}

// The finder's parse is the rule's on inputs with many equally long
// candidates, for each preset's window.
TEST(ShrinklerPack, SameParseAsThePlainParse) {
  const ByteVec inputs[] = {testing::mutated_copies(5000), testing::random_bytes(4000, 3, 8),
                            testing::random_bytes(3000, 2, 9)};
  for (const ByteVec& in : inputs) {
    for (const auto& [p, window] : {std::pair{ShrinklerPreset::fast, 4096u}, std::pair{ShrinklerPreset::extreme, 65536u}}) {
      const auto stream = pack_shrinkler_stream(in, preset(p));
      ASSERT_TRUE(stream);
      EXPECT_EQ(tokens_text(read_tokens(*stream)), tokens_text(reference_parse(in, window))) << window;
    }
  }
}

// A block of 200 random bytes at 0, 5000 and 20000, random bytes between:
// fast never reaches back beyond 4096 and so misses both copies, normal
// (16384) finds each copy 5000 and 15000 bytes back, as extreme does.
TEST(ShrinklerPack, PresetWindows) {
  const ByteVec block = testing::random_bytes(200, 256, 1);
  const ByteVec filler = testing::random_bytes(20000, 256, 2);
  ByteVec in = block;
  in.insert(in.end(), filler.begin(), filler.begin() + 4800);
  in.insert(in.end(), block.begin(), block.end());
  in.insert(in.end(), filler.begin() + 5000, filler.begin() + 19800);
  in.insert(in.end(), block.begin(), block.end());
  const struct {
    ShrinklerPreset preset;
    std::uint64_t window;
    std::string copies;
  } cases[] = {
      {ShrinklerPreset::fast, 4096, ""},
      {ShrinklerPreset::normal, 16384, "5000:200 15000:200"},
      {ShrinklerPreset::extreme, 65536, "5000:200 15000:200"},
  };
  for (const auto& c : cases) {
    std::uint64_t farthest = 0;
    std::vector<Token> copies;
    for (const Token& t : read_tokens(*pack_shrinkler_stream(in, preset(c.preset)))) {
      farthest = std::max(farthest, t.distance);
      if (t.length == 200) copies.push_back(t);
    }
    EXPECT_LE(farthest, c.window) << c.window;
    EXPECT_EQ(tokens_text(copies), c.copies) << c.window;
  }
}

// Pack then unpack through the family with every preset on the corpus
// text, zeros, random bytes, one byte and nothing.
TEST(ShrinklerPack, RoundTripsWithEveryPreset) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(20000, 256, 6)},
      {"one byte", ByteVec{0x41}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    for (const ShrinklerPreset p : {ShrinklerPreset::fast, ShrinklerPreset::normal, ShrinklerPreset::extreme}) {
      const auto r = testing::round_trip("shrinkler", in.input, in.input, PackSettings{std::nullopt, preset(p), false});
      EXPECT_EQ(r.error, "") << in.name << " " << static_cast<int>(p);
      EXPECT_TRUE(r.same) << in.name << " " << static_cast<int>(p);
    }
  }
}

// The program around a loader-sized block of the test's on every program of
// the emulator tests: the footprint at 456, the container at 460.
TEST(ShrinklerPack, ProgramLayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    const auto built = build_shrinkler_prg(testing::loader_sized_block(460), p.bytes, {});
    ASSERT_TRUE(built) << p.name << ": " << text(built);
    const auto container = pack_shrinkler(p.bytes, {});
    ASSERT_TRUE(container);
    const auto footprint = prg_load_footprint(p.bytes);
    ASSERT_TRUE(footprint);
    const ByteSpan program(*built);
    const std::size_t even = container->size() + container->size() % 2;
    EXPECT_EQ(program.size(), 460 + even + 4) << p.name;
    EXPECT_EQ(text(ByteVec(program.begin() + 460, program.begin() + 460 + static_cast<std::ptrdiff_t>(container->size()))),
              text(*container))
        << p.name;
    EXPECT_EQ(testing::be32_at(program, 2), 432u) << p.name;
    EXPECT_EQ(testing::be32_at(program, 456), *footprint) << p.name;
    EXPECT_EQ(testing::hits_text(detect_shrinkler(program)), "shrinkler@1_0 0 0") << p.name;
    EXPECT_EQ(meta_text(identify_with_format("shrinkler", program)),
              fmt::format("1_0 packed {} unpacked {} header 472 prg", program.size() - 460, p.bytes.size()))
        << p.name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("shrinkler"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == p.bytes) << p.name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_shrinkler_prg(testing::loader_sized_block(432), minimal_prg(64), {})),
            PackError(PackFailed{"internal: shrinkler loader is not 460 bytes"}).debug());
}

// The version's pack: the family's options give mode and preset, another
// family's the mode at normal; the program is built around the stored loader;
// a file of 27 bytes or without 60 1A is refused; optimal parsing is refused.
TEST(ShrinklerPack, Settings) {
  const ByteVec program = minimal_prg(200);
  const ByteVec data = testing::mutated_copies(3000);
  const auto loader = shrinkler_prg_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  const auto as_program = [&](ShrinklerPreset p) {
    return text(build_shrinkler_prg(*loader, program, preset(p)));
  };
  const std::string not_program =
      PackError(InvalidOptions{"shrinkler", "PRG pack requires a GEMDOS executable input"}).debug();
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_shrinkler(data, {}))},
      {"fast", data, with(preset(ShrinklerPreset::fast)), text(pack_shrinkler(data, preset(ShrinklerPreset::fast)))},
      {"own prg", program, with(ShrinklerOptions{PackMode::prg, ShrinklerPreset::extreme}),
       as_program(ShrinklerPreset::extreme)},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), as_program(ShrinklerPreset::normal)},
      {"prg of no program", data, with(ShrinklerOptions{PackMode::prg}), not_program},
      {"prg of 27 bytes", ByteVec(program.begin(), program.begin() + 27), with(ShrinklerOptions{PackMode::prg}),
       not_program},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(pack_with_format("shrinkler", c.input, c.settings)), c.result) << c.name;
  }
}

TEST(ShrinklerPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_shrinkler(huge, {})),
            PackError(PackFailed{"shrinkler input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
