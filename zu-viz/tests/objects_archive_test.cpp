// The members of GNU ar archives that the cross archiver made: selection by
// index and name, the member table, the listings of all members and of one,
// the member inspect report and its JSON record, the normalised listing and
// the per-member contract records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dis_options.hpp"
#include "objects/archive_listing.hpp"
#include "objects/object_normalise.hpp"
#include "objects/object_products.hpp"
#include "objects_fixtures.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Members = std::vector<std::pair<std::string, Bytes>>;

// Builds small archives from freshly assembled objects and handmade byte strings, then compares
// what the archive functions return with exact text, JSON or records. The two sources differ only
// in symbol name and constant, so a test can tell which member it was given. Most of the shared
// checks run on the `MixedArchive` fixture, whose second and third members cannot be disassembled;
// they show that whole-archive products carry on past such a member while a selected one returns
// an error. Separate tests cover parsing, duplicate names, empty and damaged archives, and escaped
// names.
constexpr const char* kFirst = "\t.text\n\t.globl\tfirst\nfirst:\n\tmoveq\t#1,%d0\n\trts\n";
constexpr const char* kSecond = "\t.text\n\t.globl\tsecond\nsecond:\n\tmoveq\t#2,%d0\n\trts\n";

// A failed build yields an empty vector instead of an error, so it shows up later as a mismatch in
// the calling test.
Bytes assembled(const char* source) {
  return testing::build_object("a.s", source, testing::kAssemble).value_or(Bytes{});
}

// A GEMDOS program of four text bytes.
Bytes tos_program() {
  // A 28-byte header whose big-endian text size, in bytes 2 to 5, is 4. The ten bytes appended
  // below bring the file to the 38 bytes that the member table test expects.
  Bytes b(28, 0);
  b[0] = 0x60;
  b[1] = 0x1A;
  b[5] = 4;
  b.insert(b.end(), {0x4E, 0x75, 0x4E, 0x75, 0, 0, 0, 0, 0, 0});
  return b;
}

// ELF magic over nothing an object reader accepts.
Bytes broken_elf() { return Bytes{0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0}; }

// Sets the index and leaves the name empty; `name` below does the reverse. The tests use the pair
// to state exactly which kind of selection they mean, without going through the parser.
MemberSelector index(std::uint64_t i) { return MemberSelector{.index = i, .name = {}}; }
MemberSelector name(std::string n) { return MemberSelector{.index = std::nullopt, .name = std::move(n)}; }

std::string error_of(const DisError& e) { return e.message(); }

// After trimming, plain decimal digits make an index, while a sign, a hex prefix, a letter or an
// inner space makes a name. Digits too large for 64 bits are an error and do not fall back to a
// name: 18446744073709551615 is accepted and the next number is refused.
TEST(ArchiveMemberSelector, ParsesIndexesAndNames) {
  const struct {
    const char* text;
    std::optional<MemberSelector> selector;
    const char* error;
  } cases[] = {
      {" 3 ", index(3), nullptr},
      {"\u00A03\u2003", index(3), nullptr},  // Unicode white space trimmed
      {"0", index(0), nullptr},
      {"18446744073709551615", index(UINT64_MAX), nullptr},
      {"+3", name("+3"), nullptr},
      {"3a", name("3a"), nullptr},
      {"-1", name("-1"), nullptr},
      {"0x10", name("0x10"), nullptr},
      {"a b", name("a b"), nullptr},
      {"  ", std::nullopt, "archive: --archive-member requires a name or 0-based index"},
      {"", std::nullopt, "archive: --archive-member requires a name or 0-based index"},
      {" 18446744073709551616", std::nullopt, "archive: invalid archive member index: 18446744073709551616"},
  };
  // A case without a selector expects failure, and only then is its `error` text read; it is null
  // in the others.
  for (const auto& c : cases) {
    const auto parsed = parse_member_selector(c.text);
    if (c.selector) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.selector) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(error_of(parsed.error()), c.error) << c.text;
    }
  }
}

// The member called "3" also sits at index 3, so both selectors must find it. The long name has 27
// characters, more than the 16-byte name field of an ar header, so it must come back whole from
// where the format keeps long names.
TEST(ArchiveMembers, SelectByIndexAndName) {
  const Bytes first = assembled(kFirst);
  const Bytes second = assembled(kSecond);
  const auto bytes = testing::build_archive(
      {{"dup.o", first}, {"b.o", second}, {"dup.o", second}, {"3", first}, {"a_rather_long_member_name.o", second}});
  ASSERT_TRUE(bytes);
  const auto archive = open_archive(*bytes);
  ASSERT_TRUE(archive);
  const struct {
    MemberSelector selector;
    const char* member;
    const Bytes* data;
  } found[] = {
      {index(0), "dup.o", &first},  {index(2), "dup.o", &second}, {name("dup.o"), "dup.o", &first},
      {index(3), "3", &first},      {name("3"), "3", &first},     {index(4), "a_rather_long_member_name.o", &second},
      {name("a_rather_long_member_name.o"), "a_rather_long_member_name.o", &second},
  };
  // The contents are compared as well as the names, since only they separate the two dup.o
  // members: the name finds the one at index 0, and index 2 reaches the other.
  for (const auto& c : found) {
    const auto member = select_archive_member(*archive, c.selector);
    ASSERT_TRUE(member) << c.member;
    EXPECT_EQ(member->name, c.member);
    EXPECT_EQ(Bytes(member->data.begin(), member->data.end()), *c.data) << c.member;
  }
  // Names are matched with regard to case, and the error lists the members in archive order with
  // the duplicate repeated.
  const auto upper = select_archive_member(*archive, name("B.O"));
  ASSERT_FALSE(upper);
  EXPECT_EQ(error_of(upper.error()),
            "archive: archive has no member B.O; available: dup.o, b.o, dup.o, 3, a_rather_long_member_name.o");
  // Five members make 4 the last valid index, so 5 tests the first one past the end.
  const auto past = select_archive_member(*archive, index(5));
  ASSERT_FALSE(past);
  EXPECT_EQ(error_of(past.error()), "archive: archive member index 5 out of range (5 members)");
}

// An archive without members is valid: the listing functions succeed, and only asking for a member
// fails.
TEST(ArchiveMembers, EmptyArchive) {
  const auto bytes = testing::build_archive({});
  ASSERT_TRUE(bytes);
  const auto listed = list_archive_members(*bytes);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, "=== GNU ar archive (0 members) ===\n");
  // The fallback "?" keeps a failure apart from the expected success with empty text.
  EXPECT_EQ(disassemble_archive(*bytes, default_dis_options()).value_or("?"), "");
  const auto selected = load_selected_member(*bytes, index(0));
  ASSERT_FALSE(selected);
  EXPECT_EQ(error_of(selected.error()), "archive: archive member index 0 out of range (0 members)");
  const auto by_name = load_selected_member(*bytes, name("x.o"));
  ASSERT_FALSE(by_name);
  EXPECT_EQ(error_of(by_name.error()), "archive: archive has no member x.o; available: ");
  const auto summary = archive_summary_to_json(*bytes);
  ASSERT_TRUE(summary);
  // Both arrays are present even when empty. The keys are in alphabetical order because the JSON
  // library sorts object keys by default.
  EXPECT_EQ(summary->dump(), R"({"kind":"Archive","member_count":0,"members":[],"warnings":[]})");
}

// Six bytes are too few even for the eight-byte signature that opens an ar archive, so each
// product must report an error and not an empty result.
TEST(ArchiveMembers, NotAnArchive) {
  const Bytes junk{'n', 'o', 't', ' ', 'a', 'r'};
  const auto listed = list_archive_members(junk);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(error_of(listed.error()).starts_with("archive: ")) << error_of(listed.error());
  EXPECT_FALSE(disassemble_archive(junk, default_dis_options()));
  EXPECT_FALSE(normalise_archive_default(junk));
}

// The order matters: a good object stands on either side of the two unusable members, so finding
// second.o in a product proves that the walk went on after both.
class MixedArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = assembled(kFirst);
    auto built = testing::build_archive({{"first.o", first_}, {"prog.tos", tos_program()},
                                         {"broken.o", broken_elf()}, {"second.o", assembled(kSecond)}});
    // A fatal failure in `SetUp` makes the test framework skip the test body, so no test runs on
    // an archive that was not built.
    ASSERT_TRUE(built);
    bytes_ = std::move(*built);
  }
  Bytes first_;
  Bytes bytes_;
};

TEST_F(MixedArchive, TableAndSummary) {
  const auto listed = list_archive_members(bytes_);
  ASSERT_TRUE(listed);
  // The object sizes depend on the assembler and are measured at run time; the two handmade
  // members have fixed sizes. broken.o is still called an ELF object, although loading it fails in
  // the tests below, so the table does not depend on a successful load.
  EXPECT_EQ(*listed, fmt::format("=== GNU ar archive (4 members) ===\n"
                                 "first.o                  ELF object           {:>8} bytes\n"
                                 "prog.tos                 TOS executable             38 bytes\n"
                                 "broken.o                 ELF object                 12 bytes\n"
                                 "second.o                 ELF object           {:>8} bytes\n",
                                 first_.size(), assembled(kSecond).size()));
  const auto summary = summarise_archive(bytes_);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->members.size(), 4U);
  EXPECT_EQ(summary->members[1], (ArchiveMemberSummary{"prog.tos", "TOS executable", 38}));
  const auto j = archive_summary_to_json(bytes_);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["member_count"], 4);
  EXPECT_EQ((*j)["members"][2].dump(), R"({"bytes":12,"kind":"ELF object","name":"broken.o"})");
}

TEST_F(MixedArchive, ListingOfEveryMember) {
  const DisOptions options = default_dis_options();
  const auto text = disassemble_archive(bytes_, options);
  ASSERT_TRUE(text);
  const auto first = load_elf_object(first_);
  ASSERT_TRUE(first);
  // The whole-archive listing heads an object with this format name, while the listing of a
  // selected member uses "Elf"; the expected text has to be rendered with the matching one.
  const std::string first_listing = render_object_listing_text(*first, options, "ELF32-BE m68k").value();
  const std::string expected_start = "===== first.o =====\n" + first_listing + "\n===== prog.tos =====\n"
                                     "; member format not disassemblable (Tos); skipping\n\n"
                                     "===== broken.o =====\n; error: ";
  // Only the start is compared, because the expected text breaks off at the loader's own error
  // message. The searches below then confirm that second.o follows.
  EXPECT_TRUE(text->starts_with(expected_start)) << *text;
  EXPECT_NE(text->find("\n\n===== second.o =====\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("second:"), std::string::npos) << *text;

  DisOptions contracts = options;
  // One default-constructed contract is enough for the refusal: what counts is that the list is
  // not empty while no member is selected.
  contracts.c_contracts.emplace_back();
  const auto refused = disassemble_archive(bytes_, contracts);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_of(refused.error()), "C contracts require a selected archive member");
}

// The same members that leave a note in the whole-archive listing produce an error when asked for
// by name, and no partial text.
TEST_F(MixedArchive, SelectedMember) {
  const DisOptions options = default_dis_options();
  const auto text = disassemble_selected_member(bytes_, index(0), options);
  ASSERT_TRUE(text);
  const auto first = load_elf_object(first_);
  EXPECT_EQ(*text, "===== first.o =====\n" + render_object_listing_text(*first, options, "Elf").value() + "\n");
  const auto tos = disassemble_selected_member(bytes_, name("prog.tos"), options);
  ASSERT_FALSE(tos);
  EXPECT_EQ(error_of(tos.error()), "archive: member format not inspectable (Tos)");
  const auto broken = disassemble_selected_member(bytes_, name("broken.o"), options);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(error_of(broken.error()).starts_with("ELF: ")) << error_of(broken.error());
}

TEST_F(MixedArchive, InspectMemberTextAndJson) {
  InspectSelection selection;
  selection.mode = InspectMode::Summary;
  selection.header = selection.sections = true;
  const auto text = inspect_member_text(bytes_, name("second.o"), selection);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("=== archive member second.o (ELF object) ===\n=== Elf ET_REL object ===\n"))
      << *text;
  // The summary counts functions although that view is not switched on, and points to the option
  // that shows them.
  EXPECT_NE(text->find("functions:       1  (pass --inspect functions for sizes)\n"), std::string::npos) << *text;

  // Starts from the selection above, so the header and sections stay on while the remaining views
  // are added.
  InspectSelection all = selection;
  all.mode = InspectMode::Summary;
  all.symbols = all.relocs = all.functions = all.cycles = all.cpu = true;
  all.strings_settings = StringsOptions{};
  const auto j = inspect_member_json(bytes_, index(3), all);
  ASSERT_TRUE(j);
  std::vector<std::string> keys;
  // Iteration gives the keys in sorted order, so the expected list is alphabetical and does not
  // follow the order in which the views were enabled.
  for (const auto& [key, value] : j->items()) keys.push_back(key);
  // No warnings in this archive: no key for them.
  EXPECT_EQ(keys, (std::vector<std::string>{"counts", "cpu", "cycles", "functions", "header", "kind", "member",
                                            "member_object_kind", "relocs", "schema", "sections", "strings",
                                            "symbols"}));
  EXPECT_EQ((*j)["kind"], "Archive");
  EXPECT_EQ((*j)["member"], "second.o");
  EXPECT_EQ((*j)["member_object_kind"], "ELF object");
  EXPECT_EQ((*j)["functions"][0]["name"], "second");

  const auto tos = inspect_member_json(bytes_, index(1), all);
  ASSERT_FALSE(tos);
  EXPECT_EQ(error_of(tos.error()), "archive: member format not inspectable (Tos)");
}

// Normalising treats unusable members as disassembly does, with its own wording for the skipped
// format.
TEST_F(MixedArchive, NormalisedListing) {
  const auto text = normalise_archive_default(bytes_);
  ASSERT_TRUE(text);
  const auto first = load_elf_object(first_);
  // The comparison stops after the "ELF: " prefix, leaving the rest of the loader's message open.
  EXPECT_TRUE(text->starts_with("===== first.o =====\n" + normalise_object_default(*first) +
                                "\n===== prog.tos =====\n; member format not normalisable (Tos); skipping\n\n"
                                "===== broken.o =====\n; error: ELF: "))
      << *text;
  EXPECT_TRUE(text->ends_with("\n\n")) << *text;
}

TEST_F(MixedArchive, ContractRecords) {
  const DisOptions options = default_dis_options();
  const auto all = collect_member_contracts(bytes_, std::nullopt, options);
  ASSERT_TRUE(all);
  // Members that fail still get a record, with the reason in `error`, so without a selector the
  // position in the result equals the index in the archive.
  ASSERT_EQ(all->size(), 4U);
  EXPECT_EQ((*all)[0].index, 0U);
  EXPECT_EQ((*all)[0].name, "first.o");
  EXPECT_FALSE((*all)[0].error);
  ASSERT_EQ((*all)[0].function_details.size(), 1U);
  EXPECT_EQ((*all)[0].function_details[0].name, "first");
  EXPECT_EQ((*all)[1].error, "archive: member format not inspectable (Tos)");
  ASSERT_TRUE((*all)[2].error);
  EXPECT_TRUE((*all)[2].error->starts_with("ELF: ")) << *(*all)[2].error;

  const auto one = collect_member_contracts(bytes_, name("second.o"), options);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1U);
  // With a selector the result has one record, at position 0, but its `index` is still the
  // member's place in the archive, here 3.
  EXPECT_EQ((*one)[0].index, 3U);

  DisOptions contracts = options;
  contracts.c_contracts.emplace_back();
  const auto refused = collect_member_contracts(bytes_, std::nullopt, contracts);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_of(refused.error()), "C contracts require a selected archive member");
  // An unknown name fails the whole call, unlike a member that exists and cannot be read, which
  // gets a record.
  EXPECT_FALSE(collect_member_contracts(bytes_, name("nope.o"), options));
}

TEST_F(MixedArchive, WarningsOpenTheProducts) {
  // Cut into the last member: the reader keeps the members before it and
  // says why it stopped.
  const Bytes cut(bytes_.begin(), bytes_.end() - 3);
  const auto archive = open_archive(cut);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->warnings.size(), 1U);
  ASSERT_EQ(archive->members.size(), 3U);
  // The text products must put this line first, before any banner or table heading.
  const std::string line = "; warning: " + archive->warnings[0] + "\n";
  const auto listed = list_archive_members(cut);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->starts_with(line + "=== GNU ar archive (3 members) ===\n")) << *listed;
  EXPECT_TRUE(disassemble_archive(cut, default_dis_options()).value_or("").starts_with(line + "===== first.o"));
  EXPECT_TRUE(normalise_archive_default(cut).value_or("").starts_with(line + "===== first.o"));
  EXPECT_TRUE(disassemble_selected_member(cut, index(0), default_dis_options()).value_or("").starts_with(line));
  InspectSelection header;
  header.mode = InspectMode::Views;
  header.header = true;
  EXPECT_TRUE(inspect_member_text(cut, index(0), header).value_or("").starts_with(line + "=== archive member"));
  const auto j = inspect_member_json(cut, index(0), header);
  ASSERT_TRUE(j);
  // The JSON report has this key only when there are warnings; the inspection of the undamaged
  // archive expects it to be absent.
  EXPECT_EQ((*j)["warnings"], nlohmann::json(archive->warnings));
  EXPECT_EQ((*archive_summary_to_json(cut))["warnings"].size(), 1U);
}

// The index tells apart two members that share a name: the record must carry index 1 and describe
// the function `second`, not the one from the first dup.o.
TEST(ArchiveMembers, DuplicateNamesInContractRecords) {
  const auto bytes = testing::build_archive({{"dup.o", assembled(kFirst)}, {"dup.o", assembled(kSecond)}});
  ASSERT_TRUE(bytes);
  const auto second = collect_member_contracts(*bytes, index(1), default_dis_options());
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1U);
  EXPECT_EQ((*second)[0].index, 1U);
  EXPECT_EQ((*second)[0].function_details.at(0).name, "second");
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// A member name that holds terminal commands reaches the member table, the
// listing banners and the "available:" list with its control characters
// escaped; the escaped form, typed back, selects the member.
TEST(ArchiveMembers, ControlCharactersOfMemberNamesAreEscaped) {
  // Each hex escape ends at the first character that is not a hex digit, here a bracket or a dot,
  // so the text after it is not swallowed.
  const std::string hostile = "\x1b[2J\x1b]0;pwn\x07.o";
  const std::string shown = "\\u{1b}[2J\\u{1b}]0;pwn\\u{7}.o";
  const Bytes first = assembled(kFirst);
  const auto bytes = testing::build_archive({{hostile, first}});
  ASSERT_TRUE(bytes);
  const auto archive = open_archive(*bytes);
  ASSERT_TRUE(archive);
  const auto no_control = [](const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      // Plain `char` may be signed, and a byte of 0x80 or above would then be negative and pass
      // for a control character. Newlines are allowed because they separate the lines of the
      // output.
      const auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && c != '\n') || b == 0x7F;
    });
  };

  const auto table = list_archive_members(*bytes);
  ASSERT_TRUE(table);
  EXPECT_NE(table->find(shown), std::string::npos) << *table;
  EXPECT_TRUE(no_control(*table)) << *table;

  const auto listing = disassemble_archive(*bytes, default_dis_options());
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("===== " + shown + " ====="), std::string::npos);
  EXPECT_TRUE(no_control(*listing));

  // The name that was asked for is escaped in the message too, not just the names listed as
  // available.
  const auto missing = select_archive_member(*archive, name("other\x1b.o"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_of(missing.error()), "archive: archive has no member other\\u{1b}.o; available: " + shown);

  for (const std::string& typed : {hostile, shown}) {
    const auto member = select_archive_member(*archive, name(typed));
    ASSERT_TRUE(member) << typed;
    // Whichever form was typed, the member keeps its raw name; escaping applies to what is shown,
    // not to what is stored.
    EXPECT_EQ(member->name, hostile);
  }
}

}  // namespace
}  // namespace zuviz
