/*
 * Recognises, unpacks and writes GEMDOS programs that carry a Bytekiller container behind a
 * loader. A finder compares the loader bytes, reads the container length out of the loader and
 * returns the container's span; identify and depack both start from that span. The writers patch
 * the same length field into a loader and append the container, so an offset changed on one side
 * must be changed on the other. The 2.0 and 3.0 programs come with historical or corrected
 * loaders, and writing a corrected one first builds the historical layout. The 2.0r program
 * instead keeps its payload in DATA and takes the lengths from the GEMDOS header.
 */
#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "packers/bytekiller/loader_texts.hpp"
#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// The loader bytes a historical program is known by: the register save, the
// PC-relative load of the container and the length move (2.0, with the
// second PC-relative load four bytes on), or the supervisor call (3.0).
constexpr std::array<std::uint8_t, 10> kHistoricalV20 = {0x48, 0xE7, 0xFF, 0x1E, 0x47, 0xFA, 0x01, 0x88, 0x26, 0x3C};
constexpr std::array<std::uint8_t, 16> kHistoricalV30 = {0x48, 0xE7, 0xFF, 0x1E, 0x42, 0xA7, 0x3F, 0x3C,
                                                         0x00, 0x20, 0x4E, 0x41, 0x2F, 0x40, 0x00, 0x02};
// File offsets of the container behind a historical loader: 28 header bytes plus a loader of 398
// bytes give 426, and 28 plus 388 give 416. The loader lengths passed to historical_loader must
// agree with these.
constexpr std::uint64_t kV20Start = 426;
constexpr std::uint64_t kV30Start = 416;

// 0x601A is the magic word of a GEMDOS program. The length is tested first, so empty input gives
// false.
bool is_program(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

template <std::size_t N>
bool holds(ByteSpan input, std::uint64_t at, const std::array<std::uint8_t, N>& bytes) {
  // The length test has to come first, since std::equal reads N bytes from `at` without looking at
  // the end of the input.
  return input.size() >= at + N && std::equal(bytes.begin(), bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

// The container of n bytes at `start` when the file holds at least one byte
// after it and its header declares exactly n - 12 stream bytes.
std::optional<BytekillerSpan> container_at(ByteSpan input, std::uint64_t start, std::uint32_t n) {
  // The sum is taken in 64 bits, so a huge n read from the file cannot wrap round. With start 426
  // and n = 100 the file needs at least 527 bytes, and the container header must then declare 88
  // stream bytes.
  if (start + n >= input.size()) return std::nullopt;
  auto h = read_bytekiller_header(input.subspan(start, n));
  if (!h || std::uint64_t{h->packed_len} + 12 != n) return std::nullopt;
  return BytekillerSpan{start, start + n};
}

// Decodes a stored text and pairs it with the place of its container length. `length_field` counts
// from the start of the loader, not of the file; add 28 for the file offset.
PackResult<BytekillerLoader> bytekiller_loader_from(std::string_view text, std::string_view packer,
                                                   std::uint64_t length_field) {
  VQ_PACK_TRY(bytes, decode_prg_stub_hex(packer, text));
  return BytekillerLoader{bytes, length_field};
}

// The loader bytes equal, but for the four of the container length.
bool loader_matches_except_field(ByteSpan code, const BytekillerLoader& loader) {
  // `code` must be at least as long as the loader, which the caller ensures. With a length field
  // at 10, bytes 10 to 13 are skipped, as they differ from program to program.
  for (std::size_t i = 0; i < loader.bytes.size(); ++i) {
    if (i >= loader.length_field && i < loader.length_field + 4) continue;
    if (code[i] != loader.bytes[i]) return false;
  }
  return true;
}

using FindFn = std::optional<BytekillerSpan> (*)(ByteSpan);

// Shared by 2.0 and 3.0, which differ only in the finder passed in. The lengths come from the
// container header, so nothing is unpacked.
PackResult<PackMetadata> identify_prg(ByteSpan input, std::string_view version_id, FindFn find) {
  const auto span = find(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  VQ_PACK_TRY(h, read_bytekiller_header(input.subspan(span->start, span->end - span->start)));
  PackMetadata m;
  m.packed_len = h.packed_len;
  m.unpacked_len = h.unpacked_len;
  // Everything in front of the stream counts as header: GEMDOS header, loader and the container's
  // own 12 bytes. A historical 2.0 program gives 426 + 12 = 438.
  m.header_len = span->start + 12;
  m.version = std::string(version_id);
  m.family = "bytekiller";
  m.codec = "bytekiller";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_prg(ByteSpan input, FindFn find, std::string_view short_detail) {
  const auto span = find(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan container = input.subspan(span->start, span->end - span->start);
  VQ_PACK_TRY(h, read_bytekiller_header(container));
  if (container.size() - 12 < h.packed_len) return corrupt(0, short_detail);
  // The stream starts after the 12 header bytes and is cut to its declared length. The last
  // argument is the file offset of the checksum longword, 434 for a historical 2.0 program, so it
  // counts from the whole program and not from the container.
  return depack_bytekiller_stream(container.subspan(12, h.packed_len), h.checksum, h.unpacked_len, span->start + 8);
}

}  // namespace

// The length fields at 10 and 22 lie where the historical loaders have theirs: file offsets 38 and
// 50 once the 28-byte header is in front.
PackResult<BytekillerLoader> bytekiller_corrected_loader(std::string_view version_id) {
  if (version_id == "2_0") return bytekiller_loader_from(bytekiller_corrected_v20_text(), "Bytekiller", 10);
  if (version_id == "3_0") return bytekiller_loader_from(bytekiller_corrected_v30_text(), "Bytekiller 3.0", 22);
  return pack_failed("unsupported Bytekiller executable loader version");
}

PackResult<ByteVec> bytekiller_corrected_loader_bytes(std::string_view version_id) {
  VQ_PACK_TRY(loader, bytekiller_corrected_loader(version_id));
  return loader.bytes;
}

PackResult<BytekillerLoader> bytekiller_earlier_corrected_loader(std::string_view version_id) {
  if (version_id == "2_0") return bytekiller_loader_from(bytekiller_earlier_v20_text(), "Bytekiller", 10);
  if (version_id == "3_0") return bytekiller_loader_from(bytekiller_earlier_v30_text(), "Bytekiller 3.0", 22);
  return pack_failed("unsupported Bytekiller executable loader version");
}

// Finds the container behind a corrected loader. Once a loader matches, the result of container_at
// is final: if the length it holds does not fit the file, the answer is nullopt and the earlier
// revision is not tried.
std::optional<BytekillerSpan> match_bytekiller_corrected_loader(ByteSpan input, std::string_view version_id) {
  if (version_id != "2_0" && version_id != "3_0") return std::nullopt;
  // The current loader first; the earlier revision only when it does not
  // fit, and the first that fits decides.
  for (const auto loader_of : {bytekiller_corrected_loader, bytekiller_earlier_corrected_loader}) {
    const auto loader = loader_of(version_id);
    // A stored loader that does not decode is passed over, so it shows up as no match rather than
    // as an error.
    if (!loader) continue;
    const std::uint64_t m = loader->bytes.size();
    // The file must hold the header and the entire loader before the subspan and the length field
    // are read.
    if (!is_program(input) || input.size() < 28 + m) continue;
    if (!loader_matches_except_field(input.subspan(28, m), *loader)) continue;
    return container_at(input, 28 + m, *bytes_read_be_u32(input, 28 + loader->length_field));
  }
  return std::nullopt;
}

// Tries the corrected loaders first, then the historical one by its first bytes.
std::optional<BytekillerSpan> bytekiller_prg_find_payload_v20(ByteSpan input) {
  if (auto span = match_bytekiller_corrected_loader(input, "2_0")) return span;
  // 438 is the container start at 426 plus its 12-byte header, so the reads at 38, 42 and 43 are
  // within the file.
  if (input.size() < 438 || !is_program(input) || !holds(input, 28, kHistoricalV20)) return std::nullopt;
  // These two bytes follow the four length bytes at 38 to 41. They are compared apart from the
  // others because the length between them varies.
  if (input[42] != 0x49 || input[43] != 0xFA) return std::nullopt;
  return container_at(input, kV20Start, *bytes_read_be_u32(input, 38));
}

// Works like the 2.0 finder with the 3.0 numbers: 416 + 12 = 428 bytes at least. The 16 known
// bytes at 28 end at 43, and the length is read at 28 + 22 = 50.
std::optional<BytekillerSpan> bytekiller_prg_find_payload_v30(ByteSpan input) {
  if (auto span = match_bytekiller_corrected_loader(input, "3_0")) return span;
  if (input.size() < 428 || !is_program(input) || !holds(input, 28, kHistoricalV30)) return std::nullopt;
  return container_at(input, kV30Start, *bytes_read_be_u32(input, 50));
}

bool is_bytekiller_prg_v20(ByteSpan input) { return bytekiller_prg_find_payload_v20(input).has_value(); }
bool is_bytekiller_prg_v30(ByteSpan input) { return bytekiller_prg_find_payload_v30(input).has_value(); }

PackResult<PackMetadata> identify_bytekiller_prg_v20(ByteSpan input, std::string_view version_id) {
  return identify_prg(input, version_id, bytekiller_prg_find_payload_v20);
}

PackResult<PackMetadata> identify_bytekiller_prg_v30(ByteSpan input, std::string_view version_id) {
  return identify_prg(input, version_id, bytekiller_prg_find_payload_v30);
}

PackResult<ByteVec> depack_bytekiller_prg_v20(ByteSpan input) {
  return depack_prg(input, bytekiller_prg_find_payload_v20,
                    "Bytekiller 2.0 container is shorter than the stream its header declares");
}

PackResult<ByteVec> depack_bytekiller_prg_v30(ByteSpan input) {
  return depack_prg(input, bytekiller_prg_find_payload_v30,
                    "Bytekiller 3.0 container is shorter than the stream its header declares");
}

namespace {

// The historical loader of the stub store, without the header the store
// puts in front of it.
PackResult<ByteVec> historical_loader(std::string_view packer, std::size_t length) {
  const PrgStubRow* row = find_prg_stub(packer);
  if (row == nullptr) return pack_failed("internal: no Bytekiller PRG stub");
  VQ_PACK_TRY(stub, prg_stub_template(*row));
  // An exact length is required because the finders look for the container at a fixed offset. A
  // loader one byte longer would give programs that they no longer recognise.
  if (stub.size() != GEMDOS_HEADER_LEN + length) return pack_failed("internal: the Bytekiller loader does not fit its template");
  return ByteVec(stub.begin() + GEMDOS_HEADER_LEN, stub.end());
}

// Overwrites four bytes, high byte first: 0x00012345 is stored as 00 01 23 45. The bytes must
// already exist, since the vector is not grown.
void bk_put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The historical layout: the input's own text, data and BSS lengths, no
// relocation by GEMDOS, the loader, the container and one byte after it.
PackResult<ByteVec> build_historical(ByteSpan input, ByteSpan container, ByteVec loader, std::size_t field) {
  // Bytes 2 to 13 of the input are copied below, so it needs at least 14.
  if (input.size() < 14) return std::unexpected(PackError(UnknownFormat{}));
  if (container.size() > 0xFFFFFFFFu) return pack_failed("Bytekiller executable exceeds GEMDOS size");
  bk_put_be32(loader, field, static_cast<std::uint32_t>(container.size()));
  ByteVec out(GEMDOS_HEADER_LEN, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  std::copy(input.begin() + 2, input.begin() + 14, out.begin() + 2);
  // A nonzero absflag tells GEMDOS that there is nothing to relocate. Header bytes 14 to 25 stay
  // zero, so the input's symbol length and program flags do not carry over.
  out[26] = out[27] = 0xFF;
  out.reserve(out.size() + loader.size() + container.size() + 1);
  out.insert(out.end(), loader.begin(), loader.end());
  out.insert(out.end(), container.begin(), container.end());
  // container_at demands a byte after the container; without this one the finders would refuse the
  // program.
  out.push_back(0);
  return out;
}

}  // namespace

PackResult<ByteVec> build_bytekiller_prg_v20(ByteSpan input, ByteSpan container) {
  VQ_PACK_TRY(loader, historical_loader("Bytekiller", 398));
  return build_historical(input, container, std::move(loader), 10);
}

PackResult<ByteVec> pack_bytekiller_prg_v20_historical(ByteSpan input) {
  if (input.size() < GEMDOS_HEADER_LEN) return std::unexpected(PackError(UnknownFormat{}));
  VQ_PACK_TRY(container, pack_bytekiller(input));
  // The original 2.0 loader takes its container length as a 16-bit word:
  // a program it could not run is not written with it.
  if (container.size() > 0xFFFF) {
    return pack_failed(
        "Bytekiller 2.0's historical loader declares its container length in 16 bits, so a larger container needs "
        "the corrected loader");
  }
  return build_bytekiller_prg_v20(input, container);
}

// Has no 16-bit limit on the container, unlike the historical 2.0 writer; build_historical checks
// only that the length fits in 32 bits.
PackResult<ByteVec> pack_bytekiller_prg_v30(ByteSpan input) {
  if (input.size() < GEMDOS_HEADER_LEN) return std::unexpected(PackError(UnknownFormat{}));
  VQ_PACK_TRY(container, pack_bytekiller(input));
  VQ_PACK_TRY(loader, historical_loader("Bytekiller 3.0", 388));
  return build_historical(input, container, std::move(loader), 22);
}

// Writes a 2.0 or 3.0 program with the loader asked for. The historical flavour goes straight to
// its writer. The corrected flavour checks the input, packs it, builds the historical layout as an
// intermediate, and moves the container from there behind the corrected loader.
PackResult<ByteVec> bytekiller_prg_repair(ByteSpan input, LoaderFlavour loader, std::string_view version_id) {
  const bool v20 = version_id == "2_0";
  if (loader == LoaderFlavour::historical) {
    if (v20) return pack_bytekiller_prg_v20_historical(input);
    if (version_id == "3_0") return pack_bytekiller_prg_v30(input);
    return pack_failed("unsupported Bytekiller executable loader version");
  }
  if (input.size() < GEMDOS_HEADER_LEN || !is_program(input)) {
    return std::unexpected(PackError(InvalidOptions{"bytekiller", "PRG pack requires a GEMDOS executable input"}));
  }
  VQ_PACK_TRY(image, parse_prg(input));
  // An absflag of 0 means that the input has to be relocated, so its relocation data is checked
  // before any packing. With a nonzero absflag both checks are skipped.
  if (image.header.absflag == 0) {
    // The corrected loaders stop at the stream's first 0 byte (or at a
    // first offset of 0): a stream without one would be walked past the
    // program.
    if (!prg_reloc_stream_terminated(image)) {
      return pack_failed("Bytekiller executable requires an explicit original relocation table");
    }
    // Only the success of the decoding counts here: offsets that cannot be read end the call with
    // an error, and the list itself is dropped.
    VQ_PACK_TRY(offsets, prg_relocation_offsets(image));
    static_cast<void>(offsets);
  }
  if (!v20 && version_id != "3_0") return pack_failed("unsupported Bytekiller executable loader version");
  std::int64_t margin = 0;
  // `margin` is filled in by the packer and compared with -24, the distance between the two
  // addresses named below (52 - 28). A margin of -24 still passes and -25 is refused.
  VQ_PACK_TRY(container, pack_bytekiller_measured(input, margin));
  // The corrected loaders decode the stream from TEXT - 52 into the file
  // from TEXT - 28: where the start of the file packs to more than it
  // holds, the output would overwrite stream longwords not read yet.
  if (margin < -24) return pack_failed("Bytekiller executable's start does not shrink enough to be unpacked in place");
  // The container is taken from the intermediate through the same finder that reading uses, so a
  // layout it cannot recognise stops here instead of being written out.
  ByteVec intermediate;
  std::optional<BytekillerSpan> span;
  if (v20) {
    VQ_PACK_TRY(built, build_bytekiller_prg_v20(input, container));
    intermediate = std::move(built);
    span = bytekiller_prg_find_payload_v20(intermediate);
  } else {
    VQ_PACK_TRY(loader_v30, historical_loader("Bytekiller 3.0", 388));
    VQ_PACK_TRY(built, build_historical(input, container, loader_v30, 22));
    intermediate = std::move(built);
    span = bytekiller_prg_find_payload_v30(intermediate);
  }
  if (!span) return pack_failed("historical Bytekiller container boundary absent");

  VQ_PACK_TRY(corrected, bytekiller_corrected_loader(version_id));
  const std::uint64_t n = span->end - span->start;
  ByteVec out(GEMDOS_HEADER_LEN, 0);
  out.reserve(GEMDOS_HEADER_LEN + corrected.bytes.size() + n + 2);
  out.insert(out.end(), corrected.bytes.begin(), corrected.bytes.end());
  // The length field counts from the loader, so the header length is added: file offset 38 for 2.0
  // and 50 for 3.0.
  bk_put_be32(out, GEMDOS_HEADER_LEN + corrected.length_field, static_cast<std::uint32_t>(n));
  out.insert(out.end(), intermediate.begin() + static_cast<std::ptrdiff_t>(span->start),
             intermediate.begin() + static_cast<std::ptrdiff_t>(span->end));
  // Padded to an even length, always with at least the one byte that
  // recognition wants after the container.
  const bool even = out.size() % 2 == 0;
  out.push_back(0);
  if (even) out.push_back(0);

  // The header fields come from the intermediate and not from the input. Symbol length, reserved
  // longword and flags are therefore 0 and absflag is 0xFFFF, which leaves relocation to the
  // loader.
  VQ_PACK_TRY(header, parse_prg_header(intermediate));
  const std::uint64_t text = out.size() - GEMDOS_HEADER_LEN;
  if (text > 0xFFFFFFFFu) return pack_failed("Bytekiller executable exceeds GEMDOS size");
  // The unpacked file and the image it becomes must both fit in the
  // program's TEXT and BSS.
  const std::uint64_t footprint =
      std::max<std::uint64_t>(input.size() - GEMDOS_HEADER_LEN,
                              std::uint64_t{image.header.text_len} + image.header.data_len + image.header.bss_len);
  // TEXT covers the loader, container and padding, and BSS adds only what is still lacking. A
  // footprint of 60000 with a TEXT of 25000 gives a BSS of 35000; a footprint below TEXT gives 0,
  // where a plain subtraction would wrap.
  const std::uint64_t bss = footprint > text ? footprint - text : 0;
  if (bss > 0xFFFFFFFFu) return pack_failed("Bytekiller restored image exceeds GEMDOS size");
  out[0] = header.magic[0];
  out[1] = header.magic[1];
  bk_put_be32(out, 2, static_cast<std::uint32_t>(text));
  // The whole payload is counted as TEXT, so the DATA length is 0.
  bk_put_be32(out, 6, 0);
  bk_put_be32(out, 10, static_cast<std::uint32_t>(bss));
  bk_put_be32(out, 14, header.sym_len);
  bk_put_be32(out, 18, header.reserved);
  bk_put_be32(out, 22, header.prgflags);
  out[26] = static_cast<std::uint8_t>(header.absflag >> 8);
  out[27] = static_cast<std::uint8_t>(header.absflag);
  return out;
}

namespace {

// 28 header bytes and 364 bytes of TEXT. The finder tests the same number in the header, where 00
// 00 01 6C is 364.
constexpr std::uint64_t kJpmTemplateLen = 392;
constexpr std::uint32_t kJpmRelocation = 6;  // the loader's one relocated longword

PackResult<ByteVec> decode_jpm_template(std::string_view text) {
  VQ_PACK_TRY(bytes, decode_prg_stub_hex("Bytekiller", text));
  if (bytes.size() != kJpmTemplateLen) return pack_failed("internal: the Byte Killer 2.0r loader does not fit its template");
  return bytes;
}

const PrgStubCell kJpmTemplate{&bytekiller_jpm_v20r_text, &decode_jpm_template};

// Checks that the relocation offsets can be parsed against TEXT plus DATA as their bound. The sum
// is made in 64 bits and refused above 32, because the cast in the call would otherwise cut it
// off.
PackResult<void> jpm_relocations_within(const PrgImage& image) {
  const std::uint64_t bound = std::uint64_t{image.header.text_len} + image.header.data_len;
  if (bound > 0xFFFFFFFFu) return pack_failed("PRG relocation payload length overflow");
  VQ_PACK_TRY(offsets, parse_prg_relocations(image.relocations, static_cast<std::uint32_t>(bound)));
  static_cast<void>(offsets);
  return {};
}

}  // namespace

// Returns a copy, so the caller can patch the lengths without touching the stored template. If the
// cell holds no bytes, the text is decoded again to give the caller the error.
PackResult<ByteVec> bytekiller_v20r_prg_template() {
  const auto& bytes = kJpmTemplate.get();
  if (!bytes) return decode_jpm_template(bytekiller_jpm_v20r_text());
  return *bytes;
}

std::optional<BytekillerSpan> bytekiller_v20r_prg_find_payload(ByteSpan input) {
  constexpr std::array<std::uint8_t, 6> kHead = {0x60, 0x1A, 0x00, 0x00, 0x01, 0x6C};
  if (input.size() < kJpmTemplateLen || !holds(input, 0, kHead)) return std::nullopt;
  const auto& stored = kJpmTemplate.get();
  // Bytes 6 to 13 hold the DATA and BSS lengths and differ per program. Bytes 0 to 5 are tested by
  // kHead above, and from 14 on the file must equal the template.
  if (!stored || !std::equal(stored->begin() + 14, stored->end(), input.begin() + 14)) return std::nullopt;
  const std::uint64_t d = *bytes_read_be_u32(input, 6);
  // The total length is tested first, which keeps the read of the last longword within the file.
  // With a DATA length of 1000 the file must have 1396 bytes and hold the value 6 at 1392.
  if (input.size() != d + kJpmTemplateLen + 4 || *bytes_read_be_u32(input, kJpmTemplateLen + d) != kJpmRelocation) {
    return std::nullopt;
  }
  const ByteSpan payload = input.subspan(kJpmTemplateLen, d);
  const JpmTrailer trailer = parse_bytekiller_v20r_trailer(payload);
  if (!trailer.valid) return std::nullopt;
  const std::uint64_t bss = *bytes_read_be_u32(input, 10);
  // The writer sets BSS to the input size less the container size, so DATA plus BSS must give the
  // unpacked length in the trailer.
  if (bss + d > 0xFFFFFFFFu || bss + d != trailer.unpacked_len) return std::nullopt;
  return BytekillerSpan{kJpmTemplateLen, kJpmTemplateLen + d};
}

PackResult<PackMetadata> identify_bytekiller_prg_v20r(ByteSpan input) {
  const auto span = bytekiller_v20r_prg_find_payload(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  auto m = identify_bytekiller_v20r_as(input.subspan(span->start, span->end - span->start), "2_0r");
  if (!m) return m;
  // The payload was identified on its own; these fields are set again to describe the whole
  // program, with the 392 template bytes as its header.
  m->packed_len = span->end - span->start;
  m->header_len = span->start;
  m->input_len = input.size();
  m->is_program = true;
  return m;
}

PackResult<ByteVec> depack_bytekiller_prg_v20r(ByteSpan input, std::optional<std::uint64_t> limit) {
  const auto span = bytekiller_v20r_prg_find_payload(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  VQ_PACK_TRY(file, depack_bytekiller_v20r(input.subspan(span->start, span->end - span->start), limit));
  // The unpacked bytes must themselves be a GEMDOS program with a terminated relocation stream.
  // The offsets are checked only when absflag is 0.
  VQ_PACK_TRY(image, parse_prg(file));
  if (!prg_reloc_stream_terminated(image)) {
    return pack_failed("original JPM executable requires a 0x00-terminated relocation table");
  }
  if (image.header.absflag != 0) return file;
  if (auto checked = jpm_relocations_within(image); !checked) return std::unexpected(checked.error());
  return file;
}

PackResult<ByteVec> pack_bytekiller_prg_v20r(ByteSpan input, BytekillerCompression compression) {
  if (input.size() <= 27 || !is_program(input)) {
    return std::unexpected(PackError(InvalidOptions{"bytekiller", "PRG pack requires a GEMDOS executable input"}));
  }
  VQ_PACK_TRY(image, parse_prg(input));
  // The loader relocates the unpacked program itself, walking the stream
  // up to its 0 byte.
  if (image.header.absflag != 0 || image.header.text_len == 0 || !prg_reloc_stream_terminated(image)) {
    return pack_failed("original JPM executable output requires nonempty relocatable text");
  }
  if (auto checked = jpm_relocations_within(image); !checked) return std::unexpected(checked.error());
  VQ_PACK_TRY(container, pack_bytekiller_v20r(input, compression));
  // BSS is the difference of the two sizes, so a container larger than the input has to be refused
  // before the subtraction below can wrap.
  if (container.size() > input.size()) return pack_failed("original JPM executable stream exceeds its input");
  if (container.size() > 0xFFFFFFFFu) return pack_failed("original JPM executable member exceeds 32-bit framing");
  if (input.size() - container.size() > 0xFFFFFFFFu) {
    return pack_failed("original JPM executable placement exceeds 32-bit framing");
  }
  auto stored = bytekiller_v20r_prg_template();
  if (!stored) return stored;
  ByteVec out = std::move(*stored);
  // For an input of 50000 bytes packed to 30000, DATA is 30000 and BSS 20000. Their sum is the
  // unpacked length that the finder compares with the trailer.
  bk_put_be32(out, 6, static_cast<std::uint32_t>(container.size()));
  bk_put_be32(out, 10, static_cast<std::uint32_t>(input.size() - container.size()));
  out.reserve(out.size() + container.size() + 4);
  out.insert(out.end(), container.begin(), container.end());
  // The relocation longword for the loader, kJpmRelocation in big-endian form. The finder requires
  // it as the last four bytes of the file.
  out.insert(out.end(), {0x00, 0x00, 0x00, 0x06});
  return out;
}

}  // namespace vq::pack
