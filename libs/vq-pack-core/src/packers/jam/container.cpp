#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Nested programs are peeled one after the other; a crafted input could
// ask for this without end.
constexpr unsigned kMaxProgramNesting = 16;

bool is_program(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

std::string_view method_name(JamMethod m) {
  switch (m) {
    case JamMethod::Lzh: return "Lzh";
    case JamMethod::Lzw: return "Lzw";
    case JamMethod::V2: return "V2";
    case JamMethod::Autm: return "Autm";
    case JamMethod::Ice: return "Ice";
  }
  return "Lzh";
}

// The loader lengths of the four program methods, in the order the probe tries them.
struct LoaderRow {
  JamMethod method;
  std::uint64_t length;
};
constexpr LoaderRow kLoaders[] = {
    {JamMethod::Lzh, 1166}, {JamMethod::Lzw, 516}, {JamMethod::V2, 730}, {JamMethod::Ice, 684}};

// The loader of a program method in one of its patch states.
PackResult<ByteVec> jam_v40_loader_image(JamMethod method, bool flash, bool heading) {
  switch (method) {
    case JamMethod::Lzw: return jam_loader_image(JamLoader::v4_0_lzw, flash, heading);
    case JamMethod::V2: return jam_loader_image(JamLoader::v4_0_v2, flash, heading);
    case JamMethod::Ice: return jam_loader_image(JamLoader::v4_0_ice, flash, heading);
    case JamMethod::Lzh:
    case JamMethod::Autm: break;
  }
  return jam_loader_image(JamLoader::v4_0_lzh, flash, heading);
}

// Each payload must be strictly shorter than the program that holds it,
// and the nesting is capped.
PackResult<ByteSpan> peel_programs(ByteSpan input) {
  ByteSpan current = input;
  for (unsigned depth = 0; is_program(current); ++depth) {
    if (depth == kMaxProgramNesting) {
      return corrupt(0, fmt::format("JAM programs nested more than {} deep", kMaxProgramNesting));
    }
    auto payload = jam_prg_find_payload_v40(current);
    if (!payload) return std::unexpected(payload.error());
    if (payload->end > current.size() || payload->start >= payload->end ||
        payload->end - payload->start >= current.size()) {
      return corrupt(0, "JAM program payload is not shorter than its program");
    }
    current = current.subspan(payload->start, payload->end - payload->start);
  }
  return current;
}

}  // namespace

PackResult<ByteVec> depack_jam_v40(const JamHeader& header, ByteSpan buffer) {
  switch (header.method) {
    case JamMethod::Lzh: return depack_jam_lzh(buffer, header.payload_end, header.unpacked_len);
    case JamMethod::Lzw: return depack_jam_lzw(buffer, header.payload_end, header.unpacked_len);
    // An "AUTM" member carries a V2 stream under another magic.
    case JamMethod::V2:
    case JamMethod::Autm: return depack_jam_v2(buffer, header.payload_start, header.payload_end, header.unpacked_len);
    case JamMethod::Ice: return depack_jam_ice(buffer, header.payload_end, header.unpacked_len);
  }
  return std::unexpected(PackError(MagicMismatch{0}));
}

PackResult<JamPayload> jam_prg_find_payload_v40(ByteSpan input) {
  if (input.size() < 28) return std::unexpected(PackError(PackFailed{"file too short for GEMDOS PRG header"}));
  if (!is_program(input)) return std::unexpected(PackError(UnknownFormat{}));
  for (std::uint64_t at = 14; at < 28; ++at) {
    if (input[at] != 0) return corrupt(0, "unmeasured JAM4 executable header");
  }
  const std::uint64_t text = be32_at(input, 2);
  const std::uint64_t data = be32_at(input, 6);
  const std::uint64_t bss = be32_at(input, 10);
  const LoaderRow* loader = nullptr;
  for (const LoaderRow& row : kLoaders) {
    if (row.length != text || input.size() < 28 + text) continue;
    for (const auto& [flash, heading] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
      auto image = jam_v40_loader_image(row.method, flash, heading);
      if (!image) return std::unexpected(image.error());
      if (std::equal(image->begin(), image->end(), input.begin() + 28)) {
        loader = &row;
        break;
      }
    }
    if (loader != nullptr) break;
  }
  if (loader == nullptr) return corrupt(0, "unmeasured JAM4 executable loader");
  if (input.size() != 28 + text + data + 4 || be32_at(input, input.size() - 4) != 0) {
    return corrupt(0, "JAM4 executable requires exactly four empty relocation bytes");
  }
  const ByteSpan member = input.subspan(28 + text, data);
  auto header = parse_jam_header(member);
  if (!header) return std::unexpected(header.error());
  if (header->method != loader->method || data != (header->payload_end + 1) / 2 * 2) {
    return corrupt(0, "JAM4 member disagrees with its executable header");
  }
  if (header->unpacked_len < header->payload_end) return corrupt(0, "JAM4 original BSS extent overflow");
  const std::uint64_t lzh_room = loader->method == JamMethod::Lzh ? 5060 : 0;
  if (bss != header->unpacked_len - header->payload_end + 384 + lzh_room) {
    return corrupt(0, "JAM4 member disagrees with its executable header");
  }
  return JamPayload{28 + text, 28 + text + header->payload_end};
}

std::optional<JamPayload> jam_prg_probe_v40(ByteSpan input) {
  auto found = jam_prg_find_payload_v40(input);
  if (!found) return std::nullopt;
  return *found;
}

PackResult<PackMetadata> identify_jam_prg_v40(ByteSpan input) {
  auto found = jam_prg_find_payload_v40(input);
  if (!found) return std::unexpected(found.error());
  auto header = parse_jam_header(input.subspan(found->start, found->end - found->start));
  if (!header) return std::unexpected(header.error());
  PackMetadata m;
  m.packed_len = found->end - found->start;
  m.unpacked_len = header->unpacked_len;
  m.header_len = found->start;
  m.version = "4_0";
  m.aux_offset = static_cast<std::uint32_t>(found->start);
  m.family = "jam";
  m.codec = "jam";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_jam_prg_v40(ByteSpan input, bool limited, std::uint64_t limit) {
  auto found = jam_prg_find_payload_v40(input);
  if (!found) return std::unexpected(found.error());
  const ByteSpan member = input.subspan(found->start, found->end - found->start);
  return limited ? depack_jam_container_limited(member, limit) : depack_jam_container(member);
}

PackResult<ByteVec> depack_jam_container_limited(ByteSpan input, std::uint64_t limit) {
  auto member = peel_programs(input);
  if (!member) return std::unexpected(member.error());
  auto header = parse_jam_header(*member);
  if (!header) return std::unexpected(header.error());
  if (header->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{header->unpacked_len, limit}));
  return depack_jam_v40(*header, *member);
}

// Without a caller's limit the default one holds: a 12-byte member can
// declare 4 GiB.
PackResult<ByteVec> depack_jam_container(ByteSpan input) { return depack_jam_container_limited(input, kJamDefaultLimit); }

PackResult<PackMetadata> identify_jam_v40(ByteSpan input) {
  if (is_program(input)) return identify_jam_prg_v40(input);
  auto header = parse_jam_header(input);
  if (!header) return std::unexpected(header.error());
  PackMetadata m;
  m.packed_len = header->payload_end - header->payload_start;
  m.unpacked_len = header->unpacked_len;
  m.header_len = 12;
  m.version = "4_0";
  m.family = "jam";
  m.codec = "jam";
  m.input_len = header->payload_end;
  return m;
}

PackResult<void> check_jam_window(JamMethod method, std::optional<std::uint64_t> window) {
  if (!window) return {};
  const std::uint64_t most = method == JamMethod::V2 ? 4384 : method == JamMethod::Ice ? 5504 : 0;
  const std::uint64_t w = *window;
  if (w < 8 || w % 8 != 0 || w > most) {
    return std::unexpected(PackError(InvalidOptions{
        "jam@4_0", "numeric window requires V2/ICE and 8-byte steps from 8 through 4384 (V2) or 5504 (ICE)"}));
  }
  return {};
}

PackResult<ByteVec> pack_jam_method(ByteSpan input, JamMethod method, bool optimal, std::optional<std::uint64_t> window) {
  switch (method) {
    case JamMethod::Autm:
      return std::unexpected(PackError(InvalidOptions{
          "jam", "the AUTM container is a 2.x emitted-stub write; no producer is held to bless a pack path, so the "
                 "method is depack-only"}));
    case JamMethod::Lzw: return pack_jam_lzw(input);
    case JamMethod::Ice: return pack_jam_ice(input, window.value_or(kJamIceWindow));
    case JamMethod::V2: {
      const std::uint64_t limit = window ? *window + 1 : kJamV2SearchLimit;
      return optimal ? pack_jam_v2_optimal(input, limit) : pack_jam_v2_data(input, limit);
    }
    case JamMethod::Lzh: return pack_jam_lzh(input);
  }
  return std::unexpected(PackError(MagicMismatch{0}));
}

PackResult<ByteVec> pack_jam_prg_v40(ByteSpan input, const JamV40Options& options) {
  if (auto w = check_jam_window(options.method, options.window); !w) return std::unexpected(w.error());
  if (!is_program(input)) {
    return std::unexpected(PackError(InvalidOptions{"jam", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto gate = check_prg_relocations(input); !gate) return std::unexpected(gate.error());
  auto loader = build_jam_v40_loader(options);
  if (!loader) return std::unexpected(loader.error());
  auto member = pack_jam_method(input, options.method, false, options.window);
  if (!member) return std::unexpected(member.error());
  const std::uint64_t w = member->size();
  const std::uint64_t size = loader->size() + w;
  if (size > UINT64_MAX - 32) return corrupt(0, "JAM4 size comparison overflow");
  if (size + 32 >= input.size()) {
    return std::unexpected(PackError(PackFailed{"original JAM4 program size does not shrink"}));
  }
  if (w > 0xFFFFFFFEull) return corrupt(0, "JAM4 DATA exceeds 32-bit framing");
  // The room to decode in: the unpacked file less what the member already
  // holds, 384 bytes, and the LZH loader's tables.
  const std::uint64_t bss = input.size() + (options.method == JamMethod::Lzh ? 5060 : 0) - w + 384;
  if (bss > 0xFFFFFFFFull) return corrupt(0, "JAM4 BSS exceeds 32-bit framing");
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader->begin(), loader->end());
  return build_prg_from_stub(stub, *member, PrgPatch{10, static_cast<std::uint32_t>(bss)}, std::nullopt);
}

PackResult<ByteVec> pack_jam_v40_with_options(ByteSpan input, const PackSettings& settings) {
  if (const auto* o = std::get_if<JamOptions>(&settings.options)) {
    if (o->method != JamMethod::V2 && settings.optimal) {
      return std::unexpected(PackError(InvalidOptions{
          "jam", fmt::format("optimal mode is only supported for JAM method v2, requested method is {}",
                             method_name(o->method))}));
    }
    return pack_jam_method(input, o->method, settings.optimal, std::nullopt);
  }
  if (const auto* o = std::get_if<JamV40Options>(&settings.options)) {
    if (auto w = check_jam_window(o->method, o->window); !w) return std::unexpected(w.error());
    const bool prg = o->mode == PackMode::prg;
    if (settings.optimal && (prg || o->method != JamMethod::V2)) {
      return std::unexpected(
          PackError(InvalidOptions{"jam@4_0", "optimal mode requires Data/V2; Program uses the original parse"}));
    }
    if (!settings.optimal && prg) return pack_jam_prg_v40(input, *o);
    if (!o->flash || !o->heading) {
      return std::unexpected(PackError(InvalidOptions{"jam@4_0", "flash and heading require Program mode"}));
    }
    return pack_jam_method(input, o->method, settings.optimal, o->window);
  }
  return pack_jam_method(input, settings.optimal ? JamMethod::V2 : JamMethod::Lzh, settings.optimal, std::nullopt);
}

PackResult<PackMetadata> identify_jam_v10(ByteSpan packed) {
  const JamV10Stream framed(packed);
  const ByteSpan input = framed.stream();
  if (input.size() <= 11) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  PackMetadata m;
  m.packed_len = input.size() - 12;
  m.unpacked_len = be32_at(input, input.size() - 4);
  m.header_len = 12 + (packed.size() - input.size());
  m.version = "1_0";
  m.family = "jam";
  m.codec = "jam";
  m.input_len = packed.size();
  return m;
}

}  // namespace vq::pack
