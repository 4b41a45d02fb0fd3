// Whole inspect runs that choose between the drawn views and the plain
// reports: programs, CPX modules and floppy images, with colour forced, to
// a file and inside the JSON envelope.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "container_fixtures.hpp"
#include "main/dsp_run.hpp"
#include "run_harness.hpp"
#include "stos/stos_identification.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;
using testing::tiny_program;

// A control-panel module "TEST" version 1.0A titled "Clock", then the program.
std::string tiny_cpx() {
  // Bytes not written below stay zero, and the tests rely on that: the text report expects magic
  // 0x0000, flags 0x0000 and an icon text of (none). The program follows at offset 512, so the
  // edits here must keep the header's length.
  std::string c(512, '\0');
  c.replace(4, 4, "TEST");
  // The version is one big-endian word, 0x010A: the text report shows it as 1.0A, the drawn view
  // as v010A and the JSON as a number.
  c[8] = '\x01';
  c[9] = '\x0a';
  c.replace(122, 5, "Clock");
  return c + tiny_program();
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so a report that was not written fails the caller's comparison.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A GEMDOS program of 172 bytes of text whose text starts with the layout
// of a compiled STOS program: the branch at text offset 80 and the
// compiler's banner with a version at 84.
std::string compiled_stos_program(std::string_view version) {
  // File offsets are text offsets plus the 28 header bytes: 28 + 172 = 200 in all, the branch at
  // 28 + 80 = 108, the banner at 28 + 84 = 112. The version goes in 21 bytes after the banner's
  // start.
  std::string b(200, '\0');
  b[0] = '\x60', b[1] = '\x1A';
  // Low byte of the big-endian text length held in bytes 2 to 5. A length above 255 would need
  // byte 4 as well.
  b[5] = static_cast<char>(172);
  b[108] = '\x60';
  b.replace(112, kStosCompilerBanner.size(), kStosCompilerBanner);
  b.replace(133, version.size(), version);
  return b;
}

TEST(RunInspectView, StosViewOfRealRuns) {
  RunHarness h;
  const std::string plain = h.folder.write("T.PRG", tiny_program());
  ASSERT_EQ(h.run({"--inspect", "stos", plain}), 0) << h.err();
  EXPECT_EQ(h.out(), "stos  \u00B7  none (none)\nno STOS extension table found\ncompiled  \u00B7  none (none)\n");

  RunHarness c;
  const std::string program = c.folder.write("GAME.PRG", compiled_stos_program("2.06"));
  ASSERT_EQ(c.run({"--inspect", "stos", program}), 0) << c.err();
  // The two findings are independent: the banner identifies the compiler and its version although
  // no extension table is found.
  EXPECT_EQ(c.out(), "stos  \u00B7  none (none)\nno STOS extension table found\n"
                     "compiled  \u00B7  compiled (compiler V 2.06, partial)\n")
      << c.out();

  // The listing header of the same program names its run-time.
  RunHarness l;
  const std::string again = l.folder.write("GAME.PRG", compiled_stos_program("2.06"));
  ASSERT_EQ(l.run({again}), 0) << l.err();
  EXPECT_NE(l.out().find("; runtime: STOS BASIC compiler"), std::string::npos) << l.out().substr(0, 600);
}

// The built-in STOS catalogue failing to read is a fault of the build: the
// run reports it as an error with its own text, whichever service met it.
std::expected<DspProgram, std::string> stos_catalogue_fails(std::span<const std::uint8_t>, DspSniff) {
  // Throwing, instead of returning the error the signature allows, takes the run down its
  // exception path. The arguments are ignored, so the fault does not depend on the input.
  throw StosInternalError("internal: the compiled-in extension catalogue must parse: line 1");
}

TEST(RunInspectView, StosInternalErrorEndsTheRun) {
  RunHarness h;
  // Start from the default services and swap the reader alone, so the rest of the run is wired as
  // usual.
  CoprocessorServices services = default_coprocessor_services();
  services.read = &stos_catalogue_fails;
  const std::string path = h.folder.write("P.LOD", "_START MAIN 0000\n_END\n");
  // The harness's own run() takes no services, so run_cli is called directly, with the program
  // name as the first argument and the harness's context so that its output can still be read
  // back.
  const int status =
      run_cli({"zu-viz", "--json", "--arch", "dsp", "--output-format", "raw", "-o",
               (h.folder.path() / "out.bin").string(), path},
              h.context, services);
  EXPECT_EQ(status, 1);
  // Exact equality: the message appears on the error stream once and with nothing around it, even
  // though --json also puts it in the envelope.
  EXPECT_EQ(h.err(), "zu-viz: error: internal: the compiled-in extension catalogue must parse: line 1\n");
  const auto envelope = vq::testing::parse_json(h.out());
  EXPECT_EQ(envelope["status"], "error");
  EXPECT_NE(envelope.dump().find("internal: the compiled-in extension catalogue must parse: line 1"),
            std::string::npos)
      << envelope.dump();
  // Without --json the same fault must give the same status and error text.
  RunHarness text;
  const std::string again = text.folder.write("P.LOD", "_START MAIN 0000\n_END\n");
  EXPECT_EQ(run_cli({"zu-viz", "--arch", "dsp", "--output-format", "raw", "-o",
                     (text.folder.path() / "out.bin").string(), again},
                    text.context, services),
            1);
  EXPECT_EQ(text.err(), "zu-viz: error: internal: the compiled-in extension catalogue must parse: line 1\n");
}

TEST(RunInspectView, ProgramsAreDrawnOnlyWhereColourApplies) {
  RunHarness h;
  const std::string path = h.folder.write("T.PRG", tiny_program());
  // Colour is forced because this harness scripts no terminal. The caption keeps its middle dot
  // under --ascii; the option changes the table's borders to plus, minus and bar characters.
  ASSERT_EQ(h.run({"--color", "always", "--ascii", "--banner", "none", "--inspect", "header", path}), 0) << h.err();
  EXPECT_TRUE(h.out().starts_with("\n\x1b[2mheader  \u00B7  load base 0x00010000\x1b[0m\n"
                                  "+--------------+-"))
      << h.out();
  EXPECT_NE(h.out().find("| magic        | 0x601A (TOS executable)          |"), std::string::npos) << h.out();

  // The same run into a file, or without colour, is the plain report.
  RunHarness to_file;
  const std::string source = to_file.folder.write("T.PRG", tiny_program());
  const std::string out = (to_file.folder.path() / "r.txt").string();
  // The output file outweighs --color always: the report must start with its plain heading and not
  // with the drawn view's blank line and escape codes.
  ASSERT_EQ(to_file.run({"--color", "always", "--inspect", "header", "-o", out, source}), 0) << to_file.err();
  EXPECT_TRUE(read_text(out).starts_with("=== TOS Header ===\n")) << read_text(out);
  RunHarness plain;
  const std::string again = plain.folder.write("T.PRG", tiny_program());
  ASSERT_EQ(plain.run({"--inspect", "header", again}), 0) << plain.err();
  EXPECT_TRUE(plain.out().starts_with("=== TOS Header ===\n")) << plain.out();
}

TEST(RunInspectView, AutoColourDrawsForATerminalOnly) {
  // The runs below share this setup, so the difference between a drawn view and a plain report
  // comes from NO_COLOR and the options alone.
  ScriptedTerminalSetup tty;
  tty.stdout_is_terminal = true;
  {
    // NO_COLOR leaves the status line on: the view is drawn, unpainted.
    RunHarness h(tty, /*no_color=*/true);
    const std::string path = h.folder.write("T.PRG", tiny_program());
    ASSERT_EQ(h.run({"--banner", "none", "--inspect", "header", path}), 0) << h.err();
    EXPECT_TRUE(h.out().starts_with("\nheader  \u00B7  load base 0x00010000\n\u250C")) << h.out();
    RunHarness never(tty);
    const std::string again = never.folder.write("T.PRG", tiny_program());
    // Unlike NO_COLOR, --color never gives up the view itself and falls back to the text report;
    // --quiet does the same below.
    ASSERT_EQ(never.run({"--color", "never", "--inspect", "header", again}), 0) << never.err();
    EXPECT_TRUE(never.out().starts_with("=== TOS Header ===\n")) << never.out();
    RunHarness quiet(tty);
    const std::string third = quiet.folder.write("T.PRG", tiny_program());
    ASSERT_EQ(quiet.run({"--quiet", "--inspect", "header", third}), 0) << quiet.err();
    EXPECT_TRUE(quiet.out().starts_with("=== TOS Header ===\n")) << quiet.out();
  }
}

TEST(RunInspectView, CpxModulesCarryTheirHeader) {
  {
    RunHarness h;
    const std::string path = h.folder.write("CLOCK.CPX", tiny_cpx());
    // The format is named on the command line; the fixture's magic word is zero.
    ASSERT_EQ(h.run({"--quiet", "--input-format", "cpx", "--inspect", "header", path}), 0) << h.err();
    EXPECT_TRUE(h.out().starts_with("=== CPX: Clock [TEST] ===\n"
                                    "cpx magic      0x0000\n"
                                    "cpx id         TEST\n"
                                    "cpx version    1.0A\n"
                                    "cpx title      Clock\n"
                                    "cpx icon text  (none)\n"
                                    "cpx flags      0x0000\n"
                                    "  setonly      no\n"
                                    "  bootinit     no\n"
                                    "  resident     no\n"
                                    "\n"
                                    "=== CPX Module ===\n"))
        << h.out();
  }
  {
    RunHarness h;
    const std::string path = h.folder.write("CLOCK.CPX", tiny_cpx());
    ASSERT_EQ(h.run({"--color", "always", "--banner", "none", "--input-format", "cpx", "--inspect", "header", path}), 0)
        << h.err();
    EXPECT_TRUE(h.out().starts_with("\n\x1b[2mcpx  \u00B7  id 'TEST'  \u00B7  v010A\x1b[0m\n\u250C")) << h.out();
  }
  {
    RunHarness h;
    const std::string path = h.folder.write("CLOCK.CPX", tiny_cpx());
    ASSERT_EQ(h.run({"--json", "--input-format", "cpx", "--inspect", "header", path}), 0) << h.err();
    const auto doc = vq::testing::parse_json(h.out());
    // Stops the test here on any other count, since the next line indexes the first entry.
    ASSERT_EQ(doc["summaries"].size(), 1u);
    const auto& value = doc["summaries"][0];
    EXPECT_EQ(value["input_kind"], "Cpx") << value.dump();
    EXPECT_EQ(value["cpx"]["cpx_id"], "TEST") << value.dump();
    EXPECT_EQ(value["cpx"]["cpx_version"], 0x010A) << value.dump();
  }
}

// The header texts are the module's own bytes: the plain report shows them
// escaped, as the drawn view does, and sends none of their controls out.
TEST(RunInspectView, CpxHeaderTextsWithControlCharactersAreEscaped) {
  std::string module = tiny_cpx();
  module.replace(4, 4, "T\x1b" "ST");
  // These eight bytes replace seven, which moves the rest up by one. The title edit below puts
  // eleven bytes in place of twelve and takes that byte back, so the program starts at offset 512
  // again. Change the two lengths together.
  module.replace(10, 7, "ic\x1b[2Jon");
  module.replace(122, 12, "Cl\x1b]0;pwn\x07k");
  RunHarness h;
  const std::string path = h.folder.write("CLOCK.CPX", module);
  ASSERT_EQ(h.run({"--quiet", "--input-format", "cpx", "--inspect", "header", path}), 0) << h.err();
  EXPECT_TRUE(h.out().starts_with("=== CPX: Cl\\u{1b}]0;pwn\\u{7}k [T\\u{1b}ST] ===\n")) << h.out();
  EXPECT_NE(h.out().find("cpx icon text  ic\\u{1b}[2Jon\n"), std::string::npos) << h.out();
  // Searches the whole output, so a raw control byte below the header lines would fail too.
  EXPECT_EQ(h.out().find_first_of("\x07\x1b"), std::string::npos) << h.out();
}

TEST(RunInspectView, FloppiesAreDrawnAfterTheClosingLine) {
  RunHarness h;
  const auto image = zuviz::testing::fat12_floppy("PROG.PRG", tiny_program(), "PROG.PRG", tiny_program());
  const std::string path = h.folder.write("GAME.ST", std::string(image.begin(), image.end()));
  ASSERT_EQ(h.run({"--color", "always", "--ascii", "--banner", "none", "--inspect", "disk", path}), 0) << h.err();
  EXPECT_TRUE(h.out().starts_with("\n\x1b[2mdisk image  \u00B7  ST  \u00B7  80 tracks (0-79), 2 sides, 9 sectors/track"
                                  "\x1b[0m\n+"))
      << h.out();
  EXPECT_NE(h.out().find("| PROG.PRG "), std::string::npos) << h.out();
  // The closing line goes to the error stream and the view to standard output. Its count is the
  // full image: 80 tracks x 2 sides x 9 sectors x 512 bytes = 737,280.
  EXPECT_NE(h.err().find("Inspected 737,280 bytes"), std::string::npos) << h.err();

  RunHarness plain;
  const std::string again = plain.folder.write("GAME.ST", std::string(image.begin(), image.end()));
  ASSERT_EQ(plain.run({"--quiet", "--inspect", "disk", again}), 0) << plain.err();
  EXPECT_TRUE(plain.out().starts_with("=== Disk image ===\n")) << plain.out();
}

}  // namespace
}  // namespace zuviz::cli
