/*
 * Builds one table of GEMDOS, BIOS and XBIOS calls on first use and answers questions about it.
 * Lookups pick the part for a trap and scan it for the function number. Other helpers turn
 * parameter positions into stack offsets and back, and put names to argument values.
 */
#include "vq/tos/os_calls.hpp"

#include <array>

#include "catalogue_rows.hpp"

namespace vq::tos {
namespace {

class Catalogue {
 public:
  // The order of the three adders fixes the slices below. Only row counts are kept while the table
  // grows; the spans are taken after the last row is in.
  Catalogue() {
    rows::add_gemdos_calls(rows_);
    const std::size_t gemdos = rows_.calls().size();
    rows::add_bios_calls(rows_);
    const std::size_t bios = rows_.calls().size() - gemdos;
    rows::add_xbios_calls(rows_);
    all_ = rows_.calls();
    gemdos_ = all_.first(gemdos);
    bios_ = all_.subspan(gemdos, bios);
    xbios_ = all_.subspan(gemdos + bios);
  }

  std::span<const OsCall> all() const { return all_; }
  std::span<const OsCall> for_trap(std::uint8_t trap) const {
    if (trap == 1) return gemdos_;
    if (trap == 13) return bios_;
    // Any trap other than 1 and 13 gets the XBIOS rows, so callers should pass 14 for them.
    return xbios_;
  }

 private:
  rows::CatalogueBuilder rows_;
  std::span<const OsCall> all_, gemdos_, bios_, xbios_;
};

const Catalogue& catalogue() {
  static const Catalogue instance;
  return instance;
}

std::uint16_t stack_size(ParamKind kind) { return kind == ParamKind::Word ? 2 : 4; }

}  // namespace

const OsCall* find_os_call(std::uint8_t trap, std::uint16_t function) {
  for (const OsCall& call : catalogue().for_trap(trap)) {
    if (call.function == function) return &call;
  }
  return nullptr;
}

std::span<const OsCall> os_calls() { return catalogue().all(); }

std::optional<std::uint16_t> param_stack_offset(const OsCall& call, std::size_t index) {
  if (index >= call.params.size()) return std::nullopt;
  // The function number takes the first two bytes. For Fread, buf lies at 2 + 2 + 4 = 8.
  std::uint16_t offset = 2;
  for (std::size_t i = 0; i < index; ++i) offset += stack_size(call.params[i].kind);
  return offset;
}

std::optional<std::pair<std::size_t, const OsCallParam*>> param_at_stack_offset(
    const OsCall& call, std::uint16_t offset) {
  std::uint32_t at = 2;
  for (std::size_t i = 0; i < call.params.size(); ++i) {
    if (at == offset) return std::pair{i, &call.params[i]};
    // The offset points inside a parameter or at the function number; offset 6 in Fread, within
    // count, names nothing.
    if (at > offset) return std::nullopt;
    at += stack_size(call.params[i].kind);
  }
  return std::nullopt;
}

std::optional<std::string_view> value_name(const ValueTable& table, std::int32_t value) {
  for (const NamedValue& entry : table.values) {
    if (entry.value == value) return entry.name;
  }
  return std::nullopt;
}

std::int32_t flag_names(const ValueTable& table, std::int32_t value,
                        std::vector<std::string_view>& names) {
  const auto bits = static_cast<std::uint32_t>(value);
  std::uint32_t rest = bits;
  for (const NamedValue& entry : table.values) {
    const auto mask = static_cast<std::uint32_t>(entry.value);
    // Tests the full value, not the rest, so overlapping entries are all named. With entries 1, 2
    // and 3, value 7 yields three names and leaves 4. A zero entry would match everything.
    if (mask != 0 && (bits & mask) == mask) {
      names.push_back(entry.name);
      rest &= ~mask;
    }
  }
  return static_cast<std::int32_t>(rest);
}

std::span<const ValueTable* const> os_value_tables() {
  static constexpr std::array<const ValueTable*, 24> kTables = {
      &kBiosDevice,      &kBuffoperFlags,     &kDevconnectClock,  &kDevconnectDest,
      &kDevconnectPrescale, &kDevconnectSource, &kDspTristate,    &kFalconMonitor,
      &kFalconSoundMode, &kFileAttr,          &kFopenMode,        &kGpioMode,
      &kKbshiftMode,     &kMallocSize,        &kPexecMode,        &kRez,
      &kRwabsFlag,       &kSeekMode,          &kSndstatusCmd,     &kSoundBufferRegion,
      &kSoundIntCause,   &kSoundIntSource,    &kSoundcmdMode,     &kSuperMode,
  };
  return kTables;
}

std::optional<TrapRegisterReads> trap_register_reads(std::uint8_t trap) {
  switch (trap) {
    case 1:
    case 13:
    case 14:
      return TrapRegisterReads{};
    case 2:
      // GEM takes its arguments in d0 and d1, not on the stack.
      return TrapRegisterReads{.data = 0b11, .address = 0};
    default:
      return std::nullopt;
  }
}

}  // namespace vq::tos
