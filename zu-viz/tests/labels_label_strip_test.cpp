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

ListingWriter untracked(std::string_view text) {
  ListingWriter w;
  w.text = std::string(text);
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
  struct Case {
    std::string_view what;
    std::string_view listing;
    std::vector<std::string_view> used;
    std::string_view stripped;
    std::optional<std::string_view> prefix = std::nullopt;
  };
  const Case cases[] = {
      {"used in another case", "_L00012ABC:\n\trts\n\tbra _l00012abc\n", {"_l00012abc"},
       "_L00012ABC:\n\trts\n\tbra _l00012abc\n"},
      {"used nowhere", "\tnop\n_L00012ABC:\n\trts\n", {}, "\tnop\n\trts\n"},
      {"every definition of an unused name goes", "_L1234:\n_L1234:\n", {}, ""},
      {"repeat counter needs its own use", "_L1234_2:\n_L1234:\n\tbra _L1234\n", {"_L1234"},
       "_L1234:\n\tbra _L1234\n"},
      {"the counted name does not save the plain one", "_L1234_2:\n_L1234:\n\tbra _L1234_2\n",
       {"_L1234_2"}, "_L1234_2:\n\tbra _L1234_2\n"},
      {"counted use in another case", "_L1234_2:\n\tbra _l1234_2\n", {"_l1234_2"},
       "_L1234_2:\n\tbra _l1234_2\n"},
      {"not synthetic names stay", "_L123:\n_L123456789:\n_L12G4:\n_L1234_x:\n_L1234_:\n_L:\n", {},
       "_L123:\n_L123456789:\n_L12G4:\n_L1234_x:\n_L1234_:\n_L:\n"},
      {"a longer name holding it", "_L1234:\n\tmove.l X_L1234,d0\n", {"X_L1234"}, "\tmove.l X_L1234,d0\n"},
      {"more hex digits", "_L12345678:\n\tdc.l _L12345678A\n", {"_L12345678A"}, "\tdc.l _L12345678A\n"},
      {"a counted name does not save the plain one", "_L1234:\n\tbra _L1234_5\n", {"_L1234_5"},
       "\tbra _L1234_5\n"},
      {"indented definition", "  \t_L1234:\n\trts\n", {}, "\trts\n"},
      {"comment after the colon", "_L1234: ; entry\n\trts\n", {}, "_L1234: ; entry\n\trts\n"},
      // The assembler resolves no name of a comment or a string: a label
      // only they show is unused.
      {"shown in a comment only", "_L1234:\n\trts ; back to _L1234\n", {}, "\trts ; back to _L1234\n"},
      {"shown in a string only", "_L1234:\n\tdc.b 'see _L1234',0\n", {}, "\tdc.b 'see _L1234',0\n"},
      {"used in an expression", "_L1234:\n\tdc.w _L1234-_L5678\n_L5678:\n", {"_L1234", "_L5678"},
       "_L1234:\n\tdc.w _L1234-_L5678\n_L5678:\n"},
      {"hex letters in another case", "_L89ABCD:\n_L12EF:\n_L706543:\n\tdc.l _l89abcd,_L12ef\n",
       {"_l89abcd", "_L12ef"}, "_L89ABCD:\n_L12EF:\n\tdc.l _l89abcd,_L12ef\n"},
      {"a longer spelling of the number is another name", "_L1234:\n\tbra _L01234\n", {"_L01234"},
       "\tbra _L01234\n"},
      {"the shorter spelling is another name too", "_L01234:\n\tbra _L1234\n", {"_L1234"},
       "\tbra _L1234\n"},
      {"CR LF lines", "_L1234:\r\n_L5678:\r\n\tbra _L5678\r\n", {"_L5678"}, "_L5678:\n\tbra _L5678\n"},
      {"a definition ending the text", "\tbra _L5678\n_L1234:\n_L5678:", {"_L5678"},
       "\tbra _L5678\n_L5678:\n"},
      {"prefix used in upper case", "lbl1F00:\n\tbra LBL1F00\n", {"LBL1F00"}, "lbl1F00:\n\tbra LBL1F00\n",
       "lbl"},
      {"the default prefix stays a candidate", "_L1F00:\nlbl1F00:\n\tbra lbl1f00\n", {"lbl1f00"},
       "lbl1F00:\n\tbra lbl1f00\n", "lbl"},
      {"the default prefix still used", "_L1F00:\n\tbra _L1F00\n", {"_L1F00"}, "_L1F00:\n\tbra _L1F00\n",
       "lbl"},
      {"definition with another prefix case", "LBL1F00:\n\tnop\n", {}, "\tnop\n", "lbl"},
      {"prefix followed by no hex digit", "lblX1F00:\n", {}, "lblX1F00:\n", "lbl"},
      // Only a colon with nothing but white space behind it on its line can
      // end a definition: the lines around such a colon, and colons
      // elsewhere, must neither hide a definition nor become one.
      {"colon inside a string", "\tdc.b ':'\n_L1234:\n\trts\n", {}, "\tdc.b ':'\n\trts\n"},
      {"colon line before a definition", "; see:\n_L1234:\n", {}, "; see:\n"},
      {"colon in a comment behind a definition", "_L1234: ; to:\n_L5678:\n\tbra _L1234\n", {"_L1234"},
       "_L1234: ; to:\n\tbra _L1234\n"},
      {"two colons", "_L1234::\n", {}, "_L1234::\n"},
      {"colon before the name", "x:_L1234:\n", {}, "x:_L1234:\n"},
      {"every line stripped", "_L1234:\n_L5678:\n_L9ABC:", {}, ""},
      {"kept definition keeps its white space", "\tbra _L1234\n_L1234: \t\n_L5678:\t\n", {"_L1234"},
       "\tbra _L1234\n_L1234: \t\n"},
      {"carriage return inside a line", "_L1234:\n\tdc.b 'a\rb'\n\tnop", {}, "\tdc.b 'a\rb'\n\tnop\n"},
      {"empty CR LF line first", "\r\n_L1234:\r\n", {}, "\n"},
      {"empty lines around", "\n_L1234:\n\n", {}, "\n\n"},
      {"prefix definitions of an unused name", "lbl1234:\nlbl1234:\n", {}, "", "lbl"},
  };
  for (const Case& c : cases) {
    NotedNames used;
    for (const auto name : c.used) used.note(name);
    std::vector<std::string> stripped_names;
    const auto out = strip_unreferenced_auto_labels(untracked(c.listing), {}, c.prefix, used, &stripped_names);
    EXPECT_EQ(out.text, c.stripped) << c.what;
    // Each stripped line is named once, as written.
    for (const auto& name : stripped_names) {
      EXPECT_NE(std::string_view(c.listing).find(name + ":"), std::string_view::npos) << c.what << ": " << name;
    }
  }
}

TEST(LabelStrip, TrackedRewriteAcrossSeveralStrippedLines) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "_L0001:\n");
  w.pending_address = 1;
  push_listing_str(w, "\tnop\n");
  w.pending_address = 2;
  push_listing_str(w, "_L0002:\n");
  w.pending_address = 3;
  push_listing_str(w, "_L0003:\n");
  w.pending_address = 4;
  push_listing_str(w, "\tbra _L0001\n");

  const auto out = strip(std::move(w), {"_L0001"});
  EXPECT_EQ(out.text, "_L0001:\n\tnop\n\tbra _L0001\n");
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 1, 4};
  EXPECT_EQ(out.line_addresses, addresses);
}

TEST(LabelStrip, KeptNamesAreNeverStripped) {
  // Program symbols and user labels are handed in lower-cased.
  const std::unordered_set<std::string> kept = {"_l00012abc"};
  const auto out = strip(untracked("_L00012ABC:\n_L00012ABD:\n\trts\n"), {}, std::nullopt, kept);
  EXPECT_EQ(out.text, "_L00012ABC:\n\trts\n");
}

TEST(LabelStrip, UnchangedListingKeepsItsAddressesAndPendingAddress) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "_L00010000:\n");
  w.pending_address = 0x10000;
  push_listing_str(w, "\tbra _L00010000\r\n");
  w.pending_address = 0x10002;
  const ListingWriter before = w;

  const auto out = strip(w, {"_L00010000"});
  EXPECT_EQ(out.text, before.text);
  EXPECT_EQ(out.line_addresses, before.line_addresses);
  EXPECT_EQ(out.pending_address, std::optional<std::uint32_t>(0x10002));
  EXPECT_TRUE(out.track_addresses);
}

TEST(LabelStrip, StrippedLineTakesItsAddressEntryAlong) {
  ListingWriter w;
  w.track_addresses = true;
  push_listing_str(w, "_L00010000:\n");
  w.pending_address = 0x10000;
  push_listing_str(w, "\tnop\n");
  push_listing_str(w, "_L00010002:\n");
  w.pending_address = 0x10002;
  push_listing_str(w, "\tbra _L00010000\n");
  w.pending_address = 0x10004;

  const auto out = strip(std::move(w), {"_L00010000"});
  EXPECT_EQ(out.text, "_L00010000:\n\tnop\n\tbra _L00010000\n");
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 0x10000, 0x10002};
  EXPECT_EQ(out.line_addresses, addresses);
  EXPECT_EQ(out.pending_address, std::nullopt);
  EXPECT_TRUE(out.track_addresses);
}

TEST(LabelStrip, RewrittenListingEndsLinesWithBareNewlines) {
  EXPECT_EQ(strip(untracked("_L1234:\r\n\tnop\r\n"), {}).text, "\tnop\n");
  EXPECT_EQ(strip(untracked("_L1234:\n\tnop"), {}).text, "\tnop\n");
  // Lines after a stripped one move down over it, each shorter by its
  // carriage return, and the last gains its line end.
  EXPECT_EQ(strip(untracked("_L0001:\r\n\tnop\r\n_L0002:\r\n_L0003:\r\n\tbra _L0001\r\n\r\n\trts"),
                  {"_L0001"})
                .text,
            "_L0001:\n\tnop\n\tbra _L0001\n\n\trts\n");
  // Nothing stripped: not even the line ends change.
  EXPECT_EQ(strip(untracked("_L1234:\r\n\tbra _L1234"), {"_L1234"}).text,
            "_L1234:\r\n\tbra _L1234");
}

TEST(LabelStrip, UntrackedRewriteRecordsNoAddresses) {
  const auto out = strip(untracked("_L1234:\n\tnop\n"), {});
  EXPECT_FALSE(out.track_addresses);
  EXPECT_TRUE(out.line_addresses.empty());
}

TEST(LabelStrip, WhiteSpaceTrimmingToleratesInvalidUtf8) {
  // A stray byte is not white space: the line is no definition of _L1234.
  EXPECT_EQ(strip(untracked("\xA0_L1234:\n"), {}).text, "\xA0_L1234:\n");
  // A no-break space is.
  EXPECT_EQ(strip(untracked("\xC2\xA0_L1234:\n\trts\n"), {}).text, "\trts\n");
}

TEST(LabelStrip, WhiteSpaceAfterTheColon) {
  // What follows the colon of a definition is trimmed as white space of any
  // script; a byte that is none leaves the line alone.
  const struct {
    std::string_view listing;
    std::string_view stripped;
  } cases[] = {
      {"_L1234: \t\v\f\r\n\trts\n", "\trts\n"},
      {"_L1234:\xC2\xA0\n\trts\n", "\trts\n"},
      {"_L1234:\xE3\x80\x80 \n\trts\n", "\trts\n"},
      {"_L1234:\xA0\n\trts\n", "_L1234:\xA0\n\trts\n"},
      {"_L1234:\xC3\xA9\n\trts\n", "_L1234:\xC3\xA9\n\trts\n"},
      {"_L1234: x\n\trts\n", "_L1234: x\n\trts\n"},
      {" \t\r\n_L1234:", " \t\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip(untracked(c.listing), {}).text, c.stripped) << c.listing;
  }
}

}  // namespace
}  // namespace zuviz
