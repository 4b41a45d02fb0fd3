#include <gtest/gtest.h>

#include <cstdint>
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

TEST(LabelStrip, StripsOnlyUnreferencedSyntheticDefinitions) {
  struct Case {
    std::string_view what;
    std::string_view listing;
    std::string_view stripped;
    std::optional<std::string_view> prefix = std::nullopt;
  };
  const Case cases[] = {
      {"referenced in another case", "_L00012ABC:\n\trts\n\tbra _l00012abc\n",
       "_L00012ABC:\n\trts\n\tbra _l00012abc\n"},
      {"referenced nowhere", "\tnop\n_L00012ABC:\n\trts\n", "\tnop\n\trts\n"},
      {"the definition line does not reference itself", "_L1234:\n_L1234:\n", ""},
      {"repeat counter needs its own reference", "_L1234_2:\n_L1234:\n\tbra _L1234\n",
       "_L1234:\n\tbra _L1234\n"},
      {"the counted name does not save the plain one", "_L1234_2:\n_L1234:\n\tbra _L1234_2\n",
       "_L1234_2:\n\tbra _L1234_2\n"},
      {"counted reference in another case", "_L1234_2:\n\tbra _l1234_2\n",
       "_L1234_2:\n\tbra _l1234_2\n"},
      {"not synthetic names stay", "_L123:\n_L123456789:\n_L12G4:\n_L1234_x:\n_L1234_:\n_L:\n",
       "_L123:\n_L123456789:\n_L12G4:\n_L1234_x:\n_L1234_:\n_L:\n"},
      {"inside a longer word", "_L1234:\n\tmove.l X_L1234,d0\n", "\tmove.l X_L1234,d0\n"},
      {"more hex digits follow", "_L12345678:\n\tdc.l _L12345678A\n", "\tdc.l _L12345678A\n"},
      {"after a full stop", "_L1234:\n\tdc.l a._L1234\n", "\tdc.l a._L1234\n"},
      {"after an at sign", "_L1234:\n\tjmp @_L1234\n", "\tjmp @_L1234\n"},
      {"after an underscore", "_L1234:\n\tjmp __L1234\n", "\tjmp __L1234\n"},
      {"both cases of the prefix on one line", "_L1234:\n_L5678:\n_L9ABC:\n\tdc.w _l5678,__L1234,_L9ABC\n",
       "_L5678:\n_L9ABC:\n\tdc.w _l5678,__L1234,_L9ABC\n"},
      {"before a full stop", "_L1234:\n\tmove.w _L1234.w,d0\n", "\tmove.w _L1234.w,d0\n"},
      {"before a letter", "_L1234:\n\tbra _L1234G\n", "\tbra _L1234G\n"},
      {"underscore at the line end", "_L1234:\n\tbra _L1234_\n", "\tbra _L1234_\n"},
      {"counted reference does not save the plain name", "_L1234:\n\tbra _L1234_5\n",
       "\tbra _L1234_5\n"},
      {"at the very start of a line", "\t_L1234:\n_L1234\n", "\t_L1234:\n_L1234\n"},
      {"indented definition", "  \t_L1234:\n\trts\n", "\trts\n"},
      {"comment after the colon", "_L1234: ; entry\n\trts\n", "_L1234: ; entry\n\trts\n"},
      {"mention in a comment", "_L1234:\n\trts ; back to _L1234\n",
       "_L1234:\n\trts ; back to _L1234\n"},
      {"mention in a string", "_L1234:\n\tdc.b 'see _L1234',0\n",
       "_L1234:\n\tdc.b 'see _L1234',0\n"},
      {"mention in an expression", "_L1234:\n\tdc.w _L1234-_L5678\n_L5678:\n",
       "_L1234:\n\tdc.w _L1234-_L5678\n_L5678:\n"},
      {"hex letters in another case", "_L12AB:\n\tbra _l12ab\n", "_L12AB:\n\tbra _l12ab\n"},
      {"every hex digit read in either case", "_L89ABCD:\n_L12EF:\n_L706543:\n\tdc.l _l89abcd,_L12ef\n",
       "_L89ABCD:\n_L12EF:\n\tdc.l _l89abcd,_L12ef\n"},
      {"four digits with leading zeros", "_L0012:\n\tbra _L0012\n", "_L0012:\n\tbra _L0012\n"},
      {"a longer spelling of the number is another name", "_L1234:\n\tbra _L01234\n",
       "\tbra _L01234\n"},
      {"the shorter spelling is another name too", "_L01234:\n\tbra _L1234\n", "\tbra _L1234\n"},
      {"a number beyond every definition", "_L1234:\n_L5678:\n\tbra _L99999999\n\tbra _L5678\n",
       "_L5678:\n\tbra _L99999999\n\tbra _L5678\n"},
      {"definitions far apart", "_L0000:\n_LFFFFFFFF:\n\tbra _LFFFFFFFF\n",
       "_LFFFFFFFF:\n\tbra _LFFFFFFFF\n"},
      {"mentions right beside definitions", "_L1234:\n\tbra _L5678\n_L5678:\n\tbra _L1234",
       "_L1234:\n\tbra _L5678\n_L5678:\n\tbra _L1234"},
      {"CR LF lines", "_L1234:\r\n_L5678:\r\n\tbra _L5678\r\n", "_L5678:\n\tbra _L5678\n"},
      {"a mention ending the text", "\trts\n_L1234:\n_L5678:\n\tdc.l _L5678",
       "\trts\n_L5678:\n\tdc.l _L5678\n"},
      {"a definition ending the text", "\tbra _L5678\n_L1234:\n_L5678:", "\tbra _L5678\n_L5678:\n"},
      {"prefix upper-case reference", "lbl1F00:\n\tbra LBL1F00\n", "lbl1F00:\n\tbra LBL1F00\n",
       "lbl"},
      {"prefix in mixed case is no reference", "lbl1F00:\n\tbra Lbl1F00\n", "\tbra Lbl1F00\n",
       "lbl"},
      {"default prefix stays a candidate", "_L1F00:\nlbl1F00:\n\tbra lbl1f00\n",
       "lbl1F00:\n\tbra lbl1f00\n", "lbl"},
      {"default prefix still references", "_L1F00:\n\tbra _L1F00\n", "_L1F00:\n\tbra _L1F00\n",
       "lbl"},
      {"definition with another prefix case", "LBL1F00:\n\tnop\n", "\tnop\n", "lbl"},
      {"prefix followed by non-hex", "lblX1F00:\n", "lblX1F00:\n", "lbl"},
      // Only a colon with nothing but white space behind it on its line can
      // end a definition: the lines around such a colon, and colons
      // elsewhere, must neither hide a definition nor become one.
      {"colon inside a string", "\tdc.b ':'\n_L1234:\n\trts\n", "\tdc.b ':'\n\trts\n"},
      {"colon line before a definition", "; see:\n_L1234:\n", "; see:\n"},
      {"colon in a comment behind a definition", "_L1234: ; to:\n_L5678:\n\tbra _L1234\n",
       "_L1234: ; to:\n\tbra _L1234\n"},
      {"two colons", "_L1234::\n", "_L1234::\n"},
      {"colon before the name", "x:_L1234:\n", "x:_L1234:\n"},
      {"every line stripped", "_L1234:\n_L5678:\n_L9ABC:", ""},
      {"kept definition keeps its white space", "\tbra _L1234\n_L1234: \t\n_L5678:\t\n",
       "\tbra _L1234\n_L1234: \t\n"},
      {"carriage return inside a line", "_L1234:\n\tdc.b 'a\rb'\n\tnop", "\tdc.b 'a\rb'\n\tnop\n"},
      {"empty CR LF line first", "\r\n_L1234:\r\n", "\n"},
      {"empty lines around", "\n_L1234:\n\n", "\n\n"},
      {"prefix definitions do not reference each other", "lbl1234:\nlbl1234:\n", "", "lbl"},
      {"prefix mention between definitions", "lbl1234:\n\tbra lbl5678\nlbl5678:",
       "\tbra lbl5678\nlbl5678:\n", "lbl"},
  };
  for (const Case& c : cases) {
    const auto out = strip_unreferenced_auto_labels(untracked(c.listing), {}, c.prefix);
    EXPECT_EQ(out.text, c.stripped) << c.what;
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

  const auto out = strip_unreferenced_auto_labels(std::move(w), {}, std::nullopt);
  EXPECT_EQ(out.text, "_L0001:\n\tnop\n\tbra _L0001\n");
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 1, 4};
  EXPECT_EQ(out.line_addresses, addresses);
}

TEST(LabelStrip, KeptNamesAreNeverStripped) {
  // Program symbols and user labels are handed in lower-cased.
  const std::unordered_set<std::string> kept = {"_l00012abc"};
  const auto out =
      strip_unreferenced_auto_labels(untracked("_L00012ABC:\n_L00012ABD:\n\trts\n"), kept, std::nullopt);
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

  const auto out = strip_unreferenced_auto_labels(w, {}, std::nullopt);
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

  const auto out = strip_unreferenced_auto_labels(std::move(w), {}, std::nullopt);
  EXPECT_EQ(out.text, "_L00010000:\n\tnop\n\tbra _L00010000\n");
  const std::vector<std::optional<std::uint32_t>> addresses = {std::nullopt, 0x10000, 0x10002};
  EXPECT_EQ(out.line_addresses, addresses);
  EXPECT_EQ(out.pending_address, std::nullopt);
  EXPECT_TRUE(out.track_addresses);
}

TEST(LabelStrip, RewrittenListingEndsLinesWithBareNewlines) {
  EXPECT_EQ(strip_unreferenced_auto_labels(untracked("_L1234:\r\n\tnop\r\n"), {}, std::nullopt).text,
            "\tnop\n");
  EXPECT_EQ(strip_unreferenced_auto_labels(untracked("_L1234:\n\tnop"), {}, std::nullopt).text,
            "\tnop\n");
  // Lines after a stripped one move down over it, each shorter by its
  // carriage return, and the last gains its line end.
  EXPECT_EQ(strip_unreferenced_auto_labels(
                untracked("_L0001:\r\n\tnop\r\n_L0002:\r\n_L0003:\r\n\tbra _L0001\r\n\r\n\trts"), {},
                std::nullopt)
                .text,
            "_L0001:\n\tnop\n\tbra _L0001\n\n\trts\n");
  // Nothing stripped: not even the line ends change.
  EXPECT_EQ(strip_unreferenced_auto_labels(untracked("_L1234:\r\n\tbra _L1234"), {}, std::nullopt)
                .text,
            "_L1234:\r\n\tbra _L1234");
}

TEST(LabelStrip, UntrackedRewriteRecordsNoAddresses) {
  const auto out = strip_unreferenced_auto_labels(untracked("_L1234:\n\tnop\n"), {}, std::nullopt);
  EXPECT_FALSE(out.track_addresses);
  EXPECT_TRUE(out.line_addresses.empty());
}

TEST(LabelStrip, WhiteSpaceTrimmingToleratesInvalidUtf8) {
  // A stray byte is not white space: the line is no definition of _L1234.
  EXPECT_EQ(strip_unreferenced_auto_labels(untracked("\xA0_L1234:\n"), {}, std::nullopt).text,
            "\xA0_L1234:\n");
  // A no-break space is.
  EXPECT_EQ(strip_unreferenced_auto_labels(untracked("\xC2\xA0_L1234:\n\trts\n"), {}, std::nullopt)
                .text,
            "\trts\n");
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
    EXPECT_EQ(strip_unreferenced_auto_labels(untracked(c.listing), {}, std::nullopt).text, c.stripped)
        << c.listing;
  }
}

}  // namespace
}  // namespace zuviz
