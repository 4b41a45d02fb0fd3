#include <algorithm>
#include <string>
#include <string_view>

#include "packers/acrunchy/encoder.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/acrunchy.hpp"

namespace vq::pack {
namespace acrunchy_detail {
namespace {

std::unexpected<PackError> refuse(std::string_view detail) {
  return std::unexpected(PackError(pack_errors::InvalidOptions{"acrunchy", std::string(detail)}));
}

constexpr std::string_view kReadOutside = "original encoder reads outside its bounded arena";
constexpr std::string_view kWriteOutside = "original encoder writes outside its bounded arena";
constexpr std::string_view kClearOutside = "original clear is outside its bounded arena";

// The original worked in one buffer it did not bound: input, stream area and
// the copy between them share it, and a pass may overwrite what it is still
// reading. The arena keeps that sharing, byte for byte, and turns every
// access past its end into a refusal.
class Arena {
 public:
  explicit Arena(std::uint64_t size) : bytes_(size, 0) {}

  std::uint64_t size() const { return bytes_.size(); }

  PackResult<std::uint8_t> read(std::uint64_t at) const {
    if (at >= bytes_.size()) return refuse(kReadOutside);
    return bytes_[at];
  }
  PackResult<void> write(std::uint64_t at, std::uint8_t v) {
    if (at >= bytes_.size()) return refuse(kWriteOutside);
    bytes_[at] = v;
    return {};
  }
  PackResult<void> write_be32(std::uint64_t at, std::uint64_t v) {
    for (unsigned i = 0; i < 4; ++i) {
      if (auto ok = write(at + i, static_cast<std::uint8_t>(v >> (24 - 8 * i))); !ok) return ok;
    }
    return {};
  }
  // A read and a write of the byte, as the original's BSET did.
  PackResult<void> set_bit(std::uint64_t at, unsigned bit) {
    VQ_PACK_TRY(v, read(at));
    return write(at, static_cast<std::uint8_t>(v | (1u << bit)));
  }
  // Zeroes [from, from + count); the first byte past the end refuses, and
  // nothing after a refusal is looked at, so the range can be checked first.
  PackResult<void> clear(std::uint64_t from, std::uint64_t count) {
    if (count == 0) return {};
    if (from + count > bytes_.size()) return refuse(kWriteOutside);
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, std::uint8_t{0});
    return {};
  }

 private:
  ByteVec bytes_;
};

}  // namespace

PackResult<ByteVec> encode_candidate(ByteSpan input, PassTraces* traces) {
  const std::uint64_t n = input.size();
  if (n < 1 || n > 65536) return refuse("original data encoding requires 1..=65536 input bytes");
  const std::uint64_t stream_at = (n + 3) & ~std::uint64_t{1};  // A
  const std::uint64_t clear_limit = 2 * n + 256;                 // M
  Arena arena(stream_at + clear_limit);                          // S = A + M
  for (std::uint64_t i = 0; i < n; ++i) {
    if (auto ok = arena.write(i, input[i]); !ok) return std::unexpected(ok.error());
  }

  std::uint64_t data_last = n + 1;                        // L
  std::uint64_t clear_len = ((n + 1) & ~std::uint64_t{3}) + 4;  // F
  // Carried from pass to pass, as the original kept them in registers.
  std::uint8_t zero_run = 0;  // z: zero bytes counted, modulo 8
  bool found = false;
  std::uint64_t cut = 0;  // c
  if (clear_len > clear_limit) return refuse(kClearOutside);

  std::uint64_t last = 0;  // T
  for (unsigned pass = 1;; ++pass) {
    PassTrace trace{data_last, zero_run, 0, 0, 0, 0};
    if (auto ok = arena.clear(stream_at, clear_len); !ok) return std::unexpected(ok.error());

    // First search: the position whose zero count, less what the flags and
    // the original's word alignment cost, scores best; the later one on a tie.
    std::int32_t zeros = 0;
    std::int32_t best = 0;
    for (std::uint64_t i = 0; i < data_last; ++i) {
      VQ_PACK_TRY(v, arena.read(i));
      if (v != 0) continue;
      ++zeros;
      if (++zero_run < 8) continue;
      const std::uint64_t h = i + 1;
      const auto score = zeros - static_cast<std::int32_t>(h / 8) - static_cast<std::int32_t>((h >> 2) & 1);
      if (score >= best) {
        cut = h;
        found = true;
      }
      if (score > best) best = score;
      zero_run = 0;
    }
    if (!found) return refuse("original first search leaves D4 dependent on the file handle");
    if (cut - 1 >= data_last) return refuse("original carried search position is outside the current input");

    const std::uint64_t flags = (cut + 7) / 8;  // K
    if (auto ok = arena.write_be32(stream_at + 4, flags + 8); !ok) return std::unexpected(ok.error());
    // The seven bytes after the flags are never written: they keep what the
    // arena held there.
    std::uint64_t w = stream_at + flags + 15;
    const auto literal = [&](std::uint64_t i, std::uint8_t v) -> PackResult<void> {
      if (auto ok = arena.write(w++, v); !ok) return ok;
      return arena.set_bit(stream_at + 8 + i / 8, static_cast<unsigned>(i % 8));
    };
    for (std::uint64_t i = 0; i < cut; ++i) {
      VQ_PACK_TRY(v, arena.read(i));
      if (v == 0) continue;
      if (auto ok = literal(i, v); !ok) return std::unexpected(ok.error());
    }
    // The last flag byte is completed with literals, zero or not.
    for (std::uint64_t i = cut; i < 8 * flags; ++i) {
      VQ_PACK_TRY(v, arena.read(i));
      if (auto ok = literal(i, v); !ok) return std::unexpected(ok.error());
    }
    trace.tail_to = w - stream_at;
    // The tail, from the last byte the flags cover: one byte at a time
    // upwards, so that where source and destination overlap the copy reads
    // what it has just written.
    for (std::uint64_t j = 8 * flags - 1; j <= data_last; ++j) {
      VQ_PACK_TRY(v, arena.read(j));
      if (auto ok = arena.write(w++, v); !ok) return std::unexpected(ok.error());
    }
    last = w - stream_at - 1;
    if (last < 2 || last > 0xFFFF) return refuse("original DBRA copy length is outside its defined bounded operation");
    if (auto ok = arena.write_be32(stream_at, last); !ok) return std::unexpected(ok.error());
    if (clear_len > arena.size()) return refuse(kClearOutside);
    if (auto ok = arena.clear(0, clear_len); !ok) return std::unexpected(ok.error());
    for (std::uint64_t k = 0; k <= last; ++k) {
      VQ_PACK_TRY(v, arena.read(stream_at + k));
      if (auto ok = arena.write(k, v); !ok) return std::unexpected(ok.error());
    }
    trace.cut = cut;
    trace.flag_bytes = flags;
    trace.last = last;
    if (traces != nullptr) (*traces)[pass - 1] = trace;
    if (pass == 3) break;

    // Byte delta of the stream's inner bytes; its first and last stay.
    VQ_PACK_TRY(first, arena.read(0));
    std::uint8_t prev = first;
    for (std::uint64_t k = 1; k < last; ++k) {
      VQ_PACK_TRY(v, arena.read(k));
      if (auto ok = arena.write(k, static_cast<std::uint8_t>(v - prev)); !ok) return std::unexpected(ok.error());
      prev = v;
    }
    clear_len = (last & 0xFFFC) + 4;
    found = true;
    data_last = last;
    if (clear_len > clear_limit) return refuse(kClearOutside);
  }

  ByteVec out = {'A', 'Q', 'C', '!'};
  out.reserve(4 + last);
  for (std::uint64_t k = 0; k < last; ++k) {
    VQ_PACK_TRY(v, arena.read(stream_at + k));
    out.push_back(v);
  }
  return out;
}

}  // namespace acrunchy_detail

PackResult<ByteVec> pack_acrunchy(ByteSpan input) {
  auto candidate = acrunchy_detail::encode_candidate(input);
  if (!candidate) return candidate;
  // The format stores no length: only a stream that decodes to exactly the
  // input can be handed out. A decoder that could not run (an internal
  // failure) is no verdict on the stream, and says so itself.
  auto back = depack_acrunchy_plain(*candidate);
  if (!back) {
    const auto* failed = back.error().as<pack_errors::PackFailed>();
    if (failed != nullptr && failed->detail.starts_with("internal: ")) return std::unexpected(back.error());
  }
  if (!back || !std::equal(back->begin(), back->end(), input.begin(), input.end())) {
    return acrunchy_detail::refuse("original length-free stream does not recover this input exactly");
  }
  return candidate;
}

}  // namespace vq::pack
