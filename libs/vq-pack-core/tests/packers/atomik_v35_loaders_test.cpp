#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packers/atomik/loader_texts.hpp"
#include "vq/pack/families/atomik.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::be32_at;
using testing::put_be32;
using testing::text;

const ByteVec& v35_text(const AtomikLoaderTexts& texts, int which) {
  const ByteVec* all[] = {&texts.corrected_plain, &texts.preceding_plain, &texts.corrected_picture,
                          &texts.preceding_picture};
  return *all[which];
}

struct V35Loader {
  std::string_view source;
  bool picture;
  int text;  // the field of `AtomikLoaderTexts`, or -1 for a historical stub
  std::size_t size;
};
// Every 3.5 loader: the historical stubs with their program headers, the
// startup texts alone, in the order the member search tries them.
constexpr V35Loader kV35Loaders[] = {
    {"v35_historical_plain.s", false, -1, 656},   {"v35_historical_picture.s", true, -1, 738},
    {"v35_corrected_plain.s", false, 0, 734},     {"v35_preceding_plain.s", false, 1, 676},
    {"v35_corrected_picture.s", true, 2, 816},    {"v35_preceding_picture.s", true, 3, 758},
};

std::size_t v35_sources(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("v35_") && name.ends_with(".s")) ++n;
  }
  return n;
}

PackResult<ByteVec> v35_stored(const V35Loader& l) {
  if (l.text < 0) return atomik_v35_historical_stub(l.picture);
  auto texts = atomik_v35_loader_texts();
  if (!texts) return std::unexpected(texts.error());
  return v35_text(*texts, l.text);
}

// The stored bytes are their sources assembled, of the fixed lengths, and
// the stubs carry the historical header: all zero but the magic and the
// absolute flag.
TEST(AtomikV35Loader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/atomik/loaders";
  EXPECT_EQ(v35_sources(dir), std::size(kV35Loaders));
  for (const V35Loader& l : kV35Loaders) {
    const std::string name(l.source);
    const auto bytes = v35_stored(l);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error().debug();
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / name);
    ASSERT_TRUE(assembled) << name;
    EXPECT_EQ(*assembled, *bytes) << name << ": run scripts/build-loaders after changing the source";
    EXPECT_EQ(bytes->size(), l.size) << name;
    if (l.text < 0) {
      ByteVec header(28, 0);
      header[0] = 0x60;
      header[1] = 0x1A;
      header[26] = 0xFF;
      header[27] = 0xFF;
      EXPECT_EQ(ByteVec(bytes->begin(), bytes->begin() + 28), header) << name;
    }
  }
  // The four texts differ from one another, so that each is found as itself.
  const auto texts = atomik_v35_loader_texts();
  ASSERT_TRUE(texts);
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      const ByteVec& x = v35_text(*texts, a);
      const ByteVec& y = v35_text(*texts, b);
      const std::size_t n = std::min(x.size(), y.size());
      EXPECT_FALSE(std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin())) << a << " " << b;
    }
  }
}

ByteVec v35_even(ByteVec p) {
  if (p.size() % 2 != 0) p.push_back(0);
  return p;
}

// A program with a 32,000-byte body behind its relocation table (bytes
// TOS does not load), and its offset.
ByteVec v35_with_body(const ByteVec& program, std::uint32_t& at) {
  ByteVec out = v35_even(program);
  at = static_cast<std::uint32_t>(out.size());
  out.resize(out.size() + 32000);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 7) / 160 % 251);
  return out;
}

// The member behind a loader decoded as the 3.5 program depack does: a
// plain member gets its zero picture count back.
PackResult<ByteVec> v35_decode_member(ByteSpan program, const AtomikPrgPayload& m, bool picture) {
  ByteVec atm5 = {'A', 'T', 'M', '5', 0, 0, 0, 0, 0, 0, 0, 0};
  put_be32(atm5, 4, static_cast<std::uint32_t>(m.unpacked_len));
  put_be32(atm5, 8, static_cast<std::uint32_t>(m.packed_len + (picture ? 0 : 1)));
  const ByteSpan payload = program.subspan(m.header_offset + 8, m.packed_len);
  atm5.insert(atm5.end(), payload.begin(), payload.end());
  if (!picture) atm5.push_back(0);
  return depack_atomik_v35(atm5, kAtomikDefaultLimit);
}

// Behind the stored historical stubs: the member at 656 / 738, found by the
// 3.5 search and unpacked to the input; an odd plain program with the zero
// byte it takes behind its relocation table.
TEST(AtomikV35Programs, HistoricalStubsPackAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ASSERT_EQ(minimal.size() % 2, 1u);
  ByteVec minimal_padded = minimal;
  minimal_padded.push_back(0);
  const auto odd_packed = pack_atomik_prg_v35(minimal);
  ASSERT_TRUE(odd_packed) << odd_packed.error().debug();
  EXPECT_EQ(text(depack_atomik_picture_prg(*odd_packed)), text(minimal_padded));
  std::uint32_t body = 0;
  const ByteVec pictured = v35_with_body(gemdos, body);
  const std::vector<std::uint32_t> offsets{body};
  std::uint32_t odd_body = 0;
  ByteVec odd_pictured = v35_with_body(minimal, odd_body);
  odd_pictured.push_back(0x55);
  const std::vector<std::uint32_t> odd_offsets{odd_body};
  const std::vector<std::uint32_t> none;
  struct Case {
    std::string_view name;
    ByteVec input;
    bool picture;
    const std::vector<std::uint32_t>& offsets;
  };
  const Case cases[] = {
      {"MINIMAL.PRG padded", v35_even(minimal), false, none},
      {"GEMDOS.PRG", gemdos, false, none},
      {"odd program with a picture body", odd_pictured, true, odd_offsets},
      {"GEMDOS.PRG with a picture body", pictured, true, offsets},
  };
  for (const Case& c : cases) {
    const auto packed = c.picture ? pack_atomik_prg_v35_picture(c.input, c.offsets) : pack_atomik_prg_v35(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const std::size_t h = c.picture ? 738 : 656;
    EXPECT_EQ(packed->size() % 2, 0u) << c.name;
    EXPECT_LT(packed->size(), c.input.size()) << c.name;
    EXPECT_EQ(be32_at(*packed, 2), packed->size() - 28) << c.name;
    const auto stub = atomik_v35_historical_stub(c.picture);
    ASSERT_TRUE(stub);
    EXPECT_TRUE(std::equal(stub->begin() + 14, stub->end(), packed->begin() + 14)) << c.name;
    const auto found = atomik_picture_prg_find_payload(*packed);
    ASSERT_TRUE(found) << c.name << ": " << found.error().debug();
    EXPECT_EQ(found->header_offset, h) << c.name;
    // The historical 3.5 programs are kept as the release wrote them, with
    // no mark: an odd file comes back with its pad byte.
    EXPECT_EQ(text(depack_atomik_picture_prg(*packed)), text(PackResult<ByteVec>(v35_even(c.input)))) << c.name;
  }
}

// Each startup text behind the corrected program's header: found at 28
// plus its length, in the search's order, and its member unpacks to the
// input. The historical pack it starts from uses the stored stubs.
TEST(AtomikV35Programs, StartupTextsCarryTheirMembers) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto texts = atomik_v35_loader_texts();
  ASSERT_TRUE(texts) << texts.error().debug();
  std::uint32_t body = 0;
  const ByteVec pictured = v35_with_body(gemdos, body);
  const std::vector<std::uint32_t> offsets{body};
  for (const V35Loader& l : kV35Loaders) {
    if (l.text < 0) continue;
    const std::string name(l.source);
    const ByteVec& input = l.picture ? pictured : gemdos;
    const auto historical = l.picture ? pack_atomik_prg_v35_picture(input, offsets) : pack_atomik_prg_v35(input);
    ASSERT_TRUE(historical) << name << ": " << historical.error().debug();
    const ByteVec& loader = v35_text(*texts, l.text);
    const auto program = pack_atomik_prg_with(historical, input, "3_5", l.picture, loader);
    ASSERT_TRUE(program) << name << ": " << program.error().debug();
    EXPECT_EQ(be32_at(*program, 2), program->size() - 32) << name;
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), program->begin() + 28)) << name;
    const auto found = atomik_prg_find_payload_with(*program, *texts);
    ASSERT_TRUE(found && *found) << name;
    EXPECT_EQ((*found)->header_offset, 28 + l.size) << name;
    EXPECT_EQ(atomik_picture_prg_member(**found), l.picture) << name;
    EXPECT_EQ(text(v35_decode_member(*program, **found, l.picture)), text(PackResult<ByteVec>(input))) << name;
    // The stored texts are what the release's own search and depack know.
    const auto by_release = atomik_picture_prg_find_payload(*program);
    ASSERT_TRUE(by_release) << name << ": " << by_release.error().debug();
    EXPECT_EQ(by_release->header_offset, 28 + l.size) << name;
    EXPECT_EQ(text(depack_atomik_picture_prg(*program)), text(PackResult<ByteVec>(input))) << name;
    if (l.text == 0 || l.text == 2) {
      EXPECT_EQ(text(pack_atomik_prg(historical, input, "3_5", l.picture, false)), text(program)) << name;
    }
  }
}

// Through the family's versions: the historical and the corrected loaders
// pack a program that the same version unpacks, plain and with a picture
// body.
TEST(AtomikV35Programs, VersionsPackBehindTheHistoricalStubs) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::uint32_t body = 0;
  const ByteVec pictured = v35_with_body(gemdos, body);
  struct Case {
    std::string_view format;
    const ByteVec& input;
    bool picture;
    std::size_t header_offset;
  };
  const Case cases[] = {
      {"atomik@3.5", gemdos, false, 656},       {"atomik@3.6", gemdos, false, 656},
      {"atomik@3.5", pictured, true, 738},      {"atomik@3.6", pictured, true, 738},
      {"atomik@3.5", gemdos, false, 28 + 734},  {"atomik@3.6", pictured, true, 28 + 816},
  };
  for (const Case& c : cases) {
    PackSettings settings;
    const bool historical = c.header_offset == 656 || c.header_offset == 738;
    settings.options = AtomikOptions{.picture_offsets = {body},
                                     .mode = PackMode::prg,
                                     .picture = c.picture,
                                     .loader = historical ? LoaderFlavour::historical : LoaderFlavour::corrected};
    const auto r = testing::round_trip(c.format, c.input, c.input, settings);
    ASSERT_EQ(r.error, "") << c.format << " " << c.picture;
    EXPECT_TRUE(r.same) << c.format << " " << c.picture;
    const auto found = atomik_picture_prg_find_payload(r.packed);
    ASSERT_TRUE(found) << c.format;
    EXPECT_EQ(found->header_offset, c.header_offset) << c.format;
  }
}

// Every program of the emulator tests that shrinks behind the plain stub
// unpacks to itself.
TEST(AtomikV35Programs, PacksTheEmulatorTestPrograms) {
  VQ_REQUIRE_CORPUS();
  const auto programs = testing::hatari_test_programs();
  ASSERT_EQ(programs.size(), 18u);
  std::size_t packed_count = 0;
  for (const auto& p : programs) {
    const ByteVec input = v35_even(p.bytes);
    const auto packed = pack_atomik_prg_v35(input);
    if (!packed) {
      EXPECT_EQ(packed.error().debug(),
                "PackFailed { detail: \"crunched program would not be smaller than the original PRG\" }")
          << p.name;
      continue;
    }
    ++packed_count;
    EXPECT_EQ(text(depack_atomik_picture_prg(*packed)), text(PackResult<ByteVec>(input))) << p.name;
  }
  EXPECT_GT(packed_count, 5u);
}

// A program that sums its DATA (each longword added, then the sum turned
// left by a bit) and writes "success" to MIDI when the sum is the one the
// data had when it was built, "failure" otherwise: behind a loader it runs
// only when every byte of the DATA came back. The DATA mixes corpus text,
// a long run of zeros, noise, a slowly drifting ramp and a block repeated
// at distances up to the longest offsets.
ByteVec v35_sum_program(const ::vq::testing::ScratchFolder& scratch, const ByteVec& corpus_text) {
  ByteVec data(corpus_text.begin(), corpus_text.begin() + std::min<std::size_t>(corpus_text.size(), 12000));
  data.resize(data.size() + 10000, 0);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int i = 0; i < 3000; ++i) data.push_back(next());
  std::uint8_t ramp = 0x40;
  for (int i = 0; i < 5000; ++i) data.push_back(ramp = static_cast<std::uint8_t>(ramp + next() % 5 - 2));
  ByteVec block(300);
  for (auto& b : block) b = next();
  for (std::size_t gap : {40u, 900u, 3000u, 8100u, 15900u}) {
    data.insert(data.end(), block.begin(), block.end());
    for (std::size_t i = 0; i < gap; ++i) data.push_back(next() & 0x0F);
  }
  data.insert(data.end(), block.begin(), block.end());
  data.resize(data.size() / 4 * 4);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    sum += be32_at(data, i);
    sum = (sum << 1) | (sum >> 31);
  }
  {
    std::ofstream out(scratch / "sum.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::ofstream src(scratch / "sum.s");
  src << "\t.text\n\t.word\t0x601A\n\t.long\ttext_end-text_start,data_end-data_start,0,0,0,0\n\t.word\t0xFFFF\n"
      << "text_start:\n\tlea\tdata_start(%pc),%a0\n\tmove.l\t#" << data.size() / 4 << ",%d1\n\tmoveq\t#0,%d0\n"
      << "1:\tadd.l\t(%a0)+,%d0\n\trol.l\t#1,%d0\n\tsubq.l\t#1,%d1\n\tjne\t1b\n"
      << "\tlea\tfailure(%pc),%a3\n\tcmpi.l\t#" << sum << ",%d0\n\tjne\t2f\n\tlea\tsuccess(%pc),%a3\n"
      << "2:\tmoveq\t#0,%d0\n\tmove.b\t(%a3)+,%d0\n\tjeq\t3f\n\tmove.w\t%d0,-(%sp)\n\tmove.w\t#3,-(%sp)\n"
      << "\tmove.w\t#3,-(%sp)\n\ttrap\t#13\n\taddq.l\t#6,%sp\n\tjra\t2b\n3:\tclr.w\t-(%sp)\n\ttrap\t#1\n"
      << "success:\t.asciz\t\"success\\n\"\nfailure:\t.asciz\t\"failure\\n\"\n\t.even\ntext_end:\n"
      << "data_start:\n\t.incbin\t\"sum.bin\"\ndata_end:\n";
  src.close();
  return hatari_testing::assemble_loader_source(scratch, scratch / "sum.s").value_or(ByteVec{});
}

// MINIMAL.PRG and GEMDOS.PRG behind each plain loader, and behind each
// picture loader the check program whose code, DATA and relocations lie
// in a picture body: it runs only when the loader puts the body back into
// bitplanes. Damaged members must be refused before anything runs.
TEST(AtomikV35LoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 128u + 32000u);
  const auto texts = atomik_v35_loader_texts();
  ASSERT_TRUE(texts) << texts.error().debug();
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  ByteVec check_in_body = hatari_testing::hatari_check_program(scratch, true);
  check_in_body.insert(check_in_body.end(), neo.begin(), neo.end());
  const std::vector<std::uint32_t> at_text{28};
  const std::vector<std::uint32_t> none;

  // The first run is the unpacked GEMDOS.PRG, what the packed ones must match.
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG as it is", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  const ByteVec padded = v35_even(minimal);
  for (const V35Loader& l : kV35Loaders) {
    const std::string name(l.source);
    const auto historical = [&](const ByteVec& input) {
      return l.picture ? pack_atomik_prg_v35_picture(input, at_text) : pack_atomik_prg_v35(input);
    };
    const auto behind = [&](const ByteVec& input) {
      if (l.text < 0) return historical(input);
      return pack_atomik_prg_with(historical(input), input, "3_5", l.picture, v35_text(*texts, l.text));
    };
    if (l.picture) {
      add("check in a picture body, " + name, behind(check_in_body));
    } else {
      // MINIMAL.PRG is odd: the corrected programs carry the pad mark.
      add("MINIMAL.PRG, " + name, behind(l.text < 0 ? padded : minimal));
      add("GEMDOS.PRG, " + name, behind(gemdos));
    }
  }
  // The summing program as it is, then behind each plain loader: some
  // 60 KB to decode on the 8 MHz 68000.
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const ByteVec sum = v35_sum_program(scratch, corpus_text);
  ASSERT_GT(sum.size(), 50000u);
  ASSERT_LE(sum.size(), 65535u);
  runs.push_back({"check sum program as it is", sum, 1500});
  const auto sum_historical = pack_atomik_prg_v35(sum);
  ASSERT_TRUE(sum_historical) << sum_historical.error().debug();
  runs.push_back({"check sum program, historical plain", *sum_historical, 1500});
  const auto sum_corrected = pack_atomik_prg_with(sum_historical, sum, "3_5", false, texts->corrected_plain);
  ASSERT_TRUE(sum_corrected) << sum_corrected.error().debug();
  runs.push_back({"check sum program, corrected plain", *sum_corrected, 1500});
  const auto sum_preceding = pack_atomik_prg_with(sum_historical, sum, "3_5", false, texts->preceding_plain);
  ASSERT_TRUE(sum_preceding) << sum_preceding.error().debug();
  runs.push_back({"check sum program, preceding plain", *sum_preceding, 1500});
  // GEMDOS.PRG with a body behind its relocation table, behind the picture stub.
  std::uint32_t body = 0;
  const ByteVec pictured = v35_with_body(gemdos, body);
  const std::vector<std::uint32_t> offsets{body};
  add("GEMDOS.PRG with a picture body, historical picture", pack_atomik_prg_v35_picture(pictured, offsets));

  auto plain = pack_atomik_prg_v35(padded);
  ASSERT_TRUE(plain);
  ByteVec too_large = *plain;
  put_be32(too_large, 656, 0x00F00000);
  add("unpacked length past the memory", too_large);
  ByteVec past_text = *plain;
  put_be32(past_text, 660, be32_at(past_text, 660) + 0x100000);
  add("stream past the loaded TEXT", past_text);
  ByteVec wrapping = *plain;
  put_be32(wrapping, 660, 0xFFFFFF00);
  add("stream length wrapping the address space", wrapping);
  auto picture = pack_atomik_prg_v35_picture(check_in_body, at_text);
  ASSERT_TRUE(picture);
  ByteVec zero_count = *picture;
  zero_count[738 + 8 + be32_at(zero_count, 742) - 1] = 0;
  add("picture count of zero", zero_count);
  ByteVec body_past_end = *picture;
  body_past_end[738 + 8 + be32_at(body_past_end, 742) - 1] = 2;
  add("two bodies in a file too short for them", body_past_end);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
