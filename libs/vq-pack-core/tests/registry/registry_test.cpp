/*
 * Tests lookup, packing, identifying and the listing of unlisted versions on two made-up families,
 * then the prg mode rule and the shared index on the real ones. The first group goes through the
 * `detail` functions, which take the family set as an argument; its fake versions count their
 * calls and run hooks set by the test, so a test can see which version was reached. The prg mode
 * tests build a record for each alternative of the options variant and compare the answers with a
 * table ordered by variant index. The last test starts lookups from several threads and checks
 * that they end up with one index.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "tests/registry/fake_packers.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/options.hpp"
#include "vq/pack/packers/crm.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {
namespace {

using testing::FakeFamily;
using testing::FakeVersion;

// Two made-up families: "zap" with versions that share texts between ids
// and aliases, and "bop" with one version that cannot pack.
struct TestRegistry {
  // Members are initialised in the order they are declared, and each layer points into the one
  // before: families to versions, `list` to families, `set` from `list`. Keep that order when
  // adding a version. Because the pointers lead to members of the same object, a copy would still
  // point into the original; each test therefore makes its own and uses it in place.
  FakeVersion zap_a{"1.0", {"1_0", "10"}};
  FakeVersion zap_b{"1_0", {"2.0", "20"}};  // its id is zap_a's alias
  FakeVersion zap_c{"3.0", {"3_0"}};
  FakeVersion bop_1{"2_3", {"2.3", "23"}};
  FakeFamily zap{"zap", "Zap Packer", {&zap_a, &zap_b, &zap_c}, "3.0"};
  FakeFamily bop{"bop", "Bop Cruncher", {&bop_1}, "2_3"};
  // The array size is written out, so a third family needs a new number here as well as a new
  // entry.
  std::array<const PackerFamily*, 2> list{&zap, &bop};
  FamilySet set{list};

  // Changes one version after construction; the zap versions keep the fake's default capabilities.
  TestRegistry() { bop_1.caps = VersionCapabilities{true, false, true, false}; }
};

// Covers the three ways to name a version: by default, by id and by alias. The default of zap is
// its last version, so a lookup that simply took the first one would fail on the first row.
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
    // Both made-up ids have three letters, so the first three characters of the format are the
    // family id.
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
  // Together the two counters show where the refusal comes from: the capabilities were asked for
  // at least once, while the count of other calls stayed at zero.
  EXPECT_EQ(r.bop_1.calls_other(), 0);
  EXPECT_GE(r.bop_1.calls["capabilities"], 1);

  // The hook puts 0xAA in front of the input, so the result {0xAA, 1, 2, 3} can have come from
  // nowhere but this version. Its error branch depends on `optimal`, which also shows that the
  // settings reach the version.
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

// The hook is set on `zap_a` alone and reached through its alias "10". The length 5 is taken from
// the span the hook receives, so the input is seen to arrive whole, and the default version
// `zap_c` must not be called.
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

// Unlike a lookup, which settles on one version, a text here strikes out each version that bears
// it: "1_0" removes both `zap_a` and `zap_b` and leaves `zap_c`.
TEST(PackerRegistry, UnlistedVersions) {
  TestRegistry r;
  r.zap_b.artifact = false;
  r.zap_b.prov = ProvenanceClass::experimental;
  r.zap_c.prov = ProvenanceClass::byte_exact;
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<UnlistedVersionRecord> records;
  };
  // The records carry the provenance as text, with a hyphen in "byte-exact". The test sets no
  // class on `zap_a`, so "verified" is the fake's default.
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
  // `optimal` is a setting beside the options and must not influence the mode answer.
  EXPECT_FALSE(pack_options_prg_mode(PackSettings{.options = NoOptions{}, .optimal = true}));
}

// The default record of a variant, with prg in its mode field when it has one.
struct BuiltRecord {
  PackOptions options;
  // Tells the caller whether the record type has a mode field at all. The options alone cannot
  // show that, since a record without the field and one set to data both answer false.
  bool mode_set = false;
};

// Makes alternative `I` with its default values and sets the mode where the type allows it. The
// `requires` test depends on the template parameter, so for a record without the field the
// assignment is discarded and still compiles. Building by index and not by type puts the record at
// exactly the alternative asked for.
template <std::size_t I>
BuiltRecord build_record(PackMode mode) {
  std::variant_alternative_t<I, PackOptionsVariant> record{};
  bool set = false;
  if constexpr (requires { record.mode = mode; }) {
    record.mode = mode;
    set = true;
  }
  return BuiltRecord{PackOptions(std::in_place_index<I>, std::move(record)), set};
}

// Bridges a loop index known at run time to a template argument: entry i of the array is
// `build_record<i>`, so `builders[i](mode)` builds alternative i.
template <std::size_t... I>
constexpr auto record_builders(std::index_sequence<I...>) {
  return std::array<BuiltRecord (*)(PackMode), sizeof...(I)>{&build_record<I>...};
}

// Checks in two passes. The first goes over each alternative and needs no table; the second goes
// over the rows, which also state the expected field and answer.
TEST(PackerRegistry, PrgModeAnswersByVariant) {
  enum class Field { none, mode };
  struct Row {
    std::string_view family;   // empty: no options
    std::string_view version;  // for the families whose versions hold different records
    Field field;               // whether the record has a mode field
    // Kept apart from `field` because having a mode field does not settle the answer: abspack,
    // dcsquish, fastcrunch, zuul and superpacker have one and still answer false for prg.
    bool prg;                  // the answer when that field says prg
  };
  constexpr Field M = Field::mode;
  constexpr Field N = Field::none;
  // One row per variant, at its index; a family added later pins its own
  // record in its own tests, and the rule for every variant is checked below.
  const Row rows[] = {
      {"", "", N, false},           {"abspack", "", M, false},    {"aplib", "", M, true},
      {"bytekiller", "", M, true},  {"compress", "", M, true},    {"crm", "1_0", M, true},
      {"dbug", "", M, true},        {"dcsquish", "", M, false},   {"ice", "", M, true},
      {"imploder", "", M, true},    {"atomik", "", M, true},      {"automation", "", M, true},
      {"bapack", "", M, true},      {"fastcrunch", "", M, false}, {"fire", "", M, true},
      {"fourpak", "", M, true},     {"freeze", "", N, false},     {"godpack", "", M, true},
      {"gollum", "", M, true},      {"happy", "", M, true},       {"jam", "1_0", N, false},
      {"jam", "2_1", M, true},      {"jam", "3_0", M, true},      {"jam", "4_0", M, true},
      {"jek", "", M, true},         {"lha", "", N, false},        {"lsd", "", M, true},
      {"lz4", "", M, true},         {"mbpack", "", M, true},      {"mcapack", "", M, true},
      {"mpack", "", M, true},       {"multipak", "", M, true},    {"pack2", "", M, true},
      {"pfc", "", N, false},        {"pmc", "", M, true},         {"pfx", "", M, true},
      {"pompey", "", M, true},      {"powerpacker", "", M, true}, {"vq", "", M, true},
      {"rnc", "", M, true},         {"sentry", "", M, true},      {"shrinkler", "", M, true},
      {"speed3", "", M, true},      {"speedpak", "", M, true},    {"sqsh", "", N, false},
      {"thunder", "", M, true},     {"titan", "", N, false},      {"bbc", "", N, false},
      {"blax", "", N, false},       {"dek", "", M, true},         {"quartet", "", N, false},
      {"turbo", "", M, true},       {"upack", "", M, true},       {"zuul", "", M, false},
      {"zx0", "", M, true},         {"stonecracker", "", M, true}, {"lzsa", "", M, true},
      {"upkr", "", M, true},        {"exomizer", "", M, true},    {"cranker", "", M, true},
      {"lpacker", "", M, true},     {"doynamite", "", M, true},   {"zx7", "", M, true},
      {"st1", "", N, false},        {"brieflz", "", M, true},     {"upx", "", M, true},
      {"nrv", "", M, true},         {"pucrunch", "", M, true},    {"qpac", "", M, true},
      {"idragon", "1_0", M, true},  {"idragon", "3_0", M, true},  {"ftlp", "", M, true},
      {"delta", "", M, true},       {"pampuk", "", M, true},      {"escape", "", M, true},
      {"stcrunch", "", M, true},    {"toxic", "", N, false},      {"pov", "", M, true},
      {"acrunchy", "", M, true},    {"copylock", "", N, false},   {"shrink", "", N, false},
      {"propack_esd", "", N, false}, {"terminators", "", N, false}, {"superpacker", "", M, false},
      {"crack_art", "", N, false},
  };
  // Rows may be fewer than alternatives, in which case the later ones are covered by the general
  // loop alone. More rows than alternatives would index past the end of `builders`, so the test
  // stops here.
  ASSERT_LE(std::size(rows), kPackOptionsAlternatives);
  const auto builders = record_builders(std::make_index_sequence<kPackOptionsAlternatives>{});
  // A record with no mode field, or a data record, never asks for a program.
  for (std::size_t i = 0; i < kPackOptionsAlternatives; ++i) {
    // The prg answer is checked here just for records without the field; whether a record with one
    // answers true differs by family and is left to the table.
    const BuiltRecord prg = builders[i](PackMode::prg);
    if (!prg.mode_set) {
      EXPECT_FALSE(pack_options_prg_mode(prg.options)) << "variant " << i;
    }
    EXPECT_FALSE(pack_options_prg_mode(builders[i](PackMode::data).options)) << "variant " << i;
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(::testing::Message() << "variant " << i << " " << row.family << "@" << row.version);
    // The family's parser, given no option text, fills this variant.
    if (row.family == "crm") {
      // No family lists Crunch-Mania, so its parser is asked directly.
      auto parsed = parse_crm_options({});
      ASSERT_TRUE(parsed);
      EXPECT_FALSE(pack_options_prg_mode(PackOptions(*parsed)));
    } else if (!row.family.empty()) {
      auto parsed = parse_family_options(row.family, row.version, {});
      ASSERT_TRUE(parsed) << parsed.error().message();
      // This is what ties a row's position to the variant: the parser's result must hold the
      // alternative with the row's own index. A row inserted in the middle shifts the later ones
      // and fails here.
      EXPECT_EQ(parsed->index(), i);
      // With no option text the parsed record must not ask for a program, whatever the family; prg
      // has to be requested.
      EXPECT_FALSE(pack_options_prg_mode(*parsed));
    }
    const BuiltRecord prg = builders[i](PackMode::prg);
    EXPECT_EQ(prg.mode_set, row.field == Field::mode);
    EXPECT_EQ(pack_options_prg_mode(prg.options), row.prg);
    EXPECT_EQ(pack_options_prg_mode(PackSettings{.options = prg.options, .optimal = true}), row.prg);
    EXPECT_FALSE(pack_options_prg_mode(builders[i](PackMode::data).options));
  }
  // The other versions that share a variant.
  const std::pair<std::string_view, std::string_view> shared[] = {{"jam", "1_1"}, {"jam", "2_3"}, {"jam", "2_4"}};
  for (const auto& [family, version] : shared) {
    auto parsed = parse_family_options(family, version, {});
    ASSERT_TRUE(parsed) << version;
    // 20 is the index of the jam 1_0 row above, so these three versions share its record. Moving
    // that alternative in the variant means changing this number.
    EXPECT_EQ(parsed->index(), 20u) << version;
  }
}

TEST(PackerRegistry, DefaultAtomikRecordHoldsOneOffsetAndNoFlags) {
  const AtomikOptions atomik{};
  // The braces make a vector with the single element 34, not 34 elements, so a default record
  // already holds an offset.
  EXPECT_EQ(atomik.picture_offsets, std::vector<std::uint32_t>{34});
  EXPECT_EQ(atomik.mode, PackMode::data);
  EXPECT_FALSE(atomik.picture);
  EXPECT_EQ(atomik.loader, LoaderFlavour::corrected);
  EXPECT_FALSE(pack_options_prg_mode(PackOptions(atomik)));
}

TEST(PackerRegistry, ConcurrentFirstLookupsShareOneIndex) {
  // Run under ThreadSanitizer by `make tsan`: the index is built once.
  std::vector<const FamilySet*> seen(8, nullptr);
  {
    // The vector of threads lives in an inner block because `std::jthread` joins when destroyed.
    // At the closing brace all eight have finished, and `seen` can be read below without a lock.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // `i` is captured by value, since the loop changes it while threads are running. Each thread
      // writes its own element, and `seen` has its full size beforehand, so the writes need no
      // lock.
      threads.emplace_back([&seen, i] {
        (void)find_packer_family("ice");
        seen[i] = &family_index();
      });
    }
  }
  // Addresses are compared, not contents: two indexes with equal families would still fail.
  for (const FamilySet* s : seen) EXPECT_EQ(s, &family_index());
  EXPECT_EQ(family_index().families().size(), packer_registry().size());
  // Every family is found by its own id and by no other spelling of it.
  for (const PackerFamily* f : packer_registry()) {
    EXPECT_EQ(find_packer_family(f->family_id()), f) << f->family_id();
    std::string upper(f->family_id());
    // The cast to unsigned char is needed because `toupper` has undefined behaviour for negative
    // values other than EOF, and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An id that upper-casing leaves unchanged is its own spelling and would rightly be found, so
    // the null check applies just where the text differs, as with "ice" and "ICE".
    if (upper != f->family_id()) {
      EXPECT_EQ(find_packer_family(upper), nullptr) << upper;
    }
  }
}

}  // namespace
}  // namespace vq::pack
