#include "vq/annotate/os_call_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "code_words.hpp"
#include "vq/hw/machines.hpp"
#include "vq/m68k/decode.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// A small program: code assembled from opcode words at consecutive
// addresses, decoded on demand from its bytes, with symbols by address.
struct Program {
  std::uint32_t base = 0x1000;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;  // of the instructions, in order
  std::map<std::uint32_t, std::string> symbols;

  std::uint32_t add(std::initializer_list<std::uint16_t> words) {
    const auto at = static_cast<std::uint32_t>(base + bytes.size());
    starts.push_back(at);
    for (std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return at;
  }
  std::uint32_t next() const { return static_cast<std::uint32_t>(base + bytes.size()); }

  DecodeAt decoder() const {
    return [this](std::uint32_t a) -> std::optional<m68k::DecodedInstruction> {
      if (a < base || a - base + 2 > bytes.size()) return std::nullopt;
      std::span<const std::uint8_t> from(bytes.data() + (a - base), bytes.size() - (a - base));
      return m68k::decode_instruction(from, a, m68k::CpuModel::M68000, m68k::FpuKind::None);
    };
  }
  ReadWord reader() const {
    return [this](std::uint32_t a) -> std::optional<std::uint16_t> {
      if (a < base || a - base + 2 > bytes.size()) return std::nullopt;
      return static_cast<std::uint16_t>((bytes[a - base] << 8) | bytes[a - base + 1]);
    };
  }
  SymbolAt symbol_at() const {
    return [this](std::uint32_t a) -> std::optional<std::string> {
      auto it = symbols.find(a);
      if (it == symbols.end()) return std::nullopt;
      return it->second;
    };
  }
  // The sites code discovery would report.
  CodeSites sites() const {
    CodeSites s;
    s.code_addresses = starts;
    const auto decode = decoder();
    for (std::uint32_t a : starts) {
      const auto insn = decode(a);
      if (!insn) continue;
      const auto op = static_cast<std::uint16_t>((bytes[a - base] << 8) | bytes[a - base + 1]);
      if ((op & 0xFFF0) == 0x4E40) {
        const auto n = static_cast<std::uint8_t>(op & 0xF);
        if (n == 1 || n == 13 || n == 14) s.trap_sites.push_back({a, n});
        if (n == 2) s.special_sites.push_back({SpecialSiteKind::Trap2, 0, op, a});
      } else if ((op & 0xF000) == 0xA000 || (op & 0xF000) == 0xF000) {
        s.special_sites.push_back({SpecialSiteKind::LineAOrF, static_cast<std::uint8_t>((op & 0xF000) == 0xF000), op, a});
      } else if (auto call = subroutine_call_target(*insn)) {
        s.call_sites.push_back({call->first, call->second});
      }
    }
    return s;
  }
};

constexpr AnnotationSwitches kTrapsOnly{1, 0, 0, 0, 0};
constexpr AnnotationSwitches kAllGem{1, 0, 1, 1, 0};

std::vector<Annotation> run(const Program& p, const AnnotationSwitches& sw, std::vector<std::uint32_t> labels = {},
                            OsCallScanOptions options = {}) {
  std::sort(labels.begin(), labels.end());
  return annotate_os_calls(p.sites(), sw, labels, options, p.decoder(), p.reader(), p.symbol_at());
}

std::vector<std::string> details_at(const std::vector<Annotation>& records, std::uint32_t address) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.address == address) out.push_back(r.detail.value_or(""));
  }
  return out;
}

std::vector<std::string> texts_at(const std::vector<Annotation>& records, std::uint32_t address) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.address == address) out.push_back(r.text);
  }
  return out;
}

TEST(OsCallPass, SwitchesAndEmptyPrograms) {
  Program empty;
  EXPECT_TRUE(run(empty, {1, 1, 1, 1, 0}).empty());
  EXPECT_TRUE(os_call_comment_map(empty.sites(), kTrapsOnly, {}, empty.decoder(), empty.reader(), empty.symbol_at()).empty());

  Program p;
  p.add({kMoveWImmPush, 0x4C});
  p.add({kTrap1});
  EXPECT_EQ(run(p, kTrapsOnly).size(), 2u);
  EXPECT_TRUE(run(p, {0, 0, 0, 0, 0}).empty());
  // Hardware notes alone: only what the hardware annotator says.
  EXPECT_TRUE(run(p, {0, 1, 0, 0, 0}).empty());
}

TEST(OsCallPass, WindowsStopAtLabelsFlowEndsAndTheLimit) {
  Program p;
  p.add({kMoveWImmPush, 0x4C});
  const std::uint32_t labelled = p.add({kNop});
  const std::uint32_t trap = p.add({kTrap1});
  // Behind the label the push is not attributed: the number is unknown.
  EXPECT_EQ(texts_at(run(p, kTrapsOnly, {labelled}), trap), (std::vector<std::string>{"GEMDOS call (function set by caller)"}));
  EXPECT_EQ(texts_at(run(p, kTrapsOnly), trap), (std::vector<std::string>{"GEMDOS #76 (Pterm)"}));

  Program after_rts;
  after_rts.add({kMoveWImmPush, 0x4C});
  after_rts.add({kRts});
  const std::uint32_t t2 = after_rts.add({kTrap1});
  EXPECT_EQ(texts_at(run(after_rts, kTrapsOnly), t2), (std::vector<std::string>{"GEMDOS call (function set by caller)"}));

  // 31 instructions plus the trap fit; a push 32 back does not.
  for (int pushes_back : {31, 32}) {
    Program far;
    far.add({kMoveWImmPush, 0x4C});
    for (int i = 1; i < pushes_back; ++i) far.add({kNop});
    const std::uint32_t t = far.add({kTrap1});
    const bool seen = texts_at(run(far, kTrapsOnly), t) == std::vector<std::string>{"GEMDOS #76 (Pterm)"};
    EXPECT_EQ(seen, pushes_back == 31) << pushes_back;
  }
}

TEST(OsCallPass, TrapRecordsAndTheResultStore) {
  Program p;
  const std::uint32_t mode = p.add({kMoveWImmPush, 0});
  p.add({kPeaPc, 0x40});
  p.add({kMoveWImmPush, 0x3D});
  const std::uint32_t trap = p.add({kTrap1});
  const std::uint32_t store = p.add({0x33C0, 0, 0x8000});
  const auto records = run(p, kTrapsOnly);
  EXPECT_EQ(texts_at(records, trap), (std::vector<std::string>{"GEMDOS #61 (Fopen)"}));
  EXPECT_EQ(texts_at(records, mode), (std::vector<std::string>{"mode - access mode: read-only"}));
  ASSERT_EQ(texts_at(records, store).size(), 1u);
  EXPECT_EQ(records.back().kind, AnnotationKind::TrapReturn);
  // The comment map joins what lands on one address.
  const CommentMap map = comments_by_address(records);
  EXPECT_EQ(map.at(trap), "GEMDOS #61 (Fopen)");
}

// The pass makes the window entries around each site as it reads it, not
// for the whole code: a site at the code's first or last instruction, one
// far into a run longer than the entries it keeps at a time, and the same
// sites read in the other order see what the entries of the whole code show.
TEST(OsCallPass, SitesAlongALongRunSeeTheirOwnNeighbours) {
  struct Fopen {
    std::uint32_t mode, trap, store;
  };
  Program p;
  const auto add_fopen = [&p] {
    Fopen f{};
    f.mode = p.add({kMoveWImmPush, 0});
    p.add({kPeaPc, 0x40});
    p.add({kMoveWImmPush, 0x3D});
    f.trap = p.add({kTrap1});
    f.store = p.add({0x33C0, 0, 0x8000});  // MOVE.W D0,$8000
    return f;
  };
  const auto add_nops = [&p](int n) {
    for (int i = 0; i < n; ++i) p.add({kNop});
  };
  const Fopen first = add_fopen();  // its window starts at the code's first entry
  // The next trap 256 instructions on, where a ring of that many entries
  // would hand back the first one's.
  add_nops(251);
  const Fopen middle = add_fopen();
  add_nops(300);
  // A push 31 instructions back is in the window, one 32 back is not, also
  // where the window's first entry is far from the code's first.
  const std::uint32_t in_reach = p.add({kMoveWImmPush, 0x4C});
  add_nops(30);
  const std::uint32_t pterm = p.add({kTrap1});
  const std::uint32_t out_of_reach = p.add({kMoveWImmPush, 0x4C});
  add_nops(31);
  const std::uint32_t unknown = p.add({kTrap1});
  add_nops(300);
  const Fopen last = add_fopen();  // its store is the code's last entry

  for (const bool descending : {false, true}) {
    for (const std::uint8_t hw : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE(::testing::Message() << "descending " << descending << " hw " << int{hw});
      CodeSites sites = p.sites();
      if (descending) std::reverse(sites.trap_sites.begin(), sites.trap_sites.end());
      const auto records = annotate_os_calls(sites, {1, hw, 0, 0, 0}, {}, {}, p.decoder(), p.reader(), p.symbol_at());
      for (const Fopen& f : {first, middle, last}) {
        SCOPED_TRACE(f.trap);
        EXPECT_EQ(texts_at(records, f.trap), (std::vector<std::string>{"GEMDOS #61 (Fopen)"}));
        EXPECT_EQ(texts_at(records, f.mode), (std::vector<std::string>{"mode - access mode: read-only"}));
        EXPECT_EQ(texts_at(records, f.store).size(), 1u);
      }
      EXPECT_EQ(texts_at(records, pterm), (std::vector<std::string>{"GEMDOS #76 (Pterm)"}));
      EXPECT_EQ(texts_at(records, in_reach).size(), 1u);
      EXPECT_EQ(texts_at(records, unknown), (std::vector<std::string>{"GEMDOS call (function set by caller)"}));
      EXPECT_TRUE(texts_at(records, out_of_reach).empty());
    }
  }
}

TEST(OsCallPass, HardwareNotesFollowStraightLineCode) {
  Program p;
  p.add({0x41F8, 0xFA00});                              // LEA $FFFFFA00.W,A0
  const std::uint32_t tacr = p.add({0x117C, 0x05, 0x19});  // MOVE.B #5,$19(A0)
  const std::uint32_t labelled = p.add({0x1140, 0x19});  // MOVE.B D0,$19(A0)
  const std::uint32_t vector = p.add({0x21C8, 0x0070});  // MOVE.L A0,$70.W
  const AnnotationSwitches hw_only{0, 1, 0, 0, 0};

  const auto records = run(p, hw_only);
  ASSERT_EQ(records.size(), 3u);
  const Annotation& set = records[0];
  EXPECT_EQ(set.address, tacr);
  EXPECT_EQ(set.kind, AnnotationKind::HwReg);
  EXPECT_EQ(set.text, "set mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_EQ(set.decoded, "mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_EQ(set.detail, "mfp_tacr - MFP timer A control register: mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_EQ(set.value, 5);
  EXPECT_FALSE(set.trap.has_value());
  EXPECT_EQ(texts_at(records, labelled), (std::vector<std::string>{"write mfp_tacr"}));
  EXPECT_EQ(texts_at(records, vector), (std::vector<std::string>{"write vbl (vector)"}));

  // A label starts a new run: A0 is no longer known there.
  const auto after_label = run(p, hw_only, {labelled});
  EXPECT_TRUE(texts_at(after_label, labelled).empty());
  EXPECT_EQ(texts_at(after_label, tacr).size(), 1u);
  // The machine choice reaches the notes: the Falcon has no TT VME interrupter.
  Program vme;
  const std::uint32_t write = vme.add({0x13C0, 0xFFFF, 0x8E07});  // MOVE.B D0,$FFFF8E07
  EXPECT_EQ(texts_at(run(vme, hw_only), write), (std::vector<std::string>{"write vme_vme_int [TT]"}));
  EXPECT_TRUE(run(vme, {0, 1, 0, 0, static_cast<std::uint8_t>(hw::MachineFilter::Falcon)}).empty());
}

TEST(OsCallPass, LineAWordsOnlyWhereStraightLineFlowReaches) {
  Program p;
  const std::uint32_t entry = p.add({0xA000});
  const std::uint32_t store = p.add({0x23C8, 0, 0x8000});
  p.add({kRts});
  const std::uint32_t unreachable = p.add({0xA00A});
  const std::uint32_t beyond = p.add({0xA010});
  const std::uint32_t fline = p.add({0xF200});
  OsCallScanOptions options;
  options.entry = entry;
  auto records = run(p, kTrapsOnly, {}, options);
  EXPECT_EQ(texts_at(records, entry), (std::vector<std::string>{"Line-A a_init (Init) - init Line-A variables and tables"}));
  EXPECT_EQ(texts_at(records, store).size(), 1u);
  EXPECT_TRUE(texts_at(records, unreachable).empty());
  EXPECT_TRUE(texts_at(records, beyond).empty());
  EXPECT_TRUE(texts_at(records, fline).empty());

  // A seed makes it reachable; an excluded range takes it away again.
  options.seeds = {unreachable};
  EXPECT_EQ(texts_at(run(p, kTrapsOnly, {}, options), unreachable),
            (std::vector<std::string>{"Line-A a_hide_mouse (Hide_Mouse) - hide mouse cursor"}));

  // An excluded instruction breaks the straight-line chain.
  Program chain;
  const std::uint32_t start = chain.add({kNop});
  const std::uint32_t excluded = chain.add({kNop});
  const std::uint32_t hide = chain.add({0xA00A});
  OsCallScanOptions from_start;
  from_start.entry = start;
  EXPECT_EQ(texts_at(run(chain, kTrapsOnly, {}, from_start), hide).size(), 1u);
  from_start.excluded_ranges = {{excluded, excluded + 2}};
  EXPECT_TRUE(texts_at(run(chain, kTrapsOnly, {}, from_start), hide).empty());
}

// The reach of straight-line flow is known for every code address, far from
// the entry too, whether the hardware chain decodes the code or the pass
// does it for the reach alone.
TEST(OsCallPass, LineAReachAlongALongRun) {
  Program p;
  const std::uint32_t entry = p.add({kNop});
  for (int i = 0; i < 400; ++i) p.add({kNop});
  const std::uint32_t reached = p.add({0xA00A});
  p.add({kRts});
  for (int i = 0; i < 400; ++i) p.add({kNop});
  const std::uint32_t after_rts = p.add({0xA00A});
  OsCallScanOptions options;
  options.entry = entry;
  for (const std::uint8_t hw : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(int{hw});
    const auto records = run(p, {1, hw, 0, 0, 0}, {}, options);
    EXPECT_EQ(texts_at(records, reached), (std::vector<std::string>{"Line-A a_hide_mouse (Hide_Mouse) - hide mouse cursor"}));
    EXPECT_TRUE(texts_at(records, after_rts).empty());
  }
}

TEST(OsCallPass, EveryLineACallInStraightLineCode) {
  // The sixteen calls one after the other, as the program's code decodes
  // them: each falls through to the next, so each is reached and named.
  const std::pair<std::uint16_t, const char*> expected[] = {
      {0xA000, "Line-A a_init (Init) - init Line-A variables and tables"},
      {0xA001, "Line-A a_putpix (Put_Pixel) - set pixel color"},
      {0xA002, "Line-A a_getpix (Get_Pixel) - get pixel color"},
      {0xA003, "Line-A a_line (Line) - draw arbitrary line"},
      {0xA004, "Line-A a_hline (Horizontal_Line) - draw horizontal line"},
      {0xA005, "Line-A a_rect (Filled_Rect) - draw filled rectangle"},
      {0xA006, "Line-A a_poly (Filled_Polygon) - draw filled polygon"},
      {0xA007, "Line-A a_bitblt (BitBLT) - bit-block transfer"},
      {0xA008, "Line-A a_textblt (TextBLT) - text-block transfer"},
      {0xA009, "Line-A a_show_mouse (Show_Mouse) - show mouse cursor"},
      {0xA00A, "Line-A a_hide_mouse (Hide_Mouse) - hide mouse cursor"},
      {0xA00B, "Line-A a_transform_mouse (Transform_Mouse) - set mouse cursor form"},
      {0xA00C, "Line-A a_undraw_sprite (Undraw_Sprite) - undraw sprite"},
      {0xA00D, "Line-A a_draw_sprite (Draw_Sprite) - draw sprite on screen"},
      {0xA00E, "Line-A a_copy_raster (Copy_Raster) - copy raster form"},
      {0xA00F, "Line-A a_seed_fill (Seed_Fill) - flood fill from seed"},
  };
  Program p;
  p.add({0x7001});  // MOVEQ #1,D0: the calls do not start at the entry
  std::vector<std::uint32_t> at;
  for (const auto& [word, text] : expected) at.push_back(p.add({word}));
  p.add({kRts});
  const CodeBytes code{p.base, p.bytes, p.next(), m68k::CpuModel::M68000, m68k::FpuKind::None};
  const DecodeAt decode_at = [&code](std::uint32_t a) { return decode_code_at(code, a); };
  OsCallScanOptions options;
  options.entry = p.base;
  for (const bool by_bytes : {false, true}) {
    SCOPED_TRACE(by_bytes ? "decoded from the bytes" : "decoded by the callback");
    if (by_bytes) options.code = code;
    const auto records = annotate_os_calls(p.sites(), kTrapsOnly, {}, options, decode_at, p.reader(), p.symbol_at());
    for (std::size_t i = 0; i < at.size(); ++i) {
      SCOPED_TRACE(expected[i].second);
      const std::string full = expected[i].second;
      EXPECT_EQ(details_at(records, at[i]), (std::vector<std::string>{full}));
      EXPECT_EQ(texts_at(records, at[i]), (std::vector<std::string>{shorten_comment(full)}));
    }
  }
  // The call after $A000 may change A0 to A2, so a later store of A0 is no
  // longer the variable table's pointer.
  Program init;
  const std::uint32_t a000 = init.add({0xA000});
  init.add({0xA00A});  // hide the mouse
  const std::uint32_t store = init.add({0x23C8, 0, 0x8000});  // MOVE.L A0,$8000
  init.add({kRts});
  const CodeBytes init_code{init.base, init.bytes, init.next(), m68k::CpuModel::M68000, m68k::FpuKind::None};
  const DecodeAt init_decode = [&init_code](std::uint32_t a) { return decode_code_at(init_code, a); };
  OsCallScanOptions from_init;
  from_init.entry = a000;
  const auto records = annotate_os_calls(init.sites(), kTrapsOnly, {}, from_init, init_decode, init.reader(),
                                         init.symbol_at());
  EXPECT_EQ(texts_at(records, a000), (std::vector<std::string>{"Line-A a_init (Init) - init Line-A variables and tables"}));
  EXPECT_TRUE(texts_at(records, store).empty());

  // On the ColdFire these words are no Line-A calls.
  const CodeBytes coldfire{p.base, p.bytes, p.next(), m68k::CpuModel::ColdFire, m68k::FpuKind::None};
  const auto mac = decode_code_at(coldfire, at[1]);
  ASSERT_TRUE(mac.has_value());
  EXPECT_NE(mac->mnemonic, "LINEA");
}

TEST(OsCallPass, CodeBytesDecodeAsTheCallbackDoes) {
  // Code up to `code_end`, then a data word: the decode stops at the code's
  // end, but the data tells that two bytes remain at its last byte.
  Program p;
  p.add({0x41F8, 0xFA00});  // LEA $FFFFFA00.W,A0
  const std::uint32_t tacr = p.add({0x117C, 0x05, 0x19});  // MOVE.B #5,$19(A0)
  p.add({0x3F3C, 0x0009});  // MOVE.W #9,-(SP)
  p.add({0x4E41});          // TRAP #1
  const std::uint32_t code_end = p.next();
  p.add({0x4E75});  // data after the code
  const CodeBytes code{p.base, p.bytes, code_end, m68k::CpuModel::M68000, m68k::FpuKind::None};

  struct Case {
    std::uint32_t address;
    bool decodes;
    std::uint8_t status;
  };
  for (const Case& c : {Case{p.base - 2, false, 0}, Case{p.base, true, m68k::kStatusComplete},
                        Case{code_end - 1, true, m68k::kStatusNotInstruction}, Case{code_end, false, 0},
                        Case{p.next() - 1, false, 0}}) {
    SCOPED_TRACE(c.address);
    const auto insn = decode_code_at(code, c.address);
    ASSERT_EQ(insn.has_value(), c.decodes);
    if (insn) {
      EXPECT_EQ(insn->status, c.status);
    }
  }

  // The pass gives the same records whether it decodes the code itself or
  // asks the callback, with the hardware notes on and off, across a label.
  const DecodeAt decode_at = [&code](std::uint32_t a) { return decode_code_at(code, a); };
  for (const AnnotationSwitches sw : {AnnotationSwitches{1, 1, 0, 0, 0}, kTrapsOnly}) {
    for (const std::vector<std::uint32_t>& labels : {std::vector<std::uint32_t>{}, std::vector{tacr}}) {
      OsCallScanOptions by_callback;
      by_callback.entry = p.base;
      OsCallScanOptions by_bytes = by_callback;
      by_bytes.code = code;
      const auto expected = annotate_os_calls(p.sites(), sw, labels, by_callback, decode_at, p.reader(), p.symbol_at());
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(annotate_os_calls(p.sites(), sw, labels, by_bytes, decode_at, p.reader(), p.symbol_at()), expected);
    }
  }
}

TEST(OsCallPass, RunsOfOneInstructionGiveTheRecordsOfTheirWords) {
  // Fills of one word between the loads of address registers and their
  // hardware accesses, beside Line-A words: decoded from the bytes the pass
  // takes a fill at once, through the callback it reads every word, and the
  // records are the same, across labels inside the fills.
  struct Case {
    const char* what;
    std::uint16_t fill;
  } cases[] = {{"NOPs", 0x4E71}, {"TRAP words", 0x4E4E}, {"returns", 0x4E75}, {"A0 stepped", 0x5488},
               {"A0 loaded", 0x2049}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    const auto fill = [&](std::size_t words) {
      for (std::size_t k = 0; k < words; ++k) p.add({c.fill});
    };
    p.add({0x41F8, 0x8800});  // LEA $FFFF8800.W,A0
    fill(100);
    const std::uint32_t first = p.add({0x1080});  // MOVE.B D0,(A0)
    fill(60);
    const std::uint32_t inside = p.next() + 40;
    fill(60);
    const std::uint32_t second = p.add({0x1080});
    fill(80);
    const std::uint32_t line_a = p.add({0xA00A});  // Line-A $A: hide the mouse
    fill(100);
    const std::uint32_t code_end = p.next();
    p.add({0x4E75});
    const CodeBytes code{p.base, p.bytes, code_end, m68k::CpuModel::M68000, m68k::FpuKind::None};
    const DecodeAt decode_at = [&code](std::uint32_t a) { return decode_code_at(code, a); };
    const CodeSites sites = p.sites();
    for (const std::vector<std::uint32_t>& labels : {std::vector<std::uint32_t>{}, std::vector{inside}}) {
      OsCallScanOptions by_callback;
      by_callback.entry = p.base;
      OsCallScanOptions by_bytes = by_callback;
      by_bytes.code = code;
      const AnnotationSwitches sw{1, 1, 0, 0, 0};
      const auto expected = annotate_os_calls(sites, sw, labels, by_callback, decode_at, p.reader(), p.symbol_at());
      EXPECT_EQ(annotate_os_calls(sites, sw, labels, by_bytes, decode_at, p.reader(), p.symbol_at()), expected);
      if (c.fill == 0x4E71) {
        // A0 is known across NOPs, but not past a label among them.
        EXPECT_EQ(texts_at(expected, first).size(), 1u);
        EXPECT_EQ(texts_at(expected, second).size(), labels.empty() ? 1u : 0u);
      } else if (c.fill == 0x4E4E) {
        // A system call forgets it.
        EXPECT_TRUE(texts_at(expected, first).empty());
      }
      EXPECT_EQ(texts_at(expected, line_a).empty(), c.fill == 0x4E75);
    }
  }
}

// With hardware notes on, the window entries come from what the hardware
// chain kept of every instruction it decoded (runs of one word taken at once
// included); with them off, from decoding the neighbours of each site. The
// call records must not tell the two apart: windows cut after calls and flow
// ends, across fills, at every offset of a long program.
TEST(OsCallPass, CallRecordsDoNotDependOnTheHardwareChain) {
  Program p;
  std::vector<std::uint32_t> bsr_sites;
  std::vector<std::uint32_t> after_call;
  std::vector<std::uint32_t> after_return;
  std::vector<std::uint32_t> after_fill;
  std::vector<std::uint32_t> line_a;
  for (int block = 0; block < 7; ++block) {
    for (int k = 0; k < block * 9 + 1; ++k) p.add({kNop});
    p.add({0x41F8, 0x8800});  // LEA $FFFF8800.W,A0
    p.add({0x1080});          // MOVE.B D0,(A0)
    p.add({kMoveWImmPush, 0x4C});
    bsr_sites.push_back(p.add({0x6100, 0}));  // BSR.W to the wrapper, patched below
    // The push before the call is no argument of this trap.
    after_call.push_back(p.add({kTrap1}));
    p.add({kMoveWImmPush, 0x4C});
    p.add({kRts});
    after_return.push_back(p.add({kTrap1}));
    // A fill of system calls, then one of returns: each TRAP #14 of the first
    // sees the ones before it, and the trap after the second sees none.
    for (int k = 0; k < 20 + block; ++k) p.add({kTrap14});
    p.add({kMoveWImmPush, 0x4C});
    for (int k = 0; k < 14 + block; ++k) p.add({kRts});
    after_fill.push_back(p.add({kTrap1}));
    line_a.push_back(p.add({0xA00A}));
    p.add({kMoveWImmPush, 0x4C});
    p.add({kTrap1});
  }
  p.add({kRts});
  const std::uint32_t wrapper = p.next();
  p.add({0x205F});  // MOVE.L (SP)+,A0
  p.add({kTrap1});
  p.add({0x2F08});  // MOVE.L A0,-(SP)
  p.add({kRts});
  for (const std::uint32_t site : bsr_sites) {
    const std::int32_t disp = static_cast<std::int32_t>(wrapper) - static_cast<std::int32_t>(site + 2);
    p.bytes[site - p.base + 2] = static_cast<std::uint8_t>(disp >> 8);
    p.bytes[site - p.base + 3] = static_cast<std::uint8_t>(disp);
  }
  const std::uint32_t code_end = p.next();
  CodeSites all_sites = p.sites();
  all_sites.code_addresses.push_back(code_end);  // an address that does not decode
  // Without Line-A words the pass has no need to decode the whole code when
  // the hardware notes are off.
  CodeSites no_line_a = all_sites;
  std::erase_if(no_line_a.special_sites, [](const SpecialSite& s) { return s.kind == SpecialSiteKind::LineAOrF; });
  const CodeBytes code{p.base, p.bytes, code_end, m68k::CpuModel::M68000, m68k::FpuKind::None};
  const DecodeAt decode_at = [&code](std::uint32_t a) { return decode_code_at(code, a); };
  const std::vector<std::uint32_t> labels = {line_a[2], wrapper};

  struct Case {
    const CodeSites* sites;
    bool with_line_a;
    bool by_bytes;
  };
  for (const auto& [sites, with_line_a, by_bytes] : {Case{&all_sites, true, false}, Case{&all_sites, true, true},
                                                      Case{&no_line_a, false, false}, Case{&no_line_a, false, true}}) {
    SCOPED_TRACE(::testing::Message() << (by_bytes ? "decoded from the bytes" : "decoded by the callback")
                                      << (with_line_a ? ", with Line-A words" : ", without Line-A words"));
    OsCallScanOptions options;
    options.entry = p.base;
    options.seeds = {line_a[2]};
    if (by_bytes) options.code = code;
    const auto calls_only = annotate_os_calls(*sites, kTrapsOnly, labels, options, decode_at, p.reader(), p.symbol_at());
    const auto with_hw = annotate_os_calls(*sites, {1, 1, 0, 0, 0}, labels, options, decode_at, p.reader(), p.symbol_at());
    std::vector<Annotation> calls_with_hw;
    std::size_t hw_notes = 0;
    for (const Annotation& a : with_hw) {
      if (a.kind == AnnotationKind::HwReg) {
        ++hw_notes;
      } else {
        calls_with_hw.push_back(a);
      }
    }
    EXPECT_EQ(hw_notes, 2 * bsr_sites.size());  // the LEA of each block, and its write
    EXPECT_EQ(calls_with_hw, calls_only);

    for (std::size_t b = 0; b < bsr_sites.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(texts_at(calls_only, bsr_sites[b]), (std::vector<std::string>{"GEMDOS #76 (Pterm)"}));
      for (const std::uint32_t trap : {after_call[b], after_return[b], after_fill[b]}) {
        EXPECT_EQ(texts_at(calls_only, trap), (std::vector<std::string>{"GEMDOS call (function set by caller)"}));
      }
      // Only the seeded Line-A word is reached: the others follow returns.
      EXPECT_EQ(texts_at(calls_only, line_a[b]).size(), with_line_a && b == 2 ? 1u : 0u);
    }
  }
}

TEST(OsCallPass, GemCalls) {
  // AES with a block that cannot be read: the selector and "AES call".
  Program aes;
  const std::uint32_t sel = aes.add({0x303C, 0xC8});
  aes.add({0x223C, 0x00FF, 0x0000});
  const std::uint32_t trap = aes.add({0x4E42});
  auto records = run(aes, kAllGem);
  EXPECT_EQ(texts_at(records, sel), (std::vector<std::string>{"AES subsystem selector ($C8 = 200)"}));
  EXPECT_EQ(texts_at(records, trap), (std::vector<std::string>{"AES call"}));
  // Switch off: only the call record.
  records = run(aes, kTrapsOnly);
  EXPECT_TRUE(texts_at(records, sel).empty());
  EXPECT_EQ(texts_at(records, trap), (std::vector<std::string>{"AES call"}));

  // A recognised VDI call with a block in the program: stores and call
  // record without the VDI switch, selector and block records with it.
  Program vdi;
  const std::uint32_t s = vdi.add({0x303C, 0x73});
  const std::uint32_t b = vdi.add({0x223C, 0, 0});  // patched below
  vdi.add({0x2041});  // MOVEA.L D1,A0
  const std::uint32_t st = vdi.add({0x20BC, 0, 0});  // MOVE.L #contrl,(A0), patched below
  const std::uint32_t t = vdi.add({0x4E42});
  vdi.add({kRts});
  const std::uint32_t block = vdi.next();
  for (int i = 0; i < 10; ++i) vdi.add({0});
  const std::uint32_t contrl = vdi.next();
  vdi.add({1});  // v_opnwk
  auto patch_long = [&](std::uint32_t at, std::uint32_t v) {
    vdi.bytes[at - vdi.base] = static_cast<std::uint8_t>(v >> 24);
    vdi.bytes[at - vdi.base + 1] = static_cast<std::uint8_t>(v >> 16);
    vdi.bytes[at - vdi.base + 2] = static_cast<std::uint8_t>(v >> 8);
    vdi.bytes[at - vdi.base + 3] = static_cast<std::uint8_t>(v);
  };
  patch_long(b + 2, block);
  patch_long(st + 2, contrl);
  patch_long(block, contrl);
  vdi.starts.resize(6);  // the block and control words are data
  records = run(vdi, kTrapsOnly);
  EXPECT_EQ(texts_at(records, st), (std::vector<std::string>{"VDI contrl - VDI parameter-block contrl pointer"}));
  EXPECT_EQ(texts_at(records, t), (std::vector<std::string>{"VDI v_opnwk"}));
  EXPECT_TRUE(texts_at(records, s).empty());
  records = run(vdi, {1, 0, 1, 0, 0});
  EXPECT_EQ(texts_at(records, s), (std::vector<std::string>{"VDI subsystem selector ($73 = 115)"}));
  EXPECT_EQ(texts_at(records, b), (std::vector<std::string>{"VDI parameter block (VDIPB)"}));
}

TEST(OsCallPass, GemCallWithItsBlockInTheStackFrame) {
  // A compiled binding: the block is a local of the routine, filled through
  // the frame pointer, and the control array lies in the program's data.
  Program p;
  p.add({0x4E56, 0xFFE6});                                  // LINK A6,#-26
  const std::uint32_t contrl_lea = p.add({0x41F9, 0, 0});   // LEA contrl,A0 (patched below)
  const std::uint32_t contrl_store = p.add({0x2D48, 0xFFE6});  // MOVE.L A0,-26(A6)
  p.add({0x41F9, 0, 0x9000});                               // LEA $9000,A0
  const std::uint32_t global_store = p.add({0x2D48, 0xFFEA});  // MOVE.L A0,-22(A6)
  const std::uint32_t intin_store = p.add({0x42AE, 0xFFEE});   // CLR.L -18(A6)
  p.add({0x2D48, 0xFFFE});                                  // MOVE.L A0,-2(A6): no field
  const std::uint32_t block_lea = p.add({0x41EE, 0xFFE6});  // LEA -26(A6),A0
  const std::uint32_t selector = p.add({0x303C, 0xC8});      // MOVE.W #$C8,D0
  const std::uint32_t block_load = p.add({0x2208});           // MOVE.L A0,D1
  const std::uint32_t trap = p.add({0x4E42});
  p.add({0x4E5E});  // UNLK A6
  p.add({kRts});
  const std::uint32_t contrl = p.next();
  p.add({19});  // appl_exit
  p.bytes[contrl_lea - p.base + 4] = static_cast<std::uint8_t>(contrl >> 8);
  p.bytes[contrl_lea - p.base + 5] = static_cast<std::uint8_t>(contrl & 0xFF);
  p.starts.pop_back();  // the control array is data
  const auto records = run(p, kAllGem, {p.base});
  EXPECT_EQ(texts_at(records, trap), (std::vector<std::string>{"AES appl_exit"}));
  EXPECT_EQ(texts_at(records, selector), (std::vector<std::string>{"AES subsystem selector ($C8 = 200)"}));
  EXPECT_EQ(texts_at(records, block_load), (std::vector<std::string>{"AES parameter block (AESPB)"}));
  EXPECT_EQ(texts_at(records, contrl_store), (std::vector<std::string>{"AES contrl - AES parameter-block contrl pointer"}));
  EXPECT_EQ(texts_at(records, global_store), (std::vector<std::string>{"AES global - AES parameter-block global pointer"}));
  EXPECT_EQ(texts_at(records, intin_store), (std::vector<std::string>{"AES intin - AES parameter-block intin pointer"}));
  EXPECT_TRUE(texts_at(records, block_lea).empty());
}

TEST(WrapperRoutines, NamesOfStackWrappers) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"_Gemdos", 1}, {"gemdos", 1}, {"@dos_call", 1}, {"call_gemdos2", 1}, {"xbios_call2", 14}, {"_xbios_call2", 14},
      {"@xbios_call2", 14}, {"BIOS_dispatch", 13}, {"_gemdosx", 0}, {"__gemdos", 0}, {"xbios_", 0}, {"", 0},
  };
  for (const auto& [name, trap] : cases) EXPECT_EQ(wrapper_trap_for_name(name), trap) << name;
}

// A routine at the end of `p` and a call of it.
TEST(WrapperRoutines, StackWrapperShape) {
  for (bool trap_first : {false, true}) {
    Program p;
    p.add({kMoveWImmPush, 0x4C});
    const std::uint32_t site = p.add({0x6100, 0});  // BSR.W, patched
    p.add({kRts});
    const std::uint32_t routine = p.next();
    if (!trap_first) p.add({0x205F});  // MOVE.L (SP)+,A0
    p.add({kTrap1});
    p.add({0x2F08});  // MOVE.L A0,-(SP)
    p.add({kRts});
    const std::int32_t disp = static_cast<std::int32_t>(routine) - static_cast<std::int32_t>(site + 2);
    p.bytes[site - p.base + 2] = static_cast<std::uint8_t>(disp >> 8);
    p.bytes[site - p.base + 3] = static_cast<std::uint8_t>(disp);
    EXPECT_EQ(classify_wrapper_routine(routine, p.decoder()), trap_first ? 0 : 1);
    const auto records = run(p, kTrapsOnly);
    EXPECT_EQ(texts_at(records, site),
              trap_first ? std::vector<std::string>{} : std::vector<std::string>{"GEMDOS #76 (Pterm)"})
        << trap_first;
  }
}

TEST(WrapperRoutines, RegisterWrapperArguments) {
  Program p;
  const std::uint32_t buffer = 0x8000;
  p.symbols[buffer] = "file_name";
  const std::uint32_t lea = p.add({0x41F9, 0, static_cast<std::uint16_t>(buffer)});  // LEA file_name,A0
  const std::uint32_t mode = p.add({0x303C, 0});                                  // MOVE.W #0,D0
  const std::uint32_t site = p.add({0x6100, 0});                                  // BSR.W, patched
  p.add({kRts});
  const std::uint32_t routine = p.next();
  p.add({0x3F00});           // MOVE.W D0,-(SP)
  p.add({0x2F08});           // MOVE.L A0,-(SP)
  p.add({kMoveWImmPush, 0x3D});
  p.add({kTrap1});
  p.add({0x508F});           // ADDQ.L #8,SP
  p.add({kRts});
  const std::int32_t disp = static_cast<std::int32_t>(routine) - static_cast<std::int32_t>(site + 2);
  p.bytes[site - p.base + 2] = static_cast<std::uint8_t>(disp >> 8);
  p.bytes[site - p.base + 3] = static_cast<std::uint8_t>(disp);

  auto records = run(p, kTrapsOnly);
  EXPECT_EQ(texts_at(records, site), (std::vector<std::string>{"GEMDOS Fopen"}));
  EXPECT_EQ(texts_at(records, lea), (std::vector<std::string>{"fname - file name pointer \u2192 file_name"}));
  EXPECT_EQ(texts_at(records, mode), (std::vector<std::string>{"mode - access mode: read-only"}));

  // A label between the loads and the call: the call record alone.
  records = run(p, kTrapsOnly, {mode});
  EXPECT_EQ(texts_at(records, site), (std::vector<std::string>{"GEMDOS Fopen"}));
  EXPECT_TRUE(texts_at(records, lea).empty());
  EXPECT_EQ(texts_at(records, mode).size(), 0u);
}

TEST(WrapperRoutines, RegisterWrapperByName) {
  Program p;
  const std::uint32_t lea = p.add({0x41F9, 0, 0x8000});
  const std::uint32_t mode = p.add({0x7002});  // MOVEQ #2,D0
  const std::uint32_t site = p.add({0x4EB9, 0, 0x6000});  // JSR gemdos_fopen, no code there
  p.symbols[0x6000] = "_gemdos_Fopen";
  auto records = run(p, kTrapsOnly);
  EXPECT_EQ(texts_at(records, site), (std::vector<std::string>{"GEMDOS Fopen"}));
  EXPECT_EQ(texts_at(records, mode), (std::vector<std::string>{"mode - access mode: read/write"}));
  EXPECT_EQ(texts_at(records, lea), (std::vector<std::string>{"fname - file name pointer"}));

  // Dgetdrv has no parameters: the call record only.
  Program q;
  const std::uint32_t s2 = q.add({0x4EB9, 0, 0x6000});
  q.symbols[0x6000] = "gemdos_dgetdrv";
  EXPECT_EQ(texts_at(run(q, kTrapsOnly), s2), (std::vector<std::string>{"GEMDOS Dgetdrv"}));
  q.symbols[0x6000] = "gemdos_";
  EXPECT_TRUE(run(q, kTrapsOnly).empty());
}

}  // namespace
}  // namespace vq::annotate
