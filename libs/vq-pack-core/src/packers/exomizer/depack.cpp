#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/exomizer.hpp"

namespace vq::pack {
namespace {

constexpr std::string_view kTruncated = "truncated Exomizer stream";
constexpr std::string_view kLiteralEnd = "unexpected end of stream on literal read";

// A prefix code of this many 0 bits ends the stream; one more starts a
// literal run; one more again is no code at all.
constexpr unsigned kEndCode = 16;
constexpr unsigned kRunCode = 17;
constexpr unsigned kBadCode = 18;

// A lying header could ask for up to 4 GiB before the first byte is decoded:
// the first reservation follows the stream's size, growth takes it on from
// there.
constexpr std::uint64_t kHintPerStreamByte = 16;
constexpr std::uint64_t kHintFloor = 64 * 1024;

std::unexpected<PackError> output_full(std::uint64_t limit) {
  return std::unexpected(PackError(pack_errors::OutputTooLarge{limit + 1, limit}));
}

// `length` bytes copied from `offset` back, one at a time where the copy
// overlaps what it writes.
PackResult<void> copy_match(DecoderOutput& out, std::uint64_t offset, std::uint64_t length) {
  if (length > out.limit() - out.size()) return output_full(out.limit());
  if (offset >= length) return decoder_output_extend(out, out.bytes().subspan(out.size() - offset, length));
  for (std::uint64_t i = 0; i < length; ++i) {
    if (auto ok = decoder_output_push(out, out.bytes()[out.size() - offset]); !ok) return ok;
  }
  return {};
}

}  // namespace

PackResult<std::uint32_t> ExomizerBitReader::bit() {
  if (word_ == 1) {
    if (pos_ >= stream_.size()) return corrupt(stream_.size(), kTruncated);
    word_ = stream_[pos_++] | 0x100u;
  }
  const std::uint32_t b = word_ & 1u;
  word_ >>= 1;
  return b;
}

PackResult<std::uint32_t> ExomizerBitReader::bits(unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (word_ == 1) {
      if (pos_ >= stream_.size()) return corrupt(stream_.size(), kTruncated);
      word_ = stream_[pos_++] | 0x100u;
    }
    v = v << 1 | (word_ & 1u);
    word_ >>= 1;
  }
  return v;
}

PackResult<std::uint8_t> ExomizerBitReader::literal() {
  if (pos_ >= stream_.size()) return corrupt(stream_.size(), kLiteralEnd);
  return stream_[pos_++];
}

PackResult<std::vector<ExomizerTableEntry>> read_exomizer_table(ExomizerBitReader& reader, std::size_t count) {
  std::vector<ExomizerTableEntry> table(count);
  // 16 entries of at most 2^15 values each: bases stay far below 2^32.
  std::uint32_t base = 1;
  for (ExomizerTableEntry& e : table) {
    VQ_PACK_TRY(width, reader.bits(4));
    e = ExomizerTableEntry{base, static_cast<std::uint8_t>(width)};
    base += std::uint32_t{1} << width;
  }
  return table;
}

PackResult<ByteVec> depack_exomizer(ByteSpan stream, std::optional<std::uint32_t> expected) {
  if (stream.empty()) return corrupt(0, "empty Exomizer stream");
  ExomizerBitReader in(stream);
  VQ_PACK_TRY(lengths, read_exomizer_table(in, 16));
  VQ_PACK_TRY(offsets3, read_exomizer_table(in, 16));
  VQ_PACK_TRY(offsets2, read_exomizer_table(in, 16));
  VQ_PACK_TRY(offsets1, read_exomizer_table(in, 4));

  const std::uint64_t limit = expected ? *expected : kDefaultDepackLimit;
  const std::uint64_t hint =
      expected ? std::min<std::uint64_t>(*expected, std::max(kHintFloor, stream.size() * kHintPerStreamByte)) : 0;
  auto created = decoder_output_new(hint, limit);
  if (!created) return std::unexpected(std::move(created.error()));
  DecoderOutput out = std::move(*created);

  for (;;) {
    VQ_PACK_TRY(flag, in.bit());
    if (flag == 1) {
      VQ_PACK_TRY(byte, in.literal());
      if (auto ok = decoder_output_push(out, byte); !ok) return std::unexpected(std::move(ok.error()));
      continue;
    }
    unsigned g = 0;
    for (;;) {
      VQ_PACK_TRY(b, in.bit());
      if (b == 1) break;
      if (++g == kBadCode) return corrupt(in.position(), "invalid gamma code in Exomizer stream");
    }
    if (g == kEndCode) {
      if (expected && out.size() != *expected) {
        return corrupt(0, fmt::format("size mismatch: expected {}, got {}", *expected, out.size()));
      }
      return out.take();
    }
    if (g == kRunCode) {
      VQ_PACK_TRY(count, in.bits(16));
      for (std::uint32_t i = 0; i < count; ++i) {
        VQ_PACK_TRY(byte, in.literal());
        if (auto ok = decoder_output_push(out, byte); !ok) return std::unexpected(std::move(ok.error()));
      }
      continue;
    }
    VQ_PACK_TRY(extra, in.bits(lengths[g].width));
    const std::uint64_t length = std::uint64_t{lengths[g].base} + extra;
    const auto& table = length == 1 ? offsets1 : length == 2 ? offsets2 : offsets3;
    VQ_PACK_TRY(index, in.bits(length == 1 ? 2 : 4));
    VQ_PACK_TRY(low, in.bits(table[index].width));
    const std::uint64_t offset = std::uint64_t{table[index].base} + low;
    if (offset > out.size()) return corrupt(in.position(), fmt::format("offset out of range: {} > {}", offset, out.size()));
    if (auto ok = copy_match(out, offset, length); !ok) return std::unexpected(std::move(ok.error()));
  }
}

PackResult<ByteVec> depack_exomizer_container(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "EXO3") && !has_magic_at(input, 0, "EXOM")) {
    return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  }
  return depack_exomizer(input.subspan(12), be32_at(input, 4));
}

}  // namespace vq::pack
