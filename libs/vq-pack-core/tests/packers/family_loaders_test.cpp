// The program loaders of the POV, Multi-Pak, Pampuk, PowerPacker, PMC,
// NRV, Q-Pac 3, PUcrunch, Pack 2.0, MegaPacker and Shrinkler packers: each
// stored text is its source assembled, its header and parameter slots are
// where the packers and the packed-program readers expect them, and
// programs packed around them run under Hatari as their originals do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/mpack.hpp"
#include "vq/pack/packers/nrv.hpp"
#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/packers/pmc.hpp"
#include "vq/pack/packers/powerpacker.hpp"
#include "vq/pack/packers/qpac.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

std::string fl_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

using FlPack = PackResult<ByteVec> (*)(const ByteVec&);

struct FamilyLoader {
  const char* family;  // the folder
  const char* source;  // in the family's loaders folder, without ".s"
  const char* packer;  // as in the stub store
  PackResult<ByteVec> (*stub)();
  std::size_t size;      // the whole template, header included
  // The TEXT length the stored template's header gives; 0: the text is code
  // only, and the builder puts a header in front.
  std::uint32_t text;
  std::vector<std::pair<std::string, std::uint32_t>> slots;  // parameter labels and file offsets
  FlPack pack;           // the family's program packer
  const char* corpus;    // the corpus program packed for the run
  std::uint32_t magic_at;  // where the loader's container magic lies in a packed program
  std::uint32_t past_text = 0;  // template bytes behind that TEXT (parameters the packer takes into it)
};

const FamilyLoader kFamilyLoaders[] = {
    {"pov", "pov", "POV", &pov_prg_stub, 352, 324, {{"footprint", 348}},
     [](const ByteVec& p) { return pack_pov_prg(p, 4096); }, "MINIMAL.PRG", 352},
    {"multipak", "multipak", "Multi-Pak", &multipak_prg_stub, 386, 358, {{"footprint", 382}},
     [](const ByteVec& p) { return pack_multipak_prg(p, PackMode::prg); }, "GEMDOS.PRG", 386},
    {"pampuk", "pampuk", "Pampuk", &pampuk_prg_stub, 360, 332, {{"footprint", 356}},
     [](const ByteVec& p) { return pack_pampuk_prg(p, PampukOptions{PackMode::prg, 9}); }, "MINIMAL.PRG", 360},
    {"powerpacker", "powerpacker", "PowerPacker", &powerpacker_prg_stub, 552, 524, {{"footprint", 548}},
     [](const ByteVec& p) { return pack_powerpacker_prg(p, {9, 10, 12, 13}); }, "GEMDOS.PRG", 552},
    {"pmc", "pmc", "PMC", &pmc_prg_stub, 1150, 1122, {{"bss_len", 1142}, {"file_len", 1146}},
     [](const ByteVec& p) { return pack_pmc_prg(p); }, "MINIMAL.PRG", 1150},
    {"nrv", "nrv2b", "NRV", [] { return nrv_prg_stub(NrvCoder::n2b); }, 394, 0, {{"footprint", 390}},
     [](const ByteVec& p) { return pack_nrv_prg(p, NrvCoder::n2b, 9); }, "MINIMAL.PRG", 394},
    {"nrv", "nrv2d", "NRV", [] { return nrv_prg_stub(NrvCoder::n2d); }, 396, 0, {{"footprint", 392}},
     [](const ByteVec& p) { return pack_nrv_prg(p, NrvCoder::n2d, 9); }, "GEMDOS.PRG", 396},
    {"nrv", "nrv2e", "NRV", [] { return nrv_prg_stub(NrvCoder::n2e); }, 406, 0, {{"footprint", 402}},
     [](const ByteVec& p) { return pack_nrv_prg(p, NrvCoder::n2e, 9); }, "MINIMAL.PRG", 406},
    {"qpac", "qpac", "QPAC", &qpac_prg_stub, 440, 0, {{"bss_length", 432}, {"file_length", 436}},
     [](const ByteVec& p) { return pack_qpac_prg(p, 9); }, "MINIMAL.PRG", 440},
    {"pucrunch", "pucrunch", "PUcrunch", &pucrunch_prg_stub, 408, 0, {{"footprint", 404}},
     [](const ByteVec& p) { return pack_pucrunch_prg(p, PucrunchOptions{PackMode::prg, 9, true}); }, "GEMDOS.PRG", 408},
    {"pack2", "pack2", "Pack2", &pack2_prg_stub, 606, 578, {{"footprint", 602}},
     [](const ByteVec& p) { return pack_pack2_prg(p); }, "MINIMAL.PRG", 606},
    {"mpack", "mpack", "MegaPacker", &mpack_prg_stub, 394, 358, {{"bss_length", 386}, {"file_length", 390}},
     [](const ByteVec& p) { return pack_mpack_prg(p); }, "GEMDOS.PRG", 394, 8},
    {"shrinkler", "shrinkler", "Shrinkler", &shrinkler_prg_stub, 460, 0, {{"footprint", 456}},
     [](const ByteVec& p) { return pack_shrinkler_prg(p, ShrinklerOptions{PackMode::prg, ShrinklerPreset::normal}); },
     "MINIMAL.PRG", 460},
};

// The labels of an assembled loader by file offset, read with nm.
std::map<std::string, std::uint32_t> fl_labels(const std::filesystem::path& object) {
  using ::vq::testing::shell_quote;
  std::map<std::string, std::uint32_t> out;
  const auto listing = ::vq::testing::shell_output("m68k-linux-gnu-nm " + shell_quote(object.string()));
  if (!listing) return out;
  std::istringstream in(std::string(listing->begin(), listing->end()));
  const std::regex line("^([0-9a-f]{8}) [tT] ([A-Za-z_][A-Za-z_0-9]*)$");
  std::string l;
  std::smatch m;
  while (std::getline(in, l)) {
    if (std::regex_match(l, m, line)) out[m[2].str()] = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
  }
  return out;
}

// Each stored text is its source assembled for the 68000; the program's
// header gives the TEXT length and nothing else; the parameter slots are
// the labels the source puts there, the last longwords, zero in the
// template; every source of the folder has its row.
TEST(FamilyLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-nm");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::map<std::string, std::size_t> rows_per_folder;
  for (const FamilyLoader& l : kFamilyLoaders) ++rows_per_folder[l.family];
  for (const FamilyLoader& l : kFamilyLoaders) {
    SCOPED_TRACE(l.source);
    const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers" / l.family / "loaders";
    EXPECT_EQ(hatari_testing::loader_source_count(dir), rows_per_folder[l.family]);
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(l.source) + ".s"));
    ASSERT_TRUE(assembled);
    const auto stub = l.stub();
    ASSERT_TRUE(stub) << stub.error().debug();
    ASSERT_EQ(stub->size(), l.size);
    // A code-only text starts 28 bytes into the template.
    const std::uint32_t skip = l.text == 0 ? 28 : 0;
    EXPECT_EQ(fl_hex(*assembled), fl_hex(std::span(*stub).subspan(skip))) << "run scripts/build-loaders after changing the source";
    const PrgStubRow* row = find_prg_stub(l.packer, l.packer == std::string_view("NRV") ? l.source + 3 : "");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text().size(), 2 * (l.size - skip));

    EXPECT_EQ(*bytes_read_be_u32(*stub, 0) >> 16, 0x601Au);
    EXPECT_EQ(*bytes_read_be_u32(*stub, 2), l.text);
    if (l.text != 0) {
      EXPECT_EQ(28 + l.text + l.past_text, l.size);
    }
    for (std::size_t at = 6; at < 26; at += 4) EXPECT_EQ(*bytes_read_be_u32(*stub, at), 0u) << at;
    EXPECT_EQ(*bytes_read_be_u32(*stub, 24) & 0xFFFF, 0u);
    // A loader the packer patches on its own keeps its slots out of the row.
    const bool own_file = row->use == PrgStubUse::own_file;
    ASSERT_EQ(row->patch_count, own_file ? 0 : l.slots.size());
    const auto labels = fl_labels(scratch / (std::string(l.source) + ".o"));
    for (std::size_t i = 0; i < l.slots.size(); ++i) {
      const auto& [label, at] = l.slots[i];
      if (!own_file) {
        EXPECT_EQ(row->patches[i], at) << label;
      }
      EXPECT_EQ(*bytes_read_be_u32(*stub, at), 0u) << label;
      ASSERT_TRUE(labels.contains(label)) << label;
      EXPECT_EQ(labels.at(label) + skip, at) << label;
      EXPECT_EQ(at + 4 * (l.slots.size() - i), l.size) << label << " is not among the last longwords";
    }
  }
}

// A packed program is the stored loader with its slots filled, the
// container at the start of DATA; the packers and readers agree on it.
TEST(FamilyLoaders, PackersWrapTheStoredLoaders) {
  const ByteVec input = minimal_prg(700);
  for (const FamilyLoader& l : kFamilyLoaders) {
    SCOPED_TRACE(l.source);
    const auto stub = l.stub();
    ASSERT_TRUE(stub) << stub.error().debug();
    const auto packed = l.pack(input);
    ASSERT_TRUE(packed) << packed.error().debug();
    ASSERT_GT(packed->size(), l.size);
    const std::uint32_t first_slot = l.slots.front().second;
    EXPECT_EQ(fl_hex(std::span(*packed).first(first_slot).subspan(10)), fl_hex(std::span(*stub).first(first_slot).subspan(10)));
    EXPECT_EQ(*bytes_read_be_u32(*packed, 2), l.size - 28);
    EXPECT_EQ(*bytes_read_be_u32(*packed, 6) + l.size + 4, packed->size());
    EXPECT_EQ(*bytes_read_be_u32(*packed, 6) % 2, 0u);
    EXPECT_EQ(fl_hex(std::span(*packed).last(4)), "00000000");
    EXPECT_EQ(fl_hex(std::span(*packed).subspan(l.magic_at, 4)), fl_hex(std::span(*packed).subspan(l.size, 4)));
    EXPECT_EQ(testing::text(unpack_with_format(*packed, l.family, UnpackSettings{})), testing::text(input));
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and its DATA pointer
// relocated from a stream at an odd address, and again with its BSS at an
// odd address. A container whose magic is not the loader's, a last
// parameter (the footprint, or the file's length) below the file, and one
// that does not fit the machine stop the loader before anything runs.
// The PMC loader also runs a program whose block is delta-coded, and the
// Shrinkler loader one whose container has the magic "Shri".
TEST(FamilyLoadersRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec check_reloc = hatari_testing::hatari_check_program(scratch, true);
  const ByteVec check_odd = hatari_testing::hatari_odd_bss_program(scratch);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  for (const FamilyLoader& l : kFamilyLoaders) {
    const bool is_minimal = std::string_view(l.corpus) == "MINIMAL.PRG";
    const ByteVec& corpus = is_minimal ? minimal : gemdos;
    add(fmt::format("{} {}", l.corpus, l.source), l.pack(corpus));
    add(fmt::format("check {} with an odd relocation stream", l.source), l.pack(check_reloc));
    add(fmt::format("check {} with its BSS at an odd address", l.source), l.pack(check_odd));
    auto packed = l.pack(minimal);
    ASSERT_TRUE(packed) << packed.error().debug();
    ByteVec no_magic = *packed;
    no_magic[l.magic_at] ^= 0x20;
    add(fmt::format("{} container without its magic", l.source), no_magic);
    ByteVec small_footprint = *packed;
    testing::put_be32(small_footprint, l.slots.back().second, static_cast<std::uint32_t>(minimal.size() - 2));
    add(fmt::format("{} last parameter below the file", l.source), small_footprint);
    ByteVec huge = *packed;
    testing::put_be32(huge, l.slots.back().second, 16u << 20);
    add(fmt::format("{} last parameter too large for the machine", l.source), huge);
  }
  // The PMC loader takes the delta-coded block too: the packer's own 2.0
  // block of MINIMAL.PRG in place of the 1.0 one.
  const auto pmc = pack_pmc_prg(minimal);
  const auto delta = pack_pmc(minimal, true);
  ASSERT_TRUE(pmc && delta);
  ByteVec pmc_delta(pmc->begin(), pmc->begin() + 1150);
  pmc_delta.insert(pmc_delta.end(), delta->begin(), delta->end());
  if (delta->size() % 2 == 1) pmc_delta.push_back(0);
  testing::put_be32(pmc_delta, 6, static_cast<std::uint32_t>(pmc_delta.size() - 1150));
  pmc_delta.insert(pmc_delta.end(), 4, 0);
  add("MINIMAL.PRG pmc delta-coded", pmc_delta);
  // The Shrinkler loader takes the container under its older magic too.
  auto shri = pack_shrinkler_prg(minimal, ShrinklerOptions{PackMode::prg, ShrinklerPreset::normal});
  ASSERT_TRUE(shri) << shri.error().debug();
  std::copy_n("Shri", 4, shri->begin() + 460);
  add("MINIMAL.PRG shrinkler under the magic Shri", *shri);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
