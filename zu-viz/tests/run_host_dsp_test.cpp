// Whole runs over GEMDOS programs whose 68000 code uploads a DSP56001
// program through a host interface: the listing's block for the uploaded
// words and the inspect view's "DSP Host Transfers" section. The host code
// is assembled at test time, the DSP words by a56.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host_dsp_fixtures.hpp"
#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli {
namespace {

using host_dsp_test::HostProgram;
using testing::RunHarness;

// The payload's place in the fixtures: the data segment (or the end of the
// text) starts here.
constexpr std::uint32_t kText = 0x100;

// Two calls, a DO loop, a backward jump: enough flow for the classifier to
// call the words code.
constexpr const char* kDspSource =
    "\torg\tp:$0\n"
    "\tjsr\tsub1\n"
    "\tjsr\tsub2\n"
    "\tdo\t#3,loop\n"
    "\tmove\t#$1,x0\n"
    "\tmove\tx0,a\n"
    "\tadd\tx0,a\n"
    "loop\tmove\ta,x1\n"
    "\tjmp\t$0\n"
    "sub1\tmove\t#$2,x0\n"
    "\tmove\tx0,b\n"
    "\trts\n"
    "sub2\tmove\t#$3,y0\n"
    "\tmove\ty0,b\n"
    "\trts\n";

// The uploaders the programs call: the Falcon port three bytes a word
// (`upload`) or from the low three bytes of each long (`upload4`), the
// card's port, the card's reset pulse and routines for inline loops to call.
constexpr const char* kRoutines = R"(
upload4:
2: btst #1,0xffffa202:w
 beq.s 2b
 addq.l #1,%a0
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,2b
 rts
cardup:
3: btst #1,0xc10005
 beq.s 3b
 move.b (%a0)+,0xc1000b
 move.b (%a0)+,0xc1000d
 move.b (%a0)+,0xc1000f
 dbf %d0,3b
 rts
reset:
 move.b #0,0xc00000
 move.b #0xff,0xc00000
 rts
empty:
 nop
 rts
busy:
 moveq #1,%d1
 rts
)";

// The words of kDspSource, packed, or each in the low bytes of a long
// whose first byte is `lead`.
std::vector<std::uint8_t> dsp_words(bool in_longs, std::uint8_t lead = 0) {
  const auto packed = host_dsp_test::a56_packed_words(kDspSource);
  if (!packed) return {};
  if (!in_longs) return *packed;
  std::vector<std::uint8_t> longs;
  for (std::size_t i = 0; i + 2 < packed->size(); i += 3) {
    longs.push_back(i == 3 ? lead : 0);
    longs.insert(longs.end(), packed->begin() + static_cast<std::ptrdiff_t>(i),
                 packed->begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return longs;
}

std::size_t word_count() { return dsp_words(false).size() / 3; }

// `code` at the start of the text, the routines after it, then the payload
// at kText: in the data segment, or at the end of the text.
HostProgram upload_program(const std::string& code, const std::vector<std::uint8_t>& payload,
                           bool payload_in_text = false, const std::vector<std::uint32_t>& relocs = {}) {
  std::string s = "start:\n" + code + "\n rts\n" + host_dsp_test::kFalconUpload + kRoutines;
  s += " .org " + std::to_string(kText) + "\npayload:\n" + host_dsp_test::gas_bytes(payload);
  const auto blob = stos_test::assemble_68k(s);
  if (!blob) return {};
  const std::uint32_t text = payload_in_text ? static_cast<std::uint32_t>(blob->size()) : kText;
  return host_dsp_test::load_gemdos(host_dsp_test::gemdos_file(*blob, text, relocs));
}

std::string loads(std::size_t words) {
  return fmt::format(" lea payload(%pc),%a0\n moveq #{},%d0\n", words - 1);
}

// What the run prints for the program (the arguments before the file).
std::string run_listing(const HostProgram& p, std::vector<std::string> args = {}) {
  RunHarness h;
  const std::string path = h.folder.write("UP.PRG", std::string(p.file.begin(), p.file.end()));
  args.push_back(path);
  EXPECT_EQ(h.run(args), 0) << h.err();
  return h.out();
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(RunHostDsp, ListingBlocks) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-tobin");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const std::size_t n = word_count();
  ASSERT_GE(n, 10u);
  const std::string header = fmt::format("; Embedded Motorola DSP56001 host transfer ({} words, dsp24-packed-be)\n", n);
  const std::string header4 = fmt::format("; Embedded Motorola DSP56001 host transfer ({} words, dsp24-in32-be)\n", n);
  const std::string inline_loop = fmt::format(
      " lea payload(%pc),%a0\n moveq #{},%d0\n1: move.b (%a0)+,0xffffa205:w\n bsr {}\n"
      " move.b (%a0)+,0xffffa206:w\n move.b (%a0)+,0xffffa207:w\n dbf %d0,1b\n",
      n - 1, "{}");
  const auto inline_calling = [&](std::string_view routine) {
    return fmt::format(fmt::runtime(inline_loop), routine);
  };
  struct Case {
    std::string_view what;
    HostProgram program;
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<std::uint8_t> packed = dsp_words(false);
  const Case cases[] = {
      {"a call of the Falcon uploader, the words in the data",
       upload_program(loads(n) + " bsr upload", packed),
       {},
       {header, "; direct arguments; control-flow code candidate; unreached words retained as data\n",
        "; DSP origin/entry unknown; P:$0 below is a local word-offset basis\n", "pushcpu    56001, packed, noeven\n",
        "popcpu\n"},
       {"; DSP: "}},
      {"the words at the end of the text", upload_program(loads(n) + " bsr upload", packed, true), {},
       {header, "pushcpu    56001, packed, noeven\n", "popcpu\n"}, {}},
      {"without the DSP disassembly", upload_program(loads(n) + " bsr upload", packed), {"--no-disasm-dsp"}, {},
       {"Embedded Motorola", "pushcpu"}},
      {"a relocated long among the words", upload_program(loads(n) + " bsr upload", packed, false, {kText + 8}), {},
       {}, {"Embedded Motorola", "pushcpu"}},
      {"a label inside the words", upload_program(loads(n) + " bsr upload\n lea payload+6(%pc),%a1", packed), {},
       {}, {"Embedded Motorola", "pushcpu"}},
      {"one word in each long", upload_program(loads(n) + " bsr upload4", dsp_words(true)), {},
       {header4, "pushcpu    56001, unpacked, noeven\n", "popcpu\n"}, {"; DSP: "}},
      {"a long whose skipped byte is not zero", upload_program(loads(n) + " bsr upload4", dsp_words(true, 0x5A)), {},
       {header4, "; DSP: ", "dc.l    $5A"}, {"pushcpu"}},
      {"the card's uploader right after its reset",
       upload_program(" jsr reset(%pc)\n" + loads(n) + " jsr cardup(%pc)", packed),
       {},
       {header, "; direct arguments; bootstrap code candidate\n", "pushcpu    56001, packed, noeven\n"},
       {"control-flow code candidate"}},
      {"the reset called with BSR", upload_program(" bsr reset\n" + loads(n) + " jsr cardup(%pc)", packed), {},
       {header, "control-flow code candidate"}, {"bootstrap code candidate"}},
      {"an inline loop that calls an empty routine", upload_program(inline_calling("empty"), packed), {},
       {header, "pushcpu    56001, packed, noeven\n"}, {}},
      {"an inline loop that calls a routine that does something", upload_program(inline_calling("busy"), packed), {},
       {}, {"Embedded Motorola"}},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(k.program.ok) << k.what;
    const std::string listing = run_listing(k.program, k.args);
    for (const std::string& part : k.present) EXPECT_TRUE(has(listing, part)) << k.what << ": " << part << "\n" << listing;
    for (const std::string& part : k.absent) EXPECT_FALSE(has(listing, part)) << k.what << ": " << part << "\n" << listing;
  }
  // With the offsets annotated, each data line of a block carries the offset
  // of its long.
  const std::string offsets =
      run_listing(upload_program(loads(n) + " bsr upload4", dsp_words(true, 0x5A)), {"--annotate-offsets"});
  const std::size_t at = offsets.find("dc.l    $5A");
  ASSERT_NE(at, std::string::npos) << offsets;
  const std::string line = offsets.substr(at, offsets.find('\n', at) - at);
  EXPECT_TRUE(has(line, fmt::format("; ${:04X} |", kText + 4))) << line;
}


// The inspect view's section: one payload sent by two calls, a call whose
// source no instruction set, and a program of the corpus without DSP code.
TEST(RunHostDsp, InspectSection) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-tobin");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const std::size_t n = word_count();
  const HostProgram twice = upload_program(loads(n) + " bsr upload\n" + loads(n) + " bsr upload", dsp_words(false));
  ASSERT_TRUE(twice.ok);
  const std::string view = run_listing(twice, {"--inspect", "dsp"});
  const std::uint64_t offset = 28 + kText;
  EXPECT_TRUE(has(view, fmt::format("\n=== DSP Host Transfers (2 calls, 1 file payloads) ===\n"
                                    "file 0x{:08X}..0x{:08X}  guest 0x{:08X}  {} bytes / {} words  dsp24-packed-be  "
                                    "control-flow code candidate  direct arguments\n"
                                    "  stride 3 / lanes [0, 1, 2]; skipped bytes zero: true; decode ",
                                    offset, offset + 3 * n, host_dsp_test::kLoadBase + kText, 3 * n, n)))
      << view;
  EXPECT_TRUE(has(view, "caller 0x00010006  uploader 0x")) << view;
  std::size_t calls = 0;
  for (std::size_t at = view.find("  falcon host 0xFFFFA200\n"); at != std::string::npos;
       at = view.find("  falcon host 0xFFFFA200\n", at + 1)) {
    ++calls;
  }
  EXPECT_EQ(calls, 2u) << view;

  const HostProgram unset = upload_program(" movea.l 0x30000,%a0\n moveq #2,%d0\n bsr upload", dsp_words(false));
  ASSERT_TRUE(unset.ok);
  const std::string unresolved = run_listing(unset, {"--inspect", "dsp"});
  EXPECT_TRUE(has(unresolved, "\n=== DSP Host Transfers (1 calls, 0 file payloads) ===\ncaller 0x00010008  uploader 0x"))
      << unresolved;
  EXPECT_TRUE(has(unresolved, " falcon host 0xFFFFA200  unresolved: source or word count is not statically resolved\n"))
      << unresolved;

  VQ_REQUIRE_CORPUS();
  const std::filesystem::path corpus_program = vq::testing::corpus_dir() / "hatari-tests/keymap/keytest.prg";
  ASSERT_TRUE(std::filesystem::exists(corpus_program)) << corpus_program;
  RunHarness h;
  ASSERT_EQ(h.run({"--inspect", "dsp", corpus_program.string()}), 0) << h.err();
  const std::string heading = "\n=== DSP Host Transfers (0 calls, 0 file payloads) ===\n";
  ASSERT_GE(h.out().size(), heading.size());
  EXPECT_EQ(h.out().substr(h.out().size() - heading.size()), heading) << h.out();
}

}  // namespace
}  // namespace zuviz::cli
