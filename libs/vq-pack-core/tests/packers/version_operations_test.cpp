// Header predicates and readers of several families, the Delta Force
// Packer's mode and level, and the data operations of versions that reuse
// another version's codec: Gollum 2.80, JAM 1.1 and Automation 2.4.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/automation.hpp"
#include "vq/pack/families/delta.hpp"
#include "vq/pack/families/gollum.hpp"
#include "vq/pack/families/vq.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/gollum.hpp"
#include "vq/pack/packers/header_predicates.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::text;

ByteVec program_with(std::size_t total, std::size_t at, std::string_view magic) {
  ByteVec p(total, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  std::copy(magic.begin(), magic.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
  return p;
}

// Each predicate at its shortest input, one byte shorter, with another
// first word and with one magic byte changed.
TEST(HeaderPredicates, LengthWordAndMagic) {
  using Predicate = std::function<bool(ByteSpan)>;
  const std::string zek("\x01ZEK", 4);
  const std::string golm_alt("\xA0\x00\xA0\x0A", 4);
  struct Case {
    std::string_view name;
    Predicate predicate;
    bool program;
    std::size_t min_len;
    std::size_t at;
    std::string magic;
  };
  const Case cases[] = {
      {"dek", is_dek_header, false, 4, 0, "DEK!"},
      {"speedpak", is_speedpak_prg_header, true, 404, 392, "SP10"},
      {"multipak", is_multipak_prg_header, true, 396, 386, zek},
      {"escape", is_escape_prg_header, true, 326, 318, "ESCP"},
      {"gollum", is_gollum_prg, true, 394, 378, "GOLM"},
      {"gollum, other magic", is_gollum_prg, true, 394, 378, golm_alt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ByteVec good = c.program ? program_with(c.min_len, c.at, c.magic) : bytes(c.magic);
    EXPECT_TRUE(c.predicate(good));
    ByteVec longer = good;
    longer.push_back(0);
    EXPECT_TRUE(c.predicate(longer));
    // One byte short; for a program the magic stays whole inside it.
    EXPECT_FALSE(c.predicate(ByteVec(good.begin(), good.end() - 1)));
    ByteVec other_magic = good;
    other_magic[c.at + 3] ^= 0x20;
    EXPECT_FALSE(c.predicate(other_magic));
    if (c.program) {
      ByteVec other_word = good;
      other_word[1] = 0x1B;
      EXPECT_FALSE(c.predicate(other_word));
    }
  }
  EXPECT_FALSE(is_dek_header(bytes("DEK")));
  EXPECT_FALSE(is_escape_prg_header({}));
}

// The magic is the one Multi-Pak writes and reads: a container the packer
// made is read back with its own fields.
TEST(MultipakHeader, MagicTestAndReader) {
  const ByteVec input = bytes("Multi-Pak packs this, and this, and this.");
  const auto packed = pack_multipak(input, PackMode::data);
  ASSERT_TRUE(packed) << packed.error().debug();
  const MultipakMagicTest found = multipak_magic_test(*packed);
  EXPECT_TRUE(found.present);
  EXPECT_EQ(found.magic, (std::array<std::uint8_t, 4>{0x01, 'Z', 'E', 'K'}));
  const auto header = read_multipak_header(*packed);
  ASSERT_TRUE(header) << header.error().debug();
  EXPECT_EQ(header->magic, found.magic);
  EXPECT_EQ(header->byte4, (*packed)[4]);
  EXPECT_EQ(header->byte5, (*packed)[5]);
  EXPECT_EQ(header->unpacked_len, input.size());

  const ByteVec lob = testing::from_hex("014C4F42 0500 00000010");
  EXPECT_FALSE(multipak_magic_test(lob).present);
  EXPECT_FALSE(multipak_magic_test(testing::from_hex("015A45")).present);
  EXPECT_EQ(read_multipak_header(lob).error(), PackError(pack_errors::MagicMismatch{0}));
  EXPECT_EQ(read_multipak_header(ByteVec(packed->begin(), packed->begin() + 9)).error(),
            PackError(pack_errors::HeaderTooShort{10, 9}));
  const auto ten = read_multipak_header(testing::from_hex("015A454B 0102 A0B0C0D0"));
  ASSERT_TRUE(ten);
  EXPECT_EQ(*ten, (MultipakHeader{{0x01, 'Z', 'E', 'K'}, 1, 2, 0xA0B0C0D0u}));
}

TEST(AutomationLsdHeader, SecondEntryAnswersAsTheFirst) {
  const auto packed = pack_automation_v251(bytes("an LSD container of some forty bytes or so"), 4096);
  ASSERT_TRUE(packed) << packed.error().debug();
  const ByteVec inputs[] = {*packed, ByteVec(packed->begin(), packed->begin() + 11), bytes("LSE!xxxxxxxxxxxx"), {}};
  for (const ByteVec& input : inputs) {
    const auto first = parse_automation_lsd_header(input);
    const auto second = read_automation_lsd_header(input);
    ASSERT_EQ(first.has_value(), second.has_value());
    if (first) {
      EXPECT_EQ(*first, *second);
    }
    if (!first) {
      EXPECT_EQ(first.error(), second.error());
    }
  }
  EXPECT_TRUE(read_automation_lsd_header(*packed));
}

TEST(DeltaOptions, ModeAndLevel) {
  struct Case {
    std::string_view name;
    PackSettings settings;
    DeltaModeLevel expect;
  };
  const Case cases[] = {
      {"delta prg, level 4", {.options = DeltaOptions{PackMode::prg, 4}}, {1, 4}},
      {"delta data, level 1", {.options = DeltaOptions{PackMode::data, 1}}, {0, 1}},
      {"vq level 3", {.options = VqOptions{.level = 3}}, {0, 9}},
      {"vq prg, level 3", {.options = VqOptions{.level = 3, .mode = PackMode::prg}}, {1, 9}},
      {"gollum prg", {.options = GollumOptions{PackMode::prg}}, {1, 9}},
      {"no options", {}, {0, 9}},
  };
  for (const Case& c : cases) {
    const DeltaModeLevel got = delta_options_mode_level(c.settings);
    EXPECT_EQ(got, c.expect) << c.name;
    if (!std::holds_alternative<DeltaOptions>(c.settings.options)) {
      EXPECT_EQ(got.prg != 0, pack_options_prg_mode(c.settings)) << c.name;
    }
  }
}

const PackerVersion& version(std::string_view format) {
  auto found = lookup_packer_version(format);
  EXPECT_TRUE(found) << format;
  return *found->version;
}

TEST(BorrowedCodecs, Gollum280) {
  const PackerVersion& v = version("gollum@2_80");
  const ByteVec data = bytes("Gollum 2.80 writes what 2.81 writes, and reads it too.");
  const auto packed = pack_gollum(data);
  ASSERT_TRUE(packed) << packed.error().debug();
  const auto m = v.identify(*packed);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->version, "2_80");
  EXPECT_EQ(m->unpacked_len, data.size());
  EXPECT_EQ(text(v.depack(*packed)), text(data));
  EXPECT_EQ(text(v.depack_limited(*packed, data.size() - 1)),
            PackError(pack_errors::OutputTooLarge{data.size(), data.size() - 1}).debug());

  ByteVec fifteen = bytes("GOLM");
  fifteen.resize(15, 0);
  EXPECT_EQ(v.identify(fifteen).error(), PackError(pack_errors::HeaderTooShort{16, 15}));
  ByteVec cut(packed->begin(), packed->end() - 1);
  EXPECT_EQ(v.identify(cut).error(), PackError(pack_errors::CorruptInput{cut.size(), "Gollum payload truncated"}));
  EXPECT_EQ(v.identify(bytes("GOLD and sixteen bytes")).error(), PackError(pack_errors::MagicMismatch{0}));

  // A packed program whose header at 378 asks for more than the file holds.
  ByteVec program = program_with(394, 378, "GOLM");
  testing::put_be32(program, 386, 100);
  EXPECT_EQ(v.identify(program).error(), PackError(pack_errors::CorruptInput{16, "Gollum payload truncated"}));
  EXPECT_EQ(v.depack(program).error(), PackError(pack_errors::CorruptInput{16, "Gollum payload truncated"}));
}

TEST(BorrowedCodecs, Jam11LimitIsTheTrailingLength) {
  const PackerVersion& v = version("jam@1_1");
  const ByteVec data = bytes("JAM 1.0 streams end with their unpacked length: this one too.");
  const auto packed = pack_jam_v10(data);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_EQ(testing::be32_at(*packed, packed->size() - 4), data.size());
  EXPECT_EQ(text(v.depack_limited(*packed, data.size())), text(data));
  EXPECT_EQ(v.depack_limited(*packed, data.size() - 1).error(),
            PackError(pack_errors::OutputTooLarge{data.size(), data.size() - 1}));
  EXPECT_EQ(v.depack_limited(ByteVec(11, 0), 100).error(), PackError(pack_errors::HeaderTooShort{12, 11}));
  EXPECT_EQ(v.identify(ByteVec(11, 0)).error(), PackError(pack_errors::HeaderTooShort{12, 11}));
}

TEST(BorrowedCodecs, Automation24PackWithSettings) {
  const PackerVersion& v = version("automation@2.4");
  EXPECT_EQ(v.pack_with_settings(ByteVec(60, 'a'), PackSettings{.max_output = 119}).error(),
            PackError(pack_errors::OutputTooLarge{120, 119}));
  EXPECT_EQ(v.pack_with_settings(ByteVec(10, 'a'), PackSettings{.max_output = 99}).error(),
            PackError(pack_errors::OutputTooLarge{100, 99}));
  // Optimal parsing is refused for the prg container only.
  const PackSettings prg_optimal{.options = AutomationOptions{.mode = PackMode::prg}, .optimal = true};
  EXPECT_EQ(v.pack_with_settings(bytes("abc"), prg_optimal).error(),
            PackError(pack_errors::InvalidOptions{"2.4", "optimal parsing is not supported for this codec / mode"}));
  EXPECT_EQ(v.pack_with_settings(bytes("abc"), PackSettings{.options = AutomationOptions{.mode = PackMode::prg}})
                .error(),
            PackError(pack_errors::PackNotSupported{"automation@2.4"}));

  // With optimal parsing the greedy result is taken only when strictly
  // shorter; either way the container unpacks.
  const auto corpus = ::vq::testing::read_file(::vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  ByteVec text_part = corpus ? ByteVec(corpus->begin(), corpus->begin() + 4000) : ByteVec{};
  const ByteVec inputs[] = {bytes("abcdefgh"), bytes("abababababababababababab"),
                            bytes("the cat sat on the mat; the cat sat on the hat."), text_part};
  for (const ByteVec& input : inputs) {
    if (input.empty()) continue;
    const PackSettings optimal{.options = AutomationOptions{.level = 9}, .optimal = true};
    const PackSettings greedy{.options = AutomationOptions{.level = 9}};
    const auto best = v.pack(input, optimal);
    const auto plain = v.pack(input, greedy);
    ASSERT_TRUE(best && plain);
    const auto chosen = v.pack_with_settings(input, optimal);
    ASSERT_TRUE(chosen) << chosen.error().debug();
    EXPECT_EQ(*chosen, plain->size() < best->size() ? *plain : *best) << input.size();
    EXPECT_EQ(text(v.depack(*chosen)), text(input));
  }
}

}  // namespace
}  // namespace vq::pack
