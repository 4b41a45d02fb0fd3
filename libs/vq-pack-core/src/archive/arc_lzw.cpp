// ARC's two LZW forms. Both decoders write through the caller's limit and
// treat running out of input as the end of the data.
#include <algorithm>

#include "vq/pack/archive/arc.hpp"
#include "vq/pack/archive/arc_lzw.hpp"

#include "lzw_code_reader.hpp"

namespace vq::pack {
namespace {

std::unexpected<ArcError> fail(ArcErrorKind k) { return std::unexpected(ArcError::of(k)); }

constexpr std::uint16_t kTableSize = 4096;
constexpr std::uint16_t kTableMask = kTableSize - 1;
// The 256 one-byte strings occupy slots from the start, so 3840 remain for longer ones.
constexpr unsigned kCrunchFreeSlots = kTableSize - 256;
constexpr unsigned kMaxStringSteps = kTableSize;

}  // namespace

// A code is the number of a slot, and collisions depend on what was inserted before. The bytes
// must therefore go in from 0 to 255, or codes would land on other strings.
ArcHashTable ArcHashTable::initial() {
  ArcHashTable t{};
  for (unsigned b = 0; b < 256; ++b) arc_hash_insert(t, kArcNoPrefix, static_cast<std::uint8_t>(b));
  return t;
}

// Returns the slot taken, or nothing if no free slot is found. The home slot comes from the middle
// bits of a square: prefix 1 and suffix 2 give key 0x803, its square 4206601, and after the shift
// and mask slot 192.
std::optional<std::uint16_t> arc_hash_insert(ArcHashTable& table, std::uint16_t prefix, std::uint8_t suffix) {
  // The sum is cut to 16 bits, which keeps the square within 32 bits.
  const std::uint32_t key = static_cast<std::uint16_t>(prefix + suffix) | 0x800u;
  std::uint16_t slot = static_cast<std::uint16_t>(((key * key) >> 6) & kTableMask);
  auto& e = table.entries;
  if (e[slot].used) {
    std::uint16_t end = slot;
    for (unsigned steps = 0; e[end].link != kArcNoLink; ++steps) {
      if (steps == kTableSize) return std::nullopt;
      end = e[end].link;
    }
    // A colliding entry goes to the first free slot from 101 past the end of the chain, wrapping
    // at the table end: from 4000 the search starts at 5.
    std::uint16_t free = static_cast<std::uint16_t>((end + 101) & kTableMask);
    for (unsigned tries = 0; e[free].used; ++tries) {
      if (tries == kTableSize) return std::nullopt;
      free = static_cast<std::uint16_t>((free + 1) & kTableMask);
    }
    // Must link from the chain's end, so that later collisions walk over this entry as well.
    e[end].link = free;
    slot = free;
  }
  e[slot] = ArcHashEntry{kArcNoLink, prefix, suffix, true};
  return slot;
}

// Reads the high bit first: the bytes AB CD EF give 0xABC, then 0xDEF. With fewer than 12 bits
// left it returns nothing and leaves pos unchanged, so trailing padding bits are ignored.
std::optional<std::uint16_t> read_arc_code12(std::span<const std::uint8_t> data, std::uint64_t& pos) {
  if (std::uint64_t{data.size()} * 8 < pos + 12) return std::nullopt;
  std::uint16_t code = 0;
  for (unsigned i = 0; i < 12; ++i, ++pos) {
    code = static_cast<std::uint16_t>((code << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u));
  }
  return code;
}

// Following prefixes yields the string from its last byte to its first, so it is stacked and
// written out in reverse. The first byte is returned because the caller needs it for the next
// table entry. code must not be kArcNoPrefix, or the stack would be empty.
ArcResult<std::uint8_t> emit_lzw_string(const ArcHashTable& table, std::uint16_t code, std::vector<std::uint8_t>& out,
                                        std::uint32_t limit) {
  std::array<std::uint8_t, kTableSize> stack;
  std::size_t depth = 0;
  for (unsigned steps = 0; code != kArcNoPrefix; ++steps) {
    if (steps == kMaxStringSteps || depth == stack.size() - 1 || code >= kTableSize) {
      return fail(ArcErrorKind::BadLzwCode);
    }
    stack[depth++] = table.entries[code].suffix;
    code = table.entries[code].prefix;
  }
  // Checked before anything is written, so a refused string leaves out untouched. The min keeps
  // the subtraction from wrapping.
  if (limit - std::min<std::size_t>(limit, out.size()) < depth) return fail(ArcErrorKind::OutputTooLarge);
  const std::uint8_t first = stack[depth - 1];
  while (depth > 0) out.push_back(stack[--depth]);
  return first;
}

ArcResult<std::vector<std::uint8_t>> decode_arc_crunch12(std::span<const std::uint8_t> data, std::uint32_t limit,
                                                        std::uint32_t unpacked_size) {
  std::vector<std::uint8_t> out;
  std::uint64_t pos = 0;
  auto first_code = read_arc_code12(data, pos);
  // Input too short for one code gives empty output, not an error.
  if (!first_code) return out;
  ArcHashTable table = ArcHashTable::initial();
  // A 12-bit code is at most 4095, so it cannot index past the table.
  if (!table.entries[*first_code].used) return fail(ArcErrorKind::BadLzwCode);
  if (unpacked_size == 0 || limit == 0) return fail(ArcErrorKind::OutputTooLarge);
  out.reserve(std::min<std::uint32_t>(limit, 0x100000));
  out.push_back(table.entries[*first_code].suffix);

  std::uint16_t previous = *first_code;
  unsigned added = 0;
  while (auto code = read_arc_code12(data, pos)) {
    std::uint8_t first = 0;
    if (table.entries[*code].used) {
      auto f = emit_lzw_string(table, *code, out, limit);
      if (!f) return std::unexpected(f.error());
      first = *f;
    } else {
      // A code not in the table yet: the previous string and its own first byte.
      auto f = emit_lzw_string(table, previous, out, limit);
      if (!f) return std::unexpected(f.error());
      if (out.size() >= limit) return fail(ArcErrorKind::OutputTooLarge);
      // If the previous string was AB, this one is ABA.
      out.push_back(*f);
      first = *f;
    }
    // Once the table is full it stays as it is, and later codes still decode against it.
    if (added < kCrunchFreeSlots) {
      // The new entry is the previous string plus the first byte of the current one: TH followed
      // by a string starting with E adds THE.
      if (!arc_hash_insert(table, previous, first)) return fail(ArcErrorKind::BadLzwCode);
      ++added;
    }
    previous = *code;
  }
  return out;
}

ArcResult<std::vector<std::uint8_t>> decode_arc_lzw(std::span<const std::uint8_t> data, unsigned max_bits,
                                                   std::uint32_t limit) {
  // Codes start at 9 bits and widen up to max_bits. Unlike the hashed form, new strings take
  // consecutive numbers from 257, and code 256 empties the table.
  if (max_bits != 12 && max_bits != 13) return fail(ArcErrorKind::BadLzwCode);
  constexpr unsigned kClear = 256;
  constexpr unsigned kFirstFree = 257;
  constexpr unsigned kNone = 0xFFFFFFFF;
  const unsigned table_size = 1u << max_bits;
  std::vector<std::uint16_t> prefix(table_size, 0);
  std::vector<std::uint8_t> suffix(table_size, 0);
  for (unsigned i = 0; i < 256; ++i) suffix[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> stack(table_size);

  LzwCodeReader in(data);
  unsigned width = 9;
  unsigned next_free = kFirstFree;
  unsigned previous = kNone;
  std::vector<std::uint8_t> out;
  out.reserve(std::min<std::uint32_t>(limit, 0x100000));

  // The string of a code below next_free, written out; its first byte.
  const auto emit = [&](unsigned code) -> ArcResult<std::uint8_t> {
    std::size_t depth = 0;
    // Each entry's prefix is a lower code than the entry itself, so the walk ends at a single byte
    // and cannot outgrow the stack.
    while (code >= 256) {
      stack[depth++] = suffix[code];
      code = prefix[code];
    }
    stack[depth++] = static_cast<std::uint8_t>(code);
    if (limit - out.size() < depth) return fail(ArcErrorKind::OutputTooLarge);
    const std::uint8_t first = stack[depth - 1];
    while (depth > 0) out.push_back(stack[--depth]);
    return first;
  };

  while (const auto next = in.next()) {
    const unsigned code = *next;
    if (code == kClear) {
      width = 9;
      in.restart(width);
      // Old entries need no wiping, because codes at or above next_free are not looked up.
      next_free = kFirstFree;
      previous = kNone;
      continue;
    }
    // The first code, and the first after a clear, must be a plain byte. It adds no entry because
    // there is no previous string to extend.
    if (previous == kNone) {
      if (code >= 256) return fail(ArcErrorKind::BadLzwCode);
      if (out.size() >= limit) return fail(ArcErrorKind::OutputTooLarge);
      out.push_back(static_cast<std::uint8_t>(code));
      previous = code;
      continue;
    }
    const bool full = next_free >= table_size;
    std::uint8_t first = 0;
    if (code < next_free) {
      auto f = emit(code);
      if (!f) return std::unexpected(f.error());
      first = *f;
    } else if (code == next_free && !full) {
      // This code names the entry about to be added below: the previous string followed by its own
      // first byte.
      auto f = emit(previous);
      if (!f) return std::unexpected(f.error());
      if (out.size() >= limit) return fail(ArcErrorKind::OutputTooLarge);
      out.push_back(*f);
      first = *f;
    } else {
      return fail(ArcErrorKind::BadLzwCode);
    }
    if (!full) {
      prefix[next_free] = static_cast<std::uint16_t>(previous);
      suffix[next_free] = first;
      ++next_free;
      // After entry 511 is stored next_free is 512, so the next code is read with 10 bits. At
      // max_bits the width stays put.
      if (next_free == (1u << width) && width < max_bits) in.restart(++width);
    }
    previous = code;
  }
  return out;
}

}  // namespace vq::pack
