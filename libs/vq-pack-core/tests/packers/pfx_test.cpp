#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/pfx/prg.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::hits_text;
using testing::loader_sized_block;
using testing::put_be32;
using testing::text;

// A packed program: the loader's header and room, the member behind it,
// and an empty relocation table.
ByteVec pfx_program(std::size_t loader_len, ByteVec member, std::string_view method = "-lz5-") {
  std::copy(method.begin(), method.end(), member.begin() + 2);
  ByteVec prg(loader_len, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, static_cast<std::uint32_t>(loader_len - 28));
  put_be32(prg, 6, static_cast<std::uint32_t>(member.size()));
  prg.insert(prg.end(), member.begin(), member.end());
  prg.insert(prg.end(), 4, 0);
  return prg;
}

// The member under another method id, its checksum made again.
ByteVec with_method(ByteVec member, std::string_view method) {
  std::copy(method.begin(), method.end(), member.begin() + 2);
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < member[0] + 2u; ++i) sum = static_cast<std::uint8_t>(sum + member[i]);
  member[1] = sum;
  return member;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PfxDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::uint64_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      {"one literal", {0x01, 0x41}, 1, "=41"},
      {"bytes after the output are not read", {0x01, 0x41, 0x99, 0x99}, 1, "=41"},
      {"the preset ring holds spaces", {0x00, 0xEE, 0xF0}, 3, "=202020"},
      // The match reads the byte it has just written, over and over.
      {"18 copies of the byte behind", {0x01, 0x41, 0xEE, 0xFF}, 19, "=" + repeat("41", 19)},
      {"a copy cut at the output end", {0x00, 0xEE, 0xFF}, 2, "=2020"},
      {"nothing to decode", {}, 0, "="},
      {"no flag byte", {}, 1, "CorruptInput { offset: 0, detail: \"unexpected end of PFX stream reading control flags\" }"},
      {"no literal", {0x01}, 1, "CorruptInput { offset: 1, detail: \"unexpected end of PFX stream reading literal\" }"},
      {"half a match", {0x00, 0xEE}, 3,
       "CorruptInput { offset: 1, detail: \"unexpected end of PFX stream reading match token\" }"},
      {"a second flag byte due", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9,
       "CorruptInput { offset: 9, detail: \"unexpected end of PFX stream reading control flags\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_pfx(c.stream, c.stream.size(), c.unpacked)), c.expect) << c.name;
}

TEST(PfxHeader, Checks) {
  const ByteVec member = pack_pfx_data(bytes("PFX")).value();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "packed unpacked offset" or the error
  };
  ByteVec lh5 = member;
  std::copy_n("-lh5-", 5, lh5.begin() + 2);
  ByteVec bad_sum = member;
  ++bad_sum[1];
  ByteVec h21 = member;
  h21[0] = 21;
  ByteVec cut = member;
  cut.pop_back();
  const Case cases[] = {
      {"the 2.1 member", member, "4 3 33"},
      {"21 bytes", ByteVec(member.begin(), member.begin() + 21), "HeaderTooShort { need: 22, got: 21 }"},
      {"method -lh5-", lh5, "MagicMismatch { offset: 2 }"},
      {"checksum off by one", bad_sum, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"header length 21", h21, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"stream cut short", cut, "HeaderTooShort { need: 37, got: 36 }"},
  };
  for (const Case& c : cases) {
    auto h = parse_pfx_header(c.input);
    EXPECT_EQ(h ? fmt::format("{} {} {}", h->packed_len, h->unpacked_len, h->data_offset) : h.error().debug(), c.expect)
        << c.name;
  }
}

TEST(PfxEncode, StreamsAndMembers) {
  // The preset spaces already hold the three bytes.
  EXPECT_EQ(text(pack_pfx_lz5(bytes("   "))), "=00EDF0");
  EXPECT_EQ(text(pack_pfx_lz5({})), "=");
  const ByteVec empty = pack_pfx_data({}).value();
  ASSERT_EQ(empty.size(), 33u);
  EXPECT_EQ(std::string(empty.begin() + 22, empty.begin() + 31), "PLAIN.DAT");
  EXPECT_EQ(text(unpack_with_format(empty, "pfx@2_1", UnpackSettings{})), "=");

  ByteVec noise;
  std::uint32_t seed = 99;
  for (int i = 0; i < 9000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(0x20 + (seed >> 16) % 8));  // few byte values: many short matches
  }
  ByteVec far = noise;
  far.insert(far.end(), noise.begin() + 100, noise.begin() + 160);  // just over 4096 back: out of the ring
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"one byte", bytes("x")},
      {"two bytes", bytes("xy")},
      {"spaces then text", bytes("        leading spaces, then text")},
      {"a run", ByteVec(1000, 'r')},
      {"eight values", noise},
      {"a repeat beyond the ring", far},
  };
  for (const Case& c : cases) {
    const ByteVec stream = pack_pfx_lz5(c.input);
    EXPECT_EQ(text(depack_pfx(stream, stream.size(), c.input.size())), text(c.input)) << c.name;
  }
}

TEST(PfxFamily, DetectRules) {
  const ByteVec member = pack_pfx_data(bytes("PFX packs")).value();
  ByteVec longer = member;
  longer.push_back(0);
  ByteVec bad_sum = member;
  --bad_sum[1];
  // "-lz5-" behind both the 584- and the 420-byte loader.
  ByteVec both = pfx_program(584, member);
  std::copy_n("-lz5-", 5, both.begin() + 422);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      {"data member", member, "pfx@2_1 0 0"},
      {"data member with -lz5-", with_method(member, "-lz5-"), "pfx@2_1 0 0"},
      {"data member with -lz4-", with_method(member, "-lz4-"), ""},
      {"one byte more", longer, ""},
      {"checksum off by one", bad_sum, ""},
      {"1.8e program", pfx_program(584, member), "pfx@1_8e 584 0"},
      {"1.6d program", pfx_program(562, member), "pfx@1_6d 562 0"},
      {"1.1 program", pfx_program(420, member), "pfx@1_1 420 0"},
      {"1.2 program", pfx_program(414, member), "pfx@1_2 414 0"},
      {"-lz4- behind the 1.2 loader", pfx_program(414, member, "-lz4-"), "pfx@1_2 414 0"},
      {"-lh0- behind the 1.1 loader", pfx_program(420, member, "-lh0-"), "pfx@1_1 420 0"},
      {"-afx- behind a loader", pfx_program(420, member, "-afx-"), ""},
      {"the longest loader wins", both, "pfx@1_8e 584 0"},
      {"no GEMDOS magic", [&] { ByteVec p = pfx_program(420, member); p[1] = 0x1B; return p; }(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_pfx(c.input)), c.hits) << c.name;
}

TEST(PfxVersions, IdentifyAndDepack) {
  const ByteVec original = bytes("PFX packs this text, and this text again.");
  const ByteVec member = pack_pfx_data(original).value();
  ByteVec longer = member;
  longer.push_back(0);
  ByteVec bad_sum = member;
  ++bad_sum[1];
  ByteVec past_data = pfx_program(414, member);
  put_be32(past_data, 6, static_cast<std::uint32_t>(member.size() - 1));
  const std::string packed = std::to_string(member.size() - 33);
  const std::string n = std::to_string(original.size());
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked offset version program metadata" or the error
  };
  const Case cases[] = {
      {"pfx", member, packed + " " + n + " 33 2_1 0 1"},
      {"pfx@1_1", member, packed + " " + n + " 33 1_1 0 1"},
      {"pfx@2.1", longer, packed + " " + n + " 33 2_1 0 1"},
      {"pfx@2_1", bad_sum, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"pfx@1_2", pfx_program(414, member), packed + " " + n + " 447 1_2 1 0"},
      {"pfx@1.8e", pfx_program(584, member), packed + " " + n + " 617 1_8e 1 0"},
      {"pfx@2_1", pfx_program(414, member),
       "CorruptInput { offset: 0, detail: \"PFX 2.1 does not support PRG mode\" }"},
      {"pfx@1_2", past_data,
       "CorruptInput { offset: 447, detail: \"declared LArc payload exceeds executable text/data\" }"},
      // The 420 test fails on a 1.2 program: read as a bare member it has the wrong method place.
      {"pfx@1_1", pfx_program(414, member), "MagicMismatch { offset: 2 }"},
      // Codings no release's loader has are refused where their id stands.
      {"pfx@1_2", pfx_program(414, member, "-lz4-"),
       "CorruptInput { offset: 416, detail: \"PFX method is not supported\" }"},
      {"pfx@1.1", pfx_program(420, member, "-lh0-"),
       "CorruptInput { offset: 422, detail: \"PFX method is not supported\" }"},
      {"pfx@1_8e", pfx_program(584, member, "-lh0-"),
       "CorruptInput { offset: 586, detail: \"PFX method is not supported\" }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    const std::string got =
        m ? fmt::format("{} {} {} {} {:d} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->version,
                        m->is_program, std::holds_alternative<PfxMetadata>(m->packer_metadata))
          : m.error().debug();
    EXPECT_EQ(got, c.expect) << c.format;
    auto out = unpack_with_format(c.input, c.format, UnpackSettings{});
    EXPECT_EQ(text(out), m ? text(original) : c.expect) << c.format;
  }
  EXPECT_EQ(text(unpack_with_format(member, "pfx@2_1", UnpackSettings{.max_output = 40})),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: 40 }}", original.size()));
}

TEST(PfxVersions, PackRules) {
  const ByteVec data = bytes("PFX packs this text, and this text packs again.");
  const PfxOptions prg{.mode = PackMode::prg};
  struct Case {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string expect;  // empty: a member that unpacks to the input
  };
  const Case cases[] = {
      {"pfx@2_1", data, {}, ""},
      {"pfx@2_1", data, {.options = IceOptions{.mode = PackMode::prg}}, ""},
      {"pfx@2_1", data, {.options = prg}, "PackNotSupported { id: \"pfx@2_1\" }"},
      {"pfx@1_8e", data, {}, "PackNotSupported { id: \"pfx@1_8e\" }"},
      {"pfx@1_6d", data, {.options = PfxOptions{}}, "PackNotSupported { id: \"pfx@1_6d\" }"},
      {"pfx@1_1", data, {.options = prg},
       "InvalidOptions { id: \"pfx\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"pfx@1_2", data, {.optimal = true},
       "InvalidOptions { id: \"1_2\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"pfx@2_1", bytes("0123456789"), {.max_output = 99}, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {"pfx@2_1", bytes("0123456789"), {.max_output = 100}, ""},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, c.input, c.input, c.settings);
    EXPECT_EQ(r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, c.expect.empty()) << c.format;
  }
}

// The corpus has no PFX file: its text goes through the 2.1 member and back.
TEST(PfxVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const auto r = testing::round_trip("pfx@2_1", raw, raw);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  EXPECT_LT(r.packed.size(), raw.size() * 3 / 4);
  EXPECT_EQ(hits_text(detect_pfx(r.packed)), "pfx@2_1 0 0");
}

// The encoder as first described: at each position, every ring position
// from the one behind the write position backwards, each tried by playing
// the decoder's copy through the ring; the first of the longest is kept.
ByteVec reference_lz5(ByteSpan in) {
  std::array<std::uint8_t, 4096> ring;
  ring.fill(0x20);
  std::uint32_t w = 4078;
  ByteVec out;
  std::size_t flag_at = 0;
  int tokens = 0;
  const auto token = [&](bool literal) {
    if (tokens % 8 == 0) {
      flag_at = out.size();
      out.push_back(0);
    }
    if (literal) out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | (1u << (tokens % 8)));
    ++tokens;
  };
  std::size_t p = 0;
  while (p < in.size()) {
    std::size_t best = 0;
    std::uint32_t best_e = 0;
    if (in.size() - p >= 3) {
      const std::size_t cap = std::min<std::size_t>(18, in.size() - p);
      for (std::uint32_t k = 1; k <= 4096 && best < 18; ++k) {
        const std::uint32_t e = (w + 4096 - k) & 0xFFF;
        std::size_t len = 0;
        while (len < cap) {
          // A ring byte the copy has already written holds the input byte
          // copied there.
          const std::uint32_t r = (e + static_cast<std::uint32_t>(len)) & 0xFFF;
          const std::uint32_t written = (r + 4096 - w) & 0xFFF;
          const std::uint8_t b = written < len ? in[p + written] : ring[r];
          if (b != in[p + len]) break;
          ++len;
        }
        if (len > best) {
          best = len;
          best_e = e;
        }
      }
    }
    if (best >= 3) {
      token(false);
      out.push_back(static_cast<std::uint8_t>(best_e & 0xFF));
      out.push_back(static_cast<std::uint8_t>(((best_e >> 8) << 4) | (best - 3)));
    } else {
      best = 1;
      token(true);
      out.push_back(in[p]);
    }
    for (std::size_t k = 0; k < best; ++k) {
      ring[w] = in[p + k];
      w = (w + 1) & 0xFFF;
    }
    p += best;
  }
  return out;
}

TEST(PfxEncode, IndexedSearchGivesTheReferenceTokens) {
  ByteVec at_ring_end = testing::random_bytes(4096 + 40, 256, 5);
  std::copy_n(at_ring_end.begin(), 40, at_ring_end.begin() + 4096);  // exactly 4096 back: still in reach
  ByteVec past_ring_end = testing::random_bytes(4097 + 40, 256, 6);
  std::copy_n(past_ring_end.begin(), 40, past_ring_end.begin() + 4097);  // one byte too far
  ByteVec spaced = bytes("a  b   c    d     e      f       g        h         i          j");
  spaced.insert(spaced.begin(), 30, ' ');
  ByteVec periodic;
  for (int i = 0; i < 500; ++i) periodic.push_back(static_cast<std::uint8_t>("abcab"[i % 5]));
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"empty", {}},
      {"two spaces", bytes("  ")},
      {"spaces of the ring, then words", spaced},
      {"zeros", ByteVec(700, 0)},
      {"a short period", periodic},
      {"four values", testing::random_bytes(5000, 4, 7)},
      {"blocks copied with changes", testing::mutated_copies(3000)},
      {"a copy exactly a ring back", at_ring_end},
      {"a copy one byte past the ring", past_ring_end},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_pfx_lz5(c.input)), text(reference_lz5(c.input))) << c.name;
}

// The lengths go into 32-bit fields: a byte more is refused before anything
// is read.
TEST(PfxEncode, InputBeyondTheLengthFields) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  auto* bytes = static_cast<std::uint8_t*>(region);
  bytes[0] = 0x60;
  bytes[1] = 0x1A;
  const ByteSpan huge(bytes, len);
  const std::string refused = PackError(PackFailed{"pfx input exceeds its 32-bit length field"}).debug();
  EXPECT_EQ(text(pack_pfx_data(huge)), refused);
  EXPECT_EQ(text(pack_pfx_prg(huge, loader_sized_block(420))), refused);
  ::munmap(region, len);
}

TEST(PfxProgram, MemberHeader) {
  struct Case {
    std::string_view name;
    std::uint32_t packed;
    std::uint32_t unpacked;
    std::string_view hex;
  };
  const Case cases[] = {
      {"AUTORUN.PRG", 0x1234, 0x56789A,
       "21652D6C7A352D341200009A785600704C1600200B4155544F52554E2E505247000000"},
      {"", 0, 0, "16672D6C7A352D0000000000000000704C16002000000000"},
      // Cut to twelve bytes; no padding to a fixed field.
      {"ABCDEFGHIJKLMNO", 1, 2, "22C42D6C7A352D0100000002000000704C1600200C4142434445464748494A4B4C000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pfx_member_header(c.name, c.packed, c.unpacked)), "=" + std::string(c.hex)) << c.name;
  }
}

TEST(PfxProgram, StoredLoaderTexts) {
  const auto hex = [](std::size_t n) {
    std::string s = "601A";
    while (s.size() < 2 * n) s += "4e";
    return s.substr(0, 2 * n);
  };
  const auto release = [](std::string_view id) { return *pfx_release(id); };
  struct Case {
    std::string_view release;
    bool historical;
    std::string hex;
    std::string expect;  // the length decoded, or the error
  };
  const Case cases[] = {
      {"1_1", true, hex(420), "420"},
      {"1_1", false, hex(452), "452"},
      {"1_8e", false, hex(616), "616"},
      {"1_1", true, hex(419), "PFX 1.1 stub hex is not STUB_1_1_LEN bytes"},
      {"1_6d", true, hex(594), "PFX 1.6d stub hex is not STUB_1_6D_LEN bytes"},
      {"1_8e", true, "", "PFX 1.8e stub hex is not STUB_1_8E_LEN bytes"},
      // The other loaders are held to their lengths too.
      {"1_2", true, hex(415), "internal: PFX PRG stub has 415 bytes, not 414"},
      {"1_1", false, hex(420), "internal: PFX PRG stub has 420 bytes, not 452"},
      {"1_1", true, "601G" + hex(418), "invalid PFX PRG stub hex"},
      {"1_2", true, hex(414) + "4", "invalid PFX PRG stub hex"},
  };
  for (const Case& c : cases) {
    auto stub = pfx_prg_stub_from_text(release(c.release), c.historical, c.hex);
    const bool decoded = c.expect.find_first_not_of("0123456789") == std::string::npos;
    EXPECT_EQ(stub ? std::to_string(stub->size()) : stub.error().debug(),
              decoded ? c.expect : PackError(PackFailed{c.expect}).debug())
        << c.release << " " << c.expect;
  }
}

// The store gives each release's two loaders; the packer reaches them with
// the loader the options choose, and the release reads its program back
// behind either: at the corrected length or at the historical one.
TEST(PfxProgram, LoaderLookup) {
  const std::string unknown = PackError(PackFailed{"unsupported PFX executable release"}).debug();
  for (const PfxRelease& r : kPfxReleases) {
    const auto historical = pfx_prg_stub(r.id, true);
    const auto corrected = pfx_prg_stub(r.id, false);
    ASSERT_TRUE(historical && corrected) << r.id;
    EXPECT_EQ(historical->size(), r.historical_len) << r.id;
    EXPECT_EQ(corrected->size(), r.corrected_len()) << r.id;
  }
  for (std::string_view id : {"2_1", "1.1", "1_9", ""}) EXPECT_EQ(text(pfx_prg_stub(id, true)), unknown) << id;

  const ByteVec program = minimal_prg(100);
  for (const PfxRelease& r : kPfxReleases) {
    const std::string format = fmt::format("pfx@{}", r.id);
    for (const bool historical : {false, true}) {
      SCOPED_TRACE(fmt::format("{} historical {}", format, historical));
      const PackSettings settings{
          .options = PfxOptions{.mode = PackMode::prg,
                                .loader = historical ? LoaderFlavour::historical : LoaderFlavour::corrected}};
      const auto packed = pack_with_format(format, program, settings);
      ASSERT_TRUE(packed) << packed.error().debug();
      const std::uint64_t at = historical ? r.historical_len : r.corrected_len();
      EXPECT_EQ(pfx_prg_find_payload(*packed, r.historical_len), std::optional<std::uint64_t>(at));
      EXPECT_EQ(hits_text(detect_pfx(*packed)), fmt::format("pfx@{} {} 0", r.id, at));
      EXPECT_EQ(text(unpack_with_format(*packed, format, UnpackSettings{})), text(PackResult<ByteVec>(program)));
    }
  }
  EXPECT_EQ(text(pack_pfx(program, PfxOptions{.mode = PackMode::prg}, "2_1")), unknown);
}

struct PfxLoaderCase {
  std::string_view release;
  bool historical;
  std::string_view source;
};
constexpr PfxLoaderCase kPfxLoaders[] = {
    {"1_1", true, "v1_1_historical"},   {"1_1", false, "v1_1_corrected"},   {"1_2", true, "v1_2_historical"},
    {"1_2", false, "v1_2_corrected"},   {"1_6d", true, "v1_6d_historical"}, {"1_6d", false, "v1_6d_corrected"},
    {"1_8e", true, "v1_8e_historical"}, {"1_8e", false, "v1_8e_corrected"},
};

// Each stored loader is its source assembled, with the header the rows
// give (text length = loader length - 28, prgflags 1, the rest 0) and the
// short branch over its banner first.
TEST(PfxLoader, StoredTextsAreTheirSources) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/pfx/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), std::size(kPfxLoaders));
  for (const PfxLoaderCase& c : kPfxLoaders) {
    SCOPED_TRACE(c.source);
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(c.source) + ".s"));
    ASSERT_TRUE(assembled);
    const auto stored = pfx_prg_stub(c.release, c.historical);
    ASSERT_TRUE(stored) << stored.error().debug();
    EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(stored)) << "run scripts/build-loaders";
    const ByteVec& b = *stored;
    const PfxRelease& r = *pfx_release(c.release);
    ASSERT_EQ(b.size(), c.historical ? r.historical_len : r.corrected_len());
    EXPECT_EQ(be32_at(b, 2), b.size() - 28);
    for (const std::size_t at : {6u, 10u, 14u, 18u}) EXPECT_EQ(be32_at(b, at), 0u) << at;
    EXPECT_EQ(be32_at(b, 22), 1u);
    EXPECT_EQ(b[26] | b[27], 0);
    EXPECT_EQ(b[28], 0x60);  // bra.s over the banner
    const std::string banner(b.begin() + 30, b.begin() + 30 + b[29]);
    EXPECT_TRUE(banner.starts_with("PFX ")) << banner;
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port (the corrected loaders, whose BSS clear and first
// relocation read take any address, with the check programs too); the
// historical loaders run GEMDOS.PRG, whose outputs and files are compared
// with its own run. A member declaring more than memory holds must not run.
TEST(PfxLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec check_plain = hatari_testing::hatari_check_program(scratch, false);
  const ByteVec check_relocated = hatari_testing::hatari_check_program(scratch, true);
  const ByteVec check_odd = hatari_testing::hatari_odd_bss_program(scratch);
  for (const PfxLoaderCase& c : kPfxLoaders) {
    const std::string loader = fmt::format(" {}", c.source);
    const PfxOptions options{.mode = PackMode::prg,
                             .loader = c.historical ? LoaderFlavour::historical : LoaderFlavour::corrected};
    if (c.historical) {
      add("GEMDOS.PRG" + loader, pack_pfx(gemdos, options, c.release));
    } else {
      add("MINIMAL.PRG" + loader, pack_pfx(minimal, options, c.release));
      add("check without relocations" + loader, pack_pfx(check_plain, options, c.release));
      add("check with an odd relocation stream" + loader, pack_pfx(check_relocated, options, c.release));
      add("check with an odd BSS start" + loader, pack_pfx(check_odd, options, c.release));
    }
  }
  auto packed = pack_pfx(minimal, PfxOptions{.mode = PackMode::prg}, "1_2");
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  huge[446 + 13] = 0x10;  // 1 MiB more declared
  add("file too large", huge);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// The historical loaders read the first relocation longword at once and
// clear the BSS in longwords: what they cannot run is refused, the message
// naming the corrected loader.
TEST(PfxProgram, HistoricalLoaderRefusals) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string refused = PackError(PackFailed{
      "the historical PFX 1_6d loader fails on a program whose TEXT and DATA add up to an odd length or whose "
      "relocation table starts at an odd offset; the corrected loader (loader=corrected) runs it"}).debug();
  struct Case {
    std::string_view name;
    ByteVec input;
    bool refused;
  };
  const Case cases[] = {
      {"MINIMAL.PRG", minimal, false},
      {"relocation stream at an odd offset", hatari_testing::hatari_check_program(scratch, true), true},
      {"no relocations", hatari_testing::hatari_check_program(scratch, false), false},
      {"odd TEXT and DATA", hatari_testing::hatari_odd_bss_program(scratch), true},
  };
  const PfxOptions historical{.mode = PackMode::prg, .loader = LoaderFlavour::historical};
  for (const Case& c : cases) {
    const auto packed = pack_pfx(c.input, historical, "1_6d");
    EXPECT_EQ(packed ? "packed" : packed.error().debug(), c.refused ? refused : "packed") << c.name;
    EXPECT_TRUE(pack_pfx(c.input, PfxOptions{.mode = PackMode::prg}, "1_6d")) << c.name;
  }
}

TEST(PfxProgram, PackRefusals) {
  const ByteVec good = minimal_prg(100);
  ByteVec not_program = good;
  not_program[1] = 0x1B;
  ByteVec unterminated = good;
  unterminated.back() = 2;  // a first relocation with no end byte behind it
  const std::string not_gemdos =
      PackError(InvalidOptions{"pfx", "PRG pack requires a GEMDOS executable input"}).debug();
  const std::string short_loader =
      PackError(PackFailed{"PFX PRG stub template is shorter than its GEMDOS header"}).debug();
  struct Case {
    std::string_view name;
    ByteVec loader;
    ByteVec input;
    std::string expect;  // empty: packed
  };
  const Case cases[] = {
      {"no loader", {}, good, short_loader},
      {"a loader of 28 bytes", loader_sized_block(28), good, short_loader},
      {"a loader of 29 bytes", loader_sized_block(29), good, ""},
      {"27 bytes of program", loader_sized_block(420), ByteVec(good.begin(), good.begin() + 27), not_gemdos},
      {"no GEMDOS magic", loader_sized_block(420), not_program, not_gemdos},
      {"relocations without their end", loader_sized_block(420), unterminated,
       PackError(PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug()},
  };
  for (const Case& c : cases) {
    auto out = pack_pfx_prg(c.input, c.loader);
    EXPECT_EQ(out ? "" : out.error().debug(), c.expect) << c.name;
  }
}

// The programs of the emulator tests behind a block of each release's
// loader length: the layout, and the member read back by the release.
TEST(PfxProgram, LayoutAndRoundTrips) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus programs missing";
  ASSERT_EQ(programs.size(), 18u);
  std::set<std::size_t> pads;
  for (const PfxRelease& release : kPfxReleases) {
    const std::size_t l = release.historical_len;
    ByteVec loader = loader_sized_block(l);
    for (std::size_t i = 28; i < l; ++i) loader[i] = static_cast<std::uint8_t>(i * 7);
    for (const auto& p : programs) {
      SCOPED_TRACE(fmt::format("{} behind {} bytes", p.name, l));
      auto out = pack_pfx_prg(p.bytes, loader);
      ASSERT_TRUE(out) << out.error().debug();
      const ByteVec& o = *out;
      const std::uint32_t data = be32_at(o, 6);
      ASSERT_EQ(o.size(), l + data + 4);
      EXPECT_EQ(be32_at(o, 2), l - 28);
      EXPECT_EQ(be32_at(o, 10), 0u);
      EXPECT_EQ(data % 2, 0u);
      EXPECT_TRUE(std::equal(loader.begin() + 28, loader.end(), o.begin() + 28));
      // The member header, then the stream it declares, then the pad.
      EXPECT_EQ(o[l], 33);
      EXPECT_EQ(std::string(o.begin() + l + 21, o.begin() + l + 32), "AUTORUN.PRG");
      std::uint32_t packed = 0;
      for (std::size_t k = 0; k < 4; ++k) packed |= std::uint32_t{o[l + 7 + k]} << (8 * k);
      EXPECT_EQ(data, 35 + packed + (35 + packed) % 2);
      pads.insert(data - 35 - packed);
      EXPECT_EQ(be32_at(o, o.size() - 4), 0u);
      if (data > 35 + packed) {
        EXPECT_EQ(o[l + 35 + packed], 0);
      }
      EXPECT_EQ(hits_text(detect_pfx(o)), fmt::format("pfx@{} {} 0", release.id, l));
      EXPECT_EQ(testing::meta_text(identify_with_format(fmt::format("pfx@{}", release.id), o)),
                fmt::format("{} packed {} unpacked {} header {} prg", release.id, packed, p.bytes.size(), l + 35));
      EXPECT_EQ(text(unpack_with_format(o, fmt::format("pfx@{}", release.id), UnpackSettings{})), text(p.bytes));
    }
  }
  EXPECT_EQ(pads, (std::set<std::size_t>{0, 1}));
}

// A program behind a corrected loader: its member is found behind that
// loader when the program's code past the header is the loader's, and
// behind the historical length otherwise.
TEST(PfxProgram, CorrectedLoaderComparison) {
  const ByteVec input = minimal_prg(300);
  const auto block = [](std::size_t n) {
    ByteVec loader = loader_sized_block(n);
    for (std::size_t i = 28; i < n; ++i) loader[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return loader;
  };
  const ByteVec corrected = block(452);
  const ByteVec with_corrected = pack_pfx_prg(input, corrected).value();
  const ByteVec with_historical = pack_pfx_prg(input, block(420)).value();
  ByteVec code_changed = with_corrected;
  code_changed[451] ^= 1;
  ByteVec header_changed = with_corrected;
  header_changed[27] ^= 1;
  const ByteVec corrected_12 = block(446);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t historical;
    std::optional<ByteVec> corrected;
    std::string expect;
  };
  const Case cases[] = {
      {"corrected loader", with_corrected, 420, corrected, "452"},
      {"corrected loader, none stored", with_corrected, 420, std::nullopt, "none"},
      {"historical loader", with_historical, 420, corrected, "420"},
      {"historical loader, none stored", with_historical, 420, std::nullopt, "420"},
      {"last loader byte changed", code_changed, 420, corrected, "none"},
      {"program header changed", header_changed, 420, corrected, "452"},
      {"cut inside the loader", ByteVec(with_corrected.begin(), with_corrected.begin() + 451), 420, corrected, "none"},
      {"1.2's corrected loader", pack_pfx_prg(input, corrected_12).value(), 414, corrected_12, "446"},
  };
  for (const Case& c : cases) {
    const auto given = c.corrected ? std::optional<ByteSpan>(*c.corrected) : std::nullopt;
    const auto at = pfx_prg_find_payload_with(c.input, c.historical, given);
    EXPECT_EQ(at ? std::to_string(*at) : "none", c.expect) << c.name;
  }
  // Read behind the corrected loader, the member gives the program back.
  auto payload = pfx_prg_extract_payload_with(with_corrected, 420, ByteSpan(corrected));
  ASSERT_TRUE(payload) << payload.error().debug();
  EXPECT_EQ(payload->data_offset, 452u + 35);
  const ByteSpan stream = ByteSpan(with_corrected).subspan(payload->data_offset);
  EXPECT_EQ(text(depack_pfx(stream, payload->packed_len, payload->unpacked_len)), text(input));
  EXPECT_EQ(pfx_prg_extract_payload_with(with_corrected, 420, std::nullopt).error().debug(), "UnknownFormat");
}

}  // namespace
}  // namespace vq::pack
