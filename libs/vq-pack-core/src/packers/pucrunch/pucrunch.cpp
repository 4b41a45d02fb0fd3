/*
 * Decodes PUCrunch containers and answers identify, detect and pack requests for them. Both
 * identify and depack first try the input as a program holding the container in its data segment,
 * then as the bare container. On the way to the bytes, depack holds the declared length to the
 * cap, depack_pucrunch checks magic and stored length, and depack_pucrunch_stream runs the token
 * loop. That loop takes flags, codes and literal bytes from one PucrunchReader, so the order of
 * its reads is part of the format.
 */
#include <array>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// PUCrunch 1.0: the 16-byte "PUC!" container, bare or kept as a program's
// data segment.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"PUC!"};

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 16); }

// The program form is tried before the magic at offset 0, because there the container sits further
// in. A bare input must have all 16 header bytes before a field is read.
PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_pucrunch_prg(input);
  if (input.size() < 16) return std::unexpected(PackError(pack_errors::HeaderTooShort{16, input.size()}));
  if (!has_magic_at(input, 0, "PUC!")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const LengthsHeader h{be32_at(input, 4), be32_at(input, 8)};
  PackMetadata m = lengths_metadata(input, "pucrunch", "1_0", h, PucrunchMetadata{h.unpacked_len, h.packed_len, input[12]});
  m.header_len = 16;
  return m;
}

// The declared length is held to the limit, the default one without a
// caller's, before anything is reserved.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  const auto p = program(input);
  const ByteSpan container = p ? p->container : input;
  // A container that is too short or has the wrong magic passes through here, so that
  // depack_pucrunch reports that error instead of a length read from unrelated bytes.
  if (container.size() >= 16 && has_magic_at(container, 0, "PUC!") && be32_at(container, 4) > cap) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{be32_at(container, 4), cap}));
  }
  return depack_pucrunch(container);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  PucrunchOptions o;
  if (const auto* given = std::get_if<PucrunchOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.rle = true;
    // The encoder tries 16 match candidates per position up to level 6 and 64 above it, so 5 and 9
    // fall on either side of that step.
    o.level = settings.optimal ? 9 : 5;
  }
  return o.mode == PackMode::prg ? pack_pucrunch_prg(input, o) : pack_pucrunch(input, o);
}

}  // namespace

const SingleVersionOps kPucrunchOps{identify, depack, pack};

// The four magic bytes are enough for a hit, while identify also wants the whole 16-byte header.
std::vector<DetectHit> detect_pucrunch(ByteSpan input) {
  if (has_magic_at(input, 0, "PUC!") || program(input)) return {DetectHit{"pucrunch", "1_0", 0, 0}};
  return {};
}

namespace {

// One run of bytes is both the bit source and the byte source: a bit byte
// gives its bits from the top down, and the next unread byte becomes the
// bit byte when they are used up.
class PucrunchReader {
 public:
  explicit PucrunchReader(ByteSpan stream) : stream_(stream) {}
  // A new bit byte is fetched when a bit is asked for, not when the last one is used up. A byte()
  // call in between therefore takes the byte ahead of the next bit byte, which is the order
  // PucWriter lays down.
  PackResult<std::uint32_t> bit() {
    if (left_ == 0) {
      if (pos_ >= stream_.size()) return corrupt(pos_, "unexpected EOF in bitstream");
      bits_ = stream_[pos_++];
      left_ = 8;
    }
    --left_;
    return (bits_ >> left_) & 1u;
  }
  PackResult<std::uint8_t> byte() {
    if (pos_ >= stream_.size()) return corrupt(pos_, "unexpected EOF in bytestream");
    return stream_[pos_++];
  }
  // z zero bits, a one, then z bits below it; at most 30 zeros.
  PackResult<std::uint32_t> gamma() {
    // The bits 0 0 1 0 1 count two zeros, stop at the one, and take value from 1 to 2 to 5. The
    // result is at least 1, and the cap on zeros keeps it below 2^31.
    unsigned zeros = 0;
    for (;;) {
      VQ_PACK_TRY(b, bit());
      if (b != 0) break;
      if (++zeros > 30) return corrupt(pos_, "elias gamma overflow");
    }
    std::uint32_t value = 1;
    for (unsigned k = 0; k < zeros; ++k) {
      VQ_PACK_TRY(b, bit());
      value = value << 1 | b;
    }
    return value;
  }
  std::uint64_t consumed() const { return pos_; }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
  std::uint8_t bits_ = 0;
  unsigned left_ = 0;
};

}  // namespace

PackResult<ByteVec> depack_pucrunch_stream(ByteSpan stream, std::uint32_t unpacked, std::uint8_t run_byte, bool rle) {
  if (unpacked == 0) return ByteVec{};
  auto reserved = decoder_output_new(unpacked, kDefaultDepackLimit);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  ByteVec out = reserved->take();
  PucrunchReader in(stream);
  while (out.size() < unpacked) {
    VQ_PACK_TRY(flag, in.bit());
    if (flag == 0) {
      VQ_PACK_TRY(literal, in.byte());
      // With rle on, a count follows every run byte, so a lone one is stored as a run of 1. A
      // count that passes the declared length is cut to the room left.
      if (rle && literal == run_byte) {
        VQ_PACK_TRY(n, in.gamma());
        out.insert(out.end(), std::min<std::uint64_t>(n, unpacked - out.size()), run_byte);
      } else {
        out.push_back(literal);
      }
      continue;
    }
    // The length is stored less one: 010 then 1 reads as g1 = 2 and offset 1, a match of 3 bytes.
    // A gamma is never 0, so only offsets reaching before the output's start need refusing.
    VQ_PACK_TRY(g1, in.gamma());
    VQ_PACK_TRY(offset, in.gamma());
    if (offset > out.size()) {
      return corrupt(in.consumed(), fmt::format("invalid match offset {} (out len {})", offset, out.size()));
    }
    for (std::uint64_t k = std::min<std::uint64_t>(std::uint64_t{g1} + 1, unpacked - out.size()); k > 0; --k) {
      // Copying byte by byte lets a match read what it has just written: offset 1 repeats the last
      // byte for the whole length.
      out.push_back(out[out.size() - offset]);
    }
  }
  return out;
}

PackResult<ByteVec> depack_pucrunch(ByteSpan container) {
  if (container.size() < 16) return std::unexpected(PackError(pack_errors::HeaderTooShort{16, container.size()}));
  if (!has_magic_at(container, 0, "PUC!")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint64_t packed = be32_at(container, 8);
  // The sum is made in 64 bits and cannot wrap. Bytes after the declared stream are accepted but
  // kept from the decoder by the subspan.
  if (container.size() < packed + 16) {
    return corrupt(container.size(),
                   fmt::format("input truncated (need {} bytes, got {})", packed + 16, container.size()));
  }
  return depack_pucrunch_stream(container.subspan(16, packed), be32_at(container, 4), container[12],
                                (container[13] & 1u) != 0);
}

PackResult<PackMetadata> identify_pucrunch_prg(ByteSpan input) {
  const auto p = program(input);
  if (!p) return pack_failed("not a PUcrunch PRG executable");
  const ByteSpan c = p->container;
  // The 44 is the 28-byte program header plus the 16-byte container header, added to the text
  // length: where the packed stream starts in the file.
  PackMetadata m = program_metadata(input, "pucrunch", "1_0", be32_at(input, 6), be32_at(c, 4),
                                    std::uint64_t{be32_at(input, 2)} + 44);
  m.packer_metadata = PucrunchMetadata{be32_at(c, 4), be32_at(c, 8), c[12]};
  return m;
}

}  // namespace vq::pack
