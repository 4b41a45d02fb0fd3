/*
 * Tests the capability listing, the bit cost table and the bitplane transforms. The listing is
 * checked twice: over the real registry, where expected totals are summed from the family records,
 * and over fake families whose versions each differ in one respect from a fully claimed one.
 * Evidence comes in through a policy callback, so the same version can be described with different
 * evidence. The last two tests stand apart and compare worked values first, then sweep the range
 * of inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "tests/registry/fake_packers.hpp"
#include "vq/pack/capabilities.hpp"
#include "vq/pack/packers/vq.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/routine_trace.hpp"

namespace vq::pack {
namespace {

using testing::FakeFamily;
using testing::FakeVersion;

// Under this policy a version that can pack and depack lands on level 1, between 0 with all
// evidence and 2 with none.
EvidenceFlags strong_pack_weaker_depack(std::string_view, std::string_view) {
  return {.strong_pack = true, .weaker_pack = false, .strong_depack = false, .weaker_depack = true};
}
EvidenceFlags all_evidence(std::string_view, std::string_view) { return {true, true, true, true}; }

// The result points into `all`, so the listing must outlive it. An unknown family and an unknown
// version both give null.
const VersionCapability* version_in(const PackerCapabilities& all, std::string_view family, std::string_view id) {
  for (const FamilyCapabilities& f : all.families) {
    if (f.family_id != family) continue;
    for (const VersionCapability& v : f.versions) {
      if (v.version_id == id) return &v;
    }
  }
  return nullptr;
}

// The whole registry: one record per family in registry order, and totals
// that are the sums of the family counts.
TEST(PackerCapabilities, WholeRegistryInOrderWithConsistentTotals) {
  const PackerCapabilities all = list_packer_capabilities();
  const auto registry = packer_registry();
  // This has to be an assertion that stops the test, since the loop below indexes the listing by
  // registry position.
  ASSERT_EQ(all.families.size(), registry.size());
  std::uint64_t listed = 0, registered = 0, data_claimed = 0, all_modes = 0, complete = 0;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const FamilyCapabilities& f = all.families[i];
    EXPECT_EQ(f.family_id, registry[i]->family_id());
    EXPECT_EQ(f.registered, registry[i]->versions().size());
    EXPECT_EQ(f.listed, f.versions.size());
    for (const VersionCapability& v : f.versions) {
      EXPECT_TRUE(v.found) << f.family_id << "@" << v.version_id;
      // Without evidence nothing is complete.
      EXPECT_EQ(v.evidence_level, 2) << f.family_id << "@" << v.version_id;
    }
    // Summing here, rather than writing the totals down as numbers, keeps the test valid when a
    // family or version is added.
    listed += f.listed;
    registered += f.registered;
    data_claimed += f.data_claimed;
    all_modes += f.all_modes_claimed;
    complete += f.evidence_complete;
  }
  EXPECT_EQ(all.total_listed, listed);
  EXPECT_EQ(all.total_registered, registered);
  EXPECT_EQ(all.total_data_claimed, data_claimed);
  EXPECT_EQ(all.total_all_modes_claimed, all_modes);
  EXPECT_EQ(all.total_evidence_complete, 0u);
  EXPECT_EQ(complete, 0u);
  // Each offered version is either counted as claimed or named as unclaimed, so the two must add
  // up to the offer.
  EXPECT_EQ(all.data.claimed + all.data.unclaimed.size(), all.data.offered);
  EXPECT_EQ(all.prg.claimed + all.prg.unclaimed.size(), all.prg.offered);

  // With every flag of evidence set, every version that can do something is
  // complete.
  const PackerCapabilities proven = list_packer_capabilities_with(&all_evidence);
  EXPECT_GT(proven.total_evidence_complete, 0u);
  EXPECT_LE(proven.total_evidence_complete, proven.total_listed);
}

// A data-only version counts in the data summary alone; a registered version
// that its family does not list is unlisted, not described.
TEST(PackerCapabilities, RegistryRowsOfDataOnlyAndUnbackedVersions) {
  const PackerCapabilities all = list_packer_capabilities();
  const VersionCapability* pfc = version_in(all, "pfc", "3_2");
  ASSERT_NE(pfc, nullptr);
  ASSERT_EQ(pfc->modes.size(), 1u);
  EXPECT_EQ(pfc->modes[0].mode, "data");
  EXPECT_TRUE(pfc->data_claim);
  // Absent from both lists for different reasons: the data mode is offered and claimed, while the
  // prg mode is not offered and so cannot be unclaimed.
  EXPECT_EQ(std::ranges::count(all.data.unclaimed, std::string("pfc@3_2")), 0);
  EXPECT_EQ(std::ranges::count(all.prg.unclaimed, std::string("pfc@3_2")), 0);

  std::vector<std::string> unlisted_mpack;
  for (const UnlistedVersion& u : all.unlisted) {
    if (u.family_id != "mpack") continue;
    unlisted_mpack.push_back(u.version_id);
    EXPECT_EQ(u.provenance, "experimental");
    EXPECT_FALSE(u.has_artifact);
  }
  EXPECT_EQ(unlisted_mpack, (std::vector<std::string>{"1_3", "1_7"}));
  EXPECT_EQ(version_in(all, "mpack", "1_3"), nullptr);
  EXPECT_NE(version_in(all, "mpack", "1_9"), nullptr);
}

// The policy grants all evidence, yet the level stays at 2, because evidence counts for nothing
// when the version is not found. The ids asked for still come back in the record.
TEST(PackerCapabilities, UnknownFamilyOrVersionIsNotFound) {
  for (const auto& [family, version] : {std::pair{"nosuch", "1_0"}, std::pair{"pfc", "9_9"}}) {
    SCOPED_TRACE(std::string(family) + "@" + version);
    const VersionCapability v = describe_version(family, version, &all_evidence);
    EXPECT_FALSE(v.found);
    EXPECT_TRUE(v.modes.empty());
    EXPECT_EQ(v.evidence_level, 2);
    EXPECT_EQ(v.version_id, version);
    EXPECT_EQ(v.family_id, family);
    EXPECT_FALSE(v.data_claimed || v.all_modes_claimed || v.has_artifact);
  }
  // An alias names the version and is carried as asked.
  const PackerVersion* pfc = find_version(*find_packer_family("pfc"), "3_2");
  ASSERT_NE(pfc, nullptr);
  if (!pfc->aliases().empty()) {
    const VersionCapability v = describe_version("pfc", pfc->aliases()[0], {});
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.version_id, pfc->aliases()[0]);
  }
}

// The evidence level follows what a version can do, and the claimed flags
// need every answer to be positive.
TEST(PackerCapabilities, EvidenceLevelsAndClaimFlags) {
  // Variants of one fake version: `neither` can do nothing, `no_modes` has its mode flags set but
  // an empty mode list, `noted` carries a remark, and `prg_unclaimed` offers two modes but claims
  // one.
  FakeVersion neither("1_0");
  neither.caps = {false, false, false, false};
  FakeVersion both("2_0");
  both.caps = {true, true, true, false};
  both.mode_flags = ModeSupport{true, true};
  FakeVersion no_modes("3_0");
  no_modes.modes.clear();
  no_modes.mode_flags = ModeSupport{true, true};
  FakeVersion noted("4_0");
  noted.mode_flags = ModeSupport{true, true};
  noted.notes = {"a remark"};
  FakeVersion prg_unclaimed("5_0");
  prg_unclaimed.modes = {PackMode::data, PackMode::prg};
  prg_unclaimed.mode_flags = ModeSupport{true, true};
  prg_unclaimed.claims = {true, false};
  const FakeFamily family("fake", "Fake", {&neither, &both, &no_modes, &noted, &prg_unclaimed}, "1_0");
  const PackerFamily* const families[] = {&family};

  // Describes the version anew on each call, and the family refers to the fakes themselves, so a
  // later change to a fake shows in the next call.
  const auto with = [&](std::string_view id, const EvidencePolicy& policy) {
    return detail::describe_version(families, "fake", id, policy);
  };
  // Full evidence does not help a version without any capability.
  EXPECT_EQ(with("1_0", &all_evidence).evidence_level, 2);
  EXPECT_EQ(with("2_0", &strong_pack_weaker_depack).evidence_level, 1);
  EXPECT_EQ(with("2_0", &all_evidence).evidence_level, 0);
  EXPECT_EQ(with("2_0", {}).evidence_level, 2);

  EXPECT_TRUE(with("2_0", {}).all_modes_claimed);
  EXPECT_TRUE(with("2_0", {}).data_claimed);
  // An empty mode list claims nothing, even with both mode flags set; otherwise "every mode is
  // claimed" would hold for no modes at all.
  EXPECT_FALSE(with("3_0", {}).all_modes_claimed);
  EXPECT_FALSE(with("3_0", {}).data_claimed);
  // A note withholds the claim to all modes but leaves the data claim standing.
  EXPECT_FALSE(with("4_0", {}).all_modes_claimed);
  EXPECT_TRUE(with("4_0", {}).data_claimed);
  EXPECT_FALSE(with("5_0", {}).all_modes_claimed);
  // From here on `both` has no artifact, which takes away both claims. The change also holds for
  // the listing at the end of this test.
  both.artifact = false;
  EXPECT_FALSE(with("2_0", {}).data_claimed);
  EXPECT_FALSE(with("2_0", {}).all_modes_claimed);

  // A pack or depack that answers "not available yet" is a stand-in: the
  // mode it serves is not claimed, and the listing says which it was.
  FakeVersion pending_pack("6_0");
  pending_pack.mode_flags = ModeSupport{true, true};
  pending_pack.on_pack = [](ByteSpan, const PackSettings&) -> PackResult<ByteVec> {
    return std::unexpected(not_available_yet("pack_fake"));
  };
  FakeVersion pending_depack("7_0");
  pending_depack.mode_flags = ModeSupport{true, true};
  pending_depack.on_depack = [](ByteSpan, const UnpackSettings&) -> PackResult<ByteVec> {
    return std::unexpected(version_not_available_yet("fake", "7_0"));
  };
  FakeVersion refusing("8_0");
  refusing.mode_flags = ModeSupport{true, true};
  refusing.on_pack = [](ByteSpan, const PackSettings&) -> PackResult<ByteVec> {
    return std::unexpected(PackError(pack_errors::PackFailed{"input too short"}));
  };
  const FakeFamily pending("pending", "Pending", {&pending_pack, &pending_depack, &refusing}, "6_0");
  const PackerFamily* const pending_families[] = {&pending};
  const auto probed = [&](std::string_view id) { return detail::describe_version(pending_families, "pending", id, {}); };
  for (const auto& [id, pack_stand_in, depack_stand_in] :
       {std::tuple{"6_0", true, false}, std::tuple{"7_0", false, true}, std::tuple{"8_0", false, false}}) {
    const VersionCapability v = probed(id);
    ASSERT_EQ(v.modes.size(), 1u) << id;
    EXPECT_EQ(v.modes[0].pack_stand_in, pack_stand_in) << id;
    EXPECT_EQ(v.modes[0].depack_stand_in, depack_stand_in) << id;
    // Pack decides the first claim and depack the second, and the data claim needs both. For 6_0
    // that gives false, true and so false.
    EXPECT_EQ(v.modes[0].claim_first, !pack_stand_in) << id;
    EXPECT_EQ(v.modes[0].claim_second, !depack_stand_in) << id;
    EXPECT_EQ(v.data_claimed, !pack_stand_in && !depack_stand_in) << id;
  }

  // Of the five versions, 3_0 has no modes, which leaves four that offer data. All four count as
  // claimed here, even 1_0 without capabilities and 2_0 without its artifact: this summary follows
  // the claims of the mode, not the stricter `data_claimed` flag.
  const PackerCapabilities all = detail::list_packer_capabilities_with(families, &all_evidence);
  ASSERT_EQ(all.families.size(), 1u);
  EXPECT_EQ(all.families[0].listed, 5u);
  EXPECT_EQ(all.prg.offered, 1u);
  EXPECT_EQ(all.prg.unclaimed, std::vector<std::string>{"fake@5_0"});
  EXPECT_EQ(all.data.offered, 4u);
  EXPECT_EQ(all.data.claimed, 4u);
  EXPECT_TRUE(all.unlisted.empty());
}

// Entry p is the cost in bits of an event with probability p/256, that is log2(256/p): 128 gives
// 1, 64 gives 2 and 1 gives 8. Entry 0, where the formula has no finite value, holds 0.
TEST(BitCostTable, EntriesAndAgreementWithTheCoder) {
  const auto& table = bit_cost_table();
  EXPECT_EQ(table[0], 0.0);
  EXPECT_EQ(table[1], 8.0);
  EXPECT_EQ(table[128], 1.0);
  EXPECT_EQ(table[64], 2.0);
  EXPECT_NEAR(table[255], 0.00565, 0.00001);
  EXPECT_EQ(table[256], 0.0);
  // With p from 1 to 255, both p and 256 - p stay clear of the two end entries. A set bit costs
  // entry p, a clear one the entry of the opposite probability: at p = 64 these are entries 64 and
  // 192.
  for (std::uint16_t p = 1; p <= 255; ++p) {
    for (const bool bit : {false, true}) {
      double total = 0;
      add_bit_cost(total, bit, p);
      EXPECT_EQ(total, table[bit ? p : 256 - p]) << "p=" << p << " bit=" << bit;
    }
  }
  // Repeated calls must hand out the same table, not a fresh copy.
  EXPECT_EQ(&bit_cost_table(), &table);
}

TEST(Bitplanes, SeparateOrderAndRoundTrip) {
  std::vector<std::uint8_t> screen(18);
  std::iota(screen.begin(), screen.end(), std::uint8_t{0});
  const std::vector<std::uint8_t> separated = bitplanes_separate(screen, 2);
  // Offset 2 leaves two groups of eight bytes, each four 2-byte words. The first words of both
  // groups come first (2, 3 and 10, 11), then the second words, and so on; bytes 0 and 1 stay in
  // front.
  EXPECT_EQ(separated, (std::vector<std::uint8_t>{0, 1, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 8, 9, 16, 17}));

  for (std::size_t length = 0; length <= 40; ++length) {
    std::vector<std::uint8_t> data(length);
    // The factor is odd, so no value repeats within 40 bytes and any misplaced byte is noticed.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
    for (std::uint64_t offset = 0; offset <= length + 1; ++offset) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " offset " << offset);
      std::vector<std::uint8_t> there = bitplanes_separate(data, offset);
      ASSERT_EQ(there.size(), data.size());
      // The offset is compared first because `length - offset` is unsigned and would wrap for an
      // offset past the end, which the loop includes.
      const bool moves = offset < length && length - offset >= 8;
      if (!moves) {
        EXPECT_EQ(there, data);
      }
      // The bytes before the offset and after the last whole group stay.
      const std::size_t end = moves ? offset + (length - offset) / 8 * 8 : length;
      for (std::size_t i = 0; i < length; ++i) {
        if (i < offset || i >= end) {
          EXPECT_EQ(there[i], data[i]) << i;
        }
      }
      bitplanes_interleave(there, offset);
      EXPECT_EQ(there, data);
    }
  }
}

}  // namespace
}  // namespace vq::pack
