/*
 * Runs detection, single-layer unpacking and recursive unpacking against made-up packer families
 * whose answers each test sets itself. A family's detect gives hits, the hits become candidates,
 * identify reads a declared length, and a trial depack gives the bytes by which candidates are
 * compared. The fake versions count their calls and keep the settings they were given, so the
 * tests can check which candidates were tried as well as the result. A family set is built from
 * the registry after its families are added, and the registry has to outlive it because the set
 * leads back to those fakes. The last tests cover the rewording of ambiguity texts and the SHA-256
 * digests that the layer records carry.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/registry/fake_packers.hpp"
#include <fmt/format.h>

#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

using testing::FakeFamily;
using testing::FakeVersion;

// Hits and families take their ids as string views, so the ids are kept in static storage. The
// position in this array is the position in the registry, which is why an expected text can name
// f03 for the fourth family added.
constexpr std::array<std::string_view, 20> kIds = {"f00", "f01", "f02", "f03", "f04", "f05", "f06",
                                                   "f07", "f08", "f09", "f10", "f11", "f12", "f13",
                                                   "f14", "f15", "f16", "f17", "f18", "f19"};

ByteVec bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// A registry of made-up families, one version "1" each, in the order made.
struct Registry {
  // A deque keeps references to its elements valid when more are added at the end. That matters
  // here: add() hands out a reference to the version, each family holds the address of its
  // version, and list holds the addresses of the families. A vector could move them all on growth.
  std::deque<FakeVersion> versions;
  std::deque<FakeFamily> families;
  std::vector<const PackerFamily*> list;
  std::size_t not_available = 0;

  // A family whose detect gives one hit of `strength` on every input.
  FakeVersion& add(std::uint8_t strength = 0) {
    // The id is read before the family is added, so the size is still the index of the new one:
    // the first call gets f00. More than 20 families make at() throw.
    const std::string_view id = kIds.at(families.size());
    FakeVersion& v = versions.emplace_back("1", std::vector<std::string_view>{"one"});
    FakeFamily& f = families.emplace_back(id, "Fake", std::vector<const PackerVersion*>{&v}, "1");
    // Tests that need other hits replace this function after add(). The id can be captured as a
    // view because its characters are static.
    f.on_detect = [id, strength](ByteSpan) { return std::vector<DetectHit>{DetectHit{id, std::nullopt, 0, strength}}; };
    list.push_back(&f);
    return v;
  }
  // Reads list and not_available at the time of the call, so a test that adds a family or changes
  // the count afterwards calls it again.
  FamilySet set() const { return FamilySet(list, not_available); }
};

PackResult<ByteVec> decodes_to(std::string_view s) { return bytes(s); }
PackError corrupt(std::string_view why) { return pack_errors::CorruptInput{0, std::string(why)}; }
// An empty optional stands for a header that does not tell the unpacked length, which the layer
// code treats differently from a declared length of 0.
PackResult<PackMetadata> declares(std::optional<std::uint64_t> unpacked) {
  return PackMetadata{.unpacked_len = unpacked, .version = "1"};
}

// Four hits go in and three candidates come out. The first family gives one, and the second gives
// three, of which the one naming version "9" is dropped because the family has no such version.
// The alias "one" and the hit without a version both resolve to the family's single version, and
// the detail values 5 and 7 show that the order of the hits is kept.
TEST(DetectCandidates, ResolveHitsToVersionsInRegistryOrder) {
  Registry r;
  r.add();
  FakeVersion& second = r.add();
  // A hit naming an alias, one naming no version of the family, one without a version.
  r.families[1].on_detect = [](ByteSpan) {
    return std::vector<DetectHit>{{"f01", "one", 5, 0}, {"f01", "9", 6, 0}, {"f01", std::nullopt, 7, 1}};
  };
  const FamilySet set = r.set();
  auto c = detail::detect_candidates(set, bytes("x"));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ((*c)[0].family->family_id(), "f00");
  EXPECT_EQ((*c)[1].version, &second);
  EXPECT_EQ((*c)[1].hit.detail, 5u);
  EXPECT_EQ((*c)[2].hit.detail, 7u);
  EXPECT_EQ((*c)[2].version, &second);
}

TEST(DetectCandidates, NothingRecognisedSaysWhetherFamiliesWereMissing) {
  Registry r;
  r.add().on_identify = [](ByteSpan) { return declares(1); };
  // An empty list of hits leaves no candidate, whatever the identify function above would answer.
  r.families[0].on_detect = [](ByteSpan) { return std::vector<DetectHit>{}; };
  struct Case {
    std::size_t not_available;
    std::string_view text;
  };
  // The count decides the wording: 0 adds nothing, 1 takes the singular, and 78 takes the plural.
  for (const Case& c : {Case{0, "unknown or unsupported packer format"},
                        Case{1, "unknown or unsupported packer format (1 packer family is not available yet)"},
                        Case{78, "unknown or unsupported packer format (78 packer families are not available yet)"}}) {
    r.not_available = c.not_available;
    const FamilySet set = r.set();
    auto got = detail::detect_candidates(set, bytes("plain"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.text);
    // Unpacking without a named format has to report the same text as detection alone.
    auto layer = detail::unpack_with_format(set, bytes("plain"), std::nullopt, UnpackSettings{});
    ASSERT_FALSE(layer);
    EXPECT_EQ(layer.error().message(), c.text);
  }
}

TEST(UnpackLayer, CandidateCountAgainstTheCap) {
  // The cap of 16 is inclusive. Sixteen candidates are all identified and tried, while seventeen
  // are refused as a whole before a single identify call, not cut down to the first sixteen.
  for (std::size_t n : {16u, 17u}) {
    Registry r;
    for (std::size_t i = 0; i < n; ++i) {
      FakeVersion& v = r.add();
      // The short declared length keeps the decode budget from ending the search early: 16 trials
      // are charged 1600 bytes in total. With no declared length the budget would run out after
      // two.
      v.on_identify = [](ByteSpan) { return declares(100); };
      v.on_depack = [](ByteSpan, const UnpackSettings&) { return PackResult<ByteVec>(std::unexpected(corrupt("bad"))); };
    }
    const FamilySet set = r.set();
    auto got = detail::detect_and_unpack_layer(set, bytes("x"), UnpackSettings{}, 16, kLayerDecodeBudget);
    ASSERT_FALSE(got);
    int identified = 0;
    int tried = 0;
    // The loop variable is const, so calls has to be usable through a const reference; a name that
    // was never counted reads as 0.
    for (const FakeVersion& v : r.versions) {
      identified += v.calls["identify"];
      tried += v.calls["depack_detected"];
    }
    if (n == 17) {
      EXPECT_EQ(got.error().message(),
                "ambiguous format: multiple packers matched (17 candidates exceed validation budget 16; select --format)");
      EXPECT_EQ(identified, 0);
      EXPECT_EQ(tried, 0);
    } else {
      // The damaged stream's error names the family whose decoder met it.
      EXPECT_EQ(got.error(), corrupt("Fake data: bad"));
      EXPECT_EQ(identified, 16);
      EXPECT_EQ(tried, 16);
    }
  }
}

// Each row lists candidates in registry order and gives the result plus the number of trials per
// candidate. Strength 0 is the firmest hit and 2 the most tentative. A failed identify rules out
// the trial. Different bytes from unequal strengths go to the firmer reading, different bytes from
// equal strengths end the search with an error, and equal bytes count as one answer. The trial
// counts matter as much as the result, since they show where the search stopped.
TEST(UnpackLayer, OutcomeOfTheCandidates) {
  struct Cand {
    std::uint8_t strength;
    PackResult<PackMetadata> identify;
    PackResult<ByteVec> depack;
    // Marks a version whose successful decode proves little, because nothing in the data confirms
    // the format. Such a decode gives way to a real success and, standing alone, becomes an
    // ambiguity error.
    bool shape_only = false;
  };
  struct Case {
    std::string_view name;
    std::vector<Cand> cands;
    PackResult<std::string> expected;  // the output, or the error
    std::vector<int> trials;           // depack calls per candidate
  };
  // Without a declared length a trial is charged the full 64 MiB, so only two such candidates fit
  // into the budget. Rows that need a third or fourth trial use the 4-byte length below instead.
  const auto ok = declares(std::nullopt);
  const auto small = declares(4);
  // In the row of the weaker tie, strengths 1, 1 and 0 decode to a, b and c. The second trial
  // already meets an equal with other bytes, so the search ends there and the firm third candidate
  // is not tried. In the row where two agree and a third differs, f00 stays the held reading after
  // f01 gives the same x, so the error names f00 and f02. Failures are kept by strength too: a
  // firm one is reported in preference to a weak one, and tentative ones alone end as an unknown
  // format.
  const Case cases[] = {
      {"one decodes", {{0, ok, decodes_to("out")}}, std::string("out"), {1}},
      {"two equally firm decode to different bytes: the earlier is named first and the search stops",
       {{0, ok, decodes_to("a")}, {0, ok, decodes_to("b")}, {0, ok, decodes_to("c")}},
       std::unexpected(PackError(pack_errors::AmbiguousFormat{
           "f00@1 and f01@1 both decode this input, to different bytes; zu-viz cannot choose between them"})),
       {1, 1, 0}},
      // Readings to different bytes on an unequal footing: the firmer hit,
      // whose header checks fit, is the answer, wherever it stands.
      {"a firmer later reading wins", {{1, ok, decodes_to("a")}, {0, ok, decodes_to("b")}}, std::string("b"), {1, 1}},
      {"a weaker later reading loses",
       {{0, small, decodes_to("a")}, {2, small, decodes_to("b")}, {1, small, decodes_to("c")}}, std::string("a"),
       {1, 1, 1}},
      {"a tie among the weaker still names both",
       {{1, small, decodes_to("a")}, {1, small, decodes_to("b")}, {0, small, decodes_to("c")}},
       std::unexpected(PackError(pack_errors::AmbiguousFormat{
           "f00@1 and f01@1 both decode this input, to different bytes; zu-viz cannot choose between them"})),
       {1, 1, 0}},
      {"two decode to the same bytes: one answer", {{0, ok, decodes_to("same")}, {1, ok, decodes_to("same")}},
       std::string("same"), {1, 1}},
      // Declared lengths keep the budget for the later candidates.
      {"two agree, a third differs: the held one and the third are named",
       {{0, small, decodes_to("x")}, {0, small, decodes_to("x")}, {0, small, decodes_to("xy")},
        {0, small, decodes_to("z")}},
       std::unexpected(PackError(pack_errors::AmbiguousFormat{
           "f00@1 and f02@1 both decode this input, to different bytes; zu-viz cannot choose between them"})),
       {1, 1, 1, 0}},
      {"an agreeing decode after a failure and a shape match",
       {{0, std::unexpected(corrupt("no")), decodes_to("x")}, {2, small, decodes_to("s"), true},
        {0, small, decodes_to("out")}, {1, small, decodes_to("out")}},
       std::string("out"), {0, 1, 1, 1}},
      {"firm identify fails, weak trial fails: the firm error, naming its family",
       {{0, std::unexpected(corrupt("firm")), decodes_to("x")}, {1, ok, std::unexpected(corrupt("weak"))}},
       std::unexpected(corrupt("Fake data: firm")), {0, 1}},
      {"weak trial fails after a firm success: the success",
       {{0, ok, decodes_to("good")}, {1, ok, std::unexpected(corrupt("weak"))}}, std::string("good"), {1, 1}},
      {"only tentative failures: unknown format",
       {{2, std::unexpected(corrupt("t1")), decodes_to("x")}, {2, ok, std::unexpected(corrupt("t2"))}},
       std::unexpected(PackError(pack_errors::UnknownFormat{})), {0, 1}},
      {"a tentative shape match alone",
       {{2, ok, decodes_to("s"), true}},
       std::unexpected(PackError(pack_errors::AmbiguousFormat{
           "f00@1 decodes this input, but its identification is only a shape match and nothing verifies which format "
           "wrote it; select --format explicitly"})),
       {1}},
      {"a shape match beside a firm success", {{2, ok, decodes_to("s"), true}, {0, ok, decodes_to("firm")}},
       std::string("firm"), {1, 1}},
      {"a tentative decode that is not a shape match counts as a success",
       {{2, ok, decodes_to("t")}}, std::string("t"), {1}},
      {"a weak candidate declaring nothing to unpack is not tried",
       {{1, declares(0), decodes_to("w")}, {0, declares(0), decodes_to("f")}}, std::string("f"), {0, 1}},
  };
  for (const Case& c : cases) {
    Registry r;
    for (const Cand& cand : c.cands) {
      FakeVersion& v = r.add(cand.strength);
      // The result is copied into the function, so the fake can give the same answer on every
      // call.
      v.on_identify = [res = cand.identify](ByteSpan) { return res; };
      v.on_depack = [res = cand.depack](ByteSpan, const UnpackSettings&) { return res; };
      v.shape_only = cand.shape_only;
    }
    const FamilySet set = r.set();
    auto got = detail::detect_and_unpack_layer(set, bytes("in"), UnpackSettings{}, 16, kLayerDecodeBudget);
    if (c.expected) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().debug();
      EXPECT_EQ(std::string(got->output.begin(), got->output.end()), *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.expected.error()) << c.name << ": " << got.error().debug();
    }
    // A count of 0 is checked as strictly as a count of 1: it proves that the search ended, or the
    // candidate was ruled out, before its decoder ran.
    for (std::size_t i = 0; i < c.trials.size(); ++i) {
      EXPECT_EQ(r.versions[i].calls["depack_detected"], c.trials[i]) << c.name << " candidate " << i;
    }
  }
}

// The first candidate fails, so the layer has to take its family, version, detail and metadata
// from the second one. The detail value 40 is set only on the second family's hit, which shows
// that the hit travels with the decode.
TEST(UnpackLayer, TheDecodedLayerNamesTheCandidateThatDecoded) {
  Registry r;
  r.add().on_depack = [](ByteSpan, const UnpackSettings&) { return PackResult<ByteVec>(std::unexpected(corrupt("no"))); };
  FakeVersion& second = r.add();
  second.on_identify = [](ByteSpan) { return declares(3); };
  second.on_depack = [](ByteSpan, const UnpackSettings&) { return decodes_to("abc"); };
  r.families[1].on_detect = [](ByteSpan) { return std::vector<DetectHit>{{"f01", std::nullopt, 40, 0}}; };
  const FamilySet set = r.set();
  auto got = detail::detect_and_unpack_layer(set, bytes("in"), UnpackSettings{}, 16, kLayerDecodeBudget);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->family, "f01");
  EXPECT_EQ(got->version, "1");
  EXPECT_EQ(got->detail, 40u);
  EXPECT_EQ(got->metadata.unpacked_len, 3u);

  // A later candidate that gives the same bytes leaves the layer to the first.
  FakeVersion& third = r.add();
  third.on_identify = [](ByteSpan) { return declares(std::nullopt); };
  third.on_depack = [](ByteSpan, const UnpackSettings&) { return decodes_to("abc"); };
  const FamilySet with_third = r.set();
  auto agreed = detail::detect_and_unpack_layer(with_third, bytes("in"), UnpackSettings{}, 16, kLayerDecodeBudget);
  ASSERT_TRUE(agreed) << agreed.error().debug();
  EXPECT_EQ(agreed->family, "f01");
  EXPECT_EQ(agreed->detail, 40u);
  // The third candidate declares no length. A value of 3 here shows that its metadata did not
  // replace that of the candidate held first.
  EXPECT_EQ(agreed->metadata.unpacked_len, 3u);
  EXPECT_EQ(third.calls["depack_detected"], 1);
}

// Every depack here fails, so no success can end the search and only the budget decides who is
// tried. A trial is charged its declared length, or its full limit when nothing is declared. In
// the second row 1000 bytes and then 64 MiB are charged, which leaves the third trial a limit of
// 64 MiB less 1000 bytes. In the last row the first trial uses up the whole 1 GiB, so the second
// is skipped although it declares only 5 MiB.
TEST(UnpackLayer, TheBudgetIsChargedBeforeEachTrial) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> max_output;
    std::vector<std::optional<std::uint64_t>> declared;
    std::vector<std::optional<std::uint64_t>> trial_limits;  // none: not tried
  };
  const Case cases[] = {
      {"three declaring 64 MiB: two tried", std::nullopt, {64 * MiB, 64 * MiB, 64 * MiB}, {64 * MiB, 64 * MiB, std::nullopt}},
      {"small declared lengths leave room", std::nullopt, {1000, 64 * MiB, 2000}, {64 * MiB, 64 * MiB, 64 * MiB - 1000}},
      {"nothing declared: 64 MiB each", std::nullopt, {std::nullopt, std::nullopt, std::nullopt},
       {64 * MiB, 64 * MiB, std::nullopt}},
      {"1 GiB from the caller, declared smaller", 1024 * MiB, {5 * MiB, 5 * MiB}, {1024 * MiB, 1024 * MiB}},
      {"1 GiB from the caller, nothing declared: the budget is spent", 1024 * MiB, {std::nullopt, 5 * MiB},
       {1024 * MiB, std::nullopt}},
  };
  for (const Case& c : cases) {
    Registry r;
    for (auto d : c.declared) {
      FakeVersion& v = r.add();
      v.on_identify = [d](ByteSpan) { return declares(d); };
      v.on_depack = [](ByteSpan, const UnpackSettings&) { return PackResult<ByteVec>(std::unexpected(corrupt("x"))); };
    }
    const FamilySet set = r.set();
    (void)detail::detect_and_unpack_layer(set, bytes("in"), UnpackSettings{.max_output = c.max_output}, 16,
                                          kLayerDecodeBudget);
    for (std::size_t i = 0; i < c.declared.size(); ++i) {
      // Identify runs for a candidate even when the budget no longer allows its trial.
      EXPECT_EQ(r.versions[i].calls["identify"], 1) << c.name << " " << i;
      const auto& s = r.versions[i].depack_settings;
      if (!c.trial_limits[i]) {
        EXPECT_TRUE(s.empty()) << c.name << " " << i;
        continue;
      }
      ASSERT_EQ(s.size(), 1u) << c.name << " " << i;
      EXPECT_EQ(s[0].max_output, c.trial_limits[i]) << c.name << " " << i;
      // Candidates are compared by their bytes, so a trial has to keep its output.
      EXPECT_FALSE(s[0].discard_output);
    }
  }
}

// Only headers are read here, so the declared length decides whether a candidate counts. 0x4000000
// is 64 MiB, the largest length accepted, and one byte more drops the candidate. A length of 0 is
// accepted from a firm hit but not from a weak one. In the fifth row the oversized firm candidate
// drops out, which leaves the weak one as the single answer. In the last row strength settles
// nothing: a second usable header is already ambiguous, and the error names that second one, f01.
TEST(DetectSinglePacker, DeclaredLengthsAndAmbiguity) {
  struct Cand {
    std::uint8_t strength;
    std::optional<std::uint64_t> declared;
  };
  struct Case {
    std::vector<Cand> cands;
    // Empty means that detection has to succeed.
    std::optional<PackError> error;
  };
  const Case cases[] = {
      {{{0, 0x4000001}}, PackError(pack_errors::UnknownFormat{})},
      {{{0, 0x4000000}}, std::nullopt},
      {{{1, 0}}, PackError(pack_errors::UnknownFormat{})},
      {{{0, 0}}, std::nullopt},
      {{{0, 0x4000001}, {1, 12}}, std::nullopt},
      {{{0, 5}, {1, 6}, {0, 7}},
       PackError(pack_errors::AmbiguousFormat{"multiple parseable headers including f01@1; select --format"})},
  };
  for (const Case& c : cases) {
    Registry r;
    for (const Cand& cand : c.cands) r.add(cand.strength).on_identify = [d = cand.declared](ByteSpan) { return declares(d); };
    const FamilySet set = r.set();
    auto got = detail::detect_single_packer(set, bytes("in"));
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error) << got.error().debug();
    } else {
      ASSERT_TRUE(got) << got.error().debug();
    }
  }
}

// "W" + rest peels to rest; "S1" and "S2" turn into each other; "E" decodes to itself;
// "D" + rest is claimed by two families that decode it to different bytes (the
// rest, and the rest reversed); "A" + rest by two that both give the rest; "T" +
// rest only by a shape match.
struct LayeredRegistry : Registry {
  // The index in prefixes fixes the ids that the expected texts use: W is f00, S f01, E f02, D and
  // d are f03 and f04, the two A families f05 and f06, and T is f07. The small d is no input byte;
  // it marks the second family that claims inputs starting with D.
  LayeredRegistry() {
    auto prefixed = [](char c) {
      // The empty check has to come first, because a decoded layer can be empty and in[0] would
      // then read past its end.
      return [c](ByteSpan in) { return !in.empty() && in[0] == c; };
    };
    const char prefixes[] = {'W', 'S', 'E', 'D', 'd', 'A', 'A', 'T'};
    for (std::size_t i = 0; i < std::size(prefixes); ++i) {
      const char c = prefixes[i];
      FakeVersion& v = add(c == 'T' ? 2 : 0);
      v.shape_only = c == 'T';
      const std::string_view id = kIds[i];
      // Replaces the detect function that add() installed, which would claim every input and so
      // never let the recursion come to an end.
      families[i].on_detect = [id, c, hit = prefixed(c == 'd' ? 'D' : c)](ByteSpan in) {
        return hit(in) ? std::vector<DetectHit>{{id, std::nullopt, 0, c == 'T' ? std::uint8_t{2} : std::uint8_t{0}}}
                       : std::vector<DetectHit>{};
      };
      v.on_depack = [c](ByteSpan in, const UnpackSettings& s) -> PackResult<ByteVec> {
        ByteVec out;
        if (c == 'W' || c == 'D' || c == 'A' || c == 'T') out.assign(in.begin() + 1, in.end());
        // Stopping one short of rend() leaves out the first byte, the prefix. "Dxy" gives "yx"
        // here and "xy" in the other family. A rest that reads the same both ways, as in "Dx",
        // would make the two agree, so tests of a conflict need a rest like "xy".
        if (c == 'd') out.assign(in.rbegin(), in.rend() - 1);
        // "S1" becomes "S2" and any other input of this family becomes "S1", so the chain returns
        // to its start after two layers.
        if (c == 'S') out = bytes(in.size() > 1 && in[1] == '1' ? "S2" : "S1");
        if (c == 'E') out.assign(in.begin(), in.end());
        // The fake has to keep to the limit itself, since the test of the total output expects
        // this error with the size and the limit of the layer that went over.
        if (s.max_output && out.size() > *s.max_output) return std::unexpected(pack_errors::OutputTooLarge{out.size(), *s.max_output});
        return out;
      };
    }
  }
};

// An input that no family recognises is an error at the first layer but the normal end after at
// least one. A depth of 0 is the exception: "plain" comes back unchanged, yet "Wplain" fails
// because there is something left to peel. The same check applies at every depth limit: "WWWx"
// with depth 2 leaves "Wx", which is still recognised, so it fails, while depth 3 succeeds. "E"
// repeats after one layer and "S1" after two, and the cycle error carries that number. Two
// families agreeing on an A layer add one layer, not two.
TEST(UnpackRecursive, PeelsLayersAndStopsOnDepthAndRepetition) {
  struct Case {
    std::string_view input;
    std::uint64_t max_depth;
    PackResult<std::string> expected;
    std::size_t layers = 0;
  };
  // Nothing that the caller selects settles two different decodes; a shape
  // match could be settled by a format, but not inside the recursion.
  const std::string differ_text =
      "f03@1 and f04@1 both decode this input, to different bytes; zu-viz cannot choose between them";
  const std::string shape_text =
      "f07@1 decodes this input, but its identification is only a shape match and nothing verifies which format "
      "wrote it; select --format without --recursive explicitly";
  const Case cases[] = {
      {"plain", 0, std::string("plain"), 0},
      {"Wplain", 0, std::unexpected(PackError(pack_errors::DecodeDepthExceeded{0}))},
      {"plain", 1, std::unexpected(PackError(pack_errors::UnknownFormat{}))},
      {"Wplain", 1, std::string("plain"), 1},
      {"WWWx", 3, std::string("x"), 3},
      {"WWWx", 2, std::unexpected(PackError(pack_errors::DecodeDepthExceeded{2}))},
      {"WWWx", 8, std::string("x"), 3},
      {"E", 8, std::unexpected(PackError(pack_errors::DecodeCycle{1}))},
      {"S1", 8, std::unexpected(PackError(pack_errors::DecodeCycle{2}))},
      {"WDxy", 8, std::unexpected(PackError(pack_errors::AmbiguousFormat{differ_text}))},
      {"WTx", 8, std::unexpected(PackError(pack_errors::AmbiguousFormat{shape_text}))},
      {"WAAx", 8, std::string("x"), 3},
  };
  for (const Case& c : cases) {
    LayeredRegistry r;
    const FamilySet set = r.set();
    // The total of 1000 bytes is far above what these inputs decode to, so only depth, repetition
    // and ambiguity can stop a row.
    const ChainLimits limits{.max_candidates = 16, .decode_budget = kLayerDecodeBudget, .max_depth = c.max_depth,
                             .max_total_output = 1000};
    auto got = detail::unpack_recursive(set, bytes(c.input), UnpackSettings{}, limits);
    if (c.expected) {
      ASSERT_TRUE(got) << c.input << "/" << c.max_depth << ": " << got.error().debug();
      EXPECT_EQ(std::string(got->data.begin(), got->data.end()), *c.expected) << c.input;
      EXPECT_EQ(got->layers.size(), c.layers) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input << "/" << c.max_depth;
      EXPECT_EQ(got.error(), c.expected.error()) << c.input << "/" << c.max_depth << ": " << got.error().debug();
    }
  }
}

// "WWab" peels to "Wab" and then to "ab", so the lengths run 4, 3, 2. Each layer's input digest
// equals the output digest of the layer before it, which ties the records into one chain.
TEST(UnpackRecursive, LayerRecordsChainTheirDigests) {
  LayeredRegistry r;
  const FamilySet set = r.set();
  const ByteVec input = bytes("WWab");
  auto got = detail::unpack_recursive(set, input, UnpackSettings{}, ChainLimits{});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->layers.size(), 2u);
  const UnpackLayer& outer = got->layers[0];
  EXPECT_EQ(outer.family, "f00");
  EXPECT_EQ(outer.input_len, 4u);
  EXPECT_EQ(outer.output_len, 3u);
  EXPECT_EQ(outer.input_digest, sha256(input));
  EXPECT_EQ(outer.output_digest, sha256(bytes("Wab")));
  EXPECT_EQ(got->layers[1].input_digest, outer.output_digest);
  EXPECT_EQ(got->layers[1].output_digest, sha256(bytes("ab")));

  // The total output counts every layer: 3 + 2 bytes.
  auto capped = detail::unpack_recursive(set, input, UnpackSettings{}, ChainLimits{.max_total_output = 4});
  ASSERT_FALSE(capped);
  // The first layer uses 3 of the 4 bytes, so the second gets a limit of 1 and its 2 bytes are too
  // many. The error gives what was left, not the total of 4.
  EXPECT_EQ(capped.error(), PackError(pack_errors::OutputTooLarge{2, 1}));
  // A total that is used up exactly, 3 + 2 = 5, is still accepted.
  auto over = detail::unpack_recursive(set, input, UnpackSettings{}, ChainLimits{.max_total_output = 5});
  ASSERT_TRUE(over);
  auto discarded =
      detail::unpack_recursive(set, input, UnpackSettings{.discard_output = true}, ChainLimits{.max_total_output = 5});
  ASSERT_TRUE(discarded);
  // Only the final bytes are dropped. The inner layer could not be decoded without the outer
  // output, so the layer records stay complete.
  EXPECT_TRUE(discarded->data.empty());
  EXPECT_EQ(discarded->layers.size(), 2u);
}

// Dropping the output must change neither success nor error, so a caller can use it to check an
// input. Each input is run both ways and the two results are compared with each other, not with
// fixed texts.
TEST(UnpackWithFormat, DiscardingTheOutputFailsWhereAKeptOneFails) {
  LayeredRegistry r;
  const FamilySet set = r.set();
  for (std::string_view input : {"Wx", "WDxy", "plain"}) {
    auto kept = detail::unpack_with_format(set, bytes(input), std::nullopt, UnpackSettings{});
    auto dropped = detail::unpack_with_format(set, bytes(input), std::nullopt, UnpackSettings{.discard_output = true});
    ASSERT_EQ(kept.has_value(), dropped.has_value()) << input;
    if (kept) {
      EXPECT_FALSE(kept->empty());
      EXPECT_TRUE(dropped->empty());
    } else {
      EXPECT_EQ(kept.error(), dropped.error());
    }
  }
  // A named format goes straight to that version's explicit depack.
  auto named = detail::unpack_with_format(set, bytes("Wxy"), "f00@one", UnpackSettings{});
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, bytes("xy"));
  // Explicit depacks have a counter of their own, apart from the trials made after detection. This
  // also shows that the alias in "f00@one" reached version "1".
  EXPECT_EQ(r.versions[0].calls["depack_explicit"], 1);
  // The error repeats the id as the caller wrote it.
  EXPECT_EQ(detail::unpack_with_format(set, bytes("W"), "zz", UnpackSettings{}).error(),
            PackError(pack_errors::UnknownPackerId{"zz"}));

  auto notes = detail::unpack_with_notes(set, bytes("Wxy"), std::nullopt, UnpackSettings{.discard_output = true});
  ASSERT_TRUE(notes);
  // The first part of the pair is the output, which has to be empty here as it is in the variant
  // without notes.
  EXPECT_TRUE(notes->first.empty());
}

TEST(AddSelectFormatHint, RewritesEveryOccurrenceInAmbiguityTextsOnly) {
  // The words are inserted in the middle of the text, so what follows each occurrence, such as
  // "explicitly", stays in place.
  EXPECT_EQ(add_select_format_hint(pack_errors::AmbiguousFormat{"a; select --format; b; select --format explicitly"}),
            PackError(pack_errors::AmbiguousFormat{
                "a; select --format without --recursive; b; select --format without --recursive explicitly"}));
  // The kind of error decides, not its text: a corrupt-input error with the very same words comes
  // back unchanged.
  EXPECT_EQ(add_select_format_hint(corrupt("; select --format")), corrupt("; select --format"));
}

TEST(Sha256, PublishedTestVectors) {
  // Two digits per byte keep leading zeros, so the 32 bytes always give 64 characters.
  auto hex = [](const Sha256Digest& d) {
    std::string s;
    for (std::uint8_t b : d) s += fmt::format("{:02x}", b);
    return s;
  };
  struct Case {
    ByteVec input;
    std::string_view digest;
  };
  // The lengths reach different padding paths. The 56-byte text leaves no room for the length
  // field in its 64-byte block and needs a second one, and a million bytes fill 15625 blocks
  // exactly, so the padding takes a block of its own.
  const Case cases[] = {
      {bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {ByteVec(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha256(c.input)), c.digest);
}

}  // namespace
}  // namespace vq::pack
