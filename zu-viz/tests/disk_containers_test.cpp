// Containers as a run reads them: the member list of ZIP and LZH archives
// and of floppy volumes, one member found by its path, and member paths made
// safe for a terminal. The corpus floppies are checked against mtools.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "container_fixtures.hpp"
#include "disk/containers.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

using ByteVec = std::vector<std::uint8_t>;

ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

ByteVec zip_of(const testing::MemberSpecs& members) { return testing::zip_archive(members); }

void put_le(ByteVec& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A level-0 archive of stored ("-lh0-") members, or directories ("-lhd-").
ByteVec lzh_of(const testing::MemberSpecs& members) {
  ByteVec out;
  for (const auto& [name, data] : members) {
    const ByteVec body = data ? bytes_of(*data) : ByteVec{};
    ByteVec h = bytes_of(data ? "-lh0-" : "-lhd-");
    put_le(h, static_cast<std::uint32_t>(body.size()), 4);
    put_le(h, static_cast<std::uint32_t>(body.size()), 4);
    put_le(h, 0x5A8C3E21, 4);
    h.push_back(data ? 0x20 : 0x10);
    h.push_back(0);
    h.push_back(static_cast<std::uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    put_le(h, vq::lzh::crc16_arc(body), 2);
    std::uint8_t sum = 0;
    for (const std::uint8_t c : h) sum = static_cast<std::uint8_t>(sum + c);
    out.push_back(static_cast<std::uint8_t>(h.size()));
    out.push_back(sum);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), body.begin(), body.end());
  }
  out.push_back(0);
  return out;
}

ByteVec floppy_of() { return testing::fat12_floppy("PROG.PRG", "program", "INNER.TXT", "inner text"); }

TEST(DiskContainers, EveryKindListsItsMembersInOrder) {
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
    EXPECT_EQ(detect_container_kind(c.bytes), c.kind);
    const auto entries = open_container(c.bytes);
    ASSERT_TRUE(entries) << entries.error().message();
    EXPECT_EQ(*entries, c.entries);
  }
}

TEST(DiskContainers, MemberLookupPrefersExactThenUniqueCaseInsensitive) {
  const ByteVec zip = zip_of({{"Demo.prg", "mixed"}, {"DEMO.PRG", "upper"}, {"Only.Prg", "only"}, {"SUB", std::nullopt}});
  const ByteVec floppy = floppy_of();
  const struct {
    const ByteVec* container;
    const char* path;
    std::optional<std::string> bytes;  // none: the error text below
    std::string error;
  } cases[] = {
      {&zip, "DEMO.PRG", "upper", ""},
      {&zip, "Demo.prg", "mixed", ""},
      {&zip, "only.prg", "only", ""},
      {&zip, "demo.prg", std::nullopt, "container member demo.prg is ambiguous (multiple case-insensitive matches)"},
      {&zip, "sub", std::nullopt, "container member sub is a directory, not a file"},
      {&zip, "NONE.PRG", std::nullopt, "no container member NONE.PRG"},
      {&floppy, "sub/inner.txt", "inner text", ""},
      {&floppy, "PROG.PRG", "program", ""},
      {&floppy, "SUB", std::nullopt, "container member SUB is a directory, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = read_container_member(*c.container, c.path);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(DiskContainers, InputsThatAreNoContainerAreRefused) {
  const ByteVec zip = zip_of({{"A", "a"}});
  const ByteVec damaged_zip(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(zip.size() / 2));
  const struct {
    const char* what;
    ByteVec bytes;
    std::string starts;
  } cases[] = {
      {"short text", bytes_of("plain text"), "not a container"},
      {"damaged zip", damaged_zip, "ZIP: "},
      {"odd-sized sector dump", ByteVec(600, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto listed = open_container(c.bytes);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message().starts_with(c.starts)) << listed.error().message();
    EXPECT_FALSE(read_container_member(c.bytes, "A"));
  }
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
  for (const ByteVec* image : {&blank, &desk, &autofolder}) {
    const ByteVec& st = *image;
    ++images;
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
      if (line.starts_with("::/")) line = line.substr(3);
      while (!line.empty() && line.back() == '/') line.pop_back();
      if (!line.empty()) oracle.push_back(line);
    }
    const auto entries = open_container(st);
    ASSERT_TRUE(entries) << entries.error().message();
    std::vector<std::string> ours;
    for (const ContainerEntry& e : *entries) ours.push_back(e.path);
    std::sort(oracle.begin(), oracle.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, oracle);
    for (const ContainerEntry& e : *entries) {
      if (e.is_dir) continue;
      const auto copied = vq::testing::shell_output(vq::testing::mtools("mcopy -n", path) +
                                                    vq::testing::shell_quote("::" + e.path) + " -");
      ASSERT_TRUE(copied) << e.path;
      const auto ours_bytes = read_container_member(st, e.path);
      ASSERT_TRUE(ours_bytes) << ours_bytes.error().message();
      EXPECT_EQ(*ours_bytes, *copied) << e.path;
      ++files;
    }
  }
  EXPECT_EQ(images, 3);
  // blank-a holds nothing; bootdesk four files; bootauto two (one in AUTO).
  EXPECT_EQ(files, 6);
}

}  // namespace
}  // namespace zuviz::disk
