// The JAM program loaders: their stored texts are their sources assembled,
// their lengths, headings and patched instructions are where the programs'
// options and probes expect them, the 4.0 reader recognises programs built
// over them in every patch state, and programs laid out around them run
// under Hatari as their originals do.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/jam.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::text;

std::string jl_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

std::uint32_t jl_be32(ByteSpan b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

struct JamLoaderCase {
  const char* source;  // in loaders/, without ".s"
  JamLoader loader;
  std::string_view variant;
  std::size_t size;
  const char* heading;
  std::uint32_t flash;
  std::uint32_t flash_bytes;
  std::uint32_t clear_store;
  std::uint32_t print_trap;
};
const JamLoaderCase kJamLoaders[] = {
    {"v2_1", JamLoader::v2_1, "2_1", 708, "JAM Packer Decrunch V2.1", 452, 6, 34, 70},
    {"v2_4", JamLoader::v2_4_v2, "2_4 v2", 720, "JAM Packer Decrunch V2.4", 386, 6, 34, 70},
    {"v30_lzh", JamLoader::v3_0_lzh, "3_0 lzh", 1142, "JAM Packer Decrunch V3.0", 772, 6, 34, 70},
    {"v40_lzh", JamLoader::v4_0_lzh, "4_0 lzh", 1166, "JAM Packer Decrunch V4.0", 794, 4, 38, 74},
    {"v40_v2", JamLoader::v4_0_v2, "4_0 v2", 730, "JAM Packer Decrunch V4.0", 398, 4, 38, 74},
    {"v40_ice", JamLoader::v4_0_ice, "4_0 ice", 684, "JAM Packer Decrunch V4.0", 414, 4, 38, 74},
    {"v40_lzw", JamLoader::v4_0_lzw, "4_0 lzw", 516, "JAM Packer Decrunch V4.0", 424, 4, 38, 74},
};

const std::filesystem::path kJamLoaderDir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/jam/loaders";

ByteVec jam_image(JamLoader loader, bool flash = true, bool heading = true) {
  auto image = jam_loader_image(loader, flash, heading);
  EXPECT_TRUE(image) << image.error().debug();
  return image ? *image : ByteVec{};
}

TEST(JamLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  EXPECT_EQ(hatari_testing::loader_source_count(kJamLoaderDir), std::size(kJamLoaders)) << "a loader source without its row here";
  for (const JamLoaderCase& l : kJamLoaders) {
    const auto assembled =
        hatari_testing::assemble_loader_source(scratch, kJamLoaderDir / (std::string(l.source) + ".s"));
    ASSERT_TRUE(assembled) << l.source;
    EXPECT_EQ(jl_hex(*assembled), jl_hex(jam_image(l.loader)))
        << l.source << ": run scripts/build-loaders after changing the source";
  }
}

// The stub store keeps every loader at its length; the heading is the last
// 34 bytes; the disassembler finds the palette write, the clearing store
// and the print trap where the options put their NOP words.
TEST(JamLoaders, LengthsHeadingsAndPatchedInstructions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const JamLoaderCase& l : kJamLoaders) {
    const PrgStubRow* row = find_prg_stub("JAM", l.variant);
    ASSERT_NE(row, nullptr) << l.source;
    EXPECT_EQ(row->size, l.size) << l.source;
    EXPECT_EQ(row->family, "jam");
    const ByteVec image = jam_image(l.loader);
    ASSERT_EQ(image.size(), l.size) << l.source;
    const std::string heading = std::string("\x1Bj\x1BY  ") + l.heading + "\x1Bk" + std::string(2, '\0');
    EXPECT_EQ(std::string(image.end() - 34, image.end()), heading) << l.source;

    const auto bin = scratch / (std::string(l.source) + ".bin");
    ASSERT_TRUE(::vq::testing::write_file(bin, image));
    const auto out = ::vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                                 ::vq::testing::shell_quote(bin.string()));
    ASSERT_TRUE(out) << l.source;
    // The disassembly by address: "  1c4:\t33c8 ffff 8240 \tmovew %a0,0xffff8240".
    std::map<std::uint32_t, std::string> lines;
    std::istringstream listing(std::string(out->begin(), out->end()));
    for (std::string line; std::getline(listing, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || line.find('\t') == std::string::npos) continue;
      const std::string address = line.substr(0, colon);
      if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
      lines[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = line.substr(line.find_last_of('\t') + 1);
    }
    const auto instruction = [&](std::uint32_t at, std::uint32_t length) {
      const auto it = lines.find(at);
      if (it == lines.end()) return std::string("no instruction starts here");
      const auto next = std::next(it);
      if (next == lines.end() || next->first != at + length) {
        return "not " + std::to_string(length) + " bytes: " + it->second;
      }
      return it->second;
    };
    const std::string flash = instruction(l.flash, l.flash_bytes);
    EXPECT_TRUE(flash.starts_with("movew %") && flash.ends_with(",0xffff8240")) << l.source << ": " << flash;
    EXPECT_EQ(instruction(l.clear_store, 2), "clrl %a0@+") << l.source;
    EXPECT_EQ(instruction(l.print_trap, 2), "trap #1") << l.source;
  }
}

// Each option writes NOP words over its own instructions and nowhere else.
TEST(JamLoaders, PatchStatesTouchOnlyTheirWords) {
  for (const JamLoaderCase& l : kJamLoaders) {
    const ByteVec plain = jam_image(l.loader);
    for (const auto& [flash, heading] : {std::pair{true, false}, {false, true}, {false, false}}) {
      const ByteVec patched = jam_image(l.loader, flash, heading);
      ASSERT_EQ(patched.size(), plain.size());
      std::vector<std::uint32_t> nops;
      if (!flash) {
        for (std::uint32_t b = 0; b < l.flash_bytes; b += 2) nops.push_back(l.flash + b);
      }
      if (!heading) nops.insert(nops.end(), {l.clear_store, l.print_trap});
      ByteVec expected = plain;
      for (const std::uint32_t at : nops) {
        expected[at] = 0x4E;
        expected[at + 1] = 0x71;
      }
      EXPECT_EQ(jl_hex(patched), jl_hex(expected)) << l.source << " flash " << flash << " heading " << heading;
    }
  }
  // The builders pick the loader of the options' method.
  JamV40Options v40;
  v40.flash = false;
  for (const auto& [method, loader] :
       {std::pair{JamMethod::Lzh, JamLoader::v4_0_lzh}, {JamMethod::Lzw, JamLoader::v4_0_lzw},
        {JamMethod::V2, JamLoader::v4_0_v2}, {JamMethod::Ice, JamLoader::v4_0_ice}}) {
    v40.method = method;
    EXPECT_EQ(text(build_jam_v40_loader(v40)), text(PackResult<ByteVec>(jam_image(loader, false, true))));
  }
  JamV30Options v30;
  v30.method = JamMethod::V2;
  v30.heading = false;
  EXPECT_EQ(text(build_jam_v30_loader(v30)), text(PackResult<ByteVec>(jam_image(JamLoader::v2_4_v2, true, false))));
  v30.method = JamMethod::Lzh;
  EXPECT_EQ(text(build_jam_v30_loader(v30)), text(PackResult<ByteVec>(jam_image(JamLoader::v3_0_lzh, true, false))));
  JamV21Options v21;
  v21.flash = false;
  v21.heading = false;
  EXPECT_EQ(text(build_jam_v21_loader(v21)), text(PackResult<ByteVec>(jam_image(JamLoader::v2_1, false, false))));
}

TEST(JamLoaders, MethodsWithoutALoaderAreRefused) {
  struct Case {
    const char* what;
    PackResult<ByteVec> got;
    PackError want;
  };
  JamV40Options autm;
  autm.method = JamMethod::Autm;
  JamV30Options lzw30;
  lzw30.method = JamMethod::Lzw;
  JamV30Options ice30;
  ice30.method = JamMethod::Ice;
  const Case cases[] = {
      {"4.0 AUTM", build_jam_v40_loader(autm),
       PackError(InvalidOptions{"jam@4_0", "original Program mode has no AUTM method"})},
      {"3.0 LZW", build_jam_v30_loader(lzw30),
       PackError(InvalidOptions{"jam@3_0", "original Program mode supports lzh or v2"})},
      {"3.0 ICE", build_jam_v30_loader(ice30),
       PackError(InvalidOptions{"jam@3_0", "original Program mode supports lzh or v2"})},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error(), c.want) << c.what << ": " << c.got.error().debug();
  }
}

// The layouts of the programs, until their producers exist: 2.1 and 2.4
// keep the member in the TEXT behind the loader; 4.0 makes it the DATA and
// asks for the BSS to decode it in, the LZH loader's tables too.
ByteVec jam_prg_2x(const ByteVec& loader, const ByteVec& member) {
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader.begin(), loader.end());
  stub.insert(stub.end(), member.begin(), member.end());
  auto prg = build_prg_from_stub(stub, {}, std::nullopt, std::nullopt);
  EXPECT_TRUE(prg) << prg.error().debug();
  return prg ? *prg : ByteVec{};
}

ByteVec jam_prg_40(const ByteVec& loader, const ByteVec& member, std::uint64_t unpacked) {
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader.begin(), loader.end());
  const bool lzh = jam_member_method(member) == JamMethod::Lzh;
  const auto bss = static_cast<std::uint32_t>(unpacked - member.size() + 384 + (lzh ? 5060 : 0));
  auto prg = build_prg_from_stub(stub, member, PrgPatch{10, bss}, std::nullopt);
  EXPECT_TRUE(prg) << prg.error().debug();
  return prg ? *prg : ByteVec{};
}

ByteVec jam_member(ByteSpan input, JamLoader loader) {
  PackResult<ByteVec> m = std::unexpected(PackError(UnknownFormat{}));
  switch (loader) {
    case JamLoader::v2_1: m = pack_jam_v2_in_place(input, kJamV2SearchLimit, 2048); break;
    case JamLoader::v2_4_v2:
    case JamLoader::v4_0_v2: m = pack_jam_v2_data(input, kJamV2SearchLimit); break;
    case JamLoader::v4_0_ice: m = pack_jam_ice(input, kJamIceWindow); break;
    case JamLoader::v4_0_lzw: m = pack_jam_lzw(input); break;
    case JamLoader::v3_0_lzh:
    case JamLoader::v4_0_lzh: m = pack_jam_lzh(input); break;
  }
  EXPECT_TRUE(m) << m.error().debug();
  return m ? *m : ByteVec{};
}

bool is_v40(JamLoader l) {
  return l == JamLoader::v4_0_lzh || l == JamLoader::v4_0_v2 || l == JamLoader::v4_0_ice || l == JamLoader::v4_0_lzw;
}

ByteVec jam_program(ByteSpan input, JamLoader loader, bool flash, bool heading) {
  const ByteVec member = jam_member(input, loader);
  const ByteVec image = jam_image(loader, flash, heading);
  return is_v40(loader) ? jam_prg_40(image, member, input.size()) : jam_prg_2x(image, member);
}

// Once stored, the 4.0 loaders make their programs recognisable in every
// patch state, with an odd member padded; a loader changed elsewhere, or
// by one word at a patch offset that is not a NOP, is not recognised.
TEST(JamLoaders, TheReaderRecognisesProgramsOverTheStoredLoaders) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ByteVec odd = minimal;
  odd.push_back(0x5A);
  for (const JamLoaderCase& l : kJamLoaders) {
    if (!is_v40(l.loader)) continue;
    for (const ByteVec* input : {&minimal, &odd}) {
      for (const auto& [flash, heading] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        const ByteVec prg = jam_program(*input, l.loader, flash, heading);
        const ByteVec member = jam_member(*input, l.loader);
        const auto found = jam_prg_find_payload_v40(prg);
        ASSERT_TRUE(found) << l.source << ": " << found.error().debug();
        EXPECT_EQ(found->start, 28 + l.size) << l.source;
        EXPECT_EQ(found->end, 28 + l.size + member.size()) << l.source;
        EXPECT_EQ(prg.size(), 28 + l.size + member.size() + member.size() % 2 + 4) << l.source;
        EXPECT_EQ(text(depack_jam_prg_v40(prg, false, 0)), text(PackResult<ByteVec>(*input))) << l.source;
        EXPECT_EQ(text(unpack_with_format(prg, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*input)))
            << l.source;
        const auto meta = identify_jam_prg_v40(prg);
        ASSERT_TRUE(meta) << l.source;
        EXPECT_EQ(meta->version, "4_0");
        EXPECT_TRUE(meta->is_program);
      }
    }
    const ByteVec prg = jam_program(minimal, l.loader, true, true);
    for (const std::uint32_t at : {std::uint32_t{100}, l.flash + 2, l.print_trap}) {
      ByteVec changed = prg;
      changed[28 + at] ^= 0x01;
      const auto found = jam_prg_find_payload_v40(changed);
      ASSERT_FALSE(found) << l.source << " at " << at;
      EXPECT_EQ(found.error(), PackError(CorruptInput{0, "unmeasured JAM4 executable loader"})) << l.source;
    }
  }
}

// The producers build exactly the programs that the run group lays out and
// runs under Hatari, in each patch state.
TEST(JamLoaders, TheProducersBuildTheProgramsThatRun) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const JamLoaderCase& l : kJamLoaders) {
    for (const ByteVec* input : {&minimal, &gemdos}) {
      for (const auto& [flash, heading] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        PackResult<ByteVec> made = std::unexpected(PackError(UnknownFormat{}));
        switch (l.loader) {
          case JamLoader::v2_1: made = pack_jam_prg_v21(*input, {PackMode::prg, false, flash, heading, JamMethod::V2}); break;
          case JamLoader::v2_4_v2: made = pack_jam_prg_v30(*input, {PackMode::prg, flash, heading, JamMethod::V2}); break;
          case JamLoader::v3_0_lzh: made = pack_jam_prg_v30(*input, {PackMode::prg, flash, heading, JamMethod::Lzh}); break;
          case JamLoader::v4_0_lzh:
          case JamLoader::v4_0_lzw:
          case JamLoader::v4_0_v2:
          case JamLoader::v4_0_ice: {
            const JamMethod method = l.loader == JamLoader::v4_0_lzh   ? JamMethod::Lzh
                                     : l.loader == JamLoader::v4_0_lzw ? JamMethod::Lzw
                                     : l.loader == JamLoader::v4_0_v2  ? JamMethod::V2
                                                                       : JamMethod::Ice;
            made = pack_jam_prg_v40(*input, {std::nullopt, PackMode::prg, flash, heading, method});
            break;
          }
        }
        ASSERT_TRUE(made) << l.source << ": " << made.error().debug();
        EXPECT_EQ(jl_hex(*made), jl_hex(jam_program(*input, l.loader, flash, heading)))
            << l.source << " " << input->size() << " flash " << flash << " heading " << heading;
      }
    }
  }
}

// What the 4.0 reader refuses in a program over a real loader: the
// relocation bytes must end the file, the member must be the loader's
// method and fill the DATA, and the BSS must be what the member asks for.
TEST(JamLoaders, TheReaderRefusesProgramsThatDisagreeWithTheirLoader) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec v2 = jam_image(JamLoader::v4_0_v2);
  const ByteVec member = jam_member(minimal, JamLoader::v4_0_v2);
  const ByteVec good = jam_prg_40(v2, member, minimal.size());
  ASSERT_TRUE(jam_prg_find_payload_v40(good));
  ByteVec trailing = good;
  trailing.push_back(0);
  ByteVec relocated = good;
  relocated.back() = 1;
  const ByteVec other_method = jam_prg_40(v2, jam_member(minimal, JamLoader::v4_0_ice), minimal.size());
  ByteVec bss = good;
  bss[13] ^= 2;
  // A member that declares less than it holds.
  ByteVec shrunk = member;
  shrunk[4] = shrunk[5] = shrunk[6] = 0;
  shrunk[7] = 16;
  ByteVec overflow = jam_prg_40(v2, shrunk, member.size());
  const std::string disagrees = "JAM4 member disagrees with its executable header";
  const std::string four_bytes = "JAM4 executable requires exactly four empty relocation bytes";
  const std::pair<const char*, std::pair<const ByteVec*, std::string>> cases[] = {
      {"a byte after the relocation bytes", {&trailing, four_bytes}},
      {"relocation bytes not empty", {&relocated, four_bytes}},
      {"an ICE member behind the V2 loader", {&other_method, disagrees}},
      {"a BSS two bytes off", {&bss, disagrees}},
      {"unpacked shorter than packed", {&overflow, "JAM4 original BSS extent overflow"}},
  };
  for (const auto& [what, c] : cases) {
    const auto found = jam_prg_find_payload_v40(*c.first);
    ASSERT_FALSE(found) << what;
    EXPECT_EQ(found.error(), PackError(CorruptInput{0, c.second})) << what << ": " << found.error().debug();
    EXPECT_FALSE(jam_prg_probe_v40(*c.first)) << what;
  }
}

// GEMDOS.PRG with the whole of a text added at the end of its DATA (the
// DATA length raised, the symbols and relocation data kept behind it): the
// program runs as before, and packed with LZH its stream is long enough
// for the adaptive tree to be rebuilt on the way, with the program's TEXT
// decoded last, after the rebuild. The corpus text has an odd length:
// the program's BSS then starts at an odd address, which the LZH loaders'
// move routine clears without an address error.
ByteVec gemdos_with_data(ByteSpan gemdos, ByteSpan added) {
  ByteVec prg(gemdos.begin(), gemdos.end());
  const std::uint64_t data_end = 28 + jl_be32(prg, 2) + jl_be32(prg, 6);
  EXPECT_LE(data_end, prg.size());
  prg.insert(prg.begin() + static_cast<std::ptrdiff_t>(data_end), added.begin(), added.end());
  const auto data = static_cast<std::uint32_t>(jl_be32(prg, 6) + added.size());
  for (int i = 0; i < 4; ++i) prg[6 + i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
  return prg;
}

// How many symbols an LZH member's stream codes: a check on the fixture
// (the tree is first rebuilt after 32768 - 314 of them), by an adaptive
// tree of its own, counted as the member is read from its end; none when
// the count does not end in the stream's first byte, as a count that went
// astray would not.
std::optional<std::size_t> lzh_symbol_count(const ByteVec& member) {
  constexpr unsigned kNodes = 627;
  std::vector<unsigned> weight(kNodes + 1), child(kNodes), parent(kNodes + 314);
  for (unsigned c = 0; c < 314; ++c) {
    weight[c] = 1;
    child[c] = c + kNodes;
  }
  for (unsigned j = 314, i = 0; j < kNodes; ++j, i += 2) {
    weight[j] = weight[i] + weight[i + 1];
    child[j] = i;
  }
  weight[kNodes] = 0xFFFF;
  const auto parents = [&] {
    for (unsigned i = 0; i < kNodes; ++i) {
      parent[child[i]] = i;
      if (child[i] < kNodes) parent[child[i] + 1] = i;
    }
  };
  parents();
  parent[kNodes - 1] = 0;
  std::size_t at = 12 + jl_be32(member, 8);
  unsigned bits = 0;
  unsigned left = 0;
  const auto bit = [&] {
    if (left == 0) {
      bits = at > 12 ? member[--at] : 0;
      left = 8;
    }
    return (bits >> --left) & 1;
  };
  std::uint64_t remaining = jl_be32(member, 4);
  std::size_t symbols = 0;
  while (remaining > 0) {
    unsigned node = child[kNodes - 1];
    while (node < kNodes) node = child[node + bit()];
    const unsigned c = node - kNodes;
    ++symbols;
    if (weight[kNodes - 1] == 0x8000) {
      unsigned j = 0;
      for (unsigned i = 0; i < kNodes; ++i) {
        if (child[i] >= kNodes) {
          weight[j] = (weight[i] + 1) / 2;
          child[j++] = child[i];
        }
      }
      for (unsigned i = 0, n = 314; n < kNodes; i += 2, ++n) {
        const unsigned f = weight[i] + weight[i + 1];
        unsigned k = n;
        while (k > 0 && f < weight[k - 1]) --k;
        weight.erase(weight.begin() + n);
        child.erase(child.begin() + n);
        weight.insert(weight.begin() + k, f);
        child.insert(child.begin() + k, i);
      }
      parents();
    }
    unsigned k = parent[c + kNodes];
    do {
      const unsigned w = ++weight[k];
      if (w > weight[k + 1]) {
        unsigned l = k + 1;
        while (w > weight[l + 1]) ++l;
        std::swap(weight[k], weight[l]);
        std::swap(child[k], child[l]);
        for (const unsigned n : {k, l}) {
          parent[child[n]] = n;
          if (child[n] < kNodes) parent[child[n] + 1] = n;
        }
        k = l;
      }
      k = parent[k];
    } while (k != 0);
    std::uint64_t length = 1;
    if (c >= 256) {
      length = c - 253;
      // The position: its first eight bits give the length of the code
      // of its upper six bits; six plain bits follow that code.
      unsigned first = 0;
      for (unsigned i = 0; i < 8; ++i) first = first << 1 | bit();
      const unsigned code = first < 32 ? 3 : first < 80 ? 4 : first < 144 ? 5 : first < 192 ? 6 : first < 240 ? 7 : 8;
      for (unsigned i = 8; i < code + 6; ++i) bit();
    }
    remaining -= std::min(remaining, length);
  }
  if (at != 12 || left == 8) return std::nullopt;
  return symbols;
}

// For each loader and each of its four patch states MINIMAL.PRG, laid out
// around it, writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG, once per loader, leaves what its plain run
// leaves, and so does GEMDOS.PRG with a long text behind each LZH loader,
// whose tree is rebuilt on the way, and GEMDOS.PRG with an odd DATA behind
// each loader; the check program finds its BSS cleared and its DATA pointer
// relocated from a stream at an odd offset; a damaged member stops the
// loader. One group, run at once.
TEST(JamLoaderRun, ProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  VQ_LOAD_CORPUS(c1, "packed/test_C1.raw");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  // The LZH loaders rebuild their trees: GEMDOS.PRG with a long text in
  // its DATA must still run as GEMDOS.PRG does.
  ASSERT_EQ(c1.size() % 2, 1u);
  const ByteVec long_gemdos = gemdos_with_data(gemdos, c1);
  const auto symbols = lzh_symbol_count(jam_member(long_gemdos, JamLoader::v4_0_lzh));
  ASSERT_TRUE(symbols);
  EXPECT_GT(*symbols, 32768u);
  for (const JamLoader loader : {JamLoader::v3_0_lzh, JamLoader::v4_0_lzh}) {
    // Some 45,000 symbols keep the 8 MHz machine busy for longer than the
    // usual 600 frames; 800 were found enough.
    runs.push_back({fmt::format("GEMDOS.PRG and a text, LZH loader {}", is_v40(loader) ? "4.0" : "3.0"),
                    jam_program(long_gemdos, loader, true, true), 1200});
  }
  // One byte more of DATA makes TEXT and DATA odd: the BSS starts at an
  // odd address, which every loader's move routine must clear and leave
  // without an address error.
  ASSERT_EQ((jl_be32(gemdos, 2) + jl_be32(gemdos, 6)) % 2, 0u);
  const ByteVec odd_gemdos = gemdos_with_data(gemdos, ByteVec{0x5A});
  for (const JamLoaderCase& l : kJamLoaders) {
    runs.push_back({fmt::format("GEMDOS.PRG with an odd DATA, {}", l.source), jam_program(odd_gemdos, l.loader, true, true)});
  }
  for (const JamLoaderCase& l : kJamLoaders) {
    for (const auto& [flash, heading] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
      runs.push_back({fmt::format("MINIMAL.PRG {} flash {} heading {}", l.source, flash, heading),
                      jam_program(minimal, l.loader, flash, heading)});
    }
    runs.push_back({fmt::format("GEMDOS.PRG {}", l.source), jam_program(gemdos, l.loader, true, true)});
    // The three move routines: 2.1's, 2.4's and 4.0's.
    // The LZH 4.0 loader clears more of the BSS, past the tables.
    if (l.loader == JamLoader::v2_1 || l.loader == JamLoader::v2_4_v2 || l.loader == JamLoader::v4_0_ice ||
        l.loader == JamLoader::v4_0_lzh) {
      runs.push_back({fmt::format("check with an odd relocation stream {}", l.source),
                      jam_program(hatari_testing::hatari_check_program(scratch, true), l.loader, true, true)});
    }
  }
  // A member of another magic must not run the program.
  for (const auto& [loader, size] : {std::pair{JamLoader::v2_1, 708}, {JamLoader::v4_0_lzw, 516},
                                     {JamLoader::v3_0_lzh, 1142}}) {
    const std::size_t member_at = 28 + size;
    ByteVec magic = jam_program(minimal, loader, true, true);
    magic[member_at] ^= 0x20;
    runs.push_back({fmt::format("another magic {}", member_at), magic});
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
