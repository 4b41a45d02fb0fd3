/*
 * Tells Atomik inputs apart, reports their metadata and routes packing and unpacking to the codecs
 * of each release. A caller usually starts with detect_atomik, whose hits name a version; that
 * version's class then identifies, unpacks or packs. No state is kept between calls: each method
 * searches or parses the input again. For 3.3 and 3.5 a program member is looked for before the
 * bare container at offset 0, and the readers must keep that order to agree on what an input is.
 * Lengths reported for programs and picture containers leave out pad bytes and picture trailers,
 * which the codecs' own length fields still include.
 */
#include "packers/atomik/versions.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

// What the Atomik pack operations read of the settings; other families'
// options (or none) pack plain data.
struct AtomikChoice {
  // Read only by the picture packers. When the settings hold no AtomikOptions, picture stays false
  // as well, so this default of a single offset, 34, goes unused.
  std::vector<std::uint32_t> offsets{34};
  bool prg = false;
  bool picture = false;
  bool historical = false;
};

// get_if gives null when the settings hold another family's options, and the defaults then mean a
// plain data pack. The result is filled by position, so the three flags must keep the order in
// which AtomikChoice declares them; swapping two of them would still compile.
AtomikChoice atomik_picture_options(const PackSettings& settings) {
  const auto* o = std::get_if<AtomikOptions>(&settings.options);
  if (o == nullptr) return {};
  return AtomikChoice{o->picture_offsets, o->mode == PackMode::prg, o->picture,
                      o->loader == LoaderFlavour::historical};
}

// Metadata for a bare "ATOM" container, shared by 3.1 and 3.3, which differ here only in the
// version text they pass. Nothing is decoded: the magic is tested first, so other data fails as a
// mismatch and not as a bad header.
PackResult<PackMetadata> identify_atom(ByteSpan input, std::string_view version) {
  auto magic = bytes_read_be_u32(input, 0);
  if (!magic) return std::unexpected(magic.error());
  if (*magic != kAtomMagic) return std::unexpected(PackError(MagicMismatch{0}));
  auto header = parse_atomik_v31_header(input);
  if (!header) return std::unexpected(header.error());
  // The reported length is what this helper makes of the header's field, not the field itself, and
  // an error from it fails the whole identify.
  auto data = atomik_length_before_count(header->unpacked_len);
  if (!data) return std::unexpected(data.error());
  PackMetadata m;
  // Widened before the 12 header bytes are added, so a very large packed length cannot wrap the
  // sum.
  m.packed_len = std::uint64_t{header->packed_len} + 12;
  m.unpacked_len = *data;
  m.header_len = 12;
  m.version = std::string(version);
  m.packer_metadata = AtomikMetadata{0};
  m.family = "atomik";
  m.codec = "atomik";
  m.input_len = input.size();
  return m;
}

// The depack entry of the "ATOM" versions: the limit of the settings, the
// decoder's own checks, and nothing handed back when the output is discarded.
template <class Decode>
PackResult<ByteVec> atom_entry(ByteSpan input, const UnpackSettings& settings, Decode decode) {
  auto out = decode(input, depack_limit(settings));
  // Tested after the decode, so a caller that discards the output still gets the decoder's error;
  // only a success turns into an empty vector.
  if (out && settings.discard_output) return ByteVec{};
  return out;
}

// The caller passes `unpacked` with pad and trailer already taken off. packed_len describes the
// member alone while input_len covers the whole program, so the two are not expected to match.
PackMetadata program_metadata(const AtomikPrgPayload& member, std::uint64_t unpacked, std::uint8_t count,
                              std::string_view version, std::uint64_t input_len) {
  PackMetadata m;
  m.packed_len = member.packed_len;
  m.unpacked_len = unpacked;
  m.header_len = 8;
  m.version = std::string(version);
  m.packer_metadata = AtomikMetadata{count};
  m.family = "atomik";
  m.codec = "atomik";
  m.input_len = input_len;
  m.is_program = true;
  return m;
}

// The "ATOM" image has no field for an odd data length: the packers pad it
// with a zero byte that every depack then returns as data. An odd input is
// refused rather than unpacked one byte longer than it was.
PackResult<void> refuse_odd_data(ByteSpan input, std::string_view release) {
  // An empty input counts as even and passes.
  if (input.size() % 2 == 0) return {};
  return std::unexpected(PackError(PackFailed{fmt::format(
      "Atomik {} data pack requires an even-length input; odd inputs depack with a pad byte", release)}));
}

// A program's member is tried first; its failure is dropped and the input
// is read as an "ATOM" container.
PackResult<ByteVec> depack_v33_limited(ByteSpan input, std::uint64_t limit) {
  if (auto member = atomik_v33_prg_find_payload(input)) {
    // The limit is held against the length without the pad: a member of 100 bytes with one pad
    // byte gives 99 and passes a limit of 99. The test has to come before the call, because the
    // program decoder takes no limit.
    const std::uint64_t output = member->unpacked_len - atomik_prg_pad_bytes(input);
    if (output > limit) return std::unexpected(PackError(OutputTooLarge{output, limit}));
    return depack_atomik_prg_v33(input);
  }
  return depack_atomik_v33(input, limit);
}

// The output of a 3.5 member: U less its picture trailer.
PackResult<std::pair<std::uint64_t, std::uint8_t>> v35_member_output(ByteSpan input, const AtomikPrgPayload& member) {
  VQ_PACK_TRY(count, atomik_picture_prg_count(input, member));
  // Each counted picture entry takes 4 bytes at the end of the output: a count of 3 with one pad
  // byte cuts 13.
  const std::uint64_t cut = 4u * count + atomik_prg_pad_bytes(input);
  // Without this test the unsigned subtraction below would wrap to a huge length.
  if (member.unpacked_len < cut) {
    return std::unexpected(PackError(
        CorruptInput{std::numeric_limits<std::uint64_t>::max(), "PRG picture trailer exceeds decoded output"}));
  }
  return std::pair{member.unpacked_len - cut, count};
}

}  // namespace

// Returns an empty list for anything unknown; parse errors are dropped, not reported. Programs
// come first because their hit carries the offset of the member's header, while containers are
// only recognised at offset 0. The last field of a hit is its strength, where 0 is the strongest.
std::vector<DetectHit> detect_atomik(ByteSpan input) {
  if (auto m = atomik_v33_prg_find_payload(input)) return {DetectHit{"atomik", "3.3", m->header_offset, 0}};
  if (auto m = atomik_picture_prg_find_payload(input)) return {DetectHit{"atomik", "3.5", m->header_offset, 0}};
  auto magic = bytes_read_be_u32(input, 0);
  if (!magic) return {};
  auto header = parse_atomik_v31_header(input);
  if (!header) return {};
  if (*magic == kAtm5Magic) {
    const std::uint64_t p = header->packed_len;
    // The count is the last packed byte: 12 header bytes and p packed ones put it at p + 11. With
    // p = 100 that is byte 111, read only if the input has at least 112 bytes. An empty or cut-off
    // stream counts as having no trailer.
    const std::uint64_t trailer = p != 0 && input.size() >= p + 12 ? 4u * input[p + 11] : 0;
    // A picture trailer larger than the output is no container of this kind.
    if (header->unpacked_len < trailer) return {};
    return {DetectHit{"atomik", "3.5", 0, 0}};
  }
  // The header alone does not tell which release wrote an "ATOM" container:
  // both are offered, and their decoders, each of which must fill the image
  // exactly, tell them apart. A container that is the whole input, as both
  // releases write it (with a zero byte that makes its length even), is a
  // weak hit; one with other bytes after it only the shape of one.
  if (*magic == kAtomMagic) {
    const std::uint64_t end = std::uint64_t{header->packed_len} + 12;
    // With a packed length of 101, end is 113: an input of 113 bytes is whole, and so is one of
    // 114 whose last byte is zero. With an even end only the exact size will do. The size test
    // before back() also keeps it from being called on an empty input.
    const bool whole = input.size() == end || (end % 2 != 0 && input.size() == end + 1 && input.back() == 0);
    const std::uint8_t strength = whole ? 1 : 2;
    return {DetectHit{"atomik", "3.1", 0, strength}, DetectHit{"atomik", "3.3", 0, strength}};
  }
  return {};
}

PackResult<PackMetadata> AtomikV31Version::identify(ByteSpan input) const { return identify_atom(input, "3.1"); }

PackResult<ByteVec> AtomikV31Version::depack(ByteSpan input) const {
  return depack_atomik_v31(input, kAtomikDefaultLimit);
}

PackResult<ByteVec> AtomikV31Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_atomik_v31(input, limit);
}

// Programs are refused, and pictures branch off before the evenness test, which therefore covers
// plain data only.
PackResult<ByteVec> AtomikV31Version::pack(ByteSpan input, const PackSettings& settings) const {
  const AtomikChoice choice = atomik_picture_options(settings);
  if (choice.prg) return std::unexpected(PackError(PackNotSupported{"atomik@3.1"}));
  if (choice.picture) return pack_atomik_v31_picture(input, choice.offsets);
  if (auto even = refuse_odd_data(input, "3.1"); !even) return std::unexpected(std::move(even.error()));
  return pack_atomik_v31_data(input);
}

PackResult<ByteVec> AtomikV31Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return atom_entry(input, settings, [](ByteSpan in, std::uint64_t limit) { return depack_atomik_v31(in, limit); });
}

PackResult<ByteVec> AtomikV31Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_detected(input, settings);
}

PackResult<ByteVec> AtomikV31Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // pack never looks at settings.optimal, so a request for it has to be dealt with here, by the
  // RefuseOptimal check.
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> AtomikV33Version::identify(ByteSpan input) const {
  if (auto member = atomik_v33_prg_find_payload(input)) {
    // The count is always 0 here, as 3.3 reports no picture entries.
    return program_metadata(*member, member->unpacked_len - atomik_prg_pad_bytes(input), 0, "3.3", input.size());
  }
  return identify_atom(input, "3.3");
}

PackResult<ByteVec> AtomikV33Version::depack(ByteSpan input) const {
  if (atomik_v33_prg_find_payload(input)) return depack_atomik_prg_v33(input);
  return depack_atomik_v33(input, kAtomikDefaultLimit);
}

PackResult<ByteVec> AtomikV33Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_v33_limited(input, limit);
}

PackResult<ByteVec> AtomikV33Version::pack(ByteSpan input, const PackSettings& settings) const {
  const AtomikChoice choice = atomik_picture_options(settings);
  if (choice.prg) {
    auto historical =
        choice.picture ? pack_atomik_prg_v33_picture(input, choice.offsets) : pack_atomik_prg_v33(input);
    // The packed result goes in unopened, success or error, together with the raw input, so
    // pack_atomik_prg has to handle both outcomes.
    return pack_atomik_prg(std::move(historical), input, "3_3", choice.picture, choice.historical);
  }
  // Programs have already left, so an odd length is accepted for them at this point; data and
  // pictures both pass through the test.
  if (auto even = refuse_odd_data(input, "3.3"); !even) return std::unexpected(std::move(even.error()));
  if (choice.picture) return pack_atomik_v33_picture(input, choice.offsets);
  // Only plain data heeds settings.optimal; the program and picture branches above do not read it.
  return settings.optimal ? pack_atomik_v33_optimal(input) : pack_atomik_v33_data(input);
}

// detect_atomik offers one "ATOM" container to both 3.1 and 3.3, so a bare container on this route
// goes to a decoder of its own, depack_atomik_v33_whole. An explicit choice of 3.3 uses the
// ordinary one through depack_v33_limited.
PackResult<ByteVec> AtomikV33Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  if (atomik_v33_prg_find_payload(input)) return atom_entry(input, settings, depack_v33_limited);
  return atom_entry(input, settings, depack_atomik_v33_whole);
}

PackResult<ByteVec> AtomikV33Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return atom_entry(input, settings, depack_v33_limited);
}

PackResult<ByteVec> AtomikV33Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> AtomikV35Version::identify(ByteSpan input) const {
  if (auto member = atomik_picture_prg_find_payload(input)) {
    VQ_PACK_TRY(output, v35_member_output(input, *member));
    return program_metadata(*member, output.first, output.second, version_id(), input.size());
  }
  auto header = parse_atomik_v35_header(input);
  if (!header) return std::unexpected(header.error());
  const std::uint64_t p = header->packed_len;
  // With no packed bytes there is no count byte, and index 11 would fall inside the header, so the
  // count is 0.
  const std::uint8_t count = p > 0 ? input[p + 11] : 0;
  // Keeps the subtraction below from wrapping: a count of 2 needs 8 bytes, so an unpacked length
  // of 6 is refused, while 1000 is reported as 992.
  if (header->unpacked_len < 4u * count) {
    return std::unexpected(PackError(CorruptInput{7, "picture trailer is larger than the decoded output"}));
  }
  PackMetadata m;
  m.packed_len = p + 12;
  m.unpacked_len = header->unpacked_len - 4u * count;
  m.header_len = 12;
  m.version = std::string(version_id());
  m.packer_metadata = AtomikMetadata{count};
  m.family = "atomik";
  m.codec = "atomik";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> AtomikV35Version::depack(ByteSpan input) const {
  if (atomik_picture_prg_find_payload(input)) return depack_atomik_picture_prg(input);
  return depack_atomik_v35(input, kAtomikDefaultLimit);
}

PackResult<ByteVec> AtomikV35Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (auto member = atomik_picture_prg_find_payload(input)) {
    // Works out the net length first, since the program decoder takes no limit; a trailer larger
    // than the member fails here too. The bare container below gets the limit passed to its
    // decoder.
    VQ_PACK_TRY(output, v35_member_output(input, *member));
    if (output.first > limit) return std::unexpected(PackError(OutputTooLarge{output.first, limit}));
    return depack_atomik_picture_prg(input);
  }
  return depack_atomik_v35(input, limit);
}

namespace {

// 3.6 packs with the codec and loaders of 3.5, whose messages name 3.5.
PackResult<ByteVec> named_as(PackResult<ByteVec> packed, std::string_view version) {
  constexpr std::string_view kShared = "Atomik 3.5";
  if (packed || version == "3.5") return packed;
  // Only a PackFailed whose text begins with the shared prefix is rewritten: "Atomik 3.5 data"
  // becomes "Atomik 3.6 data" for 3.6. Successes, other error kinds and other texts go through
  // unchanged.
  if (const auto* failed = packed.error().as<PackFailed>(); failed != nullptr && failed->detail.starts_with(kShared)) {
    return std::unexpected(PackError(PackFailed{fmt::format("Atomik {}{}", version, failed->detail.substr(kShared.size()))}));
  }
  return packed;
}

}  // namespace

// Serves 3.5 and 3.6 alike, with version_id() telling them apart. Each codec result passes through
// named_as; the odd-length refusal does not need to, as it is given the version directly.
PackResult<ByteVec> AtomikV35Version::pack(ByteSpan input, const PackSettings& settings) const {
  const AtomikChoice choice = atomik_picture_options(settings);
  if (choice.prg) {
    auto historical =
        choice.picture ? pack_atomik_prg_v35_picture(input, choice.offsets) : pack_atomik_prg_v35(input);
    // pack_atomik_prg takes the release with an underscore, unlike the dotted version_id(); any id
    // other than "3.6" selects "3_5".
    const std::string_view release = version_id() == "3.6" ? "3_6" : "3_5";
    return named_as(pack_atomik_prg(std::move(historical), input, release, choice.picture, choice.historical),
                    version_id());
  }
  if (choice.picture) return named_as(pack_atomik_v35_picture(input, choice.offsets), version_id());
  if (auto even = refuse_odd_data(input, version_id()); !even) return std::unexpected(std::move(even.error()));
  return named_as(pack_atomik_v35(input, 0, settings.optimal), version_id());
}

std::span<const std::string_view> AtomikV35Version::mode_remarks(PackMode) const {
  // Static, because the returned span only points at the array and must outlive the call. The mode
  // is ignored: every mode gets the same remark.
  static constexpr std::string_view kLimit[] = {"packs inputs of at most 65535 bytes (a 16-bit position table)"};
  return kLimit;
}

PackResult<ByteVec> AtomikV35Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<ByteVec> AtomikV35Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  // Hands over the version object itself, where the "ATOM" versions pass a decode function to
  // atom_entry. Detected and explicit unpacking do not differ here.
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> AtomikV35Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

}  // namespace vq::pack
