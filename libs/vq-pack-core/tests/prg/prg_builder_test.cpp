#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/bytes.hpp"
#include "vq/pack/prg.hpp"

#include "tests/prg/prg_test_support.hpp"

namespace vq::pack {
namespace {

using prg_testing::failure_text;
using prg_testing::hex_text;
using prg_testing::outcome;
using prg_testing::prg_file;
using prg_testing::PrgFields;
using testing::from_hex;

const char* const kUnterminatedStream = "PRG self-extractor requires a 0x00-terminated relocation table";

// A 40-byte stub: a header whose lengths are stale, as stored stubs may
// carry them, then 12 bytes of loader ending in two parameter longwords.
std::vector<std::uint8_t> small_stub(std::uint16_t absflag = 0) {
  return prg_file({.text_len = 0x999, .data_len = 0x777, .bss_len = 0x30, .prgflags = 5, .absflag = absflag},
                  from_hex("4E714E71 AAAAAAAA BBBBBBBB"));
}

// A program of `text` bytes with this BSS and an empty relocation stream.
std::vector<std::uint8_t> program_with_bss(std::uint32_t text, std::uint32_t bss) {
  auto body = std::vector<std::uint8_t>(text, 0x4E);
  body.insert(body.end(), 4, 0);
  return prg_file({.text_len = text, .bss_len = bss}, body);
}

TEST(PrgBuilder, StubTemplateIsChecked) {
  const auto payload = from_hex("0102");
  std::vector<std::uint8_t> short_stub(27, 0);
  short_stub[0] = 0x60;
  short_stub[1] = 0x1A;
  auto wrong_magic = small_stub();
  wrong_magic[1] = 0x1B;
  for (const auto& stub : {short_stub, wrong_magic}) {
    EXPECT_EQ(outcome(build_prg_from_stub(stub, payload, std::nullopt, std::nullopt)),
              "invalid PRG decompressor stub template");
  }
}

TEST(PrgBuilder, LayoutOfTheBuiltFile) {
  const auto stub = small_stub();
  const std::size_t L = stub.size();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    const char* tail;  // everything after the stub's TEXT, in hexadecimal
    std::uint32_t data_len;
  };
  const Case cases[] = {
      {"odd payload", from_hex("0102030405"), "0102030405" "00" "00000000", 6},
      {"even payload", from_hex("0102"), "0102" "00000000", 2},
      {"empty payload", {}, "00000000", 0},
  };
  for (const Case& c : cases) {
    const auto built = build_prg_from_stub(stub, c.payload, std::nullopt, std::nullopt);
    ASSERT_TRUE(built) << c.name << ": " << failure_text(built.error());
    EXPECT_EQ(hex_text(std::span(*built).subspan(L)), c.tail) << c.name;
    const auto img = parse_prg(*built);
    ASSERT_TRUE(img) << c.name << ": " << failure_text(img.error());
    EXPECT_EQ(img->header.text_len, L - 28) << c.name;
    EXPECT_EQ(img->header.data_len, c.data_len) << c.name;
    // What the stub's header says besides the two lengths is kept.
    EXPECT_EQ(img->header.bss_len, 0x30u) << c.name;
    EXPECT_EQ(img->header.prgflags, 5u) << c.name;
    EXPECT_EQ(hex_text(img->text), "4E714E71AAAAAAAABBBBBBBB") << c.name;
    const auto list = prg_relocation_offsets(*img);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty()) << c.name;
    EXPECT_EQ(outcome(check_prg_relocations(*built)), "ok") << c.name;
  }
  const auto abs = build_prg_from_stub(small_stub(0xFFFF), {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(abs);
  EXPECT_EQ(parse_prg(*abs)->header.absflag, 0xFFFF);
}

TEST(PrgBuilder, Patches) {
  const auto stub = small_stub();
  const std::uint64_t L = stub.size();
  const auto payload = from_hex("01");
  struct Case {
    const char* name;
    std::optional<PrgPatch> first;
    std::optional<PrgPatch> second;
    const char* text;  // the TEXT as built, or the failure
  };
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt, "4E714E71AAAAAAAABBBBBBBB"},
      {"last longword", PrgPatch{L - 4, 0x11223344}, std::nullopt, "4E714E71AAAAAAAA11223344"},
      {"both", PrgPatch{L - 8, 1}, PrgPatch{L - 4, 2}, "4E714E710000000100000002"},
      {"the second wins", PrgPatch{L - 6, 0x11111111}, PrgPatch{L - 4, 0x22222222}, "4E714E71AAAA111122222222"},
      {"one byte past", PrgPatch{L - 3, 0}, std::nullopt, "PRG patch offset outside stub"},
      {"second past", PrgPatch{L - 4, 0}, PrgPatch{L, 0}, "PRG patch offset outside stub"},
      {"sum overflows", PrgPatch{~std::uint64_t{0} - 1, 0}, std::nullopt, "PRG patch offset outside stub"},
  };
  for (const Case& c : cases) {
    const auto built = build_prg_from_stub(stub, payload, c.first, c.second);
    EXPECT_EQ(built ? hex_text(std::span(*built).subspan(28, L - 28)) : failure_text(built.error()), c.text) << c.name;
  }
  const auto one = build_prg_with_patch(stub, payload, PrgPatch{L - 4, 7});
  const auto two = build_prg_with_patches(stub, payload, PrgPatch{L - 8, 6}, PrgPatch{L - 4, 7});
  ASSERT_TRUE(one && two);
  EXPECT_EQ(hex_text(std::span(*one).subspan(L - 8, 8)), "AAAAAAAA00000007");
  EXPECT_EQ(hex_text(std::span(*two).subspan(L - 8, 8)), "0000000600000007");
}

TEST(PrgBuilder, SizeMeasures) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    const char* bss;
    const char* footprint;
  };
  const auto unterminated = prg_file({.text_len = 4}, from_hex("00000000 00000002 02"));
  const Case cases[] = {
      {"100 bytes, odd BSS", program_with_bss(68, 0x11), "18", "118"},
      {"even BSS", program_with_bss(68, 0x20), "32", "132"},
      {"no BSS", program_with_bss(4, 0), "0", "36"},
      {"shorter than a header", std::vector<std::uint8_t>(20, 0x60), "0", "20"},
      {"empty", {}, "0", "0"},
      {"largest even BSS", program_with_bss(0, 0xFFFFFFFE), "4294967294",
       "PRG file plus BSS placement exceeds the address space"},
      {"BSS of 0xFFFFFFFF", program_with_bss(0, 0xFFFFFFFF), "PRG BSS word alignment exceeds the address space",
       "PRG BSS word alignment exceeds the address space"},
      {"TEXT+BSS carry", program_with_bss(4, 0xFFFFFFFE), "PRG loaded segments exceed the address space",
       "PRG loaded segments exceed the address space"},
      {"unterminated stream", unterminated, kUnterminatedStream, kUnterminatedStream},
      {"truncated program", prg_file({.text_len = 8}), "PRG truncated: payload shorter than header declared",
       "PRG truncated: payload shorter than header declared"},
  };
  for (const Case& c : cases) {
    const auto bss = prg_bss_aligned(c.input);
    const auto fp = prg_load_footprint(c.input);
    EXPECT_EQ(bss ? std::to_string(*bss) : failure_text(bss.error()), c.bss) << c.name;
    EXPECT_EQ(fp ? std::to_string(*fp) : failure_text(fp.error()), c.footprint) << c.name;
  }
}

TEST(PrgBuilder, SlackForm) {
  const auto stub = small_stub();
  const std::uint64_t L = stub.size();
  const auto payload = from_hex("ABCDEF");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    const char* expected;  // "bss_len length-word", or the failure
  };
  const Case cases[] = {
      {"no BSS", program_with_bss(4, 0), "1024 36"},
      {"odd BSS", program_with_bss(4, 3), "1028 36"},
      {"shorter than a header", std::vector<std::uint8_t>(20, 0), "1024 20"},
      {"BSS up to the slack", program_with_bss(4, 0xFFFFFBFF - 36 - 1), "4294967258 36"},
      {"BSS past the slack", program_with_bss(4, 0xFFFFFBFF - 36 + 1),
       "PRG file plus BSS and loader slack exceeds the address space"},
      {"BSS of 0xFFFFFFFF", program_with_bss(0, 0xFFFFFFFF), "PRG BSS word alignment exceeds the address space"},
      {"unterminated stream", prg_file({.text_len = 4}, from_hex("00000000 00000002 02")), kUnterminatedStream},
  };
  for (const Case& c : cases) {
    const auto built = build_prg_from_stub_with_bss(stub, payload, L - 4, c.input);
    if (!built) {
      EXPECT_EQ(failure_text(built.error()), c.expected) << c.name;
      continue;
    }
    const auto img = parse_prg(*built);
    ASSERT_TRUE(img) << c.name;
    const std::string got = std::to_string(img->header.bss_len) + " " +
                            std::to_string(*bytes_read_be_u32(*built, L - 4));
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(img->header.data_len, 4u) << c.name;
  }
  // The stub's own faults come after the input's.
  std::vector<std::uint8_t> bad_stub(27, 0);
  EXPECT_EQ(outcome(build_prg_from_stub_with_bss(bad_stub, payload, 0, program_with_bss(4, 0))),
            "invalid PRG decompressor stub template");
  EXPECT_EQ(outcome(build_prg_from_stub_with_bss(stub, payload, L - 3, program_with_bss(4, 0))),
            "PRG patch offset outside stub");
}

// Sizes at the 4 GiB edges, from address space that is reserved but never
// touched beyond its first page.
class PrgBuilderHuge : public ::testing::Test {
 protected:
  static constexpr std::size_t kLen = (std::size_t{1} << 32) + 64;
  void SetUp() override {
    void* p = mmap(nullptr, kLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    base_ = static_cast<std::uint8_t*>(p);
  }
  void TearDown() override {
    if (base_ != nullptr) munmap(base_, kLen);
  }
  std::span<const std::uint8_t> bytes(std::size_t n) const { return {base_, n}; }
  std::uint8_t* base_ = nullptr;
};

TEST_F(PrgBuilderHuge, AddressSpaceLimits) {
  base_[0] = 0x60;
  base_[1] = 0x1A;
  const auto stub = small_stub();
  const std::size_t L = stub.size();
  struct Case {
    const char* name;
    std::span<const std::uint8_t> stub;
    std::size_t payload;
    const char* expected;
  };
  const Case cases[] = {
      {"stub text past 32 bits", bytes(0xFFFFFFFFull + 29), 0, "PRG stub exceeds the address space"},
      {"payload past padding", stub, 0xFFFFFFFF, "PRG packed payload alignment exceeds the address space"},
      {"container at 4 GiB", stub, 0xFFFFFFFC - L, "PRG container exceeds the address space"},
      {"odd payload padded to 4 GiB", stub, 0xFFFFFFFB - L, "PRG container exceeds the address space"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(build_prg_from_stub(c.stub, bytes(c.payload), std::nullopt, std::nullopt)), c.expected)
        << c.name;
  }
  // The huge inputs are programs with zero lengths whose relocation stream
  // is 00 00 00 00 followed by zeros.
  EXPECT_EQ(outcome(prg_load_footprint(bytes(0x100000000ull))),
            "PRG file plus BSS placement exceeds the address space");
  EXPECT_EQ(outcome(prg_load_footprint(bytes(0xFFFFFFFFull))), "ok");
  EXPECT_EQ(outcome(build_prg_from_stub_with_bss(stub, {}, L - 4, bytes(0xFFFFFC00ull))),
            "PRG file plus BSS and loader slack exceeds the address space");
  base_[13] = 2;  // bss_len 2
  EXPECT_EQ(outcome(prg_load_footprint(bytes(0xFFFFFFFEull))),
            "PRG file plus BSS placement exceeds the address space");
}

}  // namespace
}  // namespace vq::pack
