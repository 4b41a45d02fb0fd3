// The one matching rule of the library signatures (masked bytes, masks
// shorter than their pattern, lengths, families, tables and short code),
// the order in which the signature index yields ties, and lookups by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crt/lib_signatures.hpp"

namespace zuviz {
namespace {

using SigBytes = std::vector<std::uint8_t>;
using SigNames = std::vector<std::string>;

LibrarySignature lsig(std::string name, SigBytes pattern, SigBytes mask, std::size_t min_length = 0,
                      SignatureFamily family = SignatureFamily::CLibrary, std::string category = "routine") {
  LibrarySignature s;
  s.name = std::move(name);
  s.family = family;
  s.pattern = std::move(pattern);
  s.mask = std::move(mask);
  s.min_length = min_length;
  s.category = std::move(category);
  return s;
}

SigNames lsig_names(const std::vector<const LibrarySignature*>& found) {
  SigNames out;
  for (const LibrarySignature* s : found) out.push_back(s->name);
  return out;
}

std::string lsig_name(const LibrarySignature* s) { return s == nullptr ? "-" : s->name; }

TEST(SignatureMatching, MasksLengthsAndFamilies) {
  const SigBytes full(4, 0xFF);
  const std::vector<LibrarySignature> table = {
      // move.w #$40,d0 with the low nibble of the immediate left open
      lsig("nibble", {0x30, 0x3C, 0x00, 0x40}, {0xFF, 0xFF, 0xFF, 0xF0}),
      // move.l d16(a7),d1: any second byte; the mask stops short of the
      // displacement, which must match whole
      lsig("short_mask", {0x22, 0x6F, 0x00, 0x08}, {0xFF, 0x00}),
      lsig("needs_eight", {0x41, 0xFA, 0x00, 0x10}, full, 8),
      lsig("long_pattern", {0x48, 0x7A, 0x00, 0x02, 0x4E, 0x75}, SigBytes(6, 0xFF)),
      lsig("gfa_only", {0x2F, 0x0E, 0x4E, 0x56}, full, 0, SignatureFamily::GfaBasic),
      lsig("c_only", {0x2F, 0x0E, 0x4E, 0x57}, full),
  };
  struct Case {
    SigBytes code;
    bool c_libraries;
    bool gfa;
    const char* expected;
  };
  const Case cases[] = {
      {{0x30, 0x3C, 0x00, 0x4F}, true, false, "nibble"},  // the open nibble differs
      {{0x30, 0x3C, 0x00, 0x50}, true, false, "-"},       // a fixed bit differs
      {{0x22, 0x99, 0x00, 0x08}, true, false, "short_mask"},
      {{0x22, 0x6F, 0x00, 0x09}, true, false, "-"},  // bytes past the mask count as fixed
      {{0x41, 0xFA, 0x00, 0x10, 0, 0, 0}, true, false, "-"},  // shorter than the entry's minimum
      {{0x41, 0xFA, 0x00, 0x10, 0, 0, 0, 0}, true, false, "needs_eight"},
      {{0x48, 0x7A, 0x00, 0x02, 0x4E}, true, false, "-"},  // shorter than the pattern
      {{0x48, 0x7A, 0x00, 0x02, 0x4E, 0x75}, true, false, "long_pattern"},
      {{0x2F, 0x0E, 0x4E, 0x56}, true, false, "-"},
      {{0x2F, 0x0E, 0x4E, 0x56}, false, true, "gfa_only"},
      {{0x2F, 0x0E, 0x4E, 0x57}, false, true, "-"},
      {{0x2F, 0x0E, 0x4E, 0x57}, true, true, "c_only"},
  };
  for (const Case& c : cases) {
    const std::string label = c.expected + std::string(" @") + std::to_string(c.code.size());
    EXPECT_EQ(lsig_name(match_library_signature(c.code, c.c_libraries, c.gfa, table)), c.expected) << label;
    const SigNames expected_list = std::string(c.expected) == "-" ? SigNames{} : SigNames{c.expected};
    EXPECT_EQ(lsig_names(collect_longest_signature_matches(c.code, c.c_libraries, c.gfa, table)), expected_list)
        << label;
  }
}

TEST(SignatureMatching, TiesComeInIndexOrderAndTablesOrShortCodeNeverMatch) {
  const std::vector<LibrarySignature> table = {
      // link An,#-8 for any An: its first word is not fixed, so the index
      // keeps it apart from the entries it files under their first word
      lsig("frame_any", {0x4E, 0x56, 0xFF, 0xF8}, {0xFF, 0xF8, 0xFF, 0xFF}),
      lsig("link_only", {0x4E, 0x56}, {0xFF, 0xFF}),
      lsig("frame_a6", {0x4E, 0x56, 0xFF, 0xF8}, {0xFF, 0xFF, 0xFF, 0xFF}),
      lsig("frame_table", {0x4E, 0x56, 0xFF, 0xF8, 0x00, 0x00}, SigBytes(6, 0xFF), 0, SignatureFamily::CLibrary,
           "data"),
      lsig("gfa_frame", {0x4E, 0x56, 0xFF, 0xF8}, {0xFF, 0xFF, 0xFF, 0xFF}, 0, SignatureFamily::GfaBasic),
      lsig("empty", {}, {}),
  };
  const SigBytes link_a6 = {0x4E, 0x56, 0xFF, 0xF8, 0x00, 0x00};
  // Two routines at the greatest length: the list keeps both, the indexed
  // one first; the single match names neither. The longer table entry
  // never counts.
  EXPECT_EQ(lsig_names(collect_longest_signature_matches(link_a6, true, false, table)),
            (SigNames{"frame_a6", "frame_any"}));
  EXPECT_EQ(lsig_names(collect_longest_signature_matches(link_a6, true, true, table)),
            (SigNames{"frame_a6", "gfa_frame", "frame_any"}));
  EXPECT_EQ(match_library_signature(link_a6, true, false, table), nullptr);
  EXPECT_EQ(library_family_at(link_a6, table), std::nullopt);  // C and GFA-BASIC tie

  const SigBytes link_a5 = {0x4E, 0x55, 0xFF, 0xF8};
  EXPECT_EQ(lsig_names(collect_longest_signature_matches(link_a5, true, true, table)), (SigNames{"frame_any"}));
  EXPECT_EQ(lsig_name(match_library_signature(link_a5, true, true, table)), "frame_any");

  // Three bytes match no entry, not even the two-byte one; nor does code
  // that only the entry without pattern would fit.
  const SigBytes three = {0x4E, 0x56, 0xFF};
  EXPECT_TRUE(collect_longest_signature_matches(three, true, true, table).empty());
  EXPECT_EQ(match_library_signature(three, true, true, table), nullptr);
  EXPECT_EQ(library_family_at(three, table), std::nullopt);
  EXPECT_EQ(match_library_signature(SigBytes{0x12, 0x34, 0x56, 0x78}, true, true, table), nullptr);
  const SigBytes link_only = {0x4E, 0x56, 0x00, 0x00};
  EXPECT_EQ(lsig_name(match_library_signature(link_only, true, true, table)), "link_only");

  // The index walks the same candidates however often it is asked.
  const SignatureIndex index(table);
  EXPECT_EQ(lsig_names(collect_longest_signature_matches(link_a6, true, false, index)),
            (SigNames{"frame_a6", "frame_any"}));
  const SignatureCandidates candidates = index.candidates(link_a6);
  EXPECT_EQ(candidates.indexed.size(), 4u);    // link_only, frame_a6, frame_table, gfa_frame
  EXPECT_EQ(candidates.unindexed.size(), 2u);  // frame_any, empty
  EXPECT_TRUE(index.candidates(SigBytes{0x4E}).indexed.empty());
}

TEST(SignatureMatching, NamesWithoutLeadingUnderscores) {
  const std::vector<LibrarySignature> table = {
      lsig("@open", {0x4E, 0x75}, {}),  lsig("open", {0x4E, 0x75}, {}),   lsig("@close", {0x4E, 0x75}, {}),
      lsig("__strcpy", {0x4E, 0x75}, {}), lsig("strlen", {0x4E, 0x75}, {}), lsig("_strlen", {0x4E, 0x75}, {}),
      lsig("GFA_HIDEM", {0x4E, 0x75}, {}, 0, SignatureFamily::GfaBasic),
  };
  struct Case {
    const char* name;
    int expected;  // index into the table, -1 for none
  };
  const Case cases[] = {
      {"@open", 1},     // without the "@" first
      {"@close", 2},    // then with it
      {"open", 1},      {"close", -1},  // only a name with "@" tries the "@" form
      {"_strcpy", 3},   {"strcpy", 3},  {"___strcpy", 3}, {"@_strcpy", 3},
      {"_strlen", 4},   // of two entries that read alike, the first
      {"@strlen", 4},   {"GFA_HIDEM", 6}, {"_GFA_HIDEM", 6},
      {"", -1},         {"_", -1},      {"@", -1},        {"strle", -1},
  };
  for (const Case& c : cases) {
    const LibrarySignature* found = find_library_signature_by_name(c.name, table);
    EXPECT_EQ(found, c.expected < 0 ? nullptr : &table[static_cast<std::size_t>(c.expected)]) << c.name;
  }
}

}  // namespace
}  // namespace zuviz
