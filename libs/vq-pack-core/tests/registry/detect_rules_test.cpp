#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "vq/pack/packers/blax.hpp"
#include "vq/pack/packers/dek.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/doynamite.hpp"
#include "vq/pack/packers/gollum.hpp"
#include "vq/pack/packers/mbpack.hpp"
#include "vq/pack/packers/mpack.hpp"
#include "vq/pack/packers/pfc.hpp"
#include "vq/pack/packers/pmc.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

ByteVec sized_program(std::uint32_t text, std::uint32_t data, std::size_t total) {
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
      {"PP20 in a program", with_at(sized_program(100, 100, 564), 552, "PP20"), "powerpacker@2_0 552 0", ""},
      {"a program one byte short of the loader", with_at(sized_program(100, 100, 563), 552, "PP20"), "", ""},
      {"RNC method 1", with_at({}, 0, rnc1), "", "rnc@1_0 0 0"},
      {"RNC method 2", with_at(ByteVec(20, 0), 0, rnc2), "", "rnc@2_0 0 0"},
      {"RNC method 3", with_at({}, 0, std::string("RNC\x03", 4)), "", ""},
      {"RNC in a data segment", with_at(sized_program(10, 18, 56), 38, rnc2), "", "rnc@2_0 38 0"},
      {"a data segment too short for the header", with_at(sized_program(10, 17, 55), 38, rnc2), "", ""},
      {"a data segment past the end", with_at(sized_program(10, 18, 55), 38, rnc1), "", ""},
      {"a text length past any input", with_at(sized_program(0xFFFFFFF0, 18, 64), 38, rnc1), "", ""},
      {"empty", {}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_powerpacker(c.input)), c.powerpacker) << c.name;
    EXPECT_EQ(hits_text(detect_rnc(c.input)), c.rnc) << c.name;
  }
}

ByteVec with_be32(ByteVec b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  return b;
}

ByteVec bytes_of(std::initializer_list<std::uint8_t> list) { return ByteVec(list); }

// The rules of the families whose data or programs carry a magic, each
// case run through every one of these detects: a case names the hits of all
// of them together, so a rule that fires on another family's input shows.
TEST(DetectRules, MagicFamilies) {
  using Detect = std::vector<DetectHit> (*)(ByteSpan);
  const Detect detects[] = {detect_dek,      detect_pfc,   detect_pmc,     detect_blax,
                            detect_mpack,    detect_titan, detect_toxic,   detect_gollum,
                            detect_thunder,  detect_crack_art, detect_doynamite, detect_rnc};
  const std::string golm_alt("\xA0\x00\xA0\x0A", 4);
  // A 2112-byte program whose biased length at 60 names exactly its size.
  const auto toxic = [](std::size_t total, std::uint32_t v) { return with_be32(sized_program(0, 0, total), 60, v); };
  // A Thunder container of total t with its last long g.
  const auto atom = [](std::uint32_t t, std::uint32_t g) {
    return with_be32(with_be32(with_at({}, 0, "ATOM"), 8, t), t - 4, g);
  };
  ByteVec thunder_image = with_at(sized_program(0, 0, 512), 496, "ATOM");
  thunder_image = with_be32(with_be32(thunder_image, 504, 16), 508, 0);
  // Crack Art headers: resolution, then escape, fill and the stride word
  // after the palette (32, 8 or 0 bytes).
  const auto crack = [](std::uint8_t res, std::uint8_t hi, std::uint8_t lo) {
    const std::size_t palette = res == 0 ? 32 : res == 1 ? 8 : 0;
    ByteVec b = bytes_of({'C', 'A', 1, res});
    b.resize(4 + palette + 4, 0);
    b[4 + palette + 2] = hi;
    b[4 + palette + 3] = lo;
    return b;
  };
  const ByteVec crack_res2 = crack(2, 0, 1);
  ByteVec mhuf = with_be32(with_at(sized_program(0, 0, 406), 394, "MHUF"), 398, 12);
  ByteVec mpck_in_program = with_be32(with_at(sized_program(0, 0, 406), 394, "MPCK"), 398, 12);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      {"DEK! data", with_at({}, 0, "DEK!"), "dek@1_0 0 0"},
      {"DEK! in a 478-byte program", with_at(sized_program(0, 0, 478), 466, "DEK!"), "dek@1_0 0 0"},
      {"DEK! in a 477-byte program", with_at(sized_program(0, 0, 477), 466, "DEK!"), ""},
      {"PFC with a space", with_at({}, 0, "PFC "), "pfc@3_3 0 0; pfc@3_2 0 0"},
      {"PFC3", with_at({}, 0, "PFC3"), "pfc@3_3 0 0; pfc@3_2 0 0"},
      {"PFC2", with_at({}, 0, "PFC2"), ""},
      {"SFCD data", with_at({}, 0, "SFCD"), "pmc@2_0 0 0"},
      {"SFHD data", with_at({}, 0, "SFHD"), "pmc@1_0 0 0"},
      {"SFCD in a data segment", with_at(sized_program(10, 12, 50), 38, "SFCD"), "pmc@1_0 38 0"},
      {"SFHD in a data segment", with_at(sized_program(10, 12, 50), 38, "SFHD"), "pmc@1_0 38 0"},
      {"SFCD in an 11-byte data segment", with_at(sized_program(10, 11, 50), 38, "SFCD"), ""},
      {"SFCD in a data segment past the end", with_at(sized_program(10, 12, 49), 38, "SFCD"), ""},
      {"BLAX", with_at({}, 0, "BLAX"), "blax@1_0 0 0"},
      {"MPCK of 12 bytes", with_be32(with_at(ByteVec(12, 0), 0, "MPCK"), 4, 12), "mpack@1_9 0 0"},
      {"MCMP", with_be32(with_at(ByteVec(20, 0), 0, "MCMP"), 4, 20), "mpack@1_9 0 0"},
      {"MHUF claiming a byte more", with_be32(with_at(ByteVec(12, 0), 0, "MHUF"), 4, 13), ""},
      {"MHUF claiming 11 bytes", with_be32(with_at(ByteVec(12, 0), 0, "MHUF"), 4, 11), ""},
      {"MHUF in a program", mhuf, "mpack@1_9 394 0"},
      {"MPCK in a program", mpck_in_program, ""},
      {"TITN", with_at({}, 0, "TITN"), "titan@1_0 0 0"},
      {"TPAK", with_at({}, 0, "TPAK"), "titan@1_0 0 0"},
      {"TITA", with_at({}, 0, "TITA"), ""},
      {"toxic, exact length", toxic(2112, 0x1AE8F483), "toxic@3_0 0 1"},
      {"toxic, 1000 bytes of stream", toxic(3112, 0x1AE8F483 + 1000), "toxic@3_0 0 1"},
      {"toxic, one byte more", toxic(2113, 0x1AE8F483), ""},
      {"toxic, one byte less", toxic(2112, 0x1AE8F484), ""},
      {"toxic, field below the bias", toxic(2112, 0x1AE8F482), ""},
      {"toxic, largest field", toxic(2112, 0xFFFFFFFF), ""},
      {"GOLM data", with_at({}, 0, "GOLM"), "gollum@2_81 0 0"},
      {"other Gollum magic", with_at({}, 0, golm_alt), "gollum@2_81 0 0"},
      {"GOLM in a 394-byte program", with_at(sized_program(0, 0, 394), 378, "GOLM"), "gollum@2_81 378 0"},
      {"GOLM in a 393-byte program", with_at(sized_program(0, 0, 393), 378, "GOLM"), ""},
      {"ATOM of 12", with_be32(with_at(ByteVec(12, 0), 0, "ATOM"), 8, 12), "thunder@1_0 0 0"},
      {"ATOM of 16, last long 0", atom(16, 0), "thunder@2 0 0; thunder@1_0 0 1"},
      {"ATOM of 16, last long 1", atom(16, 1), "thunder@1_0 0 0"},
      {"ATOM of 16, last long past its place", atom(16, 13), "thunder@1_0 0 0"},
      {"ATOM of 11", with_be32(with_at(ByteVec(12, 0), 0, "ATOM"), 8, 11), ""},
      {"ATOM longer than the input", with_be32(with_at(ByteVec(16, 0), 0, "ATOM"), 8, 17), ""},
      {"ATOM in a program image", thunder_image, "thunder@2 496 0; thunder@1_0 496 1"},
      {"ATOM in a 511-byte image", ByteVec(thunder_image.begin(), thunder_image.end() - 1), ""},
      {"Crack Art, resolution 2", crack(2, 0, 1), "crack_art@1_0 0 0"},
      {"Crack Art, resolution 0", crack(0, 0x7D, 0x00), "crack_art@1_0 0 0"},
      {"Crack Art, top bit of the count", crack(1, 0x80, 0x01), "crack_art@1_0 0 0"},
      {"Crack Art, resolution 3", crack(3, 0, 1), ""},
      {"Crack Art, count 0", crack(2, 0, 0), ""},
      {"Crack Art, count 32001", crack(2, 0x7D, 0x01), ""},
      {"Crack Art, header cut short", ByteVec(crack_res2.begin(), crack_res2.end() - 1), ""},
      {"DOYN data", with_at({}, 0, "DOYN"), "doynamite@1_0 0 0"},
      {"DOYN in a data segment", with_at(sized_program(4, 12, 44), 32, "DOYN"), "doynamite@1_0 0 0"},
      {"DOYN in an 11-byte data segment", with_at(sized_program(4, 11, 44), 32, "DOYN"), ""},
      {"DOYN in a data segment past the end", with_at(sized_program(4, 12, 43), 32, "DOYN"), ""},
      // Lengths whose 32-bit sum 28 + text (+ data) wraps onto the magic
      // at 12 and inside the input.
      {"SFCD under a wrapping sum", with_at(sized_program(0xFFFFFFF0, 0x20, 64), 12, "SFCD"), ""},
      {"DOYN under a wrapping sum", with_at(sized_program(0xFFFFFFF0, 0x20, 64), 12, "DOYN"), ""},
      {"RNC under a wrapping sum", with_at(sized_program(0xFFFFFFF0, 0x20, 64), 12, std::string("RNC\x01", 4)), ""},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<DetectHit> hits;
    for (const Detect d : detects) {
      for (const DetectHit& h : d(c.input)) hits.push_back(h);
    }
    EXPECT_EQ(hits_text(hits), c.hits) << c.name;
  }
}

// Medway Boys data carries no magic: its trailing unpacked length alone
// makes a tentative raw hit at the 12-byte trailer. The program form is
// checked with the family's own tests.
TEST(DetectRules, MbpackRawForm) {
  const std::uint8_t loader[] = {0x26, 0x6F, 0x00, 0x04, 0x24, 0x6B, 0x00, 0x08,
                                 0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A, 0x01, 0xAA};
  // d + 472 wraps to 8 in 32 bits, and the long it then reads (at 4) is a
  // fair unpacked length; the last long of the input is 0, so no raw hit.
  ByteVec wrapped = sized_program(1, 0xFFFFFF30, 600);
  std::copy(std::begin(loader), std::end(loader), wrapped.begin() + 28);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      // A check word that is not the XOR of the first word and the stream
      // leaves only the shape; one that is holds like a magic.
      {"12 bytes ending in 1", with_be32(with_be32(with_be32(ByteVec(4, 0), 4, 0), 0, 1), 8, 1), "mbpack@1_0 0 2"},
      {"12 bytes ending in 1, check fitting", with_be32(with_be32(with_be32(ByteVec(4, 0), 4, 1), 0, 1), 8, 1),
       "mbpack@1_0 0 0"},
      {"20 bytes ending in 16 MiB", with_be32(ByteVec(16, 0), 16, 0x1000000), "mbpack@1_0 8 0"},
      {"ending in 0", ByteVec(12, 0), ""},
      {"ending above 16 MiB", with_be32(ByteVec(8, 0), 8, 0x1000001), ""},
      {"11 bytes", with_be32(ByteVec(7, 0), 7, 1), ""},
      {"data length wrapping onto the header", wrapped, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_mbpack(c.input)), c.hits) << c.name;
}

// Every family whose detect rules are built, over every packed file of the
// corpus: the hits are exactly these. A family that gains its rules must
// add its rows here.
TEST(DetectRules, CorpusHitsOfTheFamiliesBuilt) {
  const std::map<std::string, std::string> expected = {
      {"test_C1.ice_24", "ice@2.40 0 0"},
      {"test_C1.ice_231", "ice@2.40 0 0"},
      {"test_neo.ice_231p", "ice@2.40 0 0; mbpack@1_0 1661 2"},
      {"test_neo.ice_234p", "ice@2.40 0 0"},
      {"test_neo2.ice_234p", "ice@2.40 0 0"},
      // "Ice!" data is written by 2.11 and by 2.20, and it is also a JAM
      // member: all three keep the lengths at 4 and 8.
      {"test_C1.ice_211", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_C1.ice_22", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_C1.jam4.0_ice", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_neo.ice_211p", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0"},
      {"test_neo.ice_22p", "ice@2.11 0 0; ice@2.20 0 0; jam@4_0 0 0; mbpack@1_0 1661 2"},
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
      // JAM 1.0 data has no magic: the framings of other packers, whose
      // stream's checksum fits. Medway Boys data has the same trailer; here
      // its check word takes the framing's words too, so it is only a shape.
      {"test_C1.ace", "jam@1_0 0 0; mbpack@1_0 84332 2"},
      {"test_C1.anc", "jam@1_0 0 0; mbpack@1_0 84332 2"},
      {"test_C1.grac", "jam@1_0 0 0; mbpack@1_0 84332 2"},
      {"test_C1.md10", "jam@1_0 0 0; mbpack@1_0 84328 2"},
      // Bytekiller data has no magic: the hit of the default version is
      // firm when the checksum fits. Its first longword, the unpacked
      // length, is also a Shrink length word: a tentative Shrink hit.
      {"test_C1.byte_1.2", "bytekiller@- 0 0; mbpack@1_0 84328 2; shrink@1_0 0 2"},
      {"test_C1.byte_1.2b", "bytekiller@- 0 0; mbpack@1_0 80088 2; shrink@1_0 0 2"},
      {"test_C1.byte_2.0", "bytekiller@- 0 0; mbpack@1_0 84328 2; shrink@1_0 0 2"},
      {"test_C1.byte_2.03", "bytekiller@- 0 0; mbpack@1_0 80088 2; shrink@1_0 0 2"},
      {"test_C1.byte_2.05", "bytekiller@- 0 0; mbpack@1_0 80088 2; shrink@1_0 0 2"},
      {"test_C1.byte_3.0", "bytekiller@- 0 0; mbpack@1_0 80088 2; shrink@1_0 0 2"},
      {"test_C1.byte_3.0b", "bytekiller@- 0 0; mbpack@1_0 80088 2; shrink@1_0 0 2"},
      {"test_C1.bytepro_1.0", "bytekiller@- 0 0; shrink@1_0 0 2"},
      // The 2.11 stream under the clones' own magics.
      {"test_C1.ice_she", "ice@2.11 0 0"},
      {"test_C1.ice_tmm", "ice@2.11 0 0"},
      {"test_C1.ice_tsm", "ice@2.11 0 0"},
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
  ASSERT_EQ(files.size(), 40u);  // 37 packed files and the 3 originals

  std::size_t built = 0;
  for (const PackerFamily* f : packer_registry()) {
    const auto* row = dynamic_cast<const CatalogueFamily*>(f);
    if (row == nullptr || row->detect_available()) ++built;
  }
  EXPECT_EQ(built + family_index().not_available(), packer_registry().size());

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

// The tentative Medway Boys guess on Bytekiller data costs the chain a
// trial, never the answer: the unpack still comes from Bytekiller.
TEST(DetectRules, BytekillerDataStillUnpacksAsBytekiller) {
  const auto dir = vq::testing::corpus_dir() / "packed";
  const auto packed = vq::testing::read_file(dir / "test_C1.byte_2.0");
  const auto original = vq::testing::read_file(dir / "test_C1.raw");
  if (!packed || !original) {
    if (vq::testing::in_ci()) FAIL() << "corpus files missing in " << dir;
    GTEST_SKIP() << "corpus files missing in " << dir;
  }
  ASSERT_FALSE(detect_mbpack(*packed).empty());
  auto layer = detect_and_unpack_layer(*packed, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
  ASSERT_TRUE(layer) << layer.error().debug();
  EXPECT_EQ(layer->family, "bytekiller");
  EXPECT_TRUE(layer->output == *original);
  auto unpacked = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
  ASSERT_TRUE(unpacked) << unpacked.error().debug();
  EXPECT_TRUE(*unpacked == *original);
}

}  // namespace
}  // namespace vq::pack
