// The annotation step of a listing run: hardware-register accesses are
// commented beside their instructions, for the chosen machine, and the
// switch turns them off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/pipeline.hpp"
#include "drivers/raw_drivers.hpp"
#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// LEA $FFFFFA00.W,A0 / MOVE.B #5,$19(A0) / MOVE.B D0,$FFFF8E07 / RTS
constexpr const char* kCode = "41F8FA00117C0005001913C0FFFF8E074E75";
constexpr const char* kTimerA = "; set mfp_tacr.mode = delay / 64, reset = normal\n";
constexpr const char* kVme = "; write vme_vme_int [TT]\n";

TEST(OsCallStep, HardwareAccessCommentsInTheListing) {
  struct Case {
    std::vector<std::string> options;
    bool timer_a;
    bool vme;
  };
  const Case cases[] = {
      {{}, true, true},
      {{"--machine", "falcon"}, true, false},
      {{"--no-annotate-hw"}, false, false},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--hex", kCode});
    ASSERT_EQ(h.run(args), 0) << h.err();
    const std::string listing = h.out();
    SCOPED_TRACE(listing);
    EXPECT_EQ(listing.find(kTimerA) != std::string::npos, c.timer_a);
    EXPECT_EQ(listing.find(kVme) != std::string::npos, c.vme);
  }
}

TEST(OsCallStep, LineACallsInStraightLineCode) {
  // LINEA 0 / MOVEQ #1,D0 / LINEA 10 / RTS: the second call follows the
  // first without a label between them.
  RunHarness h;
  ASSERT_EQ(h.run({"--hex", "a0007001a00a4e75"}), 0) << h.err();
  const std::string listing = h.out();
  SCOPED_TRACE(listing);
  EXPECT_NE(listing.find("; Line-A a_init (Init) - init Line-A variables and tables\n"), std::string::npos);
  EXPECT_NE(listing.find("; Line-A a_hide_mouse (Hide_Mouse) - hide mouse cursor\n"), std::string::npos);
}

TEST(OsCallStep, ColdFireMacWordsAreNoLineACalls) {
  // MAC and MSAC words of the ColdFire, then RTS: neither a Line-A comment
  // nor a blank line after each of them.
  RunHarness h;
  ASSERT_EQ(h.run({"--hex", "a4410040a4410a10a8830780a180aa98a2414e75", "-m", "coldfire"}), 0) << h.err();
  const std::string listing = h.out();
  SCOPED_TRACE(listing);
  EXPECT_EQ(listing.find("Line-A"), std::string::npos);
  const std::size_t rts = listing.find("RTS");
  ASSERT_NE(rts, std::string::npos);
  const std::size_t first_mac = listing.find("MAC");
  ASSERT_NE(first_mac, std::string::npos);
  EXPECT_EQ(listing.substr(first_mac, rts - first_mac).find("\n\n"), std::string::npos);
}

// Hex words of the fixtures below.
constexpr std::string_view kPushVsync = "3F3C0025";   // MOVE.W #37,-(A7)
constexpr std::string_view kPushRandom = "3F3C0011";  // MOVE.W #17,-(A7)
constexpr std::string_view kTrap14 = "4E4E";
constexpr std::string_view kPop2 = "548F";            // ADDQ.L #2,A7
constexpr std::string_view kStoreD0 = "23C000001000";  // MOVE.L D0,($1000).L
constexpr std::string_view kRts = "4E75";

std::string fill_of(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += "4E";
  return out;
}

// BRA.W at `at` to `target`.
std::string bra_to(std::size_t at, std::size_t target) {
  char word[16];
  std::snprintf(word, sizeof word, "6000%04X", static_cast<unsigned>((target - (at + 2)) & 0xFFFFu));
  return word;
}

// The call before a fill takes its first word as its trap; a branch six bytes
// into that fill makes the walk write its first three words as instructions.
// A second call between the fills stores its result.
std::string edge_fixture() {
  std::string hex = std::string(kPushVsync) + fill_of(64) + std::string(kPop2) + std::string(kPushRandom) +
                    std::string(kTrap14) + std::string(kPop2) + std::string(kStoreD0) + fill_of(40);
  return hex + bra_to(hex.size() / 2, 4 + 6) + std::string(kRts);
}

// Two labels six bytes apart in the middle of a fill, far from any code
// before it: the three words between them are instruction lines.
std::string middle_fixture() {
  std::string hex = std::string(kPushVsync) + fill_of(200);
  const std::size_t end = hex.size() / 2;
  return hex + bra_to(end, 104) + bra_to(end + 4, 110) + std::string(kRts);
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(OsCallStep, CommentsBesideFillsOfSystemCalls) {
  // The words of the fill after it are the call's trap, and the argument's
  // comment stays on the push however many of them say so.
  constexpr std::string_view kPushLine =
      "    MOVE.W    #37,-(A7)                   ; Vsync - wait for the next vertical blank";
  constexpr std::string_view kVsyncTrap = "    TRAP      #14                         ; XBIOS #37 (Vsync)\n";
  constexpr std::string_view kUnknownTrap =
      "    TRAP      #14                         ; XBIOS call (function set by caller)\n";
  struct Case {
    const char* name;
    std::string hex;
    std::vector<std::string> options;
    std::vector<std::pair<std::string_view, std::size_t>> lines;  // a part of the listing, and how often
  };
  const Case cases[] = {
      {"at the fill's edges",
       edge_fixture(),
       {},
       {{kPushLine, 1},
        {kVsyncTrap, 3},
        {"    dcb.b   58,$4E\n", 1},
        {"    MOVE.W    #17,-(A7)                   ; Random - get a 24-bit pseudo-random number\n", 1},
        {"    TRAP      #14                         ; XBIOS #17 (Random)\n", 1},
        {"    MOVE.L    D0,($1000).L                ; store random - random number in bits 0-23\n", 1},
        {"    dcb.b   40,$4E\n", 1}}},
      {"between labels inside a fill",
       middle_fixture(),
       {},
       {{kPushLine, 1}, {kUnknownTrap, 3}, {"    dcb.b   100,$4E\n", 1}, {"    dcb.b   94,$4E\n", 1}}},
      // A dialect without value fills writes every word as an instruction.
      {"where the dialect has no value fill", middle_fixture(), {"--dialect", "gas"},
       {{kVsyncTrap, 31}, {"; XBIOS call (function set by caller)\n", 69}, {"dcb.b", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-q", "--hex", c.hex});
    ASSERT_EQ(h.run(args), 0) << h.err();
    const std::string listing = h.out();
    SCOPED_TRACE(listing);
    for (const auto& [line, times] : c.lines) EXPECT_EQ(count_of(listing, line), times) << line;
  }
}

std::vector<std::uint8_t> bytes_of_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A run whose records nobody reads passes over the sites inside fills; one
// that keeps the records annotates every site. The listings are the same
// bytes: on the fixtures above and on a real program's TEXT with fills of
// system calls, zeros, Line-A and BSR words put after and over its traps.
TEST(OsCallStep, SitesInFillsLeaveTheListingAsItWas) {
  VQ_LOAD_CORPUS(program, "hatari-tests/gemdos/gmdostst.tos");
  ASSERT_GT(program.size(), 28u);
  const std::uint32_t text_size = (std::uint32_t{program[2]} << 24) | (std::uint32_t{program[3]} << 16) |
                                  (std::uint32_t{program[4]} << 8) | program[5];
  ASSERT_LE(28u + text_size, program.size());
  const std::vector<std::uint8_t> text(program.begin() + 28, program.begin() + 28 + text_size);
  std::vector<std::vector<std::uint8_t>> images = {bytes_of_hex(edge_fixture()), bytes_of_hex(middle_fixture())};
  for (const int value : {0x4E, 0x00, 0xAA, 0x61}) {
    std::vector<std::uint8_t> image = text;
    // From the last trap down, so that the earlier offsets stay put: a fill
    // after one trap, over the next, and a short one after the third.
    std::vector<std::size_t> traps;
    for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
      if (image[i] == 0x4E && (image[i + 1] == 0x41 || image[i + 1] == 0x4D || image[i + 1] == 0x4E)) {
        traps.push_back(i);
      }
    }
    ASSERT_GE(traps.size(), 3u);
    const std::size_t at[] = {traps[0] + 2, traps[traps.size() / 2], traps.back() + 2};
    const std::size_t length[] = {300, 64, 17};
    for (int k = 2; k >= 0; --k) {
      image.insert(image.begin() + static_cast<std::ptrdiff_t>(at[k]), length[k], static_cast<std::uint8_t>(value));
    }
    images.push_back(std::move(image));
  }
  const BuildListingFn build = pipeline_with_services(default_pipeline_services());
  for (const ListingDialect dialect : {ListingDialect::VqAsm, ListingDialect::Gas, ListingDialect::Devpac1}) {
    DisOptions options;
    options.dialect = dialect;
    for (std::size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "image " << i << ", dialect " << static_cast<int>(dialect));
      const TosProgram raw = raw_image_program(0, static_cast<std::uint32_t>(images[i].size()));
      RunSwitches read;
      RunSwitches unread;
      unread.annotation_records_unread = true;
      const auto kept = disassemble_raw_image(images[i], raw, options, build, read);
      const auto passed = disassemble_raw_image(images[i], raw, options, build, unread);
      ASSERT_TRUE(kept.has_value() && passed.has_value());
      EXPECT_FALSE(kept->annotations.empty());
      EXPECT_EQ(passed->text, kept->text);
    }
  }
}

// A raw image at 0 covers the vector area with its own bytes: an absolute
// operand inside it names the image, not a vector, unless the image opens
// with a reset stack and reset address as a vector table does. An address
// beyond the image is still the machine's.
TEST(OsCallStep, RawImageAtZeroIsAVectorTableOnlyWhenItOpensAsOne) {
  const struct {
    const char* what;
    const char* hex;
    bool noted;
  } cases[] = {
      // MOVEA.L 4(A7),A0 / LEA ($8).W,A0 / RTS, as a C function linked at 0.
      {"C code at 0", "206F000441F800084E75", false},
      // LEA ($8).W,A0 / RTS, then zeros: the first long is an opcode.
      {"code whose first long is no stack", "41F800084E7500000000", false},
      // Reset stack $8000 and reset address $10, then the code at $10.
      {"a vector table", "0000800000000010000000000000000041F800084E75", true},
  };
  for (const auto& c : cases) {
    RunHarness h;
    ASSERT_EQ(h.run({"--hex", c.hex}), 0) << c.what << ": " << h.err();
    const std::string listing = h.out();
    EXPECT_NE(listing.find("LEA       ($8).W,A0"), std::string::npos) << c.what << "\n" << listing;
    EXPECT_EQ(listing.find("bus_error (vector)") != std::string::npos, c.noted) << c.what << "\n" << listing;
  }
  RunHarness beyond;
  ASSERT_EQ(beyond.run({"--hex", "41F801004E75"}), 0) << beyond.err();
  EXPECT_NE(beyond.out().find("LEA       ($100).W,A0                 ; centronics_busy (vector)"), std::string::npos)
      << beyond.out();
}

}  // namespace
}  // namespace zuviz::cli::testing
