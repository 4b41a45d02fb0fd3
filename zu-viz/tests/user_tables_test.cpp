// Label, equate and comment tables and their inline option values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/text_fields.hpp"
#include "labels/user_table_files.hpp"
#include "labels/user_tables.hpp"
#include "main/host_tables.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/real_fs.hpp"

namespace zuviz {
namespace {

constexpr auto kLabels = LabelsFlavour::Labels;
constexpr auto kEquates = LabelsFlavour::Equates;

// A scratch folder of the host file system, removed at the end of the test.
class ScratchDir {
 public:
  // The process id keeps parallel test processes apart and the atomic counter keeps folders within
  // one process apart: process 412 gets names ending in 412-0, then 412-1.
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zu-viz-tables-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload reports a failed removal instead of throwing, since an exception
  // leaving a destructor would end the whole test run.
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Binary mode keeps CR LF and broken UTF-8 exactly as the test spells them. The stream is a
  // temporary, so it is flushed and closed at the end of its statement, before the caller gets the
  // path to read.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// With an equals sign the sides are trimmed of blanks, so "  start\t=\t.loop@2 " gives "start" and
// ".loop@2"; without one, the blanks themselves separate the two fields. Numbers stay text here:
// "4294967295" is kept as typed.
TEST(LabelsFileEntry, InlineValuesSplitAtEqualsOrBlanks) {
  struct Case {
    LabelsFlavour flavour;
    std::string source, text, key, value;
  };
  const Case cases[] = {
      {kLabels, "--label", "$1234=MAIN", "$1234", "MAIN"},
      {kLabels, "--label", "$1234 MAIN", "$1234", "MAIN"},
      {kLabels, "--label", "  start\t=\t.loop@2 ", "start", ".loop@2"},
      {kLabels, "--label", "old_name new$name", "old_name", "new$name"},
      {kLabels, "--label", "4294967295 top", "4294967295", "top"},
      {kEquates, "--equate", "A = 5", "A", "5"},
      {kEquates, "--equate", "@count 0x10", "@count", "0x10"},
      {kEquates, "--equate", "BIG=$FFFFFFFF", "BIG", "$FFFFFFFF"},
  };
  for (const auto& c : cases) {
    const auto got = parse_labels_entry(c.flavour, c.source, c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, (LabelsEntry{c.key, c.value, c.source, 0})) << c.text;
  }
}

TEST(LabelsFileEntry, InlineRefusals) {
  struct Case {
    LabelsFlavour flavour;
    std::string source, text, message;
  };
  const std::string shape = ": expected a key and a value — one or more spaces, or '='";
  const Case cases[] = {
      {kLabels, "--label", "MAIN", R"(--label "MAIN")" + shape},
      {kLabels, "--label", "=MAIN", R"(--label "=MAIN")" + shape},
      {kLabels, "--label", "$1234= ", R"(--label "$1234= ")" + shape},
      {kLabels, "--label", "a b c", R"(--label "a b c")" + shape},
      {kLabels, "--label", "", R"(--label "")" + shape},
      // An `=` with an empty side is not rescued by the blanks.
      {kEquates, "--equate", "= A 5", R"(--equate "= A 5")" + shape},
      {kLabels, "--label", "$123456789=MAIN",
       R"(--label:0: "$123456789" is not a valid labels key — expected a location ($1234, 0x1234 or decimal) or a symbol name)"},
      {kLabels, "--label", "9lives=MAIN",
       R"(--label:0: "9lives" is not a valid labels key — expected a location ($1234, 0x1234 or decimal) or a symbol name)"},
      {kLabels, "--label", "$10=b c",
       R"(--label:0: "b c" is not a valid labels value — expected a symbol name)"},
      {kLabels, "--label", "$10 $20",
       R"(--label:0: "$20" is not a valid labels value — expected a symbol name)"},
      {kEquates, "--equate", "$10=5",
       R"(--equate:0: "$10" is not a valid equates key — expected a symbol name)"},
      {kEquates, "--equate", "FOO=bar",
       R"(--equate:0: "bar" is not a valid equates value — expected a value ($1234, 0x1234 or decimal))"},
      {kEquates, "--equate", "FOO=$100000000",
       R"(--equate:0: "$100000000" is not a valid equates value — expected a value ($1234, 0x1234 or decimal))"},
      // The key is checked before the value.
      {kEquates, "--equate", "1=x",
       R"(--equate:0: "1" is not a valid equates key — expected a symbol name)"},
  };
  for (const auto& c : cases) {
    const auto got = parse_labels_entry(c.flavour, c.source, c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(fmt_labels_file_error(got.error()), c.message);
  }
}

TEST(LabelsFileText, RowsKeepTheirPhysicalLineNumbers) {
  const std::string text =
      "# names of the demo\r\n"
      "\r\n"
      "  main_loop   $1234  \r\n"
      "\tscreen\t0x78000\n"
      "#last\n"
      "count 10";
  const auto got = parse_labels_text(kEquates, "demo.equ", text);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  const std::vector<LabelsEntry> want{
      {"main_loop", "$1234", "demo.equ", 3},
      {"screen", "0x78000", "demo.equ", 4},
      {"count", "10", "demo.equ", 6},
  };
  EXPECT_EQ(*got, want);
  // A table without rows is an empty list, not an error.
  EXPECT_TRUE(parse_labels_text(kLabels, "empty", "").value().empty());
  EXPECT_TRUE(parse_labels_text(kLabels, "blank", "\n# only\n  \n").value().empty());
}

// One bad row refuses the whole text, even when good rows came before it. The field count is
// checked first, then the key and value, which is why "; $10 x" fails for its three fields while
// ";x y" gets as far as the key check. Unlike an inline value, a file row does not split at an
// equals sign, and a # after the fields does not start a comment: "$1234 MAIN # start" has four
// fields.
TEST(LabelsFileText, FirstBadRowEndsTheRead) {
  struct Case {
    LabelsFlavour flavour;
    std::string text, message;
  };
  const Case cases[] = {
      {kLabels, "ok_name $10\nmain_loop $1234\n",
       R"(t.lab:1: "$10" is not a valid labels value — expected a symbol name)"},
      {kLabels, "$10 ok\nmain_loop $1234\n",
       R"(t.lab:2: "$1234" is not a valid labels value — expected a symbol name)"},
      // The line is shown as read: untrimmed, without its line end.
      {kLabels, "$10 ok\r\n  $1234 MAIN # start\r\n",
       R"(t.lab:2: expected exactly two whitespace-separated fields, got "  $1234 MAIN # start")"},
      {kLabels, "MAIN=$1234\n", R"(t.lab:1: expected exactly two whitespace-separated fields, got "MAIN=$1234")"},
      // `;` opens no comment in these tables.
      {kLabels, "; $10 x\n", R"(t.lab:1: expected exactly two whitespace-separated fields, got "; $10 x")"},
      {kLabels, ";x y\n",
       R"(t.lab:1: ";x" is not a valid labels key — expected a location ($1234, 0x1234 or decimal) or a symbol name)"},
      {kEquates, "\n\nA 1\nB\n", R"(t.lab:4: expected exactly two whitespace-separated fields, got "B")"},
  };
  for (const auto& c : cases) {
    const auto got = parse_labels_text(c.flavour, "t.lab", c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// The literals are broken after the escapes because a hex escape takes in every hex digit that
// follows; "\xa01" would be read as one oversized character. The ideographic space at the end of
// the second row is trimmed like an ordinary blank.
TEST(LabelsFileText, UnicodeWhiteSpaceSeparatesFields) {
  // A no-break space and an ideographic space pasted from a document.
  const auto got = parse_labels_text(kEquates, "u.equ", "A\xc2\xa0" "1\nB\xe3\x80\x80" "2\xe3\x80\x80\n");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0], (LabelsEntry{"A", "1", "u.equ", 1}));
  EXPECT_EQ((*got)[1], (LabelsEntry{"B", "2", "u.equ", 2}));
}

// The index in a message is the number of good bytes before the fault: "A 1\n" is four bytes long,
// so the 0xFF after it is at index 4. A sequence broken by a wrong byte is invalid, while one cut
// off by the end of the text is incomplete, as the two cases starting with "ab\xe2\x82" show.
TEST(LabelsFileText, Utf8DecoderMessages) {
  struct Case {
    std::string bytes;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"A 1\n", std::nullopt},
      {"caf\xc3\xa9", std::nullopt},
      {"A 1\n\xff", "invalid utf-8 sequence of 1 bytes from index 4"},
      {"ab\xe2\x82" "c", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // an overlong form
      {"x\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_error_text(c.bytes), c.message);
    const auto got = parse_labels_bytes(kEquates, "b.equ", c.bytes);
    // Only refused bytes are checked through the parser as well. Valid UTF-8 can still be a bad
    // table: "café" decodes, but it is a single field.
    if (c.message) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), LabelsFileError::io("b.equ", *c.message));
    }
  }
}

// The path as a string becomes the source of each entry. Undecodable and unreadable files are both
// reported as the path plus a reason, with no line number, since no row has been read yet.
TEST(LabelsFileLoad, ReadsThroughTheFileSystem) {
  const ScratchDir dir;
  const vq::fs::RealFs fs;
  const auto good = dir.write("demo.lab", "$10 start\r\n# c\r\nmain_loop loop\r\n");
  const auto got = load_labels_file(kLabels, fs, good);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  const std::vector<LabelsEntry> want{
      {"$10", "start", good.string(), 1},
      {"main_loop", "loop", good.string(), 3},
  };
  EXPECT_EQ(*got, want);
  // The host loader takes no file system argument and must give the same result.
  EXPECT_EQ(load_labels_file_host(kLabels, good), got);

  // "$10 caf" fills indexes 0 to 6, so the lone Latin-1 byte is at index 7.
  const auto latin1 = dir.write("latin1.lab", "$10 caf\xe9\n");
  const auto bad = load_labels_file(kLabels, fs, latin1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), latin1.string() + ": invalid utf-8 sequence of 1 bytes from index 7");

  const auto missing = dir.path() / "missing.lab";
  const auto gone = load_labels_file(kEquates, fs, missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind(), LabelsFileError::Kind::Io);
  // The expected reason is taken from the file system itself, so the test does not depend on how
  // the host words a missing file.
  EXPECT_EQ(gone.error().message(), missing.string() + ": " + fs.read(missing).error().message());
}

// A path is user input too: one with control characters is shown in quoted
// form in every message and entry source, never raw.
TEST(UserTableFiles, PathsWithControlCharactersAreQuoted) {
  const ScratchDir dir;
  const vq::fs::RealFs fs;
  // The same bytes serve all three loads: as labels the value $1234 is refused, as equates the row
  // is good, and as comments main_loop is not an address. That covers the path in error messages
  // as well as in an entry's source.
  const auto path = dir.write("evil\x1b[2J\n.lab", "main_loop $1234\n");
  const std::string shown = vq::debug_quote(path.string());
  // Makes sure the quoting really changed the path; otherwise the comparisons below could pass
  // with raw control characters in them.
  ASSERT_NE(shown.find("\\u{1b}[2J\\n.lab"), std::string::npos) << shown;

  const auto labels = load_labels_file(kLabels, fs, path);
  ASSERT_FALSE(labels.has_value());
  EXPECT_EQ(labels.error().message(),
            shown + R"(:1: "$1234" is not a valid labels value — expected a symbol name)");
  const auto equates = load_labels_file(kEquates, fs, path);
  ASSERT_TRUE(equates.has_value()) << equates.error().message();
  EXPECT_EQ(equates->at(0).source, shown);

  const auto comments = load_comments_file(fs, path);
  ASSERT_FALSE(comments.has_value());
  EXPECT_EQ(comments.error(), shown + R"(:1: "main_loop" is not a valid comment address ($1234, 0x1234, or decimal))");
  // Only the absence of a raw carriage return is checked, as the rest of the text comes from the
  // host.
  const auto missing = load_comments_file(fs, dir.path() / "gone\r.cmt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().find('\r'), std::string::npos) << missing.error();
}

// The keyword is dropped first. Then the row splits at its first equals sign if what stands before
// it is one word, and otherwise at the first blank: "  $10 = x = y " gives "$10" and "x = y". The
// split does not judge the address, so "Cmt" and "label" pass as one and are refused only by the
// parsers that call for a number.
TEST(CommentsSplit, KeywordEqualsAndBlankForms) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> split;
  };
  const Case cases[] = {
      {"$10004 Initialize video", std::pair{"$10004", "Initialize video"}},
      {"cmt $10004 Initialize video", std::pair{"$10004", "Initialize video"}},
      {"CMT\t$10004=Initialize video", std::pair{"$10004", "Initialize video"}},
      {"$10004=Initialize video", std::pair{"$10004", "Initialize video"}},
      {"  $10 = x = y ", std::pair{"$10", "x = y"}},
      // The part before `=` holds a blank, so the row splits at the blank.
      {"$10 Set up = done", std::pair{"$10", "Set up = done"}},
      {"label one=text", std::pair{"label", "one=text"}},
      // Only the two spellings, and only when white space follows.
      {"CMT$10004 x", std::pair{"CMT$10004", "x"}},
      {"Cmt $10 x", std::pair{"Cmt", "$10 x"}},
      {"cmt $10", std::nullopt},  // the keyword goes, and nothing is left to split
      {"$10", std::nullopt},
      {"$10=", std::nullopt},
      {"=x", std::nullopt},
      {"cmt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split_comment_entry(c.text);
    ASSERT_EQ(got.has_value(), c.split.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->address, c.split->first) << c.text;
      EXPECT_EQ(got->text, c.split->second) << c.text;
    }
  }
}

TEST(CommentsInline, ValuesAndTheirMessages) {
  const auto ok = parse_comments_text("--comment", "cmt $10004=Init");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok, (CommentEntry{"Init", "--comment", 0, 0x10004}));

  const auto spaced = parse_comments_text("--comment", "$10 Set up = done");
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_EQ(spaced->text, "Set up = done");

  // Line breaks count as blanks, also as the separator.
  const auto broken = parse_comments_text("--comment", "$10\nfirst\r\nsecond\r");
  // Each CR and LF turns into one blank, so the CR LF between the words leaves two blanks, and the
  // CR at the end is trimmed away.
  ASSERT_TRUE(broken.has_value()) << broken.error();
  EXPECT_EQ(*broken, (CommentEntry{"first  second", "--comment", 0, 0x10}));

  struct Case {
    std::string text, message;
  };
  // The whole value is quoted as typed, before line breaks become blanks; that is why "$10\n"
  // still shows its \n. An address that was split off but refused is named as well, including one
  // past 32 bits such as $100000000.
  const Case cases[] = {
      {"$10", R"(--comment "$10": expected '<addr>=<comment>' or '<addr> <comment>')"},
      {"$10\n", R"(--comment "$10\n": expected '<addr>=<comment>' or '<addr> <comment>')"},
      {"label one=text",
       R"(--comment "label one=text": "label" is not a valid comment address ($1234, 0x1234, or decimal))"},
      {"CMT$10004 x",
       R"(--comment "CMT$10004 x": "CMT$10004" is not a valid comment address ($1234, 0x1234, or decimal))"},
      {"$100000000=x",
       R"(--comment "$100000000=x": "$100000000" is not a valid comment address ($1234, 0x1234, or decimal))"},
  };
  for (const auto& c : cases) {
    const auto got = parse_comments_text("--comment", c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(CommentsFile, SkipsCommentLinesAndReportsRowsAsRead) {
  const std::string text =
      "; made by hand\r\n"
      "# and kept short\r\n"
      "cmt $10004 Initialize video\r\n"
      "$10004=Initialize video\r\n"
      "\r\n"
      "65540   two  blanks  kept  inside \n";
  const auto got = parse_comment_lines("v.cmt", text);
  ASSERT_TRUE(got.has_value()) << got.error();
  const std::vector<CommentEntry> want{
      {"Initialize video", "v.cmt", 3, 0x10004},
      {"Initialize video", "v.cmt", 4, 0x10004},
      {"two  blanks  kept  inside", "v.cmt", 6, 65540},
  };
  EXPECT_EQ(*got, want);

  struct Case {
    std::string text, message;
  };
  // The file form names its two row shapes in the opposite order to the inline message, and shows
  // the row untrimmed with its tab escaped. A symbol name cannot stand for an address here, though
  // it can be a labels key.
  const Case cases[] = {
      {"$10 ok\n  justone\t\n", R"(v.cmt:2: expected '<addr> <comment>' or '<addr>=<comment>', got "  justone\t")"},
      {"main start here\n",
       R"(v.cmt:1: "main" is not a valid comment address ($1234, 0x1234, or decimal))"},
      {"#\n\n0x1_0 x\n", R"(v.cmt:3: "0x1_0" is not a valid comment address ($1234, 0x1234, or decimal))"},
  };
  for (const auto& c : cases) {
    const auto bad = parse_comment_lines("v.cmt", c.text);
    ASSERT_FALSE(bad.has_value()) << c.text;
    EXPECT_EQ(bad.error(), c.message);
  }
}

TEST(CommentsFile, ReadsThroughTheFileSystem) {
  const ScratchDir dir;
  const vq::fs::RealFs fs;
  const auto good = dir.write("v.cmt", "; x\n$10 hello\n");
  const auto got = load_comments_file(fs, good);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (std::vector<CommentEntry>{{"hello", good.string(), 2, 0x10}}));

  // The text ends on the first byte of a two-byte character, so the fault is an incomplete
  // sequence at index 7, not an invalid one.
  const auto cut = dir.write("cut.cmt", "$10 caf\xc3");
  EXPECT_EQ(load_comments_file(fs, cut).error(), cut.string() + ": incomplete utf-8 byte sequence from index 7");

  const auto missing = dir.path() / "none.cmt";
  EXPECT_EQ(load_comments_file(fs, missing).error(),
            missing.string() + ": " + fs.read(missing).error().message());
}

}  // namespace
}  // namespace zuviz
