#include "vq/pack/option_parser.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/registry/fake_packers.hpp"
#include "vq/pack/option_specs.hpp"

namespace vq::pack {
namespace {

using pack_errors::InvalidOptions;

std::string error_text(const PackResult<PackSettings>& r) { return r ? std::string("(ok)") : r.error().message(); }

TEST(SplitOptionEntries, KeyValueGrammar) {
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<OptionEntry> entries;  // when it passes
    std::string_view error;            // when it fails
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"name=a=b"}, {{"name", "a=b"}}, ""},
      {{"mode="}, {{"mode", ""}}, ""},
      {{"mode=prg", "mode=data"}, {{"mode", "prg"}, {"mode", "data"}}, ""},
      {{" mode = prg"}, {{" mode ", " prg"}}, ""},
      {{"mode"}, {}, "invalid options for cli: expected key=value, got \"mode\""},
      {{"mode=prg", "say \"hi\"\t"}, {}, "invalid options for cli: expected key=value, got \"say \\\"hi\\\"\\t\""},
      {{"=data"}, {}, "invalid options for cli: empty option key"},
      {{"mode=prg", "=x", "y"}, {}, "invalid options for cli: empty option key"},
  };
  for (const Case& c : cases) {
    auto r = split_option_entries(c.texts);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.entries);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(r.error().as<InvalidOptions>()->id, "cli");
    }
  }
}

TEST(SplitFormatId, FirstAtSign) {
  EXPECT_EQ(split_format_id("ice").family, "ice");
  EXPECT_FALSE(split_format_id("ice").version.has_value());
  EXPECT_EQ(split_format_id("ice@2_40").version, "2_40");
  EXPECT_EQ(split_format_id("ice@").version, "");
  EXPECT_EQ(split_format_id("a@b@c").family, "a");
  EXPECT_EQ(split_format_id("a@b@c").version, "b@c");
}

TEST(ParseOptionsForFormat, GenericSteps) {
  struct Case {
    std::string_view format;
    std::vector<std::string_view> texts;
    std::string_view error;  // empty: passes
    PackOptions options{};
    bool optimal = false;
  };
  const Case cases[] = {
      // No texts: the family's default record.
      {"ice", {}, "", IceOptions{}},
      {"vq@size", {}, "", VqOptions{}},
      {"titan", {}, "", TitanOptions{}},
      // The split comes first, for every text.
      {"pfx", {"mode"}, "invalid options for cli: expected key=value, got \"mode\""},
      {"ice", {"x=1", "=data"}, "invalid options for cli: empty option key"},
      // An empty value passes the split and is judged by the family parser.
      {"ice@2_40", {"mode="}, "invalid options for ice: mode must be data or prg"},
      // Keys are checked against the version's list, case-sensitively, in list order.
      {"pfx", {"Mode=data"},
       "invalid options for pfx: unknown option \"Mode\"; valid keys: loader, mode, original, name, timestamp, "
       "attributes"},
      {"titan@1_0", {"mode=data"}, "invalid options for titan: unknown option \"mode\"; valid keys: "},
      {"ice@2_11", {"optimal=true"},
       "invalid options for ice: unknown option \"optimal\"; valid keys: loader, mode, picture, relocate"},
      // The key check runs over every entry before any value is read.
      {"ice@2_40", {"optimal=on", "colour=red"},
       "invalid options for ice: unknown option \"colour\"; valid keys: loader, mode, picture, relocate, optimal"},
      // optimal: exact lower-case spellings, the last one wins, and it never reaches the family parser.
      {"ice@2_40", {"optimal=yes", "optimal=0"}, "", IceOptions{}, false},
      {"ice@2_40", {"optimal=no", "optimal=1", "mode=prg"}, "", IceOptions{.mode = PackMode::prg}, true},
      {"speed3@3_0", {"optimal=true", "seq2=1"}, "", Speed3Options{.seq2 = true}, true},
      {"ice@2_40", {"optimal=on"}, "invalid options for ice: optimal must be true/false"},
      {"ice@2_40", {"optimal=TRUE"}, "invalid options for ice: optimal must be true/false"},
      {"fire@1_01", {"optimal=true", "optimal=maybe"}, "invalid options for fire: optimal must be true/false"},
      // Version routing.
      {"jam@2_3", {}, "", JamOptions{JamMethod::V2}},
      {"jam@1_0", {}, "", JamOptions{JamMethod::Lzh}},
      {"jam@2.4", {"method=autm"}, "", JamOptions{JamMethod::Autm}},
      {"jam@2_1", {}, "", JamV21Options{}},
      {"jam@3_0", {}, "", JamV30Options{}},
      {"jam", {}, "", JamV40Options{}},
      {"idragon@1_0", {"level=7"}, "", IdragonOptions{.level = 7}},
      {"idragon@3_0", {}, "", IdragonV3Options{}},
      {"idragon@3_0", {"flash-color=707"},
       "invalid options for idragon: flash colour/target requires an enabled flash operation"},
      {"bytekiller@2_0r", {"compression=min"}, "",
       BytekillerOptions{.compression = BytekillerCompression::min}},
      {"bytekiller@2_0", {"compression=min"},
       "invalid options for bytekiller: unknown option \"compression\"; valid keys: mode, loader"},
      // Lookup failures come back unchanged.
      {"nosuch", {"mode=data"}, "packer nosuch is not registered"},
  };
  for (const Case& c : cases) {
    auto r = parse_options_for_format(c.format, c.texts);
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(r), c.error) << c.format;
      continue;
    }
    ASSERT_TRUE(r) << c.format << ": " << r.error().message();
    EXPECT_EQ(r->options, c.options) << c.format << " gave alternative " << r->options.index();
    EXPECT_EQ(r->optimal, c.optimal) << c.format;
    EXPECT_FALSE(r->max_output.has_value());
  }
}

TEST(ParsePackerOptions, FamilyWithoutParserGetsNoOptions) {
  testing::FakeVersion version("1_0");
  testing::FakeFamily family("nosuch", "No Such Packer", {&version}, "1_0");
  auto r = parse_packer_options(family, version, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->options.index(), 0u);
  EXPECT_FALSE(r->optimal);
  // With a key, the empty option list refuses it first.
  const std::string_view texts[] = {"mode=data"};
  EXPECT_EQ(error_text(parse_packer_options(family, version, texts)),
            "invalid options for nosuch: unknown option \"mode\"; valid keys: ");
}

TEST(ParsePackerOptions, EveryFamilyReachesItsOwnAlternative) {
  // The alternative each family's default record occupies.
  struct Row {
    std::string_view family;
    std::size_t alternative;
  };
  const Row rows[] = {
      {"ice", 8},        {"atomik", 10},     {"automation", 11},   {"bapack", 12},      {"fastcrunch", 13},
      {"fire", 14},       {"godpack", 17},   {"happy", 19},        {"jam", 23},        {"pompey", 36},
      {"sentry", 40},    {"speed3", 42},     {"turbo", 51},        {"jek", 24},        {"lsd", 26},
      {"mpack", 30},      {"pfx", 35},        {"thunder", 45},       {"abspack", 1},     {"dcsquish", 7},
      {"fourpak", 15},   {"compress", 4},   {"multipak", 31},     {"speedpak", 43},   {"mcapack", 29},
      {"upack", 52},     {"pfc", 33},       {"gollum", 18},       {"bytekiller", 3},  {"imploder", 9},
      {"pack2", 32},     {"pmc", 34},       {"mbpack", 28},       {"zuul", 53},       {"powerpacker", 37},
      {"rnc", 39},       {"dbug", 6},       {"lha", 25},          {"sqsh", 44},       {"freeze", 16},
      {"titan", 46},     {"bbc", 47},       {"blax", 48},         {"dek", 49},        {"quartet", 50},
      {"vq", 38},        {"lz4", 27},        {"zx0", 54},          {"aplib", 2},       {"shrinkler", 41},
      {"stonecracker", 55}, {"lzsa", 56},    {"upkr", 57},         {"exomizer", 58},   {"cranker", 59},
      {"lpacker", 60},   {"doynamite", 61},  {"zx7", 62},          {"st1", 63},         {"brieflz", 64},
      {"upx", 65},       {"nrv", 66},       {"pucrunch", 67},     {"qpac", 68},       {"idragon", 69},
      {"ftlp", 71},      {"delta", 72},     {"pampuk", 73},        {"escape", 74},     {"stcrunch", 75},
      {"toxic", 76},     {"pov", 77},       {"acrunchy", 78},     {"copylock", 79},   {"shrink", 80},
      {"propack_esd", 81}, {"superpacker", 83}, {"terminators", 82}, {"crack_art", 84},
  };
  for (const Row& row : rows) {
    auto r = parse_options_for_format(row.family, {});
    ASSERT_TRUE(r) << row.family << ": " << r.error().message();
    EXPECT_EQ(r->options.index(), row.alternative) << row.family;
  }
  // Every family's default record, these and any added since, is its own:
  // no two families share an alternative but the option-less ones (0).
  std::map<std::size_t, std::string_view> owner;
  for (const PackerFamily* f : packer_registry()) {
    auto r = parse_options_for_format(f->family_id(), {});
    ASSERT_TRUE(r) << f->family_id() << ": " << r.error().message();
    const std::size_t alternative = r->options.index();
    if (alternative == 0) continue;
    const auto [at, fresh] = owner.emplace(alternative, f->family_id());
    EXPECT_TRUE(fresh) << f->family_id() << " and " << at->second << " share alternative " << alternative;
  }
}

TEST(OptionSpecs, TheLookupByIdsAnswersAsEveryVersion) {
  std::size_t versions = 0;
  std::size_t without_keys = 0;
  for (const PackerFamily* f : packer_registry()) {
    std::set<std::string_view> ids;
    for (const PackerVersion* v : f->versions()) ids.insert(v->version_id());
    for (const PackerVersion* v : f->versions()) {
      ++versions;
      const auto own = v->option_specs();
      const auto by_ids = option_specs_for(f->family_id(), v->version_id());
      EXPECT_EQ(by_ids.data(), own.data()) << f->family_id() << "@" << v->version_id();
      EXPECT_EQ(by_ids.size(), own.size()) << f->family_id() << "@" << v->version_id();
      if (own.empty()) ++without_keys;
      // An alias is no id: the lookup by ids never finds a list through it.
      for (std::string_view alias : v->aliases()) {
        if (ids.contains(alias)) continue;
        EXPECT_TRUE(option_specs_for(f->family_id(), alias).empty()) << f->family_id() << "@" << alias;
      }
    }
  }
  EXPECT_GT(versions, without_keys);
  // JAM 1.0 and 1.1 and both PFC versions take no keys, among others.
  for (const std::string_view format : {"jam@1_0", "jam@1_1", "pfc@3_2", "pfc@3_3"}) {
    const auto r = lookup_packer_version(format);
    ASSERT_TRUE(r) << format;
    EXPECT_TRUE(r->version->option_specs().empty()) << format;
  }
  EXPECT_TRUE(option_specs_for("nosuch", "1_0").empty());
  EXPECT_TRUE(option_specs_for("crm", "1.0").empty());
}

TEST(OptionSpecs, ListsAsTheVersionsAnswer) {
  auto keys = [](std::string_view format) {
    auto v = lookup_packer_version(format);
    std::vector<std::string_view> out;
    if (!v) return out;
    for (const OptionSpec& s : v->version->option_specs()) out.push_back(s.key);
    return out;
  };
  using Keys = std::vector<std::string_view>;
  EXPECT_EQ(keys("pfx@1_6d"), (Keys{"loader", "mode", "original", "name", "timestamp", "attributes"}));
  EXPECT_EQ(keys("vq@speed"), (Keys{"mode", "level", "picture", "picture_offset"}));
  EXPECT_EQ(keys("vq@size"), keys("vq@speed"));
  EXPECT_EQ(keys("atomik@3.1"), (Keys{"mode", "picture", "picture_offsets"}));
  EXPECT_EQ(keys("atomik@3_6"), (Keys{"mode", "picture", "picture_offsets", "loader"}));
  EXPECT_EQ(keys("ice@240"), (Keys{"loader", "mode", "picture", "relocate", "optimal"}));
  EXPECT_EQ(keys("speed3@2_0"), (Keys{"flash"}));
  for (std::string_view none : {"titan@1_0", "pfc@3_2", "pfc@3_3", "jam@1_0", "jam@1_1", "crack_art"}) {
    EXPECT_TRUE(keys(none).empty()) << none;
  }

  auto v = lookup_packer_version("idragon@3_0");
  ASSERT_TRUE(v);
  const auto specs = v->version->option_specs();
  ASSERT_EQ(specs.size(), 11u);
  for (std::size_t i = 7; i < 11; ++i) {
    EXPECT_EQ(specs[i].key, std::string("message") + static_cast<char>('1' + (i - 7)));
    EXPECT_EQ(specs[i].default_value, "");
  }
  EXPECT_EQ(specs[4].key, "flash-color");
  EXPECT_EQ(specs[4].default_value, "444");

  const auto crm = option_specs_for("crm", "1_0");
  ASSERT_EQ(crm.size(), 1u);
  EXPECT_EQ(crm[0].help, "Container to pack: data (default), prg");
}

}  // namespace
}  // namespace vq::pack
