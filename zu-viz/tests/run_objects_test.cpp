// Object and archive inputs through the whole run: which product each
// command line makes, how it is delivered (text, -o, the JSON envelope),
// the records beside the listings and the closing status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "objects_fixtures.hpp"
#include "main/status_line.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;
using Bytes = std::vector<std::uint8_t>;

// The two sources differ in label and constant, so a listing shows which object it came from. Each
// defines one global routine, which is the count the tests expect.
constexpr const char* kFirst = "\t.text\n\t.globl\tfirst\nfirst:\n\tmoveq\t#1,%d0\n\trts\n";
constexpr const char* kSecond = "\t.text\n\t.globl\tsecond\nsecond:\n\tmoveq\t#2,%d0\n\trts\n";

// A failed build becomes an empty string, which is why the tests assert that their input is not
// empty before they run anything.
std::string as_text(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string object(const char* source) {
  return as_text(zuviz::testing::build_object("a.s", source, zuviz::testing::kAssemble));
}

// Three members at indices 0 to 2. The last is named "3", the first index past the end, so that a
// numeric selection can be told from a selection by name; its bytes are those of first.o. The
// result is empty if either object could not be built, and both are checked before they are
// dereferenced.
std::string archive() {
  const auto first = zuviz::testing::build_object("a.s", kFirst, zuviz::testing::kAssemble);
  const auto second = zuviz::testing::build_object("a.s", kSecond, zuviz::testing::kAssemble);
  if (!first || !second) return {};
  return as_text(zuviz::testing::build_archive({{"first.o", *first}, {"second.o", *second}, {"3", *first}}));
}

// Gives the envelope's one summary, or a JSON null when the count is not one. A null contains no
// key, so a check that a key is absent would pass on it; the tests pair such checks with one for a
// value that null cannot equal.
nlohmann::json only_summary(const std::string& out) {
  const nlohmann::json envelope = vq::testing::parse_json(out);
  if (envelope["summaries"].size() != 1) return nullptr;
  return envelope["summaries"][0];
}

TEST(RunObjects, ObjectListingAndNormalisedListing) {
  const std::string elf = object(kFirst);
  ASSERT_FALSE(elf.empty());
  RunHarness h;
  const std::string path = h.folder.write("a.o", elf);
  // A plain run gives the listing as text; the runs below ask for the same object as JSON, first
  // as it is and then normalised.
  ASSERT_EQ(h.run({"--quiet", path}), 0) << h.err();
  EXPECT_NE(h.out().find("first:"), std::string::npos) << h.out();
  EXPECT_NE(h.out().find("ELF32-BE m68k"), std::string::npos) << h.out();

  RunHarness j;
  const std::string json_path = j.folder.write("a.o", elf);
  ASSERT_EQ(j.run({"--quiet", "--json", json_path}), 0) << j.err();
  const nlohmann::json envelope = vq::testing::parse_json(j.out());
  ASSERT_EQ(envelope["listings"].size(), 1U) << envelope.dump();
  EXPECT_EQ(envelope["listings"][0]["kind"], "disassembly");
  EXPECT_EQ(envelope["listings"][0]["format"], "ELF32-BE m68k");
  const nlohmann::json summary = only_summary(j.out());
  EXPECT_EQ(summary["container_kind"], "Elf") << summary.dump();
  EXPECT_TRUE(summary["c_annotations"].is_array()) << summary.dump();
  EXPECT_EQ(summary["function_details"].size(), 1U) << summary.dump();

  RunHarness n;
  const std::string normal_path = n.folder.write("a.o", elf);
  ASSERT_EQ(n.run({"--quiet", "--json", "--normalise", normal_path}), 0) << n.err();
  const nlohmann::json normal = vq::testing::parse_json(n.out());
  EXPECT_EQ(normal["listings"][0]["kind"], "normalize") << normal.dump();
  // The key may be left out or be null; what must not appear is an actual format name.
  EXPECT_FALSE(normal["listings"][0].contains("format") && !normal["listings"][0]["format"].is_null())
      << normal.dump();
  // The same file that the disassembly records as "Elf" is recorded as "Object" here, and without
  // the per-function details.
  EXPECT_EQ(only_summary(n.out())["container_kind"], "Object");
  EXPECT_FALSE(only_summary(n.out()).contains("function_details"));
}

TEST(RunObjects, ClosingLines) {
  const std::string elf = object(kFirst);
  const std::string ar = archive();
  ASSERT_FALSE(elf.empty() || ar.empty());
  // Bytes after an object's last part are no part of it.
  std::string padded = elf;
  // Grows the small object with zeros to a size whose digits need a thousands separator. The
  // closing line must count the whole file, 12,345 bytes, and not just the part the object uses.
  padded.resize(12345, '\0');
  {
    ScriptedTerminalSetup terminal;
    terminal.stdout_is_terminal = true;
    // A terminal is scripted so that the closing line is written, and NO_COLOR is set so that no
    // escape codes split the text searched for.
    RunHarness h(terminal, true);
    const std::string path = h.folder.write("big.o", padded);
    ASSERT_EQ(h.run({path}), 0) << h.err();
    EXPECT_NE(h.err().find("Disassembled 12,345 bytes in "), std::string::npos) << h.err();
  }
  // The cases point at the strings above instead of copying them, so elf and ar must outlive the
  // table. Selecting one member still expects the size of the whole archive, since that is the
  // file that was read.
  const struct {
    std::vector<std::string> options;
    const std::string* bytes;
    const char* past;
  } cases[] = {
      {{}, &elf, "Disassembled"},        {{"--normalise"}, &elf, "Normalised"}, {{"--inspect"}, &elf, "Inspected"},
      {{}, &ar, "Disassembled"},         {{"--normalise"}, &ar, "Normalised"},  {{"--inspect"}, &ar, "Inspected"},
      {{"--archive-member", "1"}, &ar, "Disassembled"},
  };
  for (const auto& c : cases) {
    ScriptedTerminalSetup terminal;
    terminal.stdout_is_terminal = true;
    RunHarness h(terminal, true);
    const std::string path = h.folder.write("in", *c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    ASSERT_EQ(h.run(args), 0) << h.err();
    // The text stops before the elapsed time, which differs from run to run.
    const std::string closing = fmt::format("{} {} bytes in ", c.past, group_thousands(c.bytes->size()));
    EXPECT_NE(h.err().find(closing), std::string::npos) << closing << "\n" << h.err();
  }
}

TEST(RunObjects, ObjectInspect) {
  const std::string elf = object(kFirst);
  ASSERT_FALSE(elf.empty());
  RunHarness h;
  const std::string path = h.folder.write("a.o", elf);
  ASSERT_EQ(h.run({"--quiet", "--inspect", path}), 0) << h.err();
  EXPECT_TRUE(h.out().starts_with("=== ELF32-BE m68k ET_REL object ===\n")) << h.out();
  // The default inspection counts the routines and points to the view that lists them.
  EXPECT_NE(h.out().find("functions:       1  (pass --inspect functions for sizes)\n"), std::string::npos) << h.out();

  // With --json and no -o: the envelope alone, its summary without schema.
  RunHarness j;
  const std::string json_path = j.folder.write("a.o", elf);
  // Naming views narrows the summary: symbols and cpu are present, while counts, which was not
  // asked for, is absent.
  ASSERT_EQ(j.run({"--quiet", "--json", "--inspect=symbols,cpu", json_path}), 0) << j.err();
  const nlohmann::json summary = only_summary(j.out());
  EXPECT_EQ(summary["input_kind"], "Elf") << summary.dump();
  EXPECT_FALSE(summary.contains("schema"));
  EXPECT_TRUE(summary.contains("symbols"));
  EXPECT_EQ(summary["cpu"]["min_cpu"], "68000");
  EXPECT_FALSE(summary.contains("counts"));

  // With -o an object's file holds its drawn tables, not the text report.
  RunHarness o;
  const std::string o_path = o.folder.write("a.o", elf);
  const std::string report = (o.folder.path() / "report.txt").string();
  // Here --json and -o are combined, so the file is read back for the tables. This differs from a
  // program's header view, where -o gives the plain report.
  ASSERT_EQ(o.run({"--quiet", "--ascii", "--json", "--inspect=relocs", "-o", report, o_path}), 0) << o.err();
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("relocs  ")) << text;
  EXPECT_NE(text.find("| site | type | symbol |"), std::string::npos) << text;
  EXPECT_EQ(text.find("=== Relocations"), std::string::npos) << text;
}

// Colour forced: objects, the member table and one member are drawn after
// the closing line; a plain run of the same input is the text report.
TEST(RunObjects, InspectViewsAreDrawnWhereColourApplies) {
  const std::string elf = object(kFirst);
  const std::string ar = archive();
  ASSERT_FALSE(elf.empty());
  ASSERT_FALSE(ar.empty());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* drawn;  // text the drawn view holds
    const char* plain;  // how the text report starts
  };
  // Each case runs twice with the same arguments: once with colour forced, looking for the drawn
  // text, and once with --quiet, looking for the start of the text report.
  const std::vector<Case> cases = {
      {"a.o", {"--inspect=symbols"}, "| first ", "=== Symbols ("},
      // The summary counts the routines, which only the drawn tables make.
      {"a.o", {"--inspect"}, "| functions |       1 |", "=== ELF32-BE m68k ET_REL object ===\n"},
      {"lib.a", {"--inspect"}, "| second.o ", "=== GNU ar archive (3 members) ===\n"},
      {"lib.a", {"--inspect=symbols", "--archive-member", "second.o"}, "| second ",
       "=== archive member second.o (ELF object) ===\n"},
  };
  for (const Case& c : cases) {
    // The name's ending picks the bytes: "lib.a" gets the archive, "a.o" the single object.
    const std::string& bytes = std::string_view(c.name).ends_with(".a") ? ar : elf;
    RunHarness drawn;
    std::vector<std::string> args = {"--color", "always", "--ascii", "--banner", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(drawn.folder.write(c.name, bytes));
    ASSERT_EQ(drawn.run(args), 0) << c.name << drawn.err();
    EXPECT_TRUE(drawn.out().starts_with("\n")) << c.name << drawn.out();
    EXPECT_NE(drawn.out().find(c.drawn), std::string::npos) << c.name << drawn.out();
    // The text report's headings are made of equals signs and the drawn tables have none, so one
    // hit would mean that the report had leaked into the view.
    EXPECT_EQ(drawn.out().find("==="), std::string::npos) << c.name << drawn.out();

    RunHarness plain;
    std::vector<std::string> plain_args = {"--quiet"};
    plain_args.insert(plain_args.end(), c.args.begin(), c.args.end());
    plain_args.push_back(plain.folder.write(c.name, bytes));
    ASSERT_EQ(plain.run(plain_args), 0) << c.name << plain.err();
    EXPECT_TRUE(plain.out().starts_with(c.plain)) << c.name << plain.out();
  }
}

TEST(RunObjects, ArchiveListingAndSelection) {
  const std::string ar = archive();
  ASSERT_FALSE(ar.empty());
  // An empty member list marks the case that must fail. A numeric value is taken as an index even
  // when a member bears that name, so "3" is out of range; blanks around a number are ignored, so
  // " 1 " selects second.o.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> members;  // the headings, in order
  } cases[] = {
      {{}, {"first.o", "second.o", "3"}},
      {{"--archive-member", "0"}, {"first.o"}},
      {{"--archive-member", " 1 "}, {"second.o"}},
      {{"--archive-member", "3"}, {}},  // index 3 is past the end
      {{"--archive-member", "second.o"}, {"second.o"}},
  };
  for (const auto& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write("lib.a", ar);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--quiet");
    args.push_back(path);
    const int status = h.run(args);
    if (c.members.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(h.err(), "zu-viz: error: archive: archive member index 3 out of range (3 members)\n");
      continue;
    }
    ASSERT_EQ(status, 0) << h.err();
    const std::string out = h.out();
    std::size_t at = 0;
    for (const std::string& member : c.members) {
      // Each search starts at the previous hit, which makes the order of the headings part of the
      // check. After a miss the position is npos, so the members that follow are reported as
      // missing too.
      at = out.find("===== " + member + " =====\n", at);
      EXPECT_NE(at, std::string::npos) << member << "\n" << out;
    }
    // A heading holds five equals signs on either side, ten in all, so the full archive gives 30 /
    // 10 = 3. This catches headings of members that were not selected, which the search above
    // would pass over.
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '=') / 10), c.members.size()) << out;
  }
  // A blank value counts as no value: the run ends with the option's own message, not one about
  // the archive.
  for (const char* value : {"  ", ""}) {
    RunHarness h;
    const std::string path = h.folder.write("lib.a", ar);
    EXPECT_EQ(h.run({"--quiet", "--archive-member", value, path}), 1);
    EXPECT_EQ(h.err(), "zu-viz: error: --archive-member requires a name or 0-based index\n");
  }
  RunHarness minus;
  const std::string path = minus.folder.write("lib.a", ar);
  // The value is attached with an equals sign because it starts with a dash. It is not an index,
  // so it is looked up as a name, and the message lists the names that exist.
  EXPECT_EQ(minus.run({"--quiet", "--archive-member=-1", path}), 1);
  EXPECT_EQ(minus.err(), "zu-viz: error: archive: archive has no member -1; available: first.o, second.o, 3\n");
}

TEST(RunObjects, ArchiveJsonRecords) {
  const std::string ar = archive();
  ASSERT_FALSE(ar.empty());
  RunHarness h;
  const std::string path = h.folder.write("lib.a", ar);
  ASSERT_EQ(h.run({"--quiet", "--json", path}), 0) << h.err();
  const nlohmann::json envelope = vq::testing::parse_json(h.out());
  EXPECT_EQ(envelope["listings"][0]["format"], "archive");
  const nlohmann::json summary = only_summary(h.out());
  EXPECT_EQ(summary["member_count"], 3) << summary.dump();
  ASSERT_EQ(summary["c_members"].size(), 3U) << summary.dump();
  EXPECT_EQ(summary["c_members"][1]["name"], "second.o");
  // The error key is present and null for a member that was listed without trouble.
  EXPECT_TRUE(summary["c_members"][1]["error"].is_null());

  RunHarness one;
  const std::string one_path = one.folder.write("lib.a", ar);
  ASSERT_EQ(one.run({"--quiet", "--json", "--archive-member", "second.o", one_path}), 0) << one.err();
  // Selecting a member narrows the records to that one, where the full run has three.
  EXPECT_EQ(only_summary(one.out())["c_members"].size(), 1U);

  RunHarness normal;
  const std::string normal_path = normal.folder.write("lib.a", ar);
  ASSERT_EQ(normal.run({"--quiet", "--json", "--normalise", normal_path}), 0) << normal.err();
  EXPECT_EQ(only_summary(normal.out())["member_count"], 3);
  // Normalising still counts the members but gives no record for each.
  EXPECT_FALSE(only_summary(normal.out()).contains("c_members"));
}

TEST(RunObjects, ArchiveInspect) {
  const std::string ar = archive();
  ASSERT_FALSE(ar.empty());
  // With no member selected, the member table is the result whichever view is named, so both
  // spellings expect the same start.
  for (const char* views : {"--inspect", "--inspect=cpu"}) {
    RunHarness h;
    const std::string path = h.folder.write("lib.a", ar);
    ASSERT_EQ(h.run({"--quiet", views, path}), 0) << h.err();
    EXPECT_TRUE(h.out().starts_with("=== GNU ar archive (3 members) ===\nfirst.o                  ELF object"))
        << h.out();
  }
  RunHarness member;
  const std::string path = member.folder.write("lib.a", ar);
  ASSERT_EQ(member.run({"--quiet", "--inspect=symbols", "--archive-member", "1", path}), 0) << member.err();
  // A selected member's report is the object's own, under a heading that names the member: index 1
  // is second.o.
  EXPECT_TRUE(member.out().starts_with("=== archive member second.o (ELF object) ===\n=== Symbols (")) << member.out();

  RunHarness json;
  const std::string json_path = json.folder.write("lib.a", ar);
  ASSERT_EQ(json.run({"--quiet", "--json", "--inspect=header", "--archive-member", "first.o", json_path}), 0)
      << json.err();
  const nlohmann::json summary = only_summary(json.out());
  // The input is still recorded as an archive when one member is inspected; the member's own kind
  // is in a separate key.
  EXPECT_EQ(summary["input_kind"], "Archive") << summary.dump();
  EXPECT_EQ(summary["member"], "first.o");
  EXPECT_EQ(summary["member_object_kind"], "ELF object");
  EXPECT_FALSE(summary.contains("warnings"));

  RunHarness table;
  const std::string table_path = table.folder.write("lib.a", ar);
  ASSERT_EQ(table.run({"--quiet", "--json", "--inspect", table_path}), 0) << table.err();
  // An inspection lists the table under "members", while a disassembly uses "c_members".
  EXPECT_EQ(only_summary(table.out())["members"].size(), 3U) << table.out();
}

TEST(RunObjects, NormaliseRefusedBeforeLoadingAProgram) {
  // A program header whose text runs past the file: loading it would fail.
  std::string prg(28, '\0');
  prg[0] = '\x60';
  prg[1] = '\x1a';
  // Byte 4 is the second lowest of the big-endian text length in bytes 2 to 5, so the header
  // declares 256 bytes of text while the file ends right after its 28 header bytes.
  prg[4] = '\x01';
  RunHarness h;
  const std::string path = h.folder.write("p.prg", prg);
  EXPECT_EQ(h.run({"--quiet", "--normalise", path}), 1);
  // Getting this refusal, and not a loading error, shows that the option is checked against the
  // kind of input before the program is loaded. The message quotes the path as it was given, so
  // the expected text is built from it.
  EXPECT_EQ(h.err(), "zu-viz: error: --normalise applies to object files and archives; " + path +
                         " is a Tos image (see README \u00a7 A/B diffing). Refusing rather than printing an "
                         "un-normalised listing and calling it normalised.\n");
}

}  // namespace
}  // namespace zuviz::cli
