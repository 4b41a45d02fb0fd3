#include "vq/pack/packers/imploder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "optimal/engine.hpp"
#include "packers/codec_support.hpp"
#include "packers/imploder/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kTableLen = 50;
constexpr char kImploderLoader[] =
#include "packers/imploder/loaders/imploder.hex.inc"
    ;
constexpr std::string_view kMagics[] = {"IMP!", "ATN!", "BDPI", "CHFI", "Dupa", "EDAM", "FLT!", "M.H.", "PARA", "RDC9"};

ByteSpan payload_of(ByteSpan program) { return program.subspan(kImploderLoaderLen); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_imploder_prg(input)) return identify_imploder_prg(input, "4_0");
  return identify_imploder(input);
}

PackResult<std::uint32_t> checked_end_offset(ByteSpan item) {
  const std::uint32_t end = be32_at(item, 8);
  if (end < 12 || end % 2 != 0) {
    return std::unexpected(PackError(CorruptInput{8, fmt::format("Invalid Imploder end offset {}", end)}));
  }
  return end;
}

// A program's item is measured before its header is read whole: the header
// check would refuse a cut item as a table past the end, and the user is
// better told that the program lost its data.
PackResult<ByteSpan> program_item(ByteSpan input) {
  auto end = checked_end_offset(payload_of(input));
  if (!end) return std::unexpected(std::move(end.error()));
  const std::uint64_t item_len = std::uint64_t{*end} + kTableLen;
  if (input.size() < kImploderLoaderLen + item_len) {
    return std::unexpected(PackError(CorruptInput{kImploderLoaderLen, "Imploder PRG payload truncated"}));
  }
  return input.subspan(kImploderLoaderLen, item_len);
}

// The decoder sets no limit of its own, so the declared length meets the
// caller's limit, or the default, before any output is made.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  ByteSpan item = input;
  if (is_imploder_prg(input)) {
    auto inner = program_item(input);
    if (!inner) return std::unexpected(std::move(inner.error()));
    item = *inner;
  }
  auto header = parse_imploder_header(item);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (header->unpacked_len > bound) return std::unexpected(PackError(OutputTooLarge{header->unpacked_len, bound}));
  return depack_imploder(item);
}

// The literal-run codes after a match of each length class: the base of
// selector 2 and the extra bits of selectors 0, 1 and 2.
constexpr std::uint32_t kRunBase2[4] = {6, 10, 10, 18};
constexpr std::uint8_t kRunBits[3][4] = {{1, 1, 1, 1}, {2, 3, 3, 4}, {4, 5, 7, 14}};

// The stream is read from its end toward its start; its first twelve bytes
// sit in the table, where the header took their place.
class ImploderStream {
 public:
  ImploderStream(ByteSpan item, std::uint32_t end, bool padded)
      : item_(item), end_(end), pos_(padded ? end - 1 : end) {}

  bool next_byte(std::uint8_t& out) {
    if (pos_ == 0) return false;
    --pos_;
    const std::uint64_t i = pos_;
    const std::uint64_t at = i >= 12 ? i : i >= 8 ? end_ + (i - 8) : i >= 4 ? end_ + i : end_ + 8 + i;
    out = item_[at];
    return true;
  }

  // The buffer's lowest set bit among bits 0..6 marks where its bits end.
  void start_bits(std::uint8_t first) {
    for (unsigned k = 0; k < 7; ++k) {
      if ((first >> k) & 1) {
        count_ = 7 - k;
        buffer_ = static_cast<std::uint8_t>(first >> (k + 1));
        return;
      }
    }
    count_ = 0;
  }

  bool imploder_read_bit(unsigned& bit) {
    if (count_ == 0) {
      if (!next_byte(buffer_)) return false;
      count_ = 7;
      bit = buffer_ >> 7;
      return true;
    }
    --count_;
    bit = (buffer_ >> count_) & 1;
    return true;
  }

  bool bits(unsigned n, std::uint32_t& value) {
    value = 0;
    for (unsigned j = 0; j < n; ++j) {
      unsigned bit = 0;
      if (!imploder_read_bit(bit)) return false;
      value = value << 1 | bit;
    }
    return true;
  }

 private:
  ByteSpan item_;
  std::uint64_t end_;
  std::uint64_t pos_;
  std::uint8_t buffer_ = 0;
  unsigned count_ = 0;
};

std::unexpected<PackError> stream_eof() { return corrupt(0, "Imploder stream unexpected EOF"); }

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<ImploderOptions>(&settings.options);
  const bool prg = own != nullptr ? own->mode == PackMode::prg : pack_options_prg_mode(settings);
  if (prg) return pack_imploder_prg(input);
  return pack_imploder(input);
}

}  // namespace

const SingleVersionOps kImploderOps{identify, depack, pack, PackSettingsCheck::KeepShorter};

bool is_imploder_magic(ByteSpan four_bytes) {
  if (four_bytes.size() != 4) return false;
  for (std::string_view m : kMagics) {
    if (has_magic_at(four_bytes, 0, m)) return true;
  }
  return false;
}

PackResult<ImploderHeader> parse_imploder_header(ByteSpan input) {
  const std::uint64_t len = input.size();
  if (len < 12 + kTableLen) return std::unexpected(PackError(HeaderTooShort{12 + kTableLen, len}));
  if (!is_imploder_magic(input.first(4))) return std::unexpected(PackError(MagicMismatch{0}));
  auto checked = checked_end_offset(input);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::uint32_t end = *checked;
  if (std::uint64_t{end} + kTableLen > len) {
    return std::unexpected(PackError(CorruptInput{
        8, fmt::format("Imploder end offset {} + trailer {} exceeds data length {}", end, kTableLen, len)}));
  }
  ImploderHeader h;
  std::copy(input.begin(), input.begin() + 4, h.magic.begin());
  h.unpacked_len = be32_at(input, 4);
  h.end_offset = end;
  return h;
}

bool is_imploder_prg(ByteSpan input) {
  return input.size() >= kImploderLoaderLen + 12 && input[0] == 0x60 && input[1] == 0x1A &&
         is_imploder_magic(input.subspan(kImploderLoaderLen, 4));
}

PackResult<PackMetadata> identify_imploder_prg(ByteSpan input, std::string_view version) {
  if (!is_imploder_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto header = parse_imploder_header(payload_of(input));
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "imploder", version, data < 12 ? 0 : data - 12, header->unpacked_len,
                          kImploderLoaderLen + 12);
}

std::vector<DetectHit> detect_imploder(ByteSpan input) {
  if (is_imploder_prg(input)) return {DetectHit{"imploder", "4_0", kImploderLoaderLen, 0}};
  if (parse_imploder_header(input)) return {DetectHit{"imploder", "4_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_imploder(ByteSpan input) {
  auto header = parse_imploder_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  PackMetadata m;
  m.packed_len = std::uint64_t{header->end_offset} - 12;
  m.unpacked_len = header->unpacked_len;
  m.header_len = 12;
  m.version = "4_0";
  m.family = "imploder";
  m.codec = "imploder";
  m.input_len = std::uint64_t{header->end_offset} + kTableLen;
  return m;
}

PackResult<ByteVec> depack_imploder(ByteSpan input) {
  auto header = parse_imploder_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t end = header->end_offset;
  const ByteSpan table = input.subspan(end, kTableLen);
  std::uint32_t base1[4];
  std::uint32_t base2[4];
  std::uint8_t bits[3][4];
  for (std::size_t c = 0; c < 4; ++c) {
    base1[c] = std::uint32_t{table[18 + 2 * c]} << 8 | table[19 + 2 * c];
    base2[c] = std::uint32_t{table[26 + 2 * c]} << 8 | table[27 + 2 * c];
    for (std::size_t s = 0; s < 3; ++s) {
      bits[s][c] = table[34 + 4 * s + c];
      // A distance wider than the widest output cannot be read into 32 bits
      // and could never point inside it.
      if (bits[s][c] > 32) {
        const unsigned count = bits[s][c];
        return corrupt(end + 34 + 4 * s + c, fmt::format("Imploder distance bit count {} exceeds 32", count));
      }
    }
  }
  ImploderStream in(input, header->end_offset, (table[16] & 0x80) == 0);
  in.start_bits(table[17]);

  const std::uint64_t n = header->unpacked_len;
  ByteVec out(n, 0);
  std::uint64_t w = n;
  std::uint64_t run = be32_at(table, 12);
  for (;;) {
    for (; run != 0; --run) {
      std::uint8_t b = 0;
      if (!in.next_byte(b)) return stream_eof();
      if (w == 0) return corrupt(0, "Imploder literal overflow");
      out[--w] = b;
    }
    if (w == 0) return out;

    std::uint64_t length = 0;
    unsigned cls = 3;
    unsigned ones = 0;
    unsigned bit = 1;
    while (ones < 5) {
      if (!in.imploder_read_bit(bit)) return stream_eof();
      if (bit == 0) break;
      ++ones;
    }
    if (ones < 4) {
      length = 2 + ones;
      cls = ones;
    } else if (ones == 4) {
      std::uint32_t v = 0;
      if (!in.bits(3, v)) return stream_eof();
      length = 6 + v;
    } else {
      std::uint8_t b = 0;
      if (!in.next_byte(b)) return stream_eof();
      if (b == 0) return corrupt(w, "Imploder invalid zero match count");
      length = b;
    }

    std::uint32_t selector = 0;
    if (!in.bits(1, selector)) return stream_eof();
    if (selector == 1) {
      if (!in.bits(1, selector)) return stream_eof();
      selector += 1;
    }
    std::uint32_t v = 0;
    if (!in.bits(kRunBits[selector][cls], v)) return stream_eof();
    run = std::uint64_t{selector == 0 ? 0 : selector == 1 ? 2 : kRunBase2[cls]} + v;

    if (!in.bits(1, selector)) return stream_eof();
    if (selector == 1) {
      if (!in.bits(1, selector)) return stream_eof();
      selector += 1;
    }
    if (!in.bits(bits[selector][cls], v)) return stream_eof();
    const std::uint64_t distance =
        std::uint64_t{selector == 0 ? 1 : selector == 1 ? base1[cls] + 1 : base2[cls] + 1} + v;

    for (; length != 0; --length) {
      if (w == 0) return corrupt(0, "Imploder match overflow");
      const std::uint64_t src = w - 1 + distance;
      if (src >= n) {
        return corrupt(w - 1, fmt::format("Imploder match source out of bounds: src {} >= {}", src, n));
      }
      out[w - 1] = out[src];
      --w;
    }
  }
}

PackResult<ByteVec> depack_imploder_prg(ByteSpan input) {
  if (!is_imploder_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto item = program_item(input);
  if (!item) return std::unexpected(std::move(item.error()));
  return depack_imploder(*item);
}

std::string_view imploder_loader_text() { return {kImploderLoader, sizeof kImploderLoader - 1}; }

PackResult<ByteVec> imploder_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Imploder");
  if (row == nullptr) return pack_failed("internal: no Imploder PRG stub");
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_imploder_prg_with(const PrgStubRow& row, ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"imploder", "PRG pack requires a GEMDOS executable input"}));
  }
  // Asked first, so that a stub that cannot be had answers before any work.
  VQ_PACK_TRY(stub, prg_stub_template(row));
  VQ_PACK_TRY(item, pack_imploder(program));
  // The loader's last longword is the load footprint; computing it checks
  // the relocation stream, which the loader follows without bounds of its own.
  return build_prg_for_stub(row, item, program);
}

PackResult<ByteVec> pack_imploder_prg(ByteSpan program) {
  const PrgStubRow* row = find_prg_stub("Imploder");
  if (row == nullptr) return pack_failed("internal: no Imploder PRG stub");
  return pack_imploder_prg_with(*row, program);
}

}  // namespace vq::pack

// The encoder: the optimal parse of the reversed input, the run limits of
// the code tables, and the backward stream with its table.
namespace vq::pack {
namespace {

// The distance tables every item of ours carries, per length class.
constexpr std::uint16_t kBase1[4] = {32, 64, 128, 512};
constexpr std::uint16_t kBase2[4] = {256, 512, 1024, 4096};
constexpr std::uint8_t kDistanceBits[3][4] = {{5, 6, 7, 9}, {7, 8, 9, 11}, {10, 11, 12, 14}};

std::uint64_t run_limit(unsigned cls) { return kRunBase2[cls] + (std::uint64_t{1} << kRunBits[2][cls]) - 1; }
unsigned length_class(std::uint64_t length) {
  return length >= 2 && length <= 4 ? static_cast<unsigned>(length - 2) : 3;
}

struct ImploderMatch {
  std::uint64_t position = 0;  // in the reversed input
  std::uint64_t length = 0;
  std::uint64_t distance = 0;
  std::uint64_t run = 0;  // literals that follow it
  bool dropped = false;
};

// A bit field, or (with `count` 0) the `run` raw bytes from `from`.
struct StreamItem {
  std::uint32_t value = 0;
  std::uint8_t count = 0;
  std::uint64_t from = 0;
  std::uint64_t run = 0;
};

PackResult<void> add_match_codes(const ImploderMatch& m, std::vector<StreamItem>& items) {
  const std::uint64_t len = m.length;
  if (len < 2 || len > 255) return pack_failed("Invalid match length in Imploder encoder");
  const unsigned cls = length_class(len);
  if (len <= 5) {
    items.push_back({static_cast<std::uint32_t>((1u << (len - 1)) - 2), static_cast<std::uint8_t>(len - 1)});
  } else if (len <= 13) {
    items.push_back({30, 5});
    items.push_back({static_cast<std::uint32_t>(len - 6), 3});
  } else {
    items.push_back({31, 5});
    items.push_back({0, 0, m.position, 0});
    items.back().value = static_cast<std::uint32_t>(len);
  }

  const std::uint64_t r = m.run;
  if (r <= 1) {
    items.push_back({static_cast<std::uint32_t>(r), 2});
  } else if (r < kRunBase2[cls]) {
    items.push_back({2, 2});
    items.push_back({static_cast<std::uint32_t>(r - 2), kRunBits[1][cls]});
  } else if (r - kRunBase2[cls] < (std::uint64_t{1} << kRunBits[2][cls])) {
    items.push_back({3, 2});
    items.push_back({static_cast<std::uint32_t>(r - kRunBase2[cls]), kRunBits[2][cls]});
  } else {
    return pack_failed("Literal run length exceeds Imploder 4.0 limits");
  }

  if (m.distance == 0) return pack_failed("Zero distance in Imploder match");
  const std::uint64_t v = m.distance - 1;
  if (v < (std::uint64_t{1} << kDistanceBits[0][cls])) {
    items.push_back({0, 1});
    items.push_back({static_cast<std::uint32_t>(v), kDistanceBits[0][cls]});
  } else if (v >= kBase1[cls] && v - kBase1[cls] < (std::uint64_t{1} << kDistanceBits[1][cls])) {
    items.push_back({2, 2});
    items.push_back({static_cast<std::uint32_t>(v - kBase1[cls]), kDistanceBits[1][cls]});
  } else if (v >= kBase2[cls] && v - kBase2[cls] < (std::uint64_t{1} << kDistanceBits[2][cls])) {
    items.push_back({3, 2});
    items.push_back({static_cast<std::uint32_t>(v - kBase2[cls]), kDistanceBits[2][cls]});
  } else {
    return pack_failed("Unencodable distance for selector in Imploder encoder");
  }
  if (m.run != 0) items.push_back({0, 0, m.position + m.length, m.run});
  return {};
}

void put_be16(ByteVec& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The header, the stream from byte 12 on, and the table with the stream's
// first twelve bytes; `stream` is at least 12 bytes and of even length.
ByteVec write_item(std::uint32_t unpacked, const ByteVec& stream, std::uint32_t initial_run, std::uint8_t pad_flag,
                   std::uint8_t bit_buffer) {
  const auto end = static_cast<std::uint32_t>(stream.size());
  ByteVec out;
  out.reserve(std::size_t{end} + 50);
  out.insert(out.end(), {'I', 'M', 'P', '!'});
  put_be32(out, unpacked);
  put_be32(out, end);
  out.insert(out.end(), stream.begin() + 12, stream.end());
  out.insert(out.end(), stream.begin() + 8, stream.begin() + 12);
  out.insert(out.end(), stream.begin() + 4, stream.begin() + 8);
  out.insert(out.end(), stream.begin(), stream.begin() + 4);
  put_be32(out, initial_run);
  out.push_back(pad_flag);
  out.push_back(bit_buffer);
  for (std::uint16_t b : kBase1) put_be16(out, b);
  for (std::uint16_t b : kBase2) put_be16(out, b);
  for (const auto& row : kDistanceBits) out.insert(out.end(), std::begin(row), std::end(row));
  put_be32(out, imploder_checksum(out, end));
  return out;
}

}  // namespace

std::uint32_t imploder_checksum(ByteSpan item, std::uint32_t end_offset) {
  const std::uint64_t stop = std::min<std::uint64_t>(std::uint64_t{end_offset} + 46, item.size());
  std::uint32_t sum = 7;
  for (std::uint64_t i = 0; i + 1 < stop; i += 2) sum += std::uint32_t{item[i]} << 8 | item[i + 1];
  return sum;
}

PackResult<ByteVec> pack_imploder(ByteSpan input) {
  if (input.empty()) return write_item(0, ByteVec(12, 0), 0, 0x80, 0x80);
  if (auto ok = check_optimal_parse_input(input.size(), "Imploder"); !ok) return std::unexpected(ok.error());

  // The decoder writes from the end backward, so the parse runs over the
  // input reversed, copying from what it has already passed.
  const ByteVec reversed(input.rbegin(), input.rend());
  const auto chains = build_earlier_pair_chains(reversed);
  const auto tokens = optimal_parse_imploder(reversed, chains);

  std::uint64_t initial_run = 0;
  std::vector<ImploderMatch> matches;
  for (const ParseToken& t : tokens) {
    if (t.is_match) {
      matches.push_back({t.position, t.length, t.distance, 0, false});
    } else if (matches.empty()) {
      ++initial_run;
    } else {
      ++matches.back().run;
    }
  }

  // A run too long for the code after its match turns that match into
  // literals of the run before it, which is then tested in its turn.
  for (std::size_t i = matches.size(); i-- > 0;) {
    ImploderMatch& m = matches[i];
    if (m.run <= run_limit(length_class(m.length))) continue;
    m.dropped = true;
    (i == 0 ? initial_run : matches[i - 1].run) += m.length + m.run;
  }

  std::vector<StreamItem> items;
  if (initial_run != 0) items.push_back({0, 0, 0, initial_run});
  for (const ImploderMatch& m : matches) {
    if (m.dropped) continue;
    if (auto ok = add_match_codes(m, items); !ok) return std::unexpected(ok.error());
  }

  std::uint64_t total_bits = 0;
  for (const StreamItem& it : items) total_bits += it.count;
  const unsigned k = static_cast<unsigned>(total_bits % 8);

  // The first k bits ride in the table's buffer byte above its marker; each
  // later group of eight is a byte placed where its first bit falls, ahead
  // of the raw bytes read between its bits.
  std::uint8_t bit_buffer = static_cast<std::uint8_t>(0x80u >> k);
  ByteVec forward;
  forward.reserve(input.size() + total_bits / 8 + 1);
  std::uint64_t g = 0;
  std::size_t group = 0;
  for (const StreamItem& it : items) {
    if (it.count == 0) {
      if (it.run == 0) {
        forward.push_back(static_cast<std::uint8_t>(it.value));  // the long match length
      } else {
        forward.insert(forward.end(), reversed.begin() + static_cast<std::ptrdiff_t>(it.from),
                       reversed.begin() + static_cast<std::ptrdiff_t>(it.from + it.run));
      }
      continue;
    }
    for (unsigned j = it.count; j-- > 0; ++g) {
      const unsigned bit = it.value >> j & 1u;
      if (g < k) {
        bit_buffer = static_cast<std::uint8_t>(bit_buffer | bit << (7 - g));
        continue;
      }
      const std::uint64_t at = (g - k) % 8;
      if (at == 0) {
        group = forward.size();
        forward.push_back(0);
      }
      forward[group] = static_cast<std::uint8_t>(forward[group] | bit << (7 - at));
    }
  }

  ByteVec stream(forward.rbegin(), forward.rend());
  std::uint8_t pad_flag = 0x80;
  if (stream.size() < 12) {
    stream.insert(stream.begin(), 12 - stream.size(), 0);
  } else if (stream.size() % 2 != 0) {
    stream.push_back(0);
    pad_flag = 0x00;
  }
  if (stream.size() > 0xFFFFFFFFu - 50) return pack_failed("Imploder input exceeds its 32-bit length field");
  return write_item(static_cast<std::uint32_t>(input.size()), stream, static_cast<std::uint32_t>(initial_run),
                    pad_flag, bit_buffer);
}

}  // namespace vq::pack
