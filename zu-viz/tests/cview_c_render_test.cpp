// The C view's way into listings (findings placed as comment lines above
// routines and in the end-of-line comments of instructions, within 80 bytes)
// and the text operations it shares: register, location and identifier
// texts, the main-routine test and incoming argument names.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/listing_writer.hpp"
#include "cview/c_render.hpp"

namespace zuviz {
namespace {

using Addr = std::optional<std::uint32_t>;

// A tracking listing of the given lines, each with its address; a line that
// ends in ":" (before blanks) is written as the walk writes a label line.
// A line of a fixture listing, written as a data statement when `data`.
struct CrtLine {
  std::string text;
  Addr address;
  bool data = false;
};

ListingWriter crt_listing(const std::vector<CrtLine>& lines) {
  ListingWriter w;
  w.track_addresses = true;
  for (const auto& [text, address, data] : lines) {
    w.pending_address = address;
    const std::string line = text + "\n";
    if (data) {
      push_listing_data(w, line);
    } else if (text.substr(0, text.find_last_not_of(" \r") + 1).ends_with(':')) {
      push_listing_label_line(w, line);
    } else {
      push_listing_str(w, line);
    }
  }
  return w;
}

CAnnotation crt_note(std::uint32_t address, CAnnotationKind kind, std::string text, std::uint32_t function = 0) {
  CAnnotation a;
  a.address = address;
  a.function = function;
  a.kind = kind;
  a.text = std::move(text);
  return a;
}

std::vector<std::string> crt_texts(const std::vector<CAnnotation>& notes) {
  std::vector<std::string> out;
  for (const CAnnotation& n : notes) out.push_back(n.text);
  return out;
}

// The comment column is 42: a code part of n bytes without tabs is padded
// with 42 - n blanks before "; ".
std::string crt_at_column(const std::string& code, const std::string& comment) {
  return code + std::string(42 - code.size(), ' ') + "; " + comment;
}

using K = CAnnotationKind;

TEST(CListingAnnotation, NoFindingsLeavesTheListingAlone) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "a\r\nb");
  w.line_addresses = {0, std::nullopt};
  const auto [out, placed] = annotate_listing_with_c_view(w, {});
  EXPECT_EQ(out.text, "a\r\nb");
  EXPECT_EQ(out.line_addresses, w.line_addresses);
  EXPECT_TRUE(placed.empty());
}

// Whatever the input's line ends, every line comes back ending "\n", and no
// empty line is added.
TEST(CListingAnnotation, LineEndsBecomeNewlines) {
  const std::vector<CAnnotation> elsewhere = {crt_note(0x999, K::Effect, "x")};
  for (const auto& [in, expected] : std::vector<std::pair<std::string, std::string>>{
           {"a\r\nb\r\n", "a\nb\n"}, {"a\nb", "a\nb\n"}, {"a\nb\n", "a\nb\n"}, {"a\r\nb", "a\nb\n"}}) {
    ListingWriter w;
    w.track_addresses = true;
    push_listing_str(w, in);
    w.line_addresses = {0, 2};
    const auto [out, placed] = annotate_listing_with_c_view(w, elsewhere);
    EXPECT_EQ(out.text, expected) << in;
    EXPECT_EQ(out.line_addresses, (std::vector<Addr>{0, 2})) << in;
    EXPECT_FALSE(out.pending_address);
    EXPECT_TRUE(placed.empty()) << in;
  }
}

// Routine-level findings go above the run of label lines before their
// instruction; a blank line ends the run; "Known OS calls:" never shows.
TEST(CListingAnnotation, RoutineFindingsGoAboveTheLabels) {
  const ListingWriter w = crt_listing({{"    NOP", 0x0E},
                                       {"first:", std::nullopt},
                                       {"", std::nullopt},
                                       {"outer:", std::nullopt},
                                       {"inner:  ", std::nullopt},
                                       {"    RTS", 0x10}});
  const std::vector<CAnnotation> notes = {crt_note(0x10, K::Function, "int f(void)", 0x10),
                                          crt_note(0x10, K::Context, "Known OS calls: Pterm0", 0x10),
                                          crt_note(0x10, K::Context, "second line", 0x10),
                                          crt_note(0x44, K::Function, "no line renders this")};
  const auto [out, placed] = annotate_listing_with_c_view(w, notes);
  EXPECT_EQ(out.text, "    NOP\nfirst:\n\n; int f(void)\n; second line\nouter:\ninner:  \n    RTS\n");
  EXPECT_EQ(out.line_addresses,
            (std::vector<Addr>{0x0E, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, 0x10}));
  EXPECT_EQ(crt_texts(placed), (std::vector<std::string>{"int f(void)", "second line"}));
  const ListingWriter text_only = annotate_listing_text(w, notes);
  EXPECT_EQ(text_only.text, out.text);
  EXPECT_EQ(text_only.line_addresses, out.line_addresses);
}

// The routine's head is what the writer recorded as such (its label lines
// and the notes of its source lines), not any line that ends in a colon.
TEST(CListingAnnotation, RoutineHeadsAreTheRecordedLines) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "; Routines:\n");
  push_listing_source_note(w, "; line 0012:\n");
  push_listing_label_line(w, "f:\n");
  w.pending_address = 0x10;
  push_listing_str(w, "    RTS\n");
  const auto [out, placed] =
      annotate_listing_with_c_view(w, std::vector<CAnnotation>{crt_note(0x10, K::Function, "void f(void)", 0x10)});
  EXPECT_EQ(out.text, "; Routines:\n; void f(void)\n; line 0012:\nf:\n    RTS\n");
  EXPECT_EQ(placed.size(), 1u);
}

// The rewritten listing comes with where each of its lines starts and what
// it is, for the steps after it that find lines by those records: a record
// out of step with the text shows as a line cut in the wrong place. Lines
// put above a routine, a line that grows, and line ends made "\n" (which
// shorten the text) all move the lines after them.
TEST(CListingAnnotation, HandsOnWhereEachLineStarts) {
  using LK = ListingLineKind;
  struct Case {
    const char* what;
    ListingWriter listing;
    std::vector<CAnnotation> findings;
    std::vector<LK> kinds;
  };
  ListingWriter crlf;
  crlf.track_addresses = true;
  crlf.pending_address = 0x10;
  push_listing_str(crlf, "    MOVEQ     #1,D0\r\n");
  push_listing_label_line(crlf, "f:\r\n");
  crlf.pending_address = 0x12;
  push_listing_str(crlf, "    RTS");
  const std::vector<Case> cases = {
      {"comment lines above labels, a line that grows",
       crt_listing({{"    NOP", 0x0E}, {"first:", std::nullopt}, {"    RTS", 0x10}, {"    NOP", 0x12}}),
       {crt_note(0x10, K::Function, "int f(void)", 0x10), crt_note(0x10, K::Context, "more", 0x10),
        crt_note(0x0E, K::Effect, "e")},
       {LK::Other, LK::Other, LK::Other, LK::Label, LK::Other, LK::Other}},
      {"line ends made \"\\n\"",
       crlf,
       {crt_note(0x12, K::Function, "void f(void)", 0x12), crt_note(0x10, K::Result, "D0 = 1")},
       {LK::Other, LK::Other, LK::Label, LK::Other}},
      {"a call comment given back nearer its code",
       crt_listing({{"    TRAP      #1" + std::string(40, ' ') + "; Cconws", 0x20}, {"    RTS", 0x22}}),
       {crt_note(0x20, K::Call, "Cconws")},
       {LK::Other, LK::Other}},
  };
  for (const Case& c : cases) {
    const auto [out, placed] = annotate_listing_with_c_view(c.listing, c.findings);
    EXPECT_FALSE(placed.empty()) << c.what;
    std::vector<std::size_t> read;
    for (std::size_t at = 0; at < out.text.size(); at = out.text.find('\n', at) + 1) read.push_back(at);
    EXPECT_EQ(out.line_starts, read) << c.what << ": " << out.text;
    EXPECT_EQ(out.line_kinds, c.kinds) << c.what;
    EXPECT_EQ(out.line_addresses.size(), out.line_starts.size()) << c.what;
  }
}

// Lines whose addresses go back, stay, or jump far ahead over findings that
// no line renders: each line still gets the findings of its own address.
TEST(CListingAnnotation, FindingsReachLinesInAnyAddressOrder) {
  const ListingWriter w = crt_listing({{"    NOP", 0x30},
                                       {"    NOP", 0x10},
                                       {"    NOP", 0x50},
                                       {"    NOP", 0x20},
                                       {"    NOP", 0x22},
                                       {"    NOP", 0x04}});
  std::vector<CAnnotation> notes;
  for (std::uint32_t a = 0x10; a < 0x20; a += 2) notes.push_back(crt_note(a, K::Effect, fmt::format("at {:X}", a)));
  for (const std::uint32_t a : {0x20u, 0x22u, 0x30u, 0x50u, 0x04u}) {
    notes.push_back(crt_note(a, K::Effect, fmt::format("at {:X}", a)));
  }
  const auto [out, placed] = annotate_listing_with_c_view(w, notes);
  std::string want;
  for (const std::uint32_t a : {0x30u, 0x10u, 0x50u, 0x20u, 0x22u, 0x04u}) {
    want += crt_at_column("    NOP", fmt::format("at {:X}", a)) + "\n";
  }
  EXPECT_EQ(out.text, want);
  EXPECT_EQ(placed.size(), 6u);
}

// Two lines render one address: the first takes the line-level findings,
// the routine-level ones go above the labels of the last.
TEST(CListingAnnotation, RepeatedAddressSplitsTheFindings) {
  const ListingWriter w =
      crt_listing({{"    MOVEQ     #1,D0", 0x20}, {"again:", std::nullopt}, {"    MOVEQ     #2,D0", 0x20}});
  const auto [out, placed] = annotate_listing_with_c_view(
      w, std::vector<CAnnotation>{crt_note(0x20, K::Effect, "e"), crt_note(0x20, K::Function, "f")});
  EXPECT_EQ(out.text, crt_at_column("    MOVEQ     #1,D0", "e") + "\n; f\nagain:\n    MOVEQ     #2,D0\n");
  EXPECT_EQ(out.line_addresses, (std::vector<Addr>{0x20, std::nullopt, std::nullopt, 0x20}));
  EXPECT_EQ(placed.size(), 2u);
}

// A line-level finding is about the instruction decoded at its address: a
// line that shows those bytes as plain data does not receive it and it is
// not reported placed; a routine-level finding still goes above such a line.
TEST(CListingAnnotation, LineFindingsNeedAnInstructionLine) {
  struct Case {
    std::string line;
    CAnnotationKind kind;
    std::string shown;  // the line with the finding; empty: not placed
    bool data = true;   // written as a data statement
  };
  const std::vector<Case> cases = {
      {"    MOVE.L    4(SP),D0", K::Argument, crt_at_column("    MOVE.L    4(SP),D0", "arg_0"), false},
      {"    DBF       D0,loop", K::Effect, crt_at_column("    DBF       D0,loop", "arg_0"), false},
      {"    divs.w    D1,D0", K::Result, crt_at_column("    divs.w    D1,D0", "arg_0"), false},
      {"    NOP  ; dc.w in a comment", K::Effect, "    NOP  ; dc.w in a comment | arg_0", false},
      {"    dc.w    $206F,$0004,$4879", K::Argument, ""},
      {"    dc.l    STR_HELLO", K::Call, ""},
      {"    dc.b    'ab;',0", K::Effect, ""},
      {"    ds.b    4", K::Frame, ""},
      {"    dcb.w   3,0", K::Condition, ""},
      {"    DC.W    $4E71", K::Result, ""},
      {"\tdc.w\t$4E75", K::Effect, ""},
      {"entry:  dc.w    $4E75", K::Effect, ""},
      {"    dc      1", K::Effect, ""},
      // What a line is comes from its writer, not from its text.
      {"    dc.w    $4E71", K::Effect, crt_at_column("    dc.w    $4E71", "arg_0"), false},
      {"    .word   0x4e71", K::Effect, ""},
      {"    dc.w    $4E71  ;", K::Effect, ""},
      // The words of an instruction the dialect cannot spell, the
      // instruction in their comment.
      {"    dc.w    $C07C  ; AND.W     #$FF,D0", K::Effect, "    dc.w    $C07C  ; AND.W     #$FF,D0 | arg_0"},
  };
  for (const Case& c : cases) {
    const auto [out, placed] = annotate_listing_with_c_view(crt_listing({{c.line, 0x10, c.data}}),
                                                            std::vector<CAnnotation>{crt_note(0x10, c.kind, "arg_0")});
    EXPECT_EQ(out.text, (c.shown.empty() ? c.line : c.shown) + "\n") << c.line;
    EXPECT_EQ(out.line_addresses, std::vector<Addr>{0x10}) << c.line;
    EXPECT_EQ(placed.size(), c.shown.empty() ? 0u : 1u) << c.line;
  }
  // The same address rendered as data and later as its instruction: the
  // instruction's line takes the finding; the routine's comment goes above
  // the labels before the last line, as for any routine.
  const ListingWriter twice =
      crt_listing({{"    dc.w    $7001", 0x20, true}, {"again:", std::nullopt}, {"    MOVEQ   #1,D0", 0x20}});
  const auto [out, placed] = annotate_listing_with_c_view(
      twice, std::vector<CAnnotation>{crt_note(0x20, K::Result, "D0 = 1"), crt_note(0x20, K::Function, "f")});
  EXPECT_EQ(out.text, "    dc.w    $7001\n; f\nagain:\n" + crt_at_column("    MOVEQ   #1,D0", "D0 = 1") + "\n");
  EXPECT_EQ(crt_texts(placed), (std::vector<std::string>{"f", "D0 = 1"}));
  const auto [data_out, data_placed] = annotate_listing_with_c_view(
      crt_listing({{"    dc.w    $7001", 0x20, true}}), std::vector<CAnnotation>{crt_note(0x20, K::Function, "f")});
  EXPECT_EQ(data_out.text, "; f\n    dc.w    $7001\n");
  EXPECT_EQ(crt_texts(data_placed), std::vector<std::string>{"f"});
}

// How line-level findings join a line's comment.
TEST(CListingAnnotation, LineFindingsJoinTheComment) {
  const std::string code40(40, 'c');
  struct Case {
    const char* what;
    std::string line;
    std::vector<CAnnotation> notes;
    std::string expected;
    std::vector<std::string> placed;  // in placing order (one address)
  };
  const std::vector<Case> cases = {
      {"the call's own comment comes back after the arguments",
       "    JSR       _foo     ; foo(x)",
       {crt_note(0, K::Call, "foo(x)"), crt_note(0, K::Result, "D0 = r"), crt_note(0, K::Argument, "x = 1")},
       crt_at_column("    JSR       _foo", "x = 1 | D0 = r | foo(x)"),
       {"x = 1", "D0 = r", "foo(x)"}},
      {"a system-call comment stands for a call without \"=\"",
       "    TRAP      #1  ; GEMDOS Fopen",
       {crt_note(0, K::Call, "Fopen(name, 0)"), crt_note(0, K::Call, "h = Fopen(name, 0)")},
       "    TRAP      #1  ; GEMDOS Fopen | h = Fopen(name, 0)",
       {"Fopen(name, 0)", "h = Fopen(name, 0)"}},
      {"start-up preamble comment",
       "    MOVE.L    4(SP),A5  ; runtime startup preamble",
       {crt_note(0, K::Call, "__main()")},
       "    MOVE.L    4(SP),A5  ; runtime startup preamble",
       {"__main()"}},
      {"text already said, and an empty text",
       "    MOVEQ     #3,D0  ; D0 = 3 here",
       {crt_note(0, K::Result, "D0 = 3"), crt_note(0, K::Effect, "")},
       "    MOVEQ     #3,D0  ; D0 = 3 here",
       {"D0 = 3", ""}},
      {"a comment ending \" |\" takes one blank",
       "    NOP  ; a |",
       {crt_note(0, K::Effect, "b")},
       "    NOP  ; a | b",
       {"b"}},
      {"80 bytes exactly fits, 81 does not; a shorter later one still fits",
       code40,
       {crt_note(0, K::Effect, std::string(38, 'x')), crt_note(0, K::Effect, std::string(37, 'y')),
        crt_note(0, K::Effect, "")},
       code40 + "  ; " + std::string(37, 'y'),
       {std::string(37, 'y'), ""}},
      {"a \";\" in quotes opens no comment",
       "    MOVE.W    #';',\"a;b\"",
       {crt_note(0, K::Effect, "n")},
       crt_at_column("    MOVE.W    #';',\"a;b\"", "n"),
       {"n"}},
      {"after the quotes the comment is found",
       "    MOVE.L    #\"a;b\",D0  ; b",
       {crt_note(0, K::Effect, "b")},
       "    MOVE.L    #\"a;b\",D0  ; b",
       {"b"}},
      {"an unclosed quote hides the rest",
       "    CMPI.L    #'ab;c",
       {crt_note(0, K::Effect, "ab")},
       crt_at_column("    CMPI.L    #'ab;c", "ab"),
       {"ab"}},
      {"a line break in a finding stays on its line",
       "    NOP",
       {crt_note(0, K::Effect, "a\nb")},
       crt_at_column("    NOP", "a b"),
       {"a\nb"}},
  };
  for (const Case& c : cases) {
    const auto [out, placed] = annotate_listing_with_c_view(crt_listing({{c.line, 0}}), c.notes);
    EXPECT_EQ(out.text, c.expected + "\n") << c.what;
    EXPECT_EQ(out.line_addresses, std::vector<Addr>{0}) << c.what;
    EXPECT_EQ(crt_texts(placed), c.placed) << c.what;
  }
}

// The rewrite changes lines where the listing lies: lines that get shorter
// (a comment set back to its column, a "\r" dropped) and lines that get
// longer or are inserted come in every order, and each line must end up
// whole where it belongs, its address entry with it.
TEST(CListingAnnotation, ShorterAndLongerLinesInAnyOrder) {
  const std::string far_call = "    JSR       _foo" + std::string(52, ' ') + "; foo(x)";
  const std::string near_call = crt_at_column("    JSR       _foo", "foo(x)");
  struct Case {
    const char* what;
    std::vector<CrtLine> lines;
    std::vector<CAnnotation> notes;
    std::vector<std::string> expected;
    std::vector<Addr> addresses;
    bool without_last_line_end = false;
  };
  const std::vector<Case> cases = {
      {"shorter first, then longer",
       {{far_call, 0}, {"r:", std::nullopt}, {"    RTS", 4}, {"    NOP\r", 6}, {"    NOP", 8}},
       {crt_note(0, K::Call, "foo(x)"), crt_note(4, K::Function, "int r(void)", 4), crt_note(8, K::Effect, "e")},
       {near_call, "; int r(void)", "r:", "    RTS", "    NOP", crt_at_column("    NOP", "e")},
       {0, std::nullopt, std::nullopt, 4, 6, 8}},
      {"longer first, then shorter by more, then longer again",
       {{"a:", std::nullopt}, {"    NOP", 2}, {far_call, 4}, {"x\r", std::nullopt}, {"b:", std::nullopt},
        {"    RTS", 6}},
       {crt_note(2, K::Function, "void a(void)", 2), crt_note(4, K::Call, "foo(x)"),
        crt_note(6, K::Context, "one", 6), crt_note(6, K::Context, "two", 6), crt_note(6, K::Effect, "done")},
       {"; void a(void)", "a:", "    NOP", near_call, "x", "; one", "; two", "b:", crt_at_column("    RTS", "done")},
       {std::nullopt, std::nullopt, 2, 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6}},
      {"line ends dropped all along, comments inserted between them, a last line without a line end",
       {{"p\r", std::nullopt}, {"q\r", std::nullopt}, {"f:\r", std::nullopt}, {"    NOP\r", 0x10},
        {"r\r", std::nullopt}, {"g:", std::nullopt}, {"    RTS", 0x12}},
       {crt_note(0x10, K::Function, "void f(void)", 0x10), crt_note(0x12, K::Function, "void g(void)", 0x12),
        crt_note(0x12, K::Effect, "back")},
       {"p", "q", "; void f(void)", "f:", "    NOP", "r", "; void g(void)", "g:", crt_at_column("    RTS", "back")},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0x10, std::nullopt, std::nullopt, std::nullopt,
        0x12},
       true},
  };
  for (const Case& c : cases) {
    ListingWriter w = crt_listing(c.lines);
    if (c.without_last_line_end) w.text.pop_back();
    const auto [out, placed] = annotate_listing_with_c_view(w, c.notes);
    std::string expected;
    for (const std::string& line : c.expected) expected += line + "\n";
    EXPECT_EQ(out.text, expected) << c.what;
    EXPECT_EQ(out.line_addresses, c.addresses) << c.what;
    EXPECT_EQ(placed.size(), c.notes.size()) << c.what;
  }
}

// Unicode white space around a comment is trimmed before the comparison with
// a call finding; a byte that is no UTF-8 is text, not white space.
TEST(CListingAnnotation, CommentsAreTrimmedOfUnicodeBlanks) {
  const auto [out, placed] = annotate_listing_with_c_view(
      crt_listing({{"    JSR       _f  ;\u00a0f()\u3000", 0}, {"    NOP  ; \xff", 2}}),
      std::vector<CAnnotation>{crt_note(0, K::Call, "f()"), crt_note(2, K::Call, "\xff")});
  EXPECT_EQ(out.text, crt_at_column("    JSR       _f", "f()") + "\n" + crt_at_column("    NOP", "\xff") + "\n");
  EXPECT_EQ(placed.size(), 2u);
}

// Several lines edited in one listing, once with every line growing (edited
// where the text lies) and once with a line that comes back shorter: a call
// comment given back after its argument no longer fits. The untouched lines
// and their addresses must land where they were, between the edited ones.
TEST(CListingAnnotation, EditsAroundUntouchedLines) {
  const std::string call(60, 'c');
  const std::string jsr = "    JSR       _f";
  const std::string jsr_line = crt_at_column(jsr, call);
  const ListingWriter w = crt_listing({{"    NOP", 0x0},
                                       {"f:", std::nullopt},
                                       {jsr_line, 0x2},
                                       {"    MOVEQ     #0,D0", 0x6},
                                       {"    RTS", 0x8}});
  struct Case {
    const char* what;
    std::vector<CAnnotation> notes;
    std::string jsr_after;
  };
  const std::vector<Case> cases = {
      {"all lines grow",
       {crt_note(0x2, K::Function, "int f(void)"), crt_note(0x2, K::Argument, "arg_0"),
        crt_note(0x6, K::Context, "g"), crt_note(0x8, K::Effect, "e")},
       jsr_line + " | arg_0"},
      {"one line shrinks",
       {crt_note(0x2, K::Function, "int f(void)"), crt_note(0x2, K::Call, call),
        crt_note(0x2, K::Argument, "arg_0"), crt_note(0x6, K::Context, "g"), crt_note(0x8, K::Effect, "e")},
       crt_at_column(jsr, "arg_0")},
  };
  for (const Case& c : cases) {
    const auto [out, placed] = annotate_listing_with_c_view(w, c.notes);
    EXPECT_EQ(out.text, "    NOP\n; int f(void)\nf:\n" + c.jsr_after + "\n; g\n    MOVEQ     #0,D0\n" +
                            crt_at_column("    RTS", "e") + "\n")
        << c.what;
    EXPECT_EQ(out.line_addresses, (std::vector<Addr>{0x0, std::nullopt, std::nullopt, 0x2, std::nullopt, 0x6, 0x8}))
        << c.what;
    EXPECT_EQ(crt_texts(placed), (std::vector<std::string>{"int f(void)", "arg_0", "g", "e"})) << c.what;
  }
}

// Without tracking the writer keeps no line records: the listing comes back
// as it was.
TEST(CListingAnnotation, WithoutTrackingNothingIsPlaced) {
  ListingWriter w;
  push_listing_str(w, "    NOP\r\nx:\n    RTS");
  const auto [out, placed] = annotate_listing_with_c_view(
      w, std::vector<CAnnotation>{crt_note(0, K::Effect, "e"), crt_note(0, K::Function, "f")});
  EXPECT_EQ(out.text, "    NOP\r\nx:\n    RTS");
  EXPECT_TRUE(out.line_addresses.empty());
  EXPECT_TRUE(placed.empty());
}

// A listing with fewer address entries than lines: the lines past the
// entries are copied, and nothing is read past the list.
TEST(CListingAnnotation, ShortAddressListIsSafe) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "    NOP\n    NOP\n    RTS\n");
  w.line_addresses = {0};
  const auto [out, placed] = annotate_listing_with_c_view(
      w, std::vector<CAnnotation>{crt_note(0, K::Effect, "e"), crt_note(4, K::Effect, "lost")});
  EXPECT_EQ(out.text, crt_at_column("    NOP", "e") + "\n    NOP\n    RTS\n");
  EXPECT_EQ(out.line_addresses, (std::vector<Addr>{0, std::nullopt, std::nullopt}));
  EXPECT_EQ(crt_texts(placed), std::vector<std::string>{"e"});
}

// The placed findings are ordered by address, then routine entry, whatever
// the order of the lines; equal keys keep their placing order.
TEST(CListingAnnotation, PlacedFindingsAreOrdered) {
  const ListingWriter w = crt_listing({{"    NOP", 0x40}, {"    NOP", 0x10}});
  const std::vector<CAnnotation> notes = {crt_note(0x10, K::Effect, "b", 9), crt_note(0x10, K::Effect, "a", 2),
                                          crt_note(0x40, K::Effect, "c", 1), crt_note(0x10, K::Effect, "d", 2),
                                          crt_note(0x40, K::Function, "r", 0x40)};
  const auto [out, placed] = annotate_listing_with_c_view(w, notes);
  EXPECT_EQ(crt_texts(placed), (std::vector<std::string>{"a", "d", "b", "c", "r"}));
}

TEST(CPushAnnotation, CutsRoutineTextsIntoPieces) {
  struct Case {
    const char* what;
    CAnnotationKind kind;
    std::string text;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"last blank at 70", K::Function, std::string(70, 'a') + " " + std::string(29, 'b'), {70, 29}},
      {"no blank", K::Context, std::string(100, 'a'), {76, 24}},
      {"blank only at the first byte", K::Context, " " + std::string(99, 'a'), {76, 24}},
      {"blank right after 76 bytes is skipped", K::Context, std::string(76, 'a') + " " + std::string(5, 'b'),
       {76, 5}},
      {"76 bytes stay whole", K::Function, std::string(76, 'a'), {76}},
      {"line-level stays whole", K::Call, std::string(100, 'a'), {100}},
      {"empty routine text gives nothing", K::Function, "", {}},
      {"empty line-level text is kept", K::Argument, "", {0}},
  };
  for (const Case& c : cases) {
    std::vector<CAnnotation> list;
    push_c_annotation(list, 0x100, 0xF0, c.kind, Certainty::Declared, c.text, {1, 2});
    std::vector<std::size_t> sizes;
    for (const CAnnotation& a : list) {
      sizes.push_back(a.text.size());
      EXPECT_EQ(a.address, 0x100u) << c.what;
      EXPECT_EQ(a.function, 0xF0u) << c.what;
      EXPECT_EQ(a.kind, c.kind) << c.what;
      EXPECT_EQ(a.certainty, Certainty::Declared) << c.what;
      EXPECT_EQ(a.evidence, (std::vector<std::uint32_t>{1, 2})) << c.what;
      EXPECT_FALSE(a.section) << c.what;
    }
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

TEST(CPushAnnotation, EscapesWhatCannotStandInAListingLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\tb", "a\\tb"},        {"x\ny\rz", "x\\ny\\rz"}, {"\x1b[0m", "\\u{1b}[0m"}, {std::string(1, '\0'), "\\u{0}"},
      {"\x7f", "\\u{7f}"},      {"caf\u00e9", "caf?"},    {"\xf0\x9f\x98\x80!", "?!"}, {"\xff\xc3", "??"},
      {"a\\b 'q' \"w\"", "a\\b 'q' \"w\""},
  };
  for (const auto& [in, expected] : cases) {
    std::vector<CAnnotation> list;
    push_c_annotation(list, 0, 0, K::Effect, Certainty::Observed, in, {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, expected);
  }
}

constexpr Register crt_reg(RegisterBank bank, std::uint8_t n) { return {bank, n}; }

TEST(CTextOperations, RegistersAndLocations) {
  EXPECT_EQ(format_register(crt_reg(RegisterBank::Address, 6)), "A6");
  EXPECT_EQ(format_register(crt_reg(RegisterBank::Address, 7)), "SP");
  EXPECT_EQ(format_register(crt_reg(RegisterBank::Data, 0)), "D0");
  EXPECT_EQ(format_register(crt_reg(RegisterBank::Data, 7)), "D7");
  EXPECT_EQ(format_register(crt_reg(RegisterBank::Float, 3)), "FP3");

  const ValueLocation d0{LocationRegister{crt_reg(RegisterBank::Data, 0)}};
  EXPECT_EQ(render_value_location(ValueLocation{LocationIndirect{d0, 8}}), "8 bytes through D0");
  EXPECT_EQ(render_value_location(ValueLocation{LocationStack{6, 2, 4}}), "SP+6 (16-bit)");
  EXPECT_EQ(render_value_location(ValueLocation{LocationStack{4, 4, 4}}), "SP+4 (32-bit)");
  EXPECT_EQ(render_value_location(ValueLocation{
                LocationRegisters{{crt_reg(RegisterBank::Data, 0), crt_reg(RegisterBank::Data, 1)}}}),
            "D0/D1");
  EXPECT_EQ(render_value_location(ValueLocation{}), "unknown location");
  const ValueLocation two{LocationIndirect{ValueLocation{LocationIndirect{ValueLocation{LocationStack{4, 4, 4}}, 4}}, 2}};
  EXPECT_EQ(render_value_location(two), "2 bytes through 4 bytes through SP+4 (32-bit)");
}

TEST(CTextOperations, WordsToIdentifier) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Fopen (stream)", "FOPEN_STREAM"}, {"__gfa_print", "GFA_PRINT"}, {"a--b", "A_B"},
      {"x\u00e9y", "X_Y"},                {"", ""},                     {"() -", ""},
      {"Rsrc2Load", "RSRC2LOAD"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(words_to_identifier(in), expected) << in;
}

TEST(CTextOperations, MainRoutine) {
  RoutineRecord r;
  r.name = "main";
  EXPECT_FALSE(is_main_routine(r));
  r.evidence = {FunctionEvidence::DirectCall, FunctionEvidence::GlobalSymbol};
  EXPECT_TRUE(is_main_routine(r));
  r.name = "start";
  r.aliases = {"x", "_main"};
  EXPECT_TRUE(is_main_routine(r));
  r.aliases = {"__main", "Main"};
  EXPECT_FALSE(is_main_routine(r));
}

TEST(CTextOperations, PointerRolesAndCpxErrors) {
  const std::vector<std::pair<PointerRole, std::string_view>> roles = {
      {PointerRole::Unknown, "Unknown"}, {PointerRole::String, "String"},     {PointerRole::Buffer, "Buffer"},
      {PointerRole::Stream, "Stream"},   {PointerRole::Function, "Function"}, {PointerRole::ResultStorage, "ResultStorage"}};
  for (const auto& [role, name] : roles) EXPECT_EQ(pointer_role_display_name(role), name);
  EXPECT_EQ(cpx_error_text(CpxError::too_short(12)), "CPX file too short: 12 bytes (minimum 540)");
  EXPECT_EQ(cpx_error_text(CpxError::no_embedded_program(0xA)),
            "no TOS executable at CPX offset 512: magic 0x000A (expected 0x601A)");
}

RoutineFlow crt_flow_reading(const std::vector<std::int64_t>& stack_reads) {
  RoutineFlow flow;
  for (const std::int64_t offset : stack_reads) {
    InputFact input;
    input.value.kind = SymEntryStack{offset};
    input.value.bytes = 4;
    flow.inputs.push_back(input);
  }
  return flow;
}

ContractParameter crt_param(std::string name, std::uint16_t offset, std::uint8_t bytes) {
  ContractParameter p;
  p.name = std::move(name);
  p.location.where = LocationStack{offset, bytes, 4};
  return p;
}

TEST(CIncomingArguments, Names) {
  const RoutineFlow plain = crt_flow_reading({8, 4, 12, 8, 0, 2});
  EXPECT_EQ(incoming_argument_name(plain, 4, 4), "arg_0");
  EXPECT_EQ(incoming_argument_name(plain, 8, 4), "arg_1");
  EXPECT_EQ(incoming_argument_name(plain, 12, 2), "arg_2");
  EXPECT_EQ(incoming_argument_name(plain, 16, 4), "input");
  EXPECT_EQ(incoming_argument_name(plain, 0, 4), "input");
  EXPECT_EQ(incoming_argument_name(plain, -4, 4), "input");

  RoutineFlow framed = crt_flow_reading({4});
  FrameAccess frame;
  frame.entry_offset = 10;
  framed.frames.push_back(frame);
  frame.entry_offset = std::nullopt;
  framed.frames.push_back(frame);
  frame.entry_offset = 2;
  framed.frames.push_back(frame);
  EXPECT_EQ(incoming_argument_name(framed, 10, 2), "arg_1");

  // The low word of a long argument read on its own is still that
  // argument: the slot after it keeps its place.
  RoutineFlow parts = crt_flow_reading({4, 8});
  InputFact low_word;
  low_word.value.kind = SymEntryStack{6};
  low_word.value.bytes = 2;
  parts.inputs.push_back(low_word);
  EXPECT_EQ(incoming_argument_name(parts, 4, 4), "arg_0");
  EXPECT_EQ(incoming_argument_name(parts, 6, 2), "arg_0");
  EXPECT_EQ(incoming_argument_name(parts, 8, 4), "arg_1");

  struct Case {
    const char* what;
    std::optional<std::vector<ContractParameter>> parameters;
    std::int64_t offset;
    std::uint8_t width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"covering parameter names the slot", std::vector{crt_param("count", 8, 4)}, 8, 4, "count"},
      {"placeholder falls back even when a later one covers",
       std::vector{crt_param("stack+8", 8, 4), crt_param("late", 8, 4)}, 8, 4, "arg_1"},
      {"a short name starting like the placeholder", std::vector{crt_param("stack", 8, 4)}, 8, 4, "stack"},
      {"parameter at 4 of 4 bytes covers 2 bytes at 6", std::vector{crt_param("flags", 4, 4)}, 6, 2, "flags"},
      {"but not 4 bytes at 6", std::vector{crt_param("flags", 4, 4)}, 6, 4, "input"},
      {"a register parameter is passed over",
       std::vector{ContractParameter{"reg", {}, {}, ValueLocation{LocationRegister{}}, false}, crt_param("s", 4, 4)},
       4, 4, "s"},
      {"a parameter may name the return address slot", std::vector{crt_param("ret", 0, 4)}, 0, 4, "ret"},
      {"absent list", std::nullopt, 12, 4, "arg_2"},
      {"empty list", std::vector<ContractParameter>{}, 4, 4, "arg_0"},
  };
  for (const Case& c : cases) {
    RoutineFlow flow = plain;
    FunctionContract contract;
    contract.parameters = c.parameters;
    flow.contract = contract;
    EXPECT_EQ(incoming_argument_name(flow, c.offset, c.width), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zuviz
