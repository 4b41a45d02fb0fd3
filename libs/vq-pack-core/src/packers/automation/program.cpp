/*
 * Handles Automation programs, which are a loader as TEXT followed by a packed member as DATA, and
 * also unpacks the bare "LSD!" and "AU5!" data forms. Loader texts are stored as hex for releases
 * "2_51" and "2_3" and decoded once; they serve both to build stubs and to recognise programs by
 * exact comparison. Packing puts a container behind a stub and fills in the header sizes.
 * Unpacking tries the data form first, then looks for a member, and passes LSD members to the
 * stream decoder and AU5 members to the ICE decoder under a changed magic.
 */
#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

constexpr std::uint64_t kPrgHeader = 28;

// Steps that come before the loader texts are needed, then the comparison
// with the texts `loaders` hands over for the release.
template <class Loaders>
PackResult<LsdMember> find_member(ByteSpan input, Loaders loaders) {
  // The later header reads are dereferenced without a test, which this size check permits.
  if (input.size() < kPrgHeader) return std::unexpected(PackError(PackFailed{"file too short for GEMDOS PRG header"}));
  if (input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  const std::uint64_t data = *bytes_read_be_u32(input, 6);
  if (input.size() < text + kPrgHeader) return std::unexpected(PackError(CorruptInput{28, "truncated Automation loader"}));
  // Fetched only now, so input that is no GEMDOS program, or is cut short, never causes the texts
  // to be decoded.
  VQ_PACK_TRY(set, loaders());
  const ByteSpan code = input.subspan(kPrgHeader, text);
  const auto same = [&](ByteSpan loader) { return std::equal(code.begin(), code.end(), loader.begin(), loader.end()); };
  // Each length belongs to one text, so at most one comparison runs to the end. A single differing
  // byte makes the loader unknown.
  const bool known = (text == 794 && same(set.historical)) || (text == 816 && same(set.corrected)) ||
                     (text == 804 && same(set.preceding));
  if (!known) return std::unexpected(PackError(CorruptInput{28, "unrecognized Automation executable loader"}));
  const std::uint64_t start = kPrgHeader + text;
  if (input.size() - start < data) {
    return std::unexpected(PackError(CorruptInput{start, "truncated Automation data segment"}));
  }
  // Parsed within the DATA segment alone, so a container that claims more than DATA holds is
  // refused even if the file goes on.
  VQ_PACK_TRY(header, parse_automation_lsd_header(input.subspan(start, data)));
  // The end comes from the container's own length, which leaves out any alignment byte after it.
  return LsdMember{start, start + header.packed_len + 4};
}

}  // namespace

namespace {

constexpr char kHistoricalV251[] =
#include "packers/automation/loaders/historical_2_51.hex.inc"
    ;
constexpr char kCorrectedV251[] =
#include "packers/automation/loaders/corrected_2_51.hex.inc"
    ;
constexpr char kPrecedingV251[] =
#include "packers/automation/loaders/preceding_2_51.hex.inc"
    ;
constexpr char kHistoricalV23[] =
#include "packers/automation/loaders/historical_2_3.hex.inc"
    ;
constexpr char kCorrectedV23[] =
#include "packers/automation/loaders/corrected_2_3.hex.inc"
    ;
constexpr char kPrecedingV23[] =
#include "packers/automation/loaders/preceding_2_3.hex.inc"
    ;

struct StoredLoaders {
  ByteVec historical;
  ByteVec corrected;
  ByteVec preceding;
};

// Decodes in order and returns the first failure; there is no partly filled set.
PackResult<StoredLoaders> decode_loaders(std::string_view historical, std::string_view corrected,
                                         std::string_view preceding) {
  VQ_PACK_TRY(h, decode_prg_stub_hex("Automation", historical));
  VQ_PACK_TRY(c, decode_prg_stub_hex("Automation", corrected));
  VQ_PACK_TRY(p, decode_prg_stub_hex("Automation", preceding));
  return StoredLoaders{std::move(h), std::move(c), std::move(p)};
}

// Decoded on first use and read-only afterwards; none for an unknown release.
const PackResult<StoredLoaders>* stored_loaders(std::string_view release) {
  if (release == "2_51") {
    static const PackResult<StoredLoaders> v251 = decode_loaders(kHistoricalV251, kCorrectedV251, kPrecedingV251);
    return &v251;
  }
  if (release == "2_3") {
    static const PackResult<StoredLoaders> v23 = decode_loaders(kHistoricalV23, kCorrectedV23, kPrecedingV23);
    return &v23;
  }
  return nullptr;
}

std::unexpected<PackError> unknown_release() { return corrupt(0, "unknown Automation LSD loader version"); }
std::unexpected<PackError> unknown_preceding() { return corrupt(0, "unknown preceding Automation loader"); }

// The historical stub's header carries only the magic and its text length:
// the stubs built from the other texts copy its zero fields.
ByteVec stub_around(ByteSpan text) {
  ByteVec out;
  out.reserve(kPrgHeader + text.size());
  out.resize(kPrgHeader, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must lie within it.
void put_be32_at(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

PackResult<AutomationLoaderTexts> automation_loader_texts(std::string_view release) {
  const auto* loaders = stored_loaders(release);
  // A null pointer means an unknown release, while a failed result means that stored text did not
  // decode; each gives its own error.
  if (loaders == nullptr) return unknown_release();
  if (!*loaders) return std::unexpected(loaders->error());
  return AutomationLoaderTexts{(*loaders)->historical, (*loaders)->corrected, (*loaders)->preceding};
}

// Only the DATA size is set, to the container's exact length with no alignment, and BSS stays as
// the stub has it.
PackResult<ByteVec> automation_wrap_historical(ByteSpan stub, ByteSpan container) {
  if (container.size() >= (std::uint64_t{1} << 32)) {
    return std::unexpected(PackError(CorruptInput{6, "member exceeds GEMDOS length"}));
  }
  // 28 header bytes plus the 794-byte historical text; another length would put DATA where
  // find_member does not look for it.
  if (stub.size() != 822) return std::unexpected(PackError(PackFailed{"Automation historical stub has the wrong length"}));
  ByteVec out(stub.begin(), stub.end());
  put_be32_at(out, 6, static_cast<std::uint32_t>(container.size()));
  out.insert(out.end(), container.begin(), container.end());
  // A zero longword where GEMDOS expects the first fixup offset means that there is nothing to
  // relocate.
  out.insert(out.end(), 4, 0);
  return out;
}

PackResult<ByteVec> automation_historical_stub(std::string_view release) {
  VQ_PACK_TRY(texts, automation_loader_texts(release));
  return stub_around(texts.historical);
}

PackResult<ByteVec> build_automation_corrected_stub(std::string_view release) {
  VQ_PACK_TRY(texts, automation_loader_texts(release));
  return stub_around(texts.corrected);
}

PackResult<ByteVec> automation_preceding_loader(std::string_view release) {
  // Checked first so that an unknown release gets this function's own message and not the one from
  // automation_loader_texts.
  if (stored_loaders(release) == nullptr) return unknown_preceding();
  VQ_PACK_TRY(texts, automation_loader_texts(release));
  return ByteVec(texts.preceding.begin(), texts.preceding.end());
}

PackResult<ByteVec> build_automation_preceding_stub(std::string_view release) {
  VQ_PACK_TRY(text, automation_preceding_loader(release));
  return stub_around(text);
}

// Works out the DATA and BSS sizes for the corrected stub. BSS makes up the difference between
// what the packed program occupies and the larger of the file plus 1024 bytes and the restored
// program. For a container of 1001, a file of 3000 and a restored size of 5000, DATA is 1002, the
// packed size is 1818 and BSS is 3182.
PackResult<AutomationCorrectedLayout> automation_corrected_layout(std::uint64_t container_len, std::uint64_t file_len,
                                                                  const PrgHeader& program) {
  constexpr std::uint64_t kWord = std::uint64_t{1} << 32;
  if (container_len >= kWord) return corrupt(6, "member exceeds GEMDOS length");
  const std::uint64_t aligned = (container_len + 1) & ~std::uint64_t{1};
  if (aligned >= kWord) return corrupt(6, "aligned member length overflow");
  const std::uint64_t restored = std::uint64_t{program.text_len} + program.data_len + program.bss_len;
  if (restored >= kWord) return corrupt(2, "restored allocation overflow");
  // From 0xFFFFFC00 on, adding 1024 would no longer fit in 32 bits.
  if (file_len >= 0xFFFFFC00u) return corrupt(2, "staging allocation overflow");
  // 816 is the length of the corrected loader text, the only one this layout fits.
  const std::uint64_t packed = aligned + 816;
  if (packed >= kWord) return corrupt(6, "packed allocation overflow");
  const std::uint64_t wanted = std::max(file_len + 1024, restored);
  // No BSS is asked for when the packed program already takes up enough room; the test also keeps
  // the subtraction from wrapping.
  return AutomationCorrectedLayout{static_cast<std::uint32_t>(aligned),
                                   static_cast<std::uint32_t>(wanted > packed ? wanted - packed : 0)};
}

// Joins a packed container to the chosen loader. The historical form never looks at program; the
// corrected form parses it to check its relocations and to size BSS.
PackResult<ByteVec> automation_prg_repair(ByteSpan program, ByteSpan container, std::string_view release,
                                          LoaderFlavour loader) {
  if (loader == LoaderFlavour::historical) {
    VQ_PACK_TRY(stub, automation_historical_stub(release));
    return automation_wrap_historical(stub, container);
  }
  auto built = build_automation_corrected_stub(release);
  if (!built) return std::unexpected(built.error());
  ByteVec stub = std::move(*built);
  if (container.size() >= (std::uint64_t{1} << 32)) return corrupt(6, "member exceeds GEMDOS length");
  VQ_PACK_TRY(image, parse_prg(program));
  // The loader walks the stream up to its 0 byte; offsets that point
  // outside TEXT and DATA would be added to whatever lies there.
  if (image.header.absflag == 0) {
    if (!prg_reloc_stream_terminated(image)) {
      return corrupt(28, "Automation executable requires a 0x00-terminated relocation table");
    }
    // Called for its failure alone: the offsets themselves are not needed.
    VQ_PACK_TRY(offsets, prg_relocation_offsets(image));
    static_cast<void>(offsets);
  }
  VQ_PACK_TRY(layout, automation_corrected_layout(container.size(), program.size(), image.header));
  put_be32_at(stub, 6, layout.data_len);
  put_be32_at(stub, 10, layout.bss_len);
  ByteVec out = std::move(stub);
  out.reserve(out.size() + container.size() + 5);
  out.insert(out.end(), container.begin(), container.end());
  // The DATA size in the header is the aligned one, so this byte must be there or the zero
  // longword would begin inside DATA.
  if (container.size() % 2 != 0) out.push_back(0);
  out.insert(out.end(), 4, 0);
  return out;
}

bool is_automation_lsd_prg(ByteSpan input) {
  // Compares with the 2_51 loaders only; a program with a 2_3 loader gives false.
  auto member = automation_prg_find_loader(input, "2_51");
  return member && parse_automation_lsd_header(input.subspan(member->start, member->end - member->start));
}

PackResult<PrgMember> find_automation_au5_member(ByteSpan input) { return find_packed_prg_member(input, kAu5Magic); }

PackResult<LsdMember> automation_prg_find_loader(ByteSpan input, std::string_view release) {
  return find_member(input, [&] { return automation_loader_texts(release); });
}

// For callers that bring their own texts: the checks are the same, without the stored set.
PackResult<LsdMember> automation_prg_find_loader_with(ByteSpan input, const AutomationLoaderTexts& loaders) {
  return find_member(input, [&] { return PackResult<AutomationLoaderTexts>(loaders); });
}

namespace {

// The release matters only for the program form, where it picks the loaders to compare with. Once
// the header is accepted as data, a stream error is final and no program is looked for.
PackResult<ByteVec> depack_lsd(ByteSpan input, std::uint64_t limit, std::string_view release) {
  if (is_automation_lsd_data(input)) return depack_automation_v251_stream(input, limit);
  auto member = automation_prg_find_loader(input, release);
  if (!member) return std::unexpected(member.error());
  // Cut to the member because the decoder reads its trailer from the end of the span; a pad byte
  // or the relocation longword would be taken for it.
  return depack_automation_v251_stream(input.subspan(member->start, member->end - member->start), limit);
}

// The "AU5!" bytes with "ICE!" written over the magic, for the ICE decoder.
ByteVec as_ice(ByteSpan member) {
  ByteVec copy(member.begin(), member.end());
  copy[0] = 'I';
  copy[1] = 'C';
  copy[2] = 'E';
  copy[3] = '!';
  return copy;
}

}  // namespace

PackResult<ByteVec> depack_automation_v251(ByteSpan input, std::uint64_t limit) {
  return depack_lsd(input, limit, "2_51");
}

PackResult<ByteVec> depack_automation_v23(ByteSpan input, std::uint64_t limit) {
  return depack_lsd(input, limit, "2_3");
}

PackResult<Au5Header> parse_automation_au5_header(ByteSpan input) {
  VQ_PACK_TRY(magic, bytes_read_be_u32(input, 0));
  if (magic != kAu5Magic) return std::unexpected(PackError(MagicMismatch{0}));
  VQ_PACK_TRY(crunched, bytes_read_be_u32(input, 4));
  VQ_PACK_TRY(unpacked, bytes_read_be_u32(input, 8));
  // The length is compared with the whole input, magic included, and bytes beyond it are accepted.
  if (crunched > input.size()) return corrupt(4, "crunched_len exceeds blob size");
  return Au5Header{crunched, unpacked};
}

PackResult<ByteVec> depack_automation_v501(ByteSpan input, std::uint64_t limit) {
  // A failed data form is dropped: the input may be a program.
  if (parse_automation_au5_header(input)) return depack_ice_v240_data(as_ice(input), limit);
  auto member = find_packed_prg_member(input, kAu5Magic);
  if (!member) return std::unexpected(member.error());
  return depack_ice_v240_data(as_ice(input.subspan(member->offset, member->member_len)), limit);
}

}  // namespace vq::pack

namespace vq::pack {

// Despite the name, the default limit still applies; the same goes for the two functions below.
PackResult<ByteVec> depack_automation_v251_unbounded(ByteSpan input) {
  return depack_automation_v251(input, kAutomationDefaultLimit);
}

PackResult<ByteVec> depack_automation_v23_unbounded(ByteSpan input) {
  return depack_automation_v23(input, kAutomationDefaultLimit);
}

PackResult<ByteVec> depack_automation_v501_unbounded(ByteSpan input) {
  return depack_automation_v501(input, kAutomationDefaultLimit);
}

}  // namespace vq::pack
