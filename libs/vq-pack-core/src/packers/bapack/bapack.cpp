#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/bapack/loader_text.hpp"
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"BRAS"};
constexpr std::uint64_t kHeaderLen = 24;

// A program whose data segment is a "BRAS" container whose own length lies
// between its header and the segment's end.
std::optional<LocatedContainer> program_form(ByteSpan input) {
  auto segment = program_segment(input, kMagics, kHeaderLen);
  if (!segment) return std::nullopt;
  const std::uint64_t container_len = be32_at(segment->container, 4);
  if (container_len < kHeaderLen || container_len > segment->container.size()) return std::nullopt;
  return segment;
}

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_bapack_prg(input, "1_00");
  auto h = parse_bapack_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  PackMetadata m;
  m.packed_len = h->container_len - kHeaderLen;
  m.unpacked_len = h->unpacked_len;
  m.header_len = kHeaderLen;
  m.version = "1_00";
  m.packer_metadata = BapackMetadata{h->unpacked_len, h->container_len,    h->literal_count,
                                     h->dictionary_count, h->group0_field, h->group1_field};
  m.family = "bapack";
  m.codec = "bapack";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program_form(input)) return limit ? depack_bapack_prg_limited(input, *limit) : depack_bapack_prg(input);
  return limit ? depack_bapack_limited(input, *limit) : depack_bapack(input);
}

// Other families' options pack data: only the family's own record asks for
// the program.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<BapackOptions>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) return pack_bapack_prg(input);
  return pack_bapack(input);
}

}  // namespace

const SingleVersionOps kBapackOps{identify, depack, pack};

std::vector<DetectHit> detect_bapack(ByteSpan input) {
  if (input.size() < kHeaderLen) return {};
  if (has_magic_at(input, 0, "BRAS")) {
    const std::uint64_t container_len = be32_at(input, 4);
    if (container_len >= kHeaderLen && container_len <= input.size()) return {DetectHit{"bapack", "1_00", 0, 0}};
  }
  if (auto segment = program_form(input)) return {DetectHit{"bapack", "1_00", segment->offset, 0}};
  return {};
}

PackResult<BapackHeader> read_bapack_header(ByteSpan input, std::uint64_t available) {
  available = std::min<std::uint64_t>(available, input.size());
  if (available < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, available}));
  if (!has_magic_at(input, 0, "BRAS")) return std::unexpected(PackError(MagicMismatch{0}));
  BapackHeader h;
  h.container_len = be32_at(input, 4);
  if (h.container_len < kHeaderLen || h.container_len > available) {
    return std::unexpected(PackError(HeaderTooShort{h.container_len, available}));
  }
  h.unpacked_len = be32_at(input, 8);
  h.group0_field = be16_at(input, 12);
  h.group1_field = be16_at(input, 14);
  h.literal_count = be16_at(input, 16);
  h.dictionary_count = be16_at(input, 18);
  // Two 16-bit counts: the sum of their tables fits in 64 bits whatever they say.
  const std::uint64_t tables_end = kHeaderLen + 2 * (std::uint64_t{h.literal_count} + h.dictionary_count);
  if (h.container_len < tables_end) {
    return std::unexpected(PackError(CorruptInput{16, "declared table word counts exceed container length"}));
  }
  return h;
}

PackResult<PackMetadata> identify_bapack_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  auto h = parse_bapack_header(c);
  if (!h) return std::unexpected(std::move(h.error()));
  return program_metadata(input, "bapack", version, c.size() - kHeaderLen, h->unpacked_len,
                          segment->offset + kHeaderLen);
}

PackResult<ByteVec> depack_bapack_prg(ByteSpan input) { return depack_bapack_prg_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> depack_bapack_prg_limited(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  auto h = parse_bapack_header(segment->container);
  if (!h) return std::unexpected(std::move(h.error()));
  // Refused before the decoder reserves anything for it.
  if (h->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{h->unpacked_len, limit}));
  return depack_bapack_limited(segment->container, limit);
}

namespace {

constexpr std::size_t kBapackShortCodes = 128;
constexpr std::size_t kBapackMaxDictionary = kBapackShortCodes + 3 * 512;
constexpr std::uint64_t kBapackMaxTable = 0xFFFF;

// Bits into 16-bit big-endian words, most significant first.
class BapackBitWriter {
 public:
  explicit BapackBitWriter(ByteVec& out) : out_(out) {}
  void put(std::uint32_t value, unsigned bits) {
    acc_ = acc_ << bits | (value & ((1u << bits) - 1));
    count_ += bits;
    while (count_ >= 16) {
      count_ -= 16;
      const auto word = static_cast<std::uint16_t>(acc_ >> count_);
      out_.push_back(static_cast<std::uint8_t>(word >> 8));
      out_.push_back(static_cast<std::uint8_t>(word));
    }
    acc_ &= (std::uint64_t{1} << count_) - 1;
  }
  // A last partial word, shifted to the top.
  void finish() {
    if (count_ > 0) put(0, 16 - count_);
  }

 private:
  ByteVec& out_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
};

std::unexpected<PackError> bapack_table_too_long(std::string_view table, std::uint64_t count) {
  return std::unexpected(PackError(PackFailed{fmt::format(
      "{} table contains {} words, which exceeds the BAPACK 1.00 16-bit header field limit (max {})", table, count,
      kBapackMaxTable)}));
}

void bapack_put_be(ByteVec& out, std::uint64_t value, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

PackResult<ByteVec> pack_bapack(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) {
    return std::unexpected(PackError(PackFailed{"BAPACK input exceeds its 32-bit length field"}));
  }
  const std::size_t words = (input.size() + 1) / 2;
  const auto word_at = [&](std::size_t i) -> std::uint16_t {
    const std::size_t b = 2 * i;
    return static_cast<std::uint16_t>(input[b] << 8 | (b + 1 < input.size() ? input[b + 1] : 0));
  };
  std::vector<std::uint32_t> counts(0x10000, 0);
  for (std::size_t i = 0; i < words; ++i) ++counts[word_at(i)];
  std::vector<std::uint16_t> order;
  for (std::uint32_t w = 0; w < counts.size(); ++w) {
    if (counts[w] > 0) order.push_back(static_cast<std::uint16_t>(w));
  }
  // Most frequent first, equal counts by the lower word.
  std::sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
  });
  std::vector<std::uint16_t> dictionary;
  for (const std::uint16_t w : order) {
    if (dictionary.size() >= kBapackShortCodes && (counts[w] < 2 || dictionary.size() >= kBapackMaxDictionary)) break;
    dictionary.push_back(w);
  }
  std::vector<std::int32_t> position(0x10000, -1);
  for (std::size_t p = 0; p < dictionary.size(); ++p) position[dictionary[p]] = static_cast<std::int32_t>(p);

  ByteVec stream;
  ByteVec literals;
  BapackBitWriter bits(stream);
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint16_t w = word_at(i);
    const std::int32_t p = position[w];
    if (p < 0) {
      bits.put(0b111, 3);
      literals.push_back(static_cast<std::uint8_t>(w >> 8));
      literals.push_back(static_cast<std::uint8_t>(w));
    } else if (p < static_cast<std::int32_t>(kBapackShortCodes)) {
      bits.put(static_cast<std::uint32_t>(p), 8);
    } else {
      bits.put(1u << 11 | static_cast<std::uint32_t>(p - kBapackShortCodes), 12);
    }
  }
  bits.finish();
  const std::uint64_t literal_count = literals.size() / 2;
  if (literal_count > kBapackMaxTable) return bapack_table_too_long("literal", literal_count);
  if (dictionary.size() > kBapackMaxTable) return bapack_table_too_long("dictionary", dictionary.size());
  const std::uint64_t container_len = kHeaderLen + 2 * dictionary.size() + literals.size() + stream.size();
  if (container_len > 0xFFFFFFFFu) {
    return std::unexpected(PackError(PackFailed{"BAPACK input exceeds its 32-bit length field"}));
  }
  ByteVec out;
  out.reserve(static_cast<std::size_t>(container_len));
  out.insert(out.end(), {'B', 'R', 'A', 'S'});
  bapack_put_be(out, container_len, 4);
  bapack_put_be(out, input.size(), 4);
  bapack_put_be(out, 8, 2);
  bapack_put_be(out, 11, 2);
  bapack_put_be(out, literal_count, 2);
  bapack_put_be(out, dictionary.size(), 2);
  bapack_put_be(out, 0, 4);
  for (const std::uint16_t w : dictionary) bapack_put_be(out, w, 2);
  out.insert(out.end(), literals.begin(), literals.end());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

PackResult<ByteVec> pack_bapack_prg(ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"bapack", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto stub = bapack_prg_stub(); !stub) return std::unexpected(std::move(stub.error()));
  auto container = pack_bapack(program);
  if (!container) return container;
  if (auto ok = check_prg_relocations(program); !ok) return std::unexpected(std::move(ok.error()));
  if (be32_at(program, 10) == 0xFFFFFFFFu) {
    return std::unexpected(PackError(PackFailed{"PRG BSS word alignment exceeds the address space"}));
  }
  // The slots: the BSS rounded up to even at 504, the file's length at 508.
  return build_prg_for_stub(*find_prg_stub("BAPACK"), *container, program);
}

namespace {

constexpr char kBapackLoader[] =
#include "packers/bapack/loaders/bapack.hex.inc"
    ;

}  // namespace

std::string_view bapack_loader_text() { return {kBapackLoader, sizeof kBapackLoader - 1}; }

PackResult<ByteVec> bapack_prg_stub() {
  const PrgStubRow* row = find_prg_stub("BAPACK");
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: no BAPACK PRG stub"}));
  return prg_stub_template(*row);
}

PackResult<BapackHeader> parse_bapack_header(ByteSpan input) { return read_bapack_header(input, input.size()); }

namespace {

// Bits most significant first from big-endian words; a word is fetched
// only when a bit is needed and all 16 of the last one are used.
class BapackBitReader {
 public:
  explicit BapackBitReader(ByteSpan stream) : stream_(stream) {}

  // The next `n` bits (at most 16; none fetches nothing), or false when a
  // word is needed and fewer than two bytes are left.
  bool take(unsigned n, std::uint32_t& v) {
    v = 0;
    while (n > 0) {
      if (have_ == 0) {
        if (stream_.size() - next_ < 2) return false;
        word_ = be16_at(stream_, next_);
        next_ += 2;
        have_ = 16;
      }
      const unsigned k = std::min(n, have_);
      have_ -= k;
      n -= k;
      v = v << k | ((std::uint32_t{word_} >> have_) & ((1u << k) - 1));
    }
    return true;
  }

  // The stream offset of the next word to fetch.
  std::uint64_t next() const { return next_; }

 private:
  ByteSpan stream_;
  std::uint64_t next_ = 0;
  std::uint16_t word_ = 0;
  unsigned have_ = 0;
};

std::vector<std::uint16_t> bapack_table(ByteSpan input, std::uint64_t at, std::uint64_t count) {
  std::vector<std::uint16_t> table(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = be16_at(input, at + 2 * i);
  return table;
}

// Widths of 17 bits and more address no entry a 16-bit count can hold;
// the packer never writes them.
constexpr std::uint16_t kBapackMaxGroup0Field = 17;
constexpr std::uint16_t kBapackMaxGroup1Field = 18;

PackResult<ByteVec> bapack_decode(ByteSpan input, const BapackHeader& h) {
  const std::uint64_t target = h.unpacked_len;
  if (target == 0) return ByteVec{};
  if (h.group0_field > kBapackMaxGroup0Field) {
    return corrupt(12, fmt::format("dictionary group 0 index width {} exceeds 16 bits", h.group0_field - 1));
  }
  if (h.group1_field > kBapackMaxGroup1Field) {
    return corrupt(14, fmt::format("dictionary group 1 index width {} exceeds 16 bits", h.group1_field - 2));
  }
  const unsigned n = h.group0_field == 0 ? 7u : h.group0_field - 1u;
  const unsigned m = h.group1_field < 2 ? 9u : h.group1_field - 2u;
  const std::vector<std::uint16_t> dictionary = bapack_table(input, kHeaderLen, h.dictionary_count);
  const std::uint64_t literals_at = kHeaderLen + 2 * std::uint64_t{h.dictionary_count};
  const std::vector<std::uint16_t> literals = bapack_table(input, literals_at, h.literal_count);
  const std::uint64_t stream_at = literals_at + 2 * std::uint64_t{h.literal_count};
  BapackBitReader in(input.subspan(stream_at, h.container_len - stream_at));
  const auto ended = [&in] { return corrupt(in.next(), "unexpected end of bitstream"); };
  ByteVec out;
  out.reserve(static_cast<std::size_t>(target));
  std::size_t literals_used = 0;
  std::uint32_t v = 0;
  while (out.size() < target) {
    if (!in.take(1, v)) return ended();
    std::uint16_t word = 0;
    if (v == 0) {
      if (!in.take(n, v)) return ended();
      if (v >= dictionary.size()) {
        return corrupt(in.next(), fmt::format("dictionary index {} out of range ({})", v, dictionary.size()));
      }
      word = dictionary[v];
    } else {
      if (!in.take(2, v)) return ended();
      if (v == 3) {
        if (literals_used >= literals.size()) {
          return corrupt(in.next(), fmt::format("literal index {} out of range ({})", literals_used, literals.size()));
        }
        word = literals[literals_used++];
      } else {
        const std::uint32_t s = v;
        if (!in.take(m, v)) return ended();
        const std::uint64_t i = (std::uint64_t{1} << n) + (std::uint64_t{s} << m) + v;
        if (i >= dictionary.size()) {
          return corrupt(in.next(),
                         fmt::format("dictionary group 1 index {} out of range ({})", i, dictionary.size()));
        }
        word = dictionary[static_cast<std::size_t>(i)];
      }
    }
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    if (out.size() < target) out.push_back(static_cast<std::uint8_t>(word));
  }
  return out;
}

}  // namespace

// The unbounded form still holds the declared length to the default limit:
// nothing reserves what a hostile header asks.
PackResult<ByteVec> depack_bapack(ByteSpan input) { return depack_bapack_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> depack_bapack_limited(ByteSpan input, std::uint64_t limit) {
  auto h = parse_bapack_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  if (h->unpacked_len > limit) {
    return corrupt(8, fmt::format("unpacked length {} exceeds limit {}", h->unpacked_len, limit));
  }
  return bapack_decode(input, *h);
}

}  // namespace vq::pack
