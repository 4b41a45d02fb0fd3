// The historical loaders of Pack-Ice, Automation 5.01, Bytekiller and JEK
// stop on a program whose TEXT and DATA add up to an odd length (under Hatari
// an address error, or for JEK no output at all), and each on the other
// layouts its longword accesses or its uncleared BSS cannot take: asked for
// such a program, each version with a historical loader refuses it and
// names the loader that runs it, and that loader packs the same program.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/hatari_run.hpp"
#include "vq/pack/packers/family_options.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

// Program mode is set for every family, since a loader has a part only in a packed program. A name
// other than the first three falls through to the JEK options, so a family added to the loops
// below needs its own line here.
PackOptions with_loader(std::string_view family, LoaderFlavour loader) {
  if (family == "ice") return IceOptions{.mode = PackMode::prg, .loader = loader};
  if (family == "automation") return AutomationOptions{.mode = PackMode::prg, .loader = loader};
  if (family == "bytekiller") return BytekillerOptions{.mode = PackMode::prg, .loader = loader};
  return JekOptions{.mode = PackMode::prg, .loader = loader};
}

// Which versions have a historical loader is not asked of the registry but learned from the
// refusals. Versions that pack the program or fail for another reason are skipped, and the list
// compared at the end catches a version that stops refusing or starts to.
TEST(HistoricalLoaders, RefuseAProgramOfOddTextAndData) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto odd = hatari_testing::hatari_with_odd_data(minimal);
  // Confirms that the helper did change the program. An unchanged one would be packed without
  // complaint and the loops would check nothing.
  ASSERT_NE(odd.size(), minimal.size());
  // Collects one line per refusal, in the order of the families below and of each family's
  // versions, so the final comparison is sensitive to registry order too.
  std::string refused;
  for (std::string_view family : {"ice", "automation", "bytekiller", "jek"}) {
    const PackerFamily* f = find_packer_family(family);
    ASSERT_NE(f, nullptr) << family;
    // The two settings differ in the loader alone, so a different outcome for the same program and
    // version can be put down to the loader.
    const PackSettings historical_loader{{}, with_loader(family, LoaderFlavour::historical)};
    const PackSettings corrected_loader{{}, with_loader(family, LoaderFlavour::corrected)};
    for (const PackerVersion* v : f->versions()) {
      const std::string format = fmt::format("{}@{}", family, v->version_id());
      const auto historical = pack_with_format(format, odd, historical_loader);
      // A version that packs the odd program adds no line. That is no failure here, as the
      // comparison at the end decides who has to refuse.
      if (historical) continue;
      const std::string message = historical.error().message();
      if (message.find("the historical") == std::string::npos) continue;  // no program mode, or no such loader
      // Only the end of the message is compared, since its start names a loader that differs by
      // version. That part goes into the list instead.
      EXPECT_TRUE(message.ends_with(
          " loader fails on a program whose TEXT and DATA add up to an odd length; the corrected loader "
          "(loader=corrected) runs it"))
          << message;
      // Keeps the message up to " loader fails", for example "packing failed: the historical
      // Pack-Ice 2.40". The version in the format and the one in the loader's name can differ, so
      // both are recorded.
      refused += fmt::format("{} {}\n", format, message.substr(0, message.find(" loader fails")));
      // The refusal recommends the corrected loader, so that advice is tried on the very same
      // bytes. Success here means that packing works; the packed program is not run.
      const auto corrected = pack_with_format(format, odd, corrected_loader);
      EXPECT_TRUE(corrected) << format << ": " << corrected.error().debug();
      // An even program is what the historical loader was made for.
      const auto even = pack_with_format(format, minimal, historical_loader);
      EXPECT_TRUE(even) << format << ": " << even.error().debug();
    }
  }
  // Each by its own loader's name: 2.2 shipped the loaders of 2.1.
  EXPECT_EQ(refused,
            "ice@2.40 packing failed: the historical Pack-Ice 2.40\n"
            "ice@2.4 packing failed: the historical Pack-Ice 2.4\n"
            "ice@2.11 packing failed: the historical Pack-Ice 2.11\n"
            "ice@2.12 packing failed: the historical Pack-Ice 2.12\n"
            "ice@2.13 packing failed: the historical Pack-Ice 2.13\n"
            "ice@2.20 packing failed: the historical Pack-Ice 2.20\n"
            "ice@2.31 packing failed: the historical Pack-Ice 2.31\n"
            "ice@2.34 packing failed: the historical Pack-Ice 2.34\n"
            "ice@1.13 packing failed: the historical Pack-Ice 1.13\n"
            "automation@5.01 packing failed: the historical Automation 5.01\n"
            "bytekiller@2_0 packing failed: the historical Bytekiller 2.0\n"
            "bytekiller@3_0 packing failed: the historical Bytekiller 3.0\n"
            "jek@1_2d packing failed: the historical JEK 1.2d\n"
            "jek@1_3 packing failed: the historical JEK 1.3\n"
            "jek@2_0 packing failed: the historical JEK 2.0\n"
            "jek@2_1 packing failed: the historical JEK 2.1\n"
            "jek@2_2 packing failed: the historical JEK 2.1\n"
            "jek@2_3 packing failed: the historical JEK 2.3\n");
}

// MINIMAL.PRG (TEXT 6346, DATA 2250, BSS 4138, relocated, no symbols)
// with one field of its layout changed.
ByteVec with_symbols(ByteSpan program, std::uint32_t count) {
  // Puts count bytes of symbols between DATA and the relocation table and leaves the input as it
  // was. The header and the sections it declares must be present, because the insert position is
  // not checked against the size.
  ByteVec out(program.begin(), program.end());
  // The end of DATA, where a symbol table belongs. For MINIMAL.PRG that is 28 + 6346 + 2250 =
  // 8624, so one symbol byte moves the relocation table to the odd offset 8625 and two move it to
  // 8626.
  const std::uint32_t at = 28 + testing::be32_at(out, 2) + testing::be32_at(out, 6);
  out.insert(out.begin() + at, count, std::uint8_t{0x53});
  // The symbol length at offset 14 has to grow with the insertion. Otherwise the new bytes would
  // be taken for the start of the relocation table. Adding to the old value keeps this right for a
  // program that already has symbols.
  testing::put_be32(out, 14, testing::be32_at(out, 14) + count);
  return out;
}

// Unlike the test before, this one keeps TEXT and DATA even and varies BSS, symbols and
// relocations, so each refusal is due to one of those. The reasons differ by family, and the list
// records layout, version and reason together.
TEST(HistoricalLoaders, RefuseEveryLayoutTheirLoadersCannotRun) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  // The layouts below are built from fixed numbers for this program. If the corpus file had
  // another BSS, setting 4139 would no longer be a change of one byte.
  ASSERT_EQ(testing::be32_at(minimal, 10), 4138u);
  ByteVec odd_bss = minimal;
  // BSS takes no room in the file, so changing the header field is enough and the file keeps its
  // length.
  testing::put_be32(odd_bss, 10, 4139);
  // Keeps the header, TEXT and DATA and drops all that follows. Since the program has no symbols,
  // the relocation table would start exactly at this cut.
  ByteVec unrelocated(minimal.begin(), minimal.begin() + 28 + 6346 + 2250);
  // A first longword of zero is how a GEMDOS program says that nothing is to be relocated. The
  // table is thus present but empty.
  unrelocated.insert(unrelocated.end(), 4, std::uint8_t{0});
  // The layout with both faults shows which one is reported: where the odd BSS alone is refused
  // for its BSS, the combination is refused for its relocation table.
  const struct {
    std::string_view name;
    ByteVec program;
  } layouts[] = {
      {"odd BSS", odd_bss},
      {"odd symbols", with_symbols(minimal, 1)},
      {"even symbols", with_symbols(minimal, 2)},
      {"odd symbols and BSS", with_symbols(odd_bss, 1)},
      {"no relocations", unrelocated},
  };
  std::string refused;
  // Layout, then family, then version is also the order of the expected lines, so reordering a
  // loop or the layouts changes the text.
  for (const auto& layout : layouts) {
    for (std::string_view family : {"ice", "automation", "bytekiller", "jek"}) {
      const PackSettings historical_loader{{}, with_loader(family, LoaderFlavour::historical)};
      const PackSettings corrected_loader{{}, with_loader(family, LoaderFlavour::corrected)};
      for (const PackerVersion* v : find_packer_family(family)->versions()) {
        const std::string format = fmt::format("{}@{}", family, v->version_id());
        const auto historical = pack_with_format(format, layout.program, historical_loader);
        // Accepting a layout is normal: the Pack-Ice versions take an even symbol table that the
        // two Bytekiller loaders refuse. Such versions are absent from the list, and the
        // comparison depends on that absence.
        if (historical) continue;
        const std::string message = historical.error().message();
        if (message.find("the historical") == std::string::npos) continue;  // no program mode, or no such loader
        // Finds where the loader's name ends and the reason begins. The searched text is 33
        // characters long, which is the number used below to step over it.
        const std::size_t whose = message.find(" loader fails on a program whose ");
        // Must stop the test when the phrase is missing, because the arithmetic below would
        // otherwise start from npos and wrap around.
        ASSERT_NE(whose, std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("; the corrected loader (loader=corrected) runs it")) << message;
        // Cuts out what stands between "whose " and the first semicolon. From "whose BSS has an
        // odd length; the corrected loader" this leaves "BSS has an odd length". A reason with a
        // semicolon of its own would be cut short here.
        refused += fmt::format("{}: {}: {}\n", layout.name, format,
                               message.substr(whose + 33, message.find(';') - whose - 33));
        // Each refused pair of layout and version is packed again with the corrected loader, so
        // the advice in the message is checked for every reason and not just for odd lengths.
        const auto corrected = pack_with_format(format, layout.program, corrected_loader);
        EXPECT_TRUE(corrected) << format << ": " << corrected.error().debug();
      }
    }
  }
  EXPECT_EQ(refused,
            "odd BSS: ice@2.40: BSS has an odd length\n"
            "odd BSS: ice@2.4: BSS has an odd length\n"
            "odd BSS: ice@2.11: BSS has an odd length\n"
            "odd BSS: ice@2.12: BSS has an odd length\n"
            "odd BSS: ice@2.13: BSS has an odd length\n"
            "odd BSS: ice@2.20: BSS has an odd length\n"
            "odd BSS: ice@2.31: BSS has an odd length\n"
            "odd BSS: ice@2.34: BSS has an odd length\n"
            "odd BSS: ice@1.13: BSS has an odd length\n"
            "odd BSS: automation@5.01: BSS has an odd length\n"
            "odd symbols: ice@2.40: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.4: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.11: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.12: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.13: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.20: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.31: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@2.34: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: ice@1.13: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: automation@5.01: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: bytekiller@2_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: bytekiller@3_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@1_2d: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@1_3: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@2_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@2_1: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@2_2: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols: jek@2_3: relocation table starts at an odd offset (an odd symbol table)\n"
            "even symbols: bytekiller@2_0: symbol table would be left in its BSS\n"
            "even symbols: bytekiller@3_0: symbol table would be left in its BSS\n"
            "odd symbols and BSS: ice@2.40: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.4: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.11: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.12: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.13: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.20: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.31: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@2.34: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: ice@1.13: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: automation@5.01: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: bytekiller@2_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: bytekiller@3_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@1_2d: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@1_3: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@2_0: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@2_1: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@2_2: relocation table starts at an odd offset (an odd symbol table)\n"
            "odd symbols and BSS: jek@2_3: relocation table starts at an odd offset (an odd symbol table)\n"
            "no relocations: bytekiller@2_0: relocation table is empty\n"
            "no relocations: bytekiller@3_0: relocation table is empty\n");
}

}  // namespace
}  // namespace vq::pack
