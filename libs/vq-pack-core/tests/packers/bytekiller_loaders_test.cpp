#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "packers/bytekiller/loader_texts.hpp"
#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;

std::string bk_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

// The six loaders: their sources, stored texts, lengths, where the
// container length goes, and how they start.
struct BkLoader {
  const char* source;
  std::string_view (*text)();
  const char* packer;  // whose decode error the text is read with
  std::size_t size;
  std::uint64_t field;
  const char* head;  // the first bytes, the zero length field included
};
const BkLoader kBkLoaders[] = {
    {"historical_2_0", &bytekiller_historical_v20_text, "Bytekiller", 398, 10, "48E7FF1E47FA0188263C0000000049FA"},
    {"earlier_2_0", &bytekiller_earlier_v20_text, "Bytekiller", 424, 10, "48E7FF1E47FA01A2263C0000000049FA"},
    {"corrected_2_0", &bytekiller_corrected_v20_text, "Bytekiller", 436, 10, "48E7FF1E47FA01AE263C0000000049FA"},
    {"historical_3_0", &bytekiller_historical_v30_text, "Bytekiller 3.0", 388, 22,
     "48E7FF1E42A73F3C00204E412F40000247FA0172263C00000000"},
    {"earlier_3_0", &bytekiller_earlier_v30_text, "Bytekiller 3.0", 414, 22,
     "48E7FF1E42A73F3C00204E412F40000247FA018C263C00000000"},
    {"corrected_3_0", &bytekiller_corrected_v30_text, "Bytekiller 3.0", 426, 22,
     "48E7FF1E42A73F3C00204E412F40000247FA0198263C00000000"},
    // The 2.0r template is a whole header and TEXT; its DATA length is the
    // container's.
    {"jpm_2_0r", &bytekiller_jpm_v20r_text, "Bytekiller", 392, 6, "601A0000016C"},
};

ByteVec bk_loader_bytes(const BkLoader& l) {
  auto bytes = decode_prg_stub_hex(l.packer, l.text());
  EXPECT_TRUE(bytes) << l.source;
  return bytes ? *bytes : ByteVec{};
}

const std::filesystem::path kBkLoaderDir =
    ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/bytekiller/loaders";

// A stored text is what its source assembles to, byte for byte.
TEST(BytekillerLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  EXPECT_EQ(hatari_testing::loader_source_count(kBkLoaderDir), std::size(kBkLoaders)) << "a loader source without its row here";
  for (const BkLoader& l : kBkLoaders) {
    const auto src = kBkLoaderDir / (std::string(l.source) + ".s");
    const auto assembled = hatari_testing::assemble_loader_source(scratch, src);
    ASSERT_TRUE(assembled) << l.source;
    EXPECT_EQ(bk_hex(*assembled), bk_hex(bk_loader_bytes(l)))
        << l.source << ": run scripts/build-loaders after changing the source";
  }
}

TEST(BytekillerLoaders, LengthsFieldsAndTellingBytes) {
  for (const BkLoader& l : kBkLoaders) {
    const ByteVec b = bk_loader_bytes(l);
    EXPECT_EQ(b.size(), l.size) << l.source;
    EXPECT_TRUE(bk_hex(b).starts_with(l.head)) << l.source << ": " << bk_hex(b).substr(0, 52);
  }
  struct Entry {
    const char* version;
    std::size_t size;
    std::uint64_t field;
  };
  for (const Entry e : {Entry{"2_0", 436, 10}, Entry{"3_0", 426, 22}}) {
    const auto loader = bytekiller_corrected_loader(e.version);
    ASSERT_TRUE(loader) << e.version;
    EXPECT_EQ(loader->bytes.size(), e.size);
    EXPECT_EQ(loader->length_field, e.field);
    EXPECT_EQ(bytekiller_corrected_loader_bytes(e.version).value_or(ByteVec{}), loader->bytes);
  }
  const auto other = bytekiller_corrected_loader("2_0r");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), PackError(pack_errors::PackFailed{"unsupported Bytekiller executable loader version"}));

  // The stub store serves the historical loaders with a header in front.
  for (const auto& [packer, size] : {std::pair{"Bytekiller", 398u}, std::pair{"Bytekiller 3.0", 388u}}) {
    const PrgStubRow* row = find_prg_stub(packer);
    ASSERT_NE(row, nullptr);
    const auto stub = prg_stub_template(*row);
    ASSERT_TRUE(stub) << packer;
    ASSERT_EQ(stub->size(), 28u + size) << packer;
    EXPECT_EQ(bk_hex(std::span(*stub).first(4)), "601A0000");
    EXPECT_EQ(bk_hex(std::span(*stub).subspan(28, 4)), "48E7FF1E");
  }
}

// The programs of the two layouts, put together here until the program
// packers are built.
ByteVec bk_with_length(ByteVec loader, std::uint64_t field, std::uint32_t n) {
  testing::put_be32(loader, field, n);
  return loader;
}

ByteVec bk_historical_program(ByteSpan input, const BkLoader& l, ByteSpan container) {
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  std::copy(input.begin() + 2, input.begin() + 14, out.begin() + 2);
  out[26] = out[27] = 0xFF;
  const auto loader = bk_with_length(bk_loader_bytes(l), l.field, static_cast<std::uint32_t>(container.size()));
  out.insert(out.end(), loader.begin(), loader.end());
  out.insert(out.end(), container.begin(), container.end());
  out.push_back(0);
  return out;
}

ByteVec bk_corrected_program(ByteSpan input, const BkLoader& l, ByteSpan container) {
  ByteVec out(28, 0);
  const auto loader = bk_with_length(bk_loader_bytes(l), l.field, static_cast<std::uint32_t>(container.size()));
  out.insert(out.end(), loader.begin(), loader.end());
  out.insert(out.end(), container.begin(), container.end());
  out.push_back(0);
  if (out.size() % 2 == 1) out.push_back(0);
  const auto h = parse_prg_header(input);
  EXPECT_TRUE(h);
  const std::uint64_t text = out.size() - 28;
  const std::uint64_t footprint =
      std::max<std::uint64_t>(input.size() - 28, std::uint64_t{h->text_len} + h->data_len + h->bss_len);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, static_cast<std::uint32_t>(text));
  testing::put_be32(out, 10, static_cast<std::uint32_t>(footprint > text ? footprint - text : 0));
  out[26] = out[27] = 0xFF;
  return out;
}

ByteVec bk_program(ByteSpan input, const BkLoader& l, ByteSpan container) {
  return std::string_view(l.source).starts_with("historical") ? bk_historical_program(input, l, container)
                                                              : bk_corrected_program(input, l, container);
}

const BkLoader& bk_loader(std::string_view source) {
  return *std::find_if(std::begin(kBkLoaders), std::end(kBkLoaders),
                       [&](const BkLoader& l) { return l.source == source; });
}

// Programs built with each loader are found again, at the container offset
// of their layout, and unpack to the program that was packed.
TEST(BytekillerLoaders, BuiltProgramsAreFoundAgain) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(sleep, "hatari-tests/autostart/4s_sleep.prg");
  struct Case {
    const char* loader;
    const ByteVec* input;
    std::uint64_t start;
  };
  const Case cases[] = {
      {"historical_2_0", &minimal, 426}, {"earlier_2_0", &minimal, 452}, {"corrected_2_0", &minimal, 464},
      {"historical_3_0", &gemdos, 416},  {"earlier_3_0", &gemdos, 442},  {"corrected_3_0", &gemdos, 454},
      {"historical_2_0", &sleep, 426},   {"corrected_2_0", &sleep, 464}, {"historical_3_0", &sleep, 416},
      {"corrected_3_0", &sleep, 454},
  };
  for (const Case& c : cases) {
    const auto container = pack_bytekiller(*c.input);
    ASSERT_TRUE(container);
    const ByteVec program = bk_program(*c.input, bk_loader(c.loader), *container);
    const bool v20 = std::string_view(c.loader).ends_with("2_0");
    const auto span = v20 ? bytekiller_prg_find_payload_v20(program) : bytekiller_prg_find_payload_v30(program);
    ASSERT_TRUE(span) << c.loader;
    EXPECT_EQ(span->start, c.start) << c.loader;
    EXPECT_EQ(span->end, c.start + container->size()) << c.loader;
    const auto unpacked = v20 ? depack_bytekiller_prg_v20(program) : depack_bytekiller_prg_v30(program);
    ASSERT_TRUE(unpacked) << c.loader;
    EXPECT_TRUE(*unpacked == *c.input) << c.loader;
    // The other version's loaders do not take it.
    EXPECT_FALSE(v20 ? is_bytekiller_prg_v30(program) : is_bytekiller_prg_v20(program)) << c.loader;

    // A corrected program whose loader differs in one byte is not found
    // behind a corrected loader.
    if (std::string_view(c.loader).starts_with("corrected")) {
      ByteVec changed = program;
      changed[28 + 40] ^= 0x01;
      EXPECT_FALSE(match_bytekiller_corrected_loader(changed, v20 ? "2_0" : "3_0")) << c.loader;
      EXPECT_TRUE(match_bytekiller_corrected_loader(program, v20 ? "2_0" : "3_0")) << c.loader;
      EXPECT_FALSE(match_bytekiller_corrected_loader(program, v20 ? "3_0" : "2_0")) << c.loader;
    }
  }
}

// Each loader, packed around a real program and run under Hatari, makes the
// program do what it does unpacked: MINIMAL.PRG writes "success" to MIDI and
// copies TEXT to the printer and the serial port; GEMDOS.PRG's outputs and
// the files it leaves are compared with its own unpacked run. The loaders
// the packers write are packed by them (the 2.0r template too); the earlier
// revisions, which nothing writes, are laid out here. The corrected loaders
// also run the check program: no relocations, a BSS to clear, and a
// relocation stream at an odd address (where the historical and the earlier
// loaders fail), and so does the 2.0r loader. A 2.0r program whose
// container lost its magic must stop before it runs anything.
TEST(BytekillerLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec plain = hatari_testing::hatari_check_program(scratch, false);
  const ByteVec reloc = hatari_testing::hatari_check_program(scratch, true);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const char* what, const ByteVec& input, const char* loader) {
    const std::string_view l = loader;
    PackResult<ByteVec> packed = std::unexpected(PackError(pack_errors::UnknownFormat{}));
    if (l.starts_with("earlier")) {
      const auto container = pack_bytekiller(input);
      ASSERT_TRUE(container) << what;
      packed = bk_program(input, bk_loader(loader), *container);
    } else {
      packed = bytekiller_prg_repair(input, l.starts_with("historical") ? LoaderFlavour::historical
                                                                        : LoaderFlavour::corrected,
                                     l.ends_with("2_0") ? "2_0" : "3_0");
    }
    ASSERT_TRUE(packed) << what << " " << loader << ": " << packed.error().debug();
    runs.push_back({std::string(what) + " " + loader, *packed});
  };
  for (const char* l : {"historical_2_0", "earlier_2_0", "corrected_2_0"}) add("MINIMAL.PRG", minimal, l);
  for (const char* l : {"historical_3_0", "earlier_3_0", "corrected_3_0"}) add("GEMDOS.PRG", gemdos, l);
  for (const char* l : {"corrected_2_0", "corrected_3_0"}) {
    add("check without relocations", plain, l);
    add("check with an odd relocation stream", reloc, l);
  }
  // The check programs are too small to shrink: zeros after their streams'
  // end bytes, which no loader reads, let them.
  const auto padded = [](ByteVec b) {
    b.insert(b.end(), 1024, 0);
    return b;
  };
  const ByteVec plain_padded = padded(plain);
  const ByteVec reloc_padded = padded(reloc);
  using Input = std::pair<const char*, const ByteVec*>;
  for (const auto& [what, input] : {Input{"MINIMAL.PRG", &minimal}, Input{"check without relocations", &plain_padded},
                                    Input{"check with an odd relocation stream", &reloc_padded},
                                    Input{"GEMDOS.PRG", &gemdos}}) {
    const auto packed = pack_bytekiller_prg_v20r(*input, BytekillerCompression::max);
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({std::string(what) + " jpm_2_0r", *packed});
  }
  ByteVec no_magic = runs.back().program;
  no_magic[no_magic.size() - 5] ^= 0x20;  // "JPM!" becomes "JPM\x01"
  runs.push_back({"damaged jpm_2_0r", no_magic});
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
