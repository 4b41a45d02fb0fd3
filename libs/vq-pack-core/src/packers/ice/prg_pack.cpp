// The Pack-Ice program packers: the whole input program packed behind one
// of the stored loaders (loaders/*.s, assembled by scripts/build-loaders),
// with the fields the packer fills in and the switches that skip the
// loader's relocation and BSS clearing.
#include "packers/ice/loader_images.hpp"

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kEarly[] =
#include "packers/ice/loaders/ice_2_11.hex.inc"
    ;
constexpr char kV113[] =
#include "packers/ice/loaders/ice_1_13.hex.inc"
    ;
constexpr char kV220[] =
#include "packers/ice/loaders/ice_2_20.hex.inc"
    ;
constexpr char kV231[] =
#include "packers/ice/loaders/ice_2_31.hex.inc"
    ;
constexpr char kV234[] =
#include "packers/ice/loaders/ice_2_34.hex.inc"
    ;
constexpr char kV240[] =
#include "packers/ice/loaders/ice_2_40.hex.inc"
    ;
constexpr char kCorrectedEarly[] =
#include "packers/ice/loaders/corrected_2_11.hex.inc"
    ;
constexpr char kCorrectedV113[] =
#include "packers/ice/loaders/corrected_1_13.hex.inc"
    ;
constexpr char kCorrectedV220[] =
#include "packers/ice/loaders/corrected_2_20.hex.inc"
    ;
constexpr char kCorrectedV231[] =
#include "packers/ice/loaders/corrected_2_31.hex.inc"
    ;
constexpr char kCorrectedV240[] =
#include "packers/ice/loaders/corrected_2_40.hex.inc"
    ;

PackResult<ByteVec> decode_ice_loader(std::string_view text) { return decode_prg_stub_hex("Pack-Ice", text); }

// Decoded on first use and shared read-only afterwards, in the order of
// `IceLoaderImage`; 2.31 and 2.34 share one corrected code.
struct StoredLoaders {
  PackResult<ByteVec> historical[6];
  PackResult<ByteVec> corrected[6];
};

const StoredLoaders& stored_loaders() {
  static const StoredLoaders loaders{
      {decode_ice_loader(kV113), decode_ice_loader(kEarly), decode_ice_loader(kV220), decode_ice_loader(kV231),
       decode_ice_loader(kV234), decode_ice_loader(kV240)},
      {decode_ice_loader(kCorrectedV113), decode_ice_loader(kCorrectedEarly), decode_ice_loader(kCorrectedV220),
       decode_ice_loader(kCorrectedV231), decode_ice_loader(kCorrectedV231), decode_ice_loader(kCorrectedV240)}};
  return loaders;
}

std::unexpected<PackError> not_a_program() {
  return std::unexpected(PackError(InvalidOptions{"ice", "PRG pack requires a GEMDOS executable input"}));
}

std::unexpected<PackError> not_smaller() { return pack_failed("crunched program would not be smaller than the original PRG"); }

// What every program packer checks first: a program, and with relocate on a
// relocation table the loader can walk to its end.
PackResult<void> check_program(ByteSpan input, bool relocate) {
  if (input.size() <= 27 || input[0] != 0x60 || input[1] != 0x1A) return not_a_program();
  if (relocate) return check_prg_relocations(input);
  return {};
}

void put_be32_at(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put_be16_at(ByteVec& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

// The loader copied, then `payload`, a 0 byte when it is odd (or the byte
// `pad` stands for), and the packed program's empty relocation table.
ByteVec assemble(const ByteVec& loader, ByteSpan payload, std::uint8_t pad) {
  ByteVec out;
  out.reserve(loader.size() + payload.size() + 5);
  out.insert(out.end(), loader.begin(), loader.end());
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) out.push_back(pad);
  out.insert(out.end(), 4, 0);
  return out;
}

std::uint64_t round_up_even(std::uint64_t v) { return v + (v & 1); }

struct PrgLoaderShape {
  IceLoaderImage image;
  std::uint32_t text;           // the loader's own TEXT length
  std::uint32_t second_switch;  // the clearing's first word
  bool computes_bss;
};

PrgLoaderShape shape_of(IcePrgLoader loader) {
  switch (loader) {
    case IcePrgLoader::v220:
      return {IceLoaderImage::v220, 424, 188, false};
    case IcePrgLoader::v231:
      return {IceLoaderImage::v231, 420, 188, false};
    case IcePrgLoader::v234:
      return {IceLoaderImage::v234, 420, 188, false};
    case IcePrgLoader::v240:
      break;
  }
  return {IceLoaderImage::v240, 414, 182, true};
}

}  // namespace

const PackResult<ByteVec>& ice_historical_loader(IceLoaderImage which) {
  return stored_loaders().historical[static_cast<std::size_t>(which)];
}

const PackResult<ByteVec>& ice_corrected_loader_code(IceLoaderImage which) {
  return stored_loaders().corrected[static_cast<std::size_t>(which)];
}

PackResult<ByteVec> pack_ice_prg_v211(ByteSpan input, bool relocate) {
  if (auto checked = check_program(input, relocate); !checked) return std::unexpected(checked.error());
  VQ_PACK_TRY(container, pack_ice_v211(input, 0));
  const ByteSpan payload = ByteSpan(container).subspan(12);
  const std::uint64_t length = 540 + round_up_even(payload.size()) + 4;
  if (length >= input.size()) return not_smaller();
  const auto& loader = ice_historical_loader(IceLoaderImage::early);
  if (!loader) return std::unexpected(loader.error());
  ByteVec out = assemble(*loader, payload, 0);
  put_be32_at(out, 2, static_cast<std::uint32_t>(512 + round_up_even(payload.size())));
  put_be32_at(out, 46, static_cast<std::uint32_t>(512 + payload.size()));
  put_be32_at(out, 56, static_cast<std::uint32_t>(input.size()));
  if (!relocate) {
    put_be16_at(out, 70, 0x6034);
    put_be16_at(out, 200, 0x6016);
  }
  return out;
}

PackResult<ByteVec> pack_ice_prg_v113(ByteSpan input, bool relocate) {
  if (auto checked = check_program(input, relocate); !checked) return std::unexpected(checked.error());
  VQ_PACK_TRY(data, pack_ice_v113(input, false));
  if (data.size() <= 7) return pack_failed("1.13 data stream is shorter than its trailer");
  // The stream and its plain length; the trailer's magic lends the pad.
  const std::uint64_t kept = round_up_even(data.size() - 4);
  if (544 + kept >= input.size()) return not_smaller();
  const auto& loader = ice_historical_loader(IceLoaderImage::v113);
  if (!loader) return std::unexpected(loader.error());
  ByteVec out = assemble(*loader, ByteSpan(data).first(static_cast<std::size_t>(kept)), 0);
  put_be32_at(out, 2, static_cast<std::uint32_t>(512 + kept));
  put_be32_at(out, 62, static_cast<std::uint32_t>(508 + data.size()));
  if (!relocate) {
    put_be16_at(out, 80, 0x6034);
    put_be16_at(out, 206, 0x6016);
  }
  return out;
}

PackResult<ByteVec> pack_ice_prg_v240(ByteSpan input, bool relocate, IcePrgLoader loader, std::uint32_t magic) {
  if (auto checked = check_program(input, relocate); !checked) return std::unexpected(checked.error());
  auto packed = pack_ice_v240_data(input, false, 0, 0);
  if (!packed) return packed;
  ByteVec& container = *packed;
  for (int i = 0; i < 4; ++i) container[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (24 - 8 * i));
  const PrgLoaderShape shape = shape_of(loader);
  const auto& stored_image = ice_historical_loader(shape.image);
  if (!stored_image) return std::unexpected(stored_image.error());
  const ByteVec& image = *stored_image;
  if (image.size() + round_up_even(container.size()) + 4 >= input.size()) return not_smaller();
  ByteVec out = assemble(image, container, 0);
  const std::uint64_t text = shape.text + round_up_even(container.size());
  put_be32_at(out, 2, static_cast<std::uint32_t>(text));
  if (shape.computes_bss) {
    // The unpacked program's footprint less this TEXT; a large symbol table
    // can make that negative, which would ask for about 4 GiB: none then.
    const std::uint64_t footprint = std::uint64_t{be32_at(input, 2)} + be32_at(input, 6) + be32_at(input, 10);
    put_be32_at(out, 10, footprint > text ? static_cast<std::uint32_t>(footprint - text) : 0);
  }
  // Counted from 120 bytes above the container's start, modulo 2^32 as the
  // loader's ADDA.L counts.
  put_be32_at(out, 46, static_cast<std::uint32_t>(container.size() - 120));
  put_be32_at(out, 54, static_cast<std::uint32_t>(input.size()));
  // The early loaders look at the absolute flag themselves; these walk the
  // table whatever it says, so an absolute program skips their relocation.
  if (!relocate || be16_at(input, 26) != 0) put_be16_at(out, 74, 0x602C);
  if (!relocate) put_be16_at(out, shape.second_switch, 0x6012);
  return out;
}

}  // namespace vq::pack
