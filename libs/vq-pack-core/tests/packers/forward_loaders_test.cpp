// The MCA Packer, LZ4 and Ivory Dragon 1.0 program loaders: their stored
// texts are their sources assembled, their sizes, routines and parameter
// slots are where the producers and the packed-program readers expect them,
// and programs packed around them run under Hatari as their originals do.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

std::string fw_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

struct FwLoader {
  const char* family;
  const char* source;  // in the family's loaders folder, without ".s"
  const char* packer;  // as in the stub store
  PackResult<ByteVec> (*stub)();
  std::size_t size;        // the whole program, header included
  std::uint32_t text;      // the TEXT length its header gives
  bool code_only;          // the source holds the code without the header
  std::uint32_t routine;   // file offset of the copied routine
  std::uint32_t words;     // the routine's words, parameters included
  std::vector<std::pair<std::string, std::uint32_t>> slots;  // parameter labels and file offsets
};

const FwLoader kFwLoaders[] = {
    {"mcapack", "mcapack", "MCA Packer", &mcapack_loader_stub, 386, 358, false, 108, 139, {{"footprint", 382}}},
    {"lz4", "lz4", "LZ4", &build_lz4_stub_template, 386, 358, true, 112, 137, {{"bss_len", 378}, {"file_len", 382}}},
    {"idragon", "idragon_v10", "Idragon", &idragon_v10_loader_stub, 426, 398, false, 112, 157,
     {{"bss_len", 418}, {"file_len", 422}}},
};

// The disassembly of a loader's object: its labels and its instructions
// by file offset (a code-only loader's object starts 28 bytes in).
struct FwListing {
  std::map<std::string, std::uint32_t> labels;
  std::map<std::uint32_t, std::string> insns;
};

FwListing fw_listing(const std::string& objdump, bool code_only) {
  const std::uint32_t base = code_only ? 28 : 0;
  const std::regex label_line("^([0-9a-f]{8}) <([A-Za-z_0-9]+)>:$");
  const std::regex insn_line("^ *([0-9a-f]+):\t[0-9a-f ]+\t(.*)$");
  FwListing out;
  std::istringstream in(objdump);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, label_line)) {
      out.labels[m[2].str()] = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16)) + base;
    } else if (std::regex_match(line, m, insn_line)) {
      out.insns[static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16)) + base] = m[2].str();
    }
  }
  return out;
}

// Each stored text is its source assembled; the header, the sizes and the
// parameter slots (zero in the template) are the stub store's; the
// disassembly shows the entry ending in the jump to the copy right where
// the routine starts, the copy of exactly the routine's words, and the
// parameters read where the producers write them.
TEST(ForwardLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  for (const FwLoader& l : kFwLoaders) {
    SCOPED_TRACE(l.family);
    const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers" / l.family / "loaders";
    const auto src = dir / (std::string(l.source) + ".s");
    const auto obj = scratch / (std::string(l.source) + ".o");
    const auto bin = scratch / (std::string(l.source) + ".bin");
    ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                         shell_quote(obj.string()) + " " + shell_quote(src.string())));
    ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) +
                                         " " + shell_quote(bin.string())));
    const auto assembled = ::vq::testing::read_file(bin);
    ASSERT_TRUE(assembled);
    const auto stub = l.stub();
    ASSERT_TRUE(stub) << stub.error().debug();
    ASSERT_EQ(stub->size(), l.size);
    const std::size_t skip = l.code_only ? 28 : 0;
    EXPECT_EQ(fw_hex(*assembled), fw_hex(std::span(*stub).subspan(skip)))
        << "run scripts/build-loaders after changing the source";
    EXPECT_EQ(find_prg_stub(l.packer)->text().size(), 2 * (l.size - skip));

    EXPECT_EQ(*bytes_read_be_u32(*stub, 0) >> 16, 0x601Au);
    // A code-only loader's header is made zero but for the magic; the build
    // gives every header its TEXT length.
    EXPECT_EQ(*bytes_read_be_u32(*stub, 2), l.code_only ? 0 : l.text);
    for (std::size_t at = 6; at < 26; at += 4) EXPECT_EQ(*bytes_read_be_u32(*stub, at), 0u) << at;
    EXPECT_EQ(*bytes_read_be_u32(*stub, 24) & 0xFFFF, 0u);
    const PrgStubRow* row = find_prg_stub(l.packer);
    ASSERT_EQ(row->patch_count, l.slots.size());
    for (std::size_t i = 0; i < l.slots.size(); ++i) {
      EXPECT_EQ(row->patches[i], l.slots[i].second);
      EXPECT_EQ(*bytes_read_be_u32(*stub, l.slots[i].second), 0u) << l.slots[i].first;
    }
    EXPECT_EQ(l.routine + 2 * l.words, l.size);

    const auto listing_bytes = ::vq::testing::shell_output("m68k-linux-gnu-objdump -d " + shell_quote(obj.string()));
    ASSERT_TRUE(listing_bytes);
    const FwListing listing =
        fw_listing(std::string(listing_bytes->begin(), listing_bytes->end()), l.code_only);
    EXPECT_EQ(listing.labels.at("routine"), l.routine);
    for (const auto& [label, at] : l.slots) EXPECT_EQ(listing.labels.at(label), at) << label;
    EXPECT_EQ(listing.insns.at(28), "moveal %sp@(4),%a3") << "the entry reads the basepage from 4(sp)";
    EXPECT_EQ(listing.insns.at(l.routine - 2), "jmp %fp@") << "the entry ends where the routine starts";
    EXPECT_EQ(listing.insns.at(l.routine - 12), fmt::format("movew #{},%d2", l.words - 1))
        << "the copy takes the routine's words";
  }
}

// Packing a program reaches the stored loaders: the LZ4, Ivory Dragon and
// MCA producers build their programs around them.
TEST(ForwardLoaders, ProducersReachTheStoredLoaders) {
  const ByteVec input = minimal_prg(300);
  const auto lz4 = pack_with_format("lz4", input, PackSettings{std::nullopt, Lz4Options{PackMode::prg, 1}, false});
  ASSERT_TRUE(lz4) << lz4.error().debug();
  const auto lz4_stub = build_lz4_stub_template();
  ASSERT_TRUE(lz4_stub);
  EXPECT_TRUE(std::equal(lz4_stub->begin() + 28, lz4_stub->begin() + 378, lz4->begin() + 28));
  EXPECT_EQ(*bytes_read_be_u32(*lz4, 2), 358u);
  const auto id = pack_with_format("idragon@1_0", input, PackSettings{std::nullopt, IdragonOptions{PackMode::prg, 5}, false});
  ASSERT_TRUE(id) << id.error().debug();
  const auto id_stub = idragon_v10_loader_stub();
  ASSERT_TRUE(id_stub);
  EXPECT_TRUE(std::equal(id_stub->begin() + 10, id_stub->begin() + 418, id->begin() + 10));
  EXPECT_EQ(*bytes_read_be_u32(*id, 2), 398u);
  const auto mca = pack_with_format("mcapack", input, PackSettings{std::nullopt, McapackOptions{PackMode::prg}, false});
  ASSERT_TRUE(mca) << mca.error().debug();
  const auto mca_stub = mcapack_loader_stub();
  ASSERT_TRUE(mca_stub);
  EXPECT_TRUE(std::equal(mca_stub->begin() + 10, mca_stub->begin() + 382, mca->begin() + 10));
  EXPECT_EQ(*bytes_read_be_u32(*mca, 382), 300u);
  EXPECT_EQ(testing::text(pack_mcapack_prg(ByteVec(27, 0x60), PackMode::prg)),
            "InvalidOptions { id: \"mcapack\", detail: \"PRG pack requires a GEMDOS executable input\" }");
}

// The MCA program around a container: the footprint of the input (file
// length plus its BSS rounded up to even) in the loader's last longword,
// the container at 386, padded to even, then an empty relocation stream.
TEST(ForwardLoaders, McaProgramLayout) {
  const PrgStubRow* row = find_prg_stub("MCA Packer");
  ASSERT_NE(row, nullptr);
  // The six bytes 41 42 41 42 41 42 as the MCA format writes them.
  const ByteVec container = {0x43, 0x72, 0x75, 0x5F, 0, 0, 0, 0x10, 0, 0, 0, 6, 0x82, 0x08, 0x5D, 0x00, 0x01};
  ByteVec input = minimal_prg(1000);
  testing::put_be32(input, 10, 5);
  const auto built = build_prg_for_stub(*row, container, input);
  ASSERT_TRUE(built) << built.error().debug();
  ASSERT_EQ(built->size(), 386 + container.size() + 1 + 4);
  EXPECT_EQ(*bytes_read_be_u32(*built, 2), 358u);
  EXPECT_EQ(*bytes_read_be_u32(*built, 6), container.size() + 1);
  EXPECT_EQ(*bytes_read_be_u32(*built, 382), 1006u);
  EXPECT_EQ(fw_hex(std::span(*built).subspan(386, container.size())), fw_hex(container));
  EXPECT_EQ(fw_hex(std::span(*built).last(5)), "0000000000");
  const auto stub = mcapack_loader_stub();
  ASSERT_TRUE(stub);
  EXPECT_TRUE(std::equal(stub->begin() + 10, stub->begin() + 382, built->begin() + 10));
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated from a stream
// at an odd address, its DATA pointer moved. A container that is not the
// loader's, a file longer than the loader's word, and a footprint that
// does not fit the machine stop the loader before the program runs.
TEST(ForwardLoadersRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec check_plain = hatari_testing::hatari_check_program(scratch, false);
  const ByteVec check_reloc = hatari_testing::hatari_check_program(scratch, true);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  const auto lz4 = [](const ByteVec& p, std::uint8_t level) { return pack_lz4_prg(p, Lz4Options{PackMode::prg, level}); };
  const auto id = [](const ByteVec& p, std::uint8_t level) { return pack_idragon_prg(p, level); };
  add("MINIMAL.PRG lz4 greedy", lz4(minimal, 1));
  add("GEMDOS.PRG lz4 optimal", lz4(gemdos, 9));
  add("check lz4 without relocations", lz4(check_plain, 9));
  add("check lz4 with an odd relocation stream", lz4(check_reloc, 1));
  add("MINIMAL.PRG idragon", id(minimal, 9));
  add("GEMDOS.PRG idragon", id(gemdos, 5));
  add("check idragon without relocations", id(check_plain, 5));
  add("check idragon with an odd relocation stream", id(check_reloc, 9));
  const auto mca = [](const ByteVec& p) { return pack_mcapack_prg(p, PackMode::prg); };
  add("MINIMAL.PRG mca", mca(minimal));
  add("GEMDOS.PRG mca", mca(gemdos));
  add("check mca without relocations", mca(check_plain));
  add("check mca with an odd relocation stream", mca(check_reloc));

  auto packed_lz4 = lz4(minimal, 1);
  auto packed_id = id(minimal, 5);
  ASSERT_TRUE(packed_lz4);
  ASSERT_TRUE(packed_id);
  ByteVec no_magic = *packed_id;
  no_magic[426] = 'X';
  add("idragon container without its magic", no_magic);
  ByteVec longer = *packed_id;
  testing::put_be32(longer, 426 + 4, static_cast<std::uint32_t>(minimal.size() + 2));
  add("idragon file longer than the loader's word", longer);
  auto packed_mca = mca(minimal);
  ASSERT_TRUE(packed_mca);
  ByteVec mca_longer = *packed_mca;
  testing::put_be32(mca_longer, 386 + 8, *bytes_read_be_u32(mca_longer, 382) + 2);
  add("mca file longer than the loader's word", mca_longer);
  ByteVec huge = *packed_lz4;
  testing::put_be32(huge, 382, 16u << 20);
  add("lz4 footprint too large", huge);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
