// The small predicates and header readers that the pack core keeps for
// families whose codecs live elsewhere: each answers from the bytes it
// names and nothing more, and none fails on a short or hostile input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vq/pack/capabilities.hpp"
#include "vq/pack/packers/acrunchy.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/packers/thunder.hpp"
#include "vq/pack/prg.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::put_be32;

// A program of `text` TEXT bytes followed by `data`, its DATA length
// declared as `declared`.
ByteVec program_with_data(std::size_t text, const ByteVec& data, std::uint32_t declared) {
  ByteVec p(28 + text, 0x4E);
  std::fill(p.begin(), p.begin() + 28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, static_cast<std::uint32_t>(text));
  put_be32(p, 6, declared);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// A program of `size` bytes with "ATOM" at 496, the member length `m` at
// 504 and `last` as the longword at 492 + m when that lies inside.
ByteVec thunder_image(std::uint32_t m, std::uint32_t last, std::size_t size = 512) {
  ByteVec p(size, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  std::copy_n("ATOM", 4, p.begin() + 496);
  put_be32(p, 504, m);
  if (492 + std::size_t{m} + 4 <= p.size()) put_be32(p, 492 + m, last);
  return p;
}

// A level-0 member: header size h, method, packed and unpacked sizes, the
// checksum of the h header bytes from offset 2, then `packed` stream bytes.
ByteVec pfx_member(std::string_view method, std::uint8_t h, std::uint32_t packed) {
  ByteVec m(std::size_t{h} + 2, 0);
  m[0] = h;
  std::copy(method.begin(), method.end(), m.begin() + 2);
  for (int i = 0; i < 4; ++i) m[7 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (8 * i));
  m[11] = 0x40;  // unpacked 64
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < m.size(); ++i) sum = static_cast<std::uint8_t>(sum + m[i]);
  m[1] = sum;
  m.insert(m.end(), packed, 0x55);
  return m;
}

TEST(NeighbourProbes, Predicates) {
  ByteVec rnc1(18, 0);
  std::copy_n("RNC\x01", 4, rnc1.begin());
  ByteVec rnc2 = rnc1;
  rnc2[3] = 2;
  const ByteVec rnc1_17(rnc1.begin(), rnc1.begin() + 17);
  ByteVec thunder_past = thunder_image(16, 0);
  thunder_past.resize(511);
  ByteVec thunder_no_magic = thunder_image(16, 0);
  thunder_no_magic[1] = 0x1B;
  ByteVec pfx_extra = pfx_member("-lz5-", 22, 5);
  pfx_extra.push_back(0);
  ByteVec pfx_bad_sum = pfx_member("-lz5-", 22, 5);
  ++pfx_bad_sum[1];
  // The 3.5 layout around a stub-sized block of the test's own: the search
  // reads the layout, not the loader's code.
  const auto atomik_program = pack_atomik_prg_v35_with(minimal_prg(4096), {}, false, testing::loader_sized_block(656));
  ASSERT_TRUE(atomik_program) << atomik_program.error().debug();

  using Probe = std::function<bool(ByteSpan)>;
  const Probe acrunchy = probe_acrunchy_magic;
  const Probe qpac = probe_qpac_magic;
  const Probe thunder = probe_thunder_prg_member;
  const Probe rnc_m1 = probe_rnc_prg_method1;
  const Probe rnc_m2 = probe_rnc_prg_method2;
  const Probe pfx = probe_pfx_member;
  const Probe atomik = probe_atomik_picture_prg;
  const struct {
    std::string_view name;
    const Probe& probe;
    ByteVec input;
    bool expected;
  } cases[] = {
      {"AQC! in 8 bytes", acrunchy, bytes("AQC!abcd"), true},
      {"AQC! in 7 bytes", acrunchy, bytes("AQC!abc"), false},
      {"AQC? in 8 bytes", acrunchy, bytes("AQC?abcd"), false},
      {"QPK2", qpac, bytes("QPK2"), true},
      {"QPK!", qpac, bytes("QPK!"), true},
      {"QPK1", qpac, bytes("QPK1"), false},
      {"qpk!", qpac, bytes("qpk!"), false},
      {"QPK", qpac, bytes("QPK"), false},
      {"ATOM, M 16, last longword 0", thunder, thunder_image(16, 0), true},
      {"ATOM, M 16, last longword 1", thunder, thunder_image(16, 1), false},
      {"ATOM, M 32, last longword 16", thunder, thunder_image(32, 16, 528), true},
      {"ATOM, M 32, last longword 17", thunder, thunder_image(32, 17, 528), false},
      {"ATOM, M 15", thunder, thunder_image(15, 0), false},
      {"ATOM member past the input", thunder, thunder_image(17, 0), false},
      {"511 bytes", thunder, thunder_past, false},
      {"no 0x601A", thunder, thunder_no_magic, false},
      {"RNC 01 program", rnc_m1, program_with_data(4, rnc1, 18), true},
      {"RNC 01 program, method 2 asked", rnc_m2, program_with_data(4, rnc1, 18), false},
      {"RNC 02 program", rnc_m2, program_with_data(4, rnc2, 18), true},
      {"RNC 02 program, method 1 asked", rnc_m1, program_with_data(4, rnc2, 18), false},
      {"RNC 01 in 17 bytes of DATA", rnc_m1, program_with_data(4, rnc1_17, 17), false},
      {"RNC DATA past the file", rnc_m1, program_with_data(4, rnc1, 19), false},
      {"RNC 01 bare", rnc_m1, rnc1, false},
      {"27 bytes", rnc_m1, ByteVec(27, 0), false},
      {"-lz5- member", pfx, pfx_member("-lz5-", 22, 5), true},
      {"-afx- member", pfx, pfx_member("-afx-", 30, 0), true},
      {"-lz5- member and one byte more", pfx, pfx_extra, false},
      {"-lz5- member one byte short", pfx, ByteVec(pfx_extra.begin(), pfx_extra.end() - 2), false},
      {"-lh5- member", pfx, pfx_member("-lh5-", 22, 5), false},
      {"checksum off by one", pfx, pfx_bad_sum, false},
      {"header size 21", pfx, pfx_member("-lz5-", 21, 5), false},
      {"21 bytes", pfx, ByteVec(21, 22), false},
      {"Atomik 3.5 program", atomik, *atomik_program, true},
      {"plain program", atomik, minimal_prg(64), false},
      {"empty", atomik, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.probe(c.input), c.expected) << c.name;
}

TEST(NeighbourProbes, TwelveByteHeaders) {
  using Parse = std::function<PackResult<TwelveByteHeader>(ByteSpan)>;
  const Parse st1 = parse_st1_header;
  const Parse pampuk = parse_pampuk_header;
  const auto shown = [](const PackResult<TwelveByteHeader>& r) {
    if (!r) return r.error().debug();
    return std::string(r->magic.begin(), r->magic.end()) + " " + std::to_string(r->word_at_4) + " " +
           std::to_string(r->word_at_8);
  };
  const struct {
    std::string_view name;
    const Parse& parse;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"ST10", st1, from_hex("53543130 00000005 FFFFFFFF"), "ST10 5 4294967295"},
      {"ST10 and more", st1, from_hex("53543130 01020304 00000007 AA"), "ST10 16909060 7"},
      {"fourth byte other", st1, from_hex("53543131 00000005 00000007"), PackError(MagicMismatch{0}).debug()},
      {"11 bytes", st1, from_hex("53543130 00000005 000000"), PackError(HeaderTooShort{12, 11}).debug()},
      {"PAMP", pampuk, from_hex("50414D50 00000100 00000020"), "PAMP 256 32"},
      {"ST10 to the PAMP reader", pampuk, from_hex("53543130 00000005 00000007"),
       PackError(MagicMismatch{0}).debug()},
      {"empty", pampuk, {}, PackError(HeaderTooShort{12, 0}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.parse(c.input)), c.expected) << c.name;
}

TEST(NeighbourProbes, IceCapabilities) {
  const auto found = find_ice_capabilities(list_packer_capabilities());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family_id, "ice");
  EXPECT_FALSE(found->versions.empty());

  PackerCapabilities report;
  for (std::string_view id : {"ice2", "ICE", "ice", "ice"}) {
    FamilyCapabilities f;
    f.family_id = id;
    f.listed = report.families.size();
    report.families.push_back(f);
  }
  const auto first = find_ice_capabilities(report);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->listed, 2u);
  report.families.erase(report.families.begin() + 2, report.families.end());
  EXPECT_FALSE(find_ice_capabilities(report));
  EXPECT_FALSE(find_ice_capabilities(PackerCapabilities{}));
}

}  // namespace
}  // namespace vq::pack
