// The rows of the program-packing families as the registry reaches them:
// every version gates a header that declares more than the caller's limit
// before it decodes anything, the corpus programs packed by the families'
// own program packers come back whole through detection, and the program
// packs a version cannot make are refused by name.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::hits_text;
using testing::put_be32;

constexpr std::uint32_t kDeclared = 0x20000;
constexpr std::uint64_t kLimit = 0x1000;

// The families whose rows this file covers.
constexpr std::string_view kFamilies[] = {
    "ice",   "jam",     "fire",     "atomik",  "automation", "jek",      "lsd",      "superpacker", "zuul",
    "upack", "lha",     "lz4",      "st1",     "sqsh",       "shrink",   "pucrunch", "pampuk",      "quartet",
    "shrinkler", "mcapack", "multipak", "stcrunch", "pov", "terminators", "propack_esd"};

// `size` bytes that begin with `head`, the rest a run no codec reads as a
// short stream.
ByteVec padded(ByteVec head, std::size_t size) {
  ByteVec out = std::move(head);
  for (std::size_t i = out.size(); i < size; ++i) out.push_back(static_cast<std::uint8_t>(0x5A ^ (i * 7)));
  return out;
}

// Magic, then two big-endian words, in a container of `size` bytes.
ByteVec header(std::string_view magic, std::uint32_t a, std::uint32_t b, std::size_t size = 64) {
  ByteVec out = padded(bytes(magic), size);
  put_be32(out, 4, a);
  put_be32(out, 8, b);
  return out;
}

// A stream ended by the unpacked length and a magic (the 8-byte trailers).
ByteVec trailer8(std::string_view magic, std::uint32_t unpacked, std::size_t size = 64) {
  ByteVec out = padded({}, size);
  put_be32(out, size - 8, unpacked);
  std::copy(magic.begin(), magic.end(), out.end() - 4);
  return out;
}

// The 16-byte backward-LZ77 trailer: seed, checksum, unpacked length, magic.
ByteVec trailer16(std::string_view magic, std::uint32_t unpacked, std::size_t size = 64) {
  ByteVec out = padded({}, size);
  std::uint32_t check = 0x12345678;
  for (std::size_t at = 0; at + 16 < size; at += 4) check ^= testing::be32_at(out, at);
  put_be32(out, size - 16, 0x12345678);
  put_be32(out, size - 12, check);
  put_be32(out, size - 8, unpacked);
  std::copy(magic.begin(), magic.end(), out.end() - 4);
  return out;
}

// A level-0 LHA member header with the given method, sizes little-endian.
ByteVec lha_member(std::string_view method, std::uint32_t unpacked) {
  ByteVec out = padded({}, 64);
  out[0] = 22;
  out[1] = 0;
  std::copy(method.begin(), method.end(), out.begin() + 2);
  for (int i = 0; i < 4; ++i) {
    out[7 + i] = static_cast<std::uint8_t>(40u >> (8 * i));
    out[11 + i] = static_cast<std::uint8_t>(unpacked >> (8 * i));
  }
  out[21] = 1;
  out[22] = 'A';
  return out;
}

struct LimitRow {
  std::string_view format;
  ByteVec input;
  std::uint64_t declared;  // the unpacked length identify reads from the header
  // The length the refusal names when it differs: Atomik learns the size of
  // its picture trailer only by decoding, so it refuses by the least data
  // length the header allows (the largest trailer taken off).
  std::optional<std::uint64_t> refused{};
};

std::vector<LimitRow> limit_rows() {
  const ByteVec ice = header("ICE!", 64, kDeclared);
  const ByteVec ice_early = header("Ice!", 64, kDeclared);
  const ByteVec ice_trailer = trailer8("Ice!", kDeclared);
  const ByteVec fire = header("FIRE", 64, kDeclared);
  // The "ATOM" length counts a 2-byte trailer word; a trailer may add
  // 4 x 65535 bytes more.
  constexpr std::uint32_t kAtomDeclared = 0x100000;
  constexpr std::uint64_t kAtomLeast = kAtomDeclared - 4 * 65535;
  const ByteVec atom = header("ATOM", kAtomDeclared + 2, 52);
  // "ATM5" counts its pictures in the stream's last byte instead.
  ByteVec atm5 = header("ATM5", kDeclared, 52);
  atm5[52 + 11] = 0;
  const ByteVec lzh = header("LZH!", kDeclared, 52);
  const ByteVec lsd_member = header("LSD!", kDeclared, 60);
  ByteVec jam10 = padded({}, 64);
  put_be32(jam10, 60, kDeclared);
  ByteVec shrink = padded({}, 64);
  put_be32(shrink, 0, kDeclared);
  ByteVec upack = padded({}, 64);
  put_be32(upack, 0, 64);
  put_be32(upack, 4, kDeclared);
  std::copy_n("LSD1", 4, upack.begin() + 8);
  ByteVec multipak = padded({0x01, 'Z', 'E', 'K', 0x00}, 64);
  put_be32(multipak, 6, kDeclared);
  const ByteVec mcapack = header("Cru_", 0, kDeclared);
  ByteVec propack = padded({}, 64);
  put_be32(propack, 0, 0u - kDeclared);
  put_be32(propack, 4, 56);
  const ByteVec pucrunch = header("PUC!", kDeclared, 48);
  return {
      {"ice@2.40", ice, kDeclared},
      {"ice@2.4", ice, kDeclared},
      {"ice@2.31", ice, kDeclared},
      {"ice@2.34", ice, kDeclared},
      {"ice@2.20", ice_early, kDeclared},
      {"ice@2.11", ice_early, kDeclared},
      {"ice@2.12", ice_early, kDeclared},
      {"ice@2.13", ice_early, kDeclared},
      {"ice@1.13", ice_trailer, kDeclared},
      {"ice@1.0", ice_trailer, kDeclared},
      {"jam@1_0", jam10, kDeclared},
      {"jam@1_1", jam10, kDeclared},
      {"jam@2_1", lzh, kDeclared},
      {"jam@2_3", header("AUTM", kDeclared, 60), kDeclared},
      {"jam@2_4", lzh, kDeclared},
      {"jam@3_0", lzh, kDeclared},
      {"jam@4_0", lzh, kDeclared},
      {"jam@4_0", header("Ice!", 64, kDeclared), kDeclared},
      {"jam@4_0", lsd_member, kDeclared},
      {"fire@1_01", trailer8("Fire", kDeclared), kDeclared},
      {"fire@2_01", fire, kDeclared},
      {"fire@2_04", fire, kDeclared},
      {"atomik@3.1", atom, kAtomDeclared, kAtomLeast},
      {"atomik@3.3", atom, kAtomDeclared, kAtomLeast},
      {"atomik@3.5", atm5, kDeclared},
      {"atomik@3.6", atm5, kDeclared},
      {"automation@5.01", header("AU5!", 64, kDeclared), kDeclared},
      {"automation@2.51", lsd_member, kDeclared},
      {"automation@2.4", lsd_member, kDeclared},
      {"automation@2.3", lsd_member, kDeclared},
      {"jek@1_2d", trailer16("JEK!", kDeclared), kDeclared},
      {"jek@1_3", trailer16("JEK!", kDeclared), kDeclared},
      {"jek@2_0", trailer16("JEK!", kDeclared), kDeclared},
      {"jek@2_1", trailer16("JEK!", kDeclared), kDeclared},
      {"jek@2_2", trailer16("JEK!", kDeclared), kDeclared},
      {"jek@2_3", trailer16("JEK!", kDeclared), kDeclared},
      {"lsd@1_2", trailer16("END!", kDeclared), kDeclared},
      {"lsd@1_5", trailer16("LSD!", kDeclared), kDeclared},
      {"superpacker@3_0", trailer16("SP30", kDeclared), kDeclared},
      {"zuul@1_0", trailer16(std::string_view("\0\0\0\0", 4), kDeclared), kDeclared},
      {"upack@1_0", upack, kDeclared},
      {"lha@1_0", lha_member("-lh0-", kDeclared), kDeclared},
      {"lha@5_0", lha_member("-lh5-", kDeclared), kDeclared},
      {"lz4@1_0", header("LZ41", kDeclared, 52), kDeclared},
      {"st1@1_0", header("ST10", kDeclared, 52), kDeclared},
      {"shrink@1_0", shrink, kDeclared},
      {"pucrunch@1_0", pucrunch, kDeclared},
      {"pampuk@1_0", header("PAMP", kDeclared, 52), kDeclared},
      {"quartet@1_0", header("QPK!", kDeclared, 52), kDeclared},
      {"shrinkler@1_0", header("SH01", kDeclared, 52), kDeclared},
      {"mcapack@1_0", mcapack, kDeclared},
      {"multipak@1_0", multipak, kDeclared},
      {"stcrunch@2_0", header("STCR", kDeclared, 0), kDeclared},
      {"pov@1_3", header("POV1", kDeclared, 0), kDeclared},
      {"propack_esd@1_02", propack, kDeclared},
  };
}

std::string result_text(const PackResult<ByteVec>& r) {
  return r ? fmt::format("{} bytes", r->size()) : r.error().debug();
}

// Whatever the codec behind it, a version that is handed a header declaring
// more than the limit answers OutputTooLarge with the declared length, on
// both depack paths and through the registry, and does so before decoding:
// none of these streams would decode.
TEST(FamilyRows, EveryVersionGatesADeclaredLengthAboveTheLimit) {
  // Versions that cannot take a made header at their word: SQSH has no
  // reader yet, and Terminators believes a program (here one that declares
  // 128 KiB in the last longword of its TEXT) only once a trial decode gives
  // a program, and its decoder is not built yet: both say so.
  ByteVec terminators = padded({0x60, 0x1A}, 28 + 36 + 16);
  put_be32(terminators, 2, 36);
  put_be32(terminators, 28 + 32, kDeclared);
  struct Refusal {
    std::string_view format;
    ByteVec input;
    std::string_view answer;
  };
  const Refusal without_reader[] = {
      {"sqsh@1_0", header("SQSH", kDeclared, 52), "identify_sqsh is not available yet"},
      {"terminators@2_5", terminators, "depack_terminators is not available yet"},
  };
  std::set<std::string> covered;
  for (const LimitRow& row : limit_rows()) {
    covered.insert(std::string(row.format));
    auto resolved = lookup_packer_version(row.format);
    ASSERT_TRUE(resolved) << row.format;
    const PackerVersion& v = *resolved->version;
    auto m = v.identify(row.input);
    ASSERT_TRUE(m) << row.format << ": " << m.error().debug();
    EXPECT_EQ(m->unpacked_len, row.declared) << row.format;
    const std::string expected =
        fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", row.refused.value_or(row.declared), kLimit);
    const UnpackSettings limited{.max_output = kLimit};
    EXPECT_EQ(result_text(v.depack_detected(row.input, limited)), expected) << row.format << " detected";
    EXPECT_EQ(result_text(v.depack_explicit(row.input, limited)), expected) << row.format << " named";
    EXPECT_EQ(result_text(unpack_with_format(row.input, row.format, limited)), expected) << row.format << " chain";
  }
  for (const Refusal& r : without_reader) {
    covered.insert(std::string(r.format));
    auto resolved = lookup_packer_version(r.format);
    ASSERT_TRUE(resolved) << r.format;
    const auto got = resolved->version->depack_explicit(r.input, {.max_output = kLimit});
    ASSERT_FALSE(got) << r.format;
    EXPECT_NE(got.error().debug().find(r.answer), std::string::npos) << r.format << ": " << got.error().debug();
  }
  // A version added to one of these families needs its row here.
  for (std::string_view id : kFamilies) {
    const PackerFamily* family = find_packer_family(id);
    ASSERT_NE(family, nullptr) << id;
    for (const PackerVersion* v : family->versions()) {
      const std::string format = fmt::format("{}@{}", id, v->version_id());
      EXPECT_TRUE(covered.contains(format)) << format << " has no row";
    }
  }
}

PackResult<ByteVec> pack_as(std::string_view format, ByteSpan input, std::vector<std::string_view> texts) {
  auto settings = parse_options_for_format(format, texts);
  if (!settings) return std::unexpected(settings.error());
  return pack_with_format(format, input, *settings);
}

// Every family's answer to the input, in the order detection asks them.
std::string all_hits(ByteSpan input) {
  std::vector<DetectHit> hits;
  for (const PackerFamily* f : packer_registry()) {
    for (DetectHit& h : f->detect(input)) hits.push_back(std::move(h));
  }
  return hits_text(hits);
}

struct ProgramRow {
  std::string_view format;
  std::vector<std::string_view> options;
  std::string_view hits;  // what detection says of the packed program
  std::string_view refusal{};  // set: the pack fails with a message that holds this text
  std::string_view odd_refusal{};  // set: so does the pack of a program of odd length
  // The Atomik loaders pack the program padded to even length, and that is
  // what they give back.
  bool pads_odd = false;
  std::string_view odd_hits{};  // set: what detection says of the packed odd program
};

constexpr std::string_view kNotYet = "is not available yet";

// The corpus's two test programs, packed by each family's own program
// packer through the registry's pack path: detection names the release that
// wrote it and the chain gives the program back byte for byte, detected (as
// `zu-viz --unpack` asks) or named. The program packers whose loaders or
// stubs are still to come say so.
TEST(FamilyRows, OwnProgramsComeBackThroughDetection) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const ProgramRow rows[] = {
      {"ice@2.40", {"mode=prg"}, "ice@2.40 464 0"},
      {"ice@2.40", {"mode=prg", "loader=historical"}, "ice@2.40 442 0"},
      {"ice@2.4", {"mode=prg"}, "ice@2.40 464 0"},
      {"ice@2.34", {"mode=prg"}, "ice@2.40 470 0"},
      {"ice@2.31", {"mode=prg"}, "ice@2.40 470 0"},
      {"ice@2.20", {"mode=prg"}, "ice@2.20 474 0"},
      {"ice@2.11", {"mode=prg"}, "ice@2.11 562 0"},
      {"ice@2.12", {"mode=prg"}, "ice@2.11 562 0"},
      {"ice@2.13", {"mode=prg"}, "ice@2.11 562 0"},
      {"ice@1.13", {"mode=prg"}, "ice@1.13 562 0"},
      {"jam@2_1", {"mode=prg"}, "jam@2_1 736 0"},
      {"jam@3_0", {"mode=prg"}, "jam@3_0 1170 0"},
      {"jam@4_0", {"mode=prg"}, "jam@4_0 1194 0"},
      {"jam@4_0", {"mode=prg", "method=lzw"}, "jam@4_0 544 0"},
      {"jam@4_0", {"mode=prg", "method=v2"}, "jam@4_0 758 0"},
      {"jam@4_0", {"mode=prg", "method=ice"}, "jam@4_0 712 0"},
      {"fire@2_01", {"mode=prg"}, "fire@2_01 610 0; fire@2_04 610 0"},
      {"fire@2_04", {"mode=prg"}, "fire@2_01 610 0; fire@2_04 610 0"},
      {"fire@2_01", {"mode=prg", "loader=preceding"}, "fire@2_01 574 0; fire@2_04 574 0"},
      {"automation@5.01", {"mode=prg"}, "automation@5.01 470 0"},
      {"automation@2.51", {"mode=prg"}, "automation@2.51 844 0"},
      {"automation@2.3", {"mode=prg"}, "automation@2.3 844 0"},
      {"jek@1_2d", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@1_3", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@2_0", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@2_1", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@2_2", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@2_3", {"mode=prg"}, "jek@2_0 616 0"},
      {"jek@2_0", {"mode=prg", "loader=historical"}, "jek@2_0 646 0"},
      {"lsd@1_2", {"mode=prg"}, "lsd@1_2 460 0"},
      {"upack@1_0", {"mode=prg"}, {}, kNotYet},
      {"lz4@1_0", {"mode=prg"}, "lz4@1_0 0 0"},
      {"pampuk@1_0", {"mode=prg"}, "pampuk@1_0 360 0"},
      {"mcapack@1_0", {"mode=prg"}, "mcapack@1_0 0 0"},
      {"multipak@1_0", {"mode=prg"}, "multipak@1_0 0 0"},
      {"stcrunch@2_0", {"mode=prg"}, {}, kNotYet},
      {"pov@1_3", {"mode=prg"}, "pov@1_3 352 0"},
      {"powerpacker@2_0", {"mode=prg"}, "powerpacker@2_0 552 0"},
      {"pmc@1_0", {"mode=prg"}, "pmc@1_0 1150 0"},
      {"pucrunch@1_0", {"mode=prg"}, "pucrunch@1_0 0 0"},
      {"shrinkler@1_0", {"mode=prg"}, "shrinkler@1_0 0 0"},
      {"nrv@2b", {"mode=prg"}, "nrv@2b 0 0"},
      {"nrv@2d", {"mode=prg"}, "nrv@2d 0 0"},
      {"nrv@2e", {"mode=prg"}, "nrv@2e 0 0"},
      {"qpac@3_0", {"mode=prg"}, "qpac@3_0 0 0"},
      {"pack2@2_0", {"mode=prg"}, "pack2@2_0 0 0"},
      {"mpack@1_9", {"mode=prg"}, "mpack@1_9 394 0"},
      // The corrected programs mark the pad byte of an odd program and unpack
      // without it; the historical ones keep the releases' bytes and the pad.
      {"atomik@3.3", {"mode=prg"}, "atomik@3.3 674 0", {}, {}, false},
      {"atomik@3.3", {"mode=prg", "loader=historical"}, "atomik@3.3 568 0", {}, {}, true},
      // MegaPacker's guess finds its magic inside the stream; its decoder
      // turns the guess down, so the chain still answers Atomik.
      {"atomik@3.5", {"mode=prg", "loader=historical"}, "atomik@3.5 656 0; mbpack@1_0 5400 2", {}, {}, true,
       "atomik@3.5 656 0; mbpack@1_0 5186 2"},
      {"atomik@3.5", {"mode=prg"}, "atomik@3.5 762 0", {}, {}, false},
      {"atomik@3.6", {"mode=prg"}, "atomik@3.5 762 0", {}, {}, false},
  };
  for (const ProgramRow& row : rows) {
    for (const auto& [name, program] : {std::pair{"MINIMAL.PRG", &minimal}, std::pair{"GEMDOS.PRG", &gemdos}}) {
      const std::string what = fmt::format("{} {} {}", row.format, fmt::join(row.options, " "), name);
      // One row's failure leaves the other rows to run.
      [&, program = program] {
      auto packed = pack_as(row.format, *program, row.options);
      const std::string_view refusal = !row.odd_refusal.empty() && program->size() % 2 == 1 ? row.odd_refusal
                                                                                            : row.refusal;
      if (!refusal.empty()) {
        ASSERT_FALSE(packed) << what;
        EXPECT_NE(packed.error().message().find(refusal), std::string::npos) << what << ": " << packed.error().debug();
        return;
      }
      ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
      EXPECT_EQ(all_hits(*packed), !row.odd_hits.empty() && program->size() % 2 == 1 ? row.odd_hits : row.hits)
          << what;
      auto m = identify_with_format(row.format, *packed);
      ASSERT_TRUE(m) << what << ": " << m.error().debug();
      EXPECT_TRUE(m->is_program) << what;
      ByteVec original = *program;
      if (row.pads_odd && original.size() % 2 == 1) original.push_back(0);
      EXPECT_EQ(m->unpacked_len, original.size()) << what;
      auto named = unpack_with_format(*packed, row.format, {});
      ASSERT_TRUE(named) << what << ": " << named.error().debug();
      EXPECT_TRUE(*named == original) << what << " named";
      auto detected = unpack_with_format(*packed, std::nullopt, {});
      ASSERT_TRUE(detected) << what << ": " << detected.error().debug();
      EXPECT_TRUE(*detected == original) << what << " detected";
      }();
    }
  }
}

// The packs a version cannot make, refused by name and before any packing:
// by the version itself (its pack with settings), and by the registry's
// pack path, which turns away a version that cannot pack at all by its
// version id before asking it.
TEST(FamilyRows, PacksRefusedByName) {
  const ByteVec input = bytes("any input at all, packed or refused: the refusal comes first");
  struct Case {
    std::string_view format;
    std::vector<std::string_view> options;
    std::string_view own;
    std::string_view registry{};  // empty: the version's own answer
  };
  const Case cases[] = {
      {"ice@1.0", {"mode=prg"}, R"(PackNotSupported { id: "ice" })"},
      {"atomik@3.1", {"mode=prg"}, R"(PackNotSupported { id: "atomik@3.1" })"},
      {"lsd@1_5", {"mode=prg"}, R"(PackNotSupported { id: "lsd@1_5" })"},
      {"lha@1_0", {"method=lh5"}, R"(PackNotSupported { id: "lha@1_0" })"},
      {"jam@2_4", {}, R"(PackNotSupported { id: "jam@2_4" })", R"(PackNotSupported { id: "2_4" })"},
      {"jam@2_3", {}, R"(PackNotSupported { id: "jam@2_3" })", R"(PackNotSupported { id: "2_3" })"},
      {"terminators@2_5", {}, R"(PackNotSupported { id: "terminators" })", R"(PackNotSupported { id: "2_5" })"},
      {"propack_esd@1_02", {}, R"(PackNotSupported { id: "propack_esd" })", R"(PackNotSupported { id: "1_02" })"},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{} {}", c.format, fmt::join(c.options, " "));
    auto settings = parse_options_for_format(c.format, c.options);
    ASSERT_TRUE(settings) << what << ": " << settings.error().debug();
    auto resolved = lookup_packer_version(c.format);
    ASSERT_TRUE(resolved) << what;
    EXPECT_EQ(result_text(resolved->version->pack_with_settings(input, *settings)), c.own) << what;
    EXPECT_EQ(result_text(pack_with_format(c.format, input, *settings)), c.registry.empty() ? c.own : c.registry)
        << what;
  }
  // The option parser refuses these pairs already; the versions refuse them
  // too when the record comes from elsewhere. The preceding Fire loader is a
  // program loader only:
  for (std::string_view format : {"fire@2_01", "fire@2_04", "fire@1_01"}) {
    FireOptions fire{};
    fire.loader = FireLoader::preceding;
    auto resolved = lookup_packer_version(format);
    ASSERT_TRUE(resolved) << format;
    EXPECT_EQ(result_text(resolved->version->pack_with_settings(input, PackSettings{.options = fire})),
              R"(InvalidOptions { id: "fire", detail: "preceding loader requires mode=prg" })")
        << format;
  }
  // and picture mode has no program form.
  for (std::string_view format : {"ice@2.40", "ice@2.34", "ice@2.20", "ice@2.11", "ice@2.12", "ice@2.13"}) {
    IceOptions ice{};
    ice.mode = PackMode::prg;
    ice.picture = true;
    auto resolved = lookup_packer_version(format);
    ASSERT_TRUE(resolved) << format;
    EXPECT_EQ(result_text(resolved->version->pack_with_settings(input, PackSettings{.options = ice})),
              R"(InvalidOptions { id: "ice", detail: "picture_mode is only valid for data mode" })")
        << format;
  }
  auto settings = parse_options_for_format("ice@2.11", std::vector<std::string_view>{"mode=prg", "picture=true"});
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().debug(),
            R"(InvalidOptions { id: "ice", detail: "picture_mode is only valid for data mode" })");
}

}  // namespace
}  // namespace vq::pack
