/*
 * Turns annotation records into one comment per address and supplies the decoding steps that the
 * search for system calls builds on. Code bytes become instructions, with Line-A words recognised
 * ahead of the general decoder, and each instruction is reduced to an entry saying whether it ends
 * the flow or calls a subroutine. Those entries decide how far back the window before a call site
 * reaches, and the window is then decoded again in full. A constant table describes the Line-A
 * calls, and the text helpers measure and cut comments in characters, not bytes.
 */
#include "vq/annotate/records.hpp"

#include <algorithm>
#include <array>

#include "vq/m68k/decode.hpp"

namespace vq::annotate {

// The enumerator's value is the index, so the names must stay in the order of the enum and a new
// kind needs its name added here.
std::string_view annotation_kind_name(AnnotationKind kind) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "trap_call", "trap_arg", "hw_reg", "trap_return", "gfa_library", "gfa_call", "gfa_arg", "stos_call"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view confidence_name(Confidence confidence) {
  static constexpr std::array<std::string_view, 3> kNames = {"certain", "partial", "class_only"};
  return kNames[static_cast<std::size_t>(confidence)];
}

// Records sharing an address are joined in order of arrival: "a" and then "b" give "a · b".
void add_address_comment(CommentMap& map, std::uint32_t address, std::string text) {
  auto [it, inserted] = map.try_emplace(address, std::move(text));
  if (!inserted) {
    // `try_emplace` leaves its arguments untouched when the key already exists, so `text` still
    // holds its content here despite the move above.
    it->second.append(" \u00B7 ");
    it->second.append(text);
  }
}

CommentMap comments_by_address(std::span<const Annotation> records) {
  CommentMap map;
  for (const Annotation& r : records) add_address_comment(map, r.address, r.text);
  return map;
}

// Gives the pair of call site and target. A call whose operand is none of the four forms below,
// such as one through an address register, gives nothing, because the instruction alone does not
// fix its target.
std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(const m68k::DecodedInstruction& insn) {
  if (!is_subroutine_call(insn)) return std::nullopt;
  const m68k::Operand& op = insn.operands[0].empty() ? insn.operands[1] : insn.operands[0];
  std::optional<std::uint32_t> target;
  if (const auto* a = op.get<m68k::AbsShort>()) target = a->addr;
  if (const auto* a = op.get<m68k::AbsLong>()) target = a->addr;
  if (const auto* a = op.get<m68k::PcDisp>()) target = a->addr;
  if (const auto* a = op.get<m68k::BranchTarget>()) target = a->addr;
  if (!target) return std::nullopt;
  return std::pair{insn.address, *target};
}

namespace {

// The TOS answers the words $A000 to $A00F as its Line-A graphics calls, so
// `decode_code_at` reads each as one LINEA call that falls through to the
// next instruction, as the listing shows it; on the ColdFire these words are
// MAC instructions.
std::optional<m68k::DecodedInstruction> line_a_call_at(std::span<const std::uint8_t> from, std::uint32_t address,
                                                       m68k::CpuModel cpu) {
  // The caller may cut the bytes to a single one at the end of the code, so the size is checked
  // before the opcode word is read.
  if (cpu == m68k::CpuModel::ColdFire || from.size() < 2) return std::nullopt;
  const auto word = static_cast<std::uint16_t>((from[0] << 8) | from[1]);
  if (word < 0xA000 || word > 0xA00F) return std::nullopt;
  m68k::DecodedInstruction insn;
  // The low four bits are the number of the call: $A00A gives the operand 10.
  insn.operands[0] = m68k::Immediate{static_cast<std::uint32_t>(word & 15u)};
  insn.mnemonic = "LINEA";
  insn.address = address;
  insn.bytes[0] = from[0];
  insn.bytes[1] = from[1];
  insn.length = 2;
  insn.mnemonic_class = m68k::MnemonicClass::ALine;
  insn.size = m68k::InstructionSize::none();
  insn.status = m68k::kStatusComplete;
  return insn;
}

}  // namespace

std::optional<m68k::DecodedInstruction> decode_code_at(const CodeBytes& code, std::uint32_t address) {
  if (address < code.base || address >= code.code_end) return std::nullopt;
  const std::size_t offset = address - code.base;
  // The first test keeps the unsigned subtraction in the second from wrapping round.
  if (offset > code.bytes.size() || code.bytes.size() - offset < 2) return std::nullopt;
  // The decoder sees no byte at or past `code_end`, even where `bytes` runs on. With two bytes
  // left before the end, a longer instruction cannot take its extension words from whatever
  // follows.
  const auto from = code.bytes.subspan(offset, std::min<std::size_t>(code.bytes.size() - offset, code.code_end - address));
  if (auto line_a = line_a_call_at(from, address, code.cpu)) return line_a;
  return m68k::decode_instruction(from, address, code.cpu, code.fpu);
}

WindowEntry flow_entry_of(std::uint32_t address, const std::optional<m68k::DecodedInstruction>& insn) {
  // An address that does not decode ends the flow, so nothing is taken to fall through it.
  if (!insn) return {address, true, false};
  return {address, instruction_ends_flow(*insn), is_subroutine_call(*insn)};
}

WindowEntry flow_entry_for(std::uint32_t address, const DecodeAt& decode) {
  return flow_entry_of(address, decode(address));
}

// `site` is an index into `entries`, not an address. The window runs in entry order with the site
// last, which is where callers look for the trap itself. It is all or nothing: a start of 3 and a
// site of 7 need five decoded instructions, and fewer give no window.
std::optional<std::vector<m68k::DecodedInstruction>> decode_site_window(std::span<const WindowEntry> entries,
                                                                       std::size_t site,
                                                                       std::span<const std::uint32_t> labels,
                                                                       const DecodeAt& decode) {
  if (site >= entries.size()) return std::nullopt;
  const WindowStart ws = call_window_start(entries, site, labels);
  std::vector<std::uint32_t> addresses;
  addresses.reserve(site - ws.start + 1);
  for (std::size_t i = ws.start; i <= site; ++i) addresses.push_back(entries[i].address);
  auto window = decode_call_window(addresses, decode);
  if (window.size() != addresses.size()) return std::nullopt;
  return window;
}

namespace {

constexpr LineAResult kInitResults[] = {
    {"linea_vars", "Line-A variable table pointer", LineARegister::A0, 3},
    {"font_table", "font headers table pointer", LineARegister::A1, 3},
    {"font_8x16", "8x16 font header pointer", LineARegister::A2, 3},
};
constexpr LineAResult kGetPixelResults[] = {
    {"pixel_color", "pixel color value", LineARegister::D0, 2},
};

// Lookup is by position, so the rows must run from $A000 upwards without a gap.
constexpr LineAEntry kLineA[] = {
    {0xA000, "a_init", "Init", "init Line-A variables and tables", kInitResults},
    {0xA001, "a_putpix", "Put_Pixel", "set pixel color", {}},
    {0xA002, "a_getpix", "Get_Pixel", "get pixel color", kGetPixelResults},
    {0xA003, "a_line", "Line", "draw arbitrary line", {}},
    {0xA004, "a_hline", "Horizontal_Line", "draw horizontal line", {}},
    {0xA005, "a_rect", "Filled_Rect", "draw filled rectangle", {}},
    {0xA006, "a_poly", "Filled_Polygon", "draw filled polygon", {}},
    {0xA007, "a_bitblt", "BitBLT", "bit-block transfer", {}},
    {0xA008, "a_textblt", "TextBLT", "text-block transfer", {}},
    {0xA009, "a_show_mouse", "Show_Mouse", "show mouse cursor", {}},
    {0xA00A, "a_hide_mouse", "Hide_Mouse", "hide mouse cursor", {}},
    {0xA00B, "a_transform_mouse", "Transform_Mouse", "set mouse cursor form", {}},
    {0xA00C, "a_undraw_sprite", "Undraw_Sprite", "undraw sprite", {}},
    {0xA00D, "a_draw_sprite", "Draw_Sprite", "draw sprite on screen", {}},
    {0xA00E, "a_copy_raster", "Copy_Raster", "copy raster form", {}},
    {0xA00F, "a_seed_fill", "Seed_Fill", "flood fill from seed", {}},
};

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

}  // namespace

std::span<const LineAEntry> linea_catalogue() { return kLineA; }

// The range check keeps the index within the table: $A00A becomes 10, the row of `a_hide_mouse`.
// The entry returned is static and must not be freed.
const LineAEntry* find_linea_entry(std::uint16_t opcode) {
  if (opcode < 0xA000 || opcode > 0xA00F) return nullptr;
  return &kLineA[opcode - 0xA000];
}

namespace {

// An exclusive bound: 56 characters still fit, 57 do not.
constexpr std::size_t kCommentLimit = 57;

}  // namespace

bool fits_comment(std::string_view text) {
  std::size_t chars = 0;
  for (char c : text) chars += is_utf8_continuation(c) ? 0 : 1;
  return chars < kCommentLimit;
}

// Text that fits comes back unchanged. Longer text keeps 55 characters and gains an ellipsis, so
// 60 characters become 56 and the result passes `fits_comment`.
std::string shorten_comment(std::string_view text) {
  constexpr std::size_t kLimit = kCommentLimit;
  constexpr std::size_t kKept = 55;
  std::size_t chars = 0;
  std::size_t cut = text.size();  // byte offset after the kept characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_utf8_continuation(text[i])) continue;
    // This is the first byte of the 56th character, so the cut never splits a multi-byte
    // character.
    if (chars == kKept) cut = i;
    ++chars;
  }
  if (chars < kLimit) return std::string(text);
  std::string out(text.substr(0, cut));
  out.append("\u2026");
  return out;
}

}  // namespace vq::annotate
