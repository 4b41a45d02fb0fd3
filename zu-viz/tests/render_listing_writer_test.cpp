#include "core/listing_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuviz {
namespace {

using Entries = std::vector<std::optional<std::uint32_t>>;
constexpr std::optional<std::uint32_t> kNone = std::nullopt;

ListingWriter tracked() { return ListingWriter{.track_addresses = true}; }

TEST(ListingLineCount, CountsPiecesNotNewlines) {
  struct Case {
    const char* text;
    std::size_t lines;
  };
  const Case cases[] = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"\n", 1}, {"\n\n", 2}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\n\nb", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(count_listing_lines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(ListingWriterPush, PendingAddressGoesToFirstLineOnly) {
  auto w = tracked();
  w.pending_address = 0x1000;
  push_listing_str(w, "    nop\n");
  EXPECT_EQ(w.line_addresses, (Entries{0x1000}));
  EXPECT_FALSE(w.pending_address);

  push_listing_str(w, "label:\n");  // no pending address: a none entry
  w.pending_address = 0x20;
  push_listing_str(w, "a\nb\nc\n");
  EXPECT_EQ(w.line_addresses, (Entries{0x1000, kNone, 0x20, kNone, kNone}));
  EXPECT_EQ(w.text, "    nop\nlabel:\na\nb\nc\n");
}

TEST(ListingWriterPush, EmptyTextRecordsNothingAndKeepsPending) {
  auto w = tracked();
  w.pending_address = 0x40;
  push_listing_str(w, "");
  EXPECT_TRUE(w.line_addresses.empty());
  EXPECT_EQ(w.pending_address, 0x40u);
  push_listing_str(w, "x\n");
  EXPECT_EQ(w.line_addresses, (Entries{0x40}));
}

TEST(ListingWriterPush, SteppedPushAddressesEveryWord) {
  auto w = tracked();
  w.pending_address = 0x20;
  push_listing_str_stepped(w, "    dc.w $1\n    dc.w $2\n    dc.w $3\n");
  EXPECT_EQ(w.line_addresses, (Entries{0x20, 0x22, 0x24}));
  EXPECT_FALSE(w.pending_address);

  push_listing_str_stepped(w, "x\ny\n");
  EXPECT_EQ(w.line_addresses, (Entries{0x20, 0x22, 0x24, kNone, kNone}));
}

TEST(ListingWriterPush, SteppedAddressesWrapAt32Bits) {
  auto w = tracked();
  w.pending_address = 0xFFFFFFFEu;
  push_listing_str_stepped(w, "a\nb\n");
  EXPECT_EQ(w.line_addresses, (Entries{0xFFFFFFFEu, 0u}));
}

TEST(ListingWriterChar, OnlyANewlineThatMakesAnEmptyLineRecords) {
  auto w = tracked();
  w.pending_address = 0x10;
  push_listing_char(w, U'\n');  // empty writer: an empty line
  EXPECT_EQ(w.line_addresses, (Entries{0x10}));

  w.pending_address = 0x12;
  push_listing_char(w, U'\n');  // right after a newline
  EXPECT_EQ(w.line_addresses, (Entries{0x10, 0x12}));

  push_listing_str(w, "abc");  // records the open line
  w.pending_address = 0x14;
  push_listing_char(w, U'x');
  push_listing_char(w, U'\n');  // closes a line that has its entry already
  EXPECT_EQ(w.line_addresses, (Entries{0x10, 0x12, kNone}));
  EXPECT_EQ(w.pending_address, 0x14u);
  EXPECT_EQ(w.text, "\n\nabcx\n");
}

TEST(ListingWriterChar, EncodesUtf8) {
  ListingWriter w;
  push_listing_char(w, U'\u00e9');
  push_listing_char(w, U'\u2026');
  push_listing_char(w, U'\U0001F600');
  push_listing_char(w, static_cast<char32_t>(0xD800));  // a surrogate is no scalar value
  EXPECT_EQ(w.text, "\u00e9\u2026\U0001F600\uFFFD");
}

TEST(ListingWriterAppend, MidLineJoinSkipsTheFirstEntryOfTheOther) {
  auto w = tracked();
  push_listing_str(w, "a\n");
  push_listing_str(w, "    move.l ");  // open line, entry none already recorded
  auto other = tracked();
  other.pending_address = 0x10;
  push_listing_str(other, "d0\n");
  other.pending_address = 0x12;
  push_listing_str(other, "nop\n");
  append_listing(w, std::move(other));
  EXPECT_EQ(w.text, "a\n    move.l d0\nnop\n");
  EXPECT_EQ(w.line_addresses, (Entries{kNone, kNone, 0x12}));
}

TEST(ListingWriterAppend, LineBoundaryJoinKeepsAllEntries) {
  auto w = tracked();
  w.pending_address = 0x8;
  push_listing_str(w, "x\n");
  auto other = tracked();
  other.pending_address = 0x10;
  push_listing_str(other, "y\n");
  append_listing(w, std::move(other));
  EXPECT_EQ(w.line_addresses, (Entries{0x8, 0x10}));

  auto empty_tail = tracked();
  push_listing_str(w, "open");
  append_listing(w, std::move(empty_tail));  // an empty other is never mid-line
  EXPECT_EQ(w.line_addresses, (Entries{0x8, 0x10, kNone}));
}

TEST(ListingWriterAppend, UntrackedOtherGetsNoneEntriesPerLine) {
  auto w = tracked();
  w.pending_address = 0x4;
  push_listing_str(w, "x\n");
  ListingWriter other;
  other.pending_address = 0x99;  // never read from an untracked writer
  push_listing_str(other, "a\nb\nc\n");
  append_listing(w, std::move(other));
  EXPECT_EQ(w.line_addresses, (Entries{0x4, kNone, kNone, kNone}));
}

TEST(ListingWriterAppend, EntryListIsFittedToTheJoinedText) {
  // A tracked other whose entries outnumber its lines is cut back.
  auto w = tracked();
  auto other = tracked();
  other.text = "one\n";
  other.line_addresses = {0x1, 0x2, 0x3};
  append_listing(w, std::move(other));
  EXPECT_EQ(w.line_addresses, (Entries{0x1}));
}

// A short head joined to a long text with room to spare: the head moves into
// the long text's buffers, and the result is the same as an append.
TEST(ListingWriterAppend, ShortHeadBeforeRoomyLongTextJoinsTheSame) {
  for (const bool mid_line : {false, true}) {
    auto w = tracked();
    w.pending_address = 0x2;
    push_listing_str(w, mid_line ? "head\nopen" : "head\n");
    auto other = tracked();
    other.text.reserve(4096);
    other.line_addresses.reserve(64);
    for (std::uint32_t a = 0x100; a < 0x110; a += 4) {
      other.pending_address = a;
      push_listing_str(other, "    nop\n");
    }
    append_listing(w, std::move(other));
    const std::string body = "    nop\n    nop\n    nop\n    nop\n";
    if (mid_line) {
      EXPECT_EQ(w.text, "head\nopen" + body);
      EXPECT_EQ(w.line_addresses, (Entries{0x2, kNone, 0x104, 0x108, 0x10C}));
    } else {
      EXPECT_EQ(w.text, "head\n" + body);
      EXPECT_EQ(w.line_addresses, (Entries{0x2, 0x100, 0x104, 0x108, 0x10C}));
    }
  }
}

TEST(ListingWriterAppend, UntrackedReceiverDropsEntries) {
  ListingWriter w;
  push_listing_str(w, "a");
  auto other = tracked();
  other.pending_address = 0x10;
  push_listing_str(other, "b\n");
  append_listing(w, std::move(other));
  EXPECT_EQ(w.text, "ab\n");
  EXPECT_TRUE(w.line_addresses.empty());
}

TEST(ListingWriterInsert, InsertsWholeLinesAtIndex) {
  struct Case {
    std::size_t index;
    const char* expected_text;
    Entries expected_entries;
  };
  const Case cases[] = {
      {0, "X\nY\na\nb\n", {kNone, kNone, 0x10, 0x12}},
      {1, "a\nX\nY\nb\n", {0x10, kNone, kNone, 0x12}},
      {2, "a\nb\nX\nY\n", {0x10, 0x12, kNone, kNone}},
      {9, "a\nb\nX\nY\n", {0x10, 0x12, kNone, kNone}},
  };
  for (const auto& c : cases) {
    auto w = tracked();
    w.pending_address = 0x10;
    push_listing_str(w, "a\n");
    w.pending_address = 0x12;
    push_listing_str(w, "b\n");
    insert_listing_text_at(w, c.index, "X\nY\n");
    EXPECT_EQ(w.text, c.expected_text) << c.index;
    EXPECT_EQ(w.line_addresses, c.expected_entries) << c.index;
  }
}

TEST(ListingWriterInsert, CountsLineBytesNotCharacters) {
  auto w = tracked();
  push_listing_str(w, "\u00e9\u2026\n");
  push_listing_str(w, "b\n");
  insert_listing_text_at(w, 1, "X\n");
  EXPECT_EQ(w.text, "\u00e9\u2026\nX\nb\n");
}

// The label lines and the section line a writer records, by what they
// point at: each must still find its own line after every change.
std::vector<std::string> recorded_lines(const ListingWriter& w) {
  std::vector<std::string> out;
  if (w.section_line) {
    const std::size_t end = w.text.find('\n', *w.section_line);
    out.push_back("section@" + w.text.substr(*w.section_line, end - *w.section_line));
  }
  for (const ListingLabelLine& l : w.label_lines) {
    out.push_back(w.text.substr(l.begin, l.name_size + 2));
  }
  return out;
}

TEST(ListingWriterRecords, FollowPushesJoinsInsertionsAndRemovals) {
  // The head with the section line, then a body with label lines of its
  // own, joined below it as the header is joined above the walked text.
  ListingWriter head = tracked();
  push_listing_str(head, "; header\n");
  push_listing_section_lines(head, "    TEXT\n");
  ListingWriter body = tracked();
  push_listing_label_line(body, "_L1000:\n");
  body.pending_address = 0x1000;
  push_listing_str(body, "    nop\n");
  push_listing_label_line(body, "_L1002:\n");
  body.pending_address = 0x1002;
  push_listing_str(body, "    rts\n");
  append_listing(head, std::move(body));
  const std::vector<std::string> all = {"section@    TEXT", "_L1000:\n", "_L1002:\n"};
  EXPECT_EQ(recorded_lines(head), all);

  // Lines above the section line move every record down.
  insert_lines_before_section(head, "    .cpu 68000\n");
  EXPECT_EQ(head.text, "; header\n    .cpu 68000\n\n    TEXT\n_L1000:\n    nop\n_L1002:\n    rts\n");
  EXPECT_EQ(recorded_lines(head), all);
  // Lines inserted between two label lines move only the later one.
  insert_listing_text_at(head, 6, "; note\n");
  EXPECT_EQ(recorded_lines(head), all);
  EXPECT_EQ(head.line_addresses.size(), count_listing_lines(head.text));

  // A removed label line takes its record along; the others move up.
  const std::size_t first = head.label_lines[0].begin;
  const std::pair<std::size_t, std::size_t> gone[] = {{first, first + 6}};
  remove_listing_lines(head, gone);
  EXPECT_EQ(head.text, "; header\n    .cpu 68000\n\n    TEXT\n    nop\n; note\n_L1002:\n    rts\n");
  EXPECT_EQ(recorded_lines(head), (std::vector<std::string>{"section@    TEXT", "_L1002:\n"}));
  EXPECT_EQ(head.line_addresses, (Entries{kNone, kNone, kNone, kNone, 0x1000, kNone, kNone, 0x1002}));

  // Untracked, with a line end the removal rewrites: the same records.
  ListingWriter plain;
  push_listing_section_lines(plain, "    TEXT\r\n");
  push_listing_label_line(plain, "_L1:\n");
  push_listing_str(plain, "    nop\r\n");
  push_listing_label_line(plain, "_L2:\n");
  const std::pair<std::size_t, std::size_t> first_label[] = {
      {plain.label_lines[0].begin, plain.label_lines[0].begin + 4}};
  remove_listing_lines(plain, first_label);
  EXPECT_EQ(plain.text, "    TEXT\n    nop\n_L2:\n");
  EXPECT_EQ(recorded_lines(plain), (std::vector<std::string>{"section@    TEXT", "_L2:\n"}));
}

// The lines of a tracked writer as its line records cut them, with their
// kinds; a record out of step with the text shows as a wrong line.
using Line = std::pair<std::string, ListingLineKind>;
std::vector<Line> recorded_line_kinds(const ListingWriter& w) {
  std::vector<Line> out;
  EXPECT_EQ(w.line_starts.size(), w.line_kinds.size());
  for (std::size_t i = 0; i < w.line_starts.size() && i < w.line_kinds.size(); ++i) {
    const std::size_t end = i + 1 < w.line_starts.size() ? w.line_starts[i + 1] : w.text.size();
    out.emplace_back(w.text.substr(w.line_starts[i], end - w.line_starts[i]), w.line_kinds[i]);
  }
  return out;
}

TEST(ListingWriterRecords, LineStartsAndKindsFollowEveryChange) {
  using Kind = ListingLineKind;
  ListingWriter w = tracked();
  // A push that continues an unfinished line starts no line.
  push_listing_str(w, "ab");
  push_listing_str(w, "c\nd\n");
  push_listing_char(w, U'e');
  push_listing_char(w, U'\n');
  push_listing_char(w, U'\n');
  push_listing_source_note(w, "; line 0001:\n");
  push_listing_label_line(w, "f:\n");
  w.pending_address = 0x10;
  push_listing_str_stepped(w, "x\ny\n");
  // Data statements, in a block of words and alone, keep their addresses.
  w.pending_address = 0x20;
  push_listing_data_stepped(w, "dc.w 1\ndc.w 2\n");
  push_listing_data(w, "ds.b 4\n");
  EXPECT_EQ(std::vector(w.line_addresses.end() - 3, w.line_addresses.end()),
            (std::vector<std::optional<std::uint32_t>>{0x20, 0x22, std::nullopt}));
  EXPECT_EQ(recorded_line_kinds(w), (std::vector<Line>{{"abc\n", Kind::Other},
                                                       {"d\n", Kind::Other},
                                                       {"e\n", Kind::Other},
                                                       {"\n", Kind::Other},
                                                       {"; line 0001:\n", Kind::SourceNote},
                                                       {"f:\n", Kind::Label},
                                                       {"x\n", Kind::Other},
                                                       {"y\n", Kind::Other},
                                                       {"dc.w 1\n", Kind::Data},
                                                       {"dc.w 2\n", Kind::Data},
                                                       {"ds.b 4\n", Kind::Data}}));

  // Joined at a line boundary the other's kinds come along; joined inside a
  // line its first line continues that line.
  ListingWriter tail = tracked();
  push_listing_str(tail, "p");
  ListingWriter other = tracked();
  push_listing_str(other, "q\n");
  push_listing_label_line(other, "g:\n");
  append_listing(tail, std::move(other));
  EXPECT_EQ(recorded_line_kinds(tail), (std::vector<Line>{{"pq\n", Kind::Other}, {"g:\n", Kind::Label}}));
  append_listing(w, std::move(tail));
  // A writer fed by hand, without records: its lines are found as it joins.
  ListingWriter by_hand = tracked();
  by_hand.text = "h1\nh2\n";
  append_listing(w, std::move(by_hand));

  insert_listing_text_at(w, 1, "i\nj\n");
  insert_in_listing_line(w, 3, " ; n");
  const std::size_t d = w.line_starts[3];
  const std::pair<std::size_t, std::size_t> gone[] = {{d, d + 1}};
  remove_listing_lines(w, gone);
  EXPECT_EQ(recorded_line_kinds(w), (std::vector<Line>{{"abc ; n\n", Kind::Other},
                                                       {"i\n", Kind::Other},
                                                       {"j\n", Kind::Other},
                                                       {"e\n", Kind::Other},
                                                       {"\n", Kind::Other},
                                                       {"; line 0001:\n", Kind::SourceNote},
                                                       {"f:\n", Kind::Label},
                                                       {"x\n", Kind::Other},
                                                       {"y\n", Kind::Other},
                                                       {"dc.w 1\n", Kind::Data},
                                                       {"dc.w 2\n", Kind::Data},
                                                       {"ds.b 4\n", Kind::Data},
                                                       {"pq\n", Kind::Other},
                                                       {"g:\n", Kind::Label},
                                                       {"h1\n", Kind::Other},
                                                       {"h2\n", Kind::Other}}));
  EXPECT_EQ(w.line_addresses.size(), w.line_starts.size());

  // Inserted at the end of a text whose last line is unfinished, the first
  // inserted piece continues that line.
  ListingWriter open_end = tracked();
  push_listing_str(open_end, "a\nb");
  insert_listing_text_at(open_end, 5, "c\nd\n");
  EXPECT_EQ(recorded_line_kinds(open_end), (std::vector<Line>{{"a\n", Kind::Other}, {"bc\n", Kind::Other}, {"d\n", Kind::Other}}));
}

// A joined writer's records come along only where they are its lines; text
// put into it by hand, alone or between pushes, is found as it joins. Each
// case is joined at a line boundary and inside a line, and the records must
// be those of the joined text, with the kinds the pushes gave.
TEST(ListingWriterRecords, JoinTakesOverOnlyRecordsThatMatchTheText) {
  using Kind = ListingLineKind;
  struct Case {
    const char* name;
    void (*fill)(ListingWriter&);
    std::vector<Line> lines;  // of the joined writer alone
  };
  const Case cases[] = {
      {"pushed", [](ListingWriter& o) {
         push_listing_label_line(o, "l:\n");
         push_listing_data(o, "dc.w 1\n");
         push_listing_str(o, "nop");
       }, {{"l:\n", Kind::Label}, {"dc.w 1\n", Kind::Data}, {"nop", Kind::Other}}},
      {"by hand after pushes", [](ListingWriter& o) {
         push_listing_label_line(o, "l:\n");
         o.text += "x\ny\n";
       }, {{"l:\n", Kind::Other}, {"x\n", Kind::Other}, {"y\n", Kind::Other}}},
      {"by hand between pushes", [](ListingWriter& o) {
         push_listing_data(o, "dc.b 0\n");
         o.text += "x\n";
         push_listing_label_line(o, "l:\n");
       }, {{"dc.b 0\n", Kind::Other}, {"x\n", Kind::Other}, {"l:\n", Kind::Other}}},
      {"one line by hand", [](ListingWriter& o) { o.text = "x\n"; }, {{"x\n", Kind::Other}}},
      {"empty", [](ListingWriter&) {}, {}},
  };
  for (const Case& c : cases) {
    for (const bool mid_line : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mid_line ? ", inside a line" : ", at a line boundary"));
      ListingWriter w = tracked();
      push_listing_source_note(w, "; head\n");
      if (mid_line) push_listing_str(w, "    ");
      ListingWriter other = tracked();
      c.fill(other);
      const std::string joined = w.text + other.text;
      append_listing(w, std::move(other));
      EXPECT_EQ(w.text, joined);
      std::vector<Line> want{{"; head\n", Kind::SourceNote}};
      for (const Line& l : c.lines) want.push_back(l);
      if (mid_line && !c.lines.empty()) {
        // The first joined line continues the open one, which keeps its kind.
        want[1] = Line{"    " + want[1].first, Kind::Other};
      } else if (mid_line) {
        want.emplace_back("    ", Kind::Other);
      }
      EXPECT_EQ(recorded_line_kinds(w), want);
      EXPECT_EQ(w.line_addresses.size(), count_listing_lines(w.text));
    }
  }
}

// Lines rewritten in place, growing, shrinking or emptied: every line is
// still where the records say, with its kind, its address, its line end (a
// "\r" before it is part of the line), and the label and section records
// find their lines.
TEST(ListingWriterRecords, FollowLinesReplacedInPlace) {
  using Kind = ListingLineKind;
  const auto body = [] {
    ListingWriter w = tracked();
    push_listing_str(w, "; head\n");
    push_listing_section_lines(w, "    TEXT\n");
    push_listing_label_line(w, "_L10:\n");
    w.pending_address = 0x10;
    push_listing_str(w, "    nop\r\n");
    push_listing_label_line(w, "_L12:\n");
    w.pending_address = 0x12;
    push_listing_str(w, "    rts");
    return w;
  };
  EXPECT_EQ(listing_line(body(), 3), "    nop\r");
  EXPECT_EQ(listing_line(body(), 5), "    rts");
  EXPECT_EQ(listing_line(body(), 6), "");
  struct Case {
    const char* what;
    std::vector<ListingLineText> lines;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a line grows", {{3, "    nop\r  ; here"}}, "; head\n    TEXT\n_L10:\n    nop\r  ; here\n_L12:\n    rts"},
      {"lines before both records shrink and grow",
       {{0, ""}, {1, "  TEXT"}, {5, "    rts ; back"}},
       "\n  TEXT\n_L10:\n    nop\r\n_L12:\n    rts ; back"},
      {"a line the writer has not recorded is left alone", {{6, "lost"}}, "; head\n    TEXT\n_L10:\n    nop\r\n_L12:\n    rts"},
  };
  for (const Case& c : cases) {
    ListingWriter w = body();
    replace_listing_lines(w, c.lines);
    EXPECT_EQ(w.text, c.text) << c.what;
    const std::string section = std::string(c.lines.size() > 1 ? "section@  TEXT" : "section@    TEXT");
    EXPECT_EQ(recorded_lines(w), (std::vector<std::string>{section, "_L10:\n", "_L12:\n"})) << c.what;
    const auto lines = recorded_line_kinds(w);
    ASSERT_EQ(lines.size(), 6u) << c.what;
    std::string joined;
    for (const auto& [line, kind] : lines) joined += line;
    EXPECT_EQ(joined, w.text) << c.what;
    EXPECT_EQ(lines[2], (Line{"_L10:\n", Kind::Label})) << c.what;
    EXPECT_EQ(lines[4], (Line{"_L12:\n", Kind::Label})) << c.what;
    EXPECT_EQ(w.line_addresses, (Entries{kNone, kNone, kNone, 0x10, kNone, 0x12})) << c.what;
  }
}

TEST(ListingWriterUntracked, NeverTouchesAddresses) {
  ListingWriter w;
  w.pending_address = 0x77;
  push_listing_str(w, "a\n");
  push_listing_str_stepped(w, "b\nc\n");
  push_listing_char(w, U'\n');
  insert_listing_text_at(w, 0, "h\n");
  ListingWriter other{.track_addresses = true};
  push_listing_str(other, "t\n");
  append_listing(w, std::move(other));
  EXPECT_EQ(w.text, "h\na\nb\nc\n\nt\n");
  EXPECT_TRUE(w.line_addresses.empty());
  EXPECT_EQ(w.pending_address, 0x77u);
}

}  // namespace
}  // namespace zuviz
