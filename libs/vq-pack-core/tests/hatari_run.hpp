// The run check of 68000 loaders: a program runs headless under the Hatari
// emulator with the corpus's EmuTOS ROM, from a folder that holds it as
// C:\PROG.PRG beside a read-only file TEXT, and the check reads what the
// program wrote (MIDI, printer and serial output, files it left in the
// folder), never the emulator's exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack::hatari_testing {

// What the folder's file TEXT holds.
inline constexpr std::string_view kHatariText = "The loader ran this program.\r\n";

struct HatariRun {
  std::string name;
  std::vector<std::uint8_t> program;
  // How long the machine runs, in frames of 1/50 s (boot included): a
  // program that decodes some 150 KB on the 8 MHz 68000 needs more.
  unsigned vbls = 600;
};

struct HatariOutcome {
  std::string midi;
  std::string printer;
  std::string serial;
  std::map<std::string, std::string> files;  // left in the folder by the program, by name
  friend bool operator==(const HatariOutcome&, const HatariOutcome&) = default;
};

// What MINIMAL.PRG of the corpus leaves when it runs whole: "success" on
// MIDI, and the folder's TEXT copied to the printer and the serial port.
inline HatariOutcome hatari_minimal_outcome() {
  HatariOutcome o;
  o.midi = "success\n";
  o.printer = std::string(kHatariText);
  o.serial = std::string(kHatariText);
  return o;
}

// The end the check programs of the loader tests share, in GNU as syntax:
// reached, it says "success" on MIDI; a branch to `fail` says "failure";
// then the program ends (Pterm0). A string literal, so that a program's
// source can be written R"(...)" VQ_HATARI_VERDICT R"(...)".
#define VQ_HATARI_VERDICT \
  "\tlea\tok_text(%pc),%a3\n" \
  "\tbra.s\tsay\n" \
  "fail:\n" \
  "\tlea\tbad_text(%pc),%a3\n" \
  "say:\n" \
  "\tmoveq\t#0,%d0\n" \
  "\tmove.b\t(%a3)+,%d0\n" \
  "\tbeq.s\tdone\n" \
  "\tmove.w\t%d0,-(%sp)\n" \
  "\tmove.w\t#3,-(%sp)\n" \
  "\tmove.w\t#3,-(%sp)\n" \
  "\ttrap\t#13\n" \
  "\taddq.l\t#6,%sp\n" \
  "\tbra.s\tsay\n" \
  "done:\n" \
  "\tclr.w\t-(%sp)\n" \
  "\ttrap\t#1\n" \
  "ok_text:\n" \
  "\t.asciz\t\"success\\n\"\n" \
  "bad_text:\n" \
  "\t.asciz\t\"failure\\n\"\n" \
  "\t.even\n"

// What `hatari_check_program` leaves when its checks pass.
inline HatariOutcome hatari_check_outcome() {
  HatariOutcome o;
  o.midi = "success\n";
  return o;
}

// One line per output, for failure messages.
std::string hatari_outcome_text(const HatariOutcome& outcome);

// Checks the outcomes of a loader's run group by the names of its runs. The
// first run is the unpacked GEMDOS.PRG: what it leaves (it must leave MIDI
// output and files, or the comparison says nothing) is what every packed
// "GEMDOS..." run must leave; a "MINIMAL..." run must leave
// `hatari_minimal_outcome`, a "check..." run `hatari_check_outcome`, and any
// other run (a damaged program the loader must refuse) nothing at all.
void expect_group_outcomes(const std::vector<HatariRun>& runs, const std::vector<HatariOutcome>& outcomes);

// What is missing for a run here (the emulator or the ROM), or empty.
std::string hatari_missing();

// Runs every program at once, each in a folder of its own (about 6 s of
// wall time for the lot); the outcomes come in the order of `runs`. On a
// shared machine VQ_HATARI_JOBS=<n> keeps at most n emulators running.
std::vector<HatariOutcome> hatari_run_all(const std::vector<HatariRun>& runs);

// A small program that writes "success" to MIDI when its BSS came cleared
// (and, `relocated`, its DATA pointer relocated from a stream at an odd
// file offset), "failure" otherwise; assembled in `scratch`.
std::vector<std::uint8_t> hatari_check_program(const ::vq::testing::ScratchFolder& scratch, bool relocated);

// The same check of a program whose TEXT + DATA is odd (an even TEXT and a
// DATA of one byte), so that its BSS starts at an odd address: a loader
// that clears it by words or longwords stops with an address error.
std::vector<std::uint8_t> hatari_odd_bss_program(const ::vq::testing::ScratchFolder& scratch);

// The layouts of the hand-over check: all segments even; TEXT odd, DATA
// even, so that TEXT + DATA and the BSS are odd (with an odd BSS length and
// a relocation stream at an odd file offset); TEXT and DATA even with an odd
// BSS length, so that whatever a loader puts behind the BSS starts odd.
enum class HandOverLayout : std::uint8_t { even, odd_text_data, odd_bss };

// A program that says "success" on MIDI only when it starts as TOS starts
// a program: A0 = 0, its basepage at 4(sp) 256 bytes below its TEXT and
// filled in for its own segments, its BSS all zero (its symbol table lies
// where the BSS starts once unpacked) and its DATA pointer relocated (its
// DATA holds 4 KB of text besides, so that every packer can shrink it);
// "failure" otherwise. `planted_a0` sets A0 to 1 before the checks, to
// show that they see it.
std::vector<std::uint8_t> hatari_handover_program(const ::vq::testing::ScratchFolder& scratch, HandOverLayout layout,
                                                  bool planted_a0 = false);

// The program with one byte more at its DATA's end: its TEXT and DATA then
// add up to an odd length, so that its BSS, and the symbols and relocation
// stream behind its DATA, start at an odd address. A file too short for
// its header's lengths comes back as it is.
std::vector<std::uint8_t> hatari_with_odd_data(std::span<const std::uint8_t> program);

// The TEXT that the loader source `source` assembles to for the 68000, its
// own folder on the include path; none when binutils fails. The tests hold
// each stored loader text against it. The object stays in `scratch` as the
// source's stem plus ".o", for a test that reads its disassembly.
std::optional<std::vector<std::uint8_t>> assemble_loader_source(const ::vq::testing::ScratchFolder& scratch,
                                                                const std::filesystem::path& source);

// How many loader sources (".s") the folder holds: a test that reads each
// source of a table counts them, so that a source without its row fails.
std::size_t loader_source_count(const std::filesystem::path& folder);

}  // namespace vq::pack::hatari_testing

// Skip (or, under CI, fail) the current test when Hatari or the ROM is missing.
#define VQ_REQUIRE_HATARI()                                                          \
  do {                                                                               \
    const std::string vq_missing_ = ::vq::pack::hatari_testing::hatari_missing();    \
    if (!vq_missing_.empty()) {                                                      \
      if (::vq::testing::in_ci()) FAIL() << "run check impossible: " << vq_missing_; \
      GTEST_SKIP() << "run check impossible: " << vq_missing_;                       \
    }                                                                                \
  } while (0)
