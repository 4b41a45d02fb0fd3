#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/sentry/tables.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/sentry.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

bool bytes_are(ByteSpan input, std::uint64_t at, std::string_view text) {
  return at + text.size() <= input.size() &&
         std::equal(text.begin(), text.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t le32(ByteSpan input, std::uint64_t at) {
  return static_cast<std::uint32_t>(input[at]) | static_cast<std::uint32_t>(input[at + 1]) << 8 |
         static_cast<std::uint32_t>(input[at + 2]) << 16 | static_cast<std::uint32_t>(input[at + 3]) << 24;
}

// Bits come from the top of a 32-bit word whose lowest set bit marks the
// end of its data; words and literal bytes are taken below one cursor that
// moves from the body end toward the start.
class SentryReader {
 public:
  SentryReader(ByteSpan in, std::uint64_t body_end) : in_(in), pos_(body_end - 4), word_(le32(in, body_end - 4)) {}

  std::uint64_t pos() const { return pos_; }

  PackResult<unsigned> bit() {
    if (static_cast<std::uint32_t>(word_ << 1) == 0) {
      if (pos_ < 4) return std::unexpected(PackError(HeaderTooShort{4, pos_}));
      pos_ -= 4;
      const std::uint32_t v = le32(in_, pos_);
      word_ = (v << 1) | 1u;
      return v >> 31;
    }
    const unsigned b = word_ >> 31;
    word_ <<= 1;
    return b;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

  PackResult<std::uint32_t> table_value(const SentryTable& table) {
    VQ_PACK_TRY(k, bits(2));
    VQ_PACK_TRY(x, bits(table[k].bits));
    return table[k].base + x;
  }

  // The byte just below the cursor, or none at the input's start.
  std::optional<std::uint8_t> byte() {
    if (pos_ == 0) return std::nullopt;
    return in_[--pos_];
  }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint32_t word_;
};

struct Token {
  enum Kind : std::uint8_t { literal, run, copy } kind = literal;
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
};

PackResult<Token> read_token(SentryReader& r) {
  VQ_PACK_TRY(first, r.bit());
  VQ_PACK_TRY(second, r.bit());
  if (first == 0) {
    if (second == 0) return Token{};
    VQ_PACK_TRY(third, r.bit());
    if (third == 0) return Token{Token::run, 2, 0};
    for (const SentryRunLevel& level : kSentryRunLevels) {
      VQ_PACK_TRY(v, r.bits(level.bits));
      if (v != 0) return Token{Token::run, v + level.base, 0};
    }
    return corrupt(r.pos(), "Sentry literal-run table did not terminate");
  }
  if (second == 0) {
    VQ_PACK_TRY(d, r.bits(8));
    return Token{Token::copy, 2, d};
  }
  VQ_PACK_TRY(third, r.bit());
  if (third == 0) {
    VQ_PACK_TRY(d, r.table_value(kSentryShortOffset));
    return Token{Token::copy, 3, d};
  }
  VQ_PACK_TRY(v, r.bits(2));
  if (v != 0) {
    VQ_PACK_TRY(d, r.table_value(kSentryShortOffset));
    return Token{Token::copy, v + 3, d};
  }
  VQ_PACK_TRY(n, r.table_value(kSentryLongLength));
  VQ_PACK_TRY(d, r.table_value(kSentryLongOffset));
  return Token{Token::copy, n + 1, d};
}

}  // namespace

std::uint64_t sentry_trailer_end(ByteSpan input) {
  return !input.empty() && input.back() == 0 ? input.size() - 1 : input.size();
}

PackResult<SentryTrailer> parse_sentry_trailer(ByteSpan input, std::string_view magic) {
  if (input.empty()) return std::unexpected(PackError(HeaderTooShort{8, 0}));
  const std::uint64_t end = sentry_trailer_end(input);
  if (end < 4) return std::unexpected(PackError(HeaderTooShort{4, end}));
  if (!bytes_are(input, end - 4, magic)) return std::unexpected(PackError(MagicMismatch{end - 4}));
  if (end < 8) return std::unexpected(PackError(HeaderTooShort{4, end - 4}));
  return SentryTrailer{le32(input, end - 8), end - 8};
}

bool is_sentry_snt2_trailer(ByteSpan input) {
  const std::uint64_t end = sentry_trailer_end(input);
  return end >= 4 && bytes_are(input, end - 4, kSentryMagic2);
}

bool is_sentry_trailer(ByteSpan input) {
  const std::uint64_t end = sentry_trailer_end(input);
  return end >= 4 && (bytes_are(input, end - 4, kSentryMagic2) || bytes_are(input, end - 4, kSentryMagic3));
}

PackResult<ByteVec> depack_sentry_stream(ByteSpan input, std::uint64_t body_end, std::uint32_t unpacked_len,
                                         bool mode_bits) {
  if (unpacked_len == 0) return corrupt(body_end, "Sentry data stream declares zero unpacked length");
  if (body_end < 4 || body_end > input.size()) {
    return std::unexpected(PackError(HeaderTooShort{4, std::min<std::uint64_t>(body_end, input.size())}));
  }
  SentryReader r(input, body_end);
  if (mode_bits) {
    // Both bits are taken before either is looked at.
    VQ_PACK_TRY(picture_off, r.bit());
    VQ_PACK_TRY(sample_off, r.bit());
    if (picture_off == 0) return pack_failed("Sentry picture-mode data depack is not implemented");
    if (sample_off == 0) return pack_failed("Sentry sample-mode data depack is not implemented");
  }
  ByteVec out(unpacked_len, 0);
  const std::uint64_t n = unpacked_len;
  std::uint64_t left = n;  // bytes still to write; the next goes to left - 1
  while (left > 0) {
    VQ_PACK_TRY(t, read_token(r));
    if (t.kind == Token::literal) {
      const auto b = r.byte();
      if (!b) return corrupt(0, "Sentry one-byte literal reads before the packed input");
      out[--left] = *b;
    } else if (t.kind == Token::run) {
      for (std::uint32_t k = 0; k < t.length; ++k) {
        if (left == 0) return corrupt(r.pos(), "Sentry literal run writes past the output start");
        const auto b = r.byte();
        if (!b) return corrupt(0, "Sentry literal run reads before the packed input");
        out[--left] = *b;
      }
    } else {
      for (std::uint32_t k = 0; k < t.length; ++k) {
        if (left == 0) return corrupt(r.pos(), "Sentry string copy writes past the output start");
        const std::uint64_t target = left - 1;
        if (target + t.distance >= n) return corrupt(r.pos(), "Sentry string copy reads past the decoded output");
        out[target] = out[target + t.distance];
        left = target;
      }
    }
  }
  return out;
}

PackResult<ByteVec> depack_sentry(ByteSpan input, std::string_view magic, std::uint64_t limit) {
  VQ_PACK_TRY(trailer, parse_sentry_trailer(input, magic));
  if (trailer.unpacked_len > limit) {
    return std::unexpected(PackError(OutputTooLarge{trailer.unpacked_len, limit}));
  }
  return depack_sentry_stream(input, trailer.body_end, trailer.unpacked_len, true);
}

PackResult<ByteVec> depack_sentry_prg_stream(ByteSpan body, std::uint32_t unpacked_len) {
  if (unpacked_len == 0) return pack_failed("Sentry PRG stream does not accept zero unpacked length");
  return depack_sentry_stream(body, body.size(), unpacked_len, false);
}

std::vector<DetectHit> detect_sentry(ByteSpan input) {
  const std::uint64_t end = sentry_trailer_end(input);
  if (!input.empty() && end >= 4) {
    if (bytes_are(input, end - 4, kSentryMagic3)) return {DetectHit{"sentry", "2.30", end - 4, 0}};
    if (bytes_are(input, end - 4, kSentryMagic2)) return {DetectHit{"sentry", std::nullopt, end - 4, 0}};
  }
  for (std::string_view version : kSentryPrgVersions) {
    if (!sentry_prg_find_payload(input, version)) continue;
    const auto release = sentry_prg_detect_release(input, version);
    return {DetectHit{"sentry", release->version, release->loader_len, 0}};
  }
  return {};
}

}  // namespace vq::pack
