/*
 * Pins how bytes are classed into an InputKind, from the plain signature sniff up to the
 * resolution that adds an explicit choice and a DSP probe. Small builders write headers byte by
 * byte, tables pair them with the expected kind, and stub probes play a DSP detector that says yes
 * or no. The counting probe keeps its total in a global, which has to be zeroed before it is read.
 * Truncated inputs are laid against an unreadable page so that an overread ends the process, and
 * the last test repeats the checks on corpus files.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/sniff.hpp"
#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// A GEMDOS header with the given sizes, followed by `tail` zero bytes.
ByteVec gemdos(std::uint32_t text, std::uint32_t data, std::uint32_t sym, std::uint16_t absflag,
               std::size_t tail) {
  // Fields go out in file order, big-endian: 2 + 6 * 4 + 2 = 28 bytes, so a tail of 0 leaves
  // exactly the header. The sizes are only declared and never compared with the tail, which lets a
  // test build a file that contradicts its own header.
  ByteVec b;
  vq::put_be16(b, 0x601A);
  vq::put_be32(b, text);
  vq::put_be32(b, data);
  vq::put_be32(b, 0);  // bss never enters the tests
  vq::put_be32(b, sym);
  vq::put_be32(b, 0);
  vq::put_be32(b, 0);
  vq::put_be16(b, absflag);
  b.resize(b.size() + tail, 0);
  return b;
}

// 28 + text + data + sym + even(text + data): the exact size of a DRI object.
std::size_t dri_tail(std::uint32_t text, std::uint32_t data, std::uint32_t sym) {
  // Adding 1 and clearing the lowest bit rounds up to even: for text 5 and data 4 the last term is
  // 10, so the tail is 5 + 4 + 0 + 10 = 19 and the file 47 bytes.
  return text + data + sym + ((text + data + 1) & ~1u);
}

// The GEMDOS magic sits at offset 512 of 600 bytes. The first word and the four id bytes at offset
// 4 are left to the caller because either can carry the verdict: 0x0100 passes with the id 1, 2,
// 3, 4, and 0x1234 passes with a readable id, while 0x0064 fails once the id holds a control byte.
ByteVec cpx_like(std::uint16_t word0, std::array<std::uint8_t, 4> id) {
  ByteVec b(600, 0);
  b[0] = static_cast<std::uint8_t>(word0 >> 8);
  b[1] = static_cast<std::uint8_t>(word0);
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = id[i];
  b[512] = 0x60;
  b[513] = 0x1A;
  return b;
}

// n must not exceed b.size(), or the end iterator would leave the vector.
ByteVec prefix(const ByteVec& b, std::size_t n) {
  return ByteVec(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

ByteVec text_bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

struct SniffCase {
  const char* what;
  ByteVec bytes;
  InputKind expected;
};

// Near misses stand beside the matches. The GEMDOS magic gives Tos even when the header is cut to
// 2 or 27 bytes, while Dri needs the whole header, a zero absflag and the exact length: sizes 6, 4
// and 14 ask for 28 + 34 = 62 bytes, and 63 falls back to Tos.
TEST(Sniff, FirstMatchingSignatureDecides) {
  const std::vector<SniffCase> cases = {
      {"empty", {}, InputKind::Raw},
      {"one byte", {0x60}, InputKind::Raw},
      {"two-byte GEMDOS magic", {0x60, 0x1A}, InputKind::Tos},
      {"two-byte MSA", {0x0E, 0x0F}, InputKind::Disk},
      {"three-byte MSA", {0x0E, 0x0F, 0x00}, InputKind::Disk},
      {"three bytes, a.out word cannot fit", {0x00, 0x01, 0x07}, InputKind::Raw},
      {"ELF", {0x7F, 'E', 'L', 'F', 1, 2}, InputKind::Elf},
      {"three ELF bytes", {0x7F, 'E', 'L'}, InputKind::Raw},
      {"STX", {'R', 'S', 'Y', 0x00, 3}, InputKind::Disk},
      {"a.out OMAGIC", {0x00, 0x00, 0x01, 0x07}, InputKind::Aout},
      {"ar magic", text_bytes("!<arch>\nfoo"), InputKind::Archive},
      {"ar magic cut to 7 bytes", text_bytes("!<arch>"), InputKind::Raw},
      {"ar magic without line feed", text_bytes("!<arch> x"), InputKind::Raw},
      {"GST opening 0x10", {0xFB, 0x10, 0, 0}, InputKind::Gst},
      {"GST opening 0x01", {0xFB, 0x01, 0, 0}, InputKind::Gst},
      {"GST-like 0x05", {0xFB, 0x05, 0, 0}, InputKind::Raw},
      {"GST opening in three bytes", {0xFB, 0x10, 0}, InputKind::Raw},
      {"27-byte GEMDOS header", prefix(gemdos(0, 0, 0, 0, 0), 27), InputKind::Tos},
      {"DRI exact size", gemdos(6, 4, 14, 0, dri_tail(6, 4, 14)), InputKind::Dri},
      {"DRI exact size, odd text+data", gemdos(5, 4, 0, 0, dri_tail(5, 4, 0)), InputKind::Dri},
      {"DRI size plus one", gemdos(6, 4, 14, 0, dri_tail(6, 4, 14) + 1), InputKind::Tos},
      {"DRI size with absflag", gemdos(6, 4, 14, 1, dri_tail(6, 4, 14)), InputKind::Tos},
      {"empty DRI object", gemdos(0, 0, 0, 0, 0), InputKind::Dri},
      {"CPX by first word", cpx_like(0x0064, {'A', 'B', 'C', 'D'}), InputKind::Cpx},
      {"CPX by word 0x0100", cpx_like(0x0100, {1, 2, 3, 4}), InputKind::Cpx},
      {"CPX by zero first word", cpx_like(0x0000, {0xFF, 0xFF, 0xFF, 0xFF}), InputKind::Cpx},
      {"CPX id with NULs", cpx_like(0x1234, {'A', 0, 0, 0}), InputKind::Cpx},
      {"not CPX: control byte in id", cpx_like(0x0064, {0x01, 'B', 'C', 'D'}), InputKind::Raw},
  };
  for (const SniffCase& c : cases) {
    EXPECT_EQ(sniff_input_kind(c.bytes), c.expected) << c.what;
  }
}

TEST(Sniff, DriSizeSumsDoNotWrapIn32Bits) {
  // text $80000000 and its relocation block of the same size add up to 2^32:
  // in 32 bits the declared size would be 28 + 12 = 40, the file's length.
  const ByteVec b = gemdos(0x80000000u, 0, 12, 0, 12);
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(sniff_input_kind(b), InputKind::Tos);
  // With the three sizes at their maximum the declared total is 5 * 2^32 + 23, far from the 28
  // bytes present.
  ByteVec c = gemdos(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
  EXPECT_EQ(sniff_input_kind(c), InputKind::Tos);
}

// Bytes copied to the very end of a readable page, with an unreadable page
// right after them: a read past the end stops the process with SIGSEGV,
// with or without sanitizers.
class PageEndBytes {
 public:
  // The bytes are copied, so the source may be a temporary. Failure is not thrown: data_ stays
  // null, and callers must check ok() before they use span().
  explicit PageEndBytes(std::span<const std::uint8_t> bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, with at least one for empty input. With 4096-byte pages, 5000
    // bytes take 8192 readable ones and the copy starts at offset 3192.
    const std::size_t readable = std::max<std::size_t>(1, (bytes.size() + page - 1) / page) * page;
    size_ = readable + page;
    void* mem = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(mem);
    // base_ is already set, so the destructor still unmaps the pages if this fails; after a failed
    // mmap it is null and there is nothing to unmap.
    if (mprotect(base_ + readable, page, PROT_NONE) != 0) return;
    // For empty input this points at the first unreadable byte: ok() still holds, and the length
    // of 0 permits no read.
    data_ = base_ + readable - bytes.size();
    // memcpy must not get a null pointer even for 0 bytes, and an empty span may hold one.
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    length_ = bytes.size();
  }
  ~PageEndBytes() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  // A copy would share base_ and unmap the same pages twice.
  PageEndBytes(const PageEndBytes&) = delete;
  PageEndBytes& operator=(const PageEndBytes&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::span<const std::uint8_t> span() const { return {data_, length_}; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
};

// Shows that the guard page works, since the truncation test below would otherwise pass whatever
// the sniffers read.
TEST(SniffDeathTest, PageEndBytesStopAReadPastTheEnd) {
  const PageEndBytes guarded(ByteVec{0x60, 0x1A});
  ASSERT_TRUE(guarded.ok());
  // volatile keeps the compiler from dropping a read whose result is unused.
  const volatile std::uint8_t* past = guarded.span().data() + guarded.span().size();
  EXPECT_DEATH((void)*past, "");
}

TEST(Sniff, TruncatedBuffersNeverReadPastTheEnd) {
  // Every prefix of every signature, ending where the readable memory ends.
  const std::vector<ByteVec> samples = {
      gemdos(6, 4, 14, 0, dri_tail(6, 4, 14)), cpx_like(0x0064, {'A', 'B', 'C', 'D'}),
      text_bytes("!<arch>\n"), {0x7F, 'E', 'L', 'F'}, {'R', 'S', 'Y', 0}, {0xFB, 0x10, 0, 0}};
  for (const ByteVec& s : samples) {
    // Counts up to the full size, so both the empty buffer and the uncut sample are tried; the
    // 62-byte object gives 63 buffers. The answers are dropped because only the reads are under
    // test.
    for (std::size_t n = 0; n <= s.size(); ++n) {
      const PageEndBytes cut(prefix(s, n));
      ASSERT_TRUE(cut.ok());
      (void)sniff_input_kind(cut.span());
      (void)resolve_input_kind(cut.span(), std::nullopt, false);
      (void)detect_input(cut.span(), std::nullopt);
    }
  }
}

TEST(Sniff, KindNamesAndDescriptions) {
  struct Row {
    InputKind kind;
    std::string_view name;
    std::string_view description;
  };
  const Row rows[] = {
      {InputKind::Tos, "Tos", "TOS executable"},      {InputKind::Elf, "Elf", "ELF object"},
      {InputKind::Dri, "Dri", "DRI/GST object"},      {InputKind::Aout, "Aout", "a.out OMAGIC object"},
      {InputKind::Gst, "Gst", "GST record object"},   {InputKind::Archive, "Archive", "nested archive"},
      {InputKind::Cpx, "Cpx", "CPX module"},          {InputKind::Raw, "Raw", "raw/unknown"},
      {InputKind::Disk, "Disk", "disk image"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(input_kind_name(r.kind), r.name);
    EXPECT_EQ(input_kind_description(r.kind), r.description);
  }
}

// A detector that takes every input for a cooked DSP binary.
DspSniff always_dsp(std::optional<std::string_view>, std::span<const std::uint8_t>) {
  return DspSniff{5, 0x1234};
}

// Shared by the tests that use the probe below, and never reset by it.
int g_dsp_calls = 0;
DspSniff counting_dsp(std::optional<std::string_view> name, std::span<const std::uint8_t>) {
  ++g_dsp_calls;
  EXPECT_FALSE(name.has_value()) << "the kind resolution judges content alone";
  return DspSniff{};
}

TEST(SniffResolve, ExplicitKindWinsOverEverything) {
  const ByteVec elf = {0x7F, 'E', 'L', 'F', 0, 0};
  const ByteVec prg = gemdos(2, 0, 14, 0, 40);
  // The ELF magic and a probe that claims everything both contradict the explicit kind, and the
  // program below even has symbols; none of them may override it.
  EXPECT_EQ(resolve_input_kind(elf, InputKind::Raw, false, &always_dsp), InputKind::Raw);
  EXPECT_EQ(resolve_input_kind(prg, InputKind::Raw, false, &always_dsp), InputKind::Raw);
  EXPECT_EQ(detect_input(prg, InputKind::Raw, &always_dsp),
            (DetectedInput{DetectedInput::Tag::M68k, {}, InputKind::Raw}));
}

TEST(SniffResolve, ProgramWithSymbolsIsNeverTakenForDsp) {
  // The DRI size rule would call this an object; the symbol shortcut keeps it a program.
  const ByteVec prg = gemdos(6, 4, 14, 0, dri_tail(6, 4, 14));
  EXPECT_EQ(resolve_input_kind_with_dsp(prg, std::nullopt, &always_dsp), InputKind::Tos);
  EXPECT_EQ(detect_input(prg, std::nullopt, &always_dsp).tag, DetectedInput::Tag::TosWithSymbols);
  // Inspect views and --normalise skip the probe: the DRI rule decides.
  EXPECT_EQ(resolve_input_kind_without_dsp(prg, std::nullopt), InputKind::Dri);
  // Without symbols the DSP verdict stands.
  const ByteVec bare = gemdos(6, 4, 0, 0, 40);
  EXPECT_EQ(resolve_input_kind_with_dsp(bare, std::nullopt, &always_dsp), InputKind::Raw);
  // As a bare kind the DSP verdict reads Raw, the same as unknown bytes. Only the tag and the
  // probe's own result, passed on unchanged, tell the two apart.
  const DetectedInput d = detect_input(bare, std::nullopt, &always_dsp);
  EXPECT_EQ(d.tag, DetectedInput::Tag::Dsp);
  EXPECT_EQ(d.dsp, (DspSniff{5, 0x1234}));
}

TEST(SniffResolve, DspProbeIsSkippedOnRequest) {
  // Other tests may have run the probe already, so the counts 0, 1 and 2 below hold only from a
  // fresh start.
  g_dsp_calls = 0;
  const ByteVec raw = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(resolve_input_kind(raw, std::nullopt, true, &counting_dsp), InputKind::Raw);
  EXPECT_EQ(g_dsp_calls, 0);
  EXPECT_EQ(resolve_input_kind(raw, std::nullopt, false, &counting_dsp), InputKind::Raw);
  EXPECT_EQ(g_dsp_calls, 1);
  EXPECT_EQ(detect_input(raw, std::nullopt, &counting_dsp).kind, InputKind::Raw);
  EXPECT_EQ(g_dsp_calls, 2);
}

// The probe declines here, so the content still has to get its kind. The opening 0xFB 0x07
// resolves to Gst, although the plain sniff rejects the similar 0xFB 0x05.
TEST(SniffResolve, GstAndGeneralSniffAfterTheDspProbe) {
  EXPECT_EQ(resolve_input_kind(ByteVec{0xFB, 0x07, 0, 0}, std::nullopt, false, &counting_dsp),
            InputKind::Gst);
  EXPECT_EQ(detect_input(ByteVec{0xFB, 0x07, 0, 0}, std::nullopt, &counting_dsp),
            (DetectedInput{DetectedInput::Tag::M68k, {}, InputKind::Gst}));
  EXPECT_EQ(resolve_input_kind(ByteVec{0x0E, 0x0F}, std::nullopt, false, &counting_dsp),
            InputKind::Disk);
}

struct CorpusCase {
  const char* path;
  InputKind sniffed;
  InputKind with_dsp_detector;  // a detector that says "DSP" to everything
};

TEST(SniffCorpus, RealProgramsAreTos) {
  const CorpusCase cases[] = {
      {"hatari-tests/cpu/int_test.tos", InputKind::Tos, InputKind::Tos},
      {"hatari-tests/blitter/blitemu.ttp", InputKind::Tos, InputKind::Tos},
      {"hatari-tests/xbios/xbiostst.prg", InputKind::Tos, InputKind::Raw},
      {"hatari-tests/tosboot/disk/MINIMAL.PRG", InputKind::Tos, InputKind::Raw},
      {"hatari-tests/cpu/int_test.sym", InputKind::Raw, InputKind::Raw},
  };
  for (const CorpusCase& c : cases) {
    VQ_LOAD_CORPUS(bytes, c.path);
    EXPECT_EQ(sniff_input_kind(bytes), c.sniffed) << c.path;
    EXPECT_EQ(resolve_input_kind_without_dsp(bytes, std::nullopt), c.sniffed) << c.path;
    // With a probe that claims everything, a program stays Tos only through the symbol shortcut,
    // which is why two of the rows turn from Tos to Raw in this column.
    EXPECT_EQ(resolve_input_kind(bytes, std::nullopt, false, &always_dsp), c.with_dsp_detector)
        << c.path;
  }
}

}  // namespace
}  // namespace zuviz
