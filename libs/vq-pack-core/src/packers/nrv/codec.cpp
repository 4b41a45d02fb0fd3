/*
 * Decodes NRV streams and recognises their two containers: a bare block that begins with its
 * magic, and a packed program that holds such a block right behind a loader of fixed length. For a
 * program, nrv_prg_magic_at finds the block, depack_nrv_prg steps over its 12-byte header and
 * depack_nrv rebuilds the bytes. One NrvReader cursor serves bits and whole bytes alike, so the
 * reads must come in exactly the order in which pack_nrv wrote them.
 */
#include <algorithm>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/nrv.hpp"

namespace vq::pack {
namespace {

// Indexed by the value of NrvCoder, as are kBlockOffset and the version texts: the entries must
// keep the order of the enum.
constexpr std::string_view kMagics[] = {"NRVB", "NRVD", "NRVE"};
// Loader length (the block's offset) and the shortest program per coder.
constexpr std::uint64_t kBlockOffset[] = {394, 396, 406};

bool magic_at(ByteSpan in, std::uint64_t pos, std::string_view m) {
  // The position is checked first so that the subtraction cannot wrap.
  return pos <= in.size() && in.size() - pos >= 4 &&
         std::equal(m.begin(), m.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Bit bytes and data bytes interleave in the order the tokens need them;
// a bit byte gives its bits from bit 7 down.
class NrvReader {
 public:
  explicit NrvReader(ByteSpan stream) : in_(stream) {}

  PackResult<std::uint32_t> bit() {
    // The next bit byte is fetched only when a bit is wanted and none is left. Fetching it as soon
    // as the last bit is used would swallow a data byte that stands before it.
    if (left_ == 0) {
      if (pos_ >= in_.size()) return corrupt(in_.size(), "unexpected EOF in NRV bitstream");
      bits_ = in_[pos_++];
      left_ = 8;
    }
    --left_;
    return (bits_ >> left_) & 1u;
  }
  PackResult<std::uint8_t> byte() {
    if (pos_ >= in_.size()) return corrupt(in_.size(), "unexpected EOF in NRV bytestream");
    return in_[pos_++];
  }
  // A value of 2 or more: each bit below the leading 1, then 1 when more
  // follow. No offset or length of a 32-bit output needs more than 32
  // significant bits; a longer code is damage, not a value.
  PackResult<std::uint64_t> gamma() {
    // The bits 1, 1, 0, 0 take g from 1 to 3, announce more, take it to 6 and end the code.
    std::uint64_t g = 1;
    for (;;) {
      VQ_PACK_TRY(b, bit());
      // The largest g let through is 2^31 - 1, which one more bit takes to 2^32 - 1 at most.
      if (g >= (std::uint64_t{1} << 31)) return corrupt(pos_, "nrv gamma code overflow");
      g = 2 * g + b;
      VQ_PACK_TRY(more, bit());
      if (more == 0) return g;
    }
  }
  std::uint64_t pos() const { return pos_; }

 private:
  ByteSpan in_;
  std::uint64_t pos_ = 0;
  std::uint8_t bits_ = 0;
  unsigned left_ = 0;
};

// The length before the far-match byte is added. Short lengths have codes of at most three bits;
// the rest escape to a gamma code, whose smallest value, 2, is shifted to the first length left
// over: 5 for n2b and n2e, 4 for n2d.
PackResult<std::uint64_t> match_length(NrvCoder coder, NrvReader& in) {
  switch (coder) {
    case NrvCoder::n2b: {
      VQ_PACK_TRY(hi, in.bit());
      VQ_PACK_TRY(lo, in.bit());
      if (hi != 0 || lo != 0) return std::uint64_t{hi * 2 + lo + 1};
      VQ_PACK_TRY(h, in.gamma());
      return h + 3;
    }
    case NrvCoder::n2d: {
      VQ_PACK_TRY(a, in.bit());
      if (a != 0) return std::uint64_t{2};
      VQ_PACK_TRY(b, in.bit());
      if (b != 0) return std::uint64_t{3};
      VQ_PACK_TRY(h, in.gamma());
      return h + 2;
    }
    case NrvCoder::n2e: {
      for (std::uint64_t length = 2; length <= 4; ++length) {
        VQ_PACK_TRY(b, in.bit());
        if (b != 0) return length;
      }
      VQ_PACK_TRY(h, in.gamma());
      return h + 3;
    }
  }
  return std::uint64_t{0};
}

}  // namespace

std::optional<NrvPrgBlock> nrv_prg_magic_at(ByteSpan input) {
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) return std::nullopt;
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::uint64_t at = kBlockOffset[i];
    // A magic counts only at the end of its own coder's loader: NRVD at 394 is no match. The 12
    // bytes required here are what lets the callers read the length words without a check of their
    // own.
    if (input.size() >= at + 12 && magic_at(input, at, kMagics[i])) return NrvPrgBlock{static_cast<NrvCoder>(i), at};
  }
  return std::nullopt;
}

std::optional<NrvCoder> nrv_data_magic(ByteSpan input) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (magic_at(input, 0, kMagics[i])) return static_cast<NrvCoder>(i);
  }
  return std::nullopt;
}

std::string_view nrv_version_text(NrvCoder coder) {
  constexpr std::string_view kTexts[] = {"2b", "2d", "2e"};
  return kTexts[static_cast<std::size_t>(coder)];
}

PackResult<ByteVec> depack_nrv(NrvCoder coder, ByteSpan stream, std::uint64_t unpacked, std::uint64_t limit) {
  // An empty output needs neither the stream nor the limit.
  if (unpacked == 0) return ByteVec{};
  auto reserved = decoder_output_new(unpacked, limit);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  ByteVec out = reserved->take();
  NrvReader in(stream);
  // Must start at the same value as `last` in pack_nrv, which may send a first match at distance 1
  // as a repeat.
  std::uint64_t last_offset = 1;
  while (out.size() < unpacked) {
    VQ_PACK_TRY(kind, in.bit());
    if (kind == 0) {
      VQ_PACK_TRY(literal, in.byte());
      out.push_back(literal);
      continue;
    }
    VQ_PACK_TRY(g, in.gamma());
    // A 2 repeats the last offset and has no low byte. Offset 1000 arrives as g = 6 and low = 231:
    // 3 * 256 + 231 + 1.
    if (g != 2) {
      VQ_PACK_TRY(low, in.byte());
      last_offset = (g - 3) * 256 + low + 1;
    }
    const std::uint64_t offset = last_offset;
    // Beyond the bytes written so far the index in the copy below would wrap.
    if (offset > out.size()) {
      return corrupt(coder == NrvCoder::n2b ? in.pos() : 0,
                     fmt::format("invalid match offset {} (out len {})", offset, out.size()));
    }
    VQ_PACK_TRY(length, match_length(coder, in));
    // Far matches are one byte longer than their code says.
    const std::uint64_t total = std::min(length + (offset > 0xD00 ? 1 : 0), unpacked - out.size());
    // Copied byte by byte because source and target may overlap: offset 1 repeats the last byte.
    // The cut to the bytes still wanted keeps the output at exactly `unpacked`.
    for (std::uint64_t i = 0; i < total; ++i) out.push_back(out[out.size() - offset]);
  }
  return out;
}

PackResult<PackMetadata> identify_nrv_prg(ByteSpan input) {
  const auto block = nrv_prg_magic_at(input);
  if (!block) return pack_failed("not an NRV PRG executable");
  PackMetadata m;
  // Counts from the magic to the end of the input: 606 for a 1000-byte n2b program, whose
  // header_len is 406.
  m.packed_len = input.size() - block->offset;
  m.unpacked_len = *bytes_read_be_u32(input, block->offset + 4);
  m.header_len = block->offset + 12;
  m.version = std::string(nrv_version_text(block->coder));
  m.family = "nrv";
  m.codec = "nrv";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_nrv_prg(ByteSpan input, std::uint64_t limit) {
  const auto block = nrv_prg_magic_at(input);
  if (!block) return pack_failed("input is not an NRV packed PRG");
  return depack_nrv(block->coder, input.subspan(block->offset + 12), *bytes_read_be_u32(input, block->offset + 4),
                    limit);
}

// Appends the 12 bytes that pack_nrv_block places before its stream: the magic, then both words
// with the high byte first. The decoders read `first` as the unpacked length.
void write_nrv_trailer(NrvCoder coder, std::uint32_t first, std::uint32_t second, ByteVec& out) {
  const std::string_view m = kMagics[static_cast<std::size_t>(coder)];
  out.insert(out.end(), m.begin(), m.end());
  for (std::uint32_t v : {first, second}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

}  // namespace vq::pack
