#include "labels/vector_names.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/hw_registers.hpp"
#include "vq/base/ascii.hpp"
#include "vq/hw/registers.hpp"

namespace zuviz {
namespace {

namespace hw = vq::hw;

struct VectorNames {
  std::string_view table_name;
  std::string_view saved;    // empty: the generic saved-value name
  std::string_view handler;
};

// The vectors whose labels read better than their table names. Both MFP
// timer records (ST and TT) share their names.
constexpr std::array kVectorNames = {
    VectorNames{"vbl", "OLD_VBL", "VBL_HANDLER"},
    VectorNames{"hbl", "OLD_HBL", "HBL_HANDLER"},
    VectorNames{"trace", "OLD_TRACE", "TRACE_HANDLER"},
    VectorNames{"timer_a", "OLD_TIMER_A", "TIMER_A_HANDLER"},
    VectorNames{"timer_b", "OLD_TIMER_B", "TIMER_B_HANDLER"},
    VectorNames{"timer_c", "OLD_TIMER_C", "TIMER_C_HANDLER"},
    VectorNames{"timer_d", "OLD_TIMER_D", "TIMER_D_HANDLER"},
    VectorNames{"fdc_hdc", "OLD_FDC_HDC", "FDC_HDC_HANDLER"},
    VectorNames{"swv_vec", "OLD_SWV_VEC", "SWV_VEC_HANDLER"},
    VectorNames{"chk_trap", "OLD_CHK", "CHK_HANDLER"},
    VectorNames{"etv_term", "OLD_ETV_TERM", "ETV_TERM_HANDLER"},
    VectorNames{"hdv_boot", "OLD_HDV_BOOT", "HDV_BOOT_HANDLER"},
    VectorNames{"bus_error", "OLD_BUS_ERROR", "BUS_ERROR_HANDLER"},
    VectorNames{"line_a", "OLD_LINEA", "LINEA_HANDLER"},
    VectorNames{"line_f", "OLD_LINEF", "LINEF_HANDLER"},
    VectorNames{"etv_timer", "OLD_ETV_TIMER", "ETV_TIMER_HANDLER"},
    VectorNames{"resvector", "OLD_RESVECTOR", "RESVECTOR_HANDLER"},
    VectorNames{"etv_critic", "OLD_ETV_CRITIC", "ETV_CRITIC_HANDLER"},
    VectorNames{"zero_divide", "OLD_ZERO_DIV", "ZERO_DIV_HANDLER"},
    VectorNames{"trapv", "OLD_TRAPV", "TRAPV_HANDLER"},
    VectorNames{"illegal_instruction", "OLD_ILLEGAL_INSN", "ILLEGAL_INSN_HANDLER"},
    VectorNames{"address_error", "OLD_ADDR_ERROR", "ADDR_ERROR_HANDLER"},
    VectorNames{"keyboard_midi", "OLD_IKBD", "IKBD_HANDLER"},
    VectorNames{"centronics_busy", "OLD_CENTRONICS_BUSY", "CENTRONICS_BUSY_HANDLER"},
    VectorNames{"monochrome_detect", "OLD_MONO_DETECT", "MONO_DETECT_HANDLER"},
    VectorNames{"privilege_violation", "OLD_PRIVILEGE", "PRIVILEGE_HANDLER"},
    VectorNames{"_hz_200", "OLD_HZ_200", "HZ_200_HANDLER"},
    VectorNames{"_vbl_list", "", "VBL_ROUTINE"},
    VectorNames{"_vblqueue", "", "VBL_ROUTINE"},
};

const VectorNames* own_names(std::string_view table_name) {
  for (const VectorNames& v : kVectorNames) {
    if (v.table_name == table_name) return &v;
  }
  return nullptr;
}

const hw::HwRegister* record_at(std::uint32_t address) {
  if (const auto* r = hw::find_hw_register_folded(address, hw::MachineFilter::Any)) return r;
  return hw::find_hw_register(address, hw::MachineFilter::Any);
}

bool names_a_vector_slot(std::string_view name) {
  return name.ends_with("_vec") || name.ends_with("_vector");
}

}  // namespace

std::optional<std::string> old_vector_label(std::uint32_t address) {
  const std::uint32_t a = sign_extend_short_address(address);
  const hw::HwRegister* record = record_at(a);
  if (record == nullptr) {
    if (is_vector_address(a)) return fmt::format("OLD_VEC_{:03X}", a);
    return std::nullopt;
  }
  if (const VectorNames* own = own_names(record->name); own != nullptr && !own->saved.empty()) {
    return std::string(own->saved);
  }
  const std::string upper = vq::ascii_uppercase(record->name);
  std::string_view stem = upper;
  if (stem.ends_with("_VEC")) {
    stem.remove_suffix(4);
  } else if (stem.ends_with("_VECTOR")) {
    stem.remove_suffix(7);
  }
  return fmt::format("OLD_{}", stem);
}

std::optional<std::string> handler_label(std::uint32_t address) {
  const hw::HwRegister* record = record_at(sign_extend_short_address(address));
  if (record == nullptr) return std::nullopt;
  if (const VectorNames* own = own_names(record->name)) return std::string(own->handler);
  if (names_a_vector_slot(record->name) || record->kind == hw::HwKind::Vector ||
      record->content == hw::HwContent::Handler) {
    return fmt::format("{}_HANDLER", vq::ascii_uppercase(record->name));
  }
  return std::nullopt;
}

}  // namespace zuviz
