// The DSP and HD6301 roads of whole runs and the export of embedded DSP
// programs, over coprocessor services that read a tiny LOD subset.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/dsp_run.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;

// The LOD subset: "_DATA P|X|Y addr" followed by lines of hexadecimal words,
// "_START name addr" and "_SYMBOL name addr"; anything else is refused. A
// headerless image is read three bytes a word from its base address.
std::expected<DspProgram, std::string> fake_read(std::span<const std::uint8_t> bytes, DspSniff format) {
  // Formats 0, 1 and 2 mean a headerless image of P, X or Y; a higher value selects the text
  // reader further down.
  DspProgram program;
  if (format.format <= 2) {
    // A raw image has no header to give its length, so a size that is not a multiple of three is
    // an error rather than a shortened last word.
    if (bytes.size() % 3 != 0) return std::unexpected(std::string("not a whole number of words"));
    auto& space = format.format == 0 ? program.p_words : format.format == 1 ? program.x_words : program.y_words;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // The key is a word address, not a byte offset: with base $0102, bytes 0 to 2 land at $0102
      // and bytes 3 to 5 at $0103. The first byte of each three is the most significant.
      space[format.word + static_cast<std::uint32_t>(i / 3)] =
          std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    }
    return program;
  }
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  // Stays null until the first "_DATA" record, so data words that come before one have no space to
  // go to and are refused as an unexpected record.
  std::map<std::uint32_t, std::uint32_t>* space = nullptr;
  // Carries on from line to line within a section, so a second line of data follows the first;
  // only a new "_DATA" record moves it.
  std::uint32_t at = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string head;
    // Blank lines give no first word and are skipped, not refused.
    if (!(words >> head)) continue;
    if (head == "_DATA") {
      std::string which, address;
      words >> which >> address;
      space = which == "P" ? &program.p_words : which == "X" ? &program.x_words : &program.y_words;
      at = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    } else if (head == "_START" || head == "_SYMBOL") {
      std::string name, address;
      words >> name >> address;
      const auto value = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
      if (head == "_START") program.start = vq::dsp_dis::DspStart{name, value};
      else program.symbols.push_back({name, value, false, vq::dsp_dis::DspSymbolSpace::P});
    } else if (space != nullptr && head.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      // The first word was already read as the head, so the loop starts from it. The clear
      // matters: a failed extraction at the end of the line can leave the string as it was, and
      // the last word would then be stored over and over. For "_DATA P 0000" and "0C0040 000000"
      // this stores $0C0040 at 0 and $000000 at 1.
      for (std::string word = head; !word.empty(); word.clear(), words >> word) {
        (*space)[at++] = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
      }
    } else {
      // This text ends up inside the command's error message, and DetectionNotesAndReadErrors
      // compares it word for word, so the two must change together.
      return std::unexpected(fmt::format("unexpected record \"{}\"", head));
    }
  }
  // A text with no data is still a valid program: "_START MAIN 0000" alone gives three empty
  // spaces, which the raw dump test needs for its "holds no words" case.
  return program;
}

// Parses the bytes again through fake_read instead of sharing a result, so a summary and a listing
// of the same input agree on the words and fail with the same text.
std::expected<DspProgramSummary, std::string> fake_summarize(std::span<const std::uint8_t> bytes, DspSniff format) {
  const auto program = fake_read(bytes, format);
  if (!program) return std::unexpected(program.error());
  // Stays empty when the program has no "_START" record, as is the case for a headerless image.
  std::optional<DspEntry> entry;
  if (program->start) entry = DspEntry{program->start->name, program->start->entry};
  return DspProgramSummary{format.format <= 2 ? "raw" : "LOD", entry, program->p_words.size(), program->x_words.size(),
                           program->y_words.size(), program->symbols.size()};
}

// Lists P words only, one "dc" line for each; X and Y words show up in the counts, not in the
// body. The listing options are ignored, so differences in layout between the tests come from the
// run and not from here.
std::expected<DspListing, std::string> fake_disassemble(std::span<const std::uint8_t> bytes, DspSniff format,
                                                        const DspListingOptions&) {
  const auto program = fake_read(bytes, format);
  if (!program) return std::unexpected(program.error());
  DspListing listing;
  for (const auto& [address, word] : program->p_words) {
    listing.text += fmt::format("        dc      ${:06X}\n", word);
    // Must get one entry for each line of text, in the same order, so that a line can be matched
    // with its address. The "$0040 |" field expected under --annotate-offsets comes from such an
    // entry.
    listing.line_addresses.emplace_back(address);
  }
  return listing;
}

// Ignores both the name and the bytes. The 4 lies above the raw formats, so fake_read takes its
// text branch and a file that is no LOD text fails there, at reading, rather than at detection.
DspSniff fake_guess(std::optional<std::string_view>, std::span<const std::uint8_t>) { return DspSniff{4, 0}; }

// Gives one fixed row when there is a word at P:$0000. Otherwise the result is an empty list,
// which is not the same as an empty optional.
std::optional<std::vector<DspAnnotationRow>> fake_rows(const DspProgram& program) {
  std::vector<DspAnnotationRow> rows;
  if (program.p_words.contains(0)) rows.push_back({"P:$0000", "RESET", "reset vector", "d", std::nullopt, "vector"});
  return rows;
}

// Echoes the origin and the size of the window, which lets the tests read off which slice of the
// image the run passed on and where it placed it.
std::expected<std::string, std::string> fake_hd6301(std::span<const std::uint8_t> window, std::uint16_t origin,
                                                    const DisOptions&) {
  // An empty window must give empty text, because the tests expect no output at all beside the
  // "nothing was listed" warning.
  if (window.empty()) return std::string();
  return fmt::format("        org     ${:04X}\n; {} bytes\n", origin, window.size());
}

// What fake_find reports. The fakes are plain functions with no state of their own, so a test
// hands over its payloads here before the run. Tests clear it at their end, and each export test
// with fakes also sets it before running, since a failed ASSERT returns before the clearing.
std::vector<DspPayload> g_payloads;

// Ignores the program's bytes, so the export tests choose their payloads freely and need no
// program that really embeds one.
std::expected<std::vector<DspPayload>, std::string> fake_find(std::span<const std::uint8_t>, const TosProgram*,
                                                              vq::m68k::CpuModel, vq::m68k::FpuKind) {
  return g_payloads;
}
// Puts the version and the kind into the text, so a test that reads the file sees that both were
// passed through.
std::expected<std::string, std::string> fake_listing(const DspPayload& p, const DspListingOptions&,
                                                     std::string_view v) {
  return fmt::format("; {} {} listing\n", v, p.kind);
}
// Differs from fake_listing only in the address column at the end. ContentsAndRefusedKinds expects
// this column with --annotate-offsets and the plain text without it.
std::expected<std::string, std::string> fake_thunk(const DspPayload& p, const DspListingOptions&, std::string_view v) {
  return fmt::format("; {} {} listing  $0000 |\n", v, p.kind);
}
std::expected<std::string, std::string> fake_lod(const DspPayload& p) { return fmt::format("_START {}\n", p.kind); }
// The same six bytes for any payload. They start with zeros, so a writer that took them for a C
// string would produce an empty file and fail the comparison.
std::expected<std::vector<std::uint8_t>, std::string> fake_p56(const DspPayload&) {
  return std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3};
}

CoprocessorServices fakes() {
  // Starting from the defaults leaves any service not replaced below with the library's own
  // function instead of an unset one.
  CoprocessorServices s = default_coprocessor_services();
  s.guess = &fake_guess;
  s.read = &fake_read;
  s.disassemble = &fake_disassemble;
  s.summarize = &fake_summarize;
  s.annotation_rows = &fake_rows;
  s.hd6301 = &fake_hd6301;
  s.find_payloads = &fake_find;
  s.payload_listing = &fake_listing;
  s.payload_thunk = &fake_thunk;
  s.payload_lod = &fake_lod;
  s.payload_p56 = &fake_p56;
  return s;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Takes the arguments by value because it puts the program name in front, as in a real argv;
// callers pass only options and files. The run has to finish before the captured output is read.
Outcome run_with_fakes(RunHarness& h, std::vector<std::string> args) {
  args.insert(args.begin(), "zu-viz");
  const int status = run_cli(args, h.context, fakes());
  return {status, h.out(), h.err()};
}

// Opened as binary so that bytes compare exactly on every platform. A file that cannot be opened
// reads as an empty string, so this alone does not show that a file exists.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Two P words from address 0, so the reset vector at P:$0000 is present.
// LibraryServicesListAndExport expects the exact length of this text, 17 + 13 + 14 + 18 = 62
// bytes, so editing it changes that header line too.
const std::string kProgram = "_START MAIN 0000\n_DATA P 0000\n0C0040 000000\n_SYMBOL MAIN 0000\n";

// The offset counts bytes while addresses count words, so the start is the origin plus offset / 3:
// $0100 with offset 6 gives $0102, and the 6 bytes left of 12 make 2 words. With origin $FFFFFFFF
// and offset 9 the expected address stays at $FFFFFFFF and does not wrap round to $00000002.
// Offset 15 is a multiple of three, so it gets past the word check and fails on the file's length.
TEST(RunDsp, HeaderlessImagesStartAtTheirWordOffset) {
  RunHarness h;
  const std::string image = h.folder.write("IMAGE.BIN", std::string(12, '\x01'));
  const std::string out = (h.folder.path() / "out.bin").string();
  const struct {
    std::vector<std::string> options;
    std::string expected;  // the start of the first note, or the error
  } cases[] = {
      {{"--offset", "4"}, "zu-viz: error: --offset 4 is not a whole number of 3-byte DSP words\n"},
      {{"--org", "0x100", "--offset", "6"}, "note: 2 words of P from $0102;"},
      {{"--offset", "6"}, "note: 2 words of P from $0002;"},
      {{"--org", "0xFFFFFFFF", "--offset", "9"}, "note: 1 word of P from $FFFFFFFF;"},
      {{"--offset", "15"}, "zu-viz: error: --offset 15 is past end of 12-byte file\n"},
  };
  for (const auto& c : cases) {
    // A harness for each case keeps its messages apart from those of the others, while the image
    // stays in the folder of the outer one.
    RunHarness run;
    std::vector<std::string> args{"--arch", "dsp", "--input-format", "raw", "--output-format", "raw", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(image);
    const Outcome r = run_with_fakes(run, args);
    // Only the start is compared, because the note goes on after the semicolon with the options
    // for reloading the dump.
    EXPECT_EQ(r.err.substr(0, c.expected.size()), c.expected) << fmt::format("{}", fmt::join(c.options, " "));
  }
}

// The note appears only when the run had to detect the format itself; --quiet or an explicit
// --arch removes it. For an unreadable file the wording depends on what was asked: a named format
// is blamed directly, while --arch dsp alone adds the hint about headerless images.
TEST(RunDsp, DetectionNotesAndReadErrors) {
  RunHarness h;
  const std::string lod = h.folder.write("PROG.LOD", kProgram);
  const std::string other = h.folder.write("PROG.X", "not a program\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{lod}, 0, "note: " + lod + " detected as Motorola DSP56001 LOD binary\n"},
      {{"--quiet", lod}, 0, ""},
      {{"--arch", "dsp", lod}, 0, ""},
      {{"--input-format", "lod", other}, 1,
       "zu-viz: error: " + other + ": input is not a LOD file (--input-format lod): unexpected record \"not\"\n"},
      {{"--arch", "dsp", other}, 1,
       "zu-viz: error: " + other +
           ": unexpected record \"not\"\nhint: no DSP container matched this file; a headerless DSP image needs "
           "--arch dsp --input-format raw --space p|x|y --org ADDR\n"},
  };
  for (const auto& c : cases) {
    RunHarness run;
    const Outcome r = run_with_fakes(run, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(RunDsp, ListingHeaderBodyAndAddressField) {
  RunHarness h;
  // 13 + 7 = 20 bytes, the size the header must show. The word sits at $0040 rather than 0, so the
  // address field further down cannot be right by chance.
  const std::string lod = h.folder.write("PROG.LOD", "_DATA P 0040\n0C0040\n");
  Outcome r = run_with_fakes(h, {"--quiet", lod});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "; zu-viz 0.11.36 disassembly -- re-assemblable DSP56001 source\n"
            "; input: PROG.LOD\n"
            "; size: 20 bytes  P: 1 words  X: 0 words  Y: 0 words\n"
            "\n"
            "        dc      $0C0040\n");
  RunHarness a56;
  r = run_with_fakes(a56, {"--quiet", "--dialect", "a56", "--no-spacing", "--annotate-offsets", lod});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-- a56 compatible DSP56001 source\n; dialect: a56\n"), std::string::npos) << r.out;
  // The highest address is $0040: the field still has four digits.
  EXPECT_NE(r.out.find("$0040 |"), std::string::npos) << r.out;
  // With --no-spacing even the blank line between header and body goes, so two newlines in a row
  // must not occur anywhere.
  EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << r.out;

  RunHarness json;
  const std::string full = json.folder.write("FULL.LOD", kProgram);
  r = run_with_fakes(json, {"--json", full});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = vq::testing::parse_json(r.out);
  ASSERT_EQ(doc["listings"].size(), 1u);
  EXPECT_EQ(doc["listings"][0]["format"], "dsp");
  ASSERT_EQ(doc["summaries"].size(), 1u);
  EXPECT_EQ(doc["summaries"][0]["p_words"], 2);
  // The keys come out in alphabetical order, as nlohmann::json sorts them, not in the order of the
  // row's fields. The field that fake_rows leaves as nullopt is missing from the object instead of
  // being null.
  EXPECT_EQ(doc["summaries"][0]["annotations"].dump(), R"([{"addr":"P:$0000","detail":"d","kind":"vector","name":"RESET","text":"reset vector"}])");
}

TEST(RunDsp, InspectSummaryCountsWords) {
  ScriptedTerminalSetup terminal;
  terminal.stdout_is_terminal = true;
  RunHarness h(terminal, true);
  // The added section gives Y one word, so the total of 3 in the message on the error stream is
  // P=2 plus Y=1 and cannot be a count of P alone.
  const std::string lod = h.folder.write("PROG.LOD", kProgram + "_DATA Y 0000\n000001\n");
  const Outcome r = run_with_fakes(h, {"--inspect", "header", lod});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "format: LOD\nentry:  MAIN (P:$0000)\nwords:  P=2 X=0 Y=1\nsymbols: 1\n");
  EXPECT_NE(r.err.find("Inspected 3 words in "), std::string::npos) << r.err;
}

// A dump holds one space, so the run has to report what it leaves out. If the chosen space is
// empty it fails and names the spaces that do hold words; if others hold words too it succeeds
// with a second note. The address in the note is where the chosen space's words begin, such as
// $0120 for Y.
TEST(RunDsp, RawDumpsOfOneSpace) {
  const struct {
    std::string program;
    std::string space;
    int status;
    std::string err;  // after the detection note
    // The bytes expected in the dump, or empty when the run must write no file. Contents with zero
    // bytes are built with an explicit length, since a plain literal would end at the first zero.
    std::string file;
  } cases[] = {
      {"_DATA P 0000\n000001\n_DATA Y 0000\n000002\n", "x", 1,
       "zu-viz: error: {in}: memory space X holds no words; the words are in P, Y (rerun with --space p or --space "
       "y)\n",
       ""},
      {"_DATA P 0000\n0A0B0C\n", "p", 0,
       "note: 1 word of P from $0000; reload with --arch dsp --input-format raw --space p --org $0000\n",
       "\x0a\x0b\x0c"},
      {"_DATA P 0000\n000001\n_DATA X 0010\n000002\n", "p", 0,
       "note: 1 word of P from $0000; reload with --arch dsp --input-format raw --space p --org $0000\n"
       "note: X also holds words and is not in this dump (rerun with --space for each)\n",
       std::string("\0\0\1", 3)},
      {"_DATA P 0000\n000001\n_DATA X 0010\n000002\n_DATA Y 0120\n000003 000004\n", "y", 0,
       "note: 2 words of Y from $0120; reload with --arch dsp --input-format raw --space y --org $0120\n"
       "note: P, X also hold words and are not in this dump (rerun with --space for each)\n",
       std::string("\0\0\3\0\0\4", 6)},
      {"_START MAIN 0000\n", "p", 1, "zu-viz: error: {in}: memory space P holds no words\n", ""},
  };
  for (const auto& c : cases) {
    RunHarness h;
    const std::string in = h.folder.write("PROG.LOD", c.program);
    const std::filesystem::path out = h.folder.path() / "dump.bin";
    const Outcome r = run_with_fakes(h, {"--output-format", "raw", "--space", c.space, "-o", out.string(), in});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string err = c.err;
    // The input's path is known only once the harness has written the file, so the table holds a
    // placeholder that is filled in here.
    if (const auto at = err.find("{in}"); at != std::string::npos) err.replace(at, 4, in);
    // The detection note comes first in failing cases too, because the format is detected before
    // the space is looked at.
    EXPECT_EQ(r.err, "note: " + in + " detected as Motorola DSP56001 LOD binary\n" + err);
    // A refused dump must leave nothing behind, not even an empty file.
    EXPECT_EQ(std::filesystem::exists(out), !c.file.empty());
    if (!c.file.empty()) {
      EXPECT_EQ(read_text(out), c.file);
    }
  }
}

// With no --org the 4096-byte image is expected to end at $FFFF: $10000 - 4096 = $F000, and offset
// 16 moves the start to $F010 with 4080 bytes left. An offset equal to the size selects nothing
// and only warns; one byte more is an error. The overruns follow from origin plus size: $FFF0 +
// 256 is 240 past the top, $FF00 + 4096 is 3840 past it.
TEST(RunHd6301, WindowAndOrigin) {
  RunHarness h;
  const std::string image = h.folder.write("KEYB.ROM", std::string(4096, '\x39'));
  const struct {
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--offset", "16"}, 0, "        org     $F010\n; 4080 bytes\n", ""},
      {{"--org", "0x12345", "--len", "2"},
       0,
       "        org     $2345\n; 2 bytes\n",
       "zu-viz: warning: HD6301 origin $12345 is past the 16-bit address space ($0000-$FFFF); the image is listed "
       "from $2345\n"},
      {{"--offset", "4096"}, 0, "", "zu-viz: warning: nothing was listed: the HD6301 image selected holds no bytes\n"},
      {{"--len", "0"}, 0, "", "zu-viz: warning: nothing was listed: the HD6301 image selected holds no bytes\n"},
      {{"--offset", "4097"}, 1, "", "zu-viz: error: --offset is past end of HD6301 image\n"},
      // From $FFEF up an image has no vector area: it is listed to its end,
      // the addresses past $FFFF wrapped, and the run says so.
      {{"--org", "0xFFF0", "--len", "256"},
       0,
       "        org     $FFF0\n; 256 bytes\n",
       "zu-viz: warning: HD6301 image of 256 bytes at $FFF0 runs 240 bytes past $FFFF; the addresses past it are "
       "shown wrapped to $0000\n"},
      // Below it the vector area would end the listing at $FFFF.
      {{"--org", "0xFF00"},
       1,
       "",
       "zu-viz: error: HD6301 image of 4096 bytes at $FF00 runs 3840 bytes past $FFFF, the top of the 64 KiB "
       "address space\n"},
  };
  for (const auto& c : cases) {
    RunHarness run;
    std::vector<std::string> args{"--arch", "hd6301"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(image);
    const Outcome r = run_with_fakes(run, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // More than the address space holds, from any origin.
  for (const char* org : {"0", "0xF000"}) {
    // 70000 bytes exceed 65536 wherever they are placed, so both origins must give the same
    // message about size and not the one about running past $FFFF.
    RunHarness big;
    const std::string whole = big.folder.write("DUMP.BIN", std::string(70000, '\x01'));
    const Outcome r = run_with_fakes(big, {"--arch", "hd6301", "--org", org, whole});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zu-viz: error: HD6301 image of 70000 bytes is larger than the 64 KiB address space ($0000-$FFFF)\n");
  }
  // An empty file is treated like an empty window: a warning and status 0, not an error.
  RunHarness empty;
  const Outcome none = run_with_fakes(empty, {"--arch", "hd6301", empty.folder.write("EMPTY.ROM", "")});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "zu-viz: warning: nothing was listed: the HD6301 image selected holds no bytes\n");

  RunHarness json;
  const Outcome r = run_with_fakes(json, {"--json", "--arch", "hd6301", "--offset", "16", "--len", "3", image});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = vq::testing::parse_json(r.out);
  EXPECT_EQ(doc["summaries"][0]["arch"], "hd6301");
  // The origin is that of the window and not of the whole image: $F000 plus the offset of 16. The
  // size is likewise the 3 bytes selected by --len.
  EXPECT_EQ(doc["summaries"][0]["org"], 0xF010);
  EXPECT_EQ(doc["summaries"][0]["size"], 3);
}

// The export writes relative folders: each case runs in a folder of its own.
struct InFolder {
  // The old folder is saved in the initializer, before the body changes it. The current folder
  // belongs to the whole process, so tests using this must not run in parallel threads.
  explicit InFolder(const std::filesystem::path& p) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  // Also runs when a failed ASSERT returns early. Declare the object after its RunHarness:
  // destruction goes in reverse, so the process leaves the folder before the harness that owns it
  // is destroyed.
  ~InFolder() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

// The three arguments make up the exported name: index 1, kind "p56" and offset 0x1A2B give
// "01_p56_001A2B", with two digits of index and six hexadecimal digits of offset. The bytes have a
// zero in the middle, so a .bin cut short at a zero would be noticed.
DspPayload payload(std::uint32_t index, std::string kind, std::uint64_t offset) {
  DspPayload p;
  p.index = index;
  p.kind = std::move(kind);
  p.offset = offset;
  p.bytes = {0x0C, 0x00, 0x40};
  return p;
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  // A missing folder and an empty one give the same result; a test that needs to tell them apart
  // checks for existence as well.
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no specified order. The expected lists are therefore alphabetical,
  // with .bin before .lod, unlike the order of the forms in the messages.
  std::sort(out.begin(), out.end());
  return out;
}

// Several options combine. The folder is the first value that is not blank, so "a" wins over "b"
// and a value of two spaces gives way to "x"; with no value it is the input's stem plus "_dsp".
// The forms add up, but a bare --extract-dsp stands for .asm only when no other option names a
// form.
TEST(RunDspExport, FoldersFormsAndNames) {
  const struct {
    std::vector<std::string> options;
    std::vector<DspPayload> payloads;
    std::string folder;
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{"--extract-dsp"},
       {payload(0, "lod", 0x40), payload(1, "p56", 0x1A2B)},
       "GAME_dsp",
       {"00_lod_000040.asm", "01_p56_001A2B.asm"},
       "zu-viz: extracted 2 DSP payloads (2 files: .asm) to GAME_dsp/\n"},
      {{"--extract-dsp-all=out"},
       {payload(0, "dsp", 0x40)},
       "out",
       {"00_dsp_000040.asm", "00_dsp_000040.bin", "00_dsp_000040.lod", "00_dsp_000040.p56"},
       "zu-viz: extracted 1 DSP payload (4 files: .asm, .lod, .bin, .p56) to out/\n"},
      {{"--extract-dsp-lod=a", "--extract-dsp-bin=b"},
       {payload(3, "lod", 0x1A2B)},
       "a",
       {"03_lod_001A2B.bin", "03_lod_001A2B.lod"},
       "zu-viz: extracted 1 DSP payload (2 files: .lod, .bin) to a/\n"},
      {{"--extract-dsp-all=  ", "--extract-dsp=x"},
       {payload(0, "cooked", 0)},
       "x",
       {"00_cooked_000000.asm", "00_cooked_000000.bin", "00_cooked_000000.lod", "00_cooked_000000.p56"},
       "zu-viz: extracted 1 DSP payload (4 files: .asm, .lod, .bin, .p56) to x/\n"},
      {{"--extract-dsp", "--extract-dsp-lod"},
       {payload(0, "lod", 0)},
       "GAME_dsp",
       {"00_lod_000000.lod"},
       "zu-viz: extracted 1 DSP payload (1 files: .lod) to GAME_dsp/\n"},
      {{"--extract-dsp"}, {}, "GAME_dsp", {},
       "zu-viz: no embedded DSP microkernels or host transfers detected in {in}\n"},
      {{"--quiet", "--extract-dsp"}, {}, "GAME_dsp", {}, ""},
      // The folder's name as typed may hold terminal controls: the message
      // shows it escaped, as the listing header does.
      {{"--extract-dsp-lod=o\x1b[2Jut\xc2\x9b"},
       {payload(0, "lod", 0)},
       "o\x1b[2Jut\xc2\x9b",
       {"00_lod_000000.lod"},
       "zu-viz: extracted 1 DSP payload (1 files: .lod) to o\\u{1b}[2Jut\\u{9b}/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.options, " ")));
    RunHarness h;
    const std::string game = h.folder.write("GAME.PRG", testing::tiny_program());
    // Makes a relative folder such as "GAME_dsp" land inside this case's own folder, where the
    // checks below look for it.
    const InFolder here(h.folder.path());
    g_payloads = c.payloads;
    std::vector<std::string> args = c.options;
    args.push_back(game);
    const Outcome r = run_with_fakes(h, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string message = c.message;
    if (const auto at = message.find("{in}"); at != std::string::npos) message.replace(at, 4, game);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(files_in(h.folder.path() / c.folder), c.files);
    // When nothing is found the folder must not even be created.
    EXPECT_EQ(std::filesystem::exists(h.folder.path() / c.folder), !c.files.empty());
    // The run goes on with the program's own listing.
    EXPECT_NE(r.out.find("re-assemblable m68k source"), std::string::npos) << r.out.substr(0, 300);
  }
  g_payloads.clear();
}

// A file's name reaches the export's messages escaped: the one found
// nothing in, and the folder named after it.
TEST(RunDspExport, InputNamesInMessagesAreEscaped) {
  for (const bool found : {false, true}) {
    RunHarness h;
    // The name holds an escape and a bell character, which a terminal would act on if they were
    // printed raw. Both have to survive as a file name, yet never reach the messages.
    const std::string game = h.folder.write("G\x1b]0;x\x07.PRG", testing::tiny_program());
    const InFolder here(h.folder.path());
    g_payloads.clear();
    if (found) g_payloads.push_back(payload(0, "lod", 0));
    const Outcome r = run_with_fakes(h, {"--extract-dsp-lod", game});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(found ? "G\\u{1b}]0;x\\u{7}_dsp/" : "G\\u{1b}]0;x\\u{7}.PRG"), std::string::npos) << r.err;
  }
  g_payloads.clear();
}

TEST(RunDspExport, ContentsAndRefusedKinds) {
  RunHarness h;
  const std::string game = h.folder.write("GAME.PRG", testing::tiny_program());
  const InFolder here(h.folder.path());
  g_payloads = {payload(0, "lod", 0x40)};
  Outcome r = run_with_fakes(h, {"--extract-dsp-all=o", "--annotate-offsets", game});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(h.folder.path() / "o/00_lod_000040.asm"), "; 0.11.36 lod listing  $0000 |\n");
  EXPECT_EQ(read_text(h.folder.path() / "o/00_lod_000040.lod"), "_START lod\n");
  EXPECT_EQ(read_text(h.folder.path() / "o/00_lod_000040.bin"), std::string("\x0c\x00\x40", 3));
  EXPECT_EQ(read_text(h.folder.path() / "o/00_lod_000040.p56"), std::string("\0\0\0\1\2\3", 6));
  // A second run into the same folder may replace its earlier export. The new text is shorter, so
  // the exact comparison also shows that nothing of the old file is left at the end.
  r = run_with_fakes(h, {"--extract-dsp-asm=o", game});
  EXPECT_EQ(read_text(h.folder.path() / "o/00_lod_000040.asm"), "; 0.11.36 lod listing\n");

  // A kind that could leave the folder is never joined to a path.
  for (const char* kind : {"../x", "a/b", "", "LOD"}) {
    // The empty kind and the upper-case one contain no separator and are refused as well, so the
    // rule is stricter than a search for slashes.
    SCOPED_TRACE(kind);
    RunHarness bad;
    const std::string prg = bad.folder.write("GAME.PRG", testing::tiny_program());
    // Nested inside the outer InFolder: it saves that folder as the old one and returns to it at
    // the end of each pass.
    const InFolder there(bad.folder.path());
    g_payloads = {payload(0, kind, 0)};
    r = run_with_fakes(bad, {"--extract-dsp-bin=o", prg});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a plain name"), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(bad.folder.path() / "o").empty());
  }
  g_payloads.clear();
}

// An exported file never replaces the program it came from, by its own
// name or through a link; a refused run writes none of its files.
TEST(RunDspExport, NeverOverwritesTheInput) {
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "a link to the input" : "the input itself");
    RunHarness h;
    const std::string program = testing::tiny_program();
    std::filesystem::create_directories(h.folder.path() / "o");
    std::string input;
    if (through_link) {
      input = h.folder.write("GAME.PRG", program);
      // The link's name differs from the input's, so comparing names would miss it; the run has to
      // recognise that both lead to the same file.
      std::filesystem::create_symlink(input, h.folder.path() / "o/00_lod_000040.bin");
    } else {
      input = h.folder.write("o/00_lod_000040.bin", program);
    }
    const InFolder here(h.folder.path());
    g_payloads = {payload(0, "lod", 0x40)};
    // All four forms are requested although only .bin collides. That shows whether the collision
    // is checked before any file is written, and not when its turn comes.
    const Outcome r = run_with_fakes(h, {"--extract-dsp-all=o", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("o/00_lod_000040.bin: the output file is the input file; refusing to overwrite it"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(input), program);
    // The only entry is the one put there beforehand: no .asm, .lod or .p56 from the refused run.
    EXPECT_EQ(files_in(h.folder.path() / "o"), std::vector<std::string>{"00_lod_000040.bin"});
  }
  g_payloads.clear();
}

// The library's own services read, list and export a DSP file.
TEST(RunDsp, LibraryServicesListAndExport) {
  // The calls here go through h.run rather than run_with_fakes, so neither the text reader above
  // nor g_payloads plays a part.
  RunHarness h;
  const std::string lod = h.folder.write("PROG.LOD", kProgram);
  EXPECT_EQ(h.run({"--quiet", lod}), 0) << h.err();
  EXPECT_NE(h.out().find("; size: 62 bytes  P: 2 words  X: 0 words  Y: 0 words\n"), std::string::npos) << h.out();
  // The first word of kProgram, $0C0040, is shown as a real instruction here, where
  // fake_disassemble would print a "dc" line.
  EXPECT_NE(h.out().find("\torg p:$0\n\tJMP     <$0040"), std::string::npos) << h.out();
  EXPECT_NE(h.out().find("; Vector: ACTIVE   RESET - Hardware RESET vector\n"), std::string::npos) << h.out();
  EXPECT_EQ(h.err(), "");
  RunHarness e;
  const std::string game = e.folder.write("GAME.PRG", testing::tiny_program());
  const InFolder here(e.folder.path());
  EXPECT_EQ(e.run({"--extract-dsp", game}), 0) << e.err();
  EXPECT_NE(e.err().find("no embedded DSP microkernels or host transfers detected in"), std::string::npos) << e.err();
  EXPECT_FALSE(std::filesystem::exists(e.folder.path() / "GAME_dsp"));
  // A DSP file is its own one program.
  RunHarness x;
  const std::string lod_file = x.folder.write("PROG.LOD", kProgram);
  const InFolder there(x.folder.path());
  ASSERT_EQ(x.run({"--extract-dsp-all=o", lod_file}), 0) << x.err();
  EXPECT_EQ(files_in(x.folder.path() / "o"), (std::vector<std::string>{"00_dsp_000000.asm", "00_dsp_000000.bin",
                                                                        "00_dsp_000000.lod", "00_dsp_000000.p56"}));
  // For a DSP file the .bin form is the input itself, byte for byte, and not its words packed
  // three bytes each.
  EXPECT_EQ(read_text(x.folder.path() / "o/00_dsp_000000.bin"), std::string(kProgram));
  const std::string asm_text = read_text(x.folder.path() / "o/00_dsp_000000.asm");
  EXPECT_TRUE(asm_text.starts_with("; zu-viz ")) << asm_text;
  EXPECT_NE(asm_text.find("; payload: DSP_000000 (dsp, file offset $000000, 2 P-words)\n"), std::string::npos)
      << asm_text;
  EXPECT_TRUE(asm_text.ends_with("\tend\n")) << asm_text;
  EXPECT_TRUE(read_text(x.folder.path() / "o/00_dsp_000000.lod").starts_with("_START ")) << asm_text;
}

}  // namespace
}  // namespace zuviz::cli
