#include <algorithm>
#include <limits>
#include <string>

#include "packers/atomik/loader_texts.hpp"
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

namespace {

using namespace pack_errors;

// The 3.3 loader images, each with its own program header.
constexpr char kV33PlainImage[] =
#include "packers/atomik/loaders/v33_plain.hex.inc"
    ;
constexpr char kV33PictureImage[] =
#include "packers/atomik/loaders/v33_picture.hex.inc"
    ;

struct LoaderLengths {
  std::string_view release;
  std::uint64_t startup;
  std::uint64_t preceding;
};
// The picture loaders; a member behind one of them carries a picture trailer.
constexpr LoaderLengths kLoaders[] = {{"3_3", 716, 658}, {"3_5", 816, 758}, {"3_6", 816, 758}};
constexpr std::uint64_t kPrgHeader = 28;
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kU32Span = std::uint64_t{1} << 32;

bool program_magic(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

// The historical 3.3 programs: U and P at h, the stream at h + 8, then at
// most a pad byte and the empty relocation table, all zero.
std::optional<AtomikPrgPayload> v33_layout(ByteSpan input, std::uint64_t h) {
  const std::uint64_t stream = h + 8;
  if (input.size() < stream || !program_magic(input)) return std::nullopt;
  const std::uint32_t u = be32_at(input, h);
  const std::uint32_t p = be32_at(input, h + 4);
  if (u == 0 || p == 0 || input.size() - stream < p) return std::nullopt;
  const std::uint64_t rest = input.size() - stream - p;
  if (rest > 5) return std::nullopt;
  for (std::uint64_t i = stream + p; i < input.size(); ++i) {
    if (input[i] != 0) return std::nullopt;
  }
  return AtomikPrgPayload{h, p, u};
}

// The historical 3.5 programs: U and P at h, the payload, and a 0x00 pad
// that makes the file even.
std::optional<AtomikPrgPayload> v35_layout(ByteSpan input, std::uint64_t h) {
  const std::uint64_t payload = h + 8;
  if (input.size() < payload) return std::nullopt;
  const std::uint32_t u = be32_at(input, h);
  if (u == 0) return std::nullopt;
  const std::uint64_t p = be32_at(input, h + 4);
  const std::uint64_t n = input.size();
  if (n == payload + p || (n == payload + p + 1 && input[n - 1] == 0)) return AtomikPrgPayload{h, p, u};
  return std::nullopt;
}

// The stored-loader match comes first; while it cannot answer, its failure
// is kept for the answer when no historical layout fits either.
template <class Layouts>
PackResult<AtomikPrgPayload> find_member(ByteSpan input, std::string_view release, Layouts layouts) {
  auto stored = atomik_prg_find_payload(input, release);
  if (stored && *stored) return **stored;
  if (auto found = layouts()) return *found;
  if (!stored) return std::unexpected(stored.error());
  return std::unexpected(PackError(UnknownFormat{}));
}

ByteVec container(std::string_view magic, std::uint32_t u, std::uint32_t stream_len, ByteSpan payload) {
  ByteVec out(magic.begin(), magic.end());
  for (std::uint32_t v : {u, stream_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace

bool atomik_loader_offset_matches(std::string_view release, std::uint64_t offset) {
  for (const LoaderLengths& l : kLoaders) {
    if (l.release == release) return offset == kPrgHeader + l.startup || offset == kPrgHeader + l.preceding;
  }
  return false;
}

bool atomik_v33_known_loader_offset(std::uint64_t offset) {
  // 638 is where the historical picture loader of 3.3 ends.
  return offset == 638 || atomik_loader_offset_matches("3_3", offset);
}

PackResult<std::optional<AtomikPrgPayload>> atomik_prg_find_payload_with(ByteSpan input,
                                                                         const AtomikLoaderTexts& texts) {
  for (const ByteVec* text : {&texts.corrected_plain, &texts.preceding_plain, &texts.corrected_picture,
                              &texts.preceding_picture}) {
    const std::uint64_t d = text->size();
    if (d == 0 || input.size() < kPrgHeader + d) continue;
    if (!std::equal(text->begin(), text->end(), input.begin() + kPrgHeader)) continue;
    VQ_PACK_TRY(prg, parse_prg(input));
    // The member must lie inside TEXT and DATA, which the loader has loaded.
    if (input.size() < kPrgHeader + d + 8) return pack_failed("invalid bounded Atomik member extent");
    const std::uint32_t u = be32_at(input, kPrgHeader + d);
    const std::uint32_t p = be32_at(input, kPrgHeader + d + 4);
    const std::uint64_t loaded = std::uint64_t{prg.header.text_len} + prg.header.data_len + kPrgHeader;
    if (u == 0 || p == 0 || loaded < d + 36 + p) return pack_failed("invalid bounded Atomik member extent");
    return std::optional(AtomikPrgPayload{kPrgHeader + d, p, u});
  }
  return std::optional<AtomikPrgPayload>{};
}

namespace {

// The stored texts of a release; 3.6 writes the loaders of 3.5.
PackResult<AtomikLoaderTexts> release_texts(std::string_view release, std::string_view unknown) {
  if (release == "3_3") return atomik_v33_loader_texts();
  if (release == "3_5" || release == "3_6") return atomik_v35_loader_texts();
  return pack_failed(std::string(unknown));
}

}  // namespace

PackResult<std::optional<AtomikPrgPayload>> atomik_prg_find_payload(ByteSpan input, std::string_view release) {
  VQ_PACK_TRY(texts, release_texts(release, "unknown Atomik startup loader"));
  return atomik_prg_find_payload_with(input, texts);
}

PackResult<AtomikPrgPayload> atomik_v33_prg_find_payload(ByteSpan input) {
  return find_member(input, "3_3", [&]() -> std::optional<AtomikPrgPayload> {
    if (auto plain = v33_layout(input, 568)) return plain;
    return v33_layout(input, 638);
  });
}

bool is_atomik_prg_v33(ByteSpan input) { return atomik_v33_prg_find_payload(input).has_value(); }

PackResult<AtomikPrgPayload> atomik_picture_prg_find_payload(ByteSpan input) {
  return find_member(input, "3_5", [&]() -> std::optional<AtomikPrgPayload> {
    if (!program_magic(input)) return std::nullopt;
    if (auto plain = v35_layout(input, 656)) return plain;
    return v35_layout(input, 738);
  });
}

bool probe_atomik_picture_prg(ByteSpan input) { return atomik_picture_prg_find_payload(input).has_value(); }

PackResult<ByteVec> depack_atomik_v33_prg_payload(ByteSpan payload, std::uint64_t unpacked, bool picture) {
  if (payload.empty()) return corrupt(8, "Atomik 3.3 PRG payload is empty");
  if (unpacked >= kU32Span) return corrupt(kAllOnes, "Atomik 3.3 PRG unpacked length does not fit u32");
  if (payload.size() >= kU32Span) return corrupt(kAllOnes, "Atomik 3.3 PRG packed length does not fit u32");
  const ByteVec atom = container("ATOM", static_cast<std::uint32_t>(unpacked),
                                 static_cast<std::uint32_t>(payload.size()), payload);
  if (picture) return depack_atomik_v33(atom, kAtomikDefaultLimit);
  // The declared length sizes the working buffer: it is held to the
  // default limit before anything is allocated.
  if (unpacked > kAtomikDefaultLimit) {
    return std::unexpected(PackError(OutputTooLarge{unpacked, kAtomikDefaultLimit}));
  }
  VQ_PACK_TRY(buffer, depack_atomik_v33_stream(atom, unpacked, payload.size()));
  return ByteVec(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(unpacked));
}

std::uint64_t atomik_prg_pad_bytes(ByteSpan program) {
  return program.size() >= kPrgHeader && be32_at(program, kAtomikPadMarkAt) == kAtomikPadMark ? 1 : 0;
}

namespace {

// The pad byte a marked program went in with comes off its unpacked form;
// the historical forms carry no mark and keep it.
PackResult<ByteVec> without_pad(PackResult<ByteVec> unpacked, ByteSpan program) {
  if (!unpacked || atomik_prg_pad_bytes(program) == 0) return unpacked;
  if (unpacked->size() % 2 != 0 || unpacked->empty() || unpacked->back() != 0) {
    return corrupt(kAtomikPadMarkAt, "Atomik program marks a pad byte that its unpacked program does not end with");
  }
  unpacked->pop_back();
  return unpacked;
}

}  // namespace

PackResult<ByteVec> depack_atomik_prg_v33(ByteSpan program) {
  VQ_PACK_TRY(member, atomik_v33_prg_find_payload(program));
  const bool picture = member.header_offset == 638 || atomik_loader_offset_matches("3_3", member.header_offset);
  return without_pad(depack_atomik_v33_prg_payload(program.subspan(member.header_offset + 8, member.packed_len),
                                                   member.unpacked_len, picture),
                     program);
}

PackResult<ByteVec> atomik_v33_loader_image(bool picture) {
  return picture ? decode_prg_stub_hex("Atomik 3.3", {kV33PictureImage, sizeof kV33PictureImage - 1})
                 : decode_prg_stub_hex("Atomik 3.3", {kV33PlainImage, sizeof kV33PlainImage - 1});
}

namespace {

constexpr std::uint64_t kV33PlainLoader = 568;
constexpr std::uint64_t kV33PictureLoader = 638;

PackResult<void> check_program(ByteSpan program) {
  if (program.size() < 28 || !program_magic(program)) {
    return std::unexpected(PackError(InvalidOptions{"atomik", "PRG pack requires a GEMDOS executable input"}));
  }
  return {};
}

void put_be32(ByteVec& out, std::uint64_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The loader is taken once every check has passed, so that the checks'
// failures come first.
template <class Loader>
PackResult<ByteVec> build_v33_plain(ByteSpan program, Loader loader) {
  if (auto ok = check_program(program); !ok) return std::unexpected(ok.error());
  VQ_PACK_TRY(packed, pack_atomik_v33_padded(program));
  const std::uint64_t p = packed.stream.size();
  const std::uint64_t total = kV33PlainLoader + 12 + p + p % 2;
  if (total >= program.size()) return pack_failed("crunched program would not be smaller than the original PRG");
  if (packed.unpacked >= kU32Span) return pack_failed("Atomik 3.3 PRG unpacked length does not fit u32");
  if (p >= kU32Span) return pack_failed("Atomik 3.3 PRG packed length does not fit u32");
  VQ_PACK_TRY(image, loader());
  if (image.size() != kV33PlainLoader) return pack_failed("Atomik 3.3 PRG loader image has the wrong length");
  ByteVec out(total, 0);
  std::copy(image.begin(), image.end(), out.begin());
  put_be32(out, 2, p + p % 2 + 548);
  put_be32(out, 568, packed.unpacked);
  put_be32(out, 572, p);
  std::copy(packed.stream.begin(), packed.stream.end(), out.begin() + 576);
  return out;
}

template <class Loader>
PackResult<ByteVec> build_v33_picture(ByteSpan program, std::span<const std::uint32_t> offsets, Loader loader) {
  if (auto ok = check_program(program); !ok) return std::unexpected(ok.error());
  VQ_PACK_TRY(atom, pack_atomik_v33_picture(program, offsets));
  VQ_PACK_TRY(magic, bytes_read_be_u32(atom, 0));
  if (magic != kAtomMagic) return std::unexpected(PackError(MagicMismatch{0}));
  VQ_PACK_TRY(header, parse_atomik_v31_header(atom));
  const std::uint64_t p = header.packed_len;
  if (p == 0 || atom.size() < p + 12) return pack_failed("Atomik 3.3 picture PRG payload is truncated");
  const std::uint64_t total = kV33PictureLoader + 12 + p + p % 2;
  if (total >= program.size()) return pack_failed("crunched program would not be smaller than the original PRG");
  VQ_PACK_TRY(image, loader());
  if (image.size() != kV33PictureLoader) return pack_failed("Atomik 3.3 PRG loader image has the wrong length");
  ByteVec out(total, 0);
  std::copy(image.begin(), image.end(), out.begin());
  put_be32(out, 2, total - 32);
  put_be32(out, 638, header.unpacked_len);
  put_be32(out, 642, p);
  std::copy(atom.begin() + 12, atom.begin() + 12 + static_cast<std::ptrdiff_t>(p), out.begin() + 646);
  return out;
}

}  // namespace

PackResult<ByteVec> pack_atomik_prg_v33(ByteSpan program) {
  return build_v33_plain(program, [] { return atomik_v33_loader_image(false); });
}

PackResult<ByteVec> pack_atomik_prg_v33_picture(ByteSpan program, std::span<const std::uint32_t> offsets) {
  return build_v33_picture(program, offsets, [] { return atomik_v33_loader_image(true); });
}

PackResult<ByteVec> pack_atomik_prg_v33_with(ByteSpan program, ByteSpan loader) {
  return build_v33_plain(program, [&] { return PackResult<ByteVec>(ByteVec(loader.begin(), loader.end())); });
}

PackResult<ByteVec> pack_atomik_prg_v33_picture_with(ByteSpan program, std::span<const std::uint32_t> offsets,
                                                     ByteSpan loader) {
  return build_v33_picture(program, offsets,
                           [&] { return PackResult<ByteVec>(ByteVec(loader.begin(), loader.end())); });
}

// The historical 3.5 stubs, each with its own program header.
PackResult<ByteVec> atomik_v35_historical_stub(bool picture) {
  static constexpr char kPlain[] =
#include "packers/atomik/loaders/v35_historical_plain.hex.inc"
      ;
  static constexpr char kPicture[] =
#include "packers/atomik/loaders/v35_historical_picture.hex.inc"
      ;
  return picture ? decode_prg_stub_hex("Atomik 3.5", {kPicture, sizeof kPicture - 1})
                 : decode_prg_stub_hex("Atomik 3.5", {kPlain, sizeof kPlain - 1});
}

namespace {

constexpr std::uint64_t kV35PlainStub = 656;
constexpr std::uint64_t kV35PictureStub = 738;

// The member lies in the text segment behind the stub; the BSS request
// makes room for the unpacked program.
template <class Stub>
PackResult<ByteVec> build_v35(ByteSpan program, std::span<const std::uint32_t> offsets, bool picture, Stub stub) {
  if (auto ok = check_program(program); !ok) return std::unexpected(ok.error());
  // The member's image has no odd length: an odd program file takes a zero
  // byte behind its relocation table, outside every segment its header
  // names, and unpacks with it.
  ByteVec image_in(program.begin(), program.end());
  if (!picture && image_in.size() % 2 != 0) image_in.push_back(0);
  const std::string_view what = picture ? "Atomik 3.5 picture data pack" : "Atomik 3.5 data pack";
  VQ_PACK_TRY(atm5, picture ? pack_atomik_v35_picture(program, offsets) : pack_atomik_v35(image_in, 0, false));
  VQ_PACK_TRY(magic, bytes_read_be_u32(atm5, 0));
  if (magic != kAtm5Magic) return std::unexpected(PackError(MagicMismatch{0}));
  VQ_PACK_TRY(header, parse_atomik_v31_header(atm5));
  const std::uint64_t t = header.packed_len;
  if (t == 0) return pack_failed(std::string(what) + " produced an empty PRG payload");
  if (atm5.size() < t + 12) return pack_failed(std::string(what) + " payload is truncated");
  if (!picture && atm5[t + 11] != 0) return pack_failed("Atomik 3.5 PRG payload carries an unexpected picture count");
  // A plain member leaves out the zero picture count.
  const std::uint64_t payload = picture ? t : t - 1;
  const std::uint64_t h = picture ? kV35PictureStub : kV35PlainStub;
  const std::uint64_t total = (h + 8 + payload + 1) / 2 * 2;
  if (total >= program.size()) return pack_failed("crunched program would not be smaller than the original PRG");
  VQ_PACK_TRY(image, stub());
  if (image.size() != h) {
    return pack_failed(picture ? "Atomik 3.5 PRG picture stub template has the wrong length"
                               : "Atomik 3.5 PRG stub template has the wrong length");
  }
  const std::uint64_t u = header.unpacked_len;
  const std::uint64_t even_payload = (payload + 1) / 2 * 2;
  ByteVec out(total, 0);
  std::copy(image.begin(), image.end(), out.begin());
  put_be32(out, 2, total - 28);
  put_be32(out, 10, u > even_payload ? u - even_payload : 0);
  put_be32(out, h, u);
  put_be32(out, h + 4, payload);
  std::copy_n(atm5.begin() + 12, payload, out.begin() + static_cast<std::ptrdiff_t>(h + 8));
  return out;
}

}  // namespace

PackResult<ByteVec> pack_atomik_prg_v35(ByteSpan program) {
  return build_v35(program, {}, false, [] { return atomik_v35_historical_stub(false); });
}

PackResult<ByteVec> pack_atomik_prg_v35_picture(ByteSpan program, std::span<const std::uint32_t> offsets) {
  return build_v35(program, offsets, true, [] { return atomik_v35_historical_stub(true); });
}

PackResult<ByteVec> pack_atomik_prg_v35_with(ByteSpan program, std::span<const std::uint32_t> offsets, bool picture,
                                             ByteSpan stub) {
  return build_v35(program, offsets, picture,
                   [&] { return PackResult<ByteVec>(ByteVec(stub.begin(), stub.end())); });
}

namespace {

bool known_release(std::string_view release) { return release == "3_3" || release == "3_5" || release == "3_6"; }

}  // namespace

PackResult<ByteVec> atomik_startup_loader(std::string_view release, bool picture) {
  VQ_PACK_TRY(texts, release_texts(release, "unknown Atomik startup loader"));
  return picture ? texts.corrected_picture : texts.corrected_plain;
}

namespace {

// A program of the loader alone: its header names the loader's TEXT only.
ByteVec loader_program(const ByteVec& text) {
  ByteVec out(kPrgHeader + text.size(), 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, text.size());
  std::copy(text.begin(), text.end(), out.begin() + kPrgHeader);
  return out;
}

}  // namespace

PackResult<ByteVec> build_atomik_startup_stub(std::string_view release, bool picture) {
  VQ_PACK_TRY(text, atomik_startup_loader(release, picture));
  return loader_program(text);
}

PackResult<ByteVec> build_atomik_preceding_stub(std::string_view release, bool picture) {
  VQ_PACK_TRY(texts, release_texts(release, "unknown preceding Atomik startup loader"));
  return loader_program(picture ? texts.preceding_picture : texts.preceding_plain);
}

namespace {

// The original program must keep a relocation stream the loader can walk
// to its end byte, inside TEXT and DATA.
PackResult<void> check_original(ByteSpan program) {
  VQ_PACK_TRY(prg, parse_prg(program));
  if (prg.header.absflag != 0) return {};
  if (!prg_reloc_stream_terminated(prg)) return pack_failed("Atomik startup requires an explicit original relocation table");
  const std::uint64_t bound = std::uint64_t{prg.header.text_len} + prg.header.data_len;
  if (bound >= kU32Span) return pack_failed("PRG relocation payload length overflow");
  if (auto relocs = parse_prg_relocations(prg.relocations, static_cast<std::uint32_t>(bound)); !relocs) {
    return std::unexpected(relocs.error());
  }
  return {};
}

// The member of a historical program: [h, n), n the end of its TEXT and DATA.
PackResult<ByteSpan> historical_member(ByteSpan historical, std::uint64_t h) {
  if (historical.size() < kPrgHeader) return pack_failed("file too short for GEMDOS PRG header");
  if (!program_magic(historical)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t n = std::uint64_t{be32_at(historical, 2)} + be32_at(historical, 6) + kPrgHeader;
  if (h > n || n > historical.size()) return pack_failed("original Atomik member truncated");
  if (n - h < 4) return std::unexpected(PackError(HeaderTooShort{4, n - h}));
  return historical.subspan(h, n - h);
}

template <class Loader>
PackResult<ByteVec> build_corrected(PackResult<ByteVec> historical, ByteSpan program, std::string_view release,
                                    bool picture, Loader loader) {
  if (!historical) return historical;
  if (auto ok = check_original(program); !ok) return std::unexpected(ok.error());
  const std::uint64_t h = release == "3_3" ? (picture ? 638 : 568) : (picture ? 738 : 656);
  VQ_PACK_TRY(member, historical_member(*historical, h));
  const std::uint64_t u = be32_at(member, 0);
  VQ_PACK_TRY(text, loader());
  const std::uint64_t i = text.size();
  const std::uint64_t x = i + member.size();
  // Room for the unpacked program with its BSS, and for the loader's copy,
  // the unpacked file and its work space.
  VQ_PACK_TRY(header, parse_prg_header(program));
  const std::uint64_t need = std::max(std::uint64_t{header.text_len} + header.data_len + header.bss_len + 64,
                                      i + u + 194);
  const std::uint64_t bss = need > x ? need - x : 0;
  if (x >= kU32Span) return pack_failed("Atomik text exceeds u32");
  if (bss >= kU32Span) return pack_failed("Atomik BSS exceeds u32");
  if (kPrgHeader + x + 4 >= program.size()) {
    return pack_failed("corrected crunched program would not be smaller than the original PRG");
  }
  ByteVec out(kPrgHeader, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, x);
  put_be32(out, 10, bss);
  // The member's image has no odd length, so an odd program went in with a
  // zero byte behind it. The header's reserved longword, which neither TOS
  // nor the loader reads, says so, and the unpack gives the program back
  // without it; a real program may end with a zero byte of its own.
  if (program.size() % 2 != 0) put_be32(out, kAtomikPadMarkAt, kAtomikPadMark);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), member.begin(), member.end());
  out.insert(out.end(), 4, 0);
  return out;
}

}  // namespace

PackResult<ByteVec> pack_atomik_prg(PackResult<ByteVec> historical, ByteSpan program, std::string_view release,
                                    bool picture, bool historical_loader) {
  if (!historical || historical_loader) return historical;
  return build_corrected(std::move(historical), program, release, picture,
                         [&] { return atomik_startup_loader(release, picture); });
}

PackResult<ByteVec> pack_atomik_prg_with(PackResult<ByteVec> historical, ByteSpan program, std::string_view release,
                                         bool picture, ByteSpan loader) {
  return build_corrected(std::move(historical), program, release, picture, [&]() -> PackResult<ByteVec> {
    if (!known_release(release)) return pack_failed("unknown Atomik startup loader");
    return ByteVec(loader.begin(), loader.end());
  });
}

bool atomik_picture_prg_member(const AtomikPrgPayload& member) {
  return member.header_offset == 738 || atomik_loader_offset_matches("3_5", member.header_offset);
}

PackResult<std::uint8_t> atomik_picture_prg_count(ByteSpan program, const AtomikPrgPayload& member) {
  if (!atomik_picture_prg_member(member)) return std::uint8_t{0};
  const std::uint64_t h = member.header_offset;
  if (member.packed_len == 0) return corrupt(h + 8, "empty PRG picture payload");
  if (h + 8 > program.size() || program.size() - h - 8 < member.packed_len) {
    return corrupt(h + 4, "Atomik PRG payload exceeds the program");
  }
  const std::uint8_t count = program[h + 7 + member.packed_len];
  if (count == 0) return corrupt(h + 7 + member.packed_len, "PRG picture stub payload carries a zero picture count");
  return count;
}

PackResult<ByteSpan> atomik_prg_payload_slice(ByteSpan program, const AtomikPrgPayload& member) {
  const std::uint64_t start = member.header_offset + 8;
  if (start > program.size() || program.size() - start < member.packed_len) {
    return corrupt(member.header_offset + 4, "Atomik PRG payload exceeds the program");
  }
  if (auto count = atomik_picture_prg_count(program, member); !count) return std::unexpected(count.error());
  return program.subspan(start, member.packed_len);
}

PackResult<std::uint64_t> atomik_picture_prg_unpacked_len(ByteSpan program) {
  VQ_PACK_TRY(member, atomik_picture_prg_find_payload(program));
  if (auto payload = atomik_prg_payload_slice(program, member); !payload) return std::unexpected(payload.error());
  VQ_PACK_TRY(count, atomik_picture_prg_count(program, member));
  const std::uint64_t trailer = 4 * std::uint64_t{count};
  if (member.unpacked_len < trailer + atomik_prg_pad_bytes(program)) {
    return corrupt(kAllOnes, "PRG picture trailer exceeds decoded output");
  }
  return member.unpacked_len - trailer - atomik_prg_pad_bytes(program);
}

PackResult<ByteVec> depack_atomik_picture_prg(ByteSpan program) {
  VQ_PACK_TRY(member, atomik_picture_prg_find_payload(program));
  const bool picture = atomik_picture_prg_member(member);
  // A plain member leaves out the stream's last byte, its zero picture count.
  VQ_PACK_TRY(payload, atomik_prg_payload_slice(program, member));
  const std::uint64_t stream_len = member.packed_len + (picture ? 0 : 1);
  if (stream_len >= kU32Span) return corrupt(kAllOnes, "Atomik 3.5 PRG packed length does not fit u32");
  ByteVec atm5 = container("ATM5", static_cast<std::uint32_t>(member.unpacked_len),
                           static_cast<std::uint32_t>(stream_len), payload);
  if (!picture) atm5.push_back(0);
  return without_pad(depack_atomik_v35(atm5, kAtomikDefaultLimit), program);
}

}  // namespace vq::pack
