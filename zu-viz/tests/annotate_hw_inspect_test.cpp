/*
 * Runs hand-assembled 68000 code through the hardware access scan and checks the sites it reports:
 * where, which register, read or written, direct or through an address register, and what a read
 * is used for. Short word lists go through scan_words() and their sites mostly through
 * expect_sites(). Other tests feed images with headers and relocations, render a report built by
 * hand, and finally scan real programs and a ROM image from the corpus, where the touched areas
 * are checked but not the single sites.
 */
#include "annotate/hw_inspect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/tos_program.hpp"
#include "input/tos_loader.hpp"
#include "vq/hw/registers.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using vq::testing::words;
namespace m = vq::m68k;
namespace hw = vq::hw;

// Expected site addresses are this base plus the byte offset of the instruction. As it is not 0,
// an offset reported in place of an address makes a test fail.
constexpr std::uint32_t kHwScanBase = 0x10000;

// Turns code words into bytes and scans them at the fixed base as plain 68000 code with no FPU.
// Tests that need another load address or an odd number of bytes call collect_hw_accesses()
// themselves.
HwAccessReport scan_words(std::initializer_list<std::uint16_t> code, std::vector<ProgramSymbol> symbols = {}) {
  const std::vector<std::uint8_t> text = words(code);
  return collect_hw_accesses(text, kHwScanBase, symbols, m::CpuModel::M68000, m::FpuKind::None);
}

ProgramSymbol text_symbol(const char* name, std::uint32_t value) {
  return ProgramSymbol{.name = name, .value = value, .segment = SymbolSegment::Text};
}

// The part of an HwAccess that depends on how the code is read. The usage is set for pure reads
// only; writes, read-writes and address loads expect nullopt.
struct SiteShape {
  std::uint32_t address;
  std::uint32_t target;
  HwAccessDirection direction;
  HwAddressing addressing;
  std::optional<HwReadUsage> usage;
};

void expect_sites(const HwAccessReport& r, const std::vector<SiteShape>& expected, const char* what) {
  ASSERT_EQ(r.sites.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const HwAccess& s = r.sites[i];
    EXPECT_EQ(s.address, expected[i].address) << what << " site " << i;
    EXPECT_EQ(s.target, expected[i].target) << what << " site " << i;
    EXPECT_EQ(s.direction, expected[i].direction) << what << " site " << i;
    EXPECT_EQ(s.addressing, expected[i].addressing) << what << " site " << i;
    EXPECT_EQ(s.read_usage, expected[i].usage) << what << " site " << i;
  }
  EXPECT_EQ(r.total_accesses, expected.size()) << what;
}

using enum HwAccessDirection;
constexpr auto kDirect = HwAddressing::Direct;
constexpr auto kIndirect = HwAddressing::Indirect;
// Steer is expected where the value decides something: a tst or btst, or a branch soon after the
// read. Stored is the answer for the other reads, also when nothing follows.
constexpr auto kSteer = HwReadUsage::Steer;
constexpr auto kStored = HwReadUsage::Stored;

TEST(HwAccessScan, DirectionsAddressingAndReadUsage) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint16_t> code;
    std::vector<SiteShape> sites;
  };
  // Short absolute addresses are sign-extended: 0x8240 means 0xFFFF8240, while 0x1234 stays
  // 0x00001234 and matches no register. A memory-to-memory move gives two sites at one address,
  // the read first. A lea gives an Address site and sets up its register for later indirect sites,
  // except for a7. A zero word has to be stepped over because it would decode as ORI.B to D0 and
  // swallow the 0x4278 behind it as its operand.
  const Case cases[] = {
      {"move.w $ffff8240.w,$ffff8242.w", {0x31F8, 0x8240, 0x8242},
       {{kHwScanBase, 0xFFFF8240, Read, kDirect, kStored}, {kHwScanBase, 0xFFFF8242, Write, kDirect, std::nullopt}}},
      {"lea then move.b d0,(a0)", {0x41F8, 0x8800, 0x1080},
       {{kHwScanBase, 0xFFFF8800, Address, kDirect, std::nullopt}, {kHwScanBase + 4, 0xFFFF8800, Write, kIndirect, std::nullopt}}},
      {"tst.b $fffffc00.w", {0x4A38, 0xFC00}, {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"move.b then btst on the register", {0x1038, 0xFC00, 0x0800, 0x0000},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"move.b then andi.b and bne", {0x1038, 0xFC00, 0x0200, 0x0001, 0x6602},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"move.b then andi.b without a branch", {0x1038, 0xFC00, 0x0200, 0x0001, 0x4E71},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kStored}}},
      {"move.b then move.b d0,d1", {0x1038, 0xFC00, 0x1200}, {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kStored}}},
      {"a read right before a branch", {0x1038, 0xFC00, 0x6702}, {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"clr.w", {0x4278, 0x8240}, {{kHwScanBase, 0xFFFF8240, Write, kDirect, std::nullopt}}},
      {"not.w", {0x4678, 0x8240}, {{kHwScanBase, 0xFFFF8240, ReadWrite, kDirect, std::nullopt}}},
      {"btst #1,$fffffa01.w", {0x0838, 0x0001, 0xFA01}, {{kHwScanBase, 0xFFFFFA01, Read, kDirect, kSteer}}},
      {"bset #1,$fffffa01.w", {0x08F8, 0x0001, 0xFA01}, {{kHwScanBase, 0xFFFFFA01, ReadWrite, kDirect, std::nullopt}}},
      {"pea, jmp and jsr give none", {0x4878, 0x8240, 0x4EF8, 0x8240, 0x4EB8, 0x8240}, {}},
      {"a7 never resolves", {0x4FF8, 0x8800, 0x1E80}, {{kHwScanBase, 0xFFFF8800, Address, kDirect, std::nullopt}}},
      {"zero words are skipped", {0x0000, 0x4278, 0x8240}, {{kHwScanBase + 2, 0xFFFF8240, Write, kDirect, std::nullopt}}},
      {"an address the table does not know", {0x4278, 0x1234}, {}},
  };
  for (const auto& c : cases) expect_sites(scan_words(c.code), c.sites, c.what);
}

TEST(HwAccessScan, BlockStartsForgetTheAddressRegisters) {
  // lea at the first symbol, move.b d0,(a0) at a second one.
  const auto forgotten = scan_words({0x41F8, 0x8800, 0x1080},
                                    {text_symbol("first", kHwScanBase), text_symbol("second", kHwScanBase + 4)});
  // The store at kHwScanBase + 4 may be reached from elsewhere with another a0, so the value from
  // the lea no longer counts there and the store gives no site.
  expect_sites(forgotten, {{kHwScanBase, 0xFFFF8800, Address, kDirect, std::nullopt}}, "at a text symbol");
  // A data symbol starts no block.
  auto data = text_symbol("table", kHwScanBase + 4);
  data.segment = SymbolSegment::Data;
  EXPECT_EQ(scan_words({0x41F8, 0x8800, 0x1080}, {data}).sites.size(), 2u);
  // A branch target starts a block: bra.s over a word to the store.
  const auto branched = scan_words({0x41F8, 0x8800, 0x6000, 0x0002, 0x4E71, 0x1080});
  expect_sites(branched, {{kHwScanBase, 0xFFFF8800, Address, kDirect, std::nullopt}}, "at a branch target");
}

// A read's usage looks at the next instructions the scan reads, past zero
// words, however near the end of the text; a block start is found by its
// address also where the addresses wrap past the top of memory.
TEST(HwAccessScan, LookAheadAndBlockStartsAtTheEdges) {
  struct Case {
    const char* what;
    std::uint32_t load;
    std::initializer_list<std::uint16_t> code;
    std::vector<SiteShape> sites;
  };
  // Eight bytes below the top of the address space: the 4-byte lea and two 2-byte instructions
  // fill them, and the store wraps round to address 0. In the branch case 0 is also a block start,
  // which must be recognised although it is numerically below the load address.
  constexpr std::uint32_t kTop = 0xFFFFFFF8;
  const Case cases[] = {
      {"a read last in the text", kHwScanBase, {0x1038, 0xFC00}, {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kStored}}},
      {"a zero word before the branch", kHwScanBase, {0x1038, 0xFC00, 0x0000, 0x6702},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"andi.b, a zero word, bne", kHwScanBase, {0x1038, 0xFC00, 0x0200, 0x0001, 0x0000, 0x6602},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kSteer}}},
      {"andi.b last in the text", kHwScanBase, {0x1038, 0xFC00, 0x0200, 0x0001},
       {{kHwScanBase, 0xFFFFFC00, Read, kDirect, kStored}}},
      // lea / nop / nop / move.b d0,(a0): the store is at address 0.
      {"straight through the top", kTop, {0x41F8, 0x8800, 0x4E71, 0x4E71, 0x1080},
       {{kTop, 0xFFFF8800, Address, kDirect, std::nullopt}, {0, 0xFFFF8800, Write, kIndirect, std::nullopt}}},
      // lea / bra.s over a nop to the store at address 0.
      {"a branch through the top", kTop, {0x41F8, 0x8800, 0x6002, 0x4E71, 0x1080},
       {{kTop, 0xFFFF8800, Address, kDirect, std::nullopt}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> text = words(c.code);
    expect_sites(collect_hw_accesses(text, c.load, {}, m::CpuModel::M68000, m::FpuKind::None), c.sites, c.what);
  }
}

TEST(HwAccessScan, WordAccessFindsTheOddByteRegister) {
  ASSERT_TRUE(hw::collect_hw_registers_at(0xFFFFFA00).empty());
  const auto odd = hw::collect_hw_registers_at(0xFFFFFA01);
  ASSERT_FALSE(odd.empty());
  const auto r = scan_words({0x3038, 0xFA00});  // move.w $fffffa00.w,d0
  ASSERT_EQ(r.sites.size(), 1u);
  // The word covers the bytes at 0xFFFFFA00 and 0xFFFFFA01. The name comes from the odd byte, but
  // the target stays the address in the instruction.
  EXPECT_EQ(r.sites[0].target, 0xFFFFFA00u);
  EXPECT_EQ(r.sites[0].register_name, odd.front()->name);
  EXPECT_EQ(r.sites[0].subsystem, "mfp");
  // A byte access there finds nothing.
  EXPECT_TRUE(scan_words({0x1038, 0xFA00}).sites.empty());
}

TEST(HwAccessScan, SiteTexts) {
  // Four instructions give five sites, as the first move both reads and writes a register. Palette
  // entries are words from 0xFFFF8240 on: 0xFFFF8246 is entry 6 / 2 = 3, and 0xFFFF8242 is entry
  // 1.
  const auto r = scan_words({0x31F8, 0x8246, 0x8242, 0x0838, 0x0001, 0xFA01, 0x41F8, 0x8800, 0x1140, 0x0002});
  ASSERT_EQ(r.sites.size(), 5u);
  EXPECT_EQ(r.sites[0].mnemonic, "MOVE.W $FFFF8246.W,$FFFF8242.W");
  EXPECT_EQ(r.sites[0].register_name, "palette[3]");
  EXPECT_EQ(r.sites[0].subsystem, "shifter");
  EXPECT_EQ(r.sites[0].size, ".W");
  EXPECT_EQ(r.sites[1].register_name, "palette[1]");
  EXPECT_EQ(r.sites[2].mnemonic, "BTST.B #$01,$FFFFFA01.W");
  EXPECT_EQ(r.sites[2].size, ".B");
  EXPECT_EQ(r.sites[3].mnemonic, "LEA $FFFF8800.W,A0");
  EXPECT_EQ(r.sites[3].size, "-");
  EXPECT_EQ(r.sites[3].subsystem, "psg");
  EXPECT_EQ(r.sites[4].mnemonic, "MOVE.B D0,2(A0)");
  // The 2 in 2(A0) is added to the 0xFFFF8800 that the lea put in a0.
  EXPECT_EQ(r.sites[4].target, 0xFFFF8802u);
}

TEST(HwAccessScan, SummariesTotalsAndMachines) {
  // Two shifter writes, one psg and one mfp access: the tie sorts by name.
  const auto r = scan_words({0x4278, 0x8240, 0x4278, 0x8242, 0x4238, 0x8800, 0x4A38, 0xFA01});
  // Areas are sorted by total, highest first, then by name, so mfp comes before psg although the
  // code touches it last.
  ASSERT_EQ(r.subsystems.size(), 3u);
  EXPECT_EQ(r.subsystems[0].subsystem, "shifter");
  EXPECT_EQ(r.subsystems[0].total, 2u);
  EXPECT_EQ(r.subsystems[0].writes, 2u);
  EXPECT_EQ(r.subsystems[0].registers, (std::vector<std::string>{"palette[0]", "palette[1]"}));
  EXPECT_EQ(r.subsystems[1].subsystem, "mfp");
  EXPECT_EQ(r.subsystems[1].reads, 1u);
  EXPECT_EQ(r.subsystems[2].subsystem, "psg");
  EXPECT_EQ(r.total_accesses, 4u);
  EXPECT_EQ(r.direct_accesses, 4u);
  EXPECT_EQ(r.indirect_accesses, 0u);

  // Both 0 and 31, which has all five low bits set, read as all machines. 14 is 2 + 4 + 8 and has
  // a label of its own; 15 and 32 match no label and give "none".
  EXPECT_EQ(hw_access_machines_text(0), "all machines");
  EXPECT_EQ(hw_access_machines_text(31), "all machines");
  EXPECT_EQ(hw_access_machines_text(16), "MSTe");
  EXPECT_EQ(hw_access_machines_text(14), "STE+");
  EXPECT_EQ(hw_access_machines_text(15), "none");
  EXPECT_EQ(hw_access_machines_text(32), "none");

  // A register that only the Mega STE has, and one that every machine has.
  std::optional<std::uint32_t> mste;
  // Takes the register from the table instead of fixing an address here. It has to lie at
  // 0xFFFF8000 or above so that a sign-extended short address can reach it, and be alone at its
  // address so that the site cannot be matched to another entry with other machines.
  for (const hw::HwRegister& reg : hw::hw_register_table()) {
    if (reg.machines == hw::kMegaSte && reg.address >= 0xFFFF8000 &&
        hw::collect_hw_registers_at(reg.address).size() == 1) {
      mste = reg.address;
      break;
    }
  }
  ASSERT_TRUE(mste.has_value());
  const auto only = scan_words({0x4238, static_cast<std::uint16_t>(*mste & 0xFFFF), 0x4A38, 0xFC00});
  ASSERT_EQ(only.sites.size(), 2u);
  EXPECT_EQ(only.sites[0].machines, "MSTe");
  EXPECT_EQ(only.sites[1].machines, "all machines");
  EXPECT_EQ(only.machine_specific_accesses, 1u);

  // This entry leaves its kind at the default, so the address decides. 0x3FF and 0x400 are the two
  // sides of the line between exception vectors and system variables, and 0x800 is already past
  // the latter.
  const hw::HwRegister io{.address = 0xFFFF8100};
  EXPECT_EQ(subsystem_for_address(0xFFFF8100, io), "other_mmio");
  EXPECT_EQ(subsystem_for_address(0xFFFF9900, io), "videl");
  EXPECT_EQ(subsystem_for_address(0xFFFFFC21, io), "rtc_nvram");
  EXPECT_EQ(subsystem_for_address(0x3FF, io), "vectors");
  EXPECT_EQ(subsystem_for_address(0x400, io), "os_vars");
  EXPECT_EQ(subsystem_for_address(0x800, io), "other_mmio");
  // The kind goes before the address: 0x4A2 alone would fall among the system variables.
  const hw::HwRegister vector{.kind = hw::HwKind::Vector};
  EXPECT_EQ(subsystem_for_address(0x4A2, vector), "vectors");
}

TEST(HwAccessScan, ConditionalBranchesByTheirFlow) {
  auto insn = [](m::MnemonicClass c, std::string_view mn) {
    m::DecodedInstruction i;
    i.mnemonic_class = c;
    i.mnemonic = mn;
    return i;
  };
  EXPECT_TRUE(is_conditional_branch(insn(m::MnemonicClass::Bcc, "BEQ")));
  // DBRA falls through once its counter runs out, so it counts as conditional; BRA and BSR leave
  // every time.
  EXPECT_TRUE(is_conditional_branch(insn(m::MnemonicClass::Dbcc, "DBRA")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Bra, "BRA")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Bsr, "BSR")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Btst, "BTST")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Bchg, "BCHG")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Nop, "NOP")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Nop, "")));
  // Spelt with a B, but no branch.
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Bfextu, "BFEXTU")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Bkpt, "BKPT")));
  EXPECT_FALSE(is_conditional_branch(insn(m::MnemonicClass::Byterev, "BYTEREV")));
}

TEST(HwAccessScan, ProgramTextIsRelocatedOnlyWhenWhole) {
  // move.w d0,$fffe8240.l: relocated at $10000 it is the first colour.
  const std::vector<std::uint8_t> code = words({0x33C0, 0xFFFE, 0x8240, 0x4E71});
  // A TOS program file starts with a 28-byte header whose first word is 0x601A; the text follows
  // at offset 28.
  std::vector<std::uint8_t> image(28, 0);
  image[0] = 0x60;
  image[1] = 0x1A;
  image.insert(image.end(), code.begin(), code.end());
  TosProgram p;
  p.kind = InputKind::Tos;
  p.text_start = kHwScanBase;
  p.text_size = 8;
  // The long to relocate lies behind the 2-byte opcode. Adding the text start gives 0xFFFE8240 +
  // 0x10000 = 0xFFFF8240.
  p.relocs = {kHwScanBase + 2};
  const auto whole = scan_hw_register_accesses(image, p, 0xFF, 0xFF);
  ASSERT_EQ(whole.sites.size(), 1u);
  EXPECT_EQ(whole.sites[0].target, 0xFFFF8240u);
  // One byte short: nothing is relocated, and the unrelocated long is no
  // register.
  const std::vector<std::uint8_t> cut(image.begin(), image.end() - 1);
  // The text size still says 8 but only 7 text bytes remain. The 6-byte move itself is complete,
  // so it is the target left at 0xFFFE8240 that keeps the report empty.
  EXPECT_TRUE(scan_hw_register_accesses(cut, p, 0xFF, 0xFF).sites.empty());

  // A raw image skips a zeroed header only when it holds the text behind it.
  TosProgram raw;
  raw.kind = InputKind::Raw;
  raw.text_start = kHwScanBase;
  raw.text_size = 4;
  std::vector<std::uint8_t> headed(28, 0);
  for (const std::uint8_t b : words({0x4278, 0x8240})) headed.push_back(b);
  // 28 zero bytes and the 4-byte clr.w make 32, just enough for a header and a text of 4, so the
  // text begins at offset 28 and the site is at the base.
  const auto skipped = scan_hw_register_accesses(headed, raw, 0xFF, 0xFF);
  ASSERT_EQ(skipped.sites.size(), 1u);
  EXPECT_EQ(skipped.sites[0].address, kHwScanBase);
  // 28 + 32 is more than the 32 bytes there are, so the image is taken from its first byte. The
  // zero words are stepped over and the clr.w is found 28 bytes on.
  raw.text_size = 32;
  const auto kept = scan_hw_register_accesses(headed, raw, 0xFF, 0xFF);
  ASSERT_EQ(kept.sites.size(), 1u);
  EXPECT_EQ(kept.sites[0].address, kHwScanBase + 28);
}

// An instruction cut by the end of the text ends the scan; the sites before
// it stay. Stepping over the cut one used to run the offset past the end
// and the scan never stopped.
TEST(HwAccessScan, InstructionCutByTheEnd) {
  const std::vector<SiteShape> one_read = {{kHwScanBase, 0xFFFF8240, Read, kDirect, kStored}};
  const struct {
    std::vector<std::uint8_t> text;
    std::vector<SiteShape> sites;
  } cases[] = {
      // JSR to an absolute long with half its address.
      {{0x4E, 0xB9, 0x00, 0x01}, {}},
      {{0x30, 0x38, 0x82, 0x40, 0x4E, 0xB9, 0x00, 0x01}, one_read},
      // MOVE.W from an absolute long, one byte short, then an odd byte.
      {{0x30, 0x38, 0x82, 0x40, 0x30, 0x39, 0xFF, 0xFF, 0x82}, one_read},
      {{0x30, 0x38, 0x82, 0x40, 0x4E}, one_read},
  };
  for (const auto& c : cases) {
    const HwAccessReport r = collect_hw_accesses(c.text, kHwScanBase, {}, m::CpuModel::M68000, m::FpuKind::None);
    expect_sites(r, c.sites, "cut text");
  }
}

TEST(HwAccessReportText, EmptyAndFullForms) {
  EXPECT_EQ(render_hw_access_report(scan_words({})),
            "=== Hardware Register Accesses  (0 total: 0 direct, 0 indirect, 0 machine-specific) ===\n"
            "no hardware register accesses detected\n");
  const std::vector<std::uint8_t> one{0x42};
  const auto short_text = collect_hw_accesses(one, kHwScanBase, {}, m::CpuModel::M68000, m::FpuKind::None);
  // One byte is less than an opcode word, so the report equals a default one, down to the
  // counters.
  EXPECT_EQ(short_text, HwAccessReport{});

  // Set up by hand, so the columns are tested apart from the scan. The totals are printed as
  // given, not recounted: a total of 1 stands above 2 listed sites.
  HwAccessReport r;
  r.total_accesses = 1;
  r.direct_accesses = 1;
  r.machine_specific_accesses = 1;
  r.subsystems = {{"shifter", 1, 1, 0, 0, 0, {"palette[0]", "shiftmd"}}};
  r.sites = {{0x10000, "MOVE.W $FFFF8240.W,D0", 0xFFFF8240, "palette[0]", "shifter", "ST/STE", Read, ".W",
              kDirect, kStored},
             {0x10004, "LEA $FFFF8800.W,A0", 0xFFFF8800, "a_register_name_longer_than_20", "psg",
              "all machines", Address, "-", kDirect, std::nullopt}};
  // Columns are padded but not cut: the 30-character name pushes the rest of its row to the right.
  // A missing usage prints as a dash.
  EXPECT_EQ(render_hw_access_report(r),
            "=== Hardware Register Accesses  (1 total: 1 direct, 0 indirect, 1 machine-specific) ===\n"
            "subsystem         total   reads  writes     rmw    addr  registers\n"
            "shifter               1       1       0       0       0  palette[0], shiftmd\n"
            "\n"
            "=== Hardware Access Sites  (2 entries) ===\n"
            "pc          target      subsystem         register              dir         size  mode      usage   "
            "machines        instruction\n"
            "0x00010000  0xFFFF8240  shifter           palette[0]            READ        .W    direct    STORED  "
            "ST/STE          MOVE.W $FFFF8240.W,D0\n"
            "0x00010004  0xFFFF8800  psg               a_register_name_longer_than_20  ADDRESS     -     direct    -       "
            "all machines    LEA $FFFF8800.W,A0\n");
}

// Real programs that drive the hardware are found touching the area their
// test is about, one that does not touch nothing, and the ROM the areas a
// TOS sets up.
TEST(HwAccessCorpus, ProgramsAndTheRomTouchTheirHardware) {
  const auto root = vq::testing::corpus_dir();
  // Without the corpus the test is skipped on a local run but fails in CI, where a skip would hide
  // that nothing was checked.
  if (!std::filesystem::exists(root / "hatari-tests")) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  struct Case {
    const char* file;
    const char* area;  // one area its sites must include; none: no sites
  };
  const Case cases[] = {
      {"hatari-tests/blitter/blitemu.ttp", "blitter"},
      {"hatari-tests/screen/flixfull.prg", "shifter"},
      {"hatari-tests/mem_end/scr_end.prg", "shifter"},
      // Instruction tests in user mode: no hardware at all.
      {"hatari-tests/cpu/int_test.tos", nullptr},
      {"hatari-tests/serial/mfp_ser.tos", "mfp"},
      {"hatari-tests/serial/midi_ser.tos", "acia"},
  };
  std::size_t found = 0;
  for (const auto& c : cases) {
    const auto bytes = vq::testing::read_file(root / c.file);
    ASSERT_TRUE(bytes) << c.file;
    ++found;
    const auto program = parse_tos_program(*bytes, 0x10000);
    ASSERT_TRUE(program) << c.file;
    const HwAccessReport r = scan_hw_register_accesses(*bytes, *program, 0xFF, 0xFF);
    // Holds for every program whatever it contains: one count per site, and a site is either
    // direct or indirect.
    EXPECT_EQ(r.total_accesses, r.sites.size()) << c.file;
    EXPECT_EQ(r.direct_accesses + r.indirect_accesses, r.total_accesses) << c.file;
    if (c.area == nullptr) {
      EXPECT_EQ(r, HwAccessReport{}) << c.file << "\n" << render_hw_access_report(r);
    } else {
      const bool has_area = std::any_of(r.subsystems.begin(), r.subsystems.end(),
                                        [&](const HwSubsystemSummary& s) { return s.subsystem == c.area; });
      EXPECT_TRUE(has_area) << c.file << "\n" << render_hw_access_report(r);
    }
    std::cout << "[hw access] " << c.file << ": " << r.total_accesses << " sites, " << r.subsystems.size()
              << " areas\n";
  }
  EXPECT_EQ(found, std::size(cases));

  const auto rom = vq::testing::read_file(root / "emutos/etos192uk.img");
  ASSERT_TRUE(rom);
  // The ROM is a bare image, so its description is built from the load address and the file size
  // and not parsed from the bytes.
  const TosProgram image = raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom->size()));
  const HwAccessReport r = scan_hw_register_accesses(*rom, image, 0xFF, 0xFF);
  std::cout << "[hw access] EmuTOS: " << r.total_accesses << " sites (" << r.direct_accesses << " direct, "
            << r.indirect_accesses << " indirect, " << r.machine_specific_accesses << " machine-specific)";
  for (const auto& s : r.subsystems) std::cout << ", " << s.subsystem << " " << s.total;
  std::cout << "\n";
  for (const char* area : {"vectors", "os_vars", "shifter", "mfp", "psg", "acia", "fdc_dma"}) {
    EXPECT_TRUE(std::any_of(r.subsystems.begin(), r.subsystems.end(),
                            [&](const HwSubsystemSummary& s) { return s.subsystem == area; }))
        << area;
  }
  // Direct addresses alone could fill the areas above, so this checks that address registers are
  // followed in real code too.
  EXPECT_GT(r.indirect_accesses, 0u);
}

}  // namespace
}  // namespace zuviz
