/*
 * Maps each Pack-Ice release onto the shared packers and unpackers, with the differences between
 * releases chosen by version id. A pack call first settles program or data mode. Program mode
 * refuses pictures in the 2.x releases, tests the input against the historical loader's limits,
 * packs behind that loader, and lets ice_prg_repair swap in the corrected one unless the
 * historical was asked for. Data mode goes straight to the stream packer, with picture variants
 * where a release has them. The settings entry points run a check on the settings and then come
 * back to the same pack method.
 */
#include "packers/ice/versions.hpp"

#include "packers/historical_guard.hpp"

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

// The historical loader of every release reads the first relocation offset
// as a longword and copies its last routine by longwords behind the BSS;
// that place counts the symbol table too, but in 2.40.
PackResult<void> historical_fits(ByteSpan input, const IceOptions& ice, std::string_view version) {
  // The limits belong to the historical loader, so a program that gets the corrected one is not
  // held to them.
  if (ice.loader != LoaderFlavour::historical) return {};
  // Both spellings of 2.40 have to be listed, or one of them would be tested as if its routine's
  // place counted the symbol table.
  const bool v240 = version == "2.40" || version == "2.4";
  return refuse_layout_for_historical(input, fmt::format("Pack-Ice {}", version),
                                      {.first_offset_as_longword = true,
                                       .routine_behind_bss = true,
                                       .routine_counts_symbols = !v240});
}


using namespace pack_errors;

std::unexpected<PackError> picture_in_prg() {
  return std::unexpected(PackError(InvalidOptions{"ice", "picture_mode is only valid for data mode"}));
}

// The shared identifiers serve several releases, and the 2.40 one always reports "2.40"; this puts
// the caller's own id in its place. An error passes through untouched.
PackResult<PackMetadata> with_version(PackResult<PackMetadata> m, std::string_view version) {
  if (m) m->version = std::string(version);
  return m;
}

// The loader and the repair text of the 2.x programs by version.
struct PrgLoaderRow {
  std::string_view version;
  IcePrgLoader loader;
  std::string_view repair;
};
// The first row doubles as the fallback of prg_loader, so 2.40 has to stay on top.
constexpr PrgLoaderRow kPrgLoaders[] = {
    {"2.40", IcePrgLoader::v240, "2_40"},
    {"2.4", IcePrgLoader::v240, "2_40"},
    {"2.34", IcePrgLoader::v234, "2_34"},
    {"2.31", IcePrgLoader::v231, "2_31"},
    {"2.20", IcePrgLoader::v220, "2_20"},
};

// An id without a row gets the 2.40 loader instead of an error.
const PrgLoaderRow& prg_loader(std::string_view version) {
  for (const PrgLoaderRow& row : kPrgLoaders) {
    if (row.version == version) return row;
  }
  return kPrgLoaders[0];
}

// The 2.20 container is the 2.40 container under the magic "Ice!".
PackResult<ByteVec> with_early_magic(PackResult<ByteVec> packed) {
  // Only the magic changes; the lengths at 4 and 8 stay valid because the container keeps its
  // size. A failed pack is returned as it came.
  if (packed && packed->size() >= 4) {
    (*packed)[0] = 'I';
    (*packed)[1] = 'c';
    (*packed)[2] = 'e';
    (*packed)[3] = '!';
  }
  return packed;
}

}  // namespace

// One class serves every id in the loader table but 2.20, so the id decides what is reported.
PackResult<PackMetadata> IceV240Version::identify(ByteSpan input) const {
  return with_version(identify_ice_v240(input), version_id());
}

PackResult<ByteVec> IceV240Version::depack(ByteSpan input) const { return depack_ice_v240(input); }

PackResult<ByteVec> IceV240Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_ice_v240(input, limit);
}

// 2.40 and 2.4 read the optimal flag; 2.31 and 2.34 never do.
PackResult<ByteVec> IceV240Version::pack(ByteSpan input, const PackSettings& settings) const {
  // The row for this id settles three things: the stored loader, the repair layout and whether the
  // optimal flag counts.
  const PrgLoaderRow& row = prg_loader(version_id());
  const bool reads_optimal = row.loader == IcePrgLoader::v240;
  const bool optimal = reads_optimal && settings.optimal;
  if (const auto* ice = std::get_if<IceOptions>(&settings.options)) {
    if (ice->mode == PackMode::prg) {
      if (ice->picture) return picture_in_prg();
      // Runs before packing, so an input the historical loader cannot take fails without the cost
      // of crunching.
      if (auto ok = historical_fits(input, *ice, version_id()); !ok) return std::unexpected(std::move(ok.error()));
      // The program is always packed behind the historical loader; the repair step then replaces
      // that loader or, for the historical flavour, returns the program as it is.
      return ice_prg_repair(pack_ice_prg_v240(input, ice->relocate, row.loader, kIceMagic), row.repair,
                            ice->loader == LoaderFlavour::historical);
    }
    if (ice->picture) {
      // 2.31 shares its picture packer with 2.20, while 2.34 and 2.40 use the other one, where the
      // optimal flag can have an effect for 2.40 alone.
      if (row.loader == IcePrgLoader::v231) return pack_ice_picture(input);
      return pack_ice_v240_picture(input, optimal);
    }
  }
  // Also reached when the settings carry no IceOptions at all, so plain data is the default.
  return pack_ice_v240_data(input, optimal, 0, 0);
}

PackResult<ByteVec> IceV240Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV240Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV240Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // The check follows what pack reads: the 2.40 loader's releases accept the optimal flag, and the
  // others, which would ignore it, are checked with RefuseOptimal.
  const auto check = prg_loader(version_id()).loader == IcePrgLoader::v240 ? PackSettingsCheck::KeepShorter
                                                                            : PackSettingsCheck::RefuseOptimal;
  return pack_with_checked_settings(input, settings, version_id(), check,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

// Accepts a program with an "Ice!" member or a bare container under either magic, since the two
// containers differ in the magic alone.
PackResult<PackMetadata> IceV220Version::identify(ByteSpan input) const {
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
  bool program = false;
  // The scan's error is dropped, so a program without a usable member fails below with
  // MagicMismatch, as it starts with 0x601A.
  if (auto member = find_packed_prg_member(input, kIceEarlyMagic)) {
    packed = member->member_len;
    unpacked = member->unpacked_len;
    program = true;
  } else {
    auto magic = bytes_read_be_u32(input, 0);
    if (!magic) return std::unexpected(magic.error());
    if (*magic != kIceEarlyMagic && *magic != kIceMagic) return std::unexpected(PackError(MagicMismatch{0}));
    auto p = bytes_read_be_u32(input, 4);
    if (!p) return std::unexpected(p.error());
    auto u = bytes_read_be_u32(input, 8);
    if (!u) return std::unexpected(u.error());
    if (input.size() < *p) return std::unexpected(PackError(CorruptInput{4, "crunched_len exceeds blob size"}));
    packed = *p;
    unpacked = *u;
  }
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.version = "2.20";
  m.packer_metadata = IceMetadata{{'I', 'c', 'e', '!'}, packed, unpacked, 2};
  m.family = "ice";
  m.codec = "ice";
  m.input_len = input.size();
  m.is_program = program;
  return m;
}

PackResult<ByteVec> IceV220Version::depack(ByteSpan input) const { return depack_ice_v240_data_any_magic(input); }

PackResult<ByteVec> IceV220Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (auto member = find_packed_prg_member(input, kIceEarlyMagic)) {
    // The member's stated length is compared with the limit before any decoding starts.
    if (member->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{member->unpacked_len, limit}));
    return depack_ice_v240_data_any_magic(input.subspan(member->offset), limit);
  }
  return depack_ice_v240_data_any_magic(input, limit);
}

PackResult<ByteVec> IceV220Version::pack(ByteSpan input, const PackSettings& settings) const {
  if (const auto* ice = std::get_if<IceOptions>(&settings.options)) {
    if (ice->mode == PackMode::prg) {
      if (ice->picture) return picture_in_prg();
      if (auto ok = historical_fits(input, *ice, version_id()); !ok) return std::unexpected(std::move(ok.error()));
      // 2.20 uses the 2.40 program packer with its own loader and the early magic, so the member
      // is found again by the "Ice!" scan.
      return ice_prg_repair(pack_ice_prg_v240(input, ice->relocate, IcePrgLoader::v220, kIceEarlyMagic), "2_20",
                            ice->loader == LoaderFlavour::historical);
    }
    if (ice->picture) return with_early_magic(pack_ice_picture(input));
  }
  // The optimal argument is fixed to false, as 2.20 does not read that flag.
  return with_early_magic(pack_ice_v240_data(input, false, 0, 0));
}

PackResult<PackMetadata> IceV211Version::identify(ByteSpan input) const {
  return with_version(identify_ice_v211(input), version_id());
}

PackResult<ByteVec> IceV211Version::depack(ByteSpan input) const { return depack_limited(input, kIceDefaultLimit); }

// Programs, and all data of the releases other than 2.12, take the common 2.11 route. Data for
// 2.12 goes to the unpacker that knows its picture form.
PackResult<ByteVec> IceV211Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (!v212() || is_ice_early_prg(input)) return depack_ice_v211(input, limit);
  auto unpacked = bytes_read_be_u32(input, 8);
  if (!unpacked) return std::unexpected(unpacked.error());
  // The 2.12 call below takes no limit, so the plain length at offset 8 has to be tested here
  // first.
  if (*unpacked > limit) return std::unexpected(PackError(OutputTooLarge{*unpacked, limit}));
  return depack_ice_v211_picture(input, IcePictureVariant::v212);
}

// 2.13 packs as 2.11 does; 2.12 has a picture packer of its own.
PackResult<ByteVec> IceV211Version::pack(ByteSpan input, const PackSettings& settings) const {
  if (const auto* ice = std::get_if<IceOptions>(&settings.options)) {
    if (ice->mode == PackMode::prg) {
      if (ice->picture) return picture_in_prg();
      if (auto ok = historical_fits(input, *ice, version_id()); !ok) return std::unexpected(std::move(ok.error()));
      // 2.13 is repaired as 2_11; the layouts of 2_11, 2_12 and 2_13 hold the same values, so the
      // result does not depend on the name.
      return ice_prg_repair(pack_ice_prg_v211(input, ice->relocate), v212() ? "2_12" : "2_11",
                            ice->loader == LoaderFlavour::historical);
    }
    // Pictures are the one place where 2.12 packs differently from its neighbours; plain data is
    // the same for all three.
    if (ice->picture) return v212() ? pack_ice_v212_picture(input) : pack_ice_v211_picture(input);
  }
  return pack_ice_v211(input, 0);
}

PackResult<ByteVec> IceV211Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV211Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

// These releases never read the optimal flag in pack, hence RefuseOptimal with no look at the id.
PackResult<ByteVec> IceV211Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> IceV113Version::identify(ByteSpan input) const {
  return with_version(identify_ice_v113(input), version_id());
}

PackResult<ByteVec> IceV113Version::depack(ByteSpan input) const { return depack_ice_v113(input); }

PackResult<ByteVec> IceV113Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_ice_v113(input, limit);
}

// The picture flag plays no part in the 1.x streams.
PackResult<ByteVec> IceV113Version::pack(ByteSpan input, const PackSettings& settings) const {
  if (const auto* ice = std::get_if<IceOptions>(&settings.options); ice && ice->mode == PackMode::prg) {
    // The 1.0 variant packs data only, and this refusal comes before the input is examined.
    if (v10()) return std::unexpected(PackError(PackNotSupported{"ice"}));
    if (auto ok = historical_fits(input, *ice, version_id()); !ok) return std::unexpected(std::move(ok.error()));
    // The 1.13 layout has no length operand, so the repair step reads the plain length from behind
    // the packed stream.
    return ice_prg_repair(pack_ice_prg_v113(input, ice->relocate), "1_13", ice->loader == LoaderFlavour::historical);
  }
  // The flag selects the 1.0 form of the stream; the program packer passes false there, as its
  // loader expects the 1.13 form.
  return pack_ice_v113(input, v10());
}

PackResult<ByteVec> IceV113Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV113Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV113Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
