// Happy Computer Packer: a static Huffman code over bytes, its tree in
// pre-order at the head of the bit stream and one code per unpacked byte
// after it, behind an 8-byte header of the two lengths; bare, or as the data
// segment of a packed program behind the 452-byte loader template.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/families/happy.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kHappyHeaderLen = 8;
// The tree table never grows past this; a full tree over 256 symbols has 511
// entries.
inline constexpr std::size_t kHappyMaxNodes = 512;
// The loader template: header, 416 code bytes, then the two patched longs.
inline constexpr std::uint64_t kHappyTemplateLen = 452;
inline constexpr std::uint64_t kHappyCodeLen = 416;
inline constexpr std::uint64_t kHappyBssAt = 444;
inline constexpr std::uint64_t kHappyFileLenAt = 448;
inline constexpr std::uint64_t kHappyBlobAt = 452;

struct HappyHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const HappyHeader&, const HappyHeader&) = default;
};

// One tree entry; entries are numbered in the order their flag bits come.
struct HappyNode {
  std::uint8_t leaf = 0;
  std::uint8_t symbol = 0;
  std::uint16_t zero = 0;
  std::uint16_t one = 0;
};

// MSB-first reader over the stream (blob bytes 8 to packed length - 1);
// failures name blob offsets.
class HappyBitReader {
 public:
  explicit HappyBitReader(ByteSpan stream) : s_(stream) {}
  PackResult<unsigned> bit();
  // The same without an error value, for the code loop; false at the end.
  bool next(unsigned& b) {
    if (byte_ >= s_.size()) return false;
    b = s_[byte_] >> bit_ & 1u;
    if (bit_ == 0) {
      bit_ = 7;
      ++byte_;
    } else {
      --bit_;
    }
    return true;
  }
  // Blob offset of the byte being read.
  std::uint64_t blob_offset() const { return kHappyHeaderLen + byte_; }

 private:
  ByteSpan s_;
  std::uint64_t byte_ = 0;
  unsigned bit_ = 7;
};

// The header alone: `HeaderTooShort` (8, length), then the packed length's
// two checks; no stream bit is read.
PackResult<HappyHeader> parse_happy_header(ByteSpan blob);
// Reads one subtree into `nodes` (which the caller reserved for 512 entries)
// and returns its index. Recursion depth is bounded by the table's size.
PackResult<std::uint16_t> read_happy_tree(HappyBitReader& reader, std::vector<HappyNode>& nodes);
// Decodes into a destination of exactly the declared unpacked length.
PackResult<void> depack_happy_into(ByteSpan blob, std::span<std::uint8_t> destination);
// The declared length is held to `limit` before anything is reserved.
PackResult<ByteVec> depack_happy(ByteSpan blob, std::uint64_t limit);
PackResult<ByteVec> depack_happy(ByteSpan blob);

// The blob of `input`; inputs of 4 GiB or more are refused.
PackResult<ByteVec> pack_happy(ByteSpan input);

// The 452-byte loader template from the stored loader text.
PackResult<ByteVec> happy_prg_stub();
// A packed program: the blob of the whole input program as DATA, its even
// BSS length at 444 and its file length at 448.
PackResult<ByteVec> pack_happy_prg(ByteSpan input);
// At least 460 bytes, 0x601A, bytes 28-43 the loader's first 16 code bytes,
// and a blob at 452 whose packed length fits the rest of the file.
bool is_happy_prg(ByteSpan input);
// `UnknownFormat` for an input that is not such a program.
PackResult<ByteVec> depack_happy_prg(ByteSpan input, std::uint64_t limit);
PackResult<ByteVec> depack_happy_prg(ByteSpan input);
PackResult<PackMetadata> identify_happy_prg(ByteSpan input, std::string_view version);

// A packed program, or a blob whose header checks pass.
std::vector<DetectHit> detect_happy(ByteSpan input);

}  // namespace vq::pack
