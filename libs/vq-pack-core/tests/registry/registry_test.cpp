#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "fake_packers.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {
namespace {

using testing::FakeFamily;
using testing::FakeVersion;

// Two made-up families: "zap" with versions that share texts between ids
// and aliases, and "bop" with one version that cannot pack.
struct TestRegistry {
  FakeVersion zap_a{"1.0", {"1_0", "10"}};
  FakeVersion zap_b{"1_0", {"2.0", "20"}};  // its id is zap_a's alias
  FakeVersion zap_c{"3.0", {"3_0"}};
  FakeVersion bop_1{"2_3", {"2.3", "23"}};
  FakeFamily zap{"zap", "Zap Packer", {&zap_a, &zap_b, &zap_c}, "3.0"};
  FakeFamily bop{"bop", "Bop Cruncher", {&bop_1}, "2_3"};
  std::array<const PackerFamily*, 2> list{&zap, &bop};
  FamilySet set{list};

  TestRegistry() { bop_1.caps = VersionCapabilities{true, false, true, false}; }
};

TEST(PackerRegistry, LookupResolvesFamilyAndVersionTexts) {
  TestRegistry r;
  struct Case {
    std::string_view format;
    const PackerVersion* version;
  };
  const Case cases[] = {
      {"zap", &r.zap_c},       // the family's default
      {"zap@3.0", &r.zap_c},   // by id
      {"zap@3_0", &r.zap_c},   // by alias
      {"zap@10", &r.zap_a},
      {"zap@1_0", &r.zap_a},   // one version's id, an earlier version's alias: the earlier version
      {"zap@20", &r.zap_b},
      {"bop@23", &r.bop_1},
  };
  for (const Case& c : cases) {
    auto got = detail::lookup_packer_version(r.set, c.format);
    ASSERT_TRUE(got) << c.format << ": " << got.error().message();
    EXPECT_EQ(got->version, c.version) << c.format;
    EXPECT_EQ(got->family->family_id(), c.format.substr(0, 3));
  }
}

TEST(PackerRegistry, LookupFailures) {
  TestRegistry r;
  struct Case {
    std::string_view format;
    PackError error;
  };
  const Case cases[] = {
      {"zap@", pack_errors::UnknownCodecVersion{"zap", "", "1.0, 1_0, 10, 1_0, 2.0, 20, 3.0, 3_0"}},
      {"zap@9", pack_errors::UnknownCodecVersion{"zap", "9", "1.0, 1_0, 10, 1_0, 2.0, 20, 3.0, 3_0"}},
      {"ZAP", pack_errors::UnknownPackerId{"ZAP"}},
      {"Zap@3.0", pack_errors::UnknownPackerId{"Zap"}},
      {"nosuch@1_0", pack_errors::UnknownPackerId{"nosuch"}},
      {"", pack_errors::UnknownPackerId{""}},
      {"@3.0", pack_errors::UnknownPackerId{""}},
      {"zap@3.0@x", pack_errors::UnknownCodecVersion{"zap", "3.0@x", "1.0, 1_0, 10, 1_0, 2.0, 20, 3.0, 3_0"}},
  };
  for (const Case& c : cases) {
    auto got = detail::lookup_packer_version(r.set, c.format);
    ASSERT_FALSE(got) << c.format;
    EXPECT_EQ(got.error(), c.error) << c.format << ": " << got.error().debug();
  }
}

TEST(PackerRegistry, PackWithFormatRefusesAVersionThatCannotPackWithoutCallingIt) {
  TestRegistry r;
  const std::vector<std::uint8_t> input{1, 2, 3};
  auto refused = detail::pack_with_format(r.set, "bop@2_3", input, PackSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PackError(pack_errors::PackNotSupported{"2_3"}));
  EXPECT_EQ(refused.error().message(), "packing is not supported for format 2_3");
  EXPECT_EQ(r.bop_1.calls_other(), 0);
  EXPECT_GE(r.bop_1.calls["capabilities"], 1);

  r.zap_c.on_pack = [](ByteSpan in, const PackSettings& s) -> PackResult<ByteVec> {
    if (s.optimal) return std::unexpected(pack_errors::PackFailed{"no optimal parser"});
    ByteVec out{0xAA};
    out.insert(out.end(), in.begin(), in.end());
    return out;
  };
  auto packed = detail::pack_with_format(r.set, "zap", input, PackSettings{});
  ASSERT_TRUE(packed);
  EXPECT_EQ(*packed, (ByteVec{0xAA, 1, 2, 3}));
  EXPECT_EQ(r.zap_c.calls["pack_with_settings"], 1);
  // The version's own error comes back unchanged, and so does a lookup error.
  auto failed = detail::pack_with_format(r.set, "zap", input, PackSettings{.optimal = true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PackError(pack_errors::PackFailed{"no optimal parser"}));
  EXPECT_EQ(detail::pack_with_format(r.set, "zap@7", input, PackSettings{}).error().is<pack_errors::UnknownCodecVersion>(),
            true);
}

TEST(PackerRegistry, IdentifyWithFormatRoutesToTheNamedVersion) {
  TestRegistry r;
  r.zap_a.on_identify = [](ByteSpan in) -> PackResult<PackMetadata> {
    return PackMetadata{.unpacked_len = 77, .version = "1.0", .family = "zap", .input_len = in.size()};
  };
  const std::vector<std::uint8_t> input(5, 0);
  auto meta = detail::identify_with_format(r.set, "zap@10", input);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->unpacked_len, 77u);
  EXPECT_EQ(meta->input_len, 5u);
  EXPECT_EQ(r.zap_c.calls["identify"], 0);
  EXPECT_EQ(detail::identify_with_format(r.set, "nope", input).error(), PackError(pack_errors::UnknownPackerId{"nope"}));
}

TEST(PackerRegistry, UnlistedVersions) {
  TestRegistry r;
  r.zap_b.artifact = false;
  r.zap_b.prov = ProvenanceClass::experimental;
  r.zap_c.prov = ProvenanceClass::byte_exact;
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<UnlistedVersionRecord> records;
  };
  const UnlistedVersionRecord a{"1.0", "zap", "verified", true};
  const UnlistedVersionRecord b{"1_0", "zap", "experimental", false};
  const UnlistedVersionRecord c{"3.0", "zap", "byte-exact", true};
  const Case cases[] = {
      {{}, {a, b, c}},            // an empty list leaves nothing out, in the family's order
      {{"1_0"}, {c}},             // zap_a's alias and zap_b's id: both are named
      {{"3_0"}, {a, b}},
      {{"20"}, {a, c}},
      {{"1.0", "2.0", "3.0"}, {}},
      {{"x", "1.0 "}, {a, b, c}}, // exact comparison of the bytes
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(unlisted_versions(r.zap, cs.texts), cs.records) << cs.texts.size();
  }
}

TEST(PackerRegistry, PrgModeIsFalseWithoutAModeField) {
  EXPECT_FALSE(pack_options_prg_mode(PackSettings{}));
  EXPECT_FALSE(pack_options_prg_mode(PackSettings{.options = NoOptions{}, .optimal = true}));
}

TEST(PackerRegistry, ConcurrentFirstLookupsShareOneIndex) {
  // Run under ThreadSanitizer by `make tsan`: the index is built once.
  std::vector<const FamilySet*> seen(8, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] {
        (void)find_packer_family("ice");
        seen[i] = &family_index();
      });
    }
  }
  for (const FamilySet* s : seen) EXPECT_EQ(s, &family_index());
  EXPECT_EQ(family_index().families().size(), packer_registry().size());
  // Every family is found by its own id and by no other spelling of it.
  for (const PackerFamily* f : packer_registry()) {
    EXPECT_EQ(find_packer_family(f->family_id()), f) << f->family_id();
    std::string upper(f->family_id());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != f->family_id()) {
      EXPECT_EQ(find_packer_family(upper), nullptr) << upper;
    }
  }
}

}  // namespace
}  // namespace vq::pack
