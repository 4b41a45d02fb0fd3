#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

ByteVec program(std::uint32_t text, std::uint32_t data, std::size_t total) {
  ByteVec p(total, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  for (int i = 0; i < 4; ++i) {
    p[2 + i] = static_cast<std::uint8_t>(text >> (24 - 8 * i));
    p[6 + i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
  }
  return p;
}

ByteVec with_at(ByteVec b, std::size_t at, std::string_view s) {
  if (b.size() < at + s.size()) b.resize(at + s.size());
  std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

std::string hits_text(const std::vector<DetectHit>& hits) {
  std::string out;
  for (const DetectHit& h : hits) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}@{} {} {}", h.family, h.version.value_or("-"), h.detail, h.strength);
  }
  return out;
}

TEST(DetectRules, PowerPackerAndRnc) {
  const std::string rnc1("RNC\x01", 4);
  const std::string rnc2("RNC\x02", 4);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string powerpacker;
    std::string rnc;
  };
  const Case cases[] = {
      {"bare PP20", with_at({}, 0, "PP20"), "powerpacker@2_0 0 0", ""},
      {"three bytes", with_at({}, 0, "PP2"), "", ""},
      {"PP20 in a program", with_at(program(100, 100, 564), 552, "PP20"), "powerpacker@2_0 552 0", ""},
      {"a program one byte short of the loader", with_at(program(100, 100, 563), 552, "PP20"), "", ""},
      {"RNC method 1", with_at({}, 0, rnc1), "", "rnc@1_0 0 0"},
      {"RNC method 2", with_at(ByteVec(20, 0), 0, rnc2), "", "rnc@2_0 0 0"},
      {"RNC method 3", with_at({}, 0, std::string("RNC\x03", 4)), "", ""},
      {"RNC in a data segment", with_at(program(10, 18, 56), 38, rnc2), "", "rnc@2_0 38 0"},
      {"a data segment too short for the header", with_at(program(10, 17, 55), 38, rnc2), "", ""},
      {"a data segment past the end", with_at(program(10, 18, 55), 38, rnc1), "", ""},
      {"a text length past any input", with_at(program(0xFFFFFFF0, 18, 64), 38, rnc1), "", ""},
      {"empty", {}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_powerpacker(c.input)), c.powerpacker) << c.name;
    EXPECT_EQ(hits_text(detect_rnc(c.input)), c.rnc) << c.name;
  }
}

// Every family whose detect rules are built, over every packed file of the
// corpus: the hits are exactly these. A family that gains its rules must
// add its rows here.
TEST(DetectRules, CorpusHitsOfTheFamiliesBuilt) {
  const std::map<std::string, std::string> expected = {
      {"test_C1.ice_24", "ice@2.40 0 0"},
      {"test_C1.ice_231", "ice@2.40 0 0"},
      {"test_neo.ice_231p", "ice@2.40 0 0"},
      {"test_neo.ice_234p", "ice@2.40 0 0"},
      {"test_neo2.ice_234p", "ice@2.40 0 0"},
      // "Ice!" data is written by 2.11 and by 2.20, and it is also a JAM
      // member: all three keep the lengths at 4 and 8.
      {"test_C1.ice_211", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_C1.ice_22", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_C1.jam4.0_ice", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_neo.ice_211p", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_neo.ice_22p", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_C1.ice_113", "ice@1.13 0 0"},
      {"test_C1.jam4.0_lzh", "jam@4_0 0 0"},
      {"test_C1.jam4.0_lzw", "jam@4_0 0 0"},
      {"test_C1.jam4.0_v2", "automation@2.51 0 0; jam@4_0 0 0"},
      // JEK wrote the file named for JAM 1.0 as well.
      {"test_C1.jam1.0", "jek@2_0 0 0"},
      {"test_C1.jek_1.3", "jek@2_0 0 0"},
      {"test_C1.jek_2.3", "jek@2_0 0 0"},
      {"test_C1.pp", "powerpacker@2_0 0 0"},
      {"test_C1.rnc1", "rnc@1_0 0 0"},
      {"test_C1.rnc1old", "rnc@1_0 0 0"},
      {"test_C1.rnc2", "rnc@2_0 0 0"},
      {"test_C1.rnc2old", "rnc@2_0 0 0"},
      // Bytekiller data has no magic: a weak hit for the default version.
      // Its first longword, the unpacked length, is also a Shrink length
      // word: a tentative Shrink hit, which the chain tries last.
      {"test_C1.byte_1.2", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_1.2b", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_2.0", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_2.03", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_2.05", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_3.0", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.byte_3.0b", "bytekiller@- 0 1; shrink@1_0 0 2"},
      {"test_C1.bytepro_1.0", "bytekiller@- 0 1; shrink@1_0 0 2"},
  };
  const auto dir = vq::testing::corpus_dir() / "packed";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().filename().string().starts_with("test_")) files.push_back(e.path());
  }
  if (files.empty()) {
    if (vq::testing::in_ci()) FAIL() << "corpus folder missing: " << dir;
    GTEST_SKIP() << "corpus folder missing: " << dir;
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 40u);  // 38 packed files and the 2 originals

  std::size_t built = 0;
  for (const PackerFamily* f : packer_registry()) {
    const auto* row = dynamic_cast<const CatalogueFamily*>(f);
    if (row == nullptr || row->detect_available()) ++built;
  }
  EXPECT_EQ(built + family_index().not_available(), 79u);

  std::size_t with_hits = 0;
  for (const auto& path : files) {
    auto bytes = vq::testing::read_file(path);
    ASSERT_TRUE(bytes) << path;
    std::vector<DetectHit> hits;
    for (const PackerFamily* f : packer_registry()) {
      for (const DetectHit& h : f->detect(*bytes)) hits.push_back(h);
    }
    const std::string name = path.filename().string();
    const auto it = expected.find(name);
    EXPECT_EQ(hits_text(hits), it == expected.end() ? "" : it->second) << name;
    with_hits += hits.empty() ? 0 : 1;
    // Each hit resolves to a candidate of the chain, in the same order.
    auto candidates = detect_candidates(*bytes);
    if (hits.empty()) {
      ASSERT_FALSE(candidates) << name;
      EXPECT_TRUE(candidates.error().is<pack_errors::UnknownFormat>()) << name;
    } else {
      ASSERT_TRUE(candidates) << name;
      ASSERT_EQ(candidates->size(), hits.size()) << name;
      const DetectCandidate& first = (*candidates)[0];
      EXPECT_EQ(first.version->version_id(), hits[0].version.value_or(first.family->default_version())) << name;
    }
  }
  EXPECT_EQ(with_hits, expected.size());
}

}  // namespace
}  // namespace vq::pack
