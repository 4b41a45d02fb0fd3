/*
 * Looks up GEM call names by opcode, with the AES and the VDI each in a constant table of its own.
 * The two public lookups hand their table to one shared linear search and pass its answer on
 * unchanged. The other two functions expose the whole tables for callers that want to walk them.
 * Nothing here is ever written after compilation, so there is no set-up step and no required order
 * of calls.
 */
#include "vq/tos/gem_names.hpp"

#include <array>

namespace vq::tos {
namespace {

// In the order of the AES bindings' own table; opcodes are unique, though
// not ascending everywhere (objc_draw, form_error and form_center stand
// out of numeric order).
constexpr std::array<GemCallName, 81> kAesNames = {{
    {"appl_init", 10},      {"appl_read", 11},      {"appl_write", 12},
    {"appl_find", 13},      {"appl_tplay", 14},     {"appl_trecord", 15},
    {"appl_search", 18},    {"appl_exit", 19},      {"evnt_keybd", 20},
    {"evnt_button", 21},    {"evnt_mouse", 22},     {"evnt_mesag", 23},
    {"evnt_timer", 24},     {"evnt_multi", 25},     {"evnt_dclick", 26},
    {"menu_bar", 30},       {"menu_icheck", 31},    {"menu_ienable", 32},
    {"menu_tnormal", 33},   {"menu_text", 34},      {"menu_register", 35},
    {"menu_popup", 36},     {"menu_attach", 37},    {"menu_istart", 38},
    {"menu_settings", 39},  {"objc_draw", 42},      {"objc_add", 40},
    {"objc_delete", 41},    {"objc_find", 43},      {"objc_offset", 44},
    {"objc_order", 45},     {"objc_edit", 46},      {"objc_change", 47},
    {"objc_sysvar", 48},    {"form_do", 50},        {"form_dial", 51},
    {"form_alert", 52},     {"form_center", 54},    {"form_error", 53},
    {"form_keybd", 55},     {"form_button", 56},    {"graf_rubberbox", 70},
    {"graf_dragbox", 71},   {"graf_movebox", 72},   {"graf_growbox", 73},
    {"graf_shrinkbox", 74}, {"graf_watchbox", 75},  {"graf_slidebox", 76},
    {"graf_handle", 77},    {"graf_mouse", 78},     {"graf_mkstate", 79},
    {"scrp_read", 80},      {"scrp_write", 81},     {"scrp_clear", 82},
    {"fsel_input", 90},     {"fsel_exinput", 91},   {"wind_create", 100},
    {"wind_open", 101},     {"wind_close", 102},    {"wind_delete", 103},
    {"wind_get", 104},      {"wind_set", 105},      {"wind_find", 106},
    {"wind_update", 107},   {"wind_calc", 108},     {"wind_new", 109},
    {"rsrc_load", 110},     {"rsrc_free", 111},     {"rsrc_gaddr", 112},
    {"rsrc_saddr", 113},    {"rsrc_obfix", 114},    {"rsrc_rcfix", 115},
    {"shel_read", 120},     {"shel_write", 121},    {"shel_get", 122},
    {"shel_put", 123},      {"shel_find", 124},     {"shel_envrn", 125},
    {"shel_rdef", 126},     {"shel_wdef", 127},     {"appl_getinfo", 130},
}};

// The GEM VDI functions of the bindings; the escapes (opcode 5) and the GDOS
// extensions above 131 have no name here.
constexpr std::array<GemCallName, 64> kVdiNames = {{
    {"v_opnwk", 1},           {"v_clswk", 2},           {"v_clrwk", 3},
    {"v_updwk", 4},           {"v_pline", 6},           {"v_pmarker", 7},
    {"v_gtext", 8},           {"v_fillarea", 9},        {"v_cellarray", 10},
    {"vst_height", 12},       {"vst_rotation", 13},     {"vs_color", 14},
    {"vsl_type", 15},         {"vsl_width", 16},        {"vsl_color", 17},
    {"vsm_type", 18},         {"vsm_height", 19},       {"vsm_color", 20},
    {"vst_font", 21},         {"vst_color", 22},        {"vsf_interior", 23},
    {"vsf_style", 24},        {"vsf_color", 25},        {"vq_color", 26},
    {"vq_cellarray", 27},     {"vswr_mode", 32},        {"vsin_mode", 33},
    {"vql_attributes", 35},   {"vqm_attributes", 36},   {"vqf_attributes", 37},
    {"vqt_attributes", 38},   {"vst_alignment", 39},    {"v_opnvwk", 100},
    {"v_clsvwk", 101},        {"vq_extnd", 102},        {"v_contourfill", 103},
    {"vsf_perimeter", 104},   {"v_get_pixel", 105},     {"vst_effects", 106},
    {"vst_point", 107},       {"vsl_ends", 108},        {"vro_cpyfm", 109},
    {"vr_trnfm", 110},        {"vsc_form", 111},        {"vsf_udpat", 112},
    {"vsl_udsty", 113},       {"vr_recfl", 114},        {"vqin_mode", 115},
    {"vqt_extent", 116},      {"vqt_width", 117},       {"vex_timv", 118},
    {"vst_load_fonts", 119},  {"vst_unload_fonts", 120}, {"vrt_cpyfm", 121},
    {"v_show_c", 122},        {"v_hide_c", 123},        {"vq_mouse", 124},
    {"vex_butv", 125},        {"vex_motv", 126},        {"vex_curv", 127},
    {"vq_key_s", 128},        {"vs_clip", 129},         {"vqt_name", 130},
    {"vqt_fontinfo", 131},
}};

// Scans from the front and returns a copy of the first entry whose opcode matches. A binary search
// would not do for the AES table: objc_draw (42) stands before objc_add (40), so the opcodes do
// not ascend throughout. The scan also keeps working when a row is added at any place.
std::optional<GemCallName> find_opcode(std::span<const GemCallName> table,
                                       std::uint16_t opcode) {
  for (const GemCallName& entry : table) {
    if (entry.opcode == opcode) return entry;
  }
  // Reached for gaps as well as for numbers past the end. VDI opcode 5, for instance, falls
  // between v_updwk (4) and v_pline (6) and gives no name.
  return std::nullopt;
}

}  // namespace

// The opcode alone does not tell the two interfaces apart: 100 is wind_create here but v_opnvwk in
// the VDI table. The caller must already know which one is being called.
std::optional<GemCallName> aes_call_name(std::uint16_t opcode) {
  return find_opcode(kAesNames, opcode);
}

// An empty result means that the table has no name for the opcode, not that the call is invalid;
// the escapes are real calls and still end up here.
std::optional<GemCallName> vdi_call_name(std::uint16_t opcode) {
  return find_opcode(kVdiNames, opcode);
}

// The span views a table with static storage, so it stays valid for the whole run. Its order is
// table order, not numeric order.
std::span<const GemCallName> aes_call_names() { return kAesNames; }
// These entries do ascend by opcode, but with gaps, so an index into the span is not an opcode.
std::span<const GemCallName> vdi_call_names() { return kVdiNames; }

}  // namespace vq::tos
