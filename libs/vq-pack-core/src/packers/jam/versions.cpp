#include "packers/jam/versions.hpp"

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

bool is_program(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

std::unexpected<PackError> invalid(std::string_view format, std::string detail) {
  return std::unexpected(PackError(InvalidOptions{std::string(format), std::move(detail)}));
}

// "2_1" is "2.1" in the texts that name a release.
std::string release_text(std::string_view id) {
  std::string s(id);
  for (char& c : s) c = c == '_' ? '.' : c;
  return s;
}

// The versions before 4.0 read neither LZW nor ICE members.
PackResult<JamHeader> member_header(ByteSpan input, std::string_view version) {
  auto header = parse_jam_header(input);
  if (!header) return header;
  const std::string format = fmt::format("jam@{}", version);
  const std::string release = release_text(version);
  if (header->method == JamMethod::Lzw) {
    if (version == "3_0") return invalid(format, "LZW is a 4.0-only method; the 3.0 release carries no LZW code");
    return invalid(format, fmt::format("LZW is a 4.0-only method; the {} release carries no 4.0 LZW code", release));
  }
  if (header->method == JamMethod::Ice) {
    return invalid(format, fmt::format("ICE is a 4.0-only method; the {} release carries no ICE code", release));
  }
  return header;
}

PackMetadata member_metadata(const JamHeader& header, std::string_view version) {
  PackMetadata m;
  m.packed_len = header.payload_end - header.payload_start;
  m.unpacked_len = header.unpacked_len;
  m.header_len = 12;
  m.version = std::string(version);
  m.family = "jam";
  m.codec = "jam";
  m.input_len = header.payload_end;
  return m;
}

PackResult<ByteVec> pack_v21(ByteSpan input, const PackSettings& settings) {
  constexpr std::string_view kFormat = "jam@2_1";
  JamV21Options o;
  if (const auto* v21 = std::get_if<JamV21Options>(&settings.options)) {
    o = *v21;
  } else if (const auto* m = std::get_if<JamOptions>(&settings.options)) {
    o.method = m->method;
  } else if (!std::holds_alternative<NoOptions>(settings.options)) {
    return invalid(kFormat, "expected JAM 2.1 options");
  }
  if (o.method != JamMethod::V2 || settings.optimal) {
    return invalid(kFormat, "only the original V2 parse is supported for 2.1 packing");
  }
  if (o.mode == PackMode::prg) return pack_jam_prg_v21(input, o);
  if (!o.flash || !o.heading) return invalid(kFormat, "flash and heading controls require program mode");
  return pack_jam21_data(input, o);
}

PackResult<ByteVec> pack_v30(ByteSpan input, const PackSettings& settings) {
  constexpr std::string_view kFormat = "jam@3_0";
  JamV30Options o;
  o.method = settings.optimal ? JamMethod::V2 : JamMethod::Lzh;
  if (const auto* v30 = std::get_if<JamV30Options>(&settings.options)) {
    o = *v30;
  } else if (const auto* m = std::get_if<JamOptions>(&settings.options)) {
    o.method = m->method;
  } else if (!std::holds_alternative<NoOptions>(settings.options)) {
    return invalid(kFormat, "expected JAM3 options");
  }
  if (o.method == JamMethod::Lzw) return invalid(kFormat, "LZW is a 4.0-only method; the 3.0 release carries no LZW code");
  if (o.method == JamMethod::Ice) return invalid(kFormat, "ICE is a 4.0-only method; the 3.0 release carries no ICE code");
  const bool prg = o.mode == PackMode::prg;
  if (settings.optimal && (prg || o.method != JamMethod::V2)) {
    return invalid(kFormat, "optimal mode requires Data/V2; Program uses the original parse");
  }
  if (!settings.optimal && prg) return pack_jam_prg_v30(input, o);
  if (!o.flash || !o.heading) return invalid(kFormat, "flash and heading require Program mode");
  PackSettings member = settings;
  member.options = JamOptions{o.method};
  return pack_jam_v40_with_options(input, member);
}

}  // namespace

PackResult<PackMetadata> JamV10Version::identify(ByteSpan input) const {
  auto m = identify_jam_v10(input);
  if (m) m->version = std::string(version_id());
  return m;
}

PackResult<ByteVec> JamV10Version::depack(ByteSpan input) const { return depack_jam_v10(input); }

PackResult<ByteVec> JamV10Version::depack_limited(ByteSpan packed, std::uint64_t limit) const {
  const JamV10Stream framed(packed);
  const ByteSpan input = framed.stream();
  if (input.size() <= 11) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  auto unpacked = bytes_read_be_u32(input, input.size() - 4);
  if (!unpacked) return std::unexpected(unpacked.error());
  if (*unpacked > limit) return std::unexpected(PackError(OutputTooLarge{*unpacked, limit}));
  return depack_jam_v10(packed);
}

PackResult<ByteVec> JamV10Version::pack(ByteSpan input, const PackSettings&) const { return pack_jam_v10(input); }

PackResult<ByteVec> JamV10Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return run_depack_entry(
      input, settings, [this](ByteSpan in) { return identify(in); },
      // The entry's gate compares the declared length with the limit.
      [](ByteSpan in, std::uint64_t) { return depack_jam_v10_whole(in); });
}

PackResult<ByteVec> JamV10Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> JamV10Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

std::optional<PackResult<ByteSpan>> JamMemberVersion::program_member(ByteSpan input) const {
  const std::string_view v = version_id();
  if (v == "2_3" || !is_program(input)) return std::nullopt;
  if (v == "2_1") {
    auto found = jam_prg_find_payload_v21(input);
    if (!found) return std::unexpected(found.error());
    return input.subspan(found->start, found->end - found->start);
  }
  auto found = jam_prg_find_payload(input);
  // 2.4 reads only programs over its own V2 loader; any other program,
  // recognised or not, is refused at the loader.
  if (v == "2_4" && (!found || found->method != JamMethod::V2)) {
    return std::unexpected(PackError(CorruptInput{28, "expected the evidenced JAM2.4 executable loader"}));
  }
  if (!found) return std::unexpected(found.error());
  return input.subspan(found->start, found->end - found->start);
}

PackResult<PackMetadata> JamMemberVersion::identify(ByteSpan input) const {
  if (auto member = program_member(input)) {
    if (!*member) return std::unexpected(member->error());
    // 3.0 names a program over the V2 loader "2_4", the release that wrote that loader.
    return version_id() == "2_1" ? identify_jam_prg_v21(input) : identify_jam_prg_v30(input);
  }
  auto header = member_header(input, version_id());
  if (!header) return std::unexpected(header.error());
  return member_metadata(*header, version_id());
}

PackResult<ByteVec> JamMemberVersion::depack(ByteSpan input) const {
  if (auto member = program_member(input)) {
    if (!*member) return std::unexpected(member->error());
    return depack_jam_container(**member);
  }
  auto header = member_header(input, version_id());
  if (!header) return std::unexpected(header.error());
  // 2.3 decodes the member directly; its declared length is still held to
  // the default limit before anything is reserved.
  if (header->unpacked_len > kJamDefaultLimit) {
    return std::unexpected(PackError(OutputTooLarge{header->unpacked_len, kJamDefaultLimit}));
  }
  return depack_jam_v40(*header, input);
}

PackResult<ByteVec> JamMemberVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (auto member = program_member(input)) {
    if (!*member) return std::unexpected(member->error());
    return depack_jam_container_limited(**member, limit);
  }
  auto header = member_header(input, version_id());
  if (!header) return std::unexpected(header.error());
  if (header->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{header->unpacked_len, limit}));
  return depack_jam_container_limited(input, limit);
}

PackResult<ByteVec> JamMemberVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const std::string_view v = version_id();
  if (v == "2_1") return pack_v21(input, settings);
  if (v == "3_0") return pack_v30(input, settings);
  return std::unexpected(PackError(PackNotSupported{fmt::format("jam@{}", v)}));
}

PackResult<ByteVec> JamMemberVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> JamMemberVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> JamMemberVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // 3.0 races its optimal V2 data pack against the greedy one.
  const auto check = version_id() == "3_0" ? PackSettingsCheck::KeepShorter : PackSettingsCheck::RefuseOptimal;
  return pack_with_checked_settings(input, settings, version_id(), check,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> JamV40Version::identify(ByteSpan input) const { return identify_jam_v40(input); }

PackResult<ByteVec> JamV40Version::depack(ByteSpan input) const { return depack_jam_container(input); }

PackResult<ByteVec> JamV40Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_jam_container_limited(input, limit);
}

PackResult<ByteVec> JamV40Version::pack(ByteSpan input, const PackSettings& settings) const {
  return pack_jam_v40_with_options(input, settings);
}

PackResult<ByteVec> JamV40Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> JamV40Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> JamV40Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [](ByteSpan in, const PackSettings& s) { return pack_jam_v40_with_options(in, s); });
}

}  // namespace vq::pack
