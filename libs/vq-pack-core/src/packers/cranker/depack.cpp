// The Cranker decoder, its container and packed-program forms, and the
// operations of its one version.
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/cranker.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"CRNK", "CRAN"};
constexpr std::string_view kNotProgram = "not a Cranker PRG executable";

// A forward-only cursor over a borrowed view of the token stream. A failed read moves nothing, so
// `ran_out` called after one reports the stream's end as the position.
class CrankerReader {
 public:
  explicit CrankerReader(ByteSpan stream) : s_(stream) {}

  bool byte(std::uint8_t& b) {
    if (pos_ == s_.size()) return false;
    b = s_[pos_++];
    return true;
  }
  // `base` + 255 for every zero byte + the first byte that is not zero. A
  // run of zeros costs a byte each, so the sum stays far inside 64 bits.
  bool run(std::uint64_t base, std::uint64_t& v) {
    // With a base of 15, the bytes 0, 27 give 15 + 255 + 27 = 297. The byte that ends the run is
    // at least 1, so the result always exceeds `base`.
    v = base;
    std::uint8_t b = 0;
    for (;;) {
      if (!byte(b)) return false;
      if (b != 0) break;
      v += 255;
    }
    v += b;
    return true;
  }
  std::uint64_t pos() const { return pos_; }
  std::unexpected<PackError> ran_out() const { return corrupt(pos_, "unexpected EOF in Cranker stream"); }

 private:
  ByteSpan s_;
  std::uint64_t pos_ = 0;
};

// A count of 0 succeeds without reading, which lets a match with no trailing literals take the
// same path as the others.
PackResult<void> copy_literals(CrankerReader& r, DecoderOutput& out, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (!r.byte(b)) return r.ran_out();
    if (auto pushed = decoder_output_push(out, b); !pushed) return pushed;
  }
  return {};
}

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

}  // namespace

// With `exact` the output must come to `expected_len` bytes; without it that argument is ignored
// and `limit` alone is the cap. Decoding stops at the end token, and stream bytes after it are not
// read.
PackResult<ByteVec> depack_cranker(ByteSpan stream, bool exact, std::uint64_t expected_len, std::uint64_t limit) {
  if (exact && expected_len > limit) return std::unexpected(PackError(OutputTooLarge{expected_len, limit}));
  // An empty stream holds nothing: a declared length it cannot give is an
  // error, never a short success.
  if (stream.empty()) {
    if (exact && expected_len > 0) return corrupt(0, "Cranker stream ended before the declared length");
    return ByteVec{};
  }
  const std::uint64_t cap = exact ? expected_len : limit;
  auto made = decoder_output_new(exact ? expected_len : std::min<std::uint64_t>(limit, 2 * stream.size()), cap);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput& out = *made;
  CrankerReader r(stream);
  // The state gives a token byte below 16 its meaning: a literal run in s0, a three-byte far match
  // in s1, a two-byte near match in s2. Bytes from 16 up mean the same in every state.
  CrankerState state = CrankerState::s0;
  std::uint8_t t = 0;
  if (!r.byte(t)) return r.ran_out();
  // Only the stream's first byte can be this short form of 1 to 18 literals: 18 means one, 35
  // means eighteen. The same values later on are match tokens. The end marker's 17 lies just
  // below, so a stream holding nothing else goes straight to the loop.
  if (t >= 18) {
    const unsigned count = t - 17u;
    if (auto copied = copy_literals(r, out, count); !copied) return std::unexpected(std::move(copied.error()));
    state = count <= 3 ? CrankerState::s2 : CrankerState::s1;
    if (!r.byte(t)) return r.ran_out();
  }
  for (;;) {
    std::uint64_t length = 0;
    std::uint64_t distance = 0;
    unsigned trailing = 0;
    if (t < 16) {
      if (state == CrankerState::s0) {
        // Values 1 to 15 stand for 4 to 18 literals. Zero calls for extension bytes, whose least
        // sum is 16, so the extended form starts at 19. Shorter runs travel as the trailing
        // literals of a match.
        std::uint64_t run = t;
        if (t == 0 && !r.run(15, run)) return r.ran_out();
        if (auto copied = copy_literals(r, out, run + 3); !copied) return std::unexpected(std::move(copied.error()));
        state = CrankerState::s1;
        if (!r.byte(t)) return r.ran_out();
        continue;
      }
      std::uint8_t b = 0;
      if (!r.byte(b)) return r.ran_out();
      // After a literal run the two bytes reach distances 2049 to 3072 at length 3; after one to
      // three literals they reach 1 to 1024 at length 2. The encoder has to track the same state
      // to choose between them.
      const bool far = state == CrankerState::s1;
      length = far ? 3 : 2;
      distance = (t >> 2) + 4u * b + (far ? 2049u : 1u);
      trailing = t & 3u;
    } else if (t >= 64) {
      std::uint8_t b = 0;
      if (!r.byte(b)) return r.ran_out();
      // Lengths 3 to 8 and distances 1 to 2048. The bytes 142, 12 give length 4 + 1 = 5, distance
      // 3 + 96 + 1 = 100 and two trailing literals.
      length = (t >> 5) + 1u;
      distance = ((t >> 2) & 7u) + 8u * b + 1u;
      trailing = t & 3u;
    } else {
      // Bytes 32 to 63 have a five-bit length field and reach 16384 back; bytes 16 to 31 have
      // three bits, with bit 3 choosing the farther half of the range.
      const bool middle = t >= 32;
      const unsigned mask = middle ? 31u : 7u;
      std::uint64_t l = t & mask;
      if (l == 0 && !r.run(mask, l)) return r.ran_out();
      length = l + 2;
      std::uint8_t b0 = 0;
      std::uint8_t b1 = 0;
      if (!r.byte(b0) || !r.byte(b1)) return r.ran_out();
      const std::uint64_t o = (b0 >> 2) + 64u * b1;
      trailing = b0 & 3u;
      if (middle) {
        distance = o + 1;
      } else {
        // Offset 0 with bit 3 clear would be distance 16384, which the middle form already covers,
        // so that pattern is free to mean the end. This test must precede the distance check, as
        // an empty output would otherwise reject the end token.
        if ((t & 8) == 0 && o == 0) break;
        distance = o + 16384 + ((t & 8) != 0 ? 16384 : 0);
      }
    }
    // Every form yields a distance of at least 1, so once this test passes the index below lies
    // inside the output. A match before the first output byte is refused here too.
    if (distance > out.size()) {
      return corrupt(r.pos(), fmt::format("offset {} exceeds output length {}", distance, out.size()));
    }
    // Byte by byte from the distance back: an overlapping match repeats.
    for (std::uint64_t i = 0; i < length; ++i) {
      if (auto pushed = decoder_output_push(out, out.bytes()[out.size() - distance]); !pushed) {
        return std::unexpected(std::move(pushed.error()));
      }
    }
    // The token's two low bits count up to three literals that follow the match. With none the
    // next token may open a literal run; with some, a low byte means a two-byte match.
    if (auto copied = copy_literals(r, out, trailing); !copied) return std::unexpected(std::move(copied.error()));
    state = trailing == 0 ? CrankerState::s0 : CrankerState::s2;
    if (!r.byte(t)) return r.ran_out();
  }
  if (exact && out.size() != expected_len) {
    return corrupt(0, fmt::format("output length mismatch: expected {}, got {}", expected_len, out.size()));
  }
  return out.take();
}

bool is_cranker_container(ByteSpan input) {
  return has_magic_at(input, 0, kMagics[0]) || has_magic_at(input, 0, kMagics[1]);
}

// The length check comes first, so the fields at 4 and 8 exist once the magic is accepted. The
// stream passed on runs to the end of the input, and the end token decides where decoding stops.
PackResult<ByteVec> depack_cranker_container(ByteSpan container, std::uint64_t limit) {
  if (container.size() < kCrankerHeaderLen) return std::unexpected(PackError(HeaderTooShort{12, container.size()}));
  if (!is_cranker_container(container)) return std::unexpected(PackError(MagicMismatch{0}));
  return depack_cranker(container.subspan(kCrankerHeaderLen), true, be32_at(container, 4), limit);
}

bool is_cranker_prg(ByteSpan input) { return program_form(input).has_value(); }

PackResult<ByteVec> depack_cranker_prg(ByteSpan input) {
  if (!is_cranker_prg(input)) return pack_failed(kNotProgram);
  return depack_cranker_prg(input, kDefaultDepackLimit);
}

PackResult<ByteVec> depack_cranker_prg(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  return depack_cranker(c.subspan(kCrankerHeaderLen), true, be32_at(c, 4), limit);
}

// The reported header length counts from the start of the program: the container's offset plus its
// 12 header bytes.
PackResult<PackMetadata> identify_cranker_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return pack_failed(kNotProgram);
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "cranker", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = CrankerMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

std::vector<DetectHit> detect_cranker(ByteSpan input) {
  if (is_cranker_container(input) || program_form(input)) return {DetectHit{"cranker", "1_0", 0, 0}};
  return {};
}

namespace {

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_cranker_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "cranker", "1_0", *h, CrankerMetadata{h->unpacked_len, h->packed_len});
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  // The program form is tried first here and in `identify`. Input of neither form falls through to
  // the container call, which reports it as too short or as a magic mismatch.
  if (program_form(input)) return depack_cranker_prg(input, bound);
  return depack_cranker_container(input, bound);
}

// Another family's options carry no level: the optimal flag asks for the
// deepest search.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  CrankerOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                         static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  // A caller's own options replace the whole set, mode included, so neither the mode nor the
  // optimal flag derived above has any effect then.
  if (const auto* own = std::get_if<CrankerOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_cranker_prg(input, options);
  return pack_cranker(input, options);
}

}  // namespace

const SingleVersionOps kCrankerOps{identify, depack, pack};

}  // namespace vq::pack
