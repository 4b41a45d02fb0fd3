/*
 * Compares the registered packer versions with a hand-written table of what each should answer
 * about itself. Each row is looked up by its format name, and the version found is asked for its
 * aliases, capabilities, options, modes and claims. A row can leave some answers open, in which
 * case that check is skipped. A last group of checks expects the same neutral answer from each
 * version in the table. Adding or changing a version means changing its row, and the row count, in
 * step.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

// The expected text of one option. All three strings are compared exactly, so a change of wording
// in a help text fails the test too.
struct Spec {
  std::string_view key;
  std::string_view help;
  std::string_view default_value;
};

// The mode help exists in several wordings that differ by a few words. They are kept as separate
// lists because the versions really answer with different texts; merging them would break rows.
const std::vector<Spec> kSpec1 = {{"mode", "Container to pack: data (default), prg", "data"}};
// Shared by both pmc rows. The 2_0 row still expects the mode option, although its supported modes
// are data alone.
const std::vector<Spec> kSpec2 = {{"mode", "Container to pack: data (default) or prg (PMC 1.0 only)", "data"}};
const std::vector<Spec> kSpec3 = {{"mode", "Container to pack: data (default) or prg", "data"}};
const std::vector<Spec> kSpec4 = {{"mode", "Container to pack: data, prg", "data"}};
const std::vector<Spec> kSpec5 = {{"mode", "Container to pack: data, prg", "data"},
                                  {"level", "Compression level (1=fast greedy, 9=optimal parse)", "9"}};
// Differs from kSpec5 in the default level, 5 instead of 9, and in the help for level 1.
const std::vector<Spec> kSpec6 = {{"mode", "Container to pack: data, prg", "data"},
                                  {"level", "Compression level (1=fast, 9=optimal parse)", "5"}};
// Demands that a version has no options at all. This is not the same as a null `specs` pointer,
// which skips the check.
const std::vector<Spec> kNone = {};

// The expected supported_modes(): `data` means exactly that one mode, `data_prg` means data and
// then PRG, and `own` leaves the answer unchecked.
enum class Modes { own, data, data_prg };
// The expected mode_support(): `all` wants both of its values true for data and PRG, `data_only`
// wants both false for PRG, and `own` skips the check.
enum class ModeClaims { own, all, data_only };

using P = ProvenanceClass;

// One row of the version table as the documentation of the tool family
// gives it; an empty optional stands for a value that the version's own
// format documents.
struct Row {
  // Family and version joined by '@'. The part after the '@' must equal version_id(), so
  // "thunder@2" expects "2" even though its first alias is "2.0".
  std::string_view format;
  // Compared in order and in full, except for one row treated separately in the test.
  std::vector<std::string_view> aliases;
  // Four digits in the order that caps_text writes them.
  std::string_view caps;  // "" for the format's own
  P provenance;
  const std::vector<Spec>* specs;  // nullptr for the format's own
  Modes modes;
  // Compared with claimed_modes(), which is separate from mode_support(): the mpack 1_3 row
  // expects no claims and yet full support in both modes.
  std::optional<ClaimedModes> claims;
  ModeClaims mode_claims;
  // This and the flags below are checked for each row, also for rows that leave other answers
  // open. The defaults describe the usual version, so a row spells out values only as far as the
  // last one that differs.
  bool has_artifact = true;
  // Compared with aux_flag().
  bool extra_flag = false;
  bool shape_match_only = false;
  // Compared with optimal_in_mode() for data. The PRG answer has no field, because it is expected
  // to be false throughout the table.
  bool mode_flag_data = false;
};

constexpr ClaimedModes kBoth{true, true};
constexpr ClaimedModes kDataClaim{true, false};
// The three rows with this value also expect has_artifact() to be false.
constexpr ClaimedModes kNoClaim{false, false};

// Built on the first call and kept for the whole run. The rows hold pointers to the option lists
// above and views of string literals, all of which live as long as the program.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"powerpacker@2_0", {"2.0", "20", "pp20", "pp", "powerpacker"},
       "1111", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"dek@1_0", {"1.0", "1", "dek", "dek!"},
       "1111", P::experimental, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"pfc@3_2", {"3.2", "32", "pfc", "crunch"},
       "1110", P::verified, &kNone, Modes::data, kDataClaim, ModeClaims::data_only},
      {"pfc@3_3", {"3.3", "33"}, "1110", P::verified, &kNone, Modes::data, kDataClaim, ModeClaims::data_only},
      {"pmc@1_0", {"1.0", "10", "sfhd", "pmc1"}, "1111", P::verified, &kSpec2, Modes::data_prg, kBoth, ModeClaims::all},
      {"pmc@2_0", {"2.0", "20", "sfcd", "pmc2"},
       "1110", P::verified, &kSpec2, Modes::data, kDataClaim, ModeClaims::data_only},
      {"rnc@1_0", {"1.0", "1", "rnc1", "m1"}, "1111", P::verified, &kSpec1, Modes::data_prg, kBoth, ModeClaims::all},
      {"rnc@2_0", {"2.0", "2", "rnc2", "m2"}, "1111", P::verified, &kSpec1, Modes::data_prg, kBoth, ModeClaims::all},
      {"blax@1_0", {"1.0", "1", "blax"},
       "1110", P::experimental, &kNone, Modes::data, kDataClaim, ModeClaims::data_only},
      {"mpack@1_3", {"1.3", "13", "v1.3"},
       "1111", P::experimental, &kSpec3, Modes::data_prg, kNoClaim, ModeClaims::all, false},
      {"mpack@1_7", {"1.7", "17", "v1.7"},
       "1111", P::experimental, &kSpec3, Modes::data_prg, kNoClaim, ModeClaims::all, false},
      {"mpack@1_9", {"1.9", "19", "v1.9"}, "1111", P::verified, &kSpec3, Modes::data_prg, kBoth, ModeClaims::all},
      {"titan@1_0", {"1.0", "1", "tpak", "titn"},
       "1110", P::experimental, &kNone, Modes::data, kDataClaim, ModeClaims::data_only},
      {"toxic@3_0", {"3.0", "3", "toxic30", "v3.0"},
       "", P::verified, &kNone, Modes::own, std::nullopt, ModeClaims::own},
      {"gollum@2_80", {"2.80", "280"}, "1111", P::verified, &kSpec1, Modes::data_prg, kBoth, ModeClaims::all},
      {"gollum@2_81", {"2.81", "281", "gollum", "golm"},
       "1111", P::verified, &kSpec1, Modes::data_prg, kBoth, ModeClaims::all},
      {"mbpack@1_0", {"1.0", "10", "mbpack", "mb"},
       "1111", P::verified, &kSpec1, Modes::data_prg, kBoth, ModeClaims::all, true, false, true},
      {"thunder@1_0", {"1.0", "1", "10", "v1", "v1.0"},
       "1111", P::verified, &kSpec3, Modes::data_prg, kBoth, ModeClaims::all},
      {"thunder@1_1", {"1.1", "11", "v1.1"},
       "", P::experimental, &kSpec3, Modes::own, kNoClaim, ModeClaims::own, false},
      {"thunder@2", {"2.0", "20", "v2", "v2.0"}, "1111", P::verified, &kSpec3, Modes::data_prg, kBoth, ModeClaims::all},
      {"crack_art@1_0", {"1", "1.0", "ca1", "ca"},
       "1110", P::verified, &kNone, Modes::data, kDataClaim, ModeClaims::data_only},
      {"doynamite@1_0", {"1.0", "1", "doyn", "v1.0"},
       "1110", P::experimental, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"happy@1_5", {"1.5", "15"}, "1111", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"speed3@2_0", {"2.0", "20", "2_00", "sp2"},
       "1110", P::verified, nullptr, Modes::data, kDataClaim, ModeClaims::data_only},
      {"speed3@3_0", {"3.0", "30"},
       "1111", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all, true, false, false, true},
      {"fourpak@1_0", {"1.0", "10", "4pak", "fourpak", "4p"},
       "1111", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all, true, true},
      {"speedpak@1_0", {"1.0", "10", "speedpak", "speedpacker", "sp10"},
       "1111", P::experimental, &kSpec4, Modes::data_prg, kBoth, ModeClaims::all},
      {"pack2@2_0", {"2.0", "20", "pack2", "nqc"},
       "1111", P::verified, &kSpec4, Modes::data_prg, kBoth, ModeClaims::all},
      {"vq@speed", {"1_0_speed", "fast", "vq-speed", "speed", "vqsp"},
       "1110", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"vq@size", {"1_0_size", "vqsz", "vq-size", "size", "sz", "optimal"},
       "1110", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"zx7@1_0", {"1.0", "1", "zx70", "v1.0"},
       "1110", P::experimental, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"qpac@3_0", {"3.0", "3", "qp3", "v3.0"},
       "1111", P::experimental, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"escape@2_0", {"2.0", "2", "escape20", "v2.0"},
       "1111", P::experimental, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"acrunchy@1_0", {"1.0", "10", "acrunchy", "aquarium", "aqc"},
       "1110", P::verified, nullptr, Modes::data, kDataClaim, ModeClaims::data_only},
      {"copylock@1_0", {"1.0", "1", "compact"},
       "1110", P::verified, nullptr, Modes::data, kDataClaim, ModeClaims::data_only},
      {"zx0@1_0", {"1.0", "1", "zx01", "v1.0"}, "1111", P::verified, &kSpec5, Modes::data_prg, kBoth, ModeClaims::all},
      {"lzsa@1_0", {"1.0", "1", "lzsa1", "v1.0"},
       "1111", P::verified, &kSpec5, Modes::data_prg, kBoth, ModeClaims::all},
      {"lzsa@2_0", {"2.0", "2", "lzsa2", "v2.0"},
       "1111", P::verified, &kSpec5, Modes::data_prg, kBoth, ModeClaims::all},
      {"upkr@1_0", {"1.0", "1", "v1.0", "upkr1"},
       "1111", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
      {"exomizer@3_0", {"3.0", "3", "v3.0", "exo3"},
       "1110", P::verified, &kSpec6, Modes::data_prg, kBoth, ModeClaims::all},
      {"cranker@1_0", {"1.0", "1", "v1.0", "lzo1x"},
       "1110", P::verified, &kSpec6, Modes::data_prg, kBoth, ModeClaims::all},
      {"lpacker@1_0", {"1.0", "1", "v1.0", "deflate"},
       "1110", P::verified, nullptr, Modes::data_prg, kBoth, ModeClaims::all},
  };
  return r;
}

// Writes b0 first, so "1110" means that b0, b1 and b2 are set and b3 is not. A mismatch then
// prints as two short strings.
std::string caps_text(VersionCapabilities c) {
  std::string s;
  for (const bool b : {c.b0, c.b1, c.b2, c.b3}) s += b ? '1' : '0';
  return s;
}

TEST(VersionTable, DescribedVersionsAnswerTheirRows) {
  // Catches a row that was dropped or added by accident, which the loop alone would not notice.
  ASSERT_EQ(rows().size(), 42u);
  for (const Row& row : rows()) {
    // Names the row in each failure message of this pass, as the checks below do not print it
    // themselves.
    SCOPED_TRACE(std::string(row.format));
    auto found = lookup_packer_version(row.format);
    // A failed lookup ends the whole test, so the rows after it are not checked in that run.
    ASSERT_TRUE(found) << found.error().debug();
    const PackerVersion& v = *found->version;
    EXPECT_EQ(row.format.substr(row.format.find('@') + 1), v.version_id());
    const std::span<const std::string_view> aliases = v.aliases();
    // The third Copylock alias is left out of the documentation; the
    // others are answered in full.
    if (row.format == "copylock@1_0") {
      // Makes `begin() + 3` valid below. The row lists three aliases, and further ones are allowed
      // to follow them.
      ASSERT_GE(aliases.size(), row.aliases.size());
      EXPECT_EQ(std::vector<std::string_view>(aliases.begin(), aliases.begin() + 3), row.aliases);
    } else {
      EXPECT_EQ(std::vector<std::string_view>(aliases.begin(), aliases.end()), row.aliases);
    }
    if (!row.caps.empty()) {
      EXPECT_EQ(caps_text(v.capabilities()), row.caps);
    }
    EXPECT_EQ(v.provenance(), row.provenance);
    if (row.specs != nullptr) {
      const auto specs = v.option_specs();
      // Has to be fatal, because the loop indexes both lists with the same `i`.
      ASSERT_EQ(specs.size(), row.specs->size());
      for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(specs[i].key, (*row.specs)[i].key);
        EXPECT_EQ(specs[i].help, (*row.specs)[i].help);
        EXPECT_EQ(specs[i].default_value, (*row.specs)[i].default_value);
      }
    }
    const auto modes = v.supported_modes();
    // Modes::own matches neither this test nor the next one, so such a row says nothing about the
    // modes.
    if (row.modes == Modes::data) {
      EXPECT_EQ(std::vector<PackMode>(modes.begin(), modes.end()), std::vector{PackMode::data});
    }
    if (row.modes == Modes::data_prg) {
      // The order counts as well: data has to come before PRG.
      EXPECT_EQ(std::vector<PackMode>(modes.begin(), modes.end()), (std::vector{PackMode::data, PackMode::prg}));
    }
    if (row.claims) {
      EXPECT_EQ(v.claimed_modes(), *row.claims);
    }
    if (row.mode_claims != ModeClaims::own) {
      EXPECT_EQ(v.mode_support(PackMode::data), (ModeSupport{true, true}));
      const bool prg = row.mode_claims == ModeClaims::all;
      EXPECT_EQ(v.mode_support(PackMode::prg), (ModeSupport{prg, prg}));
    }
    EXPECT_EQ(v.has_artifact(), row.has_artifact);
    EXPECT_EQ(v.aux_flag(), row.extra_flag);
    // Expected to be 0 even for the row whose aux_flag() is true.
    EXPECT_EQ(v.aux_value(), 0u);
    EXPECT_EQ(v.shape_match_only(), row.shape_match_only);
    EXPECT_EQ(v.optimal_in_mode(PackMode::data), row.mode_flag_data);
    EXPECT_FALSE(v.optimal_in_mode(PackMode::prg));
    // No version in this table adds labels or remarks of its own in either mode.
    for (const PackMode m : {PackMode::data, PackMode::prg}) {
      EXPECT_TRUE(v.mode_labels(m).empty());
      EXPECT_TRUE(v.mode_remarks(m).empty());
    }
    // The arguments are arbitrary short buffers; the versions in the table are expected to have no
    // notes for them.
    EXPECT_TRUE(v.post_depack_notes(ByteVec{1, 2, 3}, ByteVec{4}).empty());
  }
}

}  // namespace
}  // namespace vq::pack
