// The program stream: a GEMDOS program with no loader whose text segment is
// an SPv3 container marked "NAv3", holding a flattened image of the packed
// program: its text and data, every byte from its relocation table to the
// end of the file, a pad to even and a 14-byte footer. Unpacking rebuilds
// the program from that footer alone; the stream's own header says nothing
// about the original.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/speed3.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using pack_errors::CorruptInput;

constexpr std::uint64_t kSpeed3FooterLen = 14;
constexpr std::uint64_t kSpeed3U32Max = 0xFFFFFFFF;

std::unexpected<PackError> speed3_prg_corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(CorruptInput{offset, std::string(detail)}));
}

std::unexpected<PackError> speed3_too_long() {
  return std::unexpected(PackError(pack_errors::PackFailed{"speed3 input exceeds its 32-bit length field"}));
}

void speed3_append_be32(ByteVec& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

std::uint32_t speed3_be32_at(ByteSpan bytes, std::uint64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) | (std::uint32_t{bytes[i + 2]} << 8) |
         bytes[i + 3];
}

}  // namespace

PackResult<Speed3PrgStream> parse_speed3_prg_stream(ByteSpan input) {
  // The text length at 2 plays no part: the container says how long it is.
  if (input.size() <= 43 || input[0] != 0x60 || input[1] != 0x1A) {
    return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  }
  if (!(input[28] == 'N' && input[29] == 'A' && input[30] == 'v' && input[31] == '3')) {
    return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  }
  if (*bytes_read_be_u32(input, 32) > 0xFFFF) {
    return speed3_prg_corrupt(32, "PRG stream reserved zero word is non-zero");
  }
  const std::uint32_t stream_len = *bytes_read_be_u32(input, 36);
  if (stream_len < 16 || stream_len > input.size() - 28) {
    return speed3_prg_corrupt(36, "PRG stream length exceeds the file");
  }
  const std::uint32_t unpacked_len = *bytes_read_be_u32(input, 40);
  if (unpacked_len < 16) return speed3_prg_corrupt(40, "PRG stream unpacks to less than the Speed3 seed");
  return Speed3PrgStream{stream_len, unpacked_len};
}

PackResult<ByteVec> speed3_parse_flattened_prg(ByteSpan input, std::uint64_t limit) {
  const auto stream = parse_speed3_prg_stream(input);
  if (!stream) return std::unexpected(stream.error());

  // The image carries its own 28 bytes of header room: the rebuilt program
  // adds a header and drops the footer, so the image may exceed the limit
  // by that much.
  ByteVec container(input.begin() + 28, input.begin() + 28 + static_cast<std::ptrdiff_t>(stream->stream_len));
  std::copy_n("SPv3", 4, container.begin());
  const std::uint64_t inner_limit = limit > std::numeric_limits<std::uint64_t>::max() - 28
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : limit + 28;
  const auto unpacked = depack_speed3_v30_data(container, inner_limit);
  if (!unpacked) return std::unexpected(unpacked.error());
  const ByteVec& image = *unpacked;
  const std::uint64_t n = image.size();

  if (n < kSpeed3FooterLen) return speed3_prg_corrupt(n, "PRG flattened image has no footer");
  const std::uint64_t footer = n - kSpeed3FooterLen;
  if (image[footer] != 0xFF || image[footer + 1] != 0xFF) {
    return speed3_prg_corrupt(footer, "PRG flattened footer marker is missing");
  }
  const std::uint64_t bss_or_tail = speed3_be32_at(image, footer + 2);
  const std::uint64_t data_len = speed3_be32_at(image, footer + 6);
  const std::uint64_t text_len = speed3_be32_at(image, footer + 10);
  if (text_len > footer || data_len > footer - text_len) {
    return speed3_prg_corrupt(footer, "PRG flattened section sizes exceed the image");
  }

  // Everything from the table to the end of the image: the table, whatever
  // followed it in the file, the pad and the footer.
  const std::uint64_t table = text_len + data_len;
  const std::uint64_t tail = n - table;
  if (tail < kSpeed3FooterLen + 4) return speed3_prg_corrupt(table, "PRG relocation table has no GEMDOS terminator");
  std::uint64_t table_len = 4;
  if (speed3_be32_at(image, table) != 0) {
    // The pad byte is searched like the table's own bytes; the footer is not.
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(table + 4);
    const auto end = image.begin() + static_cast<std::ptrdiff_t>(footer);
    const auto zero = std::find(first, end, std::uint8_t{0});
    if (zero == end) return speed3_prg_corrupt(table, "PRG relocation table has no GEMDOS terminator");
    table_len = static_cast<std::uint64_t>(zero - first) + 5;
  }
  // table + table_len lies within the image, whose length is a size_t: the
  // rebuilt length below cannot overflow.
  const std::uint64_t rebuilt_len = 28 + table + table_len;
  if (rebuilt_len > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{rebuilt_len, limit}));

  // A footer word equal to the tail is what the packer writes for a program
  // without bss: the program it came from may have had exactly that much
  // bss, and it is rebuilt with none.
  const std::uint64_t bss = bss_or_tail == tail ? 0 : bss_or_tail;
  ByteVec out;
  out.reserve(static_cast<std::size_t>(rebuilt_len));
  out.insert(out.end(), {0x60, 0x1A});
  speed3_append_be32(out, static_cast<std::uint32_t>(text_len));
  speed3_append_be32(out, static_cast<std::uint32_t>(data_len));
  speed3_append_be32(out, static_cast<std::uint32_t>(bss));
  out.resize(22, 0);  // no symbols
  // The stream's own header carries the program flags of the program it
  // was packed from (fast load, TT RAM): they come back with it.
  out.insert(out.end(), input.begin() + 22, input.begin() + 26);
  out.resize(28, 0);  // relocatable
  out.insert(out.end(), image.begin(), image.begin() + static_cast<std::ptrdiff_t>(table + table_len));
  return out;
}

bool speed3_stream_prg_present(ByteSpan input) { return parse_speed3_prg_stream(input).has_value(); }

PackResult<ByteVec> speed3_stream_prg_depack_default(ByteSpan input) {
  return speed3_parse_flattened_prg(input, kDefaultDepackLimit);
}

PackResult<ByteVec> speed3_flatten_prg(ByteSpan input) {
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"speed3", "PRG pack requires a GEMDOS executable input"}));
  }
  const std::uint64_t text_len = speed3_be32_at(input, 2);
  const std::uint64_t data_len = speed3_be32_at(input, 6);
  const std::uint64_t bss_len = speed3_be32_at(input, 10);
  const std::uint64_t sym_len = speed3_be32_at(input, 14);
  const std::uint64_t relocations = 28 + text_len + data_len + sym_len;
  if (input.size() < relocations) {
    return speed3_prg_corrupt(relocations, "GEMDOS relocation table starts past the file end");
  }
  if (auto checked = check_prg_relocations(input); !checked) return std::unexpected(checked.error());

  const std::uint64_t body = text_len + data_len;
  const std::uint64_t tail_bytes = input.size() - relocations;
  const std::uint64_t pad = (body + tail_bytes) % 2;
  const std::uint64_t image_len = body + tail_bytes + pad + kSpeed3FooterLen;
  // The footer and the container keep lengths in 32 bits.
  if (image_len > kSpeed3U32Max) return speed3_too_long();

  ByteVec image;
  image.reserve(static_cast<std::size_t>(image_len));
  image.insert(image.end(), input.begin() + 28, input.begin() + 28 + static_cast<std::ptrdiff_t>(body));
  image.insert(image.end(), input.begin() + static_cast<std::ptrdiff_t>(relocations), input.end());
  if (pad != 0) image.push_back(0);
  image.insert(image.end(), {0xFF, 0xFF});
  speed3_append_be32(image, static_cast<std::uint32_t>(bss_len != 0 ? bss_len : image_len - body));
  speed3_append_be32(image, static_cast<std::uint32_t>(data_len));
  speed3_append_be32(image, static_cast<std::uint32_t>(text_len));
  return image;
}

PackResult<ByteVec> speed3_prg_stream(ByteSpan container, ByteSpan program) {
  const auto header = parse_spv3_header(container);
  if (!header) return std::unexpected(header.error());
  if (header->packed_len != container.size()) {
    return std::unexpected(PackError(pack_errors::PackFailed{"speed3 container length disagrees with its header"}));
  }
  const auto text_len = bytes_read_be_u32(program, 2);
  const auto data_len = bytes_read_be_u32(program, 6);
  const auto bss_len = bytes_read_be_u32(program, 10);
  if (program.size() < 28 || !text_len || !data_len || !bss_len) {
    return std::unexpected(PackError(pack_errors::HeaderTooShort{28, program.size()}));
  }

  // What the program needs beyond the container to unpack in place: room
  // for the whole image, and for the loaded program with its bss.
  const std::uint64_t stream_len = container.size();
  const std::uint64_t loaded = std::uint64_t{*text_len} + *data_len + *bss_len;
  const std::uint64_t needed = std::max<std::uint64_t>(header->unpacked_len, loaded);
  const std::uint64_t beyond = needed > stream_len ? needed - stream_len : 0;
  if (beyond > kSpeed3U32Max) return speed3_too_long();

  ByteVec out;
  out.reserve(container.size() + 32);
  out.insert(out.end(), {0x60, 0x1A});
  speed3_append_be32(out, static_cast<std::uint32_t>(stream_len));
  speed3_append_be32(out, 0);
  speed3_append_be32(out, static_cast<std::uint32_t>(beyond));
  out.resize(22, 0);  // no symbols, reserved
  out.insert(out.end(), program.begin() + 22, program.begin() + 26);  // the program's flags
  out.resize(28, 0);  // absolute flag zero
  out.insert(out.end(), container.begin(), container.end());
  std::copy_n("NAv3", 4, out.begin() + 28);
  speed3_append_be32(out, 0);
  return out;
}

PackResult<ByteVec> pack_speed3_prg(ByteSpan input, const Speed3Options& options) {
  const auto image = speed3_flatten_prg(input);
  if (!image) return std::unexpected(image.error());
  // The greedy data packer whatever `optimal` says; its error passes on.
  const auto container = pack_speed3_v30_options(*image, options);
  if (!container) return std::unexpected(container.error());
  return speed3_prg_stream(*container, input);
}

}  // namespace vq::pack
