// The JAM 2.1, 2.4 and 3.0 packed programs: the loader and the member that
// holds the whole packed input file share the TEXT, the DATA and BSS are
// empty and the relocation table is the empty longword. The probes
// recognise the project's own loaders only, in each of their four patch
// states; the producers build exactly the layout the probes accept.
#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kV21LoaderLen = 708;
constexpr std::uint64_t kV21MemberAt = 28 + kV21LoaderLen;
constexpr std::uint64_t kU32Max = 0xFFFFFFFFull;
// Inputs this small are refused by the producers before packing.
constexpr std::uint64_t kSmallestInput = 512;

// The patch states in the order the probes try them: (flash, heading).
constexpr std::pair<bool, bool> kPatchStates[] = {{true, true}, {true, false}, {false, true}, {false, false}};

bool is_program(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

// Whether the bytes at 28 are `loader` in one of its patch states.
PackResult<bool> holds_loader(ByteSpan input, JamLoader loader, std::uint64_t length) {
  if (input.size() < 28 + length) return false;
  for (const auto& [flash, heading] : kPatchStates) {
    auto image = jam_loader_image(loader, flash, heading);
    if (!image) return std::unexpected(image.error());
    if (image->size() == length && std::equal(image->begin(), image->end(), input.begin() + 28)) return true;
  }
  return false;
}

// The first checks of both probes: the GEMDOS magic, and a header that
// declares nothing but the TEXT.
PackResult<std::uint64_t> text_length(ByteSpan input, std::string_view unmeasured) {
  if (input.size() < 28) return std::unexpected(PackError(PackFailed{"file too short for GEMDOS PRG header"}));
  if (!is_program(input)) return std::unexpected(PackError(UnknownFormat{}));
  for (std::uint64_t at = 6; at < 28; ++at) {
    if (input[at] != 0) return corrupt(0, unmeasured);
  }
  return be32_at(input, 2);
}

PackResult<void> empty_relocations(ByteSpan input, std::uint64_t text) {
  if (text + 32 > input.size() || be32_at(input, 28 + text) != 0) {
    return corrupt(0, "JAM executable requires the empty outer relocation table");
  }
  return {};
}

PackMetadata program_metadata(const JamHeader& header, std::uint64_t start, std::uint64_t end,
                              std::string_view version, std::uint64_t input_len) {
  PackMetadata m;
  m.packed_len = end - start;
  m.unpacked_len = header.unpacked_len;
  m.header_len = start;
  m.version = std::string(version);
  m.aux_offset = static_cast<std::uint32_t>(start);
  m.family = "jam";
  m.codec = "jam";
  m.input_len = input_len;
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_member(ByteSpan input, std::uint64_t start, std::uint64_t end, bool limited,
                                  std::uint64_t limit) {
  const ByteSpan member = input.subspan(start, end - start);
  return limited ? depack_jam_container_limited(member, limit) : depack_jam_container(member);
}

// Header, loader and member in the TEXT, the relocation longword after.
PackResult<ByteVec> lay_out(const ByteVec& loader, const ByteVec& member) {
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader.begin(), loader.end());
  stub.insert(stub.end(), member.begin(), member.end());
  return build_prg_from_stub(stub, {}, std::nullopt, std::nullopt);
}

PackResult<void> check_input(ByteSpan input, std::string_view too_small) {
  if (input.size() <= kSmallestInput) return std::unexpected(PackError(PackFailed{std::string(too_small)}));
  if (is_program(input)) {
    if (auto gate = check_prg_relocations(input); !gate) return std::unexpected(gate.error());
  }
  return {};
}

}  // namespace

PackResult<JamPayload> jam_prg_find_payload_v21(ByteSpan input) {
  auto text = text_length(input, "unmeasured JAM 2.1 executable header");
  if (!text) return std::unexpected(text.error());
  if (input.size() < kV21MemberAt) return corrupt(0, "short JAM 2.1 loader");
  auto loader = holds_loader(input, JamLoader::v2_1, kV21LoaderLen);
  if (!loader) return std::unexpected(loader.error());
  if (!*loader) return corrupt(0, "unmeasured JAM 2.1 executable loader");
  if (auto r = empty_relocations(input, *text); !r) return std::unexpected(r.error());
  if (*text < kV21LoaderLen) return corrupt(0, "JAM executable member outside TEXT");
  const std::uint64_t end = 28 + *text;
  auto header = parse_jam_header(input.subspan(kV21MemberAt, end - kV21MemberAt));
  if (!header) return std::unexpected(header.error());
  if (header->payload_end != *text - kV21LoaderLen || header->method != JamMethod::V2) {
    return corrupt(0, "JAM executable V2 member length disagrees with TEXT");
  }
  return JamPayload{kV21MemberAt, end};
}

std::optional<JamPayload> jam_prg_probe_v21(ByteSpan input) {
  auto found = jam_prg_find_payload_v21(input);
  if (!found) return std::nullopt;
  return *found;
}

PackResult<PackMetadata> identify_jam_prg_v21(ByteSpan input) {
  auto found = jam_prg_find_payload_v21(input);
  if (!found) return std::unexpected(found.error());
  auto header = parse_jam_header(input.subspan(found->start, found->end - found->start));
  if (!header) return std::unexpected(header.error());
  return program_metadata(*header, found->start, found->end, "2_1", input.size());
}

PackResult<ByteVec> depack_jam_prg_v21(ByteSpan input, bool limited, std::uint64_t limit) {
  auto found = jam_prg_find_payload_v21(input);
  if (!found) return std::unexpected(found.error());
  return depack_member(input, found->start, found->end, limited, limit);
}

PackResult<JamPrgPayload> jam_prg_find_payload(ByteSpan input) {
  auto text = text_length(input, "unmeasured JAM executable header");
  if (!text) return std::unexpected(text.error());
  struct Kind {
    JamLoader loader;
    std::uint64_t length;
    JamMethod method;
  };
  constexpr Kind kKinds[] = {{JamLoader::v2_4_v2, 720, JamMethod::V2}, {JamLoader::v3_0_lzh, 1142, JamMethod::Lzh}};
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds) {
    auto holds = holds_loader(input, k.loader, k.length);
    if (!holds) return std::unexpected(holds.error());
    if (*holds) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) return corrupt(0, "unmeasured JAM executable loader");
  if (auto r = empty_relocations(input, *text); !r) return std::unexpected(r.error());
  const std::uint64_t start = 28 + kind->length;
  const std::uint64_t end = 28 + *text;
  if (end < start) return corrupt(0, "JAM executable member outside TEXT");
  auto header = parse_jam_header(input.subspan(start, end - start));
  if (!header) return std::unexpected(header.error());
  if (header->payload_end != end - start || header->method != kind->method) {
    return corrupt(0, "JAM executable method/length disagrees with loader/TEXT");
  }
  return JamPrgPayload{start, end, kind->method};
}

std::optional<JamPrgHit> jam_prg_probe(ByteSpan input) {
  auto found = jam_prg_find_payload(input);
  if (!found) return std::nullopt;
  return JamPrgHit{found->start, found->end, found->method == JamMethod::V2 ? "2_4" : "3_0"};
}

PackResult<PackMetadata> identify_jam_prg_v30(ByteSpan input) {
  auto found = jam_prg_find_payload(input);
  if (!found) return std::unexpected(found.error());
  auto header = parse_jam_header(input.subspan(found->start, found->end - found->start));
  if (!header) return std::unexpected(header.error());
  return program_metadata(*header, found->start, found->end, found->method == JamMethod::V2 ? "2_4" : "3_0",
                          input.size());
}

PackResult<ByteVec> depack_jam_prg_v30(ByteSpan input, bool limited, std::uint64_t limit) {
  auto found = jam_prg_find_payload(input);
  if (!found) return std::unexpected(found.error());
  return depack_member(input, found->start, found->end, limited, limit);
}

PackResult<ByteVec> pack_jam_prg_v21(ByteSpan input, const JamV21Options& options) {
  if (auto ok = check_input(input, "original JAM 2.1 producer requires more than 512 input bytes"); !ok) {
    return std::unexpected(ok.error());
  }
  auto loader = build_jam_v21_loader(options);
  if (!loader) return std::unexpected(loader.error());
  auto member = pack_jam_v2_in_place(input, options.fast ? 65 : kJamV2SearchLimit, 2048);
  if (!member) return std::unexpected(member.error());
  const std::uint64_t text = kV21LoaderLen + member->size();
  if (text >= input.size()) {
    return std::unexpected(PackError(PackFailed{"original JAM 2.1 program size does not shrink"}));
  }
  if (text > kU32Max) return corrupt(0, "JAM executable exceeds 32-bit framing");
  return lay_out(*loader, *member);
}

PackResult<ByteVec> pack_jam_prg_v30(ByteSpan input, const JamV30Options& options) {
  if (auto ok = check_input(input, "original JAM3 producer requires more than 512 input bytes"); !ok) {
    return std::unexpected(ok.error());
  }
  auto loader = build_jam_v30_loader(options);
  if (!loader) return std::unexpected(loader.error());
  auto member = pack_jam_method(input, options.method, false, std::nullopt);
  if (!member) return std::unexpected(member.error());
  // The V2 program must save 32 bytes more than an LZH one would.
  const std::uint64_t text = loader->size() + member->size();
  const std::uint64_t slack = options.method == JamMethod::V2 ? 32 : 0;
  if (text > UINT64_MAX - slack) return corrupt(0, "JAM size comparison overflow");
  if (text + slack >= input.size()) {
    return std::unexpected(PackError(PackFailed{"original JAM3 program size does not shrink"}));
  }
  if (text > kU32Max) return corrupt(0, "JAM executable exceeds 32-bit framing");
  return lay_out(*loader, *member);
}

}  // namespace vq::pack
