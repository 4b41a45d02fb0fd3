/*
 * Checks the registry of packer families against the source list and against tables of known
 * answers. `listed_families` reads the list's text at run time, so the size and order of the
 * registry are compared with the lines themselves and not with a second copy kept here. Format
 * texts such as "ice@2_40" go through `lookup_packer_version`; the tests then look at the family
 * and version found, at the constants that version reports, and at the errors that packing,
 * identifying and unpacking give back. The expected texts and counts are literals, so adding a
 * version or an alias to a family named here can mean changing them too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

// The family ids of the family list, in its order, as its lines name them
// (the held-apart block after the list's end left out).
std::vector<std::string> listed_families() {
  // The path starts at the source directory, so the test needs the source tree at run time, not
  // just the built program. A file that cannot be read gives an empty list, and the callers have
  // to tell that apart from a real answer.
  const auto text = vq::testing::read_file(vq::testing::source_dir() / "libs/vq-pack-core/include/vq/pack/families/list.inc");
  std::vector<std::string> ids;
  if (!text) return ids;
  const std::string all(text->begin(), text->end());
  const std::string_view open = "#include VQ_PACK_FAMILY_FILE(";
  const std::string_view held_apart = "#ifdef VQ_PACK_WITH_HELD_APART";
  std::size_t at = 0;
  while (at < all.size()) {
    // The last line may lack a newline: `find` then gives npos, `min` cuts it to the size of the
    // text, and `at` moves past the end so that the loop stops.
    const std::size_t end = std::min(all.find('\n', at), all.size());
    const std::string_view line = std::string_view(all).substr(at, end - at);
    at = end + 1;
    // This has to stop the whole scan, not skip one line, because the lines after the marker have
    // the same include form and would be counted as listed families.
    if (line.starts_with(held_apart)) break;
    // The whole line must have the form, from its first character to the closing bracket; an
    // indented line or one with a trailing comment is passed over. As `open` ends in "(", a line
    // that also ends in ")" is at least one character longer, so the length computed below cannot
    // go under zero. With "ice" between the brackets, the id added is "ice".
    if (line.starts_with(open) && line.ends_with(")")) {
      ids.emplace_back(line.substr(open.size(), line.size() - open.size() - 1));
    }
  }
  return ids;
}

// Gives the list of accepted texts out of the error for an unknown version. The two other outcomes
// also come back as text, "resolved" or the debug form of a different error, so a failing
// comparison shows what happened instead of dereferencing null.
std::string supported_list(std::string_view format) {
  auto r = lookup_packer_version(format);
  if (r) return "resolved";
  const auto* e = r.error().as<pack_errors::UnknownCodecVersion>();
  return e == nullptr ? r.error().debug() : e->supported;
}

// Ties three views of the registry together: its size matches the list, each id occurs once, and
// looking an id up returns the same object that the registry holds, not an equal one.
TEST(PackerTable, HoldsTheFamiliesAndVersionsInRegistryOrder) {
  const auto families = packer_registry();
  ASSERT_EQ(families.size(), listed_families().size());
  std::size_t versions = 0;
  std::set<std::string_view> ids;
  for (const PackerFamily* f : families) {
    versions += f->versions().size();
    // `insert` reports false in `second` when the id is already in the set, which is how a
    // duplicate family shows up.
    EXPECT_TRUE(ids.insert(f->family_id()).second) << f->family_id();
    EXPECT_EQ(find_packer_family(f->family_id()), f);
    // The default names one of the family's own versions.
    EXPECT_NE(find_version(*f, f->default_version()), nullptr) << f->family_id();
    // Artifact ids are resolved with `find_version`, so they may be aliases and need not be
    // spelled like the version's own id.
    for (std::string_view art : f->artifact_version_ids()) {
      EXPECT_NE(find_version(*f, art), nullptr) << f->family_id() << "@" << art;
    }
  }
  EXPECT_GE(versions, families.size());
  // The Crunch-Mania version exists outside the registry; nothing reaches it.
  EXPECT_EQ(find_packer_family("crm"), nullptr);
  // The error names just the part before "@": the family is looked up first, and the version text
  // plays no part once that fails.
  EXPECT_EQ(lookup_packer_version("crm@1_0").error(), PackError(pack_errors::UnknownPackerId{"crm"}));
}

TEST(PackerTable, DetectionAsksTheFamiliesInTheListedOrder) {
  // The order is the detection tie-break (whose fault is reported, who is
  // named first in an ambiguity): the family list's lines, as written.
  const std::vector<std::string> expected = listed_families();
  // Without this check an unread list would show up below as a puzzling size mismatch.
  ASSERT_FALSE(expected.empty()) << "the family list was not read";
  const auto families = packer_registry();
  ASSERT_EQ(families.size(), expected.size());
  for (std::size_t i = 0; i < families.size(); ++i) EXPECT_EQ(families[i]->family_id(), expected[i]) << "position " << i;
}

// The ties the family list's notes settle: each pair's first family is asked
// before its second, whatever is added around them.
TEST(PackerTable, DetectionOrderKeepsItsTieBreaks) {
  // Each pair reads "first is asked before second". The pairs fix relative order, so a new family
  // can go anywhere in the list that keeps them.
  const std::pair<std::string_view, std::string_view> before[] = {
      {"ice", "jam"},        {"automation", "jam"}, {"automation", "lsd"}, {"jek", "zuul"},
      {"lsd", "zuul"},       {"lsd", "upack"},      {"atomik", "thunder"}, {"fire", "bytekiller"},
      {"pompey", "bytekiller"}, {"gollum", "bytekiller"}};
  const auto families = packer_registry();
  const auto position = [&families](std::string_view id) {
    for (std::size_t i = 0; i < families.size(); ++i) {
      if (families[i]->family_id() == id) return i;
    }
    // A missing id gets the position one past the end. The two ASSERT_LT checks below rely on it:
    // without them a missing second family would compare as later than the first and the pair
    // would pass.
    return families.size();
  };
  for (const auto& [first, second] : before) {
    ASSERT_LT(position(first), families.size()) << first;
    ASSERT_LT(position(second), families.size()) << second;
    EXPECT_LT(position(first), position(second)) << first << " before " << second;
  }
}

// Each row is a format text, then the family id and version id it must resolve to. A bare family
// name takes the default version, so "ice" gives 2.40. Otherwise the text may be an id or an
// alias, and the two can look quite different: "stonecracker@1_0" resolves to 4_04 and
// "godpack@viru" to 0.
TEST(PackerTable, FormatTextsResolve) {
  struct Case {
    std::string_view format;
    std::string_view family;
    std::string_view version;
  };
  const Case cases[] = {
      {"ice", "ice", "2.40"},          {"ice@2_40", "ice", "2.40"},   {"ice@240", "ice", "2.40"},
      {"ice@2.40", "ice", "2.40"},     {"ice@24", "ice", "2.4"},      {"vq", "vq", "speed"},
      {"vq@optimal", "vq", "size"},    {"thunder", "thunder", "2"},  {"godpack", "godpack", "0"},
      {"godpack@viru", "godpack", "0"}, {"stonecracker@1_0", "stonecracker", "4_04"},
      {"stonecracker@2_99", "stonecracker", "3_00"}, {"jek@1_2", "jek", "1_2d"}, {"jek", "jek", "2_0"},
      {"mpack@1_3", "mpack", "1_3"},   {"nrv", "nrv", "2b"},          {"pfx@2.1p", "pfx", "2_1"},
      {"crack_art@1", "crack_art", "1_0"}, {"propack_esd@1_2", "propack_esd", "1_02"},
      {"automation@2.4", "automation", "2.4"}, {"sentry", "sentry", "2.20"},
  };
  for (const Case& c : cases) {
    auto r = lookup_packer_version(c.format);
    ASSERT_TRUE(r) << c.format << ": " << r.error().message();
    EXPECT_EQ(r->family->family_id(), c.family) << c.format;
    EXPECT_EQ(r->version->version_id(), c.version) << c.format;
  }
  // Family ids are matched with their case, so "ICE" is an unknown family and not a spelling of
  // "ice".
  EXPECT_EQ(lookup_packer_version("ICE").error(), PackError(pack_errors::UnknownPackerId{"ICE"}));
  EXPECT_EQ(lookup_packer_version("nosuch@1_0").error(), PackError(pack_errors::UnknownPackerId{"nosuch"}));
}

// The list in the error runs through the versions in family order, each with its id followed by
// its aliases. The lengths given to `substr` are those of the expected prefixes, so texts added
// further back do not disturb these checks.
TEST(PackerTable, SupportedListsFollowTheFamilyOrder) {
  EXPECT_EQ(supported_list("jek@9").substr(0, 66),
            "1_2d, 1.2d, 12d, 1.2, 1_2, 1_3, 1.3, 13, v1.3, v13, 2_0, 2.0, 20, ");
  EXPECT_EQ(supported_list("ice@").substr(0, 39), "2.40, 2_40, 240, 2.4, 2_4, 24, 2.11, 2_");
  auto e = lookup_packer_version("ice@9");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message().substr(0, 67),
            "unknown codec version 9 for family ice; supported: 2.40, 2_40, 240,");
  // Repeats are kept: 2b appears both as the id and as the last alias of the same version.
  EXPECT_EQ(supported_list("nrv@x"), "2b, nrv2b, 2b, 2d, nrv2d, 2d, 2e, nrv2e, 2e");
}

// Refusals name the version id, even when the format gave just a family: "terminators" is refused
// as 2_5, its default. The row for "jam@1" fails earlier, in the lookup, and so carries the full
// list of texts.
TEST(PackerTable, PackRefusesVersionsThatCannotPackAndSaysWhatIsNotBuilt) {
  const std::vector<std::uint8_t> input(32, 7);
  struct Case {
    std::string_view format;
    PackError error;
  };
  const Case cases[] = {
      {"jam@2_3", pack_errors::PackNotSupported{"2_3"}},   // caps 1010
      {"terminators", pack_errors::PackNotSupported{"2_5"}},
      {"thunder@1_1", pack_errors::PackNotSupported{"1_1"}},
      {"jam@1", pack_errors::UnknownCodecVersion{"jam", "1",
                                                 "1_0, 1.0, 10, 1_1, 1.1, 11, 2_1, 2.1, 21, 2_3, 2.3, 23, 2_4, 2.4, "
                                                 "24, 3_0, 3.0, 30, 4_0, 4.0, 40"}},
  };
  for (const Case& c : cases) {
    auto r = pack_with_format(c.format, input, PackSettings{});
    ASSERT_FALSE(r) << c.format;
    EXPECT_EQ(r.error(), c.error) << c.format << ": " << r.error().debug();
  }
}

// `unlisted_versions` returns the versions that none of the given texts names, in family order.
// For mpack, naming 1_9 leaves 1_3 and 1_7; for ice, an empty list leaves all ten.
TEST(PackerTable, VersionsWithoutTheirArtifact) {
  struct Case {
    std::string_view family;
    std::vector<std::string_view> texts;
    std::vector<std::string> unlisted;
  };
  const Case cases[] = {
      {"mpack", {"1_9"}, {"1_3", "1_7"}},
      {"thunder", {"1_0", "2"}, {"1_1"}},
      {"ice", {}, {"2.40", "2.4", "2.11", "2.12", "2.13", "2.20", "2.31", "2.34", "1.13", "1.0"}},
  };
  for (const Case& c : cases) {
    const PackerFamily* f = find_packer_family(c.family);
    ASSERT_NE(f, nullptr);
    std::vector<std::string> got;
    for (const auto& r : unlisted_versions(*f, c.texts)) {
      got.push_back(r.version);
      EXPECT_EQ(r.family, c.family);
    }
    EXPECT_EQ(got, c.unlisted) << c.family;
  }
  // The family's own list, whose texts are aliases: nothing is unlisted.
  for (const PackerFamily* f : packer_registry()) {
    const auto records = unlisted_versions(*f, f->artifact_version_ids());
    for (const auto& r : records) {
      EXPECT_FALSE(r.has_artifact) << f->family_id() << "@" << r.version;
      EXPECT_EQ(r.provenance, "experimental") << f->family_id() << "@" << r.version;
    }
    // With a family's own artifact texts, what remains are the versions that have no artifact: two
    // in mpack, one in thunder. Another such version in any family changes these counts.
    const std::size_t expected = f->family_id() == "mpack" ? 2 : f->family_id() == "thunder" ? 1 : 0;
    EXPECT_EQ(records.size(), expected) << f->family_id();
  }
}

TEST(PackerTable, VersionConstants) {
  // Uses EXPECT_TRUE because the fatal ASSERT macros of GoogleTest return without a value and
  // cannot stand in a lambda that returns a pointer.
  auto version = [](std::string_view format) {
    auto r = lookup_packer_version(format);
    EXPECT_TRUE(r) << format;
    return r ? r->version : nullptr;
  };
  const PackerVersion* t11 = version("thunder@1_1");
  ASSERT_NE(t11, nullptr);
  EXPECT_EQ(t11->capabilities(), (VersionCapabilities{false, false, false, false}));
  EXPECT_TRUE(t11->supported_modes().empty());
  EXPECT_EQ(t11->claimed_modes(), (ClaimedModes{false, false}));
  // It supports nothing, and says so rather than "not available yet".
  EXPECT_EQ(t11->depack_detected(std::vector<std::uint8_t>{1, 2}, UnpackSettings{}).error(),
            PackError(pack_errors::UnvendoredVersion{"thunder@1_1"}));

  const PackerVersion* a31 = version("atomik@3.1");
  ASSERT_NE(a31, nullptr);
  EXPECT_EQ(a31->aux_value(), 0x3FFFCu);
  ASSERT_EQ(a31->mode_labels(PackMode::prg).size(), 1u);
  EXPECT_EQ(a31->mode_labels(PackMode::prg)[0], "prgdepak");
  EXPECT_TRUE(a31->mode_labels(PackMode::data).empty());

  EXPECT_TRUE(version("atomik@3.3")->shape_match_only());
  EXPECT_TRUE(version("mbpack")->shape_match_only());
  EXPECT_FALSE(version("ice")->shape_match_only());
  EXPECT_TRUE(version("compress")->aux_flag());
  EXPECT_TRUE(version("fourpak")->aux_flag());
  // The answer depends on version and mode together: 2.40 says yes for data but no for prg, and
  // 2.11 says no for data as well.
  EXPECT_TRUE(version("ice@2.40")->optimal_in_mode(PackMode::data));
  EXPECT_FALSE(version("ice@2.40")->optimal_in_mode(PackMode::prg));
  EXPECT_FALSE(version("ice@2.11")->optimal_in_mode(PackMode::data));
  EXPECT_TRUE(version("speed3@3_0")->optimal_in_mode(PackMode::data));
  EXPECT_EQ(version("ice")->provenance(), ProvenanceClass::byte_exact);
  EXPECT_EQ(version("mpack@1_3")->provenance(), ProvenanceClass::experimental);
  EXPECT_FALSE(version("mpack@1_3")->has_artifact());
  EXPECT_EQ(version("mpack@1_3")->claimed_modes(), (ClaimedModes{false, false}));
  // Support is recorded per mode, so one version can differ between the two: pfx@1_1 has neither
  // flag for data and both for prg.
  EXPECT_EQ(version("jam@2_3")->mode_support(PackMode::data), (ModeSupport{false, true}));
  EXPECT_EQ(version("jam@2_3")->mode_support(PackMode::prg), (ModeSupport{false, false}));
  EXPECT_EQ(version("jam@2_4")->mode_support(PackMode::prg), (ModeSupport{false, true}));
  EXPECT_EQ(version("pfx@1_1")->mode_support(PackMode::data), (ModeSupport{false, false}));
  EXPECT_EQ(version("pfx@1_1")->mode_support(PackMode::prg), (ModeSupport{true, true}));
  EXPECT_EQ(version("terminators")->mode_support(PackMode::prg), (ModeSupport{false, true}));
}

// The three entry points must agree on the answer for such a version. The input begins with the
// text "ICE!", yet the error speaks of the version that was named and not of the data.
TEST(PackerTable, VersionsWhoseCodecIsNotBuiltSaySo) {
  const std::vector<std::uint8_t> input{'I', 'C', 'E', '!', 0, 0, 0, 12, 0, 0, 0, 1};
  auto meta = identify_with_format("speedpak@1_0", input);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().message(), "speedpak@1_0 is not available yet");
  auto out = unpack_with_format(input, "speedpak@1_0", UnpackSettings{});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "speedpak@1_0 is not available yet");
  auto packed = pack_with_format("speedpak@1_0", input, PackSettings{});
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error(), PackError(pack_errors::NotAvailableYet{"speedpak@1_0"}));
}

}  // namespace
}  // namespace vq::pack
