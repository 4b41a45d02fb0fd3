// Atomik packed programs behind the stored startup loaders: the loader texts
// against their sources, the corrected program the packer builds, the member
// search over the stored texts, the 3.5 member accessors, and the programs
// run under Hatari as their originals do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/families/atomik.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "packers/atomik/loader_texts.hpp"
#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::put_be32;
using testing::text;

constexpr std::string_view kAtomikLoaderDir = "libs/vq-pack-core/src/packers/atomik/loaders";

struct AtomikV33LoaderRow {
  std::string_view source;
  bool corrected;
  bool picture;
  std::size_t length;
};
constexpr AtomikV33LoaderRow kAtomikV33LoaderRows[] = {
    {"v33_corrected_plain.s", true, false, 646},
    {"v33_preceding_plain.s", false, false, 588},
    {"v33_corrected_picture.s", true, true, 716},
    {"v33_preceding_picture.s", false, true, 658},
};

const ByteVec& atomik_stored_text(const AtomikLoaderTexts& texts, const AtomikV33LoaderRow& l) {
  if (l.corrected) return l.picture ? texts.corrected_picture : texts.corrected_plain;
  return l.picture ? texts.preceding_picture : texts.preceding_plain;
}

ByteVec atomik_even(ByteVec program) {
  if (program.size() % 2 != 0) program.push_back(0);
  return program;
}

// The program with a 32,000-byte body behind its relocation table (bytes
// TOS does not load) and the body's offset.
struct AtomikWithPicture {
  ByteVec program;
  std::vector<std::uint32_t> offsets;
};
AtomikWithPicture atomik_with_picture(const ByteVec& program, const ByteVec& body) {
  AtomikWithPicture w{atomik_even(program), {}};
  w.offsets.push_back(static_cast<std::uint32_t>(w.program.size()));
  w.program.insert(w.program.end(), body.begin(), body.end());
  return w;
}

ByteVec atomik_striped_body() {
  ByteVec body(32000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i / 320 % 5 * 0x11);
  return body;
}

// The program behind one 3.3 loader: the corrected ones through the
// packer, the preceding ones (never written) through the builder behind a
// given text.
PackResult<ByteVec> atomik_pack_behind(const AtomikV33LoaderRow& l, const ByteVec& program,
                                       const std::vector<std::uint32_t>& offsets) {
  auto historical = l.picture ? pack_atomik_prg_v33_picture(program, offsets) : pack_atomik_prg_v33(program);
  if (l.corrected) return pack_atomik_prg(std::move(historical), program, "3_3", l.picture, false);
  auto texts = atomik_v33_loader_texts();
  if (!texts) return std::unexpected(texts.error());
  return pack_atomik_prg_with(std::move(historical), program, "3_3", l.picture, atomik_stored_text(*texts, l));
}

// Each stored text is its source assembled, of the length its layout
// fixes; the corrected ones are the startup loaders, and the programs of
// the loaders alone carry them behind a bare header.
TEST(AtomikV33Loaders, StoredTextsAreTheirSources) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / kAtomikLoaderDir;
  const auto texts = atomik_v33_loader_texts();
  ASSERT_TRUE(texts) << texts.error().debug();
  for (const AtomikV33LoaderRow& l : kAtomikV33LoaderRows) {
    const std::string name(l.source);
    const ByteVec& stored = atomik_stored_text(*texts, l);
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / name);
    ASSERT_TRUE(assembled) << name;
    EXPECT_EQ(*assembled, stored) << name << ": run scripts/build-loaders after changing the source";
    EXPECT_EQ(stored.size(), l.length) << name;
    const auto stub = l.corrected ? build_atomik_startup_stub("3_3", l.picture)
                                  : build_atomik_preceding_stub("3_3", l.picture);
    ASSERT_TRUE(stub) << name << ": " << stub.error().debug();
    ASSERT_EQ(stub->size(), 28 + l.length) << name;
    EXPECT_EQ(testing::be32_at(*stub, 0) >> 16, 0x601Au) << name;
    EXPECT_EQ(testing::be32_at(*stub, 2), l.length) << name;
    EXPECT_EQ(ByteVec(stub->begin() + 6, stub->begin() + 28), ByteVec(22, 0)) << name;
    EXPECT_EQ(ByteVec(stub->begin() + 28, stub->end()), stored) << name;
    if (l.corrected) {
      EXPECT_EQ(atomik_startup_loader("3_3", l.picture), stored) << name;
    }
    // The member header offset behind a picture loader tells a picture member.
    EXPECT_EQ(atomik_loader_offset_matches("3_3", 28 + l.length), l.picture) << name;
  }
  // The four texts differ, so that a program matches one of them only.
  for (std::size_t i = 0; i < std::size(kAtomikV33LoaderRows); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAtomikV33LoaderRows); ++j) {
      const ByteVec& a = atomik_stored_text(*texts, kAtomikV33LoaderRows[i]);
      const ByteVec& b = atomik_stored_text(*texts, kAtomikV33LoaderRows[j]);
      const std::size_t n = std::min(a.size(), b.size());
      EXPECT_FALSE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()))
          << kAtomikV33LoaderRows[i].source << " " << kAtomikV33LoaderRows[j].source;
    }
  }
}

// The release names the texts; 3.6 takes those of 3.5, which come from their
// own store whatever it answers.
TEST(AtomikV33Loaders, ReleasesAndUnknownOnes) {
  const auto v35 = atomik_v35_loader_texts();
  for (std::string_view release : {"3_5", "3_6"}) {
    for (bool picture : {false, true}) {
      const auto got = atomik_startup_loader(release, picture);
      if (v35) {
        EXPECT_EQ(got, picture ? v35->corrected_picture : v35->corrected_plain) << release;
      } else {
        EXPECT_EQ(text(got), text(PackResult<ByteVec>(std::unexpected(v35.error())))) << release;
      }
    }
  }
  struct Case {
    std::string_view name;
    PackResult<ByteVec> got;
    std::string expect;
  };
  const Case cases[] = {
      {"startup loader", atomik_startup_loader("3_4", false),
       "PackFailed { detail: \"unknown Atomik startup loader\" }"},
      {"startup stub", build_atomik_startup_stub("3.3", true),
       "PackFailed { detail: \"unknown Atomik startup loader\" }"},
      {"preceding stub", build_atomik_preceding_stub("", false),
       "PackFailed { detail: \"unknown preceding Atomik startup loader\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expect) << c.name;
  const auto search = atomik_prg_find_payload(ByteVec(700, 0), "3_1");
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error().debug(), "PackFailed { detail: \"unknown Atomik startup loader\" }");
}

// Programs behind every 3.3 loader, plain and picture: the header the layout
// fixes, the member found behind the right text and unpacked to the input.
TEST(AtomikV33Programs, EveryLoaderFindsAndUnpacks) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const ByteVec body = atomik_striped_body();
  for (const AtomikV33LoaderRow& l : kAtomikV33LoaderRows) {
    for (const auto& [name, original] : {std::pair{"MINIMAL.PRG", &minimal}, std::pair{"GEMDOS.PRG", &gemdos}}) {
      const std::string what = std::string(l.source) + " " + name;
      const AtomikWithPicture input =
          l.picture ? atomik_with_picture(*original, body) : AtomikWithPicture{*original, {}};
      const auto packed = atomik_pack_behind(l, input.program, input.offsets);
      ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
      EXPECT_LT(packed->size(), input.program.size()) << what;
      const std::uint64_t h = 28 + l.length;
      const std::uint64_t u = testing::be32_at(*packed, h);
      const std::uint64_t p = testing::be32_at(*packed, h + 4);
      const std::uint64_t x = testing::be32_at(*packed, 2);
      // TEXT: the loader and the member, its stream and pad; then an
      // empty relocation table.
      EXPECT_EQ(x, l.length + 8 + p + p % 2) << what;
      EXPECT_EQ(packed->size(), 28 + x + 4) << what;
      EXPECT_EQ(testing::be32_at(*packed, 6), 0u) << what;
      // The reserved longword marks the pad byte an odd program took.
      const bool odd = input.program.size() % 2 != 0;
      EXPECT_EQ(ByteVec(packed->begin() + 14, packed->begin() + 18), ByteVec(4, 0)) << what;
      EXPECT_EQ(testing::be32_at(*packed, 18), odd ? kAtomikPadMark : 0u) << what;
      EXPECT_EQ(ByteVec(packed->begin() + 22, packed->begin() + 28), ByteVec(6, 0)) << what;
      EXPECT_EQ(ByteVec(packed->end() - 4, packed->end()), ByteVec(4, 0)) << what;
      const std::uint64_t own = std::uint64_t{testing::be32_at(input.program, 2)} + testing::be32_at(input.program, 6) +
                                testing::be32_at(input.program, 10) + 64;
      EXPECT_EQ(testing::be32_at(*packed, 10), std::max(own, l.length + u + 194) - x) << what;
      const auto found = atomik_prg_find_payload(*packed, "3_3");
      ASSERT_TRUE(found && *found) << what;
      EXPECT_EQ(**found, (AtomikPrgPayload{h, p, u})) << what;
      const auto member = atomik_v33_prg_find_payload(*packed);
      ASSERT_TRUE(member) << what;
      EXPECT_EQ(*member, **found) << what;
      EXPECT_EQ(text(depack_atomik_prg_v33(*packed)), text(PackResult<ByteVec>(input.program))) << what;
      // Another release's texts are not these.
      const auto other = atomik_prg_find_payload(*packed, "3_5");
      EXPECT_TRUE(!other || !*other) << what;
    }
  }
}

// The registry's 3.3 program pack writes the corrected program, and its
// unpack gives the input back; the historical loader is one option away.
TEST(AtomikV33Programs, RegistryPacksBehindTheCorrectedLoader) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const PackOptions prg = AtomikOptions{.mode = PackMode::prg};
  const auto r = testing::round_trip("atomik@3.3", gemdos, gemdos, {.options = prg});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.same);
  EXPECT_EQ(r.packed, pack_atomik_prg(pack_atomik_prg_v33(gemdos), gemdos, "3_3", false, false));
  EXPECT_EQ(ByteVec(r.packed.begin() + 28, r.packed.begin() + 28 + 646), atomik_startup_loader("3_3", false));
  // The unpack chain tells the program by itself, as `--unpack` does.
  const auto detected = detect_single_packer(r.packed);
  ASSERT_TRUE(detected) << detected.error().debug();
  EXPECT_EQ(detected->family, "atomik");
  EXPECT_EQ(detected->version, "3.3");
  EXPECT_TRUE(detected->is_program);
  EXPECT_EQ(unpack_with_format(r.packed, std::nullopt, UnpackSettings{}), gemdos);
  const PackOptions historical = AtomikOptions{.mode = PackMode::prg, .loader = LoaderFlavour::historical};
  const auto h = testing::round_trip("atomik@3.3", gemdos, atomik_even(gemdos), {.options = historical});
  ASSERT_TRUE(h.error.empty()) << h.error;
  EXPECT_EQ(h.packed, pack_atomik_prg_v33(gemdos));
}

// Every release's corrected program unpacks to its input byte for byte, odd
// or even: both test programs end with the zero end byte of their
// relocation stream, so the unpack cannot tell a pad byte by the bytes; the
// header's mark tells it. The historical programs, kept as the releases
// wrote them, carry no mark and unpack with the pad byte. A mark on a
// program whose member does not end with a zero byte is damage.
TEST(AtomikPadMark, CorrectedProgramsUnpackByteForByte) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ASSERT_EQ(minimal.size() % 2, 1u);
  ASSERT_EQ(gemdos.size() % 2, 0u);
  ASSERT_EQ(minimal.back(), 0);
  ASSERT_EQ(gemdos.back(), 0);
  const AtomikWithPicture odd_picture{[&] {
                                        ByteVec p = atomik_even(gemdos);
                                        const ByteVec body = atomik_striped_body();
                                        p.insert(p.end(), body.begin(), body.end());
                                        p.push_back(0);
                                        return p;
                                      }(),
                                      {static_cast<std::uint32_t>(gemdos.size())}};
  ASSERT_EQ(odd_picture.program.size() % 2, 1u);
  struct Case {
    std::string_view format;
    const ByteVec& input;
    bool picture;
    bool historical;
  };
  const Case cases[] = {
      {"atomik@3.3", minimal, false, false},        {"atomik@3.3", gemdos, false, false},
      {"atomik@3.5", minimal, false, false},        {"atomik@3.5", gemdos, false, false},
      {"atomik@3.6", minimal, false, false},        {"atomik@3.6", gemdos, false, false},
      {"atomik@3.3", odd_picture.program, true, false}, {"atomik@3.5", odd_picture.program, true, false},
      {"atomik@3.3", minimal, false, true},         {"atomik@3.5", minimal, false, true},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{} {} bytes{}{}", c.format, c.input.size(), c.picture ? " picture" : "",
                                         c.historical ? " historical" : "");
    PackSettings settings;
    settings.options = AtomikOptions{.picture_offsets = odd_picture.offsets,
                                     .mode = PackMode::prg,
                                     .picture = c.picture,
                                     .loader = c.historical ? LoaderFlavour::historical : LoaderFlavour::corrected};
    const ByteVec expected = c.historical ? atomik_even(c.input) : c.input;
    const auto r = testing::round_trip(c.format, c.input, expected, settings);
    ASSERT_EQ(r.error, "") << what;
    EXPECT_TRUE(r.same) << what;
    const bool marked = !c.historical && c.input.size() % 2 != 0;
    EXPECT_EQ(testing::be32_at(r.packed, 18), marked ? kAtomikPadMark : 0u) << what;
    EXPECT_EQ(atomik_prg_pad_bytes(r.packed), marked ? 1u : 0u) << what;
    EXPECT_EQ(unpack_with_format(r.packed, std::nullopt, UnpackSettings{}), expected) << what;
    const auto metadata = identify_with_format(c.format, r.packed);
    ASSERT_TRUE(metadata) << what << ": " << metadata.error().debug();
    if (!c.picture) {
      EXPECT_EQ(metadata->unpacked_len, expected.size()) << what;
    }
  }
  // GEMDOS.PRG with two bytes that are not zero behind it, its program
  // marked by hand.
  ByteVec ends_in_data = gemdos;
  ends_in_data.insert(ends_in_data.end(), {0x55, 0x55});
  for (std::string_view format : {"atomik@3.3", "atomik@3.5"}) {
    PackSettings settings;
    settings.options = AtomikOptions{.mode = PackMode::prg};
    auto packed = pack_with_format(format, ends_in_data, settings);
    ASSERT_TRUE(packed) << format << ": " << packed.error().debug();
    put_be32(*packed, 18, kAtomikPadMark);
    EXPECT_EQ(text(unpack_with_format(*packed, format, UnpackSettings{})),
              "CorruptInput { offset: 18, detail: \"Atomik program marks a pad byte that its unpacked program does not "
              "end with\" }")
        << format;
  }
}

// The corrected pack's refusals through the stored loader, and a member
// behind a stored text that the header leaves outside TEXT and DATA.
TEST(AtomikV33Programs, RefusalsAndBadExtents) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  // A relocation stream with a first offset and no end byte.
  ByteVec unterminated = minimal_prg(4000);
  std::fill(unterminated.end() - 4, unterminated.end(), 0);
  unterminated.back() = 2;
  // Shrinks behind the historical loader, not behind the longer corrected one.
  ByteVec small(700, 0);
  small[0] = 0x60;
  small[1] = 0x1A;
  for (int i = 32; i < 44; ++i) small[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"unterminated relocations", unterminated,
       "PackFailed { detail: \"Atomik startup requires an explicit original relocation table\" }"},
      {"no shrink", small,
       "PackFailed { detail: \"corrected crunched program would not be smaller than the original PRG\" }"},
      {"not a program", ByteVec(40, 0),
       "InvalidOptions { id: \"atomik\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    const auto historical = pack_atomik_prg_v33(c.input);
    EXPECT_EQ(text(pack_atomik_prg(historical, c.input, "3_3", false, false)), c.expect) << c.name;
  }

  const auto packed = pack_atomik_prg(pack_atomik_prg_v33(minimal), minimal, "3_3", false, false);
  ASSERT_TRUE(packed) << packed.error().debug();
  const std::uint32_t x = testing::be32_at(*packed, 2);
  const std::uint32_t p = testing::be32_at(*packed, 678);
  ByteVec short_text = *packed;
  put_be32(short_text, 2, x - 2 - p % 2);
  ByteVec zero_p = *packed;
  put_be32(zero_p, 678, 0);
  // DATA counts as loaded: the same member with TEXT cut and DATA making
  // up for it is found.
  ByteVec in_data = *packed;
  put_be32(in_data, 2, x - 8);
  put_be32(in_data, 6, 8);
  const struct {
    std::string_view name;
    const ByteVec* input;
    std::string expect;
  } searches[] = {
      {"stream past TEXT", &short_text, "PackFailed { detail: \"invalid bounded Atomik member extent\" }"},
      {"P of 0", &zero_p, "PackFailed { detail: \"invalid bounded Atomik member extent\" }"},
      {"stream in DATA", &in_data, "674"},
  };
  for (const auto& c : searches) {
    const auto got = atomik_prg_find_payload(*c.input, "3_3");
    const std::string shown = !got ? got.error().debug() : *got ? std::to_string((*got)->header_offset) : "none";
    EXPECT_EQ(shown, c.expect) << c.name;
  }
  // The 3.3 search keeps the failure: no historical layout fits either.
  EXPECT_EQ(text(depack_atomik_prg_v33(short_text)),
            "PackFailed { detail: \"invalid bounded Atomik member extent\" }");
}

// The 3.5 member accessors over historical programs behind a stub of the
// test's own: the payload, the picture count's checks and what the
// program unpacks to.
TEST(AtomikV35Members, PayloadSliceAndUnpackedLength) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ByteVec stub(656, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  ByteVec picture_stub(738, 0);
  picture_stub[0] = 0x60;
  picture_stub[1] = 0x1A;
  const ByteVec input = atomik_even(minimal);
  const auto plain = pack_atomik_prg_v35_with(input, {}, false, stub);
  ASSERT_TRUE(plain) << plain.error().debug();
  const AtomikWithPicture pic = atomik_with_picture(minimal, atomik_striped_body());
  const auto picture = pack_atomik_prg_v35_with(pic.program, pic.offsets, true, picture_stub);
  ASSERT_TRUE(picture) << picture.error().debug();
  const std::uint32_t picture_p = testing::be32_at(*picture, 742);
  // The count byte is the payload's last; a program of an even length
  // carries a pad byte behind it.
  const std::size_t count_at = 746 + picture_p - 1;
  ByteVec zero_count = *picture;
  zero_count[count_at] = 0;
  ByteVec many = *picture;
  many[count_at] = 0xFF;
  put_be32(many, 738, 16);
  ByteVec empty(746, 0);
  empty[0] = 0x60;
  empty[1] = 0x1A;
  put_be32(empty, 738, 4);
  struct Case {
    std::string_view name;
    const ByteVec* program;
    std::string expect;  // the unpacked length or the error
  };
  const Case cases[] = {
      {"plain", &*plain, std::to_string(testing::be32_at(*plain, 656))},
      {"picture", &*picture, std::to_string(testing::be32_at(*picture, 738) - 4)},
      {"zero count", &zero_count,
       fmt::format("CorruptInput {{ offset: {}, detail: \"PRG picture stub payload carries a zero picture count\" }}",
                   count_at)},
      {"trailer past U", &many,
       "CorruptInput { offset: 18446744073709551615, detail: \"PRG picture trailer exceeds decoded output\" }"},
      {"empty picture payload", &empty, "CorruptInput { offset: 746, detail: \"empty PRG picture payload\" }"},
  };
  for (const Case& c : cases) {
    const auto got = atomik_picture_prg_unpacked_len(*c.program);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().debug(), c.expect) << c.name;
  }
  // No member: the search's own answer (it waits on the 3.5 texts' store).
  EXPECT_FALSE(atomik_picture_prg_unpacked_len(ByteVec(40, 0)));
  // What the program unpacks to is as long as the accessor says.
  const auto unpacked = depack_atomik_picture_prg(*picture);
  ASSERT_TRUE(unpacked) << unpacked.error().debug();
  EXPECT_EQ(*unpacked, pic.program);

  const auto member = atomik_picture_prg_find_payload(*plain);
  ASSERT_TRUE(member);
  const auto slice = atomik_prg_payload_slice(*plain, *member);
  ASSERT_TRUE(slice) << slice.error().debug();
  EXPECT_EQ(ByteVec(slice->begin(), slice->end()),
            ByteVec(plain->begin() + 664, plain->begin() + 664 + static_cast<std::ptrdiff_t>(member->packed_len)));
  // A member the program does not hold.
  AtomikPrgPayload beyond = *member;
  beyond.packed_len = plain->size();
  const auto outside = atomik_prg_payload_slice(*plain, beyond);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().debug(),
            "CorruptInput { offset: 660, detail: \"Atomik PRG payload exceeds the program\" }");
}

// MINIMAL.PRG and GEMDOS.PRG behind each plain 3.3 loader, GEMDOS.PRG with a
// picture body behind each picture loader, the check program (BSS cleared,
// DATA pointer relocated from an odd table) behind the corrected loader and
// with its code in a picture body behind each picture loader, and damaged
// members the loader must refuse before it starts anything.
TEST(AtomikV33LoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 128u + 32000u);
  const ByteVec body(neo.begin() + 128, neo.end());
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  for (const AtomikV33LoaderRow& l : kAtomikV33LoaderRows) {
    const std::string name(l.source);
    if (l.picture) {
      const AtomikWithPicture w = atomik_with_picture(gemdos, body);
      add("GEMDOS.PRG picture " + name, atomik_pack_behind(l, w.program, w.offsets));
      continue;
    }
    add("MINIMAL.PRG " + name, atomik_pack_behind(l, minimal, {}));
    add("GEMDOS.PRG " + name, atomik_pack_behind(l, gemdos, {}));
  }
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The check program is smaller than the loader: bytes behind its
  // relocation table, which TOS does not load, make it worth packing.
  ByteVec check = hatari_testing::hatari_check_program(scratch, true);
  check.insert(check.end(), minimal.begin(), minimal.end());
  add("check with an odd relocation stream", atomik_pack_behind(kAtomikV33LoaderRows[0], check, {}));
  // The check program's code, DATA and relocations inside a picture body:
  // it runs only when the loader puts the body back into bitplanes.
  ByteVec check_in_body = hatari_testing::hatari_check_program(scratch, true);
  check_in_body.insert(check_in_body.end(), body.begin(), body.end());
  for (const AtomikV33LoaderRow& l : kAtomikV33LoaderRows) {
    if (l.picture) {
      add("check with its code in a picture body " + std::string(l.source), atomik_pack_behind(l, check_in_body, {28}));
    }
  }
  const auto packed = atomik_pack_behind(kAtomikV33LoaderRows[0], minimal, {});
  ASSERT_TRUE(packed);
  ByteVec too_large = *packed;
  put_be32(too_large, 674, 0x00F00000);
  add("unpacked length past the memory", too_large);
  ByteVec past_text = *packed;
  put_be32(past_text, 678, testing::be32_at(past_text, 678) + 0x100000);
  add("stream past the loaded TEXT", past_text);
  ByteVec longer = *packed;
  put_be32(longer, 674, testing::be32_at(longer, 674) + 2);
  add("stream shorter than its U", longer);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
