// The Pack-Ice program loaders and packers: the stored loaders are their
// sources assembled, the corrected ones from the historical sources with
// their fixes; programs packed behind them carry their fields and switches,
// are recognised and unpack to their input; the repair moves a historical
// program onto the corrected loader; and packed programs run under Hatari
// as their originals do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/ice.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::put_be32;
using testing::text;

const std::filesystem::path kIceLoaderDir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/ice/loaders";

std::string failed(std::string_view detail) { return PackError(PackFailed{std::string(detail)}).debug(); }

std::size_t count_of(ByteSpan hay, ByteSpan needle) {
  std::size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

std::size_t find_at(ByteSpan hay, ByteSpan needle) {
  return static_cast<std::size_t>(std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) - hay.begin());
}

// One loader generation: its layout text, its historical and corrected
// sources, their sizes (the image with its header, the code without), and
// where the corrected BSS clearing starts in the code.
struct LoaderCase {
  std::string_view version;
  const char* historical;
  const char* corrected;
  std::size_t image_size;
  std::size_t code_size;
  std::size_t clear_at;
  bool text_relative;
};
const LoaderCase kLoaders[] = {
    {"1_13", "ice_1_13", "corrected_1_13", 540, 534, 192, true},
    {"2_11", "ice_2_11", "corrected_2_11", 540, 534, 186, true},
    {"2_20", "ice_2_20", "corrected_2_20", 452, 446, 182, false},
    {"2_31", "ice_2_31", "corrected_2_31", 448, 442, 182, false},
    {"2_34", "ice_2_34", "corrected_2_31", 448, 442, 182, false},
    {"2_40", "ice_2_40", "corrected_2_40", 442, 436, 176, false},
};

const ByteVec kClearA4 = {0x26, 0x6C, 0xFF, 0x18, 0x22, 0x2C, 0xFF, 0x1C};
const ByteVec kClearA6 = {0x26, 0x6E, 0xFF, 0x18, 0x22, 0x2E, 0xFF, 0x1C};
// MOVE.L A2,D0; ANDI.W #$FFFE,D0; MOVEA.L D0,A2: the routine's pointer made even.
const ByteVec kEvenPointer = {0x20, 0x0A, 0x02, 0x40, 0xFF, 0xFE, 0x24, 0x40};
// The relocation table's first longword read a byte at a time.
const ByteVec kByteRead = {0x72, 0x00, 0x74, 0x03, 0xE1, 0x89, 0x12, 0x18, 0x51, 0xCA, 0xFF, 0xFA, 0x4A, 0x81};
const ByteVec kLsr3 = {0xE6, 0x8A};  // LSR.L #3,D2

TEST(IceLoaders, StoredLoadersAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // Six historical sources, five corrected ones (2.31 and 2.34 share one).
  EXPECT_EQ(hatari_testing::loader_source_count(kIceLoaderDir), 11u);
  for (const LoaderCase& c : kLoaders) {
    auto layout = ice_loader_layout(c.version);
    ASSERT_TRUE(layout) << c.version << ": " << layout.error().debug();
    const auto historical = hatari_testing::assemble_loader_source(scratch, kIceLoaderDir / (std::string(c.historical) + ".s"));
    const auto corrected = hatari_testing::assemble_loader_source(scratch, kIceLoaderDir / (std::string(c.corrected) + ".s"));
    ASSERT_TRUE(historical && corrected) << c.version;
    EXPECT_EQ(text(ByteVec(layout->historical_image.begin(), layout->historical_image.end())), text(*historical))
        << c.version << ": run scripts/build-loaders after changing the source";
    EXPECT_EQ(text(ByteVec(layout->corrected_code.begin(), layout->corrected_code.end())), text(*corrected))
        << c.version << ": run scripts/build-loaders after changing the source";
    const ByteSpan image = layout->historical_image;
    const ByteSpan code = layout->corrected_code;
    EXPECT_EQ(image.size(), c.image_size) << c.version;
    EXPECT_EQ(code.size(), c.code_size) << c.version;
    // Header: text = the loader, no other segment, prgflags 1, absolute.
    ByteVec header(28, 0);
    header[0] = 0x60;
    header[1] = 0x1A;
    put_be32(header, 2, static_cast<std::uint32_t>(c.image_size - 28));
    header[25] = 1;
    header[26] = header[27] = 0xFF;
    EXPECT_EQ(ByteVec(image.begin(), image.begin() + 28), header) << c.version;
    auto alone = ice_corrected_loader_prg(c.version);
    ASSERT_TRUE(alone) << c.version;
    EXPECT_EQ(alone->size(), c.code_size + 28);
    EXPECT_EQ(be32_at(*alone, 2), c.code_size);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), alone->begin() + 28));
    EXPECT_EQ(*ice_corrected_loader_prg_len(c.version), c.code_size + 28) << c.version;
    // The corrected clearing stands once, where the repair's branch goes.
    const ByteVec& pattern = c.text_relative ? kClearA4 : kClearA6;
    EXPECT_EQ(count_of(code, pattern), 1u) << c.version;
    EXPECT_EQ(find_at(code, pattern), c.clear_at) << c.version;
    // The listed fixes are in the corrected code and not in the historical one.
    EXPECT_EQ(count_of(code, kEvenPointer), 1u) << c.version;
    EXPECT_EQ(count_of(image, kEvenPointer), 0u) << c.version;
    EXPECT_EQ(count_of(code, kByteRead), 1u) << c.version;
    EXPECT_EQ(count_of(image, kByteRead), 0u) << c.version;
    EXPECT_EQ(count_of(code, kLsr3), 0u) << c.version;
    EXPECT_EQ(count_of(image, kLsr3), 1u) << c.version;
  }
  // The corrected early and 1.13 programs are told by their made-even
  // pointer, at the place recognition looks for it.
  EXPECT_EQ(find_at(ice_loader_layout("2_11")->corrected_code, kEvenPointer) + 28, 172u);
  EXPECT_EQ(find_at(ice_loader_layout("1_13")->corrected_code, kEvenPointer) + 28, 178u);
}

// The corrected code differs from the historical code in whole instructions
// only where the fixes go: the disassemblies, aligned on their common
// instructions, differ in the listed places and nowhere else.
TEST(IceLoaders, CorrectedCodeDiffersOnlyInItsFixes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const LoaderCase& c : kLoaders) {
    auto layout = ice_loader_layout(c.version);
    ASSERT_TRUE(layout);
    const auto dump = [&](ByteSpan bytes, const std::string& name) {
      const auto bin = scratch / (name + ".bin");
      ::vq::testing::write_file(bin, ByteVec(bytes.begin(), bytes.end()));
      const auto listing = ::vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                                       ::vq::testing::shell_quote(bin.string()));
      EXPECT_TRUE(listing);
      std::vector<std::string> ops;
      const ByteVec lines = listing.value_or(ByteVec{});
      std::istringstream in(std::string(lines.begin(), lines.end()));
      for (std::string line; std::getline(in, line);) {
        const auto tab = line.rfind('\t');
        if (line.find(":\t") == std::string::npos || tab == std::string::npos) continue;
        std::string op = line.substr(tab + 1);
        // Branch targets move with the code: compare the mnemonics alone.
        if (op.rfind("b", 0) == 0 || op.rfind("db", 0) == 0 || op.find("%pc@") != std::string::npos) {
          op = op.substr(0, op.find(' '));
        }
        ops.push_back(op);
      }
      return ops;
    };
    const auto h = dump(layout->historical_image.subspan(28), "h");
    const auto k = dump(layout->corrected_code, "k");
    ASSERT_GT(h.size(), 100u) << c.version;
    ASSERT_GT(k.size(), 100u) << c.version;
    // The longest common subsequence of the two instruction lists.
    std::vector<std::vector<int>> lcs(h.size() + 1, std::vector<int>(k.size() + 1, 0));
    for (std::size_t i = h.size(); i-- > 0;) {
      for (std::size_t j = k.size(); j-- > 0;) {
        lcs[i][j] = h[i] == k[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
      }
    }
    std::vector<std::string> removed, added;
    for (std::size_t i = 0, j = 0; i < h.size() || j < k.size();) {
      if (i < h.size() && j < k.size() && h[i] == k[j]) {
        ++i, ++j;
      } else if (j < k.size() && (i == h.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
        added.push_back(k[j++]);
      } else {
        removed.push_back(h[i++]);
      }
    }
    std::string removed_text = fmt::format("{}", fmt::join(removed, "; "));
    std::string added_text = fmt::format("{}", fmt::join(added, "; "));
    SCOPED_TRACE(std::string(c.version) + " removed: " + removed_text + " | added: " + added_text);
    // Nothing but the listed instructions leaves the historical code.
    for (const std::string& op : removed) {
      const bool listed = op == "movel %a0@+,%d1" || op == "addl %a3@,%d2" || op == "lsrl #3,%d2" ||
                          op == "lsrl #3,%d1" || op == "moveq #68,%d0" || op == "movel %a1@+,%a3@+" ||
                          op == "clrl %a3@+" || op == "movel %a0,%a3@+" || op == "dbf" || op == "subil #65536,%d2" ||
                          op == "bccs" || op == "addql #7,%d1" || op == "bras" || op == "subql #1,%d1";
      EXPECT_TRUE(listed) << op;
    }
    for (const std::string& op : added) {
      const bool listed = op == "moveq #0,%d1" || op == "moveq #3,%d2" || op == "lsll #8,%d1" ||
                          op == "moveb %a0@+,%d1" || op == "dbf" || op == "tstl %d1" || op == "tstl %d2" ||
                          op == "nop" || op == "movel %a2,%d0" || op == "andiw #-2,%d0" || op == "moveal %d0,%a2" ||
                          op == "moveq #7,%d0" || op == "beqs" || op == "moveb %a1@+,%a3@+" || op == "subql #1,%d2" ||
                          op == "bnes" || op == "clrb %a3@+" || op == "subql #1,%d1";
      EXPECT_TRUE(listed) << op;
    }
    EXPECT_FALSE(removed.empty());
  }
}


// The small program of the run checks: PC-relative code that writes
// "success" to MIDI when its DATA came through whole (every byte i is
// i & 15, the last is 'Z') and "failure" otherwise; BSS 0 and an empty
// relocation table. `data_len` odd makes TEXT + DATA odd.
constexpr std::string_view kSmallProgramSource = R"(
start:
	lea	code_end(%pc),%a0
	moveq	#0,%d1
	move.w	#DATA_LEN-2,%d2
1:	move.b	%d1,%d0
	andi.b	#15,%d0
	cmp.b	(%a0)+,%d0
	bne.s	fail
	addq.w	#1,%d1
	dbf	%d2,1b
	cmpi.b	#'Z',(%a0)
	bne.s	fail
)" VQ_HATARI_VERDICT R"(
code_end:
)";

ByteVec small_program(const ::vq::testing::ScratchFolder& scratch, std::uint32_t data_len) {
  using ::vq::testing::shell_quote;
  const std::string name = fmt::format("small_{}", data_len);
  const auto src = scratch / (name + ".s");
  const auto obj = scratch / (name + ".o");
  const auto bin = scratch / (name + ".bin");
  ::vq::testing::write_file(src, ByteVec(kSmallProgramSource.begin(), kSmallProgramSource.end()));
  EXPECT_TRUE(::vq::testing::run_shell(fmt::format("m68k-linux-gnu-as -m68000 --defsym DATA_LEN={} -o {} {}", data_len,
                                                   shell_quote(obj.string()), shell_quote(src.string()))));
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const ByteVec code = ::vq::testing::read_file(bin).value_or(ByteVec{});
  EXPECT_GE(code.size(), 8u);
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, static_cast<std::uint32_t>(code.size()));
  put_be32(out, 6, data_len);
  out.insert(out.end(), code.begin(), code.end());
  for (std::uint32_t i = 0; i + 1 < data_len; ++i) out.push_back(static_cast<std::uint8_t>(i & 15));
  out.push_back('Z');
  out.insert(out.end(), 4, 0);
  return out;
}

// The program packers behind each loader, as the versions call them.
struct PackerCase {
  std::string_view name;
  std::string_view format;   // the version that packs with it
  std::string_view repair;   // its loader text
  std::size_t stub;          // the historical image's length
  std::uint32_t first, second;            // the switch words' offsets
  std::uint16_t first_off, second_off;    // their values with relocate off
};
const PackerCase kPackers[] = {
    {"early", "ice@2.11", "2_11", 540, 70, 200, 0x6034, 0x6016},
    {"1.13", "ice@1.13", "1_13", 540, 80, 206, 0x6034, 0x6016},
    {"2.20", "ice@2.20", "2_20", 452, 74, 188, 0x602C, 0x6012},
    {"2.31", "ice@2.31", "2_31", 448, 74, 188, 0x602C, 0x6012},
    {"2.34", "ice@2.34", "2_34", 448, 74, 188, 0x602C, 0x6012},
    {"2.40", "ice@2.40", "2_40", 442, 74, 182, 0x602C, 0x6012},
};

PackResult<ByteVec> pack_with(const PackerCase& c, ByteSpan input, bool relocate) {
  if (c.name == "early") return pack_ice_prg_v211(input, relocate);
  if (c.name == "1.13") return pack_ice_prg_v113(input, relocate);
  if (c.name == "2.20") return pack_ice_prg_v240(input, relocate, IcePrgLoader::v220, kIceEarlyMagic);
  if (c.name == "2.31") return pack_ice_prg_v240(input, relocate, IcePrgLoader::v231, kIceMagic);
  if (c.name == "2.34") return pack_ice_prg_v240(input, relocate, IcePrgLoader::v234, kIceMagic);
  return pack_ice_prg_v240(input, relocate, IcePrgLoader::v240, kIceMagic);
}

PackSettings prg_settings(bool historical, bool relocate) {
  return PackSettings{std::nullopt,
                      IceOptions{PackMode::prg, historical ? LoaderFlavour::historical : LoaderFlavour::corrected,
                                 false, relocate},
                      false};
}

std::uint16_t be16(ByteSpan b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// The packed part after the stub: payload or container, as long as the
// fields say; then the pad and four 0 bytes.
TEST(IcePrograms, FieldsSwitchesAndPads) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  for (const PackerCase& c : kPackers) {
    SCOPED_TRACE(std::string(c.name));
    auto layout = ice_loader_layout(c.repair);
    ASSERT_TRUE(layout);
    const ByteSpan stub = layout->historical_image;
    for (const bool relocate : {true, false}) {
      auto packed = pack_with(c, minimal, relocate);
      ASSERT_TRUE(packed) << packed.error().debug();
      const ByteVec& p = *packed;
      EXPECT_EQ(be16(p, c.first), relocate ? be16(stub, c.first) : c.first_off);
      EXPECT_EQ(be16(p, c.second), relocate ? be16(stub, c.second) : c.second_off);
      // Apart from its fields and switches, the stub is copied unchanged.
      ByteVec same(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(c.stub));
      for (const std::uint32_t at : {2u, 10u, 46u, 54u, 56u, 62u}) {
        for (std::uint32_t k = 0; k < 4; ++k) same[at + k] = stub[at + k];
      }
      for (const std::uint32_t at : {c.first, c.second}) same[at] = stub[at], same[at + 1] = stub[at + 1];
      EXPECT_TRUE(std::equal(same.begin(), same.end(), stub.begin()));
      EXPECT_EQ(be32_at(p, p.size() - 4), 0u);
      EXPECT_EQ(be32_at(p, 2), p.size() - 28 - 4);
    }
  }
  // The fields of each layout, and the pads: a 0 byte for an odd payload, the
  // trailer's "I" in 1.13. A few changed bytes give both parities.
  for (const PackerCase& c : kPackers) {
    SCOPED_TRACE(std::string(c.name));
    std::set<bool> parities;
    for (std::uint32_t n = 0; n < 64 && parities.size() < 2; ++n) {
      ByteVec input = minimal;
      for (std::uint32_t k = 0; k < n; ++k) input[200 + 16 * k] = static_cast<std::uint8_t>(k * 37 + n);
      auto packed = pack_with(c, input, false);
      ASSERT_TRUE(packed) << packed.error().debug();
      const ByteVec& p = *packed;
      std::uint64_t body = 0;  // the payload, stream or container
      if (c.name == "early") {
        auto container = pack_ice_v211(input, 0);
        ASSERT_TRUE(container);
        body = container->size() - 12;
        EXPECT_EQ(be32_at(p, 46), 512 + body);
        EXPECT_EQ(be32_at(p, 56), input.size());
        EXPECT_TRUE(std::equal(container->begin() + 12, container->end(), p.begin() + 540));
      } else if (c.name == "1.13") {
        auto data = pack_ice_v113(input, false);
        ASSERT_TRUE(data);
        body = data->size() - 4;  // the stream and its plain length
        EXPECT_EQ(be32_at(p, 62), 508 + data->size());
        EXPECT_TRUE(std::equal(data->begin(), data->end() - 4, p.begin() + 540));
        if (body % 2 != 0) {
          EXPECT_EQ(p[540 + body], 'I');
        }
      } else {
        auto container = pack_ice_v240_data(input, false, 0, 0);
        ASSERT_TRUE(container);
        body = container->size();
        EXPECT_EQ(be32_at(p, 46), body - 120);
        EXPECT_EQ(be32_at(p, 54), input.size());
        EXPECT_EQ(be32_at(p, c.stub), c.name == "2.20" ? kIceEarlyMagic : kIceMagic);
        EXPECT_TRUE(std::equal(container->begin() + 4, container->end(), p.begin() + static_cast<std::ptrdiff_t>(c.stub) + 4));
        // 2.40 asks for the unpacked program's room; the others for none.
        const std::uint64_t footprint = be32_at(input, 2) + be32_at(input, 6) + be32_at(input, 10);
        const std::uint64_t text = be32_at(p, 2);
        EXPECT_EQ(be32_at(p, 10), c.name == "2.40" && footprint > text ? footprint - text : 0);
      }
      EXPECT_EQ(p.size(), c.stub + body + body % 2 + 4);
      if (body % 2 != 0 && c.name != "1.13") {
        EXPECT_EQ(p[c.stub + body], 0);
      }
      parities.insert(body % 2 != 0);
    }
    EXPECT_EQ(parities.size(), 2u);
  }
  // A large symbol table can leave the unpacked footprint below the new
  // TEXT: the 2.40 BSS is then 0, not a wrapped request for about 4 GiB.
  ByteVec symbols(28 + 16 + 20000 + 4, 0);
  symbols[0] = 0x60;
  symbols[1] = 0x1A;
  put_be32(symbols, 2, 16);
  put_be32(symbols, 14, 20000);
  auto packed = pack_ice_prg_v240(symbols, true);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_GT(be32_at(*packed, 2), 16u);
  EXPECT_EQ(be32_at(*packed, 10), 0u);
  // An absolute program is not relocated: the 2.x loaders, which do not
  // look at the flag, get their relocation switch; the clearing stays.
  for (const PackerCase& c : kPackers) {
    ByteVec absolute = minimal;
    absolute[26] = 0xFF;
    absolute[27] = 0xFF;
    auto abs_packed = pack_with(c, absolute, true);
    ASSERT_TRUE(abs_packed) << c.name;
    const ByteSpan stub = ice_loader_layout(c.repair)->historical_image;
    EXPECT_EQ(be16(*abs_packed, c.first), c.stub == 540 ? be16(stub, c.first) : c.first_off) << c.name;
    EXPECT_EQ(be16(*abs_packed, c.second), be16(stub, c.second)) << c.name;
  }
}

// The disassembler reads the switches as short branches onto the ends of
// the blocks they skip, in the historical programs and in the repaired ones.
TEST(IcePrograms, SwitchWordsDisassembleAsShortBranches) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The code's text at a program offset, as objdump shows it from TEXT.
  const auto instruction_at = [&](const ByteVec& program, std::uint32_t at) {
    const auto bin = scratch / "prg.bin";
    ::vq::testing::write_file(bin, ByteVec(program.begin() + 28, program.begin() + 260));
    const auto listing = ::vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                                     ::vq::testing::shell_quote(bin.string()));
    const ByteVec lines = listing.value_or(ByteVec{});
    std::istringstream in(std::string(lines.begin(), lines.end()));
    const std::string address = fmt::format("{:x}:", at - 28);
    for (std::string line; std::getline(in, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const auto first = line.find_first_not_of(' ');
      if (line.substr(first, colon + 1 - first) == address) return line.substr(line.rfind('\t') + 1);
    }
    return std::string("(none)");
  };
  struct Case {
    std::string_view format;
    std::uint32_t first, first_to, second, second_to;  // program offsets
  };
  const Case historical[] = {
      {"ice@1.13", 80, 134, 206, 230}, {"ice@2.11", 70, 124, 200, 224}, {"ice@2.20", 74, 120, 188, 208},
      {"ice@2.34", 74, 120, 188, 208}, {"ice@2.40", 74, 120, 182, 202},
  };
  const Case repaired[] = {
      {"ice@1.13", 80, 146, 220, 240}, {"ice@2.11", 70, 136, 214, 234}, {"ice@2.20", 74, 132, 210, 230},
      {"ice@2.34", 74, 132, 210, 230}, {"ice@2.40", 74, 132, 204, 224},
  };
  for (const bool corrected : {false, true}) {
    for (const Case& c : corrected ? std::span<const Case>(repaired) : std::span<const Case>(historical)) {
      SCOPED_TRACE(fmt::format("{} corrected {}", c.format, corrected));
      auto packed = pack_with_format(c.format, minimal, prg_settings(!corrected, false));
      ASSERT_TRUE(packed);
      EXPECT_EQ(instruction_at(*packed, c.first), fmt::format("bras 0x{:x}", c.first_to - 28));
      EXPECT_EQ(instruction_at(*packed, c.second), fmt::format("bras 0x{:x}", c.second_to - 28));
      // The branch from the clearing lands on the JMP that starts the program.
      EXPECT_EQ(instruction_at(*packed, c.second_to), c.format == "ice@1.13" || c.format == "ice@2.11" ? "jmp %a4@" : "jmp %fp@");
    }
  }
}

TEST(IcePrograms, Refusals) {
  VQ_LOAD_CORPUS(xbios, "hatari-tests/xbios/xbiostst.prg");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ASSERT_EQ(xbios.size(), 296u);
  const std::string not_program = PackError(InvalidOptions{"ice", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec short_program(27, 0);
  short_program[0] = 0x60;
  short_program[1] = 0x1A;
  ByteVec no_magic = minimal;
  no_magic[1] = 0x1B;
  // A relocation table that runs past the program's end.
  ByteVec unterminated = minimal;
  unterminated.resize(unterminated.size() - 1);
  ASSERT_FALSE(check_prg_relocations(unterminated));
  const std::string bad_table = check_prg_relocations(unterminated).error().debug();
  for (const PackerCase& c : kPackers) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(text(pack_with(c, xbios, true)), failed("crunched program would not be smaller than the original PRG"));
    EXPECT_EQ(text(pack_with(c, short_program, false)), not_program);
    EXPECT_EQ(text(pack_with(c, no_magic, false)), not_program);
    EXPECT_EQ(text(pack_with(c, unterminated, true)), bad_table);
    // Relocate off packs the table as it is; the loader skips it.
    EXPECT_TRUE(pack_with(c, unterminated, false));
    // Through the version, the repair follows; it refuses as the packer did.
    EXPECT_EQ(text(pack_with_format(c.format, xbios, prg_settings(false, true))),
              failed("crunched program would not be smaller than the original PRG"));
  }
}

// Every program packed, with either loader, relocate on or off, is
// recognised as its layout and unpacks through its version to the input.
TEST(IcePrograms, RoundTripsThroughEveryVersion) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const std::string_view formats[] = {"ice@1.13", "ice@2.11", "ice@2.12", "ice@2.13", "ice@2.20",
                                      "ice@2.31", "ice@2.34", "ice@2.40", "ice@2.4"};
  for (const ByteVec* input : {&minimal, &gemdos}) {
    for (std::string_view format : formats) {
      for (const bool historical : {true, false}) {
        for (const bool relocate : {true, false}) {
          SCOPED_TRACE(fmt::format("{} historical {} relocate {} input {}", format, historical, relocate, input->size()));
          auto packed = pack_with_format(format, *input, prg_settings(historical, relocate));
          ASSERT_TRUE(packed) << packed.error().debug();
          EXPECT_LT(packed->size(), input->size());
          if (format == "ice@1.13") {
            auto found = ice_find_v113_prg(*packed);
            ASSERT_TRUE(found) << found.error().debug();
            EXPECT_EQ(found->plain_len, input->size());
            EXPECT_EQ(found->stream_offset, historical ? 540u : 562u);
          } else if (format == "ice@2.11" || format == "ice@2.12" || format == "ice@2.13") {
            auto found = ice_find_early_prg(*packed);
            ASSERT_TRUE(found) << found.error().debug();
            EXPECT_EQ(found->unpacked_len, input->size());
            EXPECT_EQ(found->payload_offset, historical ? 540u : 562u);
          } else {
            auto found = find_packed_prg_member(*packed, format == "ice@2.20" ? kIceEarlyMagic : kIceMagic);
            ASSERT_TRUE(found) << found.error().debug();
            EXPECT_EQ(found->unpacked_len, input->size());
          }
          auto back = unpack_with_format(*packed, format, UnpackSettings{});
          ASSERT_TRUE(back) << back.error().debug();
          EXPECT_TRUE(*back == *input);
          // And found by detection alone, as --unpack finds it.
          auto detected = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
          ASSERT_TRUE(detected) << detected.error().debug();
          EXPECT_TRUE(*detected == *input);
        }
      }
    }
  }
}

// A 544-byte early program: the stub, four payload bytes; `code_at` puts the
// revision code sequence at 172 or 160.
ByteVec early_program(std::size_t size, std::uint32_t end_imm, std::size_t code_at = 0) {
  auto layout = ice_loader_layout("2_11");
  ByteVec p(layout->historical_image.begin(), layout->historical_image.end());
  p.resize(size, 0);
  put_be32(p, 2, end_imm + (end_imm & 1));
  put_be32(p, 46, end_imm);
  put_be32(p, 56, 77);
  if (code_at != 0) std::copy(kEvenPointer.begin(), kEvenPointer.end(), p.begin() + static_cast<std::ptrdiff_t>(code_at));
  return p;
}

std::string early_text(const PackResult<IceEarlyPrg>& r) {
  if (!r) return r.error().debug();
  return fmt::format("{} {} {}", r->payload_offset, r->container_len, r->unpacked_len);
}

TEST(IceEarlyProgram, Recognition) {
  const std::string outside = PackError(CorruptInput{46, "early PRG packed-end immediate is outside the file"}).debug();
  const std::string unknown = PackError(UnknownFormat{}).debug();
  ByteVec text_off = early_program(544, 516);
  put_be32(text_off, 2, 518);
  ByteVec other_code = early_program(544, 516);
  other_code[39] ^= 1;
  ByteVec odd = early_program(545, 517);
  struct Case {
    std::string_view name;
    ByteVec file;
    std::string expect;
  };
  const Case cases[] = {
      {"544 bytes are examined", early_program(544, 516), "540 16 77"},
      {"543 bytes are not", early_program(543, 515), unknown},
      {"odd payload, text rounded up", odd, "540 17 77"},
      {"text length other than the immediate rounded up", text_off, unknown},
      {"another loader's code at 38", other_code, unknown},
      {"payload at 562", early_program(600, 534 + 10, 172), "562 22 77"},
      {"payload at 550", early_program(600, 522 + 10, 160), "550 22 77"},
      {"immediate past the file", early_program(544, 517), outside},
      {"immediate before the payload", early_program(544, 511), outside},
      {"payload at 562 past a short file", early_program(560, 534, 172), outside},
  };
  for (const Case& c : cases) EXPECT_EQ(early_text(ice_find_early_prg(c.file)), c.expect) << c.name;
  // A file the early test refuses is decoded as data.
  EXPECT_EQ(text(depack_ice_v211(early_program(544, 517))), PackError(MagicMismatch{0}).debug());
}

TEST(IceProgramLimits, OutputSumSaturates) {
  EXPECT_TRUE(check_output_sum(10, 20, 30));
  EXPECT_EQ(check_output_sum(10, 21, 30).error().debug(), PackError(OutputTooLarge{31, 30}).debug());
  EXPECT_EQ(check_output_sum(~std::uint64_t{0}, 2, 100).error().debug(),
            PackError(OutputTooLarge{~std::uint64_t{0}, 100}).debug());
}

// The repair of each layout, on a historical program packed from MINIMAL.PRG
// (relocate off where a switch is needed): the corrected code in the
// loader's place, the rest byte for byte, and the fields carried over.
struct RepairLayout {
  std::string_view version;
  std::string_view format;
  std::uint32_t clear_at;  // the corrected clearing, in the repaired program
  bool grows_packed_end;
};
const RepairLayout kRepairs[] = {
    {"1_13", "ice@1.13", 220, true},  {"2_11", "ice@2.11", 214, true},  {"2_12", "ice@2.12", 214, true},
    {"2_13", "ice@2.13", 214, true},  {"2_20", "ice@2.20", 210, false}, {"2_31", "ice@2.31", 210, false},
    {"2_34", "ice@2.34", 210, false}, {"2_40", "ice@2.40", 204, false}, {"2_4", "ice@2.4", 204, false},
};

TEST(IceRepair, CarriesTheProgramOverToTheCorrectedLoader) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  for (const RepairLayout& c : kRepairs) {
    SCOPED_TRACE(std::string(c.version));
    auto layout = ice_loader_layout(c.version);
    ASSERT_TRUE(layout);
    for (const bool relocate : {true, false}) {
      auto historical = pack_with_format(c.format, minimal, prg_settings(true, relocate));
      ASSERT_TRUE(historical);
      const ByteVec& p = *historical;
      // The historical flag returns the program untouched, whatever the text.
      EXPECT_EQ(*ice_prg_repair(p, "9_99", true), p);
      auto repaired = ice_prg_repair(p, c.version, false);
      ASSERT_TRUE(repaired) << repaired.error().debug();
      const ByteVec& n = *repaired;
      // Through the version, the default loader is the corrected one.
      EXPECT_EQ(*pack_with_format(c.format, minimal, prg_settings(false, relocate)), n);
      const std::size_t h = layout->historical_image.size();
      ASSERT_EQ(n.size(), p.size() + 22);
      EXPECT_TRUE(std::equal(p.begin() + static_cast<std::ptrdiff_t>(h), p.end(), n.begin() + static_cast<std::ptrdiff_t>(h) + 22));
      EXPECT_EQ(be32_at(n, 2), be32_at(p, 2) + 22);
      EXPECT_EQ(be32_at(n, 10), layout->shrinks_bss ? be32_at(p, 10) - 22 : be32_at(p, 10));
      const std::uint32_t end_at = layout->packed_end_operand;
      EXPECT_EQ(be32_at(n, end_at), be32_at(p, end_at) + (c.grows_packed_end ? 22 : 0));
      if (layout->length_operand) {
        EXPECT_EQ(be32_at(n, *layout->length_operand), be32_at(p, *layout->length_operand));
      }
      const std::uint32_t r = layout->relocation_skip;
      if (relocate) {
        EXPECT_EQ(be16(n, r), be16(p, r));
        EXPECT_EQ(n[c.clear_at], 0x26);
      } else {
        EXPECT_EQ(n[r], 0x60);
        EXPECT_EQ(n[r + 1], p[r + 1] + 12);
        EXPECT_EQ(be16(n, c.clear_at), 0x6012);
      }
      // Apart from its fields and switches, the code is the corrected code.
      ByteVec code(n.begin() + 28, n.begin() + 28 + static_cast<std::ptrdiff_t>(layout->corrected_code.size()));
      for (const std::uint32_t at : {end_at, layout->length_operand.value_or(end_at)}) {
        std::copy_n(layout->corrected_code.begin() + (at - 28), 4, code.begin() + (at - 28));
      }
      for (const std::uint32_t at : {r, c.clear_at}) {
        std::copy_n(layout->corrected_code.begin() + (at - 28), 2, code.begin() + (at - 28));
      }
      EXPECT_TRUE(std::equal(code.begin(), code.end(), layout->corrected_code.begin()));
    }
  }
}

TEST(IceRepair, Refusals) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto historical = [&](std::string_view format, bool relocate) {
    return *pack_with_format(format, minimal, prg_settings(true, relocate));
  };
  const ByteVec v240 = historical("ice@2.40", false);
  const ByteVec v234 = historical("ice@2.34", true);
  const ByteVec v113 = historical("ice@1.13", true);
  const ByteVec v211 = historical("ice@2.11", true);
  const auto with = [](ByteVec p, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
    return p;
  };
  const auto with_be32 = [](ByteVec p, std::size_t at, std::uint32_t v) {
    put_be32(p, at, v);
    return p;
  };
  struct Case {
    std::string_view name;
    ByteVec program;
    std::string_view version;
    std::string expect;  // the error, or "" for a repair
  };
  const Case cases[] = {
      {"2.40 BSS of 21", with_be32(v240, 10, 21), "2_40", failed("ICE corrected loader exceeds original allocation")},
      {"2.40 BSS of 22", with_be32(v240, 10, 22), "2_40", ""},
      {"2.34 BSS 0", v234, "2_34", ""},
      {"relocation skip $60 $73", with(v240, 74, {0x60, 0x73}), "2_40", ""},
      {"relocation skip $60 $74", with(v240, 74, {0x60, 0x74}), "2_40", failed("ICE relocation skip displacement overflow")},
      {"relocation skip $60 $7F", with(v240, 74, {0x60, 0x7F}), "2_40", failed("ICE relocation skip displacement overflow")},
      {"relocation skip $60 $80", with(v240, 74, {0x60, 0x80}), "2_40", ""},
      {"clear entry $60 $16", with(v240, 182, {0x60, 0x16}), "2_40", ""},
      {"clear entry of another loader", with(v240, 182, {0x4E, 0x71}), "2_40", failed("unknown ICE relocation-answer operand")},
      {"clear entry through a4 in 2.40", with(v240, 182, {0x26, 0x6C}), "2_40", failed("unknown ICE relocation-answer operand")},
      {"unpacked no longer than the result", with_be32(v240, 54, static_cast<std::uint32_t>(v240.size() + 22)), "2_40",
       failed("corrected ICE executable would not be smaller than the original PRG")},
      {"unpacked one byte longer", with_be32(v240, 54, static_cast<std::uint32_t>(v240.size() + 23)), "2_40", ""},
      {"1.13 plain length no longer than the result", with_be32(v113, be32_at(v113, 62) + 24, static_cast<std::uint32_t>(v113.size() + 22)),
       "1_13", failed("corrected ICE executable would not be smaller than the original PRG")},
      {"1.13 trailer outside", with_be32(v113, 62, static_cast<std::uint32_t>(v113.size())), "1_13",
       PackError(CorruptInput{62, "1.13 PRG packed-end immediate is outside the file"}).debug()},
      {"text length at the 32-bit end", with_be32(v240, 2, 0xFFFFFFF0u), "2_40", failed("ICE executable text length overflow")},
      {"early packed end at the 32-bit end", with_be32(v211, 46, 0xFFFFFFF0u), "2_11", failed("ICE packed-end operand overflow")},
      {"2.40 packed end at the 32-bit end, copied", with_be32(v240, 46, 0xFFFFFFF0u), "2_40", ""},
      {"2_4 reads as 2_40", v240, "2_4", ""},
      {"2_41", v240, "2_41", failed("unknown ICE executable loader version")},
      {"2_400", v240, "2_400", failed("unknown ICE executable loader version")},
      {"1_0", v240, "1_0", failed("unknown ICE executable loader version")},
      {"empty version", v240, "", failed("unknown ICE executable loader version")},
      {"shorter than the loader and 4 bytes", ByteVec(v240.begin(), v240.begin() + 445), "2_40",
       failed("truncated ICE executable loader")},
      {"loader and 4 bytes, no program", with(ByteVec(v240.begin(), v240.begin() + 446), 0, {0x60, 0x1B}), "2_40",
       PackError(UnknownFormat{}).debug()},
  };
  for (const Case& c : cases) {
    auto r = ice_prg_repair(c.program, c.version, false);
    EXPECT_EQ(r ? std::string() : r.error().debug(), c.expect) << c.name;
  }
  // The fields the table above leaves to the repair.
  EXPECT_EQ(be32_at(*ice_prg_repair(with_be32(v240, 10, 22), "2_40", false), 10), 0u);
  EXPECT_EQ(be32_at(*ice_prg_repair(v234, "2_34", false), 10), 0u);
  EXPECT_EQ(be16(*ice_prg_repair(with(v240, 74, {0x60, 0x2C}), "2_40", false), 74), 0x6038);
  EXPECT_EQ(be16(*ice_prg_repair(with(v240, 74, {0x60, 0x73}), "2_40", false), 74), 0x607F);
  EXPECT_EQ(be16(*ice_prg_repair(with(v240, 74, {0x60, 0x80}), "2_40", false), 74), 0x608C);
  EXPECT_EQ(be16(*ice_prg_repair(with(v240, 182, {0x60, 0x16}), "2_40", false), 204), 0x6012);
  EXPECT_EQ(*ice_prg_repair(v240, "2_4", false), *ice_prg_repair(v240, "2_40", false));
  // An error handed in comes back as it is.
  const PackResult<ByteVec> refused = std::unexpected(PackError(PackFailed{"earlier"}));
  EXPECT_EQ(text(ice_prg_repair(refused, "2_40", false)), failed("earlier"));
  EXPECT_EQ(text(ice_loader_layout("2_41") ? PackResult<ByteVec>(ByteVec{}) : std::unexpected(ice_loader_layout("2_41").error())),
            failed("unknown ICE executable loader version"));
  EXPECT_EQ(text(ice_corrected_loader_prg("3_00")), failed("unknown ICE executable loader version"));
  EXPECT_FALSE(ice_corrected_loader_prg_len("3_00"));
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the small program finds its DATA whole. Through every historical
// loader, relocate on, and relocate off for one loader of each layout.
TEST(IceLoaderRun, HistoricalLoadersRunPrograms) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec small = small_program(scratch, 2000);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  for (const PackerCase& c : kPackers) {
    add(fmt::format("MINIMAL.PRG {}", c.name), pack_with(c, minimal, true));
    add(fmt::format("GEMDOS.PRG {}", c.name), pack_with(c, gemdos, true));
    if (c.name == "early" || c.name == "1.13" || c.name == "2.40") {
      add(fmt::format("check {} relocate off", c.name), pack_with(c, small, false));
    }
  }
  // A program whose stream end is off by one byte decodes to no program:
  // it must not run.
  auto packed = pack_with(kPackers[5], minimal, true);
  ASSERT_TRUE(packed);
  put_be32(*packed, 46, be32_at(*packed, 46) - 1);
  add("stream end moved", *packed);
  auto early = pack_with(kPackers[0], minimal, true);
  ASSERT_TRUE(early);
  put_be32(*early, 46, be32_at(*early, 46) - 1);
  add("early stream end moved", *early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// Through every corrected loader: the corpus programs, and the small
// program with BSS 0 and an empty relocation table, of even and odd
// TEXT + DATA, relocate on and off.
TEST(IceLoaderRun, CorrectedLoadersRunPrograms) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec even = small_program(scratch, 2000);
  const ByteVec odd = small_program(scratch, 2001);
  ASSERT_EQ((be32_at(odd, 2) + be32_at(odd, 6)) % 2, 1u);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  for (std::string_view format : {"ice@1.13", "ice@2.11", "ice@2.20", "ice@2.34", "ice@2.40"}) {
    add(fmt::format("MINIMAL.PRG {}", format), pack_with_format(format, minimal, prg_settings(false, true)));
    add(fmt::format("GEMDOS.PRG {}", format), pack_with_format(format, gemdos, prg_settings(false, true)));
    for (const bool relocate : {true, false}) {
      add(fmt::format("check {} even relocate {}", format, relocate),
          pack_with_format(format, even, prg_settings(false, relocate)));
      add(fmt::format("check {} odd relocate {}", format, relocate),
          pack_with_format(format, odd, prg_settings(false, relocate)));
    }
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
