// The pieces of the MegaPacker depacker: the word-wise bit reader of the
// Huffman methods, the tree with its reader and symbol decoder, the raw
// byte reader of the token method and the copy from earlier output.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/decoder_output.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// Big-endian 16-bit words from container offset 12, each from its top bit
// down, never reading at or past the container's total length.
class MpackBitReader {
 public:
  MpackBitReader(ByteSpan container, std::uint64_t total) : container_(container), total_(total) {}
  PackResult<unsigned> bit();
  std::uint64_t position() const { return pos_; }

 private:
  ByteSpan container_;
  std::uint64_t total_;
  std::uint64_t pos_ = 12;
  // The unread bits of the current word above a marker bit.
  std::uint16_t reg_ = 0;
};

inline constexpr unsigned kMpackTreeNodeBudget = 515;
inline constexpr unsigned kMpackTreeDepthBound = 258;

struct MpackTreeNode {
  bool leaf = false;
  std::uint8_t symbol = 0;
  std::uint16_t child[2] = {0, 0};
};

// Nodes in the order read; the root is node 0.
struct MpackTree {
  std::vector<MpackTreeNode> nodes;
};

// One node at `depth` and, for an inner node, both its subtrees; each node
// takes one from `budget`. The recursion is at most 258 deep.
PackResult<std::uint16_t> read_mpack_huffman_tree(MpackBitReader& bits, MpackTree& tree, unsigned& budget,
                                                  unsigned depth);
// The whole tree, read from the reader's position with the full budget.
PackResult<MpackTree> read_mpack_huffman_tree(MpackBitReader& bits);

// A leaf root gives its symbol without taking a bit.
PackResult<std::uint8_t> decode_mpack_huffman_symbol(const MpackTree& tree, MpackBitReader& bits);

// The byte at `pos`, which then advances; at the total length the stream
// has run out.
PackResult<std::uint8_t> read_mpack_raw_byte(ByteSpan container, std::uint64_t total, std::uint64_t& pos);

// `length` bytes from `distance` back, oldest first, one at a time, held to
// the output's own limit (the declared unpacked length).
PackResult<void> copy_mpack_match(DecoderOutput& out, std::uint64_t distance, std::uint64_t length);

// The error of a token that would carry the output to `reach` bytes.
PackError mpack_token_exceeds(std::uint64_t reach, std::uint64_t unpacked);

}  // namespace vq::pack
