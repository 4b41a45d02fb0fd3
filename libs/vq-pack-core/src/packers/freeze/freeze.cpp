// Freeze ST: the 12-byte header and its LZW code stream, both ways, the
// family's detect and the operations of its one version.
#include <algorithm>
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// "FrZ!", or the two bytes 0x1F 0x9E or 0x1F 0x9F that the LZW-style
// headers start with.
bool has_freeze_magic(ByteSpan input) {
  if (input.size() >= 2 && input[0] == 0x1F && (input[1] == 0x9E || input[1] == 0x9F)) return true;
  return has_magic_at(input, 0, "FrZ!");
}

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kMaxWidth = 14;
constexpr unsigned kTableSize = 1u << kMaxWidth;

// Codes of `width` bits, highest bit first; bits past the stream's end read
// as 0. The stream is used up once every one of its bits has been read.
class CodeReader {
 public:
  explicit CodeReader(ByteSpan stream) : s_(stream), total_(std::uint64_t{stream.size()} * 8) {}

  bool used_up() const { return pos_ >= total_; }
  unsigned read(unsigned width) {
    unsigned v = 0;
    for (unsigned i = 0; i < width; ++i, ++pos_) {
      const unsigned b = pos_ < total_ ? s_[pos_ >> 3] >> (7 - (pos_ & 7)) & 1u : 0u;
      v = v << 1 | b;
    }
    return v;
  }
  // Once the last byte has been read into, fewer bits than a code of this
  // width are left: what comes is the writer's zero fill.
  bool in_fill(unsigned width) const { return pos_ + width > total_ && consumed() == s_.size(); }
  std::uint64_t consumed() const { return std::min<std::uint64_t>((pos_ + 7) / 8, s_.size()); }

 private:
  ByteSpan s_;
  std::uint64_t total_;
  std::uint64_t pos_ = 0;
};

// The writer's string table: (prefix code, next byte) to code, open
// addressing at twice the table's size so a probe stays short when it is
// full. Emptied, not reallocated, at each clear.
class StringTable {
 public:
  StringTable() : keys_(kSlots, kEmpty), codes_(kSlots, 0) {}
  void clear() { std::fill(keys_.begin(), keys_.end(), kEmpty); }
  // The code of the pair, or 0 (no table code is 0) with `slot` where it
  // goes.
  unsigned find(unsigned prefix, std::uint8_t c, std::size_t& slot) const {
    const std::uint32_t key = prefix << 8 | c;
    slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
    while (keys_[slot] != kEmpty) {
      if (keys_[slot] == key) return codes_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    return 0;
  }
  void add(std::size_t slot, unsigned prefix, std::uint8_t c, unsigned code) {
    keys_[slot] = prefix << 8 | c;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

 private:
  static constexpr unsigned kSlotBits = kMaxWidth + 1;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
};

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_freeze(input, limit.value_or(kDefaultDepackLimit));
}
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_freeze(input); }

}  // namespace

const SingleVersionOps kFreezeOps{identify_freeze, depack, pack};

PackResult<PackMetadata> identify_freeze(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(CorruptInput{0, "Freeze stream too short for header"}));
  if (!has_freeze_magic(input)) {
    return std::unexpected(PackError(CorruptInput{0, "Missing Freeze magic signature in header"}));
  }
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "freeze";
  m.codec = "freeze";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_freeze(ByteSpan input, std::uint64_t limit) {
  if (input.size() < 12) return corrupt(0, "Freeze payload too short for header");
  if (!has_freeze_magic(input)) return corrupt(0, "Invalid Freeze magic signature");
  const std::uint64_t unpacked = be32_at(input, 4);
  if (unpacked == 0) return ByteVec{};
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));

  CodeReader r(input.subspan(12));
  ByteVec out;
  out.reserve(unpacked);
  const auto ended_early = [&] { return corrupt(r.consumed(), "Freeze stream ended before the declared length"); };

  // The prefix of each table code and its last byte; a string is read
  // backwards from its code, so it is gathered on a stack as long as the
  // longest chain the table can hold.
  std::vector<std::uint16_t> prefix(kTableSize, 0);
  std::vector<std::uint8_t> suffix(kTableSize, 0);
  for (unsigned i = 0; i < 256; ++i) suffix[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> stack(kTableSize + 2);

  // An empty stream, or one that starts with a code other than a literal,
  // holds nothing of the declared bytes.
  if (r.used_up()) return ended_early();
  unsigned prev = r.read(9);
  if (prev >= kClear) return ended_early();
  out.push_back(static_cast<std::uint8_t>(prev));
  std::uint8_t prev_first = static_cast<std::uint8_t>(prev);
  unsigned next_free = kFirstFree;
  unsigned width = 9;
  unsigned limit_code = 511;

  while (out.size() < unpacked) {
    if (r.used_up()) return ended_early();
    const unsigned code = r.read(width);
    if (code == kEnd) return ended_early();
    if (code == 0 && r.in_fill(width)) return ended_early();
    if (code == kClear) {
      std::fill(prefix.begin(), prefix.end(), std::uint16_t{0});
      if (r.used_up()) return ended_early();
      const unsigned first = r.read(9);
      if (first == kEnd) return ended_early();
      if (first >= kClear) return corrupt(r.consumed(), "Freeze invalid code after clear");
      out.push_back(static_cast<std::uint8_t>(first));
      prev = first;
      prev_first = static_cast<std::uint8_t>(first);
      next_free = kFirstFree;
      width = 9;
      limit_code = 511;
      continue;
    }
    if (code > next_free) return corrupt(r.consumed(), "Freeze invalid LZW code");

    // A code equal to the next free one is the entry this very step
    // defines: the previous string and that string's own first byte.
    std::size_t depth = 0;
    if (code == next_free) stack[depth++] = prev_first;
    unsigned c = code == next_free ? prev : code;
    std::size_t steps = 0;
    while (c > kEnd) {
      if (++steps > kTableSize) return corrupt(r.consumed(), "Freeze LZW loop detected");
      stack[depth++] = suffix[c];
      c = prefix[c];
    }
    const std::uint8_t first = suffix[c];
    stack[depth++] = first;
    const std::size_t take = std::min<std::uint64_t>(depth, unpacked - out.size());
    for (std::size_t i = 0; i < take; ++i) out.push_back(stack[depth - 1 - i]);

    // The table trails the writer's by one entry, so it widens one code
    // earlier than the writer does.
    if (next_free < kTableSize) {
      prefix[next_free] = static_cast<std::uint16_t>(prev);
      suffix[next_free] = first;
      ++next_free;
      if (width < kMaxWidth && next_free >= limit_code) {
        limit_code = (1u << (width + 1)) - 1;
        ++width;
      }
    }
    prev = code;
    prev_first = first;
  }
  return out;
}

PackResult<ByteVec> pack_freeze(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("Freeze input exceeds its 32-bit length field");
  }
  MsbBitWriter w;
  if (!input.empty()) {
    StringTable table;
    unsigned prefix = input[0];
    unsigned next_free = kFirstFree;
    unsigned width = 9;
    unsigned limit_code = 511;
    for (std::size_t i = 1; i < input.size(); ++i) {
      const std::uint8_t c = input[i];
      std::size_t slot = 0;
      if (const unsigned code = table.find(prefix, c, slot); code != 0) {
        prefix = code;
        continue;
      }
      w.put(prefix, width);
      if (next_free >= kTableSize) {
        w.put(kClear, width);
        table.clear();
        next_free = kFirstFree;
        width = 9;
        limit_code = 511;
      } else {
        table.add(slot, prefix, c, next_free++);
        if (next_free > limit_code && width < kMaxWidth) {
          limit_code = (1u << (width + 1)) - 1;
          ++width;
        }
      }
      prefix = c;
    }
    w.put(prefix, width);
    w.put(kEnd, width);
  }
  const ByteVec stream = w.finish();
  ByteVec out;
  out.reserve(12 + stream.size());
  write_container_header({'F', 'r', 'Z', '!'}, static_cast<std::uint32_t>(input.size()),
                         static_cast<std::uint32_t>(stream.size()), out);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<DetectHit> detect_freeze(ByteSpan input) {
  if (has_freeze_magic(input)) return {DetectHit{"freeze", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
