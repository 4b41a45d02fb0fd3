/*
 * Reads, writes and recognises LHA archives that hold a single file. Unpacking checks the method
 * id at offset 2, lets the LZH library parse and extract, and turns its errors into pack errors.
 * Packing picks a coder by method name, then frames the result in a level-0 header whose size
 * byte, 32-bit lengths and checksum must agree with the data. Identification and detection look
 * only at the leading bytes and decompress nothing.
 */
#include "vq/pack/packers/lha/lha.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vq/lzh/archive.hpp"
#include "vq/lzh/crc16.hpp"

namespace vq::pack {
namespace {

// A directory entry's "-lhd-" is absent, so input that starts with one is turned away before the
// archive is parsed.
constexpr std::array<std::string_view, 9> kMethods = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                                      "-lh7-", "-lz4-", "-lz5-", "-lzs-"};

std::unexpected<PackError> corrupt(std::uint64_t offset, std::string detail) {
  return std::unexpected(PackError(pack_errors::CorruptInput{offset, std::move(detail)}));
}

// The reader names a method by its five id bytes; the message frames the
// name between dashes of its own.
std::string method_name(std::string_view id) {
  while (id.starts_with('-')) id.remove_prefix(1);
  while (id.ends_with('-')) id.remove_suffix(1);
  return std::string(id);
}

// An unsupported method is reported at offset 2, where the first header keeps its id; `otherwise`
// words every failure that has no case of its own, so each caller can name its stage.
std::unexpected<PackError> from_lzh(const lzh::LzhError& e, std::string_view otherwise) {
  switch (e.kind) {
    case lzh::LzhErrorKind::MethodUnsupported:
      return corrupt(2, fmt::format("LHA method -{}- is not supported", method_name(e.text)));
    case lzh::LzhErrorKind::EntryCrcMismatch: return corrupt(0, "LHA entry CRC-16 mismatch");
    default: return corrupt(0, std::string(otherwise));
  }
}

}  // namespace

PackResult<std::vector<std::uint8_t>> depack_lha(std::span<const std::uint8_t> input, std::uint64_t limit) {
  // The length test comes first because the id view below reads bytes 2 to 6 unchecked.
  if (input.size() < 22) return corrupt(0, "LHA payload too short");
  const std::string_view id(reinterpret_cast<const char*>(input.data()) + 2, 5);
  if (std::ranges::find(kMethods, id) == kMethods.end()) return corrupt(2, "Invalid LHA method magic");
  const auto archive = lzh::read_lzh_archive(input);
  if (!archive) return from_lzh(archive.error(), "Invalid or corrupt LHA archive header");
  const lzh::LzhMember* file = nullptr;
  std::uint64_t files = 0;
  for (const lzh::LzhMember& m : archive->members) {
    // Directories carry no data and do not count as files, so one file followed by directory
    // entries still unpacks.
    if (m.method == "-lhd-") continue;
    // Keeps the first file but goes on counting, so that the error can give the full number.
    if (files++ == 0) file = &m;
  }
  if (files > 1) return std::unexpected(PackError(pack_errors::MultipleArchiveMembers{files}));
  if (file == nullptr) return corrupt(0, "No file entries found in LHA archive");
  // The header's declared size is tested before any decompression; the size really produced is
  // tested again after it, since the two need not agree.
  if (file->unpacked_size > limit) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{file->unpacked_size, limit}));
  }
  auto data = lzh::extract_lzh_member(*archive, *file, limit);
  if (!data) return from_lzh(data.error(), "LHA decompression failed");
  if (data->size() > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{data->size(), limit}));
  return std::move(*data);
}

}  // namespace vq::pack

namespace vq::pack {
namespace {

// An empty method name means stored, so options left blank never reach a compressor.
bool stored_method(std::string_view m) { return m.empty() || m == "0" || m == "lh0" || m == "-lh0-"; }
bool lh1_method(std::string_view m) { return m == "1" || m == "lh1" || m == "-lh1-"; }
bool lh5_method(std::string_view m) { return m == "5" || m == "lh5" || m == "-lh5-"; }

void put_le32(ByteVec& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A level-0 member header, the data and the end-of-archive byte.
ByteVec write_archive(std::string_view method, ByteSpan data, std::uint64_t unpacked, std::string_view name,
                      std::uint16_t crc, ByteSpan extension) {
  ByteVec out;
  out.reserve(25 + name.size() + extension.size() + data.size());
  // The size byte leaves out itself and the checksum: 22 fixed bytes plus name and extension. With
  // the default 8-byte name and a 3-byte extension it is 33, and the data starts at offset 35.
  out.push_back(static_cast<std::uint8_t>(22 + name.size() + extension.size()));
  out.push_back(0);  // the checksum, once the header is whole
  out.insert(out.end(), method.begin(), method.end());
  put_le32(out, data.size());
  put_le32(out, unpacked);
  put_le32(out, 0);  // time and date
  out.push_back(0x20);
  // Header level 0.
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  // The CRC-16 is that of the unpacked bytes, low byte first, and sits between the name and the
  // extension.
  out.push_back(static_cast<std::uint8_t>(crc));
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.insert(out.end(), extension.begin(), extension.end());
  std::uint8_t sum = 0;
  // Sums modulo 256 from the method id to the end of the extension. It has to run before the data
  // is appended, as the checksum covers the header alone.
  for (std::size_t i = 2; i < out.size(); ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
  out[1] = sum;
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  return out;
}

}  // namespace

bool is_lha_method_id(ByteSpan input, std::uint64_t pos) {
  // Testing `pos` first keeps the subtraction from wrapping. With 6 bytes and pos 2, 4 remain, too
  // few for an id.
  if (pos > input.size() || input.size() - pos < 5) return false;
  const std::string_view id(reinterpret_cast<const char*>(input.data()) + pos, 5);
  return std::ranges::find(kMethods, id) != kMethods.end();
}

PackResult<PackMetadata> identify_lha(ByteSpan input) {
  if (input.size() < 22) return corrupt(0, "LHA stream too short for header");
  if (!is_lha_method_id(input, 2)) return corrupt(0, "Missing valid LHA method identifier in header");
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{input[at]} | std::uint32_t{input[at + 1]} << 8 | std::uint32_t{input[at + 2]} << 16 |
           std::uint32_t{input[at + 3]} << 24;
  };
  PackMetadata m;
  m.packed_len = le32(7);
  m.unpacked_len = le32(11);
  // The size byte does not count the first two bytes, so they are added back to give the offset of
  // the packed data.
  m.header_len = std::uint64_t{input[0]} + 2;
  m.version = std::string_view(reinterpret_cast<const char*>(input.data()) + 2, 5) == "-lh5-" ? "5_0" : "1_0";
  m.family = "lha";
  m.codec = "lha";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> pack_lha(ByteSpan input, const LhaOptions& options, ByteSpan extension) {
  const std::string_view name = options.name.empty() ? std::string_view("DATA.DAT") : std::string_view(options.name);
  // 22 + 233 = 255, the most the one-byte header size can hold; each extension byte takes one from
  // the name. A 3-byte extension leaves 230.
  const std::uint64_t longest = 233 - extension.size();
  if (name.size() > longest) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{
        "lha", fmt::format("member name is {} bytes; the level-0 header can frame at most {}", name.size(), longest)}));
  }
  if (input.size() > 0xFFFFFFFFu) return std::unexpected(PackError(pack_errors::PackFailed{"LHA input length exceeds its 32-bit header field"}));
  const std::uint16_t crc = lzh::crc16_arc(input);
  const std::string_view method = options.method;
  const bool with_extension = extension.size() == 3 && extension[0] == 0x20 && extension[1] == 0 && extension[2] == 0;
  // "auto" is honoured only together with the exact extension 20 00 00; with any other it matches
  // no coder and ends as PackNotSupported.
  const bool automatic = method == "auto" && with_extension;
  if (stored_method(method)) return write_archive("-lh0-", input, input.size(), name, crc, extension);
  // Starts as an error, so a method name that no branch below takes is returned as unsupported.
  PackResult<ByteVec> packed = std::unexpected(PackError(pack_errors::PackNotSupported{"lha"}));
  std::string_view id;
  if (lh1_method(method)) {
    packed = pack_lha_lh1(input);
    id = "-lh1-";
  } else if (lh5_method(method) || automatic) {
    packed = pack_lha_lh5(input);
    id = "-lh5-";
  }
  if (!packed) return packed;
  // Checked apart from the input length, because incompressible data can grow when coded.
  if (packed->size() > 0xFFFFFFFFu) {
    return std::unexpected(PackError(pack_errors::PackFailed{"LHA packed length exceeds its 32-bit header field"}));
  }
  // Only the automatic choice falls back to stored data, on a tie as well; an explicitly named
  // method keeps its larger output.
  if (automatic && packed->size() >= input.size()) {
    ByteVec out = write_archive("-lh0-", input, input.size(), name, crc, extension);
    // After the end byte follow the coder's bytes from index size + 1 up to twice the input size
    // or the coder's end, whichever is less. For 10 input bytes coded as 30, these are bytes 11 to
    // 19. Empty input adds none.
    const std::size_t from = input.size() + 1;
    const std::size_t to = std::min(2 * input.size(), packed->size());
    if (from < to) out.insert(out.end(), packed->begin() + static_cast<std::ptrdiff_t>(from), packed->begin() + static_cast<std::ptrdiff_t>(to));
    return out;
  }
  return write_archive(id, *packed, input.size(), name, crc, extension);
}

std::vector<DetectHit> detect_lha(ByteSpan input) {
  const auto classify = [&](std::uint64_t pos) {
    const std::string_view id(reinterpret_cast<const char*>(input.data()) + pos, 5);
    if (id == "-lh0-") return DetectHit{"lha", "1_0", 0, 0};
    if (id == "-lh4-" || id == "-lh5-" || id == "-lh6-" || id == "-lh7-") return DetectHit{"lha", "5_0", 0, 0};
    return DetectHit{"lha", "1_0", 0, 1};
  };
  if (input.size() >= 22 && is_lha_method_id(input, 2)) return {classify(2)};
  // An id at offset 0 has no size and checksum bytes before it. Input of at most 6 bytes is
  // classified by that id; anything longer gets the same hit whatever the id, with 1 in its last
  // field.
  if (input.size() >= 5 && is_lha_method_id(input, 0)) {
    if (input.size() <= 6) return {classify(0)};
    return {DetectHit{"lha", "1_0", 0, 1}};
  }
  return {};
}

}  // namespace vq::pack
