#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/lzsa/loader_texts.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/lzsa.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// LZSA packed programs: the version's loader code (loaders/lzsa1.s or
// loaders/lzsa2.s) behind a bare program header, the container of the
// whole inner program as DATA. Programs of the original loaders are not
// recognised: their code bytes have no source here, and recognition
// compares the whole code.
namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kLzsa1Loader[] =
#include "packers/lzsa/loaders/lzsa1.hex.inc"
    ;
constexpr char kLzsa2Loader[] =
#include "packers/lzsa/loaders/lzsa2.hex.inc"
    ;

std::unexpected<PackError> unknown() {
  return std::unexpected(PackError(UnknownFormat{}));
}

bool is_v1(std::string_view version) { return version == "1_0"; }
bool is_known(std::string_view version) {
  return version == "1_0" || version == "2_0";
}
std::string_view magic_of(std::string_view version) {
  return is_v1(version) ? "LZS1" : "LZS2";
}
std::uint64_t slot_of(std::string_view version) {
  return is_v1(version) ? kLzsa1SlotOffset : kLzsa2SlotOffset;
}

PackResult<std::vector<std::uint8_t>> decode_stub(std::string_view text) {
  return decode_prg_stub_hex("LZSA", text);
}

PrgStubText stored_text(std::string_view version) {
  const PrgStubRow *row = find_prg_stub("LZSA", version);
  return row == nullptr ? nullptr : row->text;
}

// The version's loader code from the stub store, decoded once; none while
// the store holds no text for it or the text does not decode.
const std::optional<std::vector<std::uint8_t>> &
stored_code(std::string_view version) {
  static const PrgStubCell v1(stored_text("1_0"), decode_stub);
  static const PrgStubCell v2(stored_text("2_0"), decode_stub);
  return (is_v1(version) ? v1 : v2).get();
}

PackError invalid_program() {
  return InvalidOptions{"lzsa", "PRG pack requires a GEMDOS executable input"};
}

} // namespace

std::string_view lzsa1_loader_text() {
  return {kLzsa1Loader, sizeof kLzsa1Loader - 1};
}
std::string_view lzsa2_loader_text() {
  return {kLzsa2Loader, sizeof kLzsa2Loader - 1};
}

LzsaPrgProbe lzsa_prg_find_payload_with(ByteSpan data, std::string_view version,
                                        ByteSpan code) {
  if (data.size() <= 1 || data[0] != 0x60 || data[1] != 0x1A ||
      !is_known(version))
    return {};
  const std::uint64_t h = code.size();
  // The code's last four bytes are the slot, which every program fills in.
  if (h < 4 || data.size() < h + 24)
    return {};
  if (!std::equal(code.begin(), code.end() - 4,
                  data.begin() + GEMDOS_HEADER_LEN))
    return {};
  const std::uint64_t p = h + GEMDOS_HEADER_LEN;
  if (data.size() < h + 40 || !has_magic_at(data, p, magic_of(version)))
    return {};
  return LzsaPrgProbe{true, p, p - 4};
}

LzsaPrgProbe lzsa_prg_find_payload(ByteSpan data, std::string_view version) {
  if (!is_known(version))
    return {};
  const auto &code = stored_code(version);
  if (!code)
    return {};
  return lzsa_prg_find_payload_with(data, version, *code);
}

bool lzsa_prg_is_packed(ByteSpan data) {
  return lzsa_prg_version(data).has_value();
}

std::optional<LzsaPrgVersion> lzsa_prg_version(ByteSpan data) {
  for (std::string_view v :
       {std::string_view("1_0"), std::string_view("2_0")}) {
    const LzsaPrgProbe p = lzsa_prg_find_payload(data, v);
    if (p.found)
      return LzsaPrgVersion{v, p.payload_offset};
  }
  return std::nullopt;
}

PackResult<PackMetadata>
identify_lzsa_prg_with(ByteSpan data, std::string_view version, ByteSpan code) {
  const LzsaPrgProbe probe = lzsa_prg_find_payload_with(data, version, code);
  if (!probe.found || data.size() < probe.payload_offset + kLzsaHeaderLen)
    return unknown();
  const std::uint64_t p = probe.payload_offset;
  // The probe found the version's magic at p, and the 12 bytes behind it.
  const std::uint32_t slot = be32_at(data, probe.slot_offset);
  if (slot != be32_at(data, p + 4))
    return corrupt(probe.slot_offset,
                   "LZSA outer and payload lengths disagree");
  const std::uint32_t data_len = be32_at(data, 6);
  PackMetadata m;
  m.packed_len = data_len < kLzsaHeaderLen ? 0 : data_len - kLzsaHeaderLen;
  m.unpacked_len = slot;
  m.header_len = p + kLzsaHeaderLen;
  m.version = std::string(version);
  m.family = "lzsa";
  m.codec = "lzsa";
  m.input_len = data.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_lzsa_prg_with(ByteSpan data,
                                         std::string_view version,
                                         ByteSpan code, std::uint64_t limit) {
  const LzsaPrgProbe probe = lzsa_prg_find_payload_with(data, version, code);
  if (!probe.found || data.size() < probe.payload_offset + kLzsaHeaderLen)
    return unknown();
  // The container runs to the end of the file: the decoder stops at the
  // unpacked length, before the pad byte and the relocation table.
  const ByteSpan container = data.subspan(probe.payload_offset);
  return is_v1(version) ? depack_lzsa1_data_limited(container, limit)
                        : depack_lzsa2_data_limited(container, limit);
}

PackResult<PackMetadata> identify_lzsa_prg(ByteSpan data,
                                           std::string_view version) {
  if (!is_known(version) || !stored_code(version))
    return unknown();
  return identify_lzsa_prg_with(data, version, *stored_code(version));
}

PackResult<ByteVec> depack_lzsa_prg(ByteSpan data, std::string_view version,
                                    std::uint64_t limit) {
  if (!is_known(version) || !stored_code(version))
    return unknown();
  return depack_lzsa_prg_with(data, version, *stored_code(version), limit);
}

PackResult<ByteVec> depack_lzsa_prg_default(ByteSpan data,
                                            std::string_view version) {
  return depack_lzsa_prg(data, version, kDefaultDepackLimit);
}

PackResult<ByteVec> lzsa_prg_template(std::string_view version) {
  std::string_view id;
  if (version == "1_0" || version == "1.0" || version == "1") {
    id = "1_0";
  } else if (version == "2_0" || version == "2.0" || version == "2") {
    id = "2_0";
  } else {
    return pack_failed("unsupported LZSA version for PRG stub");
  }
  const PrgStubRow *row = find_prg_stub("LZSA", id);
  if (row == nullptr)
    return pack_failed("internal: no LZSA PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_lzsa_prg(ByteSpan program_template, ByteSpan program,
                                   const LzsaOptions &options,
                                   std::string_view version) {
  if (!is_known(version))
    return pack_failed("unsupported LZSA version");
  const std::uint64_t code_len =
      is_v1(version) ? kLzsa1LoaderCodeLen : kLzsa2LoaderCodeLen;
  if (program_template.size() != GEMDOS_HEADER_LEN + code_len) {
    return pack_failed(
        "internal: LZSA PRG template is not header and loader code");
  }
  auto packed = is_v1(version) ? pack_lzsa1(program, options)
                               : pack_lzsa2(program, options);
  if (!packed)
    return packed;
  return build_prg_from_stub_with_bss(program_template, *packed,
                                      slot_of(version), program);
}

PackResult<ByteVec> pack_lzsa_prg(ByteSpan program, const LzsaOptions &options,
                                  std::string_view version) {
  if (program.size() <= 27 || program[0] != 0x60 || program[1] != 0x1A)
    return std::unexpected(invalid_program());
  if (version.size() != 3 || !is_known(version))
    return pack_failed("unsupported LZSA version");
  auto stub = lzsa_prg_template(version);
  if (!stub)
    return stub;
  return build_lzsa_prg(*stub, program, options, version);
}

} // namespace vq::pack
