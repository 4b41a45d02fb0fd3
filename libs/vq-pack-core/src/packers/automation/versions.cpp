/*
 * Connects the Automation codecs to the version interface: detection, metadata, option checks and
 * the choice between data and program form. The LSD versions share one class and differ by version
 * and release text, while 5.01 has its own class and borrows the ICE 2.40 packer, renaming the
 * result. Packing checks the options first, builds the container and then, for programs, adds a
 * loader. Both unpack entries go through depack_entry, and both pack_with_settings go through a
 * shared settings check that calls back into pack.
 */
#include "packers/automation/versions.hpp"

#include "packers/codec_support.hpp"
#include "packers/historical_guard.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

// Fills in only what does not depend on the form; identify adds the lengths and the program flag.
PackMetadata automation_metadata(std::string_view version, std::uint64_t input_len) {
  PackMetadata m;
  m.version = std::string(version);
  m.family = "automation";
  m.codec = "automation";
  m.input_len = input_len;
  return m;
}

// Packs for one LSD release. In program mode the whole file, header included, becomes the
// container's content, and the same file then guides the layout of the stub.
PackResult<ByteVec> pack_lsd_release(ByteSpan input, const PackSettings& settings, std::string_view release) {
  bool prg = false;
  std::uint8_t level = 0;
  LoaderFlavour loader = LoaderFlavour::corrected;
  if (const auto* o = std::get_if<AutomationOptions>(&settings.options)) {
    prg = o->mode == PackMode::prg;
    level = o->level;
    loader = o->loader;
    // automation_level_window would quietly clamp a higher level, so it is refused here. Level 0
    // passes and means the default window.
    if (level > 10) return std::unexpected(PackError(InvalidOptions{"automation", "compression level is outside F1..F10"}));
  } else if (!std::holds_alternative<NoOptions>(settings.options)) {
    return std::unexpected(PackError(InvalidOptions{"automation", "expected Automation options"}));
  } else {
    // Without Automation options the mode comes from the general settings, with the default level
    // and the corrected loader.
    prg = pack_options_prg_mode(settings);
  }
  // Tested before packing, so a wrong input fails without the cost of a match search.
  if (prg && (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A)) {
    return std::unexpected(PackError(InvalidOptions{"automation", "PRG pack requires a GEMDOS executable input"}));
  }
  const std::uint32_t window = automation_level_window(level);
  auto container =
      settings.optimal ? pack_automation_v251_optimal(input, window) : pack_automation_v251(input, window);
  if (!container || !prg) return container;
  return automation_prg_repair(input, *container, release, loader);
}

// Overwrites in place: the four bytes at that position must already exist.
void write_au5_magic(ByteVec& packed, std::uint64_t at) {
  static constexpr std::uint8_t kAu5[] = {'A', 'U', '5', '!'};
  std::copy(std::begin(kAu5), std::end(kAu5), packed.begin() + static_cast<std::ptrdiff_t>(at));
}

// The ICE 2.40 program, its member renamed. The historical form keeps the
// 2.40 loader; the corrected form is the 2.31 program with ICE's corrected
// loader put in, so its relocation stream must be sound first.
PackResult<ByteVec> pack_au5_program(ByteSpan input, LoaderFlavour loader) {
  if (loader == LoaderFlavour::historical) {
    // The historical loader is Pack-Ice 2.40's.
    if (auto fits = refuse_layout_for_historical(
            input, "Automation 5.01", {.first_offset_as_longword = true, .routine_behind_bss = true});
        !fits) {
      return std::unexpected(std::move(fits.error()));
    }
  }
  // Called on the spot so that an early error return lands in packed and not in the outer
  // function.
  PackResult<ByteVec> packed = [&]() -> PackResult<ByteVec> {
    if (loader == LoaderFlavour::historical) return pack_ice_prg_v240(input, true, IcePrgLoader::v240, kIceMagic);
    if (auto ok = check_prg_relocations(input); !ok) return std::unexpected(ok.error());
    return ice_prg_repair(pack_ice_prg_v240(input, true, IcePrgLoader::v231, kIceMagic), "2_31", false);
  }();
  if (!packed) return packed;
  // The member is found by its ICE magic, so the renaming has to be the last step.
  VQ_PACK_TRY(member, find_packed_prg_member(*packed, kIceMagic));
  write_au5_magic(*packed, member.offset);
  return packed;
}

}  // namespace

// Returns one hit at most, with the first match winning: AU5 data, AU5 program, LSD data, then LSD
// programs. Each hit carries the member's offset, 0 for data.
std::vector<DetectHit> detect_automation(ByteSpan input) {
  const auto word = [&](std::uint64_t at) { return bytes_read_be_u32(input, at); };
  const auto magic = word(0);
  if (magic && *magic == kAu5Magic && word(4) && word(8) && input.size() >= *word(4)) {
    return {DetectHit{"automation", "5.01", 0, 0}};
  }
  if (auto m = find_packed_prg_member(input, kAu5Magic)) return {DetectHit{"automation", "5.01", m->offset, 0}};
  // Applies the same limits as the header parser: at least 8 for the length, and the whole
  // container present. Bare data holds no loader to tell releases apart, so it is always reported
  // as 2.51.
  if (magic && *magic == kLsdMagic && word(8) && *word(8) > 7 && input.size() >= std::uint64_t{*word(8)} + 4) {
    return {DetectHit{"automation", "2.51", 0, 0}};
  }
  if (auto m = automation_prg_find_loader(input, "2_51")) return {DetectHit{"automation", "2.51", m->start, 0}};
  if (auto m = automation_prg_find_loader(input, "2_3")) return {DetectHit{"automation", "2.3", m->start, 0}};
  return {};
}

// Tries the data form, then a program with this version's own loaders; another release's program
// is an error here.
PackResult<PackMetadata> AutomationLsdVersion::identify(ByteSpan input) const {
  PackMetadata m = automation_metadata(version_id(), input.size());
  std::uint64_t start = 0;
  ByteSpan member = input;
  if (!is_automation_lsd_data(input)) {
    auto found = automation_prg_find_loader(input, release());
    if (!found) return std::unexpected(found.error());
    start = found->start;
    member = input.subspan(found->start, found->end - found->start);
    m.is_program = true;
  }
  auto header = parse_automation_lsd_header(member);
  if (!header) return std::unexpected(header.error());
  // Reports the stream alone, without the two length words that the field counts. The parser has
  // refused values below 8, so this cannot wrap.
  m.packed_len = header->packed_len - 8;
  m.unpacked_len = header->unpacked_len;
  // Counts everything before the stream. With the 816-byte loader the member starts at 844, which
  // gives 856.
  m.header_len = start + 12;
  return m;
}

PackResult<ByteVec> AutomationLsdVersion::depack(ByteSpan input) const {
  return depack_limited(input, kAutomationDefaultLimit);
}

PackResult<ByteVec> AutomationLsdVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  // Any release text other than "2_3" takes the 2.51 path.
  return release() == "2_3" ? depack_automation_v23(input, limit) : depack_automation_v251(input, limit);
}

PackResult<ByteVec> AutomationLsdVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (version_id() != "2.4") return pack_lsd_release(input, settings, release());
  // 2.4 packs data only, at F9 unless its own options name a level.
  const PackError refused = PackNotSupported{"automation@2.4"};
  // Mode can be set in the general settings or in the Automation options, so it is refused in both
  // places.
  if (pack_options_prg_mode(settings)) return std::unexpected(refused);
  PackSettings adjusted = settings;
  if (auto* o = std::get_if<AutomationOptions>(&adjusted.options)) {
    if (o->mode == PackMode::prg) return std::unexpected(refused);
    // Without this, level 0 would become level 8 further down, with a window of 2048 and not 4096.
    if (o->level == 0) o->level = 9;
  } else {
    // Replaces options of any other kind, so pack_lsd_release does not reject them for this
    // version.
    adjusted.options = AutomationOptions{.mode = PackMode::data, .level = 9};
  }
  // In data mode the release is never used, since it only selects a loader.
  return pack_lsd_release(input, adjusted, "2_51");
}

PackResult<ByteVec> AutomationLsdVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> AutomationLsdVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> AutomationLsdVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  // The callback goes to pack and not back to this method, which would recurse.
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> AutomationV501Version::identify(ByteSpan input) const {
  PackMetadata m = automation_metadata(version_id(), input.size());
  if (auto header = parse_automation_au5_header(input)) {
    // Taken as stored, with nothing subtracted, unlike the LSD form.
    m.packed_len = header->crunched_len;
    m.unpacked_len = header->unpacked_len;
    m.header_len = 12;
    return m;
  }
  // The data header did not parse, so the input can only be a program; the error reported is the
  // one from this search.
  auto member = find_packed_prg_member(input, kAu5Magic);
  if (!member) return std::unexpected(member.error());
  m.packed_len = member->member_len;
  m.unpacked_len = member->unpacked_len;
  m.header_len = member->offset + 12;
  m.is_program = true;
  return m;
}

PackResult<ByteVec> AutomationV501Version::depack(ByteSpan input) const { return depack_automation_v501(input); }

PackResult<ByteVec> AutomationV501Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_automation_v501(input, limit);
}

// The level of the options plays no part here, and options of another family
// only tell the mode.
PackResult<ByteVec> AutomationV501Version::pack(ByteSpan input, const PackSettings& settings) const {
  bool prg = false;
  LoaderFlavour loader = LoaderFlavour::corrected;
  if (const auto* o = std::get_if<AutomationOptions>(&settings.options)) {
    prg = o->mode == PackMode::prg;
    loader = o->loader;
  } else {
    prg = pack_options_prg_mode(settings);
  }
  if (prg) {
    if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) {
      return std::unexpected(PackError(InvalidOptions{"automation", "PRG pack requires a GEMDOS executable input"}));
    }
    return pack_au5_program(input, loader);
  }
  // Only the optimal flag of the settings reaches the ICE packer in data mode.
  auto packed = pack_ice_v240_data(input, settings.optimal, 0, 0);
  if (!packed) return packed;
  // The rename writes four bytes, so a shorter result must be stopped first.
  if (packed->size() < 4) return corrupt(0, "ICE 2.40 container shorter than its magic");
  write_au5_magic(*packed, 0);
  return packed;
}

PackResult<ByteVec> AutomationV501Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<ByteVec> AutomationV501Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> AutomationV501Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

}  // namespace vq::pack
