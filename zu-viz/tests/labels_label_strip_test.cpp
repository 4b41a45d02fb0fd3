/*
 * Checks the pass that removes generated label lines no statement refers to from a finished
 * listing. A listing is built through the writer, the names its statements use are noted
 * separately, and the pass returns a new writer whose text, label line positions and per-line
 * addresses must still agree. Use is decided by the noted names, not by searching the text, so
 * each test must note what its operands mention. A listing from which nothing is stripped has to
 * come back unchanged, while a rewritten one gets its line ends normalised.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "labels/label_strip.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

// A listing as its writers write it, without line addresses: a piece
// "@name" is the label line "name:\n" pushed as one, any other piece is
// pushed as it is.
ListingWriter written(std::initializer_list<std::string_view> pieces) {
  ListingWriter w;
  for (const auto piece : pieces) {
    if (piece.starts_with('@')) {
      // This push also records where the label line stands, and that record makes the line a
      // definition. The same text pushed as a plain string can never be stripped.
      push_listing_label_line(w, std::string(piece.substr(1)) + ":\n");
    } else {
      push_listing_str(w, piece);
    }
  }
  return w;
}

// The strip with the names a listing's statements use.
ListingWriter strip(ListingWriter w, std::initializer_list<std::string_view> used,
                    std::optional<std::string_view> prefix = std::nullopt,
                    const std::unordered_set<std::string>& kept = {}) {
  NotedNames names;
  for (const auto name : used) names.note(name);
  return strip_unreferenced_auto_labels(std::move(w), kept, prefix, names);
}

TEST(LabelStrip, StripsOnlyUnusedSyntheticDefinitions) {
  // `what` labels a failing row, and `prefix` comes last with a default so that most rows can
  // leave it out.
  struct Case {
    std::string_view what;
    ListingWriter listing;
    std::vector<std::string_view> used;
    std::string_view stripped;
    std::optional<std::string_view> prefix = std::nullopt;
  };
  // A candidate is "_L", or the given prefix, followed by four to eight hex digits and an optional
  // "_" with a decimal counter; "_L123" and "_L123456789" therefore stay. Names compare without
  // regard to case but otherwise in full: "_L01234" does not save "_L1234", nor does a counted
  // name save the plain one. A given prefix adds to "_L" and does not replace it.
  const Case cases[] = {
      {"used in another case", written({"@_L00012ABC", "\trts\n\tbra _l00012abc\n"}), {"_l00012abc"},
       "_L00012ABC:\n\trts\n\tbra _l00012abc\n"},
      {"used nowhere", written({"\tnop\n", "@_L00012ABC", "\trts\n"}), {}, "\tnop\n\trts\n"},
      {"every definition of an unused name goes", written({"@_L1234", "@_L1234"}), {}, ""},
      {"repeat counter needs its own use", written({"@_L1234_2", "@_L1234", "\tbra _L1234\n"}), {"_L1234"},
       "_L1234:\n\tbra _L1234\n"},
      {"the counted name does not save the plain one", written({"@_L1234_2", "@_L1234", "\tbra _L1234_2\n"}),
       {"_L1234_2"}, "_L1234_2:\n\tbra _L1234_2\n"},
      {"counted use in another case", written({"@_L1234_2", "\tbra _l1234_2\n"}), {"_l1234_2"},
       "_L1234_2:\n\tbra _l1234_2\n"},
      {"not synthetic names stay",
       written({"@_L123", "@_L123456789", "@_L12G4", "@_L1234_x", "@_L1234_", "@_L"}), {},
       "_L123:\n_L123456789:\n_L12G4:\n_L1234_x:\n_L1234_:\n_L:\n"},
      {"a longer name holding it", written({"@_L1234", "\tmove.l X_L1234,d0\n"}), {"X_L1234"},
       "\tmove.l X_L1234,d0\n"},
      {"more hex digits", written({"@_L12345678", "\tdc.l _L12345678A\n"}), {"_L12345678A"},
       "\tdc.l _L12345678A\n"},
      {"a counted name does not save the plain one", written({"@_L1234", "\tbra _L1234_5\n"}), {"_L1234_5"},
       "\tbra _L1234_5\n"},
      // The assembler resolves no name of a comment or a string: a label
      // only they show is unused.
      {"shown in a comment only", written({"@_L1234", "\trts ; back to _L1234\n"}), {},
       "\trts ; back to _L1234\n"},
      {"shown in a string only", written({"@_L1234", "\tdc.b 'see _L1234',0\n"}), {},
       "\tdc.b 'see _L1234',0\n"},
      {"used in an expression", written({"@_L1234", "\tdc.w _L1234-_L5678\n", "@_L5678"}), {"_L1234", "_L5678"},
       "_L1234:\n\tdc.w _L1234-_L5678\n_L5678:\n"},
      {"hex letters in another case", written({"@_L89ABCD", "@_L12EF", "@_L706543", "\tdc.l _l89abcd,_L12ef\n"}),
       {"_l89abcd", "_L12ef"}, "_L89ABCD:\n_L12EF:\n\tdc.l _l89abcd,_L12ef\n"},
      {"a longer spelling of the number is another name", written({"@_L1234", "\tbra _L01234\n"}), {"_L01234"},
       "\tbra _L01234\n"},
      {"the shorter spelling is another name too", written({"@_L01234", "\tbra _L1234\n"}), {"_L1234"},
       "\tbra _L1234\n"},
      {"prefix used in upper case", written({"@lbl1F00", "\tbra LBL1F00\n"}), {"LBL1F00"},
       "lbl1F00:\n\tbra LBL1F00\n", "lbl"},
      {"the default prefix stays a candidate", written({"@_L1F00", "@lbl1F00", "\tbra lbl1f00\n"}), {"lbl1f00"},
       "lbl1F00:\n\tbra lbl1f00\n", "lbl"},
      {"the default prefix still used", written({"@_L1F00", "\tbra _L1F00\n"}), {"_L1F00"},
       "_L1F00:\n\tbra _L1F00\n", "lbl"},
      {"definition with another prefix case", written({"@LBL1F00", "\tnop\n"}), {}, "\tnop\n", "lbl"},
      {"prefix followed by no hex digit", written({"@lblX1F00"}), {}, "lblX1F00:\n", "lbl"},
      // Only the lines written as label lines define: a text that merely
      // looks like one (a comment, a directive's operand) is no definition.
      {"a line that only looks like a definition", written({"_L1234:\n", "; _L5678:\n", "@_L9ABC"}), {},
       "_L1234:\n; _L5678:\n"},
      {"every line stripped", written({"@_L1234", "@_L5678", "@_L9ABC"}), {}, ""},
      {"carriage return inside a line", written({"@_L1234", "\tdc.b 'a\rb'\n\tnop"}), {},
       "\tdc.b 'a\rb'\n\tnop\n"},
      {"empty CR LF line first", written({"\r\n", "@_L1234"}), {}, "\n"},
      {"empty lines around", written({"\n", "@_L1234", "\n"}), {}, "\n\n"},
      {"prefix definitions of an unused name", written({"@lbl1234", "@lbl1234"}), {}, "", "lbl"},
  };
  for (const Case& c : cases) {
    NotedNames used;
    for (const auto name : c.used) used.note(name);
    std::vector<std::string> stripped_names;
    // The row is const, so the pass works on a copy and the original text remains available for
    // the name search below.
    const auto out = strip_unreferenced_auto_labels(c.listing, {}, c.prefix, used, &stripped_names);
    EXPECT_EQ(out.text, c.stripped) << c.what;
    // Each stripped line is named once, as written.
    for (const auto& name : stripped_names) {
      // The search respects case, so a name reported in lower case would not be found for a row
      // that defines "_L00012ABC".
      EXPECT_NE(c.listing.text.find(name + ":"), std::string::npos) << c.what << ": " << name;
    }
    // The label lines that stay are still where the writer says.
    for (const ListingLabelLine& line : out.label_lines) {
      // The two extra characters are the colon and the newline. A stale `begin` after a removal
      // further up would make this read some other piece of text.
      EXPECT_EQ(out.text.substr(line.begin, line.name_size + 2),
                std::string(listing_label_name(out, line)) + ":\n")
          << c.what;
    }
  }
}

TEST(LabelStrip, TrackedRewriteAcrossSeveralStrippedLines) {
  // A pending address belongs to the next line pushed: the nop gets 1, the two unused labels 2 and
  // 3, and the branch 4. The first label is pushed with none pending and gets an empty entry.
  ListingWriter w;
  w.track_addresses = true;
  push_listing_label_line(w, "_L0001:\n");
  w.pending_address = 1;
  push_listing_str(w, "\tnop\n");
  w.pending_address = 2;
  push_listing_label_line(w, "_L0002:\n");
  w.pending_address = 3;
  push_listing_label_line(w, "_L0003:\n");
  w.pending_address = 4;
  push_listing_str(w, "\tbra _L0001\n");

  const auto out = strip(std::move(w), {"_L0001"});
  EXPECT_EQ(out.text, "_L0001:\n\tnop\n\tbra _L0001\n");
  // Entries 2 and 3 go with their lines, and the branch keeps 4 although it is now the third line.
  // One entry per line must remain, or later addresses would belong to the wrong text.
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 1, 4};
  EXPECT_EQ(out.line_addresses, addresses);
}

TEST(LabelStrip, KeptNamesAreNeverStripped) {
  // Program symbols and user labels are handed in lower-cased.
  const std::unordered_set<std::string> kept = {"_l00012abc"};
  // No use is noted, so the kept set alone saves the first label despite the difference in case.
  // The second differs in its last digit and goes.
  const auto out = strip(written({"@_L00012ABC", "@_L00012ABD", "\trts\n"}), {}, std::nullopt, kept);
  EXPECT_EQ(out.text, "_L00012ABC:\n\trts\n");
}

TEST(LabelStrip, UnchangedListingKeepsItsAddressesAndPendingAddress) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_label_line(w, "_L00010000:\n");
  w.pending_address = 0x10000;
  // The carriage return is deliberate input: a rewrite would drop it, so finding it in the result
  // shows that the text was passed through.
  push_listing_str(w, "\tbra _L00010000\r\n");
  w.pending_address = 0x10002;
  const ListingWriter before = w;

  // `w` is passed by copy, with an address still pending that no line has taken yet. As nothing is
  // stripped, that address must survive too.
  const auto out = strip(w, {"_L00010000"});
  EXPECT_EQ(out.text, before.text);
  EXPECT_EQ(out.line_addresses, before.line_addresses);
  EXPECT_EQ(out.pending_address, std::optional<std::uint32_t>(0x10002));
  EXPECT_TRUE(out.track_addresses);
}

TEST(LabelStrip, StrippedLineTakesItsAddressEntryAlong) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_label_line(w, "_L00010000:\n");
  w.pending_address = 0x10000;
  push_listing_str(w, "\tnop\n");
  // No address is pending here because the push before took it, so this label line has an empty
  // entry, and that entry must vanish along with the line.
  push_listing_label_line(w, "_L00010002:\n");
  w.pending_address = 0x10002;
  push_listing_str(w, "\tbra _L00010000\n");
  w.pending_address = 0x10004;

  const auto out = strip(std::move(w), {"_L00010000"});
  EXPECT_EQ(out.text, "_L00010000:\n\tnop\n\tbra _L00010000\n");
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 0x10000, 0x10002};
  EXPECT_EQ(out.line_addresses, addresses);
  // Unlike the unchanged listing, a rewritten one drops the address that was still pending
  // (0x10004) but goes on tracking.
  EXPECT_EQ(out.pending_address, std::nullopt);
  EXPECT_TRUE(out.track_addresses);
}

TEST(LabelStrip, RewrittenListingEndsLinesWithBareNewlines) {
  // Removing a single label is enough to have the remaining lines rewritten: the first listing
  // loses its carriage return, the second gains the newline it lacked.
  EXPECT_EQ(strip(written({"@_L1234", "\tnop\r\n"}), {}).text, "\tnop\n");
  EXPECT_EQ(strip(written({"@_L1234", "\tnop"}), {}).text, "\tnop\n");
  // Lines after a stripped one move down over it, each shorter by its
  // carriage return, and the last gains its line end; the label line kept
  // moves with them.
  const auto out = strip(written({"@_L0001", "\tnop\r\n", "@_L0002", "@_L0003", "\tbra _L0001\r\n\r\n",
                                  "@_L0004", "\trts"}),
                         {"_L0001", "_L0004"});
  EXPECT_EQ(out.text, "_L0001:\n\tnop\n\tbra _L0001\n\n_L0004:\n\trts\n");
  // Each entry is an offset and a name length. The kept "_L0004" moves from 45 to 26: two stripped
  // lines of 8 characters and three carriage returns before it are gone, 19 in all.
  EXPECT_EQ(out.label_lines, (std::vector<ListingLabelLine>{{0, 6}, {26, 6}}));
  // Nothing stripped: not even the line ends change.
  EXPECT_EQ(strip(written({"@_L1234", "\tbra _L1234\r\n\tnop"}), {"_L1234"}).text,
            "_L1234:\n\tbra _L1234\r\n\tnop");
}

TEST(LabelStrip, UntrackedRewriteRecordsNoAddresses) {
  const auto out = strip(written({"@_L1234", "\tnop\n"}), {});
  EXPECT_FALSE(out.track_addresses);
  // Without tracking the list stays empty; it is not filled with one empty entry per line.
  EXPECT_TRUE(out.line_addresses.empty());
}

}  // namespace
}  // namespace zuviz
