#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// LZ4 1.0: the "LZ41" container, bare or kept as a program's data segment.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"LZ41"};

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 4); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_lz4_prg(input);
  auto header = parse_lz4_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  return lengths_metadata(input, "lz4", "1_0", LengthsHeader{header->unpacked_len, header->packed_len}, *header);
}

// A program's container is held to the caller's limit as a bare one is.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program(input)) return depack_lz4_prg(input, limit.value_or(kDefaultDepackLimit));
  return depack_lz4(input, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  Lz4Options o;
  if (const auto* given = std::get_if<Lz4Options>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.level = settings.optimal ? 9 : 1;
  }
  return o.mode == PackMode::prg ? pack_lz4_prg(input, o) : pack_lz4(input, o);
}

}  // namespace

const SingleVersionOps kLz4Ops{identify, depack, pack};

PackResult<Lz4Metadata> parse_lz4_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "LZ41")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  auto unpacked = bytes_read_be_u32(input, 4);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  auto packed = bytes_read_be_u32(input, 8);
  if (!packed) return std::unexpected(std::move(packed.error()));
  return Lz4Metadata{*unpacked, *packed};
}

bool is_lz4_stream(ByteSpan input) { return input.size() >= 4 && has_magic_at(input, 0, "LZ41"); }

bool is_lz4_prg(ByteSpan input) { return program(input).has_value(); }

std::vector<DetectHit> detect_lz4(ByteSpan input) {
  if (has_magic_at(input, 0, "LZ41") || program(input)) return {DetectHit{"lz4", "1_0", 0, 0}};
  return {};
}

namespace {

std::unexpected<PackError> too_large(std::uint64_t length, std::uint64_t limit) {
  return std::unexpected(PackError(pack_errors::OutputTooLarge{length, limit}));
}

// A count continued by extension bytes while they read 255, or until the
// data ends.
std::uint64_t extended(ByteSpan data, std::uint64_t& p, std::uint64_t count) {
  for (;;) {
    if (p >= data.size()) return count;
    const std::uint8_t b = data[p++];
    count += b;
    if (b != 255) return count;
  }
}

// Writes `length` bytes at `to` copied from `offset` back (the bytes
// before `to` are the output so far, at least `offset` of them). A source
// that overlaps what it produces repeats its first `offset` bytes: after the
// first copy of them the bytes written so far are whole periods, so each
// further copy may take all of them, doubling the piece.
// The bytes a short copy may write past its end.
constexpr std::size_t kLz4Slack = 16;

void copy_lz4_match(std::uint8_t* to, std::uint64_t offset, std::uint64_t length) {
  const std::uint8_t* from = to - offset;
  if (offset >= length) {
    std::memcpy(to, from, length);
  } else if (offset == 1) {
    std::memset(to, *from, length);
  } else {
    std::memcpy(to, from, offset);
    for (std::uint64_t done = offset; done < length;) {
      const std::uint64_t piece = std::min(done, length - done);
      std::memcpy(to + done, to, piece);
      done += piece;
    }
  }
}

}  // namespace

// The sequences of the published LZ4 block format, appended to `out`;
// positions in the errors count from the start of the sequence data.
PackResult<void> depack_lz4_stream(ByteSpan data, ByteVec& out, std::uint64_t limit) {
  if (out.size() > limit) return too_large(out.size(), limit);
  // The output grows in steps of at least a quarter of itself, and the
  // sequences write through a pointer; the vector is cut back to what was
  // written on every way out, an error included.
  std::size_t at = out.size();
  const auto room = [&](std::uint64_t more) {
    if (out.size() - at >= more) return;
    const std::uint64_t want = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(at + more, at + at / 4 + 4096));
    out.resize(static_cast<std::size_t>(want));
  };
  const auto done = [&](PackResult<void> result) {
    out.resize(at);
    return result;
  };
  std::uint64_t p = 0;
  while (p < data.size()) {
    const std::uint8_t token = data[p++];
    const std::uint64_t literals = (token >> 4) == 15 ? extended(data, p, 15) : token >> 4;
    if (data.size() - p < literals) return done(corrupt(p, fmt::format("truncated literal run of {} bytes", literals)));
    if (at + literals > limit) return done(too_large(at + literals, limit));
    room(literals + kLz4Slack);
    if (literals <= kLz4Slack && data.size() - p >= kLz4Slack && out.size() - at >= kLz4Slack) {
      // A short run as one fixed-size copy; the bytes past it are written
      // over by what follows or cut off at the end.
      std::memcpy(out.data() + at, data.data() + p, kLz4Slack);
    } else if (literals != 0) {
      std::memcpy(out.data() + at, data.data() + p, static_cast<std::size_t>(literals));
    }
    at += static_cast<std::size_t>(literals);
    p += literals;
    if (p == data.size()) return done({});
    if (data.size() - p < 2) return done(corrupt(p, "truncated match offset"));
    const std::uint64_t offset = data[p] | std::uint64_t{data[p + 1]} << 8;
    if (offset == 0 || offset > at) {
      return done(corrupt(p, fmt::format("invalid match offset {} (out len {})", offset, at)));
    }
    p += 2;
    const std::uint64_t length = (token & 15) == 15 ? extended(data, p, 19) : (token & 15u) + 4;
    if (at + length > limit) return done(too_large(at + length, limit));
    room(length + kLz4Slack);
    std::uint8_t* to = out.data() + at;
    if (offset >= kLz4Slack && out.size() - at >= length + kLz4Slack) {
      // Pieces of 16 from at least 16 back: each reads only bytes already
      // written, and the last may run past the match into the slack.
      for (std::uint64_t k = 0; k < length; k += kLz4Slack) std::memcpy(to + k, to + k - offset, kLz4Slack);
    } else {
      copy_lz4_match(to, offset, length);
    }
    at += static_cast<std::size_t>(length);
  }
  return done({});
}

PackResult<ByteVec> depack_lz4(ByteSpan input, std::uint64_t limit) {
  auto header = parse_lz4_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t unpacked = header->unpacked_len;
  const std::uint64_t packed = header->packed_len;
  if (unpacked > limit) return too_large(unpacked, limit);
  if (input.size() - 12 < packed) return corrupt(12, "truncated LZ4 payload");
  ByteVec out;
  out.reserve(unpacked);
  if (auto ok = depack_lz4_stream(input.subspan(12, packed), out, unpacked); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (out.size() != unpacked) {
    return corrupt(input.size(), fmt::format("unpacked length mismatch (expected {}, got {})", unpacked, out.size()));
  }
  return out;
}

PackResult<PackMetadata> identify_lz4_prg(ByteSpan input) {
  const auto p = program(input);
  if (!p) return pack_failed("not an LZ4 PRG executable");
  if (p->container.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, p->container.size()}));
  const std::uint32_t unpacked = *bytes_read_be_u32(p->container, 4);
  const std::uint32_t packed = *bytes_read_be_u32(p->container, 8);
  PackMetadata m = program_metadata(input, "lz4", "1_0", p->container.size(), unpacked, p->offset + 12);
  m.packer_metadata = Lz4Metadata{unpacked, packed};
  return m;
}

PackResult<ByteVec> depack_lz4_prg(ByteSpan input, std::uint64_t limit) {
  const auto p = program(input);
  if (!p) return pack_failed("not an LZ4 PRG executable");
  return depack_lz4(p->container, limit);
}

}  // namespace vq::pack
