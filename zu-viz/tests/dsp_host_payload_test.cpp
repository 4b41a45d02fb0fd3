// Turning a resolved upload into a payload: bounds, merging by identity,
// the word and count budgets, the byte lanes and the decode summary.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/host_dsp.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/words.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

// Builds small program images by hand, passes uploads from them to record_dsp_payload and checks
// both the report and the transfer afterwards. program_of supplies the file and its image,
// transfer a caller with its stride and lanes, and record the arguments that a test leaves out.
// One report is handed to several calls in turn, so merging and the two budgets depend on the
// order of calls. An accepted upload leaves its file offset in the transfer, a refused one a
// reason in unresolved. The a56 test compares the recorded words with those an assembler produced.
constexpr std::uint32_t kLoad = 0x10000;
constexpr std::string_view kOutside = "source/count is outside the loadable file image or overflows";

// A GEMDOS program whose text is `text` (header of 28 bytes, no data).
struct Program {
  std::vector<std::uint8_t> file;
  HostImage image;
};
// The text begins at file offset 28 and at guest address kLoad, so a guest address maps to offset
// 28 + (guest - kLoad): kLoad + 6 is byte 34. No data size is set, so the tests choose their
// sources within the text.
Program program_of(const std::vector<std::uint8_t>& text) {
  Program p;
  p.file.assign(28, 0);
  p.file[0] = 0x60, p.file[1] = 0x1A;
  p.file.insert(p.file.end(), text.begin(), text.end());
  TosProgram tos;
  tos.kind = InputKind::Tos;
  tos.text_size = static_cast<std::uint32_t>(text.size());
  tos.load_base = kLoad;
  tos.text_start = kLoad;
  p.image = *build_host_image(p.file, tos);
  return p;
}

// Stride 4 takes bytes 1 to 3 of each group and leaves byte 0 out; any other stride gets lanes 0
// to 2, which fits the packed stride 3.
HostDspTransfer transfer(std::uint32_t caller, std::uint32_t stride) {
  HostDspTransfer t;
  t.caller = caller;
  t.uploader = 0x10100;
  t.source_stride = stride;
  t.byte_lanes = stride == 4 ? std::array<std::uint32_t, 3>{1, 2, 3} : std::array<std::uint32_t, 3>{0, 1, 2};
  return t;
}

// Changes r and t in place; the tests pass the same r again to see payloads merge or a budget run
// out. The limits come from a default HostDspBudget unless the test hands over its own.
void record(HostDspReport& r, HostDspTransfer& t, const HostImage& image, std::uint32_t guest, std::uint32_t words,
            PayloadEvidence evidence = PayloadEvidence::DirectArguments, std::vector<std::uint32_t> sites = {},
            HostDspBudget budget = {}) {
  record_dsp_payload(r, t, image, guest, words, evidence, sites, budget.payload_word_limit, budget.payload_count_limit);
}

TEST(HostDspPayload, BoundsOfTheSource) {
  const Program p = program_of(std::vector<std::uint8_t>(24, 0));
  struct Case {
    std::uint32_t guest;
    std::uint32_t words;
    bool accepted;
  };
  // The text is 24 bytes at stride 3. Eight words from its start fill it exactly, and so do 7
  // words from byte 3 (3 + 21 = 24), while 8 words from byte 1 need 25. The last two rows overflow
  // 32 bits: 0xFFFFFFFF * 3 would wrap to 0xFFFFFFFD, and a source at 0xFFFFFFFF would end at 2. A
  // count of zero is refused with the same message.
  const Case cases[] = {
      {kLoad, 0, false},       {kLoad, 8, true},          {kLoad + 1, 8, false}, {kLoad + 3, 7, true},
      {kLoad - 1, 1, false},   {kLoad, 0xFFFFFFFF, false}, {0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    HostDspReport r;
    HostDspTransfer t = transfer(0x10200, 3);
    record(r, t, p.image, c.guest, c.words);
    EXPECT_EQ(r.findings.size(), c.accepted ? 1u : 0u) << std::hex << c.guest << " " << c.words;
    EXPECT_EQ(t.unresolved, c.accepted ? std::nullopt : std::optional<std::string>(kOutside));
    EXPECT_EQ(t.payload_offsets.size(), c.accepted ? 1u : 0u);
  }
  HostDspReport r;
  HostDspTransfer t = transfer(0x10200, 3);
  // The finding gives the place both ways, as file offset 28 + 6 = 34 and as guest address kLoad +
  // 6. Its length is in bytes: 2 words * 3.
  record(r, t, p.image, kLoad + 6, 2);
  EXPECT_EQ(t.payload_offsets, (std::vector<std::uint64_t>{28 + 6}));
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].offset, 34u);
  EXPECT_EQ(r.findings[0].address, kLoad + 6);
  EXPECT_EQ(r.findings[0].length, 6u);
  EXPECT_EQ(r.findings[0].encoding, "dsp24-packed-be");
}

TEST(HostDspPayload, OnePayloadPerIdentity) {
  const Program p = program_of(std::vector<std::uint8_t>(24, 0));
  HostDspReport r;
  HostDspTransfer a = transfer(0x10200, 4);
  HostDspTransfer b = transfer(0x10300, 4);
  HostDspTransfer c = transfer(0x10400, 3);
  // The weaker evidence comes first on purpose: the direct arguments of b must replace it, and the
  // third call, a table candidate again, must not bring it back. That third call also repeats
  // caller 0x10200, which may be listed only once.
  record(r, a, p.image, kLoad, 3, PayloadEvidence::InitialisedTableCandidate, {0x10010});
  record(r, b, p.image, kLoad, 3, PayloadEvidence::DirectArguments, {0x10010, 0x10020});
  record(r, a, p.image, kLoad, 3, PayloadEvidence::InitialisedTableCandidate);
  record(r, c, p.image, kLoad, 4);  // the same 12 bytes at stride 3: another payload
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[0].callers, (std::vector<std::uint32_t>{0x10200, 0x10300}));
  EXPECT_EQ(r.findings[0].evidence, PayloadEvidence::DirectArguments);
  EXPECT_EQ(r.findings[0].initialisation_sites, (std::vector<std::uint32_t>{0x10010, 0x10020}));
  EXPECT_EQ(r.findings[0].encoding, "dsp24-in32-be");
  EXPECT_EQ(r.findings[1].source_stride, 3u);
  // 3 + 4 = 7: a merged upload is not decoded again, so it costs nothing from the word budget.
  EXPECT_EQ(r.stats.payload_words_decoded, 7u);
  // A transfer that merges into an existing payload still receives the offset, although it added
  // no finding.
  EXPECT_EQ(b.payload_offsets, (std::vector<std::uint64_t>{28}));
}

TEST(HostDspPayload, BudgetsRefuseOnceInTheLimits) {
  const Program p = program_of(std::vector<std::uint8_t>(30, 0));
  HostDspReport r;
  // Presetting the counter uses up the default word budget without decoding a million words, so
  // even an upload of 2 words is refused.
  r.stats.payload_words_decoded = 1'000'000;
  HostDspTransfer a = transfer(0x10200, 3);
  HostDspTransfer b = transfer(0x10300, 3);
  record(r, a, p.image, kLoad, 2);
  record(r, b, p.image, kLoad + 3, 2);
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(a.payload_offsets.empty());
  EXPECT_EQ(a.unresolved, "payload decoding budget exhausted");
  EXPECT_EQ(b.unresolved, "payload decoding budget exhausted");
  // Each refused transfer carries the reason, but the report lists the limit once however many
  // uploads run into it.
  EXPECT_EQ(r.limits, (std::vector<std::string>{"payload decoding budget exhausted"}));
  // More decoded than the limit leaves nothing, not a wrapped remainder.
  r.stats.payload_words_decoded = 2'000'000;
  HostDspTransfer c = transfer(0x10400, 3);
  record(r, c, p.image, kLoad, 1);
  EXPECT_TRUE(r.findings.empty());
  // The count limit: the second distinct payload is refused; the first may
  // still gain callers.
  HostDspReport counted;
  HostDspBudget one;
  one.payload_count_limit = 1;
  HostDspTransfer d = transfer(0x10500, 3);
  HostDspTransfer e = transfer(0x10600, 3);
  record(counted, d, p.image, kLoad, 2, PayloadEvidence::DirectArguments, {}, one);
  record(counted, e, p.image, kLoad + 3, 2, PayloadEvidence::DirectArguments, {}, one);
  // The same source, length and stride as d, so it joins that payload and needs no new slot under
  // the count limit. This is why e ends up with an offset after its refusal one call earlier.
  record(counted, e, p.image, kLoad, 2, PayloadEvidence::DirectArguments, {}, one);
  ASSERT_EQ(counted.findings.size(), 1u);
  EXPECT_EQ(counted.findings[0].callers, (std::vector<std::uint32_t>{0x10500, 0x10600}));
  EXPECT_EQ(e.payload_offsets, (std::vector<std::uint64_t>{28}));
}

TEST(HostDspPayload, LanesSkippedBytesAndDecode) {
  // Stride 4: $00 0C 00 40 (JMP $40), then a group with a non-zero first
  // byte, then the first word of a two-word JMP as the last word.
  const Program p = program_of({0x00, 0x0C, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0xF0, 0x80});
  HostDspReport r;
  HostDspTransfer t = transfer(0x10200, 4);
  // The lanes give the words $0C0040, $000000 and $0AF080. The last one needs an extension word
  // that lies past the payload; it still counts as an instruction, which makes three, and sets
  // truncated.
  record(r, t, p.image, kLoad, 3);
  ASSERT_EQ(r.findings.size(), 1u);
  // f refers into r.findings, so its checks come before the next record call, which adds a finding
  // and may invalidate the reference.
  const HostDspFinding& f = r.findings[0];
  EXPECT_FALSE(f.skipped_bytes_zero);
  EXPECT_EQ(f.decode.instructions, 3u);
  EXPECT_TRUE(f.decode.truncated);
  EXPECT_FALSE(f.dsp_origin);
  EXPECT_FALSE(f.dsp_entry);
  HostDspTransfer two = transfer(0x10300, 4);
  // One word covers only the first group, whose skipped byte is zero. The start is the same but
  // the length is 4 instead of 12, so this is a separate payload.
  record(r, two, p.image, kLoad, 1);
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_TRUE(r.findings[1].skipped_bytes_zero);
  EXPECT_FALSE(r.findings[1].decode.truncated);
  // Stride 3 has no skipped bytes, whatever the bytes are.
  HostDspTransfer packed = transfer(0x10400, 3);
  // Starts at the group whose first byte is 1; at stride 3 that byte belongs to the word $010000
  // and is not skipped.
  record(r, packed, p.image, kLoad + 4, 2);
  ASSERT_EQ(r.findings.size(), 3u);
  EXPECT_TRUE(r.findings[2].skipped_bytes_zero);
}

TEST(HostDspPayload, MoreWordsThanOneDspSpace) {
  // One word more than the 65536 that a 16-bit DSP address can reach. A zero word is a NOP of one
  // word, so the instruction count must equal the word count, with no stop or wrap at 65536.
  const Program p = program_of(std::vector<std::uint8_t>(3 * 65537, 0));
  HostDspReport r;
  HostDspTransfer t = transfer(0x10200, 3);
  record(r, t, p.image, kLoad, 65537);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].decode.instructions, 65537u);
  EXPECT_FALSE(r.findings[0].decode.truncated);
  EXPECT_EQ(r.findings[0].length, 3u * 65537u);
}

// The words of a program a56 assembled: its packed binary as a stride-3
// payload, and with a zero byte before each word as a stride-4 payload.
TEST(HostDspPayload, A56ProgramWords) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-tobin");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string source =
      "\torg\tp:$0\n\tjmp\t$40\n\torg\tp:$40\nstart\tmove\t#$123456,x0\n\tdo\t#3,loop\n\tnop\nloop\trts\n";
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
  ASSERT_TRUE(vq::testing::write_file(dir / "t.a56", text));
  const std::string d = vq::testing::shell_quote(dir.path().string());
  ASSERT_TRUE(vq::testing::run_shell("cd " + d + " && a56 -o t.out t.a56 && a56-tobin t.bin < t.out"));
  const auto listing = vq::testing::read_file(dir / "t.out");
  const auto packed = vq::testing::read_file(dir / "t.bin");
  ASSERT_TRUE(listing && packed);
  // The listing is the reference: it gives words by P address and has no entries for the gap
  // between the JMP at 0 and the code at $40.
  const auto from_listing = vq::dsp_dis::read_dsp_program(*listing, 0, vq::dsp_dis::DspInputFormat::WordListing);
  ASSERT_TRUE(from_listing);
  std::vector<std::uint8_t> in32;
  // Only whole groups of three bytes are taken, which agrees with the division by 3 that gives the
  // word count.
  for (std::size_t k = 0; k + 3 <= packed->size(); k += 3) {
    in32.push_back(0);
    in32.insert(in32.end(), packed->begin() + static_cast<std::ptrdiff_t>(k),
                packed->begin() + static_cast<std::ptrdiff_t>(k + 3));
  }
  const std::uint32_t words = static_cast<std::uint32_t>(packed->size() / 3);
  // Fills the addresses missing from the listing with zero before decoding. The payload is one
  // contiguous run whose gap words decode as instructions too, so without the fill the two counts
  // would differ.
  const auto decoded_records = vq::dsp_dis::decode_dsp_program(
      vq::dsp_dis::DspWordMap([&] {
        vq::dsp_dis::DspWordMap m;
        for (std::uint32_t a = 0; a < words; ++a) {
          const auto it = from_listing->p_words.find(a);
          vq::dsp_dis::set_dsp_word(m, a, it == from_listing->p_words.end() ? 0 : it->second);
        }
        return m;
      }()));
  for (const auto& [bytes, stride] : {std::pair{*packed, 3u}, std::pair{in32, 4u}}) {
    const Program p = program_of(bytes);
    HostDspReport r;
    HostDspTransfer t = transfer(0x10200, stride);
    record(r, t, p.image, kLoad, words);
    ASSERT_EQ(r.findings.size(), 1u) << stride;
    auto payload = extract_host_payload_words(r.findings[0], p.file);
    ASSERT_TRUE(payload) << stride;
    // Extracted words are numbered from P address 0, as in the listing; an address without an
    // entry there must hold zero.
    for (const auto& [address, word] : payload->p_words) {
      const auto it = from_listing->p_words.find(address);
      EXPECT_EQ(word, it == from_listing->p_words.end() ? 0u : it->second) << stride << " @" << address;
    }
    EXPECT_EQ(r.findings[0].decode.instructions, decoded_records.size()) << stride;
    EXPECT_TRUE(r.findings[0].skipped_bytes_zero);
  }
}

}  // namespace
}  // namespace zuviz
