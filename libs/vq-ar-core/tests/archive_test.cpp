// Reading archives: members and their names, the symbol index, the member
// scan, and what damaged or hostile archives do.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ar_fixtures.hpp"
#include "vq/ar/archive.hpp"
#include "vq/base/text.hpp"

namespace vq::ar {
namespace {

using namespace std::string_literals;

using testing::be32;
using testing::dri_object;
using testing::header;
using testing::member;
using testing::symbol_index;
using testing::to_bytes;
using testing::to_text;

constexpr std::string_view kMagic = "!<arch>\n";

std::vector<std::string> viewed_names(const ArArchive& a) {
  std::vector<std::string> out;
  for (const ArMemberEntry& e : a.members) out.emplace_back(member_view(a, e).name);
  return out;
}

std::vector<std::string> viewed_data(const ArArchive& a) {
  std::vector<std::string> out;
  for (const ArMemberEntry& e : a.members) out.push_back(to_text(member_view(a, e).data));
  return out;
}

struct ParseCase {
  std::string_view label;
  std::string archive;
  std::vector<std::string> names;
  std::vector<std::string> data;
  std::vector<std::string> warnings;
};

TEST(ParseArArchive, MembersPaddingAndScanStops) {
  const std::string a = member("a.o/", "abc");  // odd: the next header is at 72
  const ParseCase cases[] = {
      {"magic alone", std::string(kMagic), {}, {}, {}},
      {"odd-sized member is followed by one padding byte",
       std::string(kMagic) + a + member("b.o/", "xy"), {"a.o", "b.o"}, {"abc", "xy"}, {}},
      {"bad end marker keeps the members before it",
       std::string(kMagic) + a + header("b.o/", "2", "0", "x\n") + "xy", {"a.o"}, {"abc"},
       {"bad header marker at offset 72; stopping scan"}},
      {"size that is no number", std::string(kMagic) + a + header("b.o/", "12z") + "xy", {"a.o"}, {"abc"},
       {"bad member size at offset 72; stopping scan"}},
      {"negative size", std::string(kMagic) + header("b.o/", "-1") + "xy", {}, {},
       {"bad member size at offset 8; stopping scan"}},
      {"empty size field", std::string(kMagic) + header("b.o/", "") + "xy", {}, {},
       {"bad member size at offset 8; stopping scan"}},
      {"size with a plus sign and blanks", std::string(kMagic) + header("b.o/", " +2") + "xy", {"b.o"}, {"xy"}, {}},
      {"member past the end", std::string(kMagic) + a + header("c.o/", "100") + "short", {"a.o"}, {"abc"},
       {"member at offset 72 extends past end of file (size=100)"}},
      {"largest size the field holds", std::string(kMagic) + header("c.o/", "9999999999") + "x", {}, {},
       {"member at offset 8 extends past end of file (size=9999999999)"}},
      {"trailing bytes shorter than a header", std::string(kMagic) + a + "trailing bytes", {"a.o"}, {"abc"}, {}},
      {"last member ends at the end without padding", std::string(kMagic) + header("c.o/", "1") + "z", {"c.o"},
       {"z"}, {}},
      {"empty name field is a member", std::string(kMagic) + member("", "e"), {""}, {"e"}, {}},
  };
  for (const ParseCase& c : cases) {
    const auto bytes = to_bytes(c.archive);
    const auto parsed = parse_ar_archive(bytes);
    ASSERT_TRUE(parsed.has_value()) << c.label << ": " << parsed.error().message();
    EXPECT_EQ(viewed_names(*parsed), c.names) << c.label;
    EXPECT_EQ(viewed_data(*parsed), c.data) << c.label;
    EXPECT_EQ(parsed->warnings, c.warnings) << c.label;
  }
}

TEST(ParseArArchive, FailsOnlyOnMagicAndUnusableNameField) {
  const std::pair<std::string, ArError> cases[] = {
      {"", ArError::plain(ArErrorKind::BadMagic)},
      {"!<arch>", ArError::plain(ArErrorKind::BadMagic)},
      {"!<thin>\n", ArError::plain(ArErrorKind::BadMagic)},
      {"!<ARCH>\n", ArError::plain(ArErrorKind::BadMagic)},
      // A name field that is not UTF-8, even after a good member.
      {std::string(kMagic) + member("a.o/", "ab") + header("\xFF\xFEx.o/", "0"),
       ArError::at(ArErrorKind::TruncatedHeader, 70)},
  };
  for (const auto& [text, error] : cases) {
    const auto bytes = to_bytes(text);
    const auto parsed = parse_ar_archive(bytes);
    ASSERT_FALSE(parsed.has_value()) << debug_quote(text);
    EXPECT_EQ(parsed.error(), error) << debug_quote(text);
  }
}

TEST(MemberView, ResolvesLongShortAndPlainNames) {
  // "averylongname.o/\n" sits at offset 12 of the long-name table.
  const std::string table = "abcdefghij/\naverylongname.o/\nnoslash";
  const std::string text = std::string(kMagic) + member("//", table) + member("/12", "1") + member("/0", "2") +
                           member("/29", "3") + member("/ 12", "4") + member("/x", "5") + member("foo.o/", "6") +
                           member("bar.o", "7") + member("/999", "8") + member("///", "9") + member("/12/", "a") +
                           member("/+12", "b");
  const auto bytes = to_bytes(text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(viewed_names(*parsed),
            (std::vector<std::string>{"averylongname.o", "abcdefghij", "noslash", "averylongname.o", "/x", "foo.o",
                                      "bar.o", "/999", "", "/12", "/+12"}));
  EXPECT_EQ(to_text(parsed->long_names), table);
  EXPECT_TRUE(parsed->warnings.empty());
}

// The long names are resolved in one pass over the table; every offset of a
// table full of multi-byte, stray and broken UTF-8 must come out as the
// plain rule says: the bytes up to the next "/", when they are valid UTF-8.
TEST(MemberView, LongNamesAtEveryOffsetFollowThePlainRule) {
  const std::string table =
      "ab/\n\xC3\xA9t\xC3\xA9/\nx\xE2\x82\xACy\xF0\x9F\x98\x80/\nbad\xFFname/\n\x80lead/\n\xE2\x82/"
      "//\nok\xC3/\ntail\xE2\x82\xAC";
  std::string text = std::string(kMagic) + member("//", table);
  for (std::size_t n = 0; n < table.size(); ++n) text += member(fmt::format("/{}", n), "");
  // Twice, so that repeated offsets share one resolution.
  for (std::size_t n = 0; n < table.size(); n += 3) text += member(fmt::format("/{}", n), "");
  const auto bytes = to_bytes(text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->members.size(), table.size() + (table.size() + 2) / 3);
  for (const ArMemberEntry& e : parsed->members) {
    const std::size_t n = std::stoul(e.raw_name.substr(1));
    const std::size_t slash = table.find('/', n);
    const std::string expected = table.substr(n, slash == std::string::npos ? std::string::npos : slash - n);
    const std::string_view got = member_view(*parsed, e).name;
    EXPECT_EQ(got, is_valid_utf8(expected) ? expected : e.raw_name) << "offset " << n;
    // An entry that is not the archive's own resolves the same way.
    ArMemberEntry copy = e;
    copy.raw_name += " ";
    EXPECT_EQ(member_view(*parsed, copy).name, got) << "offset " << n;
  }
}

// Builds an archive member by member, remembering where each header went.
struct Layout {
  std::string text{kMagic};
  std::vector<std::uint32_t> offsets;

  std::uint32_t add(std::string_view name, std::string_view data) {
    const auto at = static_cast<std::uint32_t>(text.size());
    text += member(name, data);
    offsets.push_back(at);
    return at;
  }
};

TEST(SymbolIndex, FirstEntryWinsAndProblemsAreWarnings) {
  // The index is written after the members so that their offsets are known;
  // where it stands makes no difference to the reader.
  Layout l;
  const auto a = l.add("a.o/", "aa");
  const auto b = l.add("b.o/", "bbb");
  l.add("/", symbol_index({{b, "shared"}, {a, "only_a"}, {a, "shared"}, {b, "bad\xFF"}, {b, "only_b"}}) +
                 "extra\0names"s);
  const auto bytes = to_bytes(l.text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->symbol_index, (ArSymbolMap{{"shared", b}, {"only_a", a}, {"only_b", b}}));
  EXPECT_EQ(parsed->members.size(), 2U);  // "/" is no member
  EXPECT_TRUE(parsed->warnings.empty());

  const std::pair<std::string, std::string> broken[] = {
      {"ab", "symbol index member too short"},
      {be32(1000) + be32(8), "symbol index truncated (count=1000)"},
      {be32(0xFFFFFFFF) + be32(8) + "x", "symbol index truncated (count=4294967295)"},
  };
  for (const auto& [data, warning] : broken) {
    const auto damaged = to_bytes(std::string(kMagic) + member("/", data) + member("a.o/", "aa"));
    const auto p = parse_ar_archive(damaged);
    ASSERT_TRUE(p.has_value()) << warning;
    EXPECT_TRUE(p->symbol_index.empty()) << warning;
    EXPECT_EQ(p->warnings, std::vector<std::string>{warning});
    EXPECT_EQ(p->members.size(), 1U) << warning;
  }
}

TEST(SymbolIndex, NamesRunOutBeforeTheCount) {
  Layout l;
  const auto a = l.add("a.o/", "aa");
  // Three offsets but two names, the last without its NUL.
  l.add("/", be32(3) + be32(a) + be32(a) + be32(a) + "one"s + '\0' + "two");
  const auto bytes = to_bytes(l.text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->symbol_index, (ArSymbolMap{{"one", a}, {"two", a}}));
}

TEST(FindMemberDefining, IndexFirstThenScannedSymbols) {
  const std::string first = dri_object({{"alpha", 0xA200}, {"shared", 0xA200}, {"ext", 0x8800}});
  const std::string second = dri_object({{"beta", 0xA400}, {"shared", 0xA200}});

  // No index at all: only the indexed parse scans.
  Layout plain;
  plain.add("first.o/", first);
  const auto second_at = plain.add("second.o/", second);
  const auto plain_bytes = to_bytes(plain.text);
  const auto unscanned = parse_ar_archive(plain_bytes);
  ASSERT_TRUE(unscanned.has_value());
  EXPECT_TRUE(unscanned->scanned_symbols.empty());
  EXPECT_FALSE(find_member_defining(*unscanned, "alpha").has_value());

  // An index that holds no names counts as none.
  Layout empty_index;
  empty_index.add("/", be32(0));
  empty_index.add("first.o/", first);
  empty_index.add("second.o/", second);
  for (const std::string& text : {plain.text, empty_index.text}) {
    const auto bytes = to_bytes(text);
    const auto scanned = parse_ar_archive_indexed(bytes);
    ASSERT_TRUE(scanned.has_value());
    const std::pair<std::string_view, std::string_view> lookups[] = {
        {"alpha", "first.o"}, {"shared", "first.o"}, {"beta", "second.o"}, {"ext", ""}, {"nothing", ""}};
    for (const auto& [symbol, name] : lookups) {
      const auto found = find_member_defining(*scanned, symbol);
      EXPECT_EQ(found ? found->name : "", name) << symbol;
    }
    const auto beta = find_member_defining(*scanned, "beta");
    ASSERT_TRUE(beta.has_value());
    EXPECT_EQ(to_text(beta->data), second);
  }

  // A non-empty index is the only source: its misses are not scanned for,
  // and an offset that is no member's header finds nothing.
  Layout indexed;
  indexed.add("first.o/", first);
  const auto second_offset = indexed.add("second.o/", second);
  EXPECT_EQ(second_offset, second_at);
  indexed.add("/", symbol_index({{second_offset, "listed"}, {second_offset + 2, "stray"}}));
  const auto indexed_bytes = to_bytes(indexed.text);
  const auto with_index = parse_ar_archive_indexed(indexed_bytes);
  ASSERT_TRUE(with_index.has_value());
  EXPECT_TRUE(with_index->scanned_symbols.empty());
  const auto listed = find_member_defining(*with_index, "listed");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->name, "second.o");
  EXPECT_EQ(listed->header_offset, second_offset);
  EXPECT_FALSE(find_member_defining(*with_index, "alpha").has_value());
  EXPECT_FALSE(find_member_defining(*with_index, "stray").has_value());
}

// Every cut and every changed byte of an archive with an index, a long-name
// table and object members parses to an error or to members that lie inside
// the bytes, with at most one warning from the member scan.
TEST(ParseArArchive, DamagedArchivesStayInsideTheirBytes) {
  Layout l;
  l.add("//", "a_rather_long_member_name.o/\n");
  const auto a = l.add("/0", dri_object({{"alpha", 0xA200}, {"tst_abcd", 0xA248}, {"_1", 0}}));
  const auto b = l.add("b.o/", dri_object({{"beta", 0xA200}}, 3));
  l.add("/", symbol_index({{a, "alpha"}, {b, "beta"}}));
  const std::string good = l.text;

  const auto check = [](const std::string& text, const std::string& label) {
    const auto bytes = to_bytes(text);
    for (const bool scan : {false, true}) {
      const auto parsed = parse_archive(bytes, scan);
      if (!parsed) continue;
      EXPECT_LE(parsed->warnings.size(), 2U) << label;
      for (const ArMemberEntry& e : parsed->members) {
        const ArMember m = member_view(*parsed, e);
        EXPECT_EQ(m.data.size(), e.size) << label;
        EXPECT_GE(m.data.data(), bytes.data()) << label;
        EXPECT_LE(m.data.data() + m.data.size(), bytes.data() + bytes.size()) << label;
      }
      for (const auto& [name, offset] : parsed->scanned_symbols) {
        EXPECT_TRUE(find_member_defining(*parsed, name).has_value()) << label;
      }
    }
  };
  for (std::size_t cut = 0; cut <= good.size(); ++cut) check(good.substr(0, cut), "cut at " + std::to_string(cut));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const char c : {'\xFF', '9', '\0', '/'}) {
      std::string text = good;
      text[i] = c;
      check(text, "byte " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace vq::ar
