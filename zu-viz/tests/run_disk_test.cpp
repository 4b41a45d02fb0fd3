// The floppy and container roads of whole runs: images found by their name
// or content and the notes that say so, images that do not open, the disk
// view of other inputs, boot sectors as code or data, and members read out
// of ZIP archives and floppy volumes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "container_fixtures.hpp"
#include "disk/image.hpp"
#include "disk/selection.hpp"
#include "main/disk_run.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;
using testing::tiny_program;

// Builds disk images and archives in memory, writes them into a harness's folder, runs the tool on
// their paths and checks the exit status and both output streams. The helpers work on std::string
// because the harness writes strings, while the fixtures and the disk library use byte vectors, so
// text_of and bytes_of convert at that border. A typical test starts from floppy(), may alter it
// with with_boot_sum or wrap it with msa_of, and makes a fresh RunHarness for each run. Where the
// disk library's own refusal is the expected text, a test first opens the same bytes directly and
// reuses that message. The geometry and corpus tests near the end check offsets directly and
// images taken from real disks.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A 720 KB floppy holding PROG.PRG and SUB/PROG.PRG.
std::string floppy() {
  return text_of(zuviz::testing::fat12_floppy("PROG.PRG", tiny_program(), "PROG.PRG", tiny_program()));
}

// The same image with a boot sector whose words sum to `sum`.
std::string with_boot_sum(std::string image, std::uint16_t sum) {
  image[0] = '\x60';  // BRA.S over the parameter block
  // The displacement 0x1C is 28 and counts from offset 2, the address after the branch word, so
  // the branch lands on offset 30, where the RTS is placed.
  image[1] = '\x1c';
  image[30] = '\x4e';  // RTS
  image[31] = '\x75';
  image[510] = image[511] = '\0';
  std::uint16_t total = 0;
  for (std::size_t i = 0; i < 510; i += 2) {
    // Words are big-endian, so 0x60 0x1C adds 0x601C. Each char goes through uint8_t first, since
    // a signed char of 0x80 or more would be sign-extended and spoil the high byte. The outer cast
    // keeps the running sum modulo 65536.
    total = static_cast<std::uint16_t>(total + (static_cast<std::uint8_t>(image[i]) << 8 | static_cast<std::uint8_t>(image[i + 1])));
  }
  // The last word makes up the difference, modulo 65536. With a sum of 0x1234 wanted and a total
  // of 0x2000, the subtraction is negative and wraps to 0xF234; 0x2000 + 0xF234 is 0x11234, which
  // leaves 0x1234 in sixteen bits.
  const auto last = static_cast<std::uint16_t>(sum - total);
  image[510] = static_cast<char>(last >> 8);
  image[511] = static_cast<char>(last & 0xFF);
  return image;
}

// The image in the MSA wrapper: every track stored unpacked.
std::string msa_of(const std::string& st, int tracks, int sides, int spt) {
  std::string out("\x0e\x0f", 2);
  // The header words are big-endian and hold the highest side and track number, not the counts.
  // For 80 tracks, 2 sides and 9 sectors they are 9, 1, 0 and 79.
  for (const int word : {spt, sides - 1, 0, tracks - 1}) {
    out += static_cast<char>(word >> 8);
    out += static_cast<char>(word & 0xFF);
  }
  const std::size_t track_bytes = static_cast<std::size_t>(spt) * 512;
  for (std::size_t at = 0; at < st.size(); at += track_bytes) {
    // Each side of a track is a record of its own, led by its data length. Nine sectors give 4608
    // bytes, written as 0x12 0x00; a length equal to the full track size is what marks the data as
    // unpacked. A 720 KB image yields 160 such records.
    out += static_cast<char>(track_bytes >> 8);
    out += static_cast<char>(track_bytes & 0xFF);
    out += st.substr(at, track_bytes);
  }
  return out;
}

// A member given std::nullopt in place of content becomes a directory entry: "SUB" in the tests
// below is listed as "SUB/".
std::string zip_of(const zuviz::testing::MemberSpecs& members) { return text_of(zuviz::testing::zip_archive(members)); }

// The line end is included so that expected notes can be joined in order and compared with the
// whole of standard error.
std::string note(std::string_view text) { return "note: " + std::string(text) + "\n"; }

// The leading space matters: joined to the placeholder it gives "F looks", and the test below
// finds the placeholder by searching for "F ".
constexpr std::string_view kLooksLike =
    " looks like a floppy image \u2014 using the disk pipeline (`--input-format raw` disassembles the bytes instead)";

TEST(RunDisk, ImagesAreTakenByNameOrContentWithTheirNotes) {
  const std::string st = floppy();
  // 80 tracks * 2 sides * 9 sectors * 512 bytes is 737280, the size that the geometry notes below
  // repeat.
  ASSERT_EQ(st.size(), 737280u);
  const std::string geometry = "ST disk (80 tracks, 2 side(s), 9 spt, 737280 bytes)";
  struct Case {
    std::vector<std::string> options;
    std::string name;
    std::string bytes;
    std::string notes;  // "F" is the input's path
    bool disk_listing;
  };
  // The same sector dump appears under several names and options, so a difference in the outcome
  // comes from those and not from the bytes. Only the data.bin case with the MSA wrapper changes
  // the content.
  const std::vector<Case> cases = {
      {{}, "GAME.ST", st, note("F" + std::string(kLooksLike)) + note(geometry), true},
      {{}, "game.msa", st, note("F" + std::string(kLooksLike)) + note(geometry), true},
      // The content says MSA whatever the name.
      {{}, "data.bin", msa_of(st, 80, 2, 9),
       note("F" + std::string(kLooksLike)) + note("MSA disk (80 tracks, 2 side(s), 9 spt, 737280 bytes)"), true},
      // Asked for: no note that it was guessed.
      {{"--disk"}, "data.bin", st, note(geometry), true},
      {{"--input-format", "disk"}, "data.bin", st, note(geometry), true},
      {{"--quiet"}, "GAME.ST", st, "", true},
      // Not probed at all.
      {{"--input-format", "raw"}, "GAME.ST", st, "", false},
      // An ST sector dump is known only by its name.
      {{}, "data.bin", st, note("no 0x601A header \u2014 treating F as a raw binary (org $00000000)"), false},
  };
  for (const Case& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write(c.name, c.bytes);
    // The first bytes are enough to tell which road was taken.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--len", "64", path});
    SCOPED_TRACE(c.name + (c.options.empty() ? "" : " " + c.options[0]));
    ASSERT_EQ(h.run(args), 0) << h.err();
    std::string notes = c.notes;
    // The search resumes after the inserted path, so a path that itself contains "F " is not
    // expanded a second time.
    for (std::size_t at = notes.find("F "); at != std::string::npos; at = notes.find("F ", at + path.size())) {
      notes.replace(at, 1, path);
    }
    // The comparison covers all of standard error, so an additional note fails the case just as a
    // missing one does.
    EXPECT_EQ(h.err(), notes);
    EXPECT_EQ(h.out().find("; disk image sector disassembly\n") != std::string::npos, c.disk_listing);
  }
}

TEST(RunDisk, AnImageThatDoesNotOpenIsListedRawUnlessTheDiskIsAskedFor) {
  // 600 bytes are one 512-byte sector and 88 bytes more, so the size cannot be a whole number of
  // sectors.
  const std::string cut(600, '\x4e');  // neither a sector count nor a known layout
  const auto error = disk::open_disk_image(bytes_of(cut));
  ASSERT_FALSE(error);
  const std::string why = error.error().message();
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", cut);
    EXPECT_EQ(h.run({"--input-format", "auto", path}), 0) << h.err();
    // The comparison stops after the fallback note and leaves open whatever the raw road reports
    // behind it. The exit status is still 0, because a guess that fails is not an error of the
    // user.
    EXPECT_TRUE(h.err().starts_with(
        note(path + " looks like a floppy image, but the disk pipeline cannot open it (" + why +
             ") \u2014 disassembling the raw bytes instead (`--disk` reports the refusal)")))
        << h.err();
    EXPECT_NE(h.out().find("raw binary"), std::string::npos) << h.out();
  }
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", cut);
    // Asking for the disk turns the same reason into a fatal error with status 1 and an empty
    // listing; there is no fallback on this road.
    EXPECT_EQ(h.run({"--disk", path}), 1);
    EXPECT_EQ(h.err(), "zu-viz: error: " + path + ": " + why + "\n");
    EXPECT_EQ(h.out(), "");
  }
}

// An MSA or STX wrapper that does not decode is no raw image either: the
// automatic road ends with the reason the image failed, not with a note
// that promises a raw listing and an error about text sections.
TEST(RunDisk, ACorruptWrapperEndsWithItsOwnReason) {
  // Behind the two magic bytes all header words are zero, so the image claims zero sectors per
  // track.
  std::string msa(64, '\0');
  msa[0] = '\x0e';
  msa[1] = '\x0f';
  // The length 4 is given explicitly because the tag contains a NUL, at which a plain C string
  // would end.
  std::string stx = std::string("RSY\0", 4) + std::string(40, '\x01');
  const struct {
    std::string name;
    // The last case carries the MSA bytes under a neutral name, so the refusal is also reached
    // when the content alone identifies the wrapper.
    std::string bytes;
  } cases[] = {{"CUT.MSA", msa}, {"CUT.STX", stx}, {"cut.bin", msa}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = disk::open_disk_image(bytes_of(c.bytes));
    ASSERT_FALSE(error);
    RunHarness h;
    const std::string path = h.folder.write(c.name, c.bytes);
    EXPECT_EQ(h.run({path}), 1);
    EXPECT_EQ(h.err(), "zu-viz: error: " + path + ": " + error.error().message() + "\n");
    EXPECT_EQ(h.out(), "");
  }
}

TEST(RunDisk, RefusalsAndRangeErrorsComeBeforeAnyNote) {
  const std::string st = floppy();
  struct Case {
    std::vector<std::string> options;
    // An empty message means that just the common error prefix and the absence of notes are
    // checked, as for the reversed range 3..1.
    std::string message;  // after "F: " when it starts with ":"
  };
  const std::vector<Case> cases = {
      {{"--disk", "0..1", "--normalise"}, "--disk cannot be combined with --normalise"},
      {{"--disk", "80"}, ": CHS 80/0/1 is outside the image geometry"},
      {{"--disk", "3..1"}, ""},
  };
  for (const Case& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", st);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    // The trace names the second option, so each case needs at least two of them.
    SCOPED_TRACE(c.options[1]);
    EXPECT_EQ(h.run(args), 1);
    EXPECT_EQ(h.out(), "");
    const std::string err = h.err();
    EXPECT_TRUE(err.starts_with("zu-viz: error: ")) << err;
    EXPECT_EQ(err.find("note:"), std::string::npos) << err;
    if (c.message.starts_with(":")) {
      EXPECT_TRUE(err.starts_with("zu-viz: error: " + path + c.message.substr(0, 1))) << err;
    } else if (!c.message.empty()) {
      EXPECT_EQ(err, "zu-viz: error: " + c.message + "\n");
    }
  }
  // A window outside the selection is found only once the image is
  // described.
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", st);
    // Track 0 holds 2 * 9 sectors, which is 9216 bytes. An offset of 9216 is therefore exactly the
    // end of the selection and leaves no sector, and the geometry note has already been printed by
    // then.
    EXPECT_EQ(h.run({"--disk", "0", "--offset", "9216", path}), 1);
    EXPECT_EQ(h.err(), note("ST disk (80 tracks, 2 side(s), 9 spt, 737280 bytes)") + "zu-viz: error: " + path +
                           ": empty CHS range (no sectors selected)\n");
  }
  // A user table names its family and the kind of input.
  RunHarness h;
  const std::string path = h.folder.write("GAME.ST", st);
  EXPECT_EQ(h.run({"--label", "$10=start", path}), 1);
  EXPECT_NE(h.err().find("a disk image"), std::string::npos) << h.err();
}

TEST(RunDisk, ClosingLineCountsTheSelectedSectors) {
  // Standard output has to pass for a terminal here, as the closing line is checked on standard
  // error of an interactive run. The second harness argument turns colour off, so the text can be
  // searched without escape sequences.
  ScriptedTerminalSetup terminal;
  terminal.stdout_is_terminal = true;
  RunHarness h(terminal, true);
  const std::string path = h.folder.write("GAME.ST", floppy());
  ASSERT_EQ(h.run({"--disk", "0", path}), 0) << h.err();
  // The searched text ends before the elapsed time, which differs from run to run. A bare track
  // number selects both sides: 18 sectors * 512 bytes is 9,216.
  EXPECT_NE(h.err().find("Disassembled 9,216 bytes in "), std::string::npos) << h.err();
  EXPECT_NE(h.out().find("(18 sectors, 9,216 bytes)"), std::string::npos);
}

TEST(RunDisk, JsonListingCarriesTheDiskRecord) {
  RunHarness h;
  const std::string path = h.folder.write("GAME.ST", floppy());
  ASSERT_EQ(h.run({"--json", "--disk", "boot", path}), 0) << h.err();
  const auto doc = vq::testing::parse_json(h.out());
  ASSERT_EQ(doc["listings"].size(), 1u);
  EXPECT_EQ(doc["listings"][0]["format"], "disk");
  EXPECT_NE(doc["listings"][0]["text"].get<std::string>().find("SEC_T00_S0_N01"), std::string::npos);
  ASSERT_EQ(doc["summaries"].size(), 1u);
  EXPECT_EQ(doc["summaries"][0]["kind"], "disassembly");
}

TEST(RunDisk, DiskViewOfInputsThatAreNoFloppy) {
  // The padding is an unsigned subtraction, so the tiny program must be no longer than 300 bytes;
  // otherwise the count would wrap to a huge number. The two programs differ in their padded
  // length, 300 against 2000 bytes, and the expected verdicts differ with it.
  const std::string prg = tiny_program() + std::string(300 - tiny_program().size(), '\0');
  std::string big_prg = tiny_program() + std::string(2000 - tiny_program().size(), '\0');
  const std::string whole_zip = zip_of({{"A.PRG", "a"}});
  // A ZIP archive keeps its directory at the end. Cutting it in half leaves the signature at the
  // start but loses the member list, so the file is still known as a ZIP and its listing fails
  // with a reason.
  const std::string broken_zip = whole_zip.substr(0, whole_zip.size() / 2);
  const struct {
    std::string name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"small.prg", prg, "sniffed as            GEMDOS .TOS/.PRG executable\n"},
      {"prog.prg", big_prg, "sniffed as            ST container\n"},
      {"broken.zip", broken_zip, "cannot list container members: ZIP: "},
      {"whole.zip", whole_zip, "=== Members  (1 in a ZIP archive) ===\npath"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write(c.name, c.bytes);
    SCOPED_TRACE(c.name);
    // Inspecting a file that is no floppy is a successful run: the finding belongs in the report,
    // with status 0 and nothing on standard error.
    ASSERT_EQ(h.run({"--inspect", "disk,header", path}), 0) << h.err();
    EXPECT_TRUE(h.out().starts_with("=== Disk image ===\n")) << h.out();
    EXPECT_NE(h.out().find(c.expected), std::string::npos) << h.out();
    EXPECT_EQ(h.err(), "");
  }
}

TEST(RunDisk, DiskViewOfAnImageAndOfOneThatDoesNotOpen) {
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", floppy());
    ASSERT_EQ(h.run({"--quiet", "--inspect", "disk", "--disk", "1", path}), 0) << h.err();
    EXPECT_NE(h.out().find("format                TOS/FAT12 volume\n"), std::string::npos) << h.out();
    // Track 1 without a side runs from sector 1 of side 0 to sector 9 of side 1.
    EXPECT_NE(h.out().find("window                1/0/1 .. 1/1/9 (--disk)"), std::string::npos) << h.out();
  }
  {
    RunHarness h;
    // Three bytes hold the magic and half of the first header word. The explicit length keeps the
    // NUL. Unlike a listing of a corrupt wrapper, which ends with status 1, the inspect run
    // succeeds and carries the reason in its record.
    const std::string path = h.folder.write("GAME.MSA", std::string("\x0e\x0f\x00", 3));
    ASSERT_EQ(h.run({"--quiet", "--json", "--inspect", "disk", path}), 0) << h.err();
    const auto doc = vq::testing::parse_json(h.out());
    ASSERT_EQ(doc["summaries"].size(), 1u);
    EXPECT_EQ(doc["summaries"][0]["kind"], "inspect");
    EXPECT_NE(doc["summaries"][0].dump().find("the container cannot be decoded: "), std::string::npos) << doc.dump();
  }
}

TEST(RunDisk, BootSectorsAreListedAsCodeOrData) {
  // Both images contain the same branch and RTS, and only the word at offset 510 differs. The
  // choice between code and data thus rests on the checksum, where 0x1234 is the sum that TOS
  // accepts as executable.
  const std::string plain = with_boot_sum(floppy(), 0x0001);
  const std::string runs = with_boot_sum(floppy(), 0x1234);
  struct Case {
    std::vector<std::string> options;
    const std::string* image;
    int status;
    std::string err;           // "" for no note (quiet)
    std::vector<std::string> out;  // pieces of standard output, in order
  };
  const std::string data_note = note("ST boot sector (512 bytes, checksum $0001)");
  // Offsets move the listed address but not the reported size, which stays 512. With origin $7C00,
  // offset 30 gives $7C00 + $1E = $7C1E, and the RTS bytes 0x4E 0x75 found there print as "Nu".
  // Offset 512 is the end and is accepted as an empty window; 513 is the first one refused, after
  // the checksum note has been printed.
  const std::vector<Case> cases = {
      {{}, &runs, 0, note("ST boot sector (512 bytes, checksum $1234, executable)"), {"BRA.S", "RTS"}},
      {{}, &plain, 0, data_note,
       {"; zu-viz disassembly -- re-assemblable m68k source\n; input: GAME.ST (non-executable boot sector)\n"
        "; raw binary  org: $00000000  size: 512 bytes\n",
        "dc.b"}},
      {{"--org", "$7C00", "--offset", "30"}, &plain, 0, data_note,
       {"; raw binary  org: $00007C00  size: 512 bytes\n", "$00007C1E\n", "dc.b    \"Nu\""}},
      {{"--offset", "512"}, &plain, 0, data_note, {"$00000200\n"}},
      {{"--offset", "513"}, &plain, 1, data_note + "zu-viz: error: --offset 513 is past end of 512-byte boot sector\n",
       {}},
      {{"--quiet"}, &plain, 0, "", {"dc.b"}},
      // Every data line carries its address, in four digits for 512 bytes.
      {{"--quiet", "--annotate-offsets"}, &plain, 0, "", {"dc.b", "; $0000 |", "; $01"}},
  };
  for (const Case& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", *c.image);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--bootsector");
    args.push_back(path);
    SCOPED_TRACE(args.size() > 2 ? args[1] + " " + args[2] : std::string("plain"));
    EXPECT_EQ(h.run(args), c.status);
    EXPECT_EQ(h.err(), c.err);
    std::size_t at = 0;
    for (const std::string& piece : c.out) {
      const std::size_t found = h.out().find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\n" << h.out();
      // The next search starts behind the piece just found, which enforces the order of the
      // pieces. A missing piece leaves the position alone, so the later ones are still looked for.
      if (found != std::string::npos) at = found + piece.size();
    }
  }
  // An empty window lists no data at all.
  RunHarness h;
  const std::string path = h.folder.write("GAME.ST", plain);
  ASSERT_EQ(h.run({"--quiet", "--bootsector", "--offset", "512", path}), 0);
  // Searching for "dc." covers data directives of any size, not just bytes.
  EXPECT_EQ(h.out().find("dc."), std::string::npos) << h.out();
}

TEST(RunDisk, BootSectorJsonAndInspectRecords) {
  const std::string runs = with_boot_sum(floppy(), 0x1234);
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", runs);
    ASSERT_EQ(h.run({"--quiet", "--json", "--bootsector", "--org", "$1000", path}), 0) << h.err();
    const auto doc = vq::testing::parse_json(h.out());
    ASSERT_EQ(doc["summaries"].size(), 1u);
    // The source is a path that changes with the harness's folder, so it is removed from a copy.
    // The rest is compared as a whole, and an unexpected extra key fails the test.
    nlohmann::json detail = doc["summaries"][0];
    EXPECT_EQ(detail["kind"], "disassembly");
    detail.erase("source");
    detail.erase("kind");
    EXPECT_EQ(detail, (nlohmann::json{{"bootsector", "ST"}, {"checksum", 0x1234}, {"executable", true}, {"org", 0x1000}}));
    EXPECT_EQ(doc["listings"][0]["format"], "bootsector");
  }
  {
    RunHarness h;
    const std::string path = h.folder.write("GAME.ST", runs);
    ASSERT_EQ(h.run({"--quiet", "--inspect", "--bootsector", path}), 0) << h.err();
    EXPECT_NE(h.out().find("executable:   yes (checksum $1234)\n"), std::string::npos) << h.out();
  }
}

TEST(RunContainer, MembersAreListedOneALine) {
  const std::string zip = zip_of({{"SUB", std::nullopt}, {"SUB/PROG.PRG", tiny_program()}, {"A\x1b[2J.PRG", "x"}});
  struct Case {
    std::string name;
    std::string bytes;
    std::string listing;
  };
  const std::vector<Case> cases = {
      {"Z.zip", zip, "SUB/\nSUB/PROG.PRG\nA\\u{1b}[2J.PRG\n"},
      {"GAME.ST", floppy(), "PROG.PRG\nSUB/\nSUB/PROG.PRG\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    const std::string path = h.folder.write(c.name, c.bytes);
    ASSERT_EQ(h.run({"--container", path}), 0) << h.err();
    EXPECT_EQ(h.out(), c.listing);
    EXPECT_EQ(h.err(), "");
  }
  // JSON: only the envelope, the names as stored.
  RunHarness h;
  const std::string path = h.folder.write("Z.zip", zip);
  ASSERT_EQ(h.run({"--json", "--container", path}), 0) << h.err();
  const auto doc = vq::testing::parse_json(h.out());
  ASSERT_EQ(doc["summaries"].size(), 1u);
  // The JSON library turns a braced list into an object when each element is a pair led by a
  // string, and into an array otherwise. Here the outer list and each entry become objects, and
  // the list of entries becomes an array.
  const nlohmann::json expected{{"source", path},
                                {"kind", "container"},
                                {"container", path},
                                {"entries",
                                 {{{"is_dir", true}, {"name", "SUB"}},
                                  {{"is_dir", false}, {"name", "SUB/PROG.PRG"}},
                                  {{"is_dir", false}, {"name", "A\x1b[2J.PRG"}}}}};
  EXPECT_EQ(doc["summaries"][0], expected);
}

TEST(RunContainer, AMemberIsTheRunsInput) {
  // Two names differ in case alone, so "demo.prg" matches both and neither exactly, which makes it
  // ambiguous. PROG.PRG has no such twin and is found in either case.
  const std::string zip = zip_of({{"Demo.prg", tiny_program()}, {"DEMO.PRG", tiny_program()}, {"SUB", std::nullopt},
                                  {"PROG.PRG", tiny_program()}});
  struct Case {
    std::string container;  // a file name in the folder, or "missing"
    std::string member;
    int status;
    std::string message;  // after "C: " (the container path)
  };
  const std::vector<Case> cases = {
      {"Z.zip", "PROG.PRG", 0, ""},
      {"Z.zip", "prog.prg", 0, ""},
      {"GAME.ST", "sub/prog.prg", 0, ""},
      {"Z.zip", "demo.prg", 1, "container member demo.prg is ambiguous (multiple case-insensitive matches)"},
      {"Z.zip", "SUB", 1, "container member SUB is a directory, not a file"},
      {"GAME.ST", "SUB\\PROG.PRG", 0, ""},
      // A path that climbs out of the container is refused as typed.
      {"Z.zip", "../PROG.PRG", 1, "invalid container member path ../PROG.PRG"},
      {"Z.zip", "/PROG.PRG", 1, "invalid container member path /PROG.PRG"},
      {"Z.zip", "NONE.PRG", 1, "no container member NONE.PRG"},
      {"GAME.ST", "SUB/NONE", 1, "no container member SUB/NONE"},
      {"missing.zip", "PROG.PRG", 1, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container + "!" + c.member);
    RunHarness h;
    // Both containers are written for each case, and missing.zip is not, so that case meets the
    // host's own error on opening.
    h.folder.write("Z.zip", zip);
    h.folder.write("GAME.ST", floppy());
    const std::string container = (h.folder.path() / c.container).string();
    ASSERT_EQ(h.run({"--quiet", "--json", "--container", container, c.member}), c.status) << h.err();
    // The JSON envelope is parsed for failures as well, which checks that a refused member still
    // leaves a well-formed document on standard output.
    const auto doc = vq::testing::parse_json(h.out());
    if (c.status == 0) {
      ASSERT_EQ(doc["listings"].size(), 1u);
      // The source joins the container path and the member as typed, with its case and separator:
      // "prog.prg" stays lower case although the archive stores PROG.PRG.
      EXPECT_EQ(doc["listings"][0]["source"], container + "!" + c.member);
      EXPECT_NE(doc["listings"][0]["text"].get<std::string>().find("RTS"), std::string::npos);
    } else {
      EXPECT_EQ(h.err(), "zu-viz: error: " + container + ": " + c.message + "\n");
    }
  }
}

TEST(RunDisk, SectorOffsetsAreCountedInSixtyFourBits) {
  // Sectors count from 1 while tracks and sides count from 0. The offset is ((track - first track)
  // * sides + side) * sectors per track + sector - 1, times 512. For 1/0/1 that is (1 * 2 + 0) * 9
  // + 0 = 18 sectors.
  const disk::DiskGeometry floppy{0, 80, 2, 9};
  const disk::DiskGeometry msa_from_track_2{2, 10, 2, 9};
  // Sixteen-bit tracks and eight-bit sectors pass 4 GiB long before the end.
  const disk::DiskGeometry widest{0, 65535, 255, 255};
  const struct {
    const disk::DiskGeometry* geometry;
    disk::Chs chs;
    std::optional<std::uint64_t> offset;  // none: outside the geometry
  } cases[] = {
      {&floppy, {0, 0, 1}, 0},
      {&floppy, {0, 0, 9}, 8 * 512},
      {&floppy, {0, 1, 1}, 9 * 512},
      {&floppy, {1, 0, 1}, 18 * 512},
      {&floppy, {79, 1, 9}, 737280 - 512},
      {&floppy, {0, 0, 0}, std::nullopt},
      {&floppy, {0, 0, 10}, std::nullopt},
      {&floppy, {0, 2, 1}, std::nullopt},
      {&floppy, {80, 0, 1}, std::nullopt},
      {&msa_from_track_2, {2, 0, 1}, 0},
      {&msa_from_track_2, {1, 0, 1}, std::nullopt},
      {&widest, {65534, 254, 255}, ((65534ull * 255 + 254) * 255 + 254) * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(disk::format_chs(c.chs));
    // The function is written without its namespace; the compiler finds it in disk through the
    // types of its arguments.
    const auto offset = chs_to_offset(*c.geometry, c.chs);
    if (c.offset) {
      ASSERT_TRUE(offset) << offset.error().message();
      EXPECT_EQ(*offset, *c.offset);
    } else {
      ASSERT_FALSE(offset);
      EXPECT_EQ(offset.error().message(),
                fmt::format("CHS {} is outside the disk geometry", disk::format_chs(c.chs)));
    }
  }
}

// The corpus floppies through the whole tool: each boot sector's note, and
// every program of their volumes read as a container member.
TEST(RunDisk, CorpusFloppies) {
  VQ_LOAD_CORPUS_GZ(blank, "hatari-tests/tosboot/blank-a.st.gz");
  VQ_LOAD_CORPUS_GZ(desk, "hatari-tests/tosboot/bootdesk.st.gz");
  VQ_LOAD_CORPUS_GZ(autofolder, "hatari-tests/tosboot/bootauto.st.gz");
  const struct {
    const std::vector<std::uint8_t>* bytes;
    const char* boot_note;
    const char* program;  // none: no program on the volume
  } images[] = {
      {&blank, "ST boot sector (512 bytes, checksum $0A42)", nullptr},
      {&desk, "ST boot sector (512 bytes, checksum $AA00)", "MINIMAL.PRG"},
      {&autofolder, "ST boot sector (512 bytes, checksum $AA00)", "AUTO/MINIMAL.PRG"},
  };
  // The count adds up to 5: one boot sector run for each of the three images, and one member run
  // for each of the two that hold a program.
  int runs = 0;
  for (const auto& image : images) {
    RunHarness h;
    const std::string path = h.folder.write("image.st", text_of(*image.bytes));
    ASSERT_EQ(h.run({"--bootsector", path}), 0) << h.err();
    EXPECT_EQ(h.err(), note(image.boot_note));
    EXPECT_NE(h.out().find("(non-executable boot sector)"), std::string::npos);
    ++runs;
    if (image.program == nullptr) continue;
    // The member run gets a harness and folder of its own, so its output is not mixed with that of
    // the boot sector run.
    RunHarness member;
    const std::string again = member.folder.write("image.st", text_of(*image.bytes));
    ASSERT_EQ(member.run({"--quiet", "--container", again, image.program}), 0) << member.err();
    // Both volumes are expected to yield a program with these same section sizes, whether it lies
    // in the root or in the AUTO folder.
    EXPECT_NE(member.out().find("; text: 6,346 bytes  data: 2,248 bytes  bss: 4,138 bytes"), std::string::npos);
    ++runs;
  }
  EXPECT_EQ(runs, 5);
}

// The geometry note of an image taken by its name, against what minfo reads
// from the same boot sector.
TEST(RunDisk, CorpusFloppyGeometryAgreesWithMinfo) {
  VQ_REQUIRE_TOOL("minfo");
  int images = 0;
  for (const char* name : {"blank-a", "bootdesk", "bootauto"}) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(image, std::string("hatari-tests/tosboot/") + name + ".st.gz");
    RunHarness h;
    const std::string path = h.folder.write(std::string(name) + ".st", text_of(image));
    const auto info = vq::testing::shell_output(vq::testing::mtools("minfo", path) + ":: 2>/dev/null");
    ASSERT_TRUE(info);
    const std::string text = text_of(*info);
    // The value is read from behind the first "key: ", and std::stoi stops at the first character
    // that is not a digit. A key that is absent is reported and gives 0, so the geometry note
    // compared below fails too.
    const auto field = [&](std::string_view key) {
      const std::size_t at = text.find(std::string(key) + ": ");
      EXPECT_NE(at, std::string::npos) << key;
      return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size() + 2));
    };
    ASSERT_EQ(h.run({"--len", "16", path}), 0) << h.err();
    // The expected numbers come from another program's reading of the image, so an error in this
    // tool's own geometry code cannot confirm itself. The byte count is the size of the loaded
    // image.
    EXPECT_EQ(h.err(), note(path + std::string(kLooksLike)) +
                           note(fmt::format("ST disk ({} tracks, {} side(s), {} spt, {} bytes)", field("cylinders"),
                                            field("heads"), field("sectors per track"), image.size())));
    ++images;
  }
  EXPECT_EQ(images, 3);
}

}  // namespace
}  // namespace zuviz::cli
