/*
 * Reads aPLib data as a bare stream, behind a 12-byte length header, or as that container inside a
 * program, and gathers reading and packing into one operations table. Unpacking finds the
 * container, steps over its header and runs one token loop, which draws tag bits and whole bytes
 * from a single stream position and appends to one output that later matches read back. Two values
 * pass from token to token: the last match offset and whether the last token was a match. They
 * decide what the next bits mean, so they must change exactly where the encoder changes its own.
 */
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// The same two strings are spelled out again in detect_aplib and depack_aplib, so a change here
// has to be made there too.
constexpr std::string_view kMagics[] = {"AP01", "AP32"};

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  // The program form is tried first; only other input is read as a container whose lengths header
  // stands at the front.
  if (program_form(input)) return identify_aplib_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "aplib", "1_0", *h, AplibMetadata{h->unpacked_len, h->packed_len});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  return depack_aplib(located->container, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  AplibOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                       settings.optimal ? AplibLevel::optimal : AplibLevel::fast};
  // Options given for this packer replace the whole struct, so the program mode and
  // settings.optimal read above then have no effect.
  if (const auto* own = std::get_if<AplibOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_aplib_prg(input, options);
  return pack_aplib(input, options);
}

}  // namespace

const SingleVersionOps kAplibOps{identify, depack, pack, PackSettingsCheck::AcceptOptimal};

std::vector<DetectHit> detect_aplib(ByteSpan input) {
  if (has_magic_at(input, 0, "AP01") || has_magic_at(input, 0, "AP32") || program_form(input)) {
    return {DetectHit{"aplib", "1_0", 0, 0}};
  }
  return {};
}

PackResult<PackMetadata> identify_aplib_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not an aPLib PRG executable"}));
  const ByteSpan c = segment->container;
  // In the container the unpacked length stands at byte 4 and the packed length at byte 8, both
  // big-endian; the stream follows at byte 12.
  PackMetadata m = program_metadata(input, "aplib", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = AplibMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

PackResult<void> aplib_copy_match(DecoderOutput& out, std::uint64_t offset, std::uint64_t length, std::uint64_t at) {
  // Offset 0 comes, for instance, from a repeat before any match or from a short token byte of 1,
  // and would read one past the last byte written.
  if (offset == 0 || offset > out.size()) {
    return corrupt(at, fmt::format("invalid match offset {} with dst len {}", offset, out.size()));
  }
  // Byte by byte: an offset below the length repeats what it writes.
  for (std::uint64_t i = 0; i < length; ++i) {
    // The size grows with each push, so a fixed offset moves the source forward: "ab" with offset
    // 1 and length 3 becomes "abbbb".
    const std::uint8_t b = out.bytes()[out.size() - offset];
    if (auto ok = decoder_output_push(out, b); !ok) return ok;
  }
  return {};
}

namespace {

// Tag bits most significant first; a tag byte is taken from the stream
// whenever the last one is used up, between the bytes of a token if need be.
class AplibBits {
 public:
  explicit AplibBits(ByteSpan stream) : stream_(stream) {}

  std::uint64_t position() const { return pos_; }
  bool at_end() const { return pos_ >= stream_.size(); }
  // Does no bounds check: the caller must have seen at_end() return false.
  std::uint8_t byte() { return stream_[pos_++]; }

  PackResult<std::uint32_t> bit() {
    if (left_ == 0) {
      if (at_end()) return corrupt(pos_, "unexpected end of bitstream");
      tag_ = stream_[pos_++];
      left_ = 8;
    }
    --left_;
    const std::uint32_t b = tag_ >> 7;
    // The next bit moves up to the top, so a tag of 0xA0 gives 1, 0, 1 and then five zeros.
    tag_ = static_cast<std::uint8_t>(tag_ << 1);
    return b;
  }

  // Pairs of a value bit and a go-on bit after a leading 1: at least 2, at
  // most 32 significant bits.
  PackResult<std::uint64_t> gamma() {
    std::uint64_t v = 1;
    for (;;) {
      // Checked before doubling: the largest value let through, 0x7FFFFFFF, grows to at most
      // 0xFFFFFFFF. As an example of the code, bits 0, 1, 1, 0 give 2, then 5, and stop.
      if (v >= 0x80000000u) return corrupt(pos_, "aPLib gamma code overflow");
      VQ_PACK_TRY(a, bit());
      v = 2 * v + a;
      VQ_PACK_TRY(more, bit());
      if (more == 0) return v;
    }
  }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
  std::uint8_t tag_ = 0;
  unsigned left_ = 0;
};

struct AplibDecoded {
  ByteVec bytes;
  std::uint64_t end = 0;  // the stream position after the end token
};

PackResult<AplibDecoded> aplib_decode(ByteSpan stream, std::optional<std::uint64_t> expected, std::uint64_t limit) {
  if (expected && *expected > limit) return std::unexpected(PackError(OutputTooLarge{*expected, limit}));
  if (stream.empty()) return AplibDecoded{};
  auto made = expected ? decoder_output_new(*expected, *expected) : decoder_output_new(0, limit);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  AplibBits in(stream);
  // The first byte is stored plain with no tag bit; the empty check above makes this read valid.
  if (auto ok = decoder_output_push(out, in.byte()); !ok) return std::unexpected(ok.error());
  std::uint64_t r0 = 0;
  bool last_was_match = false;
  for (;;) {
    VQ_PACK_TRY(b1, in.bit());
    if (b1 == 0) {
      if (in.at_end()) return corrupt(in.position(), "unexpected EOF reading literal byte");
      if (auto ok = decoder_output_push(out, in.byte()); !ok) return std::unexpected(ok.error());
      last_was_match = false;
      continue;
    }
    VQ_PACK_TRY(b2, in.bit());
    if (b2 == 0) {
      VQ_PACK_TRY(v, in.gamma());
      // A gamma of 2 means a repeat only when the last token was not a match. Right after a match
      // it is an ordinary offset with high part 0, which is why 2 is subtracted there and 3
      // elsewhere.
      if (v == 2 && !last_was_match) {
        VQ_PACK_TRY(n, in.gamma());
        if (auto ok = aplib_copy_match(out, r0, n, in.position()); !ok) return std::unexpected(ok.error());
      } else {
        // A 32-bit gamma keeps the offset below 2^40 and the length below
        // 2^33: neither can overflow.
        const std::uint64_t high = v - (last_was_match ? 2 : 3);
        if (in.at_end()) return corrupt(in.position(), "unexpected EOF reading offset low byte");
        const std::uint64_t offset = high << 8 | in.byte();
        VQ_PACK_TRY(n, in.gamma());
        // The stored length is raised by 2 below offset 128, by 0 up to 1,279, by 1 up to 31,999
        // and by 2 from 32,000. A code of 2 thus means 4 bytes at offset 100 but 3 at offset
        // 2,000.
        const std::uint64_t length = n + (offset >= 32000 ? 1 : 0) + (offset >= 1280 ? 1 : 0) + (offset < 128 ? 2 : 0);
        if (auto ok = aplib_copy_match(out, offset, length, in.position()); !ok) return std::unexpected(ok.error());
        r0 = offset;
      }
      last_was_match = true;
      continue;
    }
    VQ_PACK_TRY(b3, in.bit());
    if (b3 == 0) {
      if (in.at_end()) return corrupt(in.position(), "unexpected EOF reading short match token");
      const std::uint8_t b = in.byte();
      // A zero byte is the end token and the only way out of the loop without an error.
      if (b == 0) break;
      // Seven bits of offset and one of length: 0x0B is offset 5, length 3.
      const std::uint64_t offset = b >> 1;
      if (auto ok = aplib_copy_match(out, offset, 2u + (b & 1u), in.position()); !ok) {
        return std::unexpected(ok.error());
      }
      r0 = offset;
      last_was_match = true;
      continue;
    }
    std::uint32_t o = 0;
    for (int i = 0; i < 4; ++i) {
      VQ_PACK_TRY(b, in.bit());
      o = o << 1 | b;
    }
    std::uint8_t value = 0;
    // Zero stands for a literal zero byte; 1 to 15 copy one byte from that far back. Neither
    // touches r0, so a later repeat can still use it.
    if (o != 0) {
      if (o > out.size()) {
        return corrupt(in.position(), fmt::format("single byte offset {} exceeds buffer len {}", o, out.size()));
      }
      value = out.bytes()[out.size() - o];
    }
    if (auto ok = decoder_output_push(out, value); !ok) return std::unexpected(ok.error());
    last_was_match = false;
  }
  return AplibDecoded{out.take(), in.position()};
}

}  // namespace

// Never looks for a magic, so a bare stream that happens to begin with "AP01" can be decoded here
// but not through depack_aplib.
PackResult<ByteVec> depack_aplib_stream(ByteSpan stream, std::optional<std::uint64_t> expected, std::uint64_t limit) {
  auto decoded = aplib_decode(stream, expected, limit);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::move(decoded->bytes);
}

// A header's declared length is both the bound and the length the stream
// must reach; a bare stream runs to its end token under the limit.
PackResult<ByteVec> depack_aplib(ByteSpan input, std::uint64_t limit) {
  if (input.empty()) return ByteVec{};
  if (!has_magic_at(input, 0, "AP01") && !has_magic_at(input, 0, "AP32")) {
    return depack_aplib_stream(input, std::nullopt, limit);
  }
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  const std::uint64_t declared = be32_at(input, 4);
  auto decoded = aplib_decode(input.subspan(12), declared, limit);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (decoded->bytes.size() < declared) return corrupt(decoded->end, "aPLib stream ended before the declared length");
  return std::move(decoded->bytes);
}

}  // namespace vq::pack
