#include "vq/pack/packers/compress.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lzw_code_reader.hpp"
#include "packers/compress/loader_text.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_compress_prg(input)) return identify_compress_prg(input, "2_6_1");
  return identify_compress(input);
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_compress_prg(input)) return depack_compress_prg(input, limit);
  return depack_compress(input, limit, false);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  CompressOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, 16};
  if (const auto* own = std::get_if<CompressOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_compress_prg(input, options);
  return pack_compress(input, options.max_bits);
}

}  // namespace

const SingleVersionOps kCompressOps{identify, depack, pack};

bool is_compress_prg(ByteSpan input) {
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) return false;
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  if (text != 640 && text != 656) return false;
  return input.size() >= text + 31 && input[28 + text] == 0x1F && input[29 + text] == 0x9D;
}

PackResult<PackMetadata> identify_compress_prg(ByteSpan input, std::string_view version) {
  if (!is_compress_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  const std::uint64_t data = *bytes_read_be_u32(input, 6);
  const std::uint64_t unpacked = *bytes_read_be_u32(input, text + 24);
  return program_metadata(input, "compress", version, data < 3 ? 0 : data - 3, unpacked, text + 31);
}

std::vector<DetectHit> detect_compress(ByteSpan input) {
  if (is_compress_prg(input) || (input.size() >= 3 && input[0] == 0x1F && input[1] == 0x9D)) {
    return {DetectHit{"compress", "2_6_1", 0, 0}};
  }
  return {};
}

namespace {

constexpr std::uint32_t kCompressClear = 256;
constexpr std::uint64_t kCompressHeaderLen = 3;

std::unexpected<PackError> compress_corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(CorruptInput{offset, std::string(detail)}));
}

// The widest code that still fits the current width: below the widest
// width a code past 2^n - 1 needs one more bit; at it the table is the limit.
std::uint32_t compress_width_limit(unsigned width, unsigned max_bits) {
  return width == max_bits ? (1u << max_bits) : (1u << width) - 1;
}

// The output of a decode: either a limit that refuses more (OutputTooLarge)
// or, strict, an expected length at which decoding stops.
class CompressSink {
 public:
  CompressSink(std::uint64_t expected, bool strict, std::uint64_t reserve) : expected_(expected), strict_(strict) {
    out_.reserve(static_cast<std::size_t>(std::min(expected, reserve)));
  }
  ByteVec& bytes() { return out_; }

  // How many of `n` more bytes may be written: all of them within the
  // length; fewer when a strict decode reaches it (the caller writes those
  // and stops); past the limit the error.
  PackResult<std::size_t> room(std::size_t n) const {
    const std::uint64_t left = expected_ - std::min<std::uint64_t>(expected_, out_.size());
    if (n <= left) return n;
    if (strict_) return static_cast<std::size_t>(left);
    return std::unexpected(PackError(OutputTooLarge{expected_ + 1, expected_}));
  }

 private:
  std::uint64_t expected_;
  bool strict_;
  ByteVec out_;
};

PackResult<ByteVec> compress_short(std::uint64_t offset, std::uint64_t expected, bool strict, ByteVec out) {
  if (strict && out.size() < expected) return compress_corrupt(offset, "stream ended before the declared output length");
  return out;
}

}  // namespace

PackResult<ByteVec> depack_compress(ByteSpan input, std::optional<std::uint64_t> expected, bool strict) {
  if (input.size() < kCompressHeaderLen) return std::unexpected(PackError(HeaderTooShort{3, input.size()}));
  if (input[0] != 0x1F || input[1] != 0x9D) return std::unexpected(PackError(MagicMismatch{0}));
  const unsigned max_bits = input[2] & 0x1Fu;
  if (max_bits < 9 || max_bits > 16) return compress_corrupt(2, "invalid max_bits in header (must be 9..16)");
  const bool block = (input[2] & 0x80) != 0;
  // Without a length the stream says nothing of its size, and a full table
  // lets one code stand for tens of kilobytes: the default limit bounds it.
  if (!expected) strict = false;
  const std::uint64_t e = expected.value_or(kDefaultDepackLimit);
  const ByteSpan codes = input.subspan(kCompressHeaderLen);
  const std::uint64_t end_offset = codes.size();

  LzwCodeReader in(codes);
  const auto first = in.next();
  if (!first) return compress_short(end_offset, e, strict, {});
  if (block && *first == kCompressClear) return compress_short(2, e, strict, {});
  if (*first >= 256) return compress_corrupt(2, "initial LZW code out of bounds");
  if (e == 0) {
    if (strict) return ByteVec{};
    return std::unexpected(PackError(OutputTooLarge{1, 0}));
  }

  const std::uint32_t table_size = 1u << max_bits;
  const std::uint32_t first_free = block ? 257 : 256;
  // Each entry: the code it extends, its last byte, its first byte and its
  // length, so that a string is written straight into place back to front.
  std::vector<std::uint16_t> prefix(table_size, 0);
  std::vector<std::uint8_t> last(table_size, 0);
  std::vector<std::uint8_t> lead(table_size, 0);
  std::vector<std::uint32_t> length(table_size, 1);
  for (std::uint32_t i = 0; i < 256; ++i) last[i] = lead[i] = static_cast<std::uint8_t>(i);

  CompressSink sink(e, strict, std::uint64_t{codes.size()} * 4 + 64);
  ByteVec& out = sink.bytes();
  out.push_back(static_cast<std::uint8_t>(*first));
  std::uint32_t old = *first;
  std::uint32_t next_free = first_free;
  unsigned width = 9;
  std::uint32_t limit = compress_width_limit(width, max_bits);

  while (auto got = in.next()) {
    std::uint32_t code = *got;
    if (block && code == kCompressClear) {
      width = 9;
      in.restart(width);
      limit = compress_width_limit(width, max_bits);
      next_free = first_free;
      auto restart = in.next();
      if (!restart) break;
      if (*restart >= 256) return compress_corrupt(in.consumed(), "initial LZW code out of bounds");
      auto n = sink.room(1);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::move(out);
      out.push_back(static_cast<std::uint8_t>(*restart));
      old = *restart;
      continue;
    }
    if (code > next_free) {
      return compress_corrupt(in.consumed(), "corrupt LZW code exceeds table");
    }
    // A code not in the table yet is the previous string and its own first
    // byte.
    const bool repeat = code == next_free;
    const std::uint32_t base = repeat ? old : code;
    const std::size_t len = length[base] + (repeat ? 1 : 0);
    const std::uint8_t first_byte = lead[base];
    auto n = sink.room(len);
    if (!n) return std::unexpected(n.error());
    const std::size_t at = out.size();
    out.resize(at + *n);
    // The string back to front; only its first *n bytes are kept.
    std::size_t pos = len;
    const auto put = [&](std::uint8_t b) {
      --pos;
      if (pos < *n) out[at + pos] = b;
    };
    if (repeat) put(first_byte);
    for (std::uint32_t c = base; c >= 256; c = prefix[c]) put(last[c]);
    put(lead[base]);
    if (*n < len) return std::move(out);

    if (next_free < table_size) {
      prefix[next_free] = static_cast<std::uint16_t>(old);
      last[next_free] = first_byte;
      lead[next_free] = lead[old];
      length[next_free] = length[old] + 1;
      ++next_free;
      if (next_free > limit) {
        in.restart(++width);
        limit = compress_width_limit(width, max_bits);
      }
    }
    old = code;
  }
  return compress_short(end_offset, e, strict, std::move(out));
}

namespace {

// Codes into the layout the reader takes apart: least significant bit
// first, in groups of `width` bytes, a group padded with zero bits to its
// full length when the width changes.
class CompressCodeWriter {
 public:
  explicit CompressCodeWriter(ByteVec& out) : out_(out), group_(out.size()) {}

  void put(std::uint32_t code, unsigned width) {
    acc_ |= std::uint64_t{code} << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // The group ends here; the next code starts one of `width` bytes.
  void restart(unsigned old_width) {
    flush();
    const std::size_t used = out_.size() - group_;
    if (used % old_width != 0) out_.resize(out_.size() + (old_width - used % old_width), 0);
    group_ = out_.size();
  }
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  ByteVec& out_;
  std::size_t group_;  // where the current group starts
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

// The dictionary of (prefix code, byte) pairs, open addressing with linear
// probing; it holds at most 65279 entries in 2^18 slots.
class CompressDictionary {
 public:
  CompressDictionary() : keys_(kSlots, kEmpty), codes_(kSlots, 0) {}

  // The slot of `key`: its code when `found`, else where it goes.
  std::size_t slot(std::uint32_t key) const {
    std::size_t i = (key * 0x9E3779B1u) >> (32 - kBits);
    while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & (kSlots - 1);
    return i;
  }
  bool found(std::size_t slot) const { return keys_[slot] != kEmpty; }
  std::uint16_t code(std::size_t slot) const { return codes_[slot]; }
  void insert(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    keys_[slot] = key;
    codes_[slot] = code;
  }

 private:
  static constexpr unsigned kBits = 18;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
};

}  // namespace

PackResult<ByteVec> pack_compress(ByteSpan input, std::uint8_t max_bits_option) {
  const unsigned max_bits = std::clamp<unsigned>(max_bits_option, 9, 16);
  ByteVec out{0x1F, 0x9D, static_cast<std::uint8_t>(0x80 + max_bits)};
  if (input.empty()) return out;
  out.reserve(input.size() / 2 + 16);
  const std::uint32_t table_size = 1u << max_bits;
  CompressDictionary dictionary;
  CompressCodeWriter writer(out);
  unsigned width = 9;
  std::uint32_t limit = compress_width_limit(width, max_bits);
  std::uint32_t next_free = 257;
  std::uint32_t prefix = input[0];
  for (std::size_t i = 1; i < input.size(); ++i) {
    const std::uint32_t key = prefix << 8 | input[i];
    const std::size_t slot = dictionary.slot(key);
    if (dictionary.found(slot)) {
      prefix = dictionary.code(slot);
      continue;
    }
    writer.put(prefix, width);
    // The width grows after the code written while the next free code was
    // already past it, as the reader expects: it reads one code behind.
    if (next_free > limit) {
      writer.restart(width);
      ++width;
      limit = compress_width_limit(width, max_bits);
    }
    if (next_free < table_size) dictionary.insert(slot, key, static_cast<std::uint16_t>(next_free++));
    prefix = input[i];
  }
  writer.put(prefix, width);
  writer.flush();
  return out;
}

PackResult<ByteVec> depack_compress_prg(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (!is_compress_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  const std::uint64_t expected = *bytes_read_be_u32(input, text + 24);
  // The program says how long it unpacks to, up to 4 GiB: nothing is
  // reserved for more than the limit allows.
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (expected > bound) return std::unexpected(PackError(OutputTooLarge{expected, bound}));
  return depack_compress(input.subspan(static_cast<std::size_t>(text + 28)), expected, true);
}

PackResult<ByteVec> pack_compress_prg(ByteSpan program, const CompressOptions& options) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"compress", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto stub = compress_prg_stub(); !stub) return std::unexpected(std::move(stub.error()));
  auto stream = pack_compress(program, options.max_bits);
  if (!stream) return stream;
  return build_prg_for_stub(*find_prg_stub("Compress"), *stream, program);
}

namespace {

constexpr char kCompressLoader[] =
#include "packers/compress/loaders/compress.hex.inc"
    ;

}  // namespace

std::string_view compress_loader_text() { return {kCompressLoader, sizeof kCompressLoader - 1}; }

PackResult<ByteVec> compress_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Compress");
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: no Compress PRG stub"}));
  return prg_stub_template(*row);
}

}  // namespace vq::pack
