#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vq/pack/bytes.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

#include "tests/prg/prg_test_support.hpp"

namespace vq::pack {
namespace {

using prg_testing::failure_text;
using prg_testing::hex_text;
using prg_testing::prg_file;

TEST(PrgStubDecode, StrictPairsOfDigits) {
  struct Case {
    const char* packer;
    const char* text;
    const char* expected;  // "=" and the bytes, or the failure
  };
  const Case cases[] = {
      {"FTLP", "601A", "=601A"},
      {"FTLP", "", "="},
      {"FTLP", "aBcDeF09", "=ABCDEF09"},
      {"FTLP", "6g", "invalid FTLP PRG stub hex"},
      {"FTLP", "601A6g", "invalid FTLP PRG stub hex"},
      {"FTLP", "60 1A", "invalid FTLP PRG stub hex"},
      {"FTLP", "+1", "invalid FTLP PRG stub hex"},
      {"FTLP", "0x1A", "invalid FTLP PRG stub hex"},
      {"FTLP", "601", "invalid FTLP PRG stub hex"},
      {"VQ-SIZE", "G0", "invalid VQ-SIZE PRG stub hex"},
      {"Bytekiller 3.0", "zz", "invalid Bytekiller 3.0 stub hex"},
      {"MCA Packer", "6", "invalid MCA Packer PRG stub hex"},
      {"4-Packer", "601", "4-Packer PRG stub hex has odd length"},
      {"4-Packer", "6g", "invalid 4-Packer PRG stub hex"},
      {"Pompey", "6g1", "Pompey PRG stub hex has odd length"},
      {"Sentry", "601A0", "Sentry PRG stub hex has odd length"},
      {"Sentry", "601A", "=601A"},
      {"Nobody", "601A", "internal: no PRG stub store for Nobody"},
  };
  for (const Case& c : cases) {
    const auto r = decode_prg_stub_hex(c.packer, c.text);
    EXPECT_EQ(r ? "=" + hex_text(*r) : failure_text(r.error()), c.expected) << c.packer << " " << c.text;
  }
}

std::uint8_t patches_for(PrgStubUse use) {
  switch (use) {
    case PrgStubUse::footprint_word:
    case PrgStubUse::length_word:
    case PrgStubUse::slack:
      return 1;
    case PrgStubUse::bss_and_length_words:
      return 2;
    case PrgStubUse::own_file:
    case PrgStubUse::recognition:
      return 0;
  }
  return 0xFF;
}

// The table's own rules: parameters are the last longwords of the stub as
// built, code-only stubs get a 28-byte header, modules sit in their
// family's folder, and every packer has its decode errors.
TEST(PrgStubInventory, RowsFollowTheirConventions) {
  const auto rows = prg_stub_inventory();
  ASSERT_FALSE(rows.empty());
  std::vector<std::string_view> packers;
  std::set<std::string> keys;
  for (const PrgStubRow& r : rows) {
    const std::string name = std::string(r.packer) + " " + std::string(r.variant);
    EXPECT_TRUE(keys.insert(name).second) << "twice: " << name;
    if (packers.empty() || packers.back() != r.packer) packers.push_back(r.packer);
    EXPECT_EQ(r.patch_count, patches_for(r.use)) << name;
    const std::uint32_t built = r.size + (r.form == PrgStubForm::code_only ? 28u : 0u);
    for (std::uint8_t i = 0; i < r.patch_count; ++i) {
      EXPECT_EQ(r.patches[i], built - 4u * (r.patch_count - i)) << name << " patch " << int{i};
    }
    EXPECT_TRUE(r.module.starts_with("packers/" + std::string(r.family) + "/")) << name;
    if (r.form == PrgStubForm::code_only) {
      EXPECT_EQ(r.prgflags + r.absflag, 0u) << name;
    }
    EXPECT_EQ(find_prg_stub(r.packer, r.variant), &r) << name;
    // Every packer module has its own decode error.
    const auto bad = decode_prg_stub_hex(r.packer, "zz");
    ASSERT_FALSE(bad) << name;
    EXPECT_NE(failure_text(bad.error()).find(std::string(r.packer)), std::string::npos) << name;
  }
  EXPECT_EQ(std::set<std::string_view>(packers.begin(), packers.end()).size(), packers.size())
      << "a packer's stubs are not together";

  // A few rows as the table gives them.
  const PrgStubRow* lz4 = find_prg_stub("LZ4");
  ASSERT_NE(lz4, nullptr);
  EXPECT_EQ(lz4->size, 358u);
  EXPECT_EQ(lz4->form, PrgStubForm::code_only);
  EXPECT_EQ(lz4->patches[0], 378u);
  EXPECT_EQ(lz4->patches[1], 382u);
  const PrgStubRow* rnc2 = find_prg_stub("RNC", "method 2");
  ASSERT_NE(rnc2, nullptr);
  EXPECT_EQ(rnc2->size, 738u);
  EXPECT_EQ(rnc2->patches[0], 730u);
  const PrgStubRow* fire = find_prg_stub("Fire", "2");
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->size, 574u);
  EXPECT_EQ(fire->prgflags, 1u);
  EXPECT_EQ(fire->absflag, 0xFFFF);
  EXPECT_EQ(find_prg_stub("Pompey", "1_9")->size, 456u);
  EXPECT_EQ(find_prg_stub("Thunder", "1.0")->form, PrgStubForm::code_only);
  EXPECT_EQ(find_prg_stub("LZ4", "nonesuch"), nullptr);
}

// Whatever loaders are stored decode to their rows' sizes and forms.
TEST(PrgStubInventory, StoredTextsDecodeToTheirRows) {
  std::size_t stored = 0;
  for (const PrgStubRow& r : prg_stub_inventory()) {
    const std::string name = std::string(r.packer) + " " + std::string(r.variant);
    const auto stub = prg_stub_template(r);
    if (r.text == nullptr) {
      ASSERT_FALSE(stub);
      EXPECT_EQ(failure_text(stub.error()), "internal: " + std::string(r.family) + " loader is not available yet")
          << name;
      continue;
    }
    ++stored;
    const auto raw = decode_prg_stub_hex(r.packer, r.text());
    ASSERT_TRUE(raw) << name << ": " << failure_text(raw.error());
    EXPECT_EQ(raw->size(), r.size) << name;
    ASSERT_TRUE(stub) << name << ": " << failure_text(stub.error());
    const auto header = parse_prg_header(*stub);
    ASSERT_TRUE(header) << name;
    EXPECT_EQ(header->prgflags, r.prgflags) << name;
    EXPECT_EQ(header->absflag, r.absflag) << name;
    const bool starts_as_program = raw->size() >= 2 && (*raw)[0] == 0x60 && (*raw)[1] == 0x1A;
    EXPECT_EQ(starts_as_program, r.form == PrgStubForm::image) << name;
  }
  RecordProperty("stored_stubs", static_cast<int>(stored));
}

// Test rows with texts of their own, one per use.
std::string_view image_stub_text() {
  // Header (magic, text_len 12), then code and two parameter longwords.
  return "601A0000000C000000000000000000000000000000000000000000004E714E75AAAAAAAABBBBBBBB";
}
std::string_view code_stub_text() { return "4E75AAAAAAAABBBBBBBB"; }
std::string_view long_stub_text() { return "4E75AAAAAAAABBBBBBBB00"; }

PrgStubRow test_row(PrgStubForm form, PrgStubUse use, PrgStubText text) {
  PrgStubRow r;
  r.packer = "FTLP";
  r.family = "ftlp";
  r.module = "packers/ftlp/prg";
  r.form = form;
  r.use = use;
  r.size = form == PrgStubForm::image ? 40 : 10;
  r.text = text;
  r.patch_count = patches_for(use);
  const std::uint32_t built = 38 + (form == PrgStubForm::image ? 2 : 0);
  if (r.patch_count == 1) r.patches[0] = built - 4;
  if (r.patch_count == 2) r.patches = {built - 8, built - 4};
  return r;
}

TEST(PrgStubInventory, TemplatesGetTheirHeader) {
  const auto image = prg_stub_template(test_row(PrgStubForm::image, PrgStubUse::footprint_word, &image_stub_text));
  ASSERT_TRUE(image);
  EXPECT_EQ(hex_text(*image), image_stub_text());
  auto code_row = test_row(PrgStubForm::code_only, PrgStubUse::footprint_word, &code_stub_text);
  const auto code = prg_stub_template(code_row);
  ASSERT_TRUE(code);
  EXPECT_EQ(hex_text(*code), "601A" + std::string(52, '0') + "4E75AAAAAAAABBBBBBBB");
  code_row.text = &long_stub_text;
  const auto wrong = prg_stub_template(code_row);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(failure_text(wrong.error()), "internal: FTLP PRG stub has 11 bytes, not 10");
}

// The shared build fills in each convention's words.
TEST(PrgStubInventory, BuildByConvention) {
  std::vector<std::uint8_t> input(40, 0x4E);
  {
    auto head = prg_file({.text_len = 8, .bss_len = 0x11});
    std::copy(head.begin(), head.end(), input.begin());
    std::fill(input.end() - 4, input.end(), 0);
  }
  const auto payload = testing::from_hex("C0FFEE");
  struct Case {
    const char* name;
    PrgStubRow row;
    const char* expected;  // the two last longwords of TEXT and the header's bss_len, or the failure
  };
  const Case cases[] = {
      {"footprint word", test_row(PrgStubForm::image, PrgStubUse::footprint_word, &image_stub_text),
       "AAAAAAAA0000003A 0"},
      {"length word", test_row(PrgStubForm::code_only, PrgStubUse::length_word, &code_stub_text),
       "AAAAAAAA00000028 0"},
      {"BSS and length words", test_row(PrgStubForm::code_only, PrgStubUse::bss_and_length_words, &code_stub_text),
       "0000001200000028 0"},
      {"slack", test_row(PrgStubForm::image, PrgStubUse::slack, &image_stub_text), "AAAAAAAA00000028 1042"},
      {"own file", test_row(PrgStubForm::image, PrgStubUse::own_file, &image_stub_text),
       "internal: the FTLP PRG stub takes no shared build"},
      {"not written yet", test_row(PrgStubForm::image, PrgStubUse::footprint_word, nullptr),
       "internal: ftlp loader is not available yet"},
  };
  for (const Case& c : cases) {
    const auto built = build_prg_for_stub(c.row, payload, input);
    if (!built) {
      EXPECT_EQ(failure_text(built.error()), c.expected) << c.name;
      continue;
    }
    const auto img = parse_prg(*built);
    ASSERT_TRUE(img) << c.name;
    ASSERT_GE(img->text.size(), 8u) << c.name;
    EXPECT_EQ(hex_text(img->text.last(8)) + " " + std::to_string(img->header.bss_len), c.expected) << c.name;
    EXPECT_EQ(hex_text(img->data), "C0FFEE00") << c.name;
  }
  // Every convention passes the input through the relocation gate.
  const auto unterminated = prg_file({.text_len = 4}, testing::from_hex("00000000 00000002 02"));
  for (const Case& c : cases) {
    if (c.row.use == PrgStubUse::own_file) continue;
    const auto built = build_prg_for_stub(c.row, payload, unterminated);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(failure_text(built.error()), "PRG self-extractor requires a 0x00-terminated relocation table")
        << c.name;
  }
}

std::atomic<int> g_cell_decodes{0};
PackResult<std::vector<std::uint8_t>> counting_decoder(std::string_view text) {
  ++g_cell_decodes;
  // Long enough for the other threads to arrive while it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return decode_prg_stub_hex("Pompey", text);
}
std::string_view cell_text() { return "601A4E75"; }
std::string_view bad_cell_text() { return "601"; }

TEST(PrgStubCell, FirstUseFromSeveralThreadsDecodesOnce) {
  g_cell_decodes = 0;
  const PrgStubCell cell{&cell_text, &counting_decoder};
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const std::optional<std::vector<std::uint8_t>>*> seen(kThreads, nullptr);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[static_cast<std::size_t>(i)] = &cell.get();
      });
    }
  }
  EXPECT_EQ(g_cell_decodes.load(), 1);
  for (const auto* s : seen) {
    ASSERT_EQ(s, seen[0]);
  }
  ASSERT_TRUE(seen[0]->has_value());
  EXPECT_EQ(hex_text(**seen[0]), "601A4E75");
  // A later use returns the same bytes without decoding again.
  EXPECT_EQ(&cell.get(), seen[0]);
  EXPECT_EQ(g_cell_decodes.load(), 1);
}

TEST(PrgStubCell, FailuresAndMissingTextsLeaveNone) {
  g_cell_decodes = 0;
  const PrgStubCell bad{&bad_cell_text, &counting_decoder};
  EXPECT_FALSE(bad.get().has_value());
  EXPECT_FALSE(bad.get().has_value());
  EXPECT_EQ(g_cell_decodes.load(), 1);
  const PrgStubCell missing{nullptr, &counting_decoder};
  EXPECT_FALSE(missing.get().has_value());
  EXPECT_EQ(g_cell_decodes.load(), 1);
}

}  // namespace
}  // namespace vq::pack
