/*
 * Names the STOS system variables that instructions reach through A5.
 * stos_system_variable_comments decodes each listed instruction, a5_variable tests its two
 * operands, and stos_system_variable_name looks the displacement up in a constant table by binary
 * search. The result maps the instruction's offset to its comment; instructions that do not decode
 * or touch no listed variable get no entry. The table is the one place to add a variable, and its
 * order matters to the search.
 */
#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"

namespace zuviz {
namespace {

// One table row. The name is a bare word, optionally followed by a space and a remark in
// parentheses; short_form relies on that space to drop the remark.
struct SystemVariable {
  std::int16_t displacement;
  std::string_view name;
};

// The STOS system variables by their displacement from A5, ascending. Runs
// of displacements 4 bytes apart are save areas of one variable.
constexpr std::array kSystemVariables = std::to_array<SystemVariable>({
    {0x20, "anc400"},
    {0x24, "runonly"},
    {0x2E, "ada (Adaptation address)"},
    {0x32, "adm (Mouse table)"},
    {0x36, "adk (Keyboard buffer)"},
    {0x3A, "ads"},
    {0x3E, "adc (Command tail)"},
    {0x58, "waitcpt"},
    {0x5C, "timer (TIMER)"},
    {0x62, "shift"},
    {0x68, "handle"},
    {0x6C, "unewpos"},
    {0x70, "unewbank"},
    {0x74, "unewbank"},
    {0x78, "unewbank"},
    {0x7C, "unewbank"},
    {0x80, "unewbank"},
    {0x84, "unewbank"},
    {0x88, "unewbank"},
    {0x8C, "unewbank"},
    {0x90, "unewbank"},
    {0x94, "unewbank"},
    {0x98, "unewbank"},
    {0x9C, "unewbank"},
    {0xA0, "unewbank"},
    {0xA4, "unewbank"},
    {0xA8, "unewbank"},
    {0xAC, "unewbank"},
    {0xB0, "unewhi"},
    {0x106, "scankey (SCANCODE)"},
    {0x108, "datastart (DATA)"},
    {0x10C, "dataline"},
    {0x110, "datad (READ cursor)"},
    {0x116, "erroron (ON ERROR)"},
    {0x118, "onerrline"},
    {0x11C, "errornb (ERRN)"},
    {0x11E, "errorline (ERRL)"},
    {0x130, "brkinhib (BREAK)"},
    {0x136, "ancrnd (RND seed)"},
    {0x138, "ancrnd (RND seed)"},
    {0x13C, "ancrnd (RND seed)"},
    {0x140, "fixflg (FIX)"},
    {0x142, "expflg"},
    {0x144, "callreg (DREG)"},
    {0x148, "callreg (DREG)"},
    {0x14C, "callreg (DREG)"},
    {0x150, "callreg (DREG)"},
    {0x154, "callreg (DREG)"},
    {0x158, "callreg (DREG)"},
    {0x15C, "callreg (DREG)"},
    {0x160, "callreg (DREG)"},
    {0x164, "callreg (AREG)"},
    {0x168, "callreg (AREG)"},
    {0x16C, "callreg (AREG)"},
    {0x170, "callreg (AREG)"},
    {0x174, "callreg (AREG)"},
    {0x178, "callreg (AREG)"},
    {0x17C, "callreg (AREG)"},
    {0x180, "trahpile"},
    {0x184, "cursflg"},
    {0x188, "dirsize"},
    {0x18C, "mode (MODE)"},
    {0x18E, "deflog"},
    {0x192, "defback"},
    {0x196, "adback (BACK)"},
    {0x19A, "adphysic (PHYSIC)"},
    {0x19E, "adlogic (LOGIC)"},
    {0x1A4, "laad (Line-A)"},
    {0x1A8, "laintin"},
    {0x1AC, "laptsin"},
    {0x1B0, "xmax"},
    {0x1B4, "ymax"},
    {0x1B8, "colmax"},
    {0x1BC, "ink"},
    {0x1BE, "inkvdi"},
    {0x1C0, "plan0"},
    {0x1C8, "autoback (AUTOBACK)"},
    {0x1CA, "xgraph"},
    {0x1CC, "ygraph"},
    {0x1CE, "grwrite"},
    {0x1D4, "valpen"},
    {0x1D6, "valpaper"},
    {0x1DC, "volumes"},
    {0x1E0, "dbufprg"},
    {0x1E4, "lbufprg"},
    {0x1E8, "program"},
    {0x1EA, "adatabank"},
    {0x1EE, "adataprg"},
    {0x1F2, "dsource"},
    {0x1F6, "fsource"},
    {0x1FA, "hichaine"},
    {0x1FE, "lowvar"},
    {0x202, "himem (HIMEM)"},
    {0x206, "topmem"},
    {0x214, "dataprg"},
    {0x294, "fbufprg"},
    {0x298, "databank (Banks 1-16)"},
    {0x698, "fenetre"},
    {0x69A, "typecran"},
    {0x69C, "reparti"},
    {0x6DC, "mnd (Menu workspace)"},
    {0x768, "fsd (File selector)"},
    {0x784, "adext"},
    {0x788, "datext (Extension data)"},
    {0x858, "extchr"},
    {0x92C, "Debut (DebPrg)"},
    {0x930, "SPile (Saved SP)"},
    {0x934, "Table (DebPrg+$80)"},
    {0x938, "Buffer"},
    {0x93C, "Error (Error vector)"},
    {0x940, "Defloat"},
    {0x944, "LoChaine (String heap)"},
    {0x948, "ChVide (Empty string)"},
    {0x94C, "BufPar"},
    {0x950, "LiAd (OLiAd)"},
    {0x954, "LowPile (A6 stack base)"},
    {0x958, "AdStr (OAdStr)"},
    {0x95C, "intin"},
    {0x960, "contrl"},
    {0x964, "ptsin"},
    {0x968, "vdipb"},
    {0x96C, "fichiers"},
    {0x970, "dta"},
    {0x974, "buffonc"},
    {0x978, "deffonc"},
    {0x97C, "foncnom"},
    {0x980, "Work"},
    {0x984, "Dfst"},
    {0x988, "Amb"},
    {0x98C, "name1"},
    {0x990, "name2"},
    {0x994, "fsbuff"},
    {0x998, "fsname"},
    {0x99C, "AdMenu (OAdMenu)"},
    {0x9A0, "FlaGem"},
    {0x9A4, "OEnd"},
    {0x9A8, "FloLa"},
    {0x9AA, "FlgRun"},
    {0x9AC, "ZeroFl"},
    {0x9B4, "SVect (Saved vectors)"},
});

// The binary search in stos_system_variable_name needs ascending order, so a row put in the wrong
// place stops the build. Each displacement should have one row, since the search returns the first
// match.
static_assert(std::is_sorted(kSystemVariables.begin(), kSystemVariables.end(),
                             [](const SystemVariable& a, const SystemVariable& b) {
                               return a.displacement < b.displacement;
                             }));

// "timer (TIMER)" becomes "timer". A name without a space, such as "handle", stays whole, because
// find then returns npos and substr takes everything.
std::string_view short_form(std::string_view name) { return name.substr(0, name.find(' ')); }

std::optional<std::string_view> a5_variable(const vq::m68k::Operand& operand) {
  const auto* disp = operand.get<vq::m68k::AddrDisp>();
  // Just the displacement form on A5 counts; other addressing modes and other base registers give
  // no name.
  if (disp == nullptr || disp->an != 5) return std::nullopt;
  return stos_system_variable_name(disp->disp);
}

}  // namespace

// Matches exact displacements and does not round down to the variable below: 0x26 makes the search
// stop at the row for 0x2E, which differs, so there is no name. The returned view points into the
// constant table and stays valid.
std::optional<std::string_view> stos_system_variable_name(std::int16_t displacement) {
  const auto it = std::lower_bound(kSystemVariables.begin(), kSystemVariables.end(), displacement,
                                   [](const SystemVariable& v, std::int16_t d) { return v.displacement < d; });
  // The end test must come first: a displacement above the last row, such as 0x9B8, leaves no row
  // to read.
  if (it == kSystemVariables.end() || it->displacement != displacement) return std::nullopt;
  return it->name;
}

StosComments stos_system_variable_comments(std::span<const std::uint32_t> instructions,
                                           const StosDecodeContext& context) {
  StosComments comments;
  for (const std::uint32_t t : instructions) {
    const auto insn = decode_stos_context_at(context, t);
    if (!insn) continue;
    // An instruction with a single operand has it in operands[0], so it lands in `source` even if
    // the instruction writes it.
    const auto source = a5_variable(insn->operands[0]);
    const auto destination = a5_variable(insn->operands[1]);
    // Compares names, not displacements. A move from 0x70 to 0x74 stays within "unewbank" and
    // takes the single-name form below, while one from 0x5C to 0x68 reads "STOS A5: timer ->
    // handle".
    if (source && destination && *source != *destination) {
      comments[t] = fmt::format("STOS A5: {} -> {}", short_form(*source), short_form(*destination));
    } else if (source || destination) {
      // With one name there is room for the remark, so reading 0x5C gives "STOS A5: timer
      // (TIMER)". If both operands are named here, the names are equal and either will do.
      comments[t] = fmt::format("STOS A5: {}", source ? *source : *destination);
    }
  }
  return comments;
}

}  // namespace zuviz
