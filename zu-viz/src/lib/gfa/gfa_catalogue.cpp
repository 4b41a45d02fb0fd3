/*
 * Identifies GFA-BASIC run-time routines by their opening bytes, turns A4 displacements into slot
 * texts, and decides whether a catalogue name fits the code a call reaches. That decision weighs
 * evidence in a fixed order: the target's address, the known instruction starts, the program's own
 * symbol and, only where no symbol exists, a library signature. Both sides of a name comparison
 * must be normalised; the caller does it for the expected name and gfa_routine_names_match for the
 * candidate. The tables are constant and no state is kept, so the functions can be called in any
 * order.
 */
#include "gfa/gfa_catalogue.hpp"

#include <algorithm>

#include "crt/lib_signatures.hpp"
#include "core/text_fields.hpp"

namespace zuviz {
namespace {

// The openings were taken from small programs compiled for the purpose
// ("A%=1", the statement, "END"); each sample keeps that source and its
// SHA-256 digest so the fingerprint can be traced back to it.
constexpr std::array<GfaRoutineSample, 3> kSamples = {{
    {"HIDEM", "_gfa_hidem", "HIDEM (hide mouse cursor)", "A%=1\r\nHIDEM\r\nEND\r\n",
     "1a5caf2652b5535e3d79c4521c983e2833a7ecef029a48ad603979fdf92727e0", 3,
     {0x50, 0xEC, 0x02, 0x27, 0x4A, 0xEC, 0x02, 0x26, 0x66, 0x0A, 0x48, 0xE7, 0xE0, 0xE0, 0xA0, 0x0A,
      0x4C, 0xDF, 0x07, 0x07, 0x4E, 0x75, 0xA0, 0x0A, 0x50, 0xEC, 0x02, 0x26, 0x4E, 0x75, 0x51, 0xEC},
     -164},
    {"A%=MOUSEK", "_gfa_mousek", "MOUSEK (read mouse button state)", "A%=1\r\nA%=MOUSEK\r\nEND\r\n",
     "f98423ae120923c9221bbcaf16ab901976716575dca1f6a6e6a05d96296874a6", 3,
     {0x61, 0x34, 0x30, 0x2C, 0x06, 0x0E, 0x48, 0xC0, 0x4E, 0x75, 0x61, 0x2A, 0x70, 0x00, 0x30, 0x2C,
      0x07, 0x10, 0x90, 0x6C, 0x0B, 0x34, 0x4E, 0x75, 0x61, 0x1C, 0x70, 0x00, 0x72, 0x00, 0x74, 0x00},
     -350},
    {"SHOWM", "_gfa_showm", "SHOWM (show mouse cursor)", "A%=1\r\nSHOWM\r\nEND\r\n",
     "c829318bda1fa6dcfed643f8c57e0112ce04fcfa37252b8499c4c8020ce80745", 3,
     {0x51, 0xEC, 0x02, 0x27, 0x60, 0x0C, 0x4A, 0x2C, 0x02, 0x27, 0x66, 0x1E, 0x4A, 0x2C, 0x02, 0x26,
      0x67, 0x18, 0x48, 0xE7, 0xE0, 0xE0, 0x41, 0xFA, 0x00, 0x14, 0x23, 0xC8, 0x87, 0x65, 0x43, 0x21},
     -134},
}};

// Blanks around and every leading "_" removed, ASCII lower-cased.
std::string normalised_routine_name(std::string_view name) {
  // Blanks go first, or they would hide the underscores behind them: " _GFA_HIDEM " becomes
  // "gfa_hidem".
  name = trim_white(name);
  while (name.starts_with('_')) name.remove_prefix(1);
  return ascii_lowered(std::string(name));
}

}  // namespace

// The span, like the pointer from match_gfa_routine_prefix, refers to a static table and stays
// valid for the whole run.
std::span<const GfaRoutineSample> gfa_routine_samples() { return kSamples; }

const GfaRoutineSample* match_gfa_routine_prefix(std::span<const std::uint8_t> code) {
  // std::equal gets no end for the code, so this length check is what keeps it from reading past a
  // short span.
  if (code.size() < kGfaOpeningSize) return nullptr;
  for (const auto& sample : kSamples) {
    if (std::equal(sample.opening.begin(), sample.opening.end(), code.begin())) return &sample;
  }
  return nullptr;
}

std::string_view gfa_a4_slot_text(std::int16_t displacement) {
  // An entry's position is its displacement divided by 4, so removing or inserting one would shift
  // the text of every slot behind it.
  static constexpr std::array<std::string_view, 48> kSlots = {
      "sys_base (base)",
      "str_heap (string heap)",
      "heap_limit (heap limit)",
      "data_ptr (READ/DATA pointer)",
      "err_handler (error vector)",
      "on_err_vector (ON ERROR GOTO)",
      "timer_vector (EVERY/AFTER timer)",
      "vdi_handle (VDI workstation handle)",
      "aes_pb_ptr (AES parameter block)",
      "screen_logic (logic screen base)",
      "screen_physic (physic screen base)",
      "rnd_seed (random seed)",
      "io_table (file / channel table)",
      "math_buf (math scratch buffer)",
      "float_acc (float accumulator)",
      "screen_width (screen width in pixels)",
      "screen_height (screen height in pixels)",
      "num_colors (screen color count / planes)",
      "char_width (system font character width)",
      "char_height (system font character height)",
      "mouse_x (current mouse X coordinate)",
      "mouse_y (current mouse Y coordinate)",
      "mouse_k (current mouse button mask)",
      "vdi_contrl (VDI contrl array pointer)",
      "vdi_intin (VDI intin array pointer)",
      "vdi_ptsin (VDI ptsin array pointer)",
      "vdi_intout (VDI intout array pointer)",
      "vdi_ptsout (VDI ptsout array pointer)",
      "aes_control (AES control array pointer)",
      "aes_global (AES global array pointer)",
      "aes_intin (AES intin array pointer)",
      "aes_intout (AES intout array pointer)",
      "aes_addrin (AES addrin array pointer)",
      "aes_addrout (AES addrout array pointer)",
      "",
      "gem_event_buf (GEM event buffer pointer)",
      "rsrc_tree_ptr (RSRC loaded tree base)",
      "active_window (currently active window handle)",
      "clip_x1 (graphics clipping rect X1)",
      "clip_y1 (graphics clipping rect Y1)",
      "clip_x2 (graphics clipping rect X2)",
      "clip_y2 (graphics clipping rect Y2)",
      "",
      "fill_color (current fill interior color)",
      "line_color (current line drawing color)",
      "text_color (current text rendering color)",
      "line_width (current polyline line width)",
      "line_style (current line drawing style)",
  };
  // Rotating the 16-bit value right by two keeps the low bits: any set one
  // (an unaligned slot) or the sign lands in the top bits, beyond the table.
  const auto u = static_cast<std::uint16_t>(displacement);
  // Displacement 12 gives slot 3, the data_ptr entry. 14 gives 0x8003 and -4 gives 0x3FFF, both
  // beyond the last index 47, so one comparison rejects unaligned and negative values.
  const auto slot = static_cast<std::uint16_t>((u >> 2) | (u << 14));
  return slot < kSlots.size() ? kSlots[slot] : std::string_view{};
}

bool gfa_routine_names_match(std::string_view expected, std::string_view candidate) {
  const std::string c = normalised_routine_name(candidate);
  if (c == expected) return true;
  // The length test comes first because it makes the index valid. The "_" is required so that
  // "gfa_mallocx" does not pass for "gfa_malloc". The rule works one way: a candidate shorter than
  // the expected name fails.
  return c.size() > expected.size() && c.starts_with(expected) && c[expected.size()] == '_';
}

bool gfa_call_target_is_named(std::string_view name, std::optional<std::uint32_t> target,
                              const GfaCallTargetContext& context) {
  // 68000 instructions lie at even addresses, so an odd target is refused, and as this precedes
  // the range test, that holds outside the text too.
  if (!target || (*target & 1u) != 0) return false;
  const std::uint32_t t = *target;
  if (t < context.text_start || t >= context.text_end) return true;
  // Without a set of instruction starts, every target inside the text is refused.
  if (context.instruction_starts == nullptr || !context.instruction_starts->contains(t)) {
    return false;
  }
  const std::string expected = normalised_routine_name(name);
  if (context.symbols != nullptr) {
    if (const auto it = context.symbols->find(t); it != context.symbols->end()) {
      // A symbol settles the matter: if it names something else, the answer is false and the
      // signatures are not asked.
      return gfa_routine_names_match(expected, it->second);
    }
  }
  // The range test above ensures that this subtraction cannot wrap. The bytes in text may still
  // end before text_end, hence the check before subspan.
  const std::uint64_t offset = t - context.text_start;
  if (offset < context.text.size()) {
    const auto* signature = match_library_signature(context.text.subspan(offset), false, true);
    if (signature != nullptr) return gfa_routine_names_match(expected, signature->name);
  }
  // Nothing identified the code at the target, so the catalogue name is not used.
  return false;
}

}  // namespace zuviz
