// Containers as a run reads them: the member list of ZIP and LZH archives
// and of floppy volumes, one member found by its path, and member paths made
// safe for a terminal. The corpus floppies are checked against mtools, and
// archives of corpus programs made by zip and lha against those tools.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "container_fixtures.hpp"
#include "disk/containers.hpp"
#include "vq/base/ascii.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

using ByteVec = std::vector<std::uint8_t>;

ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

ByteVec zip_of(const testing::MemberSpecs& members) { return testing::zip_archive(members); }

// Appends the low bytes of value, lowest first, as LZH headers store their numbers: 0x1234 with
// two bytes becomes 34 12. Higher bytes that do not fit the count are dropped.
void put_le(ByteVec& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A level-0 archive of stored ("-lh0-") members, or directories ("-lhd-").
ByteVec lzh_of(const testing::MemberSpecs& members) {
  ByteVec out;
  for (const auto& [name, data] : members) {
    // A member without data is a directory. It gets an empty body and the "-lhd-" method, which is
    // how the archive tells it from an empty file.
    const ByteVec body = data ? bytes_of(*data) : ByteVec{};
    ByteVec h = bytes_of(data ? "-lh0-" : "-lhd-");
    // Packed size, then original size. They are equal because "-lh0-" stores the data unpacked.
    put_le(h, static_cast<std::uint32_t>(body.size()), 4);
    put_le(h, static_cast<std::uint32_t>(body.size()), 4);
    put_le(h, 0x5A8C3E21, 4);
    h.push_back(data ? 0x20 : 0x10);
    h.push_back(0);
    // The name length takes one byte, and so does the header size written below. The header is 22
    // bytes plus the name, so a name may have at most 233 characters before that size overflows.
    h.push_back(static_cast<std::uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    put_le(h, vq::lzh::crc16_arc(body), 2);
    // The checksum is the sum of the header bytes modulo 256. It leaves out the size byte and
    // itself, so it can only be formed once the header is complete, and both are written in front
    // of it.
    std::uint8_t sum = 0;
    for (const std::uint8_t c : h) sum = static_cast<std::uint8_t>(sum + c);
    out.push_back(static_cast<std::uint8_t>(h.size()));
    out.push_back(sum);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), body.begin(), body.end());
  }
  // A header size of zero marks the end of the archive.
  out.push_back(0);
  return out;
}

// A volume with one file in the root and one in a folder. The folder's name, SUB, comes from the
// fixture and not from these arguments; the tests below rely on it.
ByteVec floppy_of() { return testing::fat12_floppy("PROG.PRG", "program", "INNER.TXT", "inner text"); }

TEST(DiskContainers, EveryKindListsItsMembersInOrder) {
  // Entries are compared in order, with directories listed as members of their own. The LZH
  // directory is stored as "DIR/" but must be listed as "DIR": the flag carries the difference,
  // not a trailing slash. On the floppy a folder comes directly before its contents.
  const struct {
    const char* what;
    ByteVec bytes;
    ContainerKind kind;
    std::vector<ContainerEntry> entries;
  } cases[] = {
      {"zip", zip_of({{"SUB", std::nullopt}, {"SUB/A.PRG", "a"}, {"B.TXT", "b"}}), ContainerKind::Zip,
       {{"SUB", true}, {"SUB/A.PRG", false}, {"B.TXT", false}}},
      {"lzh", lzh_of({{"DIR/", std::nullopt}, {"A.PRG", "a"}}), ContainerKind::Lzh, {{"DIR", true}, {"A.PRG", false}}},
      {"floppy", floppy_of(), ContainerKind::St, {{"PROG.PRG", false}, {"SUB", true}, {"SUB/INNER.TXT", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sniff_container_kind(c.bytes), c.kind);
    const auto entries = list_container_members(c.bytes);
    // Stops the case here on failure, because the next line dereferences the result.
    ASSERT_TRUE(entries) << entries.error().message();
    EXPECT_EQ(*entries, c.entries);
  }
}

TEST(DiskContainers, MemberLookupPrefersExactThenUniqueCaseInsensitive) {
  // Built to make lookups collide: two names that differ only in case, one name with a single
  // spelling, two directories, and a stored path that climbs out of the root. Each member has its
  // own contents, so the bytes returned tell which one was picked.
  const ByteVec zip = zip_of({{"Demo.prg", "mixed"},
                              {"DEMO.PRG", "upper"},
                              {"Only.Prg", "only"},
                              {"SUB", std::nullopt},
                              {"Dir", std::nullopt},
                              {"SUB/A.PRG", "a in sub"},
                              {"../ESCAPE.PRG", "outside"}});
  const ByteVec lzh = lzh_of({{"DIR/", std::nullopt}, {"DIR/X.PRG", "x"}, {"Y.PRG", "y"}});
  const ByteVec floppy = floppy_of();
  const struct {
    // Points at the archives above, which must outlive the table. This lets many rows share one
    // archive without copying it.
    const ByteVec* container;
    const char* path;
    std::optional<std::string> bytes;  // none: the error text below
    std::string error;
    std::string normalised;  // of a member found
  } cases[] = {
      {&zip, "DEMO.PRG", "upper", "", "DEMO.PRG"},
      {&zip, "Demo.prg", "mixed", "", "Demo.prg"},
      {&zip, "only.prg", "only", "", "Only.Prg"},
      {&zip, "demo.prg", std::nullopt, "container member demo.prg is ambiguous (multiple case-insensitive matches)", ""},
      {&zip, "SUB", std::nullopt, "container member SUB is a directory, not a file", ""},
      {&zip, "sub/", std::nullopt, "container member sub is a directory, not a file", ""},
      {&zip, "dir", std::nullopt, "container member dir is a directory, not a file", ""},
      {&zip, "NONE.PRG", std::nullopt, "no container member NONE.PRG", ""},
      {&zip, "SUB\\A.PRG", "a in sub", "", "SUB/A.PRG"},
      {&zip, "./SUB//a.prg", "a in sub", "", "SUB/A.PRG"},
      // A stored path that climbs out of the archive matches nothing, and
      // such a path is refused when asked for.
      {&zip, "ESCAPE.PRG", std::nullopt, "no container member ESCAPE.PRG", ""},
      {&zip, "../ESCAPE.PRG", std::nullopt, "invalid container member path ../ESCAPE.PRG", ""},
      {&lzh, "dir\\x.prg", "x", "", "DIR/X.PRG"},
      {&lzh, "DIR", std::nullopt, "container member DIR is a directory, not a file", ""},
      {&floppy, "sub/inner.txt", "inner text", "", "SUB/INNER.TXT"},
      {&floppy, "SUB\\INNER.TXT", "inner text", "", "SUB/INNER.TXT"},
      {&floppy, "PROG.PRG", "program", "", "PROG.PRG"},
      {&floppy, "SUB", std::nullopt, "container member SUB is a directory, not a file", ""},
      {&floppy, "SUB/NONE", std::nullopt, "no container member SUB/NONE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The path is normalised first, then looked up exactly, then without regard to case.
    // "./SUB//a.prg" becomes "SUB/a.prg", has no exact match, and finds the one member SUB/A.PRG.
    // "DEMO.PRG" matches exactly and so never becomes ambiguous, while "demo.prg" fits two members
    // and fails. Error texts show the normalised path in the typed case: "sub/" is reported as
    // "sub".
    const auto got = open_container_member(*c.container, c.path);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), *c.bytes);
      // The path is given in the archive's own spelling, while requested keeps what the user
      // typed, backslashes and all.
      EXPECT_EQ(got->path, c.normalised);
      EXPECT_EQ(got->requested, c.path);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Paths that would leave the container's root are refused, with the path
// as it was typed.
TEST(DiskContainers, MemberPathsAreNormalisedOrRefused) {
  // Backslashes count as separators, and empty or "." parts vanish. A ".." is refused even in
  // SUB\..\X, which would stay inside the root: it is not resolved. A single letter and a colon at
  // the start of a part is taken for a drive, so "SUB/C:/X" fails but "NAME:X" is a plain name. A
  // path with nothing left after normalising is refused as well.
  const struct {
    const char* path;
    std::optional<std::string> normalised;
  } cases[] = {
      {"SUB\\FILE.PRG", "SUB/FILE.PRG"},
      {"./SUB//FILE.PRG", "SUB/FILE.PRG"},
      {"SUB/./FILE.PRG/", "SUB/FILE.PRG"},
      {"A", "A"},
      {"NAME:X", "NAME:X"},
      {"/ABS.PRG", std::nullopt},
      {"\\ABS.PRG", std::nullopt},
      {"..", std::nullopt},
      {"SUB/../../X", std::nullopt},
      {"SUB\\..\\X", std::nullopt},
      {"A:", std::nullopt},
      {"A:\\X.PRG", std::nullopt},
      {"c:/X.PRG", std::nullopt},
      {"SUB/C:/X", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"//", std::nullopt},
  };
  // A sound archive, so that the errors below can only come from the path.
  const ByteVec zip = zip_of({{"SUB/FILE.PRG", "f"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalise_member_path(c.path), c.normalised);
    if (c.normalised) continue;
    const auto opened = open_container_member(zip, c.path);
    ASSERT_FALSE(opened);
    // The error kind must be InvalidPath and not "no such member", so a caller can tell a refused
    // path from one that is merely absent.
    EXPECT_TRUE(opened.error().is<ContainerError::InvalidPath>());
    EXPECT_EQ(opened.error().message(), fmt::format("invalid container member path {}", c.path));
  }
}

TEST(DiskContainers, InputsThatAreNoContainerAreRefused) {
  const ByteVec zip = zip_of({{"A", "a"}});
  // Half of the archive keeps the signature at its start but loses the end record that a ZIP
  // reader needs. It is therefore recognised as ZIP and then fails with a ZIP error, not as an
  // unknown format.
  const ByteVec damaged_zip(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(zip.size() / 2));
  // Only the two signature bytes are set; the rest of the header is zero. That is enough to be
  // taken for an MSA image, whose unpacking then fails.
  ByteVec corrupt_msa(64, 0);
  corrupt_msa[0] = 0x0E;
  corrupt_msa[1] = 0x0F;
  const std::string not_a_container =
      "not a ZIP, LZH or FAT12 container (this tool reads ZIP and LZH archives, and .ST, .MSA or .STX floppy "
      "images holding a FAT12 file system)";
  // The first three rows are not recognised at all and get the general text. The others are
  // recognised by signature or by size and must name the layer that failed. 737280 bytes is 80
  // tracks x 2 sides x 9 sectors x 512, so the blank image passes as a floppy and fails only in
  // FAT12.
  const struct {
    const char* what;
    ByteVec bytes;
    std::string error;  // the whole text, or its start when it ends in ": "
  } cases[] = {
      {"plain text", bytes_of("plain text"), not_a_container},
      {"300 bytes of no signature", ByteVec(300, 0x41), not_a_container},
      {"600 bytes of no floppy size", ByteVec(600, 0), not_a_container},
      {"damaged zip", damaged_zip, "ZIP: "},
      {"msa cut short", corrupt_msa, "disk image: "},
      // A standard floppy size whose boot sector describes no volume.
      {"floppy with a blank boot sector", ByteVec(737280, 0), "FAT12: unsupported or inconsistent FAT12 geometry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto listed = list_container_members(c.bytes);
    ASSERT_FALSE(listed);
    // Listing and opening must refuse the same input with the same text, so the loop below holds
    // both messages against one expectation.
    const auto opened = open_container_member(c.bytes, "A");
    ASSERT_FALSE(opened);
    for (const std::string& text : {listed.error().message(), opened.error().message()}) {
      if (c.error.ends_with(": ")) {
        EXPECT_TRUE(text.starts_with(c.error)) << text;
      } else {
        EXPECT_EQ(text, c.error);
      }
    }
  }
}

TEST(DiskContainers, NestedAndUnproducedErrorsShowTheirTexts) {
  // The errors are built by hand, so no input has to provoke them. A nested error puts its layer's
  // name in front of the inner message, as in "disk image: " followed by the MSA text.
  const struct {
    ContainerError error;
    std::string text;
  } cases[] = {
      {{ContainerError::Unsupported{ContainerKind::Stx}}, "member extraction from STX containers is not supported yet"},
      {{ContainerError::DiskImage{DiskError{DiskError::MsaCorrupt{}}}}, "disk image: MSA image corrupt or truncated"},
      {{ContainerError::Fat12{vq::fat12::Fat12Error::unsupported_geometry()}},
       "FAT12: unsupported or inconsistent FAT12 geometry"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(DiskContainers, ControlCharactersOfMemberPathsAreEscaped) {
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"PLAIN/NAME.PRG", "PLAIN/NAME.PRG"},
      {"A\x1b[2JB", "A\\u{1b}[2JB"},
      {"tab\there\n", "tab\\u{9}here\\u{a}"},
      {"del\x7f", "del\\u{7f}"},
      {"c1\xc2\x9b" "x", "c1\\u{9b}x"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // letters beyond ASCII stay
      {"bad\x9b" "x", "bad\\x{9b}x"},               // a stray byte, not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(escape_member_path(c.path), c.shown) << c.path;
}

// mdir lists what the volume holds and mcopy copies each file out: the
// member list and every member's bytes must agree with them.
TEST(DiskContainers, CorpusFloppiesAgreeWithMtools) {
  VQ_REQUIRE_TOOL("mdir");
  VQ_REQUIRE_TOOL("mcopy");
  VQ_LOAD_CORPUS_GZ(blank, "hatari-tests/tosboot/blank-a.st.gz");
  VQ_LOAD_CORPUS_GZ(desk, "hatari-tests/tosboot/bootdesk.st.gz");
  VQ_LOAD_CORPUS_GZ(autofolder, "hatari-tests/tosboot/bootauto.st.gz");
  int images = 0;
  int files = 0;
  // Pointers avoid copying the images into the list.
  for (const ByteVec* image : {&blank, &desk, &autofolder}) {
    const ByteVec& st = *image;
    ++images;
    // A new folder for each image, so the file written for one cannot be read in place of another.
    vq::testing::ScratchFolder dir;
    ASSERT_TRUE(dir.ok());
    const auto path = dir / "image.st";
    ASSERT_TRUE(vq::testing::write_file(path, st));
    // "mdir -/ -b" prints one full path per entry, directories included.
    const auto listing = vq::testing::shell_output(vq::testing::mtools("mdir -/ -b", path) + ":: 2>/dev/null || true");
    ASSERT_TRUE(listing);
    std::vector<std::string> oracle;
    std::istringstream lines(std::string(listing->begin(), listing->end()));
    for (std::string line; std::getline(lines, line);) {
      // Brings the lines into the form our list uses: "::/AUTO/" loses the drive prefix and the
      // closing slash and becomes "AUTO".
      if (line.starts_with("::/")) line = line.substr(3);
      while (!line.empty() && line.back() == '/') line.pop_back();
      if (!line.empty()) oracle.push_back(line);
    }
    const auto entries = list_container_members(st);
    ASSERT_TRUE(entries) << entries.error().message();
    std::vector<std::string> ours;
    for (const ContainerEntry& e : *entries) ours.push_back(e.path);
    // Both lists are sorted because the two programs need not walk the volume in the same order.
    // This test therefore compares which members exist, not their order.
    std::sort(oracle.begin(), oracle.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, oracle);
    for (const ContainerEntry& e : *entries) {
      if (e.is_dir) continue;
      // The target "-" makes mcopy write the file to standard output, where it is captured. The
      // path is quoted for the shell because it comes from the image.
      const auto copied = vq::testing::shell_output(vq::testing::mtools("mcopy -n", path) +
                                                    vq::testing::shell_quote("::" + e.path) + " -");
      ASSERT_TRUE(copied) << e.path;
      const auto member = open_container_member(st, e.path);
      ASSERT_TRUE(member) << member.error().message();
      EXPECT_EQ(member->bytes, *copied) << e.path;
      ++files;
    }
  }
  // The counts prove that the loops did their work: an empty member list that agreed with an empty
  // listing would otherwise pass unnoticed.
  EXPECT_EQ(images, 3);
  // blank-a holds nothing; bootdesk four files; bootauto two (one in AUTO).
  EXPECT_EQ(files, 6);
}

// Archives of corpus programs, one of them in a folder, made by zip and lha:
// the member list is the one the tool lists, and every member's bytes are
// the file that went in.
TEST(DiskContainers, CorpusProgramsInArchivesMadeByZipAndLha) {
  VQ_REQUIRE_TOOL("zip");
  VQ_REQUIRE_TOOL("unzip");
  VQ_REQUIRE_TOOL("lha");
  VQ_LOAD_CORPUS(top, "hatari-tests/gemdos/gmdostst.tos");
  VQ_LOAD_CORPUS(inner, "hatari-tests/buserror/buserr_b.prg");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  std::filesystem::create_directory(dir / "AUTO");
  // Maps each archive path to the bytes that went in. The same names serve for writing the files
  // to disk and for looking the members up later, so the AUTO folder has to be created first.
  const std::map<std::string, const ByteVec*> files{{"GMDOSTST.TOS", &top}, {"AUTO/BUSERR_B.PRG", &inner}};
  for (const auto& [name, bytes] : files) ASSERT_TRUE(vq::testing::write_file(dir / name, *bytes));
  // Put in front of each command so that the tools run inside the folder and store relative names,
  // not the path of the scratch folder.
  const std::string at = "cd " + vq::testing::shell_quote(dir.path().string()) + " && ";
  const struct {
    const char* archive;
    std::string make;
    std::string list;
  } archives[] = {
      {"a.zip", "zip -q -r -X a.zip GMDOSTST.TOS AUTO", "unzip -Z1 a.zip"},
      // "lha lq" ends each row with the member's name.
      {"a.lzh", "lha aq a.lzh GMDOSTST.TOS AUTO", "lha lq a.lzh | awk '{print $NF}'"},
  };
  int members = 0;
  for (const auto& a : archives) {
    SCOPED_TRACE(a.archive);
    ASSERT_TRUE(vq::testing::shell_output(at + a.make + " >/dev/null 2>&1"));
    const auto listing = vq::testing::shell_output(at + a.list);
    ASSERT_TRUE(listing);
    std::vector<ContainerEntry> oracle;
    std::istringstream lines(std::string(listing->begin(), listing->end()));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      // The listing marks a directory by a closing slash. It is turned into the flag and cut off,
      // since our entries carry no slash.
      const bool is_dir = line.ends_with('/');
      if (is_dir) line.pop_back();
      oracle.push_back({line, is_dir});
    }
    const auto archive = vq::testing::read_file(dir / a.archive);
    ASSERT_TRUE(archive);
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    EXPECT_EQ(sniff_container_kind(*archive), a.archive == std::string("a.zip") ? ContainerKind::Zip : ContainerKind::Lzh);
    const auto entries = list_container_members(*archive);
    ASSERT_TRUE(entries) << entries.error().message();
    // Unlike the floppy test, this one does not sort: the members must come in the order in which
    // the tool lists them.
    EXPECT_EQ(*entries, oracle);
    // The folder AUTO and the two files. The fixed count also catches a listing that came out
    // empty on both sides.
    EXPECT_EQ(entries->size(), 3u);
    for (const auto& [name, bytes] : files) {
      // Asking in lower case sends the request through the case-insensitive lookup, for instance
      // auto/buserr_b.prg for AUTO/BUSERR_B.PRG.
      const auto member = open_container_member(*archive, vq::ascii_lowercase(name));
      ASSERT_TRUE(member) << member.error().message();
      EXPECT_EQ(member->bytes, *bytes) << name;
      ++members;
    }
  }
  // Two files from each of two archives.
  EXPECT_EQ(members, 4);
}

}  // namespace
}  // namespace zuviz::disk
