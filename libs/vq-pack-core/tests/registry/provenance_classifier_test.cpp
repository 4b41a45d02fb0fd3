/*
 * Pins the rules that give a packer version its provenance class, using made-up paths throughout.
 * Paths are first reduced and compared as text; the folder a reference lies in then gives it a
 * class or none, and a link record combines the classes of its references with its kind and the
 * assembler flag. The last test covers the separate listing of source files, which uses the same
 * reduction of paths for its exclusions.
 */
#include "vq/pack/provenance_classifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using P = ProvenanceClass;

// The reduction differs from `lexically_normal` of std::filesystem, which turns "a/.." into ".",
// keeps the leading ".." of "../a" and keeps a trailing slash. Here the results are "", "a" and no
// slash.
TEST(ProvenancePaths, LexicalNormalisationAndWithin) {
  const struct {
    std::string_view path;
    std::string_view normalised;
  } norm[] = {
      {"/r/./a/b/../c", "/r/a/c"},
      {"a/b/..", "a"},
      {"a/..", ""},
      {"../a", "a"},
      {"/../a", "/a"},
      {"./a//b/", "a/b"},
      {"/", "/"},
  };
  // Equality of `fs::path` compares element by element and counts a trailing slash as an extra
  // empty element, so a result of "a/b/" would fail against "a/b".
  for (const auto& n : norm) EXPECT_EQ(normalise_path(n.path), fs::path(n.normalised)) << n.path;

  const struct {
    std::string_view path;
    std::string_view base;
    bool within;
  } within[] = {
      {"/r/THIRD", "/r/THIRD", true},
      {"/r/THIRD/x.s", "/r/THIRD/", true},
      {"/r/THIRDPARTY/x.s", "/r/THIRD", false},
      {"/r/OTHER/../THIRD/x.s", "/r/THIRD", true},
      {"/r/THIRD/../OTHER/x.s", "/r/THIRD", false},
      {"r/THIRD/x.s", "/r/THIRD", false},
      {"/r/third/x.s", "/r/THIRD", false},
      {"/r", "/r/THIRD", false},
  };
  // Containment goes by whole path elements after reduction, so THIRDPARTY is not inside THIRD. A
  // path is within itself, case matters, and a relative path is not within an absolute one.
  for (const auto& w : within) EXPECT_EQ(path_is_within(w.path, w.base), w.within) << w.path << " in " << w.base;
}

TEST(ProvenanceClasses, ReferencesAndLinkRecords) {
  const fs::path root = "/refs";
  const auto ref = [](std::string_view p) { return Reference{std::string(p)}; };
  const Reference own = ref("/refs/THIRD/PACKERS/ICE/depack.s");
  const Reference outside = ref("/refs/THIRD/ATOMIK/unpack.s");
  const Reference docs = ref("/refs/VQ/PACK/docs/REFS/SPECS/ice.txt");
  const Reference unrelated = ref("/elsewhere/ice.s");
  const Reference no_path{};

  const struct {
    std::string_view name;
    Reference reference;
    std::optional<P> expected;
  } references[] = {
      {"own folder", own, P::experimental},
      {"elsewhere in THIRD", outside, P::reimplementation},
      {"own folder in lower case", ref("/refs/THIRD/PACKERS/ice/depack.s"), P::reimplementation},
      {"climbing into THIRD", ref("/refs/docs/../THIRD/PACKERS/ICE/x.s"), P::experimental},
      {"reference documents", docs, P::verified},
      {"documents folder alone", ref("/refs/VQ/PACK/docs/REFS"), std::nullopt},
      {"outside the root", unrelated, std::nullopt},
      {"no path", no_path, std::nullopt},
  };
  // The family id "ice" matches the folder ICE in upper case. The lower-case folder misses that
  // rule but still lies in THIRD, so it gets the class for other families' material.
  for (const auto& r : references) EXPECT_EQ(classify_reference(root, "ice", r.reference), r.expected) << r.name;

  const struct {
    std::string_view name;
    LinkRecord record;
    bool asm_verified;
    std::optional<P> expected;
  } records[] = {
      {"C, nothing classified", {"linked_c", {}, {}}, false, P::byte_exact},
      {"C, flag has no say", {"linked_c", {unrelated, no_path}, {}}, true, P::byte_exact},
      {"asm, nothing classified", {"linked_asm", {}, {}}, false, P::byte_exact},
      {"asm with the flag", {"linked_asm", {}, {}}, true, P::verified},
      {"reimplementation over experimental", {"linked_c", {own, outside}, {}}, false, P::reimplementation},
      {"extra reference counts", {"linked_asm", {own}, outside}, true, P::reimplementation},
      {"experimental over verified", {"linked_asm", {docs, own}, {}}, true, P::experimental},
      {"verified alone", {"linked_c", {docs, unrelated}, {}}, false, P::verified},
      {"other kind", {"linked_cpp", {own}, {}}, true, std::nullopt},
      {"kind is exact", {"Linked_c", {}, {}}, false, std::nullopt},
  };
  // The strongest class found wins: reimplementation, then experimental, then verified. Just when
  // no reference has a class does the kind decide, giving byte_exact, or verified for "linked_asm"
  // with the flag set. An unknown kind gives no class even if its references have one.
  for (const auto& r : records) {
    EXPECT_EQ(classify_link_record(root, "ice", r.record, r.asm_verified), r.expected) << r.name;
  }
}

TEST(ProvenanceSources, ListedSortedAndExcluded) {
  const std::vector<ReferenceFile> files = {
      {"t/MAIN.Asm", "m/MAIN.Asm"},
      {"t/depack.s", "m/depack.s"},
      {"t/notes.txt", "m/notes.txt"},
      {"t/x.inc.bak", "m/x.inc.bak"},
      {"t/sub/..", "m/sub"},
      {"t/S", "m/S"},
      {"t/.c", "m/.c"},
      {"t/tables.INC", "m/tables.INC"},
      {"t/skip.c", "m/excluded/skip.c"},
      {"m/kept.s", "m/other/kept.s"},
      {"/", "/"},
      {"", ""},
  };
  // The excluded paths hold one match path (written another way) and one
  // listed path; only the match path counts.
  const std::vector<fs::path> excluded = {"m/./excluded//skip.c", "m/kept.s"};
  // The suffix is matched without regard to case, and it must be the last one, so "x.inc.bak" is
  // dropped. "t/.c" stays, although `extension()` of std::filesystem is empty for such a name.
  // Sorting is by character value, which puts "MAIN.Asm" before "depack.s".
  const std::vector<fs::path> expected = {"m/kept.s", "t/.c", "t/MAIN.Asm", "t/depack.s", "t/tables.INC"};
  EXPECT_EQ(list_reference_sources(files, excluded), expected);
}

}  // namespace
}  // namespace vq::pack
