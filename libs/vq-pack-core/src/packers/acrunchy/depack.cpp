#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "packers/acrunchy/decoder.hpp"
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/acrunchy.hpp"

namespace vq::pack {
namespace acrunchy_detail {

using namespace pack_errors;

// Nothing in a pass says how long its output is before the control bytes
// are read, and each pass can give eight bytes for one: `bound` caps every
// pass's output before it is reserved or grown.
PackResult<PassOutput> undo_pass(unsigned pass, ByteSpan buffer, std::uint64_t bound) {
  const std::uint64_t region = buffer.size();
  if (region < 8) return std::unexpected(PackError(HeaderTooShort{8, region}));
  const std::uint64_t last = be32_at(buffer, 0);
  const std::uint64_t control_end = be32_at(buffer, 4);
  if (control_end < 9 || control_end > region) {
    return corrupt(4, fmt::format("AQC! pass {} field {} is not a control region inside {} bytes", pass, control_end,
                                  region));
  }
  if (last > region) {
    return corrupt(0, fmt::format("AQC! pass {} stream length {} exceeds the {} byte region", pass, last, region));
  }
  const std::uint64_t plaintext_len = 8 * (control_end - 8);
  if (plaintext_len > bound) return std::unexpected(PackError(OutputTooLarge{plaintext_len, bound}));

  // A read at exactly the region's end gives 0 and still advances.
  const auto byte_at = [&](std::uint64_t at) -> std::uint8_t { return at < region ? buffer[at] : 0; };
  PassOutput out;
  out.plaintext_len = plaintext_len;
  out.bytes.resize(plaintext_len, 0);
  std::uint64_t pos = control_end + 7;
  std::uint64_t w = 0;
  for (std::uint64_t q = 8; q < control_end; ++q, w += 8) {
    const std::uint8_t flags = buffer[q];
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (((flags >> bit) & 1u) == 0) continue;
      if (pos > region) return corrupt(pos, fmt::format("AQC! pass {} ran past the {}-byte region", pass, region));
      out.bytes[w + bit] = byte_at(pos++);
    }
  }
  // The tail: its first byte takes the place of the last one the control
  // bytes gave, and a 0 closes it. As last <= region, it never reads past.
  if (pos <= last) {
    const std::uint64_t tail = last - pos + 1;
    if (plaintext_len + tail > bound) return std::unexpected(PackError(OutputTooLarge{plaintext_len + tail, bound}));
    out.bytes.reserve(plaintext_len + tail);
    out.bytes.back() = byte_at(pos);
    for (std::uint64_t k = 1; k < tail; ++k) out.bytes.push_back(byte_at(pos + k));
    out.bytes.push_back(0);
  }
  return out;
}

namespace {

// The three passes, each bounded by `bound`; the running sum between them.
PackResult<AcrunchyDecoded> undo_passes(ByteSpan input, std::uint64_t bound) {
  if (auto header = parse_acrunchy_header(input); !header) return std::unexpected(std::move(header.error()));
  // The input is only read; each later pass reads the sum of the one before.
  ByteSpan current = input.subspan(4);
  ByteVec buffer;
  for (unsigned pass = 0;; ++pass) {
    auto out = undo_pass(pass, current, bound);
    if (!out) return std::unexpected(std::move(out.error()));
    if (pass == 2) return AcrunchyDecoded{std::move(out->bytes), out->plaintext_len};
    buffer = std::move(out->bytes);
    for (std::size_t k = 1; k < buffer.size(); ++k) buffer[k] = static_cast<std::uint8_t>(buffer[k] + buffer[k - 1]);
    current = buffer;
  }
}

}  // namespace
}  // namespace acrunchy_detail

PackResult<AcrunchyDecoded> depack_acrunchy(ByteSpan input) {
  return acrunchy_detail::undo_passes(input, kDefaultDepackLimit);
}

PackResult<ByteVec> depack_acrunchy_plain(ByteSpan input) { return depack_acrunchy_limited(input, std::nullopt); }

PackResult<ByteVec> depack_acrunchy_limited(ByteSpan input, std::optional<std::uint64_t> limit) {
  // The inner passes hold a stream, not the plaintext, and may be longer
  // than it by their control bytes: they are held to the default bound, or
  // to the caller's limit when that is larger.
  const std::uint64_t bound = limit ? std::max(*limit, kDefaultDepackLimit) : kDefaultDepackLimit;
  auto decoded = acrunchy_detail::undo_passes(input, bound);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (limit && decoded->plaintext_len > *limit) {
    return pack_failed(fmt::format("AQC! plaintext length {} exceeds the {} byte limit", decoded->plaintext_len, *limit));
  }
  decoded->output.resize(decoded->plaintext_len);
  return std::move(decoded->output);
}

PackResult<ByteVec> depack_acrunchy_exact(ByteSpan input, std::uint64_t plaintext_len) {
  auto decoded = depack_acrunchy(input);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const std::uint64_t region = decoded->output.size();
  if (plaintext_len >= region) {
    return corrupt(plaintext_len, fmt::format("AQC! plaintext length {} exceeds the {}-byte region the container "
                                              "determines",
                                              plaintext_len, region));
  }
  decoded->output.resize(plaintext_len);
  return std::move(decoded->output);
}

bool probe_acrunchy_magic(ByteSpan input) { return input.size() >= 8 && has_magic_at(input, 0, "AQC!"); }

std::vector<DetectHit> detect_acrunchy(ByteSpan input) {
  if (!probe_acrunchy_magic(input)) return {};
  return {DetectHit{"acrunchy", "1_0", 0, 0}};
}

}  // namespace vq::pack
