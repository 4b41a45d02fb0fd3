// POV Packer: the indexed window search against the full scan it replaces,
// the packed program built around a loader-sized block of the test's, the
// version's pack settings and the length field's bound.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packers/pov/pack.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/pov.hpp"
#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::hits_text;
using testing::meta_text;
using testing::mutated_copies;
using testing::random_bytes;
using testing::text;

// The packer as its rule is written: at each position every start of the
// 4096-byte window, farthest first, a strictly longer match of two bytes or
// more kept, the longest possible one ending the scan.
ByteVec reference_pack_pov(ByteSpan input) {
  struct Token {
    std::uint32_t distance = 0;
    std::uint32_t length = 0;
    std::uint8_t byte = 0;
  };
  const std::uint64_t n = input.size();
  std::vector<Token> tokens;
  for (std::uint64_t e = 0; e < n;) {
    std::uint32_t run = 1;
    if (e + 1 < n) {
      while (run < 256 && e + run < n && input[e + run] == input[e]) ++run;
    }
    std::uint32_t best = 0;
    std::uint32_t best_distance = 0;
    if (e + 1 < n && e > 0) {
      const std::uint64_t limit = std::min<std::uint64_t>(n - e, 272);
      for (std::uint64_t j = e > 4096 ? e - 4096 : 0; j < e; ++j) {
        std::uint64_t l = 0;
        while (l < limit && input[j + l] == input[e + l]) ++l;
        if (l >= 2 && l > best) {
          best = static_cast<std::uint32_t>(l);
          best_distance = static_cast<std::uint32_t>(e - j);
          if (l == limit) break;
        }
      }
    }
    if (e + 1 < n && run >= 4 && run >= best) {
      tokens.push_back(Token{0, run, input[e]});
      e += run;
    } else if (best < 2 || (best == 2 && best_distance <= 256)) {
      tokens.push_back(Token{0, 0, input[e]});
      ++e;
    } else {
      tokens.push_back(Token{best_distance, best, 0});
      e += best;
    }
  }
  ByteVec out = bytes("POV1");
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  for (std::size_t g = 0; g < tokens.size(); g += 8) {
    const std::size_t control_at = out.size();
    out.push_back(0);
    for (std::size_t j = 0; j < 8 && g + j < tokens.size(); ++j) {
      const Token& t = tokens[g + j];
      if (t.length == 0) {
        out.push_back(t.byte);
        continue;
      }
      out[control_at] = static_cast<std::uint8_t>(out[control_at] | 0x80 >> j);
      if (t.distance == 0) {
        out.insert(out.end(), {std::uint8_t{0}, t.byte, static_cast<std::uint8_t>(t.length - 1)});
        continue;
      }
      const std::uint32_t d = t.distance - 1;
      out.push_back(static_cast<std::uint8_t>((t.length < 17 ? t.length - 2 : 15) | ((d >> 8) << 4)));
      out.push_back(static_cast<std::uint8_t>(d & 255));
      if (t.length >= 17) out.push_back(static_cast<std::uint8_t>(t.length - 17));
    }
  }
  return out;
}

ByteVec corpus_text() {
  auto raw = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  return raw ? *raw : ByteVec{};
}

// Byte for byte the blocks of the full scan: runs of every length around
// the run and match limits, short periods where every start matches,
// equally long matches at many distances, near two-byte matches, random
// bytes and text; each block unpacks to its input.
TEST(PovPack, IndexedSearchGivesTheFullScansBlocks) {
  ByteVec runs;
  for (std::size_t len = 1; len < 700; len += 37) runs.insert(runs.end(), len, static_cast<std::uint8_t>(len));
  runs.insert(runs.end(), 9000, 0);
  ByteVec period2(9000);
  ByteVec period3(9000);
  for (std::size_t i = 0; i < period2.size(); ++i) {
    period2[i] = "AB"[i % 2];
    period3[i] = "xyz"[i % 3];
  }
  const ByteVec corpus = corpus_text();
  if (corpus.empty() && vq::testing::in_ci()) FAIL() << "corpus text missing";
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"runs", runs},
      {"period 2", period2},
      {"period 3", period3},
      {"four symbols", random_bytes(12000, 4, 5)},
      {"mutated copies", mutated_copies(12000)},
      {"random", random_bytes(20000, 256, 6)},
      {"test_C1.raw", corpus},
      {"one byte", {0x33}},
      {"two bytes", {0x33, 0x33}},
  };
  for (const auto& c : cases) {
    const auto packed = pack_pov(c.input);
    ASSERT_TRUE(packed) << c.name;
    const ByteVec reference = reference_pack_pov(c.input);
    EXPECT_EQ(packed->size(), reference.size()) << c.name;
    EXPECT_TRUE(*packed == reference) << c.name;
    auto back = depack_pov(*packed);
    EXPECT_TRUE(back && *back == c.input) << c.name << ": " << text(back).substr(0, 200);
  }
}

// Among equally long matches the farthest is written, through the chains
// as through the full scan; a two-byte match this near is not.
TEST(PovPack, FarthestOfEqualMatches) {
  const struct {
    std::string_view name;
    std::string_view input;
    std::string_view block;
  } cases[] = {
      // Literals A B C x, ABC from 4 back, y, ABC from 8 back (not 4).
      {"farthest of two", "ABCxABCyABC", "=504F56310000000B 0A 41424378 0103 79 0107"},
      // AB 2 back is a near two-byte match: literals throughout.
      {"near pair", "ABAB", "=504F563100000004 00 41424142"},
  };
  for (const auto& c : cases) {
    std::string block(c.block);
    std::erase(block, ' ');
    EXPECT_EQ(text(pack_pov(bytes(c.input))), block) << c.name;
  }
}

// The program layout on every program of the emulator tests: the block at
// 352, the footprint at 348; detect, identify and unpack of what was built.
TEST(PovProgram, LayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& corpus_program : corpus) {
    const ByteVec* input = &corpus_program.bytes;
    ++programs;
    const std::string& name = corpus_program.name;
    const auto built = build_pov_prg(testing::loader_sized_block(352), *input);
    ASSERT_TRUE(built) << name << ": " << text(built);
    const auto block = pack_pov(*input);
    ASSERT_TRUE(block);
    const auto footprint = prg_load_footprint(*input);
    ASSERT_TRUE(footprint);
    const ByteSpan program(*built);
    const std::size_t even = block->size() + block->size() % 2;
    EXPECT_EQ(program.size(), 352 + even + 4) << name;
    EXPECT_EQ(text(ByteVec(program.begin() + 352, program.begin() + 352 + block->size())), text(*block)) << name;
    EXPECT_EQ(testing::be32_at(program, 2), 324u) << name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << name;
    EXPECT_EQ(testing::be32_at(program, 348), *footprint) << name;
    EXPECT_EQ(hits_text(detect_pov(program)), "pov@1_3 352 0") << name;
    EXPECT_EQ(meta_text(identify_with_format("pov", program)),
              fmt::format("1_3 packed {} unpacked {} header 360 prg", even - 8, input->size()))
        << name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("pov"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == *input) << name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_pov_prg(ByteVec(360, 0), minimal_prg(64))),
            PackError(PackFailed{"internal: pov loader is not 352 bytes"}).debug());
}

// The version's pack: the family's options give the mode, another family's
// the mode alone; `depth` never narrows the window, so every depth packs
// to one block; optimal parsing is refused; the program form is the stored
// loader around the block.
TEST(PovVersion, PackSettings) {
  ByteVec data = mutated_copies(9000);
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string block = text(pack_pov(data));
  const std::string packed_program = text(pack_pov_prg(program, 4096));
  ASSERT_EQ(packed_program.rfind("=601A", 0), 0u) << packed_program;
  const std::string not_program =
      PackError(InvalidOptions{"pov", "PRG pack requires a GEMDOS executable input"}).debug();
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, block},
      {"depth 1", data, with(PovOptions{PackMode::data, 1}), block},
      {"depth 300", data, with(PovOptions{PackMode::data, 300}), block},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_3", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"own prg", program, with(PovOptions{PackMode::prg, 4096}), packed_program},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), packed_program},
      {"prg of no program", data, with(PovOptions{PackMode::prg, 4096}), not_program},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_with_format("pov", c.input, c.settings)), c.result) << c.name;
  const auto stub = pov_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(stub->size(), 352u);
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(PovPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_pov(huge)), PackError(PackFailed{"pov input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
