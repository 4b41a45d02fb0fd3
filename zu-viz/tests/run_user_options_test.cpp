// User definitions from the command line: the label, equate, comment and
// region options in command-line order, their files read through the run's
// file system, region tables and overlaps, the `--sym` file, and where the
// run collects them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vq/fs/error.hpp>
#include <vq/fs/real_fs.hpp>
#include <vq/fs/temp.hpp>
#include <vq/fs/traits.hpp>

#include "main/cli.hpp"
#include "main/user_options.hpp"
#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

namespace stdfs = std::filesystem;
using vq::fs::IoError;
using vq::fs::IoErrorKind;
using vq::fs::IoResult;

// Adds the program name in front and an input file name at the end, so tests list just the options
// they care about. The collector tests put no in.bin in their file system; the name is there for
// the command line alone. A refused line is still returned after the failure is recorded, so cli
// may be empty.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zu-viz");
  args.emplace_back("in.bin");
  CommandLine line = read_command_line(args);
  EXPECT_TRUE(line.cli.has_value()) << line.err_text;
  return line;
}

UserRegion region(std::string source, std::uint64_t line, std::uint32_t start, std::uint32_t end,
                  UserRegionKind kind) {
  return UserRegion{std::move(source), line, start, end, kind};
}

// Ordinals count separately for the inline option and the file option, so the four occurrences are
// numbered 0, 0, 1, 1 while their positions give the common order. With an ordinal, a caller can
// pick the matching value from that option's own list.
TEST(UserOptions, OccurrencesFollowTheCommandLine) {
  const CommandLine line = parse({"--label", "$10=a", "--labels", "f1", "--equate", "X=1", "--label", "$12=b",
                                  "--labels=f2"});
  const auto labels = option_occurrences_in_order(line.matches, "labels", "label");
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].kind, kInlineOccurrence);
  EXPECT_EQ(labels[0].ordinal, 0u);
  EXPECT_EQ(labels[1].kind, kFileOccurrence);
  EXPECT_EQ(labels[1].ordinal, 0u);
  EXPECT_EQ(labels[2].kind, kInlineOccurrence);
  EXPECT_EQ(labels[2].ordinal, 1u);
  EXPECT_EQ(labels[3].kind, kFileOccurrence);
  EXPECT_EQ(labels[3].ordinal, 1u);
  // Positions need only increase. Their exact values are left open, since the unrelated --equate
  // in between may take up places too.
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_LT(labels[i - 1].position, labels[i].position);
  // Neither option was typed, which must give an empty list and not an error.
  EXPECT_TRUE(option_occurrences_in_order(line.matches, "comments", "comment").empty());
}

TEST(UserOptions, LabelsAndEquatesKeepCommandLineAndFileOrder) {
  const MapFs fs(Files{{"t.lbl", "# names\n$100 first\n\n  Second_ renamed  \r\n"},
                  {"e.equ", "SIZE $20\n"}});
  // The same file is named twice on purpose, and the inline values use both separators, '=' and a
  // space.
  const CommandLine line = parse({"--label", "$10=a", "--labels", "t.lbl", "--equates", "e.equ", "--label",
                                  "$12 b", "--labels", "t.lbl", "--equate", "ONE = 1"});
  const auto labels = collect_label_options(fs, line.matches, *line.cli);
  ASSERT_TRUE(labels) << labels.error();
  // Fields are key, name, source and line. The rows of t.lbl appear twice, each time at the place
  // where the file was named: nothing is sorted or merged, so the order needed to decide between
  // repeated definitions survives.
  const std::vector<UserLabel> want_labels = {
      {"$10", "a", "--label", 0},       {"$100", "first", "t.lbl", 2}, {"Second_", "renamed", "t.lbl", 4},
      {"$12", "b", "--label", 0},       {"$100", "first", "t.lbl", 2}, {"Second_", "renamed", "t.lbl", 4},
  };
  EXPECT_EQ(*labels, want_labels);

  const auto equates = collect_equate_options(fs, line.matches, *line.cli);
  ASSERT_TRUE(equates) << equates.error();
  // "ONE = 1" loses the blanks around '='. The file's row comes first because --equates was typed
  // before --equate.
  const std::vector<UserEquate> want_equates = {{"SIZE", "$20", "e.equ", 1}, {"ONE", "1", "--equate", 0}};
  EXPECT_EQ(*equates, want_equates);
}

TEST(UserOptions, CommentsFromFilesAndValues) {
  const MapFs fs(Files{{"c.txt", "; not a row\n# nor this\n$10 Set up = done\ncmt 0x20=Init\n"}});
  const CommandLine line =
      parse({"--comment", "$10004 Set up = done", "--comments", "c.txt", "--comment", "cmt $10004=Init"});
  const auto comments = collect_comment_options(fs, line.matches, *line.cli);
  ASSERT_TRUE(comments) << comments.error();
  // A row splits at its first separator only. In "$10 Set up = done" that is the space after the
  // address, so the later '=' stays in the text; in "cmt 0x20=Init" the leading word cmt is
  // dropped and '=' separates. Files and inline values follow the same rule here.
  const std::vector<UserComment> want = {
      {"Set up = done", "--comment", 0, 0x10004},
      {"Set up = done", "c.txt", 3, 0x10},
      {"Init", "c.txt", 4, 0x20},
      {"Init", "--comment", 0, 0x10004},
  };
  EXPECT_EQ(*comments, want);
}

TEST(UserOptions, RegionsFromTablesAndValuesInCommandLineOrder) {
  // Numbers may be written in three ways: decimal 12544 is 0x3100, the end of the second row. The
  // kind is matched without regard to case.
  const MapFs fs(Files{{"r.txt", "# start end kind\n$2000 $2100 DATA\n\n0x3000 12544 code\n"}});
  const CommandLine line =
      parse({"--region-data", "$1100:$1200", "--regions", "r.txt", "--region-code", " $1000 : $1100 "});
  const auto regions = collect_region_options(fs, line.matches, *line.cli);
  ASSERT_TRUE(regions) << regions.error();
  // The result keeps command-line order although the last region has the lowest address, so the
  // overlap check must not reorder what the collector returns. $1000:$1100 and $1100:$1200 touch
  // at $1100 without sharing a byte and are accepted together.
  const std::vector<UserRegion> want = {
      region("--region-data", 0, 0x1100, 0x1200, UserRegionKind::Data),
      region("r.txt", 2, 0x2000, 0x2100, UserRegionKind::Data),
      region("r.txt", 4, 0x3000, 0x3100, UserRegionKind::Code),
      region("--region-code", 0, 0x1000, 0x1100, UserRegionKind::Code),
  };
  EXPECT_EQ(*regions, want);
}

// The expected message is compared in full, so a change to the wording of any collector error has
// to be made here too.
struct CollectFailure {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

// Each case fails in one collector; the message is the whole result.
TEST(UserOptions, CollectorsReportTheFirstFailure) {
  // The stray byte in latin1.rgn sits inside a comment at index 22, yet the table is refused: the
  // text must be valid UTF-8 before its rows matter.
  const MapFs fs(Files{
      {"eq.lbl", "$10=start\n"},
      {"ok.rgn", "$1000 $1100 code\n"},
      {"same.rgn", "\n$1000 $1100 data\n"},
      {"bad.rgn", "$1000 $1100\n"},
      {"latin1.rgn", "$1000 $1100 code # caf\xe9\n"},
      {"bad.cmt", "$10\n"},
  });
  // Several rows fix which of two problems is reported. With the bad key "9x" ahead of a missing
  // file, the key wins. In the last row the repeated table overlaps itself, but the unreadable
  // range typed after it is reported, because overlaps are looked at once all regions have been
  // read. The inline overlap is a single byte: $1000:$1101 still contains $1100.
  const CollectFailure cases[] = {
      {"missing labels file", {"--labels", "nope.lbl"}, "nope.lbl: entity not found"},
      {"= is no separator in files", {"--labels", "eq.lbl"},
       "eq.lbl:1: expected exactly two whitespace-separated fields, got \"$10=start\""},
      {"nothing before =", {"--label", "=x"},
       "--label \"=x\": expected a key and a value — one or more spaces, or '='"},
      {"three words", {"--label", "a b c"},
       "--label \"a b c\": expected a key and a value — one or more spaces, or '='"},
      {"first failure wins", {"--label", "9x=y", "--labels", "nope.lbl"},
       "--label:0: \"9x\" is not a valid labels key — expected a location ($1234, 0x1234 or decimal) or a "
       "symbol name"},
      {"bad equate value", {"--equate", "FOO=bar"},
       "--equate:0: \"bar\" is not a valid equates value — expected a value ($1234, 0x1234 or decimal)"},
      {"bad comment row", {"--comments", "bad.cmt"},
       "bad.cmt:1: expected '<addr> <comment>' or '<addr>=<comment>', got \"$10\""},
      {"bad comment value", {"--comment", "here=there"},
       "--comment \"here=there\": \"here\" is not a valid comment address ($1234, 0x1234, or decimal)"},
      {"inline overlap", {"--region-code", "$1000:$1101", "--region-data", "$1100:$1200"},
       "--region-data: overlaps --region-code — two section ranges may not cover the same byte"},
      {"one table twice", {"--regions", "ok.rgn", "--regions", "ok.rgn"},
       "ok.rgn:1: overlaps ok.rgn:1 — two section ranges may not cover the same byte"},
      {"two tables, same range", {"--regions", "ok.rgn", "--regions", "same.rgn"},
       "same.rgn:2: overlaps ok.rgn:1 — two section ranges may not cover the same byte"},
      {"table row of two fields", {"--regions", "bad.rgn"},
       "bad.rgn:1: expected exactly three whitespace-separated fields (start end kind), got \"$1000 $1100\""},
      {"table not UTF-8", {"--regions", "latin1.rgn"},
       "latin1.rgn: invalid utf-8 sequence of 1 bytes from index 22"},
      {"missing table", {"--regions", "gone.rgn"}, "gone.rgn: entity not found"},
      {"bad range value", {"--region-code", "$1000"},
       "--region-code \"$1000\": expected START:END, e.g. '$1234:$1240'"},
      {"empty range", {"--region-data", "$1100:$1000"},
       "--region-data:0: start $00001100 is not below end $00001000 — a range is half-open [start, end)"},
      {"range walk stops before the overlap pass", {"--regions", "ok.rgn", "--regions", "ok.rgn",
                                                    "--region-code", "x:$10"},
       "--region-code:0: \"x\" is not a location — expected $1234, 0x1234 or decimal"},
  };
  for (const CollectFailure& c : cases) {
    const CommandLine line = parse(c.args);
    // parse() has already recorded the failure, and the collectors below need a cli to
    // dereference.
    if (!line.cli) continue;
    // All four collectors run on each case and a later failure replaces an earlier one. That is
    // unambiguous only while a case uses options of a single family, so new rows should keep to
    // that. If nothing fails, this placeholder shows up in the mismatch.
    std::string got = "(no failure)";
    if (auto r = collect_equate_options(fs, line.matches, *line.cli); !r) got = r.error();
    if (auto r = collect_label_options(fs, line.matches, *line.cli); !r) got = r.error();
    if (auto r = collect_comment_options(fs, line.matches, *line.cli); !r) got = r.error();
    if (auto r = collect_region_options(fs, line.matches, *line.cli); !r) got = r.error();
    EXPECT_EQ(got, c.message) << c.name;
  }
}

TEST(UserOptions, RegionTableRowsAndOverlapsWithinOneTable) {
  // ";" starts no comment in a region table.
  const auto semicolon = parse_region_file("t.rgn", "$1000 $1100 code\n; code\n");
  ASSERT_FALSE(semicolon);
  EXPECT_EQ(semicolon.error().message(), "t.rgn:2: expected exactly three whitespace-separated fields "
                                         "(start end kind), got \"; code\"");

  // Lines 3 and 7 overlap: every physical line counts, and the row that
  // sorts later (same start, later end) is named first.
  const auto overlapping =
      parse_region_file("t.rgn", "# regions\n\n$1000 $1100 code\r\n$3000 $3100 data\n#\n\n$1000 $1200 data\n");
  ASSERT_FALSE(overlapping);
  EXPECT_EQ(overlapping.error().message(),
            "t.rgn:7: overlaps t.rgn:3 — two section ranges may not cover the same byte");

  // The last row has no line ending and must still be read, and the two ranges only touch at
  // $1100.
  const auto ok = parse_region_file("t.rgn", "$1000 $1100 CODE\n$1100 $1200 Data");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, (std::vector<UserRegion>{region("t.rgn", 1, 0x1000, 0x1100, UserRegionKind::Code),
                                          region("t.rgn", 2, 0x1100, 0x1200, UserRegionKind::Data)}));
}

// Comparing neighbours is enough once the ranges are sorted: if a range reaches into any later
// one, it also reaches into the one directly after it, which starts no later.
TEST(UserOptions, OverlapCheckComparesEveryNeighbourInAddressOrder) {
  struct Case {
    const char* name;
    std::vector<UserRegion> regions;
    std::string message;  // empty: accepted
  };
  // The message names the range that sorts later first, whatever the input order. In the third
  // case the order becomes y, w, x, and x at $5000 lies inside w, which runs to $9000. With equal
  // starts the shorter range sorts first, so "long" is named before "short".
  const Case cases[] = {
      {"touching", {region("a", 1, 0x1100, 0x1200, UserRegionKind::Data),
                    region("--region-code", 0, 0x1000, 0x1100, UserRegionKind::Code)}, ""},
      {"identical", {region("a", 1, 0x10, 0x20, UserRegionKind::Code), region("b", 9, 0x10, 0x20,
                                                                                UserRegionKind::Data)},
       "b:9: overlaps a:1 — two section ranges may not cover the same byte"},
      {"later starts inside a wide earlier range",
       {region("x", 3, 0x5000, 0x5010, UserRegionKind::Code), region("w", 1, 0x1000, 0x9000, UserRegionKind::Data),
        region("y", 2, 0x100, 0x200, UserRegionKind::Code)},
       "x:3: overlaps w:1 — two section ranges may not cover the same byte"},
      {"same start, longer one later", {region("long", 4, 0x10, 0x40, UserRegionKind::Code),
                                        region("short", 2, 0x10, 0x11, UserRegionKind::Code)},
       "long:4: overlaps short:2 — two section ranges may not cover the same byte"},
      {"empty list", {}, ""},
  };
  for (const Case& c : cases) {
    const auto checked = check_region_overlaps(c.regions);
    // An accepted list is mapped to an empty string, which lets one comparison cover both
    // outcomes.
    EXPECT_EQ(checked ? std::string() : checked.error().message(), c.message) << c.name;
  }
}

TEST(UserOptions, SymFileIsCheckedBeforeUse) {
  // The explicit length is needed because the record contains zero bytes; built from the literal
  // alone, the string would end after "start".
  const std::string record("start\0\0\0\xa2\x00\x00\x00\x00\x10", 14);
  // A text listing of symbols, as some compilers write next to a program.
  const std::string text_listing = "* All symbols of C:\\CPU\\T.TOS\r\n\r\n00000040 T main\r\n";
  const MapFs fs(Files{{"good.sym", record}, {"odd.sym", record + "x"}, {"empty.sym", ""},
                       {"text.sym", text_listing}});

  const auto good = read_sym_file(fs, "good.sym");
  ASSERT_TRUE(good) << good.error();
  // The file's bytes are handed back unchanged, not decoded into symbols.
  EXPECT_EQ(*good, std::vector<std::uint8_t>(record.begin(), record.end()));

  // Every refusal says which shapes the option reads.
  struct Refused {
    const char* path;
    std::string message;
  };
  const std::string reads = "; --sym reads binary symbol tables only (DRI/GST 14-byte records or a DVP table)";
  const Refused refused[] = {
      {"odd.sym", "odd.sym: not a DRI/GST symbol table: 15 bytes is not a whole number of 14-byte records" + reads},
      {"empty.sym", "empty.sym: empty file: a DRI/GST symbol table has no records" + reads},
      {"text.sym", "text.sym: not a DRI/GST symbol table: " + std::to_string(text_listing.size()) +
                       " bytes is not a whole number of 14-byte records" + reads},
  };
  for (const Refused& r : refused) {
    const auto read = read_sym_file(fs, r.path);
    ASSERT_FALSE(read) << r.path;
    EXPECT_EQ(read.error(), r.message);
  }

  // The host's own reason and code come through.
  const vq::fs::RealFs host;
  TempFolder folder;
  const auto missing = read_sym_file(host, folder.path() / "none.sym");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (folder.path() / "none.sym").string() + ": No such file or directory (os error 2)");
}

// The caller supplies both the option pair and the name of the input kind; the rest of the
// sentence is fixed.
TEST(UserOptions, RefusalMessageForInputsWithoutUserDefinitions) {
  EXPECT_EQ(unsupported_input_message("--labels/--label", "Elf inputs"),
            "--labels/--label is only supported for raw binary images and TOS/PRG executables, not Elf inputs");
}

// The whole tool: user definitions are collected after the input kind is
// settled, family by family (equates, labels, comments, regions), through
// the run's file system, and their first failure ends the run.
TEST(UserOptions, RunCollectsUserDefinitionsAfterTheKindIsSettled) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Each row holds more than one definition or problem, so the message shows what was looked at
  // first. In the first row all three values are bad and typed in reverse, yet the equate is
  // reported. In the third, the one-byte inline range sorts before the table's longer range with
  // the same start, so the table is named first. In the last, the empty input is reported before
  // the bad label.
  const Case cases[] = {
      {"families in a fixed order", {"--region-code", "$10", "--label", "=x", "--equate", "A=b", "in.bin"},
       "--equate:0: \"b\" is not a valid equates value — expected a value ($1234, 0x1234 or decimal)"},
      {"labels before comments", {"--comment", "x y", "--labels", "t.lbl", "in.bin"},
       "t.lbl:2: expected exactly two whitespace-separated fields, got \"three words here\""},
      {"tables come from the run's file system", {"--regions", "r.rgn", "--region-data", "$1000:$1001", "in.bin"},
       "r.rgn:1: overlaps --region-data — two section ranges may not cover the same byte"},
      {"the input is judged first", {"--label", "=x", "--input-format", "raw", "empty.bin"},
       "empty.bin is empty (0 bytes): nothing to disassemble"},
  };
  for (const Case& c : cases) {
    // Each case gets its own harness, and the file system must be replaced before run(), which
    // reads through the context.
    RunHarness h;
    h.context.fs = std::make_shared<MapFs>(Files{
        {"in.bin", std::string("\x4e\x75", 2)},
        {"empty.bin", ""},
        {"t.lbl", "$10 ok\nthree words here\n"},
        {"r.rgn", "$1000 $1100 code\n"},
    });
    EXPECT_EQ(h.run(c.args), 1) << c.name;
    EXPECT_EQ(h.out(), "") << c.name;
    // The message is searched for, not compared with the whole error output, so other lines may
    // surround it; the newline in the pattern makes sure nothing follows it on its own line.
    EXPECT_NE(h.err().find("zu-viz: error: " + c.message + "\n"), std::string::npos) << c.name << ": " << h.err();
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
