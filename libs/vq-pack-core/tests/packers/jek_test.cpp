// The JEK program form: the four stored loaders are their sources
// assembled and each pair differs in its index word only, programs packed over them
// are recognised through every patch and refused on any other change, the
// producer picks its stub by version and refuses what its loader cannot
// run, and packed programs run under Hatari as their originals do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/jek.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace jek_tests {
namespace {

using namespace pack_errors;
using testing::text;

std::uint32_t be32_at(const ByteVec& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

ByteVec stub_of(std::string_view variant) {
  const PrgStubRow* row = find_prg_stub("JEK", variant);
  EXPECT_NE(row, nullptr) << variant;
  if (row == nullptr) return {};
  auto stub = prg_stub_template(*row);
  EXPECT_TRUE(stub) << variant << ": " << stub.error().debug();
  return stub ? *stub : ByteVec{};
}

// The stub length a match gives, 0 for none, -1 for an error.
long long matched(ByteSpan data) {
  auto m = jek_prg_match_stub(data);
  if (!m) return -1;
  return m->has_value() ? static_cast<long long>(**m) : 0;
}

// A small GEMDOS program: TEXT of 40 bytes with one relocated longword.
ByteVec small_program() {
  ByteVec p(28 + 40, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, 40);
  for (std::size_t i = 28; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 7) & 0xFF);
  testing::put_be32(p, 28 + 8, 4);
  p.insert(p.end(), {0, 0, 0, 8, 0});
  return p;
}

TEST(JekLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/jek/loaders";
  const std::pair<const char*, const char*> sources[] = {{"corrected_word", "616 1"},
                                                         {"corrected_long", "616 2"},
                                                         {"historical_word", "646 1"},
                                                         {"historical_long", "646 2"}};
  EXPECT_EQ(hatari_testing::loader_source_count(dir), std::size(sources));
  for (const auto& [source, variant] : sources) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(source) + ".s"));
    ASSERT_TRUE(assembled) << source;
    EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(stub_of(variant))))
        << source << ": run scripts/build-loaders after changing the source";
  }
}

// The header, the branch over the slot, the template's slot and the one
// word by which each pair differs; the disassembler reads that word as the
// index of an address computation.
TEST(JekLoaders, LayoutAndTheIndexWord) {
  struct Pair {
    const char* word;
    const char* wide;
    std::size_t size;
    std::size_t index_at;
  };
  const Pair pairs[] = {{"616 1", "616 2", 616, 200}, {"646 1", "646 2", 646, 186}};
  for (const Pair& p : pairs) {
    const ByteVec word = stub_of(p.word);
    const ByteVec wide = stub_of(p.wide);
    ASSERT_EQ(word.size(), p.size);
    ASSERT_EQ(wide.size(), p.size);
    for (const ByteVec* s : {&word, &wide}) {
      EXPECT_EQ((*s)[0], 0x60);
      EXPECT_EQ((*s)[1], 0x1A);
      EXPECT_EQ(be32_at(*s, 2), p.size - 28);
      for (std::size_t i = 6; i < 26; ++i) EXPECT_EQ((*s)[i], 0) << i;
      EXPECT_EQ((*s)[26], 0xFF);
      EXPECT_EQ((*s)[27], 0xFF);
      EXPECT_EQ((*s)[28], 0x60);
      EXPECT_EQ((*s)[29], 0x04);
      EXPECT_EQ(be32_at(*s, 30), 0x12345678u);
    }
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != wide[i]) differ.push_back(i);
    }
    EXPECT_EQ(differ, std::vector<std::size_t>{p.index_at}) << p.word;
    EXPECT_EQ(word[p.index_at], 0x80);
    EXPECT_EQ(wide[p.index_at], 0x88);
    EXPECT_EQ(word[p.index_at + 1], 0x1C);
  }

  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const Pair& p : pairs) {
    const ByteVec word = stub_of(p.word);
    const ByteVec wide = stub_of(p.wide);
    for (const auto& [bytes, index] : {std::pair{&word, "%a0:w"}, {&wide, "%a0:l"}}) {
      const auto bin = scratch / "stub.bin";
      ASSERT_TRUE(::vq::testing::write_file(bin, *bytes));
      const auto out = ::vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                                   ::vq::testing::shell_quote(bin.string()));
      ASSERT_TRUE(out);
      const std::string listing(out->begin(), out->end());
      EXPECT_NE(listing.find(fmt::format("  {:x}:\t49f1 {}", p.index_at - 2, bytes == &word ? "801c" : "881c")),
                std::string::npos)
          << p.word;
      EXPECT_NE(listing.find(fmt::format("lea %a1@(1c,{}),%a4", index)), std::string::npos) << index;
    }
  }
}

// Which stub a version packs behind, that every probe finds it, that the
// patched fields are the only ones left out of the comparison, and the
// producer's refusals.
TEST(JekProgram, StubChoiceRecognitionAndRefusals) {
  const ByteVec program = small_program();
  const JekOptions prg{PackMode::prg, LoaderFlavour::corrected};
  const JekOptions historical{PackMode::prg, LoaderFlavour::historical};
  struct Choice {
    std::string_view version;
    const JekOptions* options;
    std::string_view variant;
  };
  const Choice choices[] = {{"2_3", &prg, "616 2"},        {"2.3", &prg, "616 2"},        {"2_1", &prg, "616 1"},
                            {"1_2d", &prg, "616 1"},       {"2_3", &historical, "646 2"}, {"2.3", &historical, "646 2"},
                            {"2_1", &historical, "646 1"}, {"2_0", &historical, "646 1"}};
  for (const Choice& c : choices) {
    auto packed = pack_jek_prg(program, *c.options, c.version);
    ASSERT_TRUE(packed) << c.version << " " << c.variant << ": " << packed.error().debug();
    const ByteVec stub = stub_of(c.variant);
    ASSERT_GT(packed->size(), stub.size());
    EXPECT_EQ(be32_at(*packed, 2), packed->size() - 28) << c.version;
    EXPECT_EQ(be32_at(*packed, 30), packed->size() - stub.size()) << c.version;
    EXPECT_TRUE(std::equal(stub.begin() + 34, stub.end(), packed->begin() + 34)) << c.version << " " << c.variant;
    EXPECT_EQ(matched(*packed), static_cast<long long>(stub.size())) << c.version;
    for (std::string_view probe : {"jek@1_2d", "jek@2_0", "jek@2_3"}) {
      auto unpacked = unpack_with_format(*packed, probe, {});
      ASSERT_TRUE(unpacked) << c.version << " " << probe << ": " << unpacked.error().debug();
      EXPECT_EQ(*unpacked, program) << c.version << " " << probe;
    }
  }
  auto packed = pack_jek_prg(program, prg, "2_0");
  ASSERT_TRUE(packed);
  const std::size_t len = packed->size();
  EXPECT_EQ(testing::meta_text(identify_jek_prg(*packed, "2_0")),
            fmt::format("2_0 packed {} unpacked {} header 632 prg", len - 632, program.size()));
  // Patched fields: still a JEK program. Any other stub byte, or the magic: not.
  for (std::size_t at : std::vector<std::size_t>{2, 5, 30, 33}) {
    ByteVec b = *packed;
    b[at] ^= 0x11;
    EXPECT_EQ(matched(b), 616) << at;
  }
  for (std::size_t at : std::vector<std::size_t>{1, 6, 27, 29, 34, 200, 615, len - 1}) {
    ByteVec b = *packed;
    b[at] ^= 0x11;
    EXPECT_EQ(matched(b), 0) << at;
  }
  // Exactly 16 bytes behind the stub: recognised, packed length 0.
  ByteVec bare = stub_of("616 1");
  bare.insert(bare.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'J', 'E', 'K', '!'});
  EXPECT_EQ(testing::meta_text(identify_jek_prg(bare, "2_0")), "2_0 packed 0 unpacked 0 header 632 prg");
  ByteVec short_one(bare.begin(), bare.end() - 1);
  EXPECT_EQ(matched(short_one), 0);

  ByteVec big(28 + 40000, 0x4E);
  big[0] = 0x60;
  big[1] = 0x1A;
  testing::put_be32(big, 2, 40000);
  for (std::size_t i = 6; i < 28; ++i) big[i] = 0;
  big.insert(big.end(), {0, 0, 0, 0});
  ByteVec bad_reloc = program;
  bad_reloc[bad_reloc.size() - 2] = 200;  // past TEXT
  struct Refusal {
    const char* what;
    PackResult<ByteVec> got;
    PackError want;
  };
  const Refusal refusals[] = {
      {"no program", pack_jek_prg(testing::bytes("plain text, not a program at all"), prg, "2_0"),
       PackError(InvalidOptions{"jek", "PRG pack requires a GEMDOS executable input"})},
      {"historical word index past 32767", pack_jek_prg(big, historical, "2_0"),
       PackError(PackFailed{"jek 2_0 loader unpacks at most 32767 bytes; version 2_3 packs larger programs"})},
      {"word index past 32767", pack_jek_prg(big, prg, "2_1"),
       PackError(PackFailed{"jek 2_1 loader unpacks at most 32767 bytes; version 2_3 packs larger programs"})},
      {"bad relocations", pack_jek_prg(bad_reloc, prg, "2_0"), check_prg_relocations(bad_reloc).error()},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(text(r.got), text(PackResult<ByteVec>(std::unexpected(r.want)))) << r.what;
  }
  auto wide = pack_jek_prg(big, prg, "2_3");
  ASSERT_TRUE(wide) << wide.error().debug();
  EXPECT_EQ(text(unpack_with_format(*wide, "jek", {})), text(PackResult<ByteVec>(big)));
}

// The stub each accessor gives, the default producer, the loader option
// through the registry, the named depack entries with their limits, and the
// corpus programs back byte for byte through every producer.
TEST(JekProgram, NamedEntriesLimitsAndCorpusRoundTrips) {
  struct StubCase {
    const char* what;
    PackResult<ByteVec> got;
    const char* variant;
  };
  const StubCase stubs[] = {
      {"corrected 2_3", jek_stub_for_version("2_3"), "616 2"},
      {"corrected 2.3", jek_stub_for_version("2.3"), "616 2"},
      {"corrected 2_1", jek_stub_for_version("2_1"), "616 1"},
      {"corrected 1_2d", jek_stub_for_version("1_2d"), "616 1"},
      {"historical 2_3", jek_historical_stub_for_version("2_3"), "646 2"},
      {"historical 2.3", jek_historical_stub_for_version("2.3"), "646 2"},
      {"historical 2_2", jek_historical_stub_for_version("2_2"), "646 1"},
      {"default", jek_default_stub(), "616 1"},
  };
  for (const StubCase& c : stubs) {
    EXPECT_EQ(text(c.got), text(PackResult<ByteVec>(stub_of(c.variant)))) << c.what;
  }

  const ByteVec program = small_program();
  const JekOptions corrected{PackMode::prg, LoaderFlavour::corrected};
  const JekOptions historical{PackMode::prg, LoaderFlavour::historical};
  for (const JekOptions* o : {&corrected, &historical}) {
    EXPECT_EQ(text(pack_jek_prg_default(program, *o)), text(pack_jek_prg(program, *o, "2_0")));
  }
  // The option texts reach the 646-byte long-index loader through the registry.
  const std::string_view texts[] = {"mode=exec", "loader=historical"};
  auto settings = parse_options_for_format("jek@2_3", texts);
  ASSERT_TRUE(settings) << settings.error().debug();
  auto through_registry = pack_with_format("jek@2_3", program, *settings);
  ASSERT_TRUE(through_registry) << through_registry.error().debug();
  EXPECT_EQ(text(*through_registry), text(pack_jek_prg(program, historical, "2_3")));
  EXPECT_EQ(matched(*through_registry), 646);

  auto packed = pack_jek_prg(program, corrected, "2_0");
  ASSERT_TRUE(packed);
  const std::size_t len = packed->size();
  ByteVec huge = *packed;
  testing::put_be32(huge, len - 8, 0xFFFFFFFFu);
  const ByteVec stream = *pack_jek_data(program);
  struct DepackCase {
    const char* what;
    PackResult<ByteVec> got;
    PackResult<ByteVec> want;
  };
  const DepackCase depacks[] = {
      {"whole", depack_jek_prg(*packed), program},
      {"limit of its length", depack_jek_prg_limited(*packed, program.size()), program},
      {"limit one short", depack_jek_prg_limited(*packed, program.size() - 1),
       std::unexpected(PackError(OutputTooLarge{program.size(), program.size() - 1}))},
      {"trailer declaring 4 GiB", depack_jek_prg(huge),
       std::unexpected(PackError(OutputTooLarge{0xFFFFFFFFu, 0x4000000}))},
      {"a bare stream", depack_jek_prg(stream), std::unexpected(PackError(UnknownFormat{}))},
      {"the program itself", depack_jek_prg(program), std::unexpected(PackError(UnknownFormat{}))},
  };
  for (const DepackCase& c : depacks) EXPECT_EQ(text(c.got), text(c.want)) << c.what;

  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const auto& [name, input] : {std::pair{"MINIMAL.PRG", &minimal}, {"GEMDOS.PRG", &gemdos}}) {
    const std::pair<std::string, PackResult<ByteVec>> producers[] = {
        {"default", pack_jek_prg_default(*input, corrected)},
        {"corrected 2_3", pack_jek_prg(*input, corrected, "2_3")},
        {"historical 2_1", pack_jek_prg(*input, historical, "2_1")},
        {"historical 2_3", pack_jek_prg(*input, historical, "2_3")},
    };
    for (const auto& [producer, out] : producers) {
      ASSERT_TRUE(out) << name << " " << producer << ": " << out.error().debug();
      EXPECT_EQ(text(depack_jek_prg(*out)), text(PackResult<ByteVec>(*input))) << name << " " << producer;
      EXPECT_EQ(text(unpack_with_format(*out, std::nullopt, {})), text(PackResult<ByteVec>(*input)))
          << name << " " << producer;
    }
  }
}

// MINIMAL.PRG and GEMDOS.PRG behind all four loaders; the check program
// (BSS cleared, DATA pointer relocated from an odd table) through the
// corrected loader's byte-wise first offset, and refused for the historical
// one by the packer; a payload without "JEK!" is taken as the program it holds; damaged
// payloads must not run.
TEST(JekLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const JekOptions prg{PackMode::prg, LoaderFlavour::corrected};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG word index", pack_jek_prg(minimal, prg, "2_0"));
  add("MINIMAL.PRG long index", pack_jek_prg(minimal, prg, "2_3"));
  add("GEMDOS.PRG word index", pack_jek_prg(gemdos, prg, "2_1"));
  add("GEMDOS.PRG long index", pack_jek_prg(gemdos, prg, "2_3"));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_jek_prg(hatari_testing::hatari_check_program(scratch, false), prg, "2_0"));
  add("check with an odd relocation stream",
      pack_jek_prg(hatari_testing::hatari_check_program(scratch, true), prg, "2_3"));
  // The historical loaders: longword moves, a BSS cleared by longwords, and
  // a relocation stream at an odd address refused rather than read.
  const JekOptions historical{PackMode::prg, LoaderFlavour::historical};
  add("MINIMAL.PRG historical word index", pack_jek_prg(minimal, historical, "2_0"));
  add("MINIMAL.PRG historical long index", pack_jek_prg(minimal, historical, "2_3"));
  add("GEMDOS.PRG historical word index", pack_jek_prg(gemdos, historical, "2_1"));
  add("GEMDOS.PRG historical long index", pack_jek_prg(gemdos, historical, "2_3"));
  add("check without relocations, historical loader",
      pack_jek_prg(hatari_testing::hatari_check_program(scratch, false), historical, "2_0"));
  // The packer refuses that program before its loader would.
  EXPECT_EQ(text(pack_jek_prg(hatari_testing::hatari_check_program(scratch, true), historical, "2_3")),
            PackError(PackFailed{"the historical JEK 2.3 loader fails on a program whose relocation table starts at "
                                 "an odd offset (an odd symbol table); the corrected loader (loader=corrected) runs "
                                 "it"})
                .debug());
  // The stub with MINIMAL.PRG itself as the payload: no "JEK!", no decoding.
  ByteVec as_is = stub_of("616 1");
  ByteVec plain = minimal;
  if (plain.size() % 2 != 0) plain.push_back(0);
  as_is.insert(as_is.end(), plain.begin(), plain.end());
  testing::put_be32(as_is, 2, static_cast<std::uint32_t>(as_is.size() - 28));
  testing::put_be32(as_is, 30, static_cast<std::uint32_t>(plain.size()));
  add("MINIMAL.PRG stored without packing", as_is);
  // An odd payload is not decoded even when it ends in "JEK!": the program
  // file runs as it is, the four bytes behind it unread. Behind the
  // historical loader, also the even payload without "JEK!".
  const auto stored = [&minimal](std::string_view variant, bool odd_with_magic) {
    ByteVec out = stub_of(variant);
    ByteVec file = minimal;
    if (odd_with_magic) file.insert(file.end(), {'J', 'E', 'K', '!'});
    const std::size_t slot = odd_with_magic ? file.size() : (file.size() + 1) & ~std::size_t{1};
    file.resize((file.size() + 1) & ~std::size_t{1}, 0);
    out.insert(out.end(), file.begin(), file.end());
    testing::put_be32(out, 2, static_cast<std::uint32_t>(out.size() - 28));
    testing::put_be32(out, 30, static_cast<std::uint32_t>(slot));
    return out;
  };
  ASSERT_EQ(minimal.size() % 2, 1u) << "the odd case needs MINIMAL.PRG's odd length";
  add("MINIMAL.PRG odd payload ending in JEK!, corrected loader", stored("616 1", true));
  add("MINIMAL.PRG odd payload ending in JEK!, historical loader", stored("646 2", true));
  add("MINIMAL.PRG stored without packing, historical loader", stored("646 1", false));
  auto packed = pack_jek_prg(minimal, prg, "2_0");
  ASSERT_TRUE(packed);
  const std::size_t len = packed->size();
  ByteVec longer = *packed;
  testing::put_be32(longer, len - 8, be32_at(longer, len - 8) + 64);
  add("stream ends before the declared length", longer);
  ByteVec slot = *packed;
  testing::put_be32(slot, 30, be32_at(slot, 30) + 4);
  add("slot past the loaded TEXT", slot);
  ByteVec wide = *packed;
  testing::put_be32(wide, len - 8, 0x9000);
  add("word index past 32767", wide);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace jek_tests
}  // namespace vq::pack
