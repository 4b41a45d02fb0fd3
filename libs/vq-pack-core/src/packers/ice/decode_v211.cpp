/*
 * Unpacks two related token streams, both backwards: the reader walks down from the end of the
 * packed bytes while the output fills from its last byte to its first. The 2.11 form has a 12-byte
 * header in front, the 1.13 form an 8-byte trailer behind; both run through one token loop with
 * different count steps. A program input is first turned into the plain form and then takes the
 * same path. In the 2.11 form a flag after the tokens asks for a bit-plane pass over the finished
 * output.
 */
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/ice/codes.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using ice_codes::literal_count;
using ice_codes::match_length;
using ice_codes::copy_match_down;
using ice_codes::match_offset;

constexpr std::uint64_t kHeaderLen = 12;
constexpr std::uint64_t kTrailerLen = 8;
constexpr std::uint64_t kScreenLen = 32000;

// The stream is read downwards from `pos` through a 32-bit buffer whose
// lowest 1 bit marks its end; literal bytes come from the same position.
// While output remains, no refill may reach below `lower` (the header);
// the closing flag bits of a stream whose last token was a match may.
class WordReader {
 public:
  // The first word is loaded as it stands, with its end marker already among its bits, so `pos`
  // must have four readable bytes from it onwards.
  WordReader(ByteSpan in, std::uint64_t pos, std::uint64_t lower)
      : in_(in), pos_(pos), lower_(lower), buf_(be32_at(in, pos)) {}

  void set_output_remains(bool remains) { remains_ = remains; }

  PackResult<unsigned> bit() {
    // A shift that leaves 0 means only the marker was left. From 0xA0000000 come the bits 1 and 0;
    // the buffer is then 0x80000000 and the next call refills.
    const std::uint32_t shifted = buf_ << 1;
    if (shifted != 0) {
      const unsigned b = buf_ >> 31;
      buf_ = shifted;
      return b;
    }
    // An odd position needs one byte more room than it reads.
    const std::uint64_t need = (pos_ & 1) != 0 ? 5 : 4;
    // Testing pos_ against need first keeps the unsigned subtraction behind it from wrapping.
    if (pos_ < need || (remains_ && pos_ - need < lower_)) return corrupt(pos_, "packed bitstream exhausted");
    pos_ -= 4;
    const std::uint32_t w = be32_at(in_, pos_);
    // All 32 bits of a refill are data: the top one is returned now, the other 31 wait above a new
    // marker.
    buf_ = (w << 1) | 1;
    return w >> 31;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

  // The literal byte just below the position.
  PackResult<std::uint8_t> take_byte() {
    if (pos_ == 0 || (remains_ && pos_ - 1 < lower_)) return corrupt(pos_, "packed bitstream exhausted");
    // Literals lie below the word already buffered, so its remaining bits stay valid and the next
    // refill starts under the literals. An odd number of them leaves pos_ odd.
    --pos_;
    return in_[pos_];
  }

  std::uint64_t pos() const { return pos_; }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint64_t lower_;
  std::uint32_t buf_;
  bool remains_ = true;
};

// The token loop shared by the 2.11 and 1.13 streams; `picture` reads the
// flag that follows a 2.11 stream.
PackResult<bool> decode_tokens(WordReader& r, ByteVec& out, std::span<const ice_codes::CountStep> steps,
                               bool picture) {
  std::uint64_t cursor = out.size();
  const std::uint64_t total = out.size();
  for (;;) {
    // Set once per round: after a match that fills the output, the closing flag may be read from
    // below the limit. After a literal run that fills it, the limit still holds for the picture
    // flag.
    r.set_output_remains(cursor != 0);
    ICE_TRY(flag, r.bit());
    if (flag == 1) {
      ICE_TRY(n, literal_count(r, steps));
      for (std::uint32_t i = 0; i < n; ++i) {
        // Also refuses a closing flag of 1 after a match has filled the output, since a run has at
        // least one byte.
        if (cursor == 0) return corrupt(r.pos(), "literal run underflows the output");
        ICE_TRY(b, r.take_byte());
        out[--cursor] = b;
      }
    }
    if (cursor == 0) {
      if (!picture) return false;
      ICE_TRY(p, r.bit());
      return p == 1;
    }
    // A match follows every round that leaves output to fill, with or without literals before it;
    // no flag announces it.
    ICE_TRY(length, match_length(r));
    ICE_TRY(offset, match_offset(r, length));
    const std::uint64_t distance = std::uint64_t{length} + offset;
    // The first source byte is out[cursor - 1 + distance]. With total 100, cursor 90 and length 4,
    // offset 6 gives distance 10 and reads out[99]; offset 7 is refused. Since distance is never
    // below length, a match reads only bytes finished before it began.
    if (cursor + distance > total) return corrupt(r.pos(), "match source past the end of the output");
    if (auto c = copy_match_down(out, cursor, length, distance, r.pos(), "match underflows the output"); !c) {
      return std::unexpected(c.error());
    }
  }
}

PackResult<ByteVec> decode_v211_as(ByteSpan input, IcePictureVariant variant) {
  auto stream = depack_ice_v211_stream(input);
  if (!stream) return std::unexpected(stream.error());
  if (stream->picture) {
    if (variant == IcePictureVariant::v212) {
      ice_v212_restore_picture(stream->bytes);
    } else if (auto r = ice_v211_restore_picture(stream->bytes); !r) {
      return std::unexpected(r.error());
    }
  }
  return std::move(stream->bytes);
}

}  // namespace

// Leaves the bytes of a picture unrestored and reports the flag, so that the caller can choose the
// restoring pass.
PackResult<IceStreamOutput> depack_ice_v211_stream(ByteSpan input) {
  ICE_TRY(magic, bytes_read_be_u32(input, 0));
  if (!is_ice_v211_data_magic(magic)) return std::unexpected(PackError(MagicMismatch{0}));
  ICE_TRY(crunched, bytes_read_be_u32(input, 4));
  ICE_TRY(unpacked, bytes_read_be_u32(input, 8));
  // The decoder's own ceiling, whatever the caller allows.
  if (unpacked > kIceDefaultLimit) return std::unexpected(PackError(OutputTooLarge{unpacked, kIceDefaultLimit}));
  // crunched counts the header too. These bounds keep crunched - 4 from wrapping and the first
  // word inside the input; bytes behind crunched are ignored.
  if (crunched < kHeaderLen || crunched > input.size()) return corrupt(4, "crunched_len outside the blob");
  IceStreamOutput result;
  if (unpacked == 0) return result;
  result.bytes.assign(unpacked, 0);
  WordReader reader(input, crunched - 4, kHeaderLen);
  ICE_TRY(picture, decode_tokens(reader, result.bytes, ice_codes::kCountSteps2x, true));
  result.picture = picture;
  return result;
}

PackResult<void> ice_v211_restore_picture(ByteVec& output) {
  if (output.size() < kScreenLen || output.size() > kScreenLen + 259) {
    return corrupt(output.size(), "early picture stream has a non-screen decrunched length");
  }
  // Only the last 32000 bytes, 4000 groups of eight, are re-ordered. An output of 32066 bytes
  // keeps its first 66 as they are.
  for (std::uint64_t at = output.size() - kScreenLen; at < output.size(); at += 8) {
    ice_codes::restore_picture_group(output.data() + at);
  }
  return {};
}

// Word j of a group gathers bits 12 + j, 8 + j, 4 + j and j of w0, then of
// w1, w2 and w3, most significant first.
void ice_v212_restore_picture(ByteVec& output) {
  // Groups are counted from offset 0 here, for an output of any length; a tail shorter than eight
  // bytes stays unchanged.
  for (std::uint64_t at = 0; at + 8 <= output.size(); at += 8) {
    std::uint8_t* g = output.data() + at;
    std::uint16_t w[4];
    // The four words are copied out first because the loop below overwrites the group. With w0 =
    // 0x8888 and the rest 0, word 3 becomes 0xF000 and the others 0.
    for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>((g[2 * i] << 8) | g[2 * i + 1]);
    for (int j = 0; j < 4; ++j) {
      std::uint16_t r = 0;
      for (int src = 0; src < 4; ++src) {
        for (int b = 12 + j; b >= 0; b -= 4) r = static_cast<std::uint16_t>((r << 1) | ((w[src] >> b) & 1));
      }
      g[2 * j] = static_cast<std::uint8_t>(r >> 8);
      g[2 * j + 1] = static_cast<std::uint8_t>(r);
    }
  }
}

PackResult<ByteVec> depack_ice_v211_picture(ByteSpan input, IcePictureVariant variant) {
  return decode_v211_as(input, variant);
}

bool probe_ice_v211_picture_flag(ByteSpan input) {
  // Decodes the whole stream, as the flag comes after the last token; a stream that fails to
  // decode answers false.
  auto stream = depack_ice_v211_stream(input);
  return stream && stream->picture;
}

PackResult<ByteVec> depack_ice_v211(ByteSpan input, std::uint64_t limit) {
  if (auto prg = ice_find_early_prg(input)) {
    if (prg->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{prg->unpacked_len, limit}));
    return decode_v211_as(ice_early_prg_to_container(*prg, input), IcePictureVariant::v211);
  }
  // The length is read before the magic is tested, so an input over the limit is refused for its
  // size whatever its magic.
  ICE_TRY(unpacked, bytes_read_be_u32(input, 8));
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  return decode_v211_as(input, IcePictureVariant::v211);
}

// Reads lengths only and decodes no token, so success does not show that the stream unpacks.
PackResult<PackMetadata> identify_ice_v211(ByteSpan input) {
  PackMetadata m;
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
  if (auto prg = ice_find_early_prg(input)) {
    packed = static_cast<std::uint32_t>(prg->container_len);
    unpacked = prg->unpacked_len;
    m.is_program = true;
  } else {
    ICE_TRY(magic, bytes_read_be_u32(input, 0));
    if (!is_ice_v211_data_magic(magic)) return std::unexpected(PackError(MagicMismatch{0}));
    ICE_TRY(crunched, bytes_read_be_u32(input, 4));
    ICE_TRY(u, bytes_read_be_u32(input, 8));
    if (crunched > input.size()) return corrupt(4, "crunched_len exceeds blob size");
    packed = crunched;
    unpacked = u;
  }
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = kHeaderLen;
  m.version = "2.11";
  m.packer_metadata = IceMetadata{{'I', 'c', 'e', '!'}, packed, unpacked, 2};
  m.family = "ice";
  m.codec = "ice";
  m.input_len = input.size();
  return m;
}

PackResult<std::uint32_t> read_ice_v113_trailer(ByteSpan input) {
  // Must come before the reads below, whose offsets are counted back from the end and would wrap
  // on a shorter input.
  if (input.size() < kTrailerLen) return corrupt(input.size(), "1.13 stream shorter than its 8-byte trailer");
  if (be32_at(input, input.size() - 4) != kIceEarlyMagic) return std::unexpected(PackError(MagicMismatch{input.size() - 4}));
  return be32_at(input, input.size() - 8);
}

PackResult<ByteVec> depack_ice_v113_stream(ByteSpan input, std::uint64_t limit) {
  ICE_TRY(unpacked, read_ice_v113_trailer(input));
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  ByteVec out;
  if (unpacked == 0) return out;
  if (input.size() < kTrailerLen + 4) return corrupt(0, "stream too short for the initial bit buffer");
  out.assign(unpacked, 0);
  // With 100 input bytes the trailer starts at 92 and the first word at 88. No header lies in
  // front, so the stream may be read down to offset 0.
  WordReader reader(input, input.size() - kTrailerLen - 4, 0);
  if (auto r = decode_tokens(reader, out, ice_codes::kCountSteps113, false); !r) return std::unexpected(r.error());
  return out;
}

PackResult<ByteVec> depack_ice_v113(ByteSpan input, std::uint64_t limit) {
  if (auto prg = ice_find_v113_prg(input)) {
    if (prg->plain_len > limit) return std::unexpected(PackError(OutputTooLarge{prg->plain_len, limit}));
    return depack_ice_v113_stream(ice_v113_prg_to_stream(*prg, input), limit);
  }
  ICE_TRY(unpacked, read_ice_v113_trailer(input));
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  return depack_ice_v113_stream(input, limit);
}

PackResult<PackMetadata> identify_ice_v113(ByteSpan input) {
  PackMetadata m;
  std::uint64_t packed = 0;
  std::uint32_t unpacked = 0;
  if (auto prg = ice_find_v113_prg(input)) {
    packed = prg->stream_len + kHeaderLen;
    unpacked = prg->plain_len;
    m.header_len = kHeaderLen;
    m.is_program = true;
  } else {
    ICE_TRY(u, read_ice_v113_trailer(input));
    // The trailer is reported as the header length, so the two lengths add up to the input size.
    packed = input.size() - kTrailerLen;
    unpacked = u;
    m.header_len = kTrailerLen;
  }
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.version = "1.13";
  m.packer_metadata = IceMetadata{{'I', 'c', 'e', '!'}, static_cast<std::uint32_t>(packed), unpacked, 2};
  m.family = "ice";
  m.codec = "ice";
  m.input_len = input.size();
  return m;
}

PackResult<void> check_output_sum(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  // Compares without adding, because a + b could wrap to a small sum and pass the limit. A sum
  // equal to the limit is accepted.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) {
    return std::unexpected(PackError(OutputTooLarge{std::numeric_limits<std::uint64_t>::max(), limit}));
  }
  if (a + b > limit) return std::unexpected(PackError(OutputTooLarge{a + b, limit}));
  return {};
}

}  // namespace vq::pack
