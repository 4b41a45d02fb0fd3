#include <algorithm>
#include <array>
#include <cstdint>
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

// The bytes past the logical end that a copy may write: literal runs and
// matches go in whole 16-byte pieces, the last one running past its end into
// bytes that the next sequence writes over or that are cut off at the end.
constexpr std::size_t kLz4Slack = 32;

// A literal run at least this long that does not fit the room is appended
// from the data as it is, never cleared first: a stream that does not pack
// is copied once.
constexpr std::uint64_t kLz4AppendRun = 4096;

// A count continued by extension bytes while they read 255, or until the
// data ends. Each byte adds at most 255, so no count of a stream below 2^56
// bytes wraps.
inline std::uint64_t lz4_extended(const std::uint8_t*& ip, const std::uint8_t* end, std::uint64_t count) {
  while (ip != end) {
    const std::uint8_t b = *ip++;
    count += b;
    if (b != 255) break;
  }
  return count;
}

inline void lz4_copy16(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 16); }

// Writes `length` bytes at `to` copied from `offset` back; the caller
// guarantees `offset` bytes before `to` and `length` plus the slack writable
// after it. A far source is copied in 16-byte pieces, each of which reads
// only bytes already written. A source nearer than that repeats its first
// `offset` bytes: they are spread over a 16-byte pattern once, which is then
// stored again and again a whole number of periods further on.
inline void lz4_copy_match(std::uint8_t* to, std::size_t offset, std::size_t length) {
  const std::uint8_t* from = to - offset;
  if (offset >= 16) {
    lz4_copy16(to, from);
    for (std::size_t k = 16; k < length; k += 16) lz4_copy16(to + k, from + k);
    return;
  }
  if (offset == 1) {
    std::memset(to, *from, length);
    return;
  }
  std::uint8_t pattern[16];
  for (std::size_t k = 0, j = 0; k < 16; ++k) {
    pattern[k] = from[j];
    j = j + 1 == offset ? 0 : j + 1;
  }
  const std::size_t step = 16 - 16 % offset;
  for (std::size_t k = 0; k < length; k += step) std::memcpy(to + k, pattern, 16);
}

// Why a run of sequences stopped.
enum class Lz4Stop : std::uint8_t {
  done,                // the data ended after a literal run (or was empty)
  room,                // the sequence at `ip` needs `count` more bytes of room
  append,              // a sequence checked whole, ending at `ip`, whose long run is to be appended
  truncated_literals,  // `count` literals, fewer left at `ip`
  literals_too_large,  // `count` literals would pass the limit
  truncated_offset,    // the data ends within the offset at `ip`
  bad_offset,          // `count` at `ip` is 0 or reaches before the `extra` bytes of output
  match_too_large,     // the sequence would pass the limit with its `count` bytes
};

// Where decoding stands; on an error, `op` is where the failed sequence
// would have written, and what it names is in `count` and `extra`. On
// `append`, the sequence's `count` literals are at `literals`, and its
// match (if `length` is not 0) at `offset`.
struct Lz4Cursor {
  const std::uint8_t* ip;
  std::uint8_t* op;
  std::uint64_t count = 0;
  std::uint64_t extra = 0;
  const std::uint8_t* literals = nullptr;
  std::size_t offset = 0;
  std::uint64_t length = 0;
};

// Decodes sequences from `c` into the output at `base` (room up to
// `room_end`, never past `limit` bytes) until the data ends, the room runs
// short or the data is wrong. Every check is made before a sequence writes,
// so on `room` the cursor is at the start of the sequence that did not fit,
// and on an error the output holds the sequences before the wrong one.
// Kept free of anything that takes the cursor's address, so the pointers
// live in registers.
Lz4Stop lz4_run(Lz4Cursor& c, const std::uint8_t* iend, std::uint8_t* base, std::uint8_t* room_end,
                std::uint64_t limit) {
  const std::uint8_t* ip = c.ip;
  std::uint8_t* op = c.op;
  const auto stop = [&](Lz4Stop why, std::uint64_t count, std::uint64_t extra = 0) {
    c.ip = ip;
    c.op = op;
    c.count = count;
    c.extra = extra;
    return why;
  };
  // A sequence of short counts (both fields under 15: at most 14 literals
  // and an 18-byte match) that starts before these can pass neither
  // the limit nor the room, nor read past the data.
  const std::uint64_t room = static_cast<std::uint64_t>(room_end - base);
  const std::uint64_t short_room = room >= 64 && limit >= 32 ? std::min(room - 64, limit - 32) + 1 : 0;
  const std::uint8_t* const short_op_end = base + short_room;
  const std::uint8_t* const short_ip_end = iend - ip >= 32 ? iend - 31 : ip;
  while (ip != iend) {
    if (ip < short_ip_end && op < short_op_end && *ip < 0xF0 && (*ip & 0x0F) != 0x0F) {
      // The common sequence: its literals in one 16-byte copy, a far match
      // in one or two.
      const unsigned token = *ip++;
      const unsigned literals = token >> 4;
      lz4_copy16(op, ip);
      op += literals;
      ip += literals;
      const std::size_t offset = ip[0] | std::size_t{ip[1]} << 8;
      if (offset - 1 >= static_cast<std::size_t>(op - base)) {
        const auto out_len = static_cast<std::uint64_t>(op - base);
        op -= literals;
        return stop(Lz4Stop::bad_offset, offset, out_len);
      }
      ip += 2;
      const std::size_t length = (token & 15) + 4;
      if (offset >= 16) {
        lz4_copy16(op, op - offset);
        if (length > 16) lz4_copy16(op + 16, op + 16 - offset);
      } else {
        lz4_copy_match(op, offset, length);
      }
      op += length;
      continue;
    }
    // Any other sequence: both counts, the offset and the checks first.
    const std::uint8_t* const start = ip;
    const unsigned token = *ip++;
    std::uint64_t literals = token >> 4;
    if (literals == 15) literals = lz4_extended(ip, iend, 15);
    if (static_cast<std::uint64_t>(iend - ip) < literals) return stop(Lz4Stop::truncated_literals, literals);
    const std::uint64_t written = static_cast<std::uint64_t>(op - base);
    if (literals > limit - written) return stop(Lz4Stop::literals_too_large, literals);
    const std::uint8_t* const from = ip;
    ip += literals;
    std::size_t offset = 0;
    std::uint64_t length = 0;
    if (ip != iend) {
      if (iend - ip < 2) return stop(Lz4Stop::truncated_offset, 0);
      offset = ip[0] | std::size_t{ip[1]} << 8;
      if (offset == 0 || offset > written + literals) return stop(Lz4Stop::bad_offset, offset, written + literals);
      ip += 2;
      length = (token & 15) + 4;
      if (length == 19) length = lz4_extended(ip, iend, 19);
      if (length > limit - written - literals) return stop(Lz4Stop::match_too_large, literals + length);
    }
    if (static_cast<std::uint64_t>(room_end - op) < literals + length + kLz4Slack) {
      if (literals >= kLz4AppendRun) {
        c.literals = from;
        c.offset = offset;
        c.length = length;
        return stop(Lz4Stop::append, literals);
      }
      ip = start;
      return stop(Lz4Stop::room, literals + length);
    }
    if (literals <= 16 && iend - from >= 16) {
      lz4_copy16(op, from);
    } else {
      std::memcpy(op, from, static_cast<std::size_t>(literals));
    }
    op += literals;
    if (length != 0) {
      lz4_copy_match(op, offset, static_cast<std::size_t>(length));
      op += length;
    }
  }
  return stop(Lz4Stop::done, 0);
}

// The sequences of `data` written from out[at] on; the bytes of `out` before
// `at` are earlier output that matches may reach. `out` is grown as needed
// (never past `limit` plus the slack) and cut back to what was written on
// every way out, an error included.
PackResult<void> lz4_decode_sequences(ByteSpan data, ByteVec& out, std::size_t at, std::uint64_t limit) {
  const std::uint8_t* const istart = data.data();
  const std::uint8_t* const iend = istart + data.size();
  Lz4Cursor c{istart, out.data() + at};
  for (;;) {
    std::uint8_t* const base = out.data();
    const Lz4Stop why = lz4_run(c, iend, base, base + out.size(), limit);
    const auto written = static_cast<std::uint64_t>(c.op - base);
    const auto position = static_cast<std::uint64_t>(c.ip - istart);
    // At least a quarter of the output so far more, never past the limit
    // and its slack; what is asked for is within the limit (checked first).
    const auto grow = [&](std::uint64_t now, std::uint64_t more) {
      const std::uint64_t want = std::max<std::uint64_t>(now + more, now + now / 4 + 4096);
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(want, limit) + kLz4Slack));
    };
    if (why == Lz4Stop::room) {
      grow(written, c.count);
      c.op = out.data() + written;
      continue;
    }
    if (why == Lz4Stop::append) {
      out.resize(static_cast<std::size_t>(written));
      out.insert(out.end(), c.literals, c.literals + c.count);
      const std::uint64_t now = out.size();
      if (c.length != 0) {
        grow(now, c.length);
        lz4_copy_match(out.data() + now, c.offset, static_cast<std::size_t>(c.length));
      }
      c.op = out.data() + now + c.length;
      continue;
    }
    out.resize(static_cast<std::size_t>(written));
    switch (why) {
      case Lz4Stop::done:
      case Lz4Stop::room:
      case Lz4Stop::append:
        return {};
      case Lz4Stop::truncated_literals:
        return corrupt(position, fmt::format("truncated literal run of {} bytes", c.count));
      case Lz4Stop::literals_too_large:
      case Lz4Stop::match_too_large:
        return too_large(written + c.count, limit);
      case Lz4Stop::truncated_offset:
        return corrupt(position, "truncated match offset");
      case Lz4Stop::bad_offset:
        return corrupt(position, fmt::format("invalid match offset {} (out len {})", c.count, c.extra));
    }
    return {};
  }
}

}  // namespace

// The sequences of the published LZ4 block format, appended to `out`;
// positions in the errors count from the start of the sequence data.
PackResult<void> depack_lz4_stream(ByteSpan data, ByteVec& out, std::uint64_t limit) {
  if (out.size() > limit) return too_large(out.size(), limit);
  return lz4_decode_sequences(data, out, out.size(), limit);
}

PackResult<ByteVec> depack_lz4(ByteSpan input, std::uint64_t limit) {
  auto header = parse_lz4_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t unpacked = header->unpacked_len;
  const std::uint64_t packed = header->packed_len;
  if (unpacked > limit) return too_large(unpacked, limit);
  if (input.size() - 12 < packed) return corrupt(12, "truncated LZ4 payload");
  // Room reserved for the declared length at once, but no more than the
  // payload can make (a byte of it adds at most 255): a header that claims
  // more than its sequences hold reserves nothing for the difference. The
  // room is cleared only as the sequences reach it.
  ByteVec out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(unpacked, packed * 255 + 16) + kLz4Slack));
  if (auto ok = lz4_decode_sequences(input.subspan(12, packed), out, 0, unpacked); !ok) {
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
