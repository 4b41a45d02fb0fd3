#include "packers/mpack/depack.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/mpack.hpp"

namespace vq::pack {

PackResult<unsigned> MpackBitReader::bit() {
  if ((reg_ & 0x7FFFu) == 0) {
    if (pos_ > total_ || total_ - pos_ < 2) return corrupt(pos_, "unexpected end of Mpack bitstream");
    const unsigned w = static_cast<unsigned>(container_[pos_]) << 8 | container_[pos_ + 1];
    pos_ += 2;
    reg_ = static_cast<std::uint16_t>(w << 1 | 1u);
    return w >> 15;
  }
  const unsigned b = reg_ >> 15;
  reg_ = static_cast<std::uint16_t>(reg_ << 1);
  return b;
}

PackResult<std::uint16_t> read_mpack_huffman_tree(MpackBitReader& bits, MpackTree& tree, unsigned& budget,
                                                  unsigned depth) {
  if (budget == 0 || depth >= kMpackTreeDepthBound) {
    return corrupt(bits.position(), "Huffman tree exceeds 515 nodes or 257 edges in depth");
  }
  --budget;
  const auto index = static_cast<std::uint16_t>(tree.nodes.size());
  tree.nodes.emplace_back();
  auto kind = bits.bit();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == 1) {
    auto symbol = read_bits_msb_first(bits, 8);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    tree.nodes[index].leaf = true;
    tree.nodes[index].symbol = static_cast<std::uint8_t>(*symbol);
    return index;
  }
  for (int side = 0; side < 2; ++side) {
    auto child = read_mpack_huffman_tree(bits, tree, budget, depth + 1);
    if (!child) return child;
    tree.nodes[index].child[side] = *child;
  }
  return index;
}

PackResult<MpackTree> read_mpack_huffman_tree(MpackBitReader& bits) {
  MpackTree tree;
  tree.nodes.reserve(kMpackTreeNodeBudget);
  unsigned budget = kMpackTreeNodeBudget;
  auto root = read_mpack_huffman_tree(bits, tree, budget, 0);
  if (!root) return std::unexpected(std::move(root.error()));
  return tree;
}

PackResult<std::uint8_t> decode_mpack_huffman_symbol(const MpackTree& tree, MpackBitReader& bits) {
  std::uint16_t at = 0;
  while (!tree.nodes[at].leaf) {
    auto b = bits.bit();
    if (!b) return std::unexpected(std::move(b.error()));
    at = tree.nodes[at].child[*b];
  }
  return tree.nodes[at].symbol;
}

PackResult<std::uint8_t> read_mpack_raw_byte(ByteSpan container, std::uint64_t total, std::uint64_t& pos) {
  if (pos >= total) return corrupt(total, "unexpected end of raw stream");
  return container[pos++];
}

PackError mpack_token_exceeds(std::uint64_t reach, std::uint64_t unpacked) {
  return pack_errors::CorruptInput{
      8, fmt::format("Mpack token exceeds declared unpacked length: {} > {}", reach, unpacked)};
}

PackResult<void> copy_mpack_match(DecoderOutput& out, std::uint64_t distance, std::uint64_t length) {
  if (distance > out.size()) {
    return corrupt(0, fmt::format("invalid lookback offset {} (current len {})", distance, out.size()));
  }
  if (out.size() + length > out.limit()) return std::unexpected(mpack_token_exceeds(out.size() + length, out.limit()));
  for (std::uint64_t i = 0; i < length; ++i) {
    if (auto pushed = decoder_output_push(out, out.bytes()[out.size() - distance]); !pushed) return pushed;
  }
  return {};
}

namespace {

constexpr std::string_view kMpackMagics[] = {"MCMP", "MHUF", "MPCK"};
enum class MpackMethod : std::uint8_t { mcmp, mhuf, mpck };
// The largest first reservation; the output grows from there to its limit.
constexpr std::uint64_t kMpackFirstReserve = 1u << 20;

// Kind of each byte value, or -1 for a literal.
using MpackCodeTable = std::array<int, 256>;

// Codes listed from kind 11 down to kind 0; a repeated value keeps the
// lower kind, entered last.
MpackCodeTable mpack_code_table(const std::array<std::uint8_t, 12>& codes) {
  MpackCodeTable table;
  table.fill(-1);
  for (int i = 0; i < 12; ++i) table[codes[static_cast<std::size_t>(i)]] = 11 - i;
  return table;
}

// OutputTooLarge from the output's own limit is a token passing the
// declared length.
PackResult<void> mpack_push(DecoderOutput& out, std::uint8_t b) {
  if (auto pushed = decoder_output_push(out, b); !pushed) {
    if (const auto* big = pushed.error().as<pack_errors::OutputTooLarge>()) {
      return std::unexpected(mpack_token_exceeds(big->unpacked, big->limit));
    }
    return pushed;
  }
  return {};
}

PackResult<void> mpack_room(const DecoderOutput& out, std::uint64_t count) {
  if (out.size() + count > out.limit()) return std::unexpected(mpack_token_exceeds(out.size() + count, out.limit()));
  return {};
}

#define VQ_MPACK_TRY(expr)                                        \
  do {                                                            \
    if (auto tried_ = (expr); !tried_) return std::unexpected(std::move(tried_.error())); \
  } while (0)
#define VQ_MPACK_ELEMENT(var)                                     \
  std::uint8_t var = 0;                                           \
  do {                                                            \
    auto got_ = next();                                           \
    if (!got_) return std::unexpected(std::move(got_.error()));   \
    var = *got_;                                                  \
  } while (0)

// One element of the stream and, for a code byte, its operands; `next`
// gives each further element.
template <class Next>
PackResult<void> mpack_token(DecoderOutput& out, const MpackCodeTable& table, std::uint8_t element, Next&& next) {
  const int kind = table[element];
  if (kind < 0) return mpack_push(out, element);
  switch (kind) {
    case 0: {
      VQ_MPACK_ELEMENT(b);
      return mpack_push(out, b);
    }
    case 1: {
      VQ_MPACK_TRY(mpack_room(out, 2));
      VQ_MPACK_ELEMENT(b);
      VQ_MPACK_TRY(mpack_push(out, b));
      return mpack_push(out, b);
    }
    case 2:
    case 3: {
      VQ_MPACK_ELEMENT(b);
      std::uint64_t count = 0;
      if (kind == 2) {
        VQ_MPACK_ELEMENT(h);
        VQ_MPACK_ELEMENT(l);
        count = std::uint64_t{h} * 256 + l + 259;
      } else {
        VQ_MPACK_ELEMENT(n);
        count = std::uint64_t{n} + 3;
      }
      VQ_MPACK_TRY(mpack_room(out, count));
      for (std::uint64_t i = 0; i < count; ++i) VQ_MPACK_TRY(mpack_push(out, b));
      return {};
    }
    case 4: {
      VQ_MPACK_ELEMENT(d);
      VQ_MPACK_ELEMENT(n);
      return copy_mpack_match(out, std::uint64_t{d} + 2, std::uint64_t{n} + 4);
    }
    case 5:
    case 6: {
      VQ_MPACK_ELEMENT(first);
      VQ_MPACK_ELEMENT(second);
      VQ_MPACK_ELEMENT(n);
      const std::uint64_t high = kind == 5 ? second : first;
      const std::uint64_t low = kind == 5 ? first : second;
      return copy_mpack_match(out, high * 256 + low + 258, std::uint64_t{n} + 4);
    }
    case 7: {
      VQ_MPACK_ELEMENT(dh);
      VQ_MPACK_ELEMENT(dl);
      VQ_MPACK_ELEMENT(nh);
      VQ_MPACK_ELEMENT(nl);
      return copy_mpack_match(out, std::uint64_t{dh} * 256 + dl + 258, std::uint64_t{nh} * 256 + nl + 260);
    }
    case 8: {
      VQ_MPACK_ELEMENT(d);
      return copy_mpack_match(out, std::uint64_t{d} + 2, 3);
    }
    case 9: {
      VQ_MPACK_ELEMENT(s);
      VQ_MPACK_ELEMENT(t);
      VQ_MPACK_ELEMENT(n);
      const std::uint64_t count = std::uint64_t{n} + 4;
      VQ_MPACK_TRY(mpack_room(out, count));
      for (std::uint64_t i = 0; i < count; ++i) VQ_MPACK_TRY(mpack_push(out, static_cast<std::uint8_t>(s + i * t)));
      return {};
    }
    default: {  // 10 and 11: a flag byte choosing the repeated byte or the next element
      VQ_MPACK_TRY(mpack_room(out, kind == 11 ? 9 : 8));
      VQ_MPACK_ELEMENT(b);
      VQ_MPACK_ELEMENT(m);
      if (kind == 11) VQ_MPACK_TRY(mpack_push(out, b));
      for (int bit = 7; bit >= 0; --bit) {
        if ((m >> bit & 1u) != 0) {
          VQ_MPACK_ELEMENT(raw);
          VQ_MPACK_TRY(mpack_push(out, raw));
        } else {
          VQ_MPACK_TRY(mpack_push(out, b));
        }
      }
      return {};
    }
  }
}

#undef VQ_MPACK_ELEMENT
#undef VQ_MPACK_TRY

PackResult<void> mpack_decode_mhuf(ByteSpan container, std::uint64_t total, std::uint64_t unpacked,
                                   DecoderOutput& out) {
  MpackBitReader bits(container, total);
  auto tree = read_mpack_huffman_tree(bits);
  if (!tree) return std::unexpected(std::move(tree.error()));
  while (out.size() < unpacked) {
    auto symbol = decode_mpack_huffman_symbol(*tree, bits);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    if (auto pushed = mpack_push(out, *symbol); !pushed) return pushed;
  }
  return {};
}

PackResult<void> mpack_decode_mpck(ByteSpan container, std::uint64_t total, std::uint64_t unpacked,
                                   DecoderOutput& out) {
  if (total <= 23) return corrupt(total, "Mpack stream too short");
  std::array<std::uint8_t, 12> codes{};
  std::copy_n(container.begin() + 12, 12, codes.begin());
  const MpackCodeTable table = mpack_code_table(codes);
  std::uint64_t pos = 24;
  const auto next = [&] { return read_mpack_raw_byte(container, total, pos); };
  while (out.size() < unpacked && pos < total) {
    const std::uint8_t element = container[pos++];
    if (auto done = mpack_token(out, table, element, next); !done) return done;
  }
  if (out.size() != unpacked) {
    return corrupt(pos, fmt::format("unpacked length mismatch: expected {}, got {}", unpacked, out.size()));
  }
  return {};
}

PackResult<void> mpack_decode_mcmp(ByteSpan container, std::uint64_t total, std::uint64_t unpacked,
                                   DecoderOutput& out) {
  MpackBitReader bits(container, total);
  auto tree = read_mpack_huffman_tree(bits);
  if (!tree) return std::unexpected(std::move(tree.error()));
  MpackCodeTable table;
  if (tree->nodes[0].leaf) {
    // A one-symbol tree reads no bit: its symbol is the code of kind 0
    // alone, so every element is that code followed by itself.
    table.fill(-1);
    table[tree->nodes[0].symbol] = 0;
  } else {
    std::array<std::uint8_t, 12> codes{};
    for (auto& code : codes) {
      auto symbol = decode_mpack_huffman_symbol(*tree, bits);
      if (!symbol) return std::unexpected(std::move(symbol.error()));
      code = *symbol;
    }
    table = mpack_code_table(codes);
  }
  const auto next = [&] { return decode_mpack_huffman_symbol(*tree, bits); };
  while (out.size() < unpacked) {
    auto element = next();
    if (!element) return std::unexpected(std::move(element.error()));
    if (auto done = mpack_token(out, table, *element, next); !done) return done;
  }
  return {};
}

}  // namespace

PackResult<ByteVec> depack_mpack(ByteSpan container, std::optional<std::uint64_t> limit) {
  if (container.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, container.size()}));
  const auto* magic = std::find_if(std::begin(kMpackMagics), std::end(kMpackMagics),
                                   [&](std::string_view m) { return has_magic_at(container, 0, m); });
  if (magic == std::end(kMpackMagics)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const auto method = static_cast<MpackMethod>(magic - std::begin(kMpackMagics));
  const std::uint64_t total = be32_at(container, 4);
  if (total < 12 || total > container.size()) {
    return std::unexpected(PackError(pack_errors::HeaderTooShort{total, container.size()}));
  }
  const std::uint64_t unpacked = be32_at(container, 8);
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (unpacked > bound) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, bound}));
  if (unpacked == 0) return ByteVec{};
  auto made = decoder_output_new(std::min(unpacked, kMpackFirstReserve), unpacked);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput& out = *made;
  PackResult<void> done;
  switch (method) {
    case MpackMethod::mhuf: done = mpack_decode_mhuf(container, total, unpacked, out); break;
    case MpackMethod::mpck: done = mpack_decode_mpck(container, total, unpacked, out); break;
    case MpackMethod::mcmp: done = mpack_decode_mcmp(container, total, unpacked, out); break;
  }
  if (!done) return std::unexpected(std::move(done.error()));
  return out.take();
}

std::string mpack_token_text(const MpackToken& token) {
  switch (token.shape) {
    case MpackToken::Shape::match:
      return fmt::format("match(word={:#06x}, len={}, dist={})", token.word, token.first, token.second);
    case MpackToken::Shape::run:
      return fmt::format("run(word={:#06x}, x{} of {:#04x})", token.word, token.first, token.second);
    case MpackToken::Shape::flags:
      return fmt::format("flags(word={:#06x}, rep={}, raw={})", token.word, token.first, token.second);
  }
  return {};
}

}  // namespace vq::pack
