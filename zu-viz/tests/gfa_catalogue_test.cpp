/*
 * Checks the GFA routine catalogue by its answers alone: the opening-byte matcher, the lookup of
 * descriptions by name, the two slot tables reached by A4 and A6 displacements, the name
 * comparison and the call target check. The expected contents stand here as a second listing,
 * partly as prose-like strings that two small parsers turn into rows, so a change to the catalogue
 * has to be made in both places. The tests share only these constants and parsers and keep no
 * state between them, so they can run in any order. One of them hands the sample bytes to an
 * external disassembler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "gfa/gfa_annotation.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "vq/pack/sha256.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

TEST(GfaRoutineSamples, OpeningMatchesNeedAllThirtyTwoBytes) {
  const auto samples = gfa_routine_samples();
  // The lines below and the tests further down index the samples by position, so a wrong count
  // must stop the test here instead of reading past the end. The order is pinned as well, because
  // the digest test pairs its expected rows with the samples by index.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].label, "_gfa_hidem");
  EXPECT_EQ(samples[1].label, "_gfa_mousek");
  EXPECT_EQ(samples[2].label, "_gfa_showm");

  // The code is the 32 opening bytes of the second sample plus one more, so a match shows that the
  // matcher compares a prefix and not the whole input.
  std::vector<std::uint8_t> code(samples[1].opening.begin(), samples[1].opening.end());
  code.push_back(0x4E);  // whatever follows does not matter
  // The result is compared as a pointer, not by content: the matcher must hand back the very
  // record that gfa_routine_samples() exposes, which works only while both refer to the same
  // lasting table and not to copies of it.
  EXPECT_EQ(match_gfa_routine_prefix(code), &samples[1]);
  // One byte short of a full opening. All 31 bytes agree with the sample, so a matcher that
  // compared only the bytes it was given would wrongly accept this input.
  const std::vector<std::uint8_t> short_hidem(samples[0].opening.begin(),
                                              samples[0].opening.begin() + 31);
  EXPECT_EQ(match_gfa_routine_prefix(short_hidem), nullptr);
  std::vector<std::uint8_t> changed(samples[2].opening.begin(), samples[2].opening.end());
  // Index 31 is the last byte of the opening and only its lowest bit is flipped. This is the
  // smallest change at the far end, and it catches a comparison that stops early.
  changed[31] ^= 0x01;
  EXPECT_EQ(match_gfa_routine_prefix(changed), nullptr);
}

// The routine description table as its groups are listed: every key without
// "gfa_"; keys joined by "=" share one text.
constexpr std::string_view kListedDescriptionGroups =
    "`alert`, `astos` = `astos1` = `astos2` = `stos` = `xstos`, `bfill`, `binstr`, `bmove`, `box`, "
    "`c0prstr` = `cprstr` = `p0rcstr` = `p0rstr` = `prcstr`, `chrstos`, `chrstr`, `chsadd`, "
    "`circle`, `cls`, `constos`, `constr`, `cosadd`, `cstof` = `istof` = `wstof`, `dfree`, "
    "`dim` = `dimb` = `dimc` = `dimf` = `dimi` = `dimq` = `dims` = `dimw`, `dimdelet` = `era`, "
    "`dirstr`, `dpeek`, `ellipse`, `empstos`, `exist`, `facos` = `vfacos`, `fadd`, `fadd0`, "
    "`faddq1v` = `vfaddq1`, `fasin` = `vfasin`, `fatn` = `vfatn`, `fcos` = `vfcos`, `fctof`, `fdiv`, "
    "`fdiv0`, `feq` = `feqeq`, `fexp` = `vfexp`, `ffrac`, `fftoc`, `fftoi`, `fftow`, `fgt`, `fint`, "
    "`fitof`, `flog` = `vflog`, `flog10` = `vflog10`, `flt`, `fmul`, `fmul0`, `fne`, "
    "`fpow` = `vfpow`, `fputx`, `fread` = `fwrite`, `fseek` = `relseek` = `seek`, "
    "`fsel_inp` = `xfilesel`, `fsin` = `vfsin`, `fsqr` = `vfsqr`, `fstr` = `ftstr` = `str_float`, "
    "`fsub`, `fsub0`, `ftan` = `vftan`, `ftrunc`, `fullw` = `fullwn`, `fuwtof`, "
    "`fval` = `val` = `valq` = `valsub`, `fwtof`, `fxdiv`, `fxdiv0`, `fxsub`, `fxsub0`, `garcoll`, "
    "`getdata`, `graf_dra`, `graf_gro`, `graf_han`, `graf_mks`, `graf_mou`, `graf_mov`, `graf_rub`, "
    "`graf_shr`, `graf_sli`, `graf_wat`, `graphini`, `graphmod` = `mode`, `hardcopy`, "
    "`hexistr` = `hexstr`, `hidem`, `hline`, `htab`, `infow`, `inkey` = `inkeystr`, "
    "`input0` = `inputq` = `inputs`, `inputi`, `inputn`, `instr` = `instr0` = `instr1`, "
    "`irqchk` = `irqoff` = `irqon`, `keyget` = `keypress` = `keytest`, `keylook`, `keypad`, `kill`, "
    "`ldiv`, `left1str` = `leftstr`, `lenstr`, `line`, `lmod`, `lmul`, `loc`, `locate` = `xlocate`, "
    "`lof`, `lpeek`, `malloc`, `menu`, `menu_bar`, `menu_ich`, `menu_ien`, `menu_reg`, `menu_tex`, "
    "`menu_tno`, `menufn`, `menukill` = `menuoff`, `menuxy`, `mfree`, `mid2set`, `mid2str`, "
    "`mid3set`, `mid3str`, `mkdir`, `mkdstr` = `mkfstr`, `mkistos` = `mkistr`, `mklstos` = `mklstr`, "
    "`mksstr`, `mouse`, `mousek`, `mousex`, `mousey`, `nclearw`, `objc_add`, `objc_cha`, `objc_del`, "
    "`objc_dra`, `objc_edi`, `objc_fin`, `objc_off`, `objc_ord`, `octistr` = `octstr`, `offbrk`, "
    "`offerr`, `onbreak` = `onbrkcon`, `onerror`, `opena`, `openi`, `openo`, `openr` = `openu`, "
    "`openw` = `openw6` = `openwxy` = `openx` = `openxn`, `outb` = `outlb`, `outlf` = `outwf`, "
    "`outwb`, `p0rchr` = `prchr`, `p0rcnum` = `p0xcnum` = `prcnum` = `pxcnum`, `p0rcr` = `prcr`, "
    "`p0rinum` = `p0xinum` = `prinum` = `pxinum`, `p0rnum` = `p0xnum` = `prnum` = `pxnum`, "
    "`p0rspc` = `prspc`, `p0rtab` = `prtab`, `p0rwnum` = `p0xwnum` = `prwnum` = `pxwnum`, "
    "`p0xcstr` = `p0xstr` = `pxcstr`, `parc`, `pause`, `pbox`, `pcircle`, `peek`, `pellarc`, "
    "`pellipse`, `plot`, `point`, `pollmenu` = `tpollmen`, `polyfill`, `polyline`, `polymark`, "
    "`pos`, `prbox`, `predstr`, `prstr`, `pset`, `ptst`, `pxstr`, `qshowm` = `showm`, `randomize`, "
    "`rbox`, `rcas1` = `xrca`, `readnum`, `readstr`, `rename`, `reserve` = `unreserv`, `restore`, "
    "`resumain` = `resume` = `resunext` = `resuproc`, `retstr`, `right1st` = `rightstr`, "
    "`rinstr` = `rinstr0` = `rinstr1`, `rmdir`, `rnd`, `rsrc_gad`, `rsrc_loa`, `rsrc_obf`, "
    "`rsrc_sad`, `run`, `sadd`, `saget`, `saput`, `schdrive`, `scrp_rea`, `scrp_wri`, "
    "`sdpoke` = `slpoke` = `spoke`, `set2colo` = `set4colo` = `vset2col` = `vset4col`, "
    "`set2mous` = `set3mous`, `setdata`, `sget`, `shel_env`, `shel_fin`, `shel_get`, `shel_put`, "
    "`shel_rea`, `shel_wri`, `sound0` = `sound1` = `sound2` = `sound3` = `sound4` = `soundp`, "
    "`spacestr`, `sput`, `sputm`, `stick` = `xstick`, `strig`, `stringn` = `strings`, `subdates`, "
    "`subtimes`, `succstr`, `swapia`, `swaps`, `system0` = `systemn`, `textxy` = `textxyl`, `timer`, "
    "`timeset`, `timestr`, `titlew`, `topw` = `topw0`, `touch`, `trimstr`, `upper`, `valparb`, "
    "`valparc`, `valparf`, `valpari`, `valpars`, `valparw`, `varpar`, "
    "`vdi` = `vdi1` = `vdi3` = `vdi4` = `vdi_h` = `xvdi` = `xvdi00`, `vfadd`, `vfdiv`, "
    "`vfeq` = `vfeqeq`, `vffrac`, `vfftoc`, `vfftoi` = `vvfftoi`, `vfftow`, `vfgt`, "
    "`vfint` = `vvfint`, `vflt` = `vflt0` = `vflt1`, `vfmul`, `vfne`, `vfsub`, `vftrunc`, `vfxdiv`, "
    "`vfxsub`, `vsync`, `vtab`, `vvfadd`, `vvfdiv`, `vvfeq` = `vvfeqeq`, "
    "`vvfgt` = `vvfgt0` = `vvfgt1`, `vvflt` = `vvflt0` = `vvflt1`, `vvfmul`, `vvfne`, `vvfsub`, "
    "`vvfxdiv`, `vvfxsub`, `wave1` = `wave2` = `wave3` = `wave4`, `wind_cal`, `wind_clo`, "
    "`wind_cre`, `wind_del`, `wind_get`, `wind_ope`, `wind_set`, `wind_upd`, `writestr`, `xaes`, "
    "`xstr0kil` = `xstrkill`.";

// The d16(A6) rows as listed: displacement and label.
constexpr std::string_view kListedA6Rows =
    "-3334 `_gfa_dispatch`, -1124 `_gfa_palette`, -1120 `_gfa_setcolor`, -1104 `_gfa_bitblit`, "
    "-1092 `_gfa_delay`, -1088 `_gfa_pause`, -1080 `_gfa_strig`, -1076 `_gfa_stick`, "
    "-1072 `_gfa_joy`, -1060 `_gfa_psg_read`, -1056 `_gfa_psg_write`, -1048 `_gfa_resume_next`, "
    "-1044 `_gfa_resume`, -1040 `_gfa_on_error`, -1036 `_gfa_sfree_tmp`, -1032 `_gfa_sdup`, "
    "-1028 `_gfa_sconcat3`, -1024 `_gfa_sconcat2`, -1020 `_gfa_leave_proc`, -1016 `_gfa_enter_proc`, "
    "-1012 `_gfa_pop_arg`, -1008 `_gfa_push_arg`, -1004 `_gfa_arr_idxn`, -1000 `_gfa_arr_idx3`, "
    "-996 `_gfa_arr_idx2`, -992 `_gfa_arr_idx1`, -984 `_gfa_fge`, -980 `_gfa_fgt`, -976 `_gfa_fle`, "
    "-972 `_gfa_flt`, -968 `_gfa_fne`, -964 `_gfa_feq`, -960 `_gfa_fcmp`, -952 `_gfa_lmod`, "
    "-948 `_gfa_ldiv`, -944 `_gfa_lmul`, -940 `_gfa_f_to_l`, -936 `_gfa_l_to_f`, -932 `_gfa_f_to_i`, "
    "-928 `_gfa_i_to_f`, -916 `_gfa_graf_mouse`, -912 `_gfa_graf_handle`, -900 `_gfa_appl_exit`, "
    "-896 `_gfa_appl_init`, -888 `_gfa_shel_find`, -884 `_gfa_shel_write`, -880 `_gfa_shel_read`, "
    "-868 `_gfa_evnt_multi`, -864 `_gfa_evnt_timer`, -860 `_gfa_evnt_mesag`, -856 `_gfa_evnt_mouse`, "
    "-852 `_gfa_evnt_button`, -848 `_gfa_evnt_keybd`, -828 `_gfa_wind_update`, "
    "-824 `_gfa_wind_calc`, -820 `_gfa_wind_set`, -816 `_gfa_wind_get`, -812 `_gfa_wind_delete`, "
    "-808 `_gfa_wind_close`, -804 `_gfa_wind_open`, -800 `_gfa_wind_create`, "
    "-796 `_gfa_menu_enable`, -792 `_gfa_menu_check`, -788 `_gfa_menu_text`, -784 `_gfa_menu_bar`, "
    "-780 `_gfa_rsrc_saddr`, -776 `_gfa_rsrc_gaddr`, -772 `_gfa_rsrc_free`, -768 `_gfa_rsrc_load`, "
    "-740 `_gfa_chain`, -736 `_gfa_exec`, -720 `_gfa_timer`, -708 `_gfa_data_init`, "
    "-704 `_gfa_read_var`, -696 `_gfa_arr_bounds`, -692 `_gfa_erase`, -688 `_gfa_dim`, "
    "-672 `_gfa_vsync`, -664 `_gfa_showm`, -660 `_gfa_setmouse`, -656 `_gfa_mouse`, "
    "-644 `_gfa_wave`, -640 `_gfa_sound`, -632 `_gfa_random`, -628 `_gfa_randomize`, "
    "-624 `_gfa_rnd`, -612 `_gfa_deg`, -608 `_gfa_rad`, -600 `_gfa_fix`, -596 `_gfa_fround`, "
    "-592 `_gfa_ffrac`, -588 `_gfa_ftrunc`, -584 `_gfa_fint`, -580 `_gfa_fsgn`, -576 `_gfa_fabs`, "
    "-572 `_gfa_fneg`, -568 `_gfa_fsub`, -564 `_gfa_fadd`, -560 `_gfa_fdiv`, -556 `_gfa_fmul`, "
    "-552 `_gfa_fpow`, -548 `_gfa_sqr`, -544 `_gfa_exp`, -540 `_gfa_log10`, -536 `_gfa_log`, "
    "-532 `_gfa_acos`, -528 `_gfa_asin`, -524 `_gfa_atn`, -520 `_gfa_tan`, -516 `_gfa_cos`, "
    "-512 `_gfa_sin`, -508 `_gfa_v_clswk`, -504 `_gfa_v_opnwk`, -500 `_gfa_v_clrwk`, "
    "-496 `_gfa_gemdos`, -492 `_gfa_xbios`, -488 `_gfa_bios`, -484 `_gfa_aes`, -480 `_gfa_vdi`, "
    "-476 `_gfa_clrgfx`, -472 `_gfa_rc_copy`, -468 `_gfa_put`, -464 `_gfa_get`, -460 `_gfa_poly`, "
    "-456 `_gfa_defmark`, -452 `_gfa_text`, -448 `_gfa_deftext`, -444 `_gfa_deffill`, "
    "-440 `_gfa_defline`, -436 `_gfa_color`, -432 `_gfa_fill`, -428 `_gfa_draw`, "
    "-424 `_gfa_pellipse`, -420 `_gfa_ellipse`, -416 `_gfa_pcircle`, -412 `_gfa_circle`, "
    "-408 `_gfa_prbox`, -404 `_gfa_rbox`, -400 `_gfa_pbox`, -396 `_gfa_box`, -392 `_gfa_line`, "
    "-388 `_gfa_point`, -384 `_gfa_plot`, -380 `_gfa_drive`, -376 `_gfa_name`, -372 `_gfa_kill`, "
    "-368 `_gfa_chdir`, -364 `_gfa_rmdir`, -360 `_gfa_mkdir`, -356 `_gfa_dirstr`, -352 `_gfa_dfree`, "
    "-344 `_gfa_fsel_exinput`, -340 `_gfa_form_error`, -336 `_gfa_form_center`, "
    "-332 `_gfa_form_dial`, -328 `_gfa_form_do`, -324 `_gfa_form_alert`, -320 `_gfa_fileselect`, "
    "-316 `_gfa_fput`, -312 `_gfa_fget`, -308 `_gfa_bsave`, -304 `_gfa_bload`, -300 `_gfa_bput`, "
    "-296 `_gfa_bget`, -292 `_gfa_eof`, -288 `_gfa_lof`, -284 `_gfa_loc`, -280 `_gfa_seek`, "
    "-276 `_gfa_close_all`, -272 `_gfa_close`, -268 `_gfa_openr`, -264 `_gfa_opena`, "
    "-260 `_gfa_openo`, -256 `_gfa_openi`, -252 `_gfa_print_using`, -248 `_gfa_comma`, "
    "-244 `_gfa_crlf`, -240 `_gfa_spc`, -236 `_gfa_tab`, -232 `_gfa_print_float`, "
    "-228 `_gfa_print_num`, -224 `_gfa_print_str`, -220 `_gfa_inkeystr`, -216 `_gfa_lineinput`, "
    "-212 `_gfa_input_num`, -208 `_gfa_input_str`, -204 `_gfa_cvs`, -200 `_gfa_hexstr`, "
    "-196 `_gfa_octstr`, -192 `_gfa_binstr`, -190 `_gfa_mkl`, -188 `_gfa_mki`, "
    "-184 `_gfa_val_float`, -180 `_gfa_val`, -176 `_gfa_strstr`, -172 `_gfa_lowerstr`, "
    "-168 `_gfa_upperstr`, -164 `_gfa_stringstr`, -160 `_gfa_spacestr`, -156 `_gfa_chrstr`, "
    "-152 `_gfa_asc`, -148 `_gfa_slen`, -144 `_gfa_instr`, -140 `_gfa_mid_assign`, "
    "-136 `_gfa_midstr`, -132 `_gfa_rightstr`, -128 `_gfa_leftstr`, -124 `_gfa_sne`, "
    "-120 `_gfa_seq`, -116 `_gfa_scomp`, -112 `_gfa_stos`, -108 `_gfa_sconcat`, -104 `_gfa_sadd`, "
    "-100 `_gfa_sfree`, -96 `_gfa_salloc`, -92 `_gfa_dpoff`, -88 `_gfa_call`, -84 `_gfa_c_call`, "
    "-80 `_gfa_dpoke`, -78 `_gfa_dpeek`, -76 `_gfa_lpoke`, -72 `_gfa_lpeek`, -68 `_gfa_poke`, "
    "-64 `_gfa_peek`, -60 `_gfa_mem_test`, -54 `_gfa_bfill`, -48 `_gfa_bmove`, -44 `_gfa_reserve`, "
    "-40 `_gfa_mshrink`, -36 `_gfa_mfree`, -32 `_gfa_malloc`, -28 `_gfa_fre`, -24 `_gfa_swap`, "
    "-22 `_gfa_cont`, -18 `_gfa_clear`, -14 `_gfa_restore`, -10 `_gfa_error`, -6 `_gfa_exit`, "
    "-2 `_gfa_init`.";

// One expected A4 slot. The views point at string literals, which live as long as the program, so
// rows can be copied into a map without copying any text.
struct ListedA4Row {
  std::int16_t displacement;
  std::string_view label;
  std::string_view description;
};
// The order of the rows carries no meaning for the tests, which load them into a map by
// displacement. Each displacement may appear once only, since a second row with the same key would
// be dropped and the row count would no longer fit.
constexpr ListedA4Row kListedA4Rows[] = {
    {-25776, "_gfa_put", "PUT restore screen rectangle from memory"},
    {-25772, "_gfa_get", "GET capture screen rectangle to memory"},
    {-25768, "_gfa_rc_copy", "RC_COPY / BITBLT raster blit"},
    {-25764, "_gfa_fill", "FILL flood fill area (in: D0.w=x, D1.w=y)"},
    {-25760, "_gfa_draw", "DRAW shape definition (in: A0 = draw string)"},
    {-25756, "_gfa_plot", "PLOT draw pixel point (in: D0.w=x, D1.w=y)"},
    {-25752, "_gfa_ellipse", "ELLIPSE draw ellipse (in: D0.w=x, D1.w=y, D2.w=rx, D3.w=ry)"},
    {-25748, "_gfa_circle", "CIRCLE draw circle outline (in: D0.w=x, D1.w=y, D2.w=r)"},
    {-25744, "_gfa_prbox", "PRBOX draw filled rounded rectangle"},
    {-25740, "_gfa_rbox", "RBOX draw rounded rectangle"},
    {-25736, "_gfa_pbox", "PBOX draw filled rectangle (in: D0.w=x1, D1.w=y1, D2.w=x2, D3.w=y2)"},
    {-25732, "_gfa_box", "BOX draw rectangular outline (in: D0.w=x1, D1.w=y1, D2.w=x2, D3.w=y2)"},
    {-25728, "_gfa_line", "LINE draw line (in: D0.w=x1, D1.w=y1, D2.w=x2, D3.w=y2)"},
    {-25704, "_gfa_deffill", "DEFFILL set fill pattern/color (in: D0.w = pattern)"},
    {-25700, "_gfa_defline", "DEFLINE set line style/width (in: D0.w = style)"},
    {-25696, "_gfa_color", "COLOR set drawing/text color index (in: D0.w = color index)"},
    {-25692, "_gfa_deftext_effects", "DEFTEXT set text effects (in: D0.w = effects bitmask)"},
    {-25688, "_gfa_deftext_angle", "DEFTEXT set text angle (in: D0.w = rotation)"},
    {-25684, "_gfa_deftext_size", "DEFTEXT set font size (in: D0.w = size/height)"},
    {-25672, "_gfa_deftext", "DEFTEXT apply text font attributes"},
    {-25462, "_gfa_sound", "SOUND tone generator (in: D0.w = channel, D1.w = note/freq, D2.w = volume)"},
    {-24290, "_gfa_for", "FOR float loop initialization (in: A0 = loop descriptor, D0-D2 = limit float)"},
    {-24244, "_gfa_next", "NEXT loop step & branch condition test (in: A0 = loop descriptor -> CCR Z/NZ)"},
    {-24186, "_gfa_text_xy", "TEXT at graphic coordinates (in: D1.w = X, D2.w = Y, A2 = str ptr, D0.w = len)"},
    {-23574, "_gfa_print_str_crlf", "PRINT string with newline / zone (in: A2 = ptr, D0.l = length)"},
    {-23566, "_gfa_print_str", "PRINT string without newline (in: A2 = ptr, D0.l = length)"},
    {-23496, "_gfa_print_i32_crlf", "PRINT int32 with newline (in: D0.l = value)"},
    {-23490, "_gfa_print_i32", "PRINT int32 without newline (in: D0.l = value)"},
    {-23354, "_gfa_showm", "SHOWM (show mouse cursor)"},
    {-22492, "_gfa_close", "CLOSE file channel (in: D0.w = channel)"},
    {-22482, "_gfa_open_out", "OPEN \"O\" sequential output file (in: D0.w = channel, A2 = filename ptr)"},
    {-22472, "_gfa_open_in", "OPEN \"I\" sequential input file (in: D0.w = channel, A2 = filename ptr)"},
    {-21822, "_gfa_str_float", "STR$ float to string conversion (in: D0-D2 = float -> A2 = str ptr, D0.l = len)"},
    {-21400, "_gfa_mfree", "MFREE (in: stack -(A7) = ptr to free)"},
    {-21188, "_gfa_vsync", "VSYNC (wait for vertical blank)"},
    {-20546, "_gfa_malloc", "MALLOC (in: D0.l = size in bytes -> D0.l = ptr or 0)"},
    {-20504, "_gfa_pause", "PAUSE (in: D0.w = delay in 50Hz frames)"},
    {-20456, "_gfa_proc_return", "RETURN / procedure exit frame teardown (in: D0.w = param frame size)"},
    {-20346, "_gfa_rnd", "RND (-> D0-D2 float 0.0..1.0)"},
    {-20228, "_gfa_randomize", "RANDOMIZE (in: D0.w = seed / timer)"},
    {-19470, "_gfa_graphmode", "GRAPHMODE (set drawing mode: 1=replace, 2=transparent, 3=xor, 4=erase)"},
    {-19446, "_gfa_cls", "CLS (clear screen)"},
};

// Names whose result note comes from a fixed list rather than from the
// description, so their output part may name any register contract.
constexpr std::string_view kNamesWithFixedResultNotes =
    " facos fadd fadd0 faddq1v fasin fatn fcos fctof fdiv fdiv0 fexp ffrac fint fitof flog flog10"
    " fmul fmul0 fpow fsin fsqr fsub fsub0 ftan ftrunc fuwtof fval fwtof fxdiv fxdiv0 fxsub fxsub0"
    " inputn mul2p rnd val valq valsub vdiv2p vfacos vfadd vfaddq1 vfasin vfatn vfcos vfdiv vfexp"
    " vffrac vfint vfitof vflog vflog10 vfmul vfpow vfsin vfsqr vfsub vftan vftrunc vfxdiv vfxsub"
    " vvfadd vvfdiv vvfint vvfmul vvfsub vvfxdiv vvfxsub dfree dpeek fftoi fftow inputi ldiv lenstr"
    " lmod lmul loc lof lpeek menufn mousek mousex mousey peek point pos stick strig timer vfftoi"
    " vfftow vvfftoi xstick exist feq feqeq fgt flt fne vfeq vfeqeq vfgt vflt vflt0 vflt1 vfne"
    " vvfeqeq vvfgt vvfgt0 vvfgt1 vvflt vvflt0 vvflt1 vvfne la_base malloc fftoc vfftoc ";

// Splits the listing of descriptions into groups of keys with one pass over its characters. Text
// between backticks is a key, and a comma outside them starts a new group. The equals signs,
// blanks and final full stop match no branch and vanish. For example, "`alert`, `astos` =
// `astos1`" becomes {alert} and {astos, astos1}. The vector begins with one empty group, so that
// the first key has somewhere to go before any comma is seen.
std::vector<std::vector<std::string>> listed_groups() {
  std::vector<std::vector<std::string>> groups(1);
  std::string word;
  bool in_word = false;
  for (const char c : kListedDescriptionGroups) {
    // The same character opens and closes a key, so in_word tells the two apart. Only the closing
    // one stores the word. Clearing on both is harmless, and it guarantees that each key starts
    // out empty.
    if (c == '`') {
      if (in_word) groups.back().push_back(word);
      word.clear();
      in_word = !in_word;
    } else if (in_word) {
      word += c;
    } else if (c == ',') {
      // Reached only outside backticks, because the in_word branch comes first. Every comma
      // therefore opens a group, and a trailing comma in the listing would leave an empty one,
      // which the table test refuses.
      groups.emplace_back();
    }
  }
  return groups;
}

// Cuts the A6 listing at its commas and takes a number and a label from each piece. In "-3334
// `_gfa_dispatch`" the first backtick is at index 6 and the last at 20, so the label is the 20 - 6
// - 1 = 13 characters between them. A label must not contain a comma, and a piece without a number
// would make std::stoi throw.
std::vector<std::pair<int, std::string>> listed_a6_rows() {
  std::vector<std::pair<int, std::string>> rows;
  std::istringstream in{std::string(kListedA6Rows)};
  for (std::string item; std::getline(in, item, ',');) {
    const auto tick = item.find('`');
    // std::stoi skips the blank that follows each comma in the listing and stops at the one before
    // the backtick, so neither needs trimming. Searching for the last backtick from the end leaves
    // out the full stop after the final row.
    rows.emplace_back(std::stoi(item.substr(0, tick)),
                      item.substr(tick + 1, item.rfind('`') - tick - 1));
  }
  return rows;
}

// Pins how strict the name lookup is. The "gfa_" part is required, one underscore before it is
// optional, and everything else has to agree exactly: case, blanks and length. Both forms of the
// lookup run on the same cases, so they cannot drift apart.
TEST(GfaRoutineDescriptions, LookupDropsOneUnderscoreAndNothingElse) {
  constexpr std::string_view kAlert =
      "ALERT display GEM alert dialog (in: D0.w = default button, A2 = string ptr)";
  constexpr std::string_view kVal = "VAL(str$) parse string to float value";
  struct Case {
    std::string_view name;
    std::optional<std::string_view> text;
  };
  // An empty expected text means that the name must not be found. The near misses each test one
  // way of being too lenient: "__gfa_alert" has a second underscore, "gfa_ale" is only the start
  // of a key, "gfa_str_floatx" runs on past one, and "gfa_" has nothing after the prefix.
  for (const Case c : {Case{"_gfa_alert", kAlert}, Case{"gfa_alert", kAlert}, Case{"alert", {}},
                       Case{"GFA_ALERT", {}}, Case{"__gfa_alert", {}}, Case{"", {}}, Case{"_", {}},
                       Case{" gfa_alert", {}}, Case{"gfa_alert ", {}}, Case{"gfa_Alert", {}},
                       Case{"gfa_fval", kVal}, Case{"gfa_valq", kVal}, Case{"_gfa_valq", kVal},
                       Case{"gfa_str_float", "STR$ float to decimal string conversion (in: D0-D2 = "
                                             "float -> A2 = string address, D0.l = size)"},
                       Case{"gfa_str_floatx", {}}, Case{"gfa_", {}}, Case{"gfa_ale", {}}}) {
    // Two optionals are compared here, so a missing entry and an entry with an empty text count as
    // different answers.
    EXPECT_EQ(gfa_routine_description_text(c.name), c.text) << c.name;
    const auto copied = gfa_routine_description(c.name);
    EXPECT_EQ(copied.has_value(), c.text.has_value()) << c.name;
    // A mismatch in presence has already been reported by the line above, which does not stop the
    // test. The guard keeps the comparison from dereferencing an empty optional in that case.
    if (copied && c.text) {
      EXPECT_EQ(*copied, *c.text) << c.name;
    }
  }
}

// Walks the listed groups and asks the lookup for every key. All keys of a group must give one
// text, and no two groups may share a text, so merging or splitting groups in the catalogue shows
// up here. The counts at the end guard the listing itself against a key or group lost while
// editing.
TEST(GfaRoutineDescriptions, TableHoldsEveryListedGroupWithOneTextEach) {
  const auto groups = listed_groups();
  ASSERT_EQ(groups.size(), 292u);
  std::size_t keys = 0;
  std::set<std::string_view> texts;
  std::size_t with_outputs = 0;
  for (const auto& group : groups) {
    ASSERT_FALSE(group.empty());
    // The key passed in is a temporary that is gone after this statement, while the returned view
    // is kept and even stored in the set. The text must therefore lie in the catalogue's own
    // storage and never refer to the argument.
    const auto first = gfa_routine_description_text("gfa_" + group.front());
    ASSERT_TRUE(first) << group.front();
    // insert reports false in its second member when the text is already in the set, which means
    // that an earlier group has the same description. Such groups belong together in the listing,
    // joined by "=".
    EXPECT_TRUE(texts.insert(*first).second) << "shared across groups: " << *first;
    // Counted once for each group and not for each key, unlike the key total below. An arrow
    // followed by a blank is the one accepted mark for the output part, which is why the spelling
    // "out: " is ruled out next.
    with_outputs += first->find("-> ") != std::string_view::npos ? 1 : 0;
    EXPECT_EQ(first->find("out: "), std::string_view::npos) << *first;
    EXPECT_FALSE(first->empty());
    // Admits printable ASCII only. A byte from 0x80 up fails on either kind of platform: where
    // char is signed it is negative and misses the lower bound, and where char is unsigned it
    // exceeds the upper one.
    EXPECT_TRUE(std::ranges::all_of(*first, [](char c) { return c >= 0x20 && c < 0x7F; })) << *first;
    for (const auto& name : group) {
      ++keys;
      const std::string key = "gfa_" + name;
      // The bounds include the four characters of "gfa_", so the names themselves run from three
      // to nine. "gfa_cls" has 7 characters and "gfa_str_float" has 13. A new routine with a
      // longer name needs the upper limit raised.
      EXPECT_GE(key.size(), 7u) << key;
      EXPECT_LE(key.size(), 13u) << key;
      EXPECT_EQ(gfa_routine_description_text(key), first) << key;
      EXPECT_EQ(gfa_routine_description_text("_" + key), first) << key;
      // A routine outside the fixed result list gets its result note from
      // the output part, which must therefore name no result kind.
      if (kNamesWithFixedResultNotes.find(" " + name + " ") != std::string_view::npos) continue;
      // Names in the fixed list never get this far. They were searched with a blank on both sides,
      // so "val" is found only as a whole word and not inside "valq" or "fval". That list must
      // therefore keep a blank at its start, at its end and across each line break.
      const auto arrow = first->find("-> ");
      if (arrow == std::string_view::npos) continue;
      // Skips the three characters of the arrow mark, so only the output part is examined and the
      // inputs may name anything. For "gfa_str_float" the "D0-D2 = float" before the arrow is
      // allowed, and what remains is "A2 = string address, D0.l = size)".
      const auto output = first->substr(arrow + 3);
      for (const std::string_view word :
           {"D0-D2", "float", "int32", "int16", "int", "len", "color", "boolean", "ptr"}) {
        // This is a plain substring search, so "int" would also be hit inside words such as
        // "print" or "pointer". The wording of an output part has to avoid those too, and texts
        // outside the list say "address" and "size" where "ptr" and "len" would trip the check.
        EXPECT_EQ(output.find(word), std::string_view::npos) << key << ": " << *first;
      }
    }
  }
  // Counts every key in all groups, aliases included, while the earlier check counts the groups.
  // Moving a key to another group keeps this total but breaks the comparison of texts. Adding an
  // alias to the listing changes this number only.
  EXPECT_EQ(keys, 423u);
  EXPECT_EQ(with_outputs, 108u);

  struct Telling {
    std::string_view key;
    std::string_view text;
  };
  // The loop above compares texts only with each other, so these entries pin actual wording. They
  // include pairs that are easily confused: "gfa_feq" and "gfa_feqeq" share a text, while
  // "gfa_fadd" and "gfa_fadd0" differ in how the second operand is written.
  for (const Telling t : {
           Telling{"gfa_run", "RUN / CHAIN execute external GFA program"},
           Telling{"gfa_fadd", "ADD float addition (in: D0-D2, D3-D5 -> D0-D2)"},
           Telling{"gfa_fadd0", "ADD float addition (in: D0-D2, D3:0:D5 -> D0-D2)"},
           Telling{"gfa_vfxdiv", "DIV float division (in: D0-D2 = dividend, A0 = divisor ptr -> D0-D2)"},
           Telling{"gfa_feq", "float equality comparison (in: D0-D2, D3-D5 -> CCR Z/NZ)"},
           Telling{"gfa_feqeq", "float equality comparison (in: D0-D2, D3-D5 -> CCR Z/NZ)"},
           Telling{"gfa_fftoi", "CINT float to int32 conversion (in: D0-D2 = float -> D0.l)"},
           Telling{"gfa_ldiv", "32-bit signed integer division (in: D0.l, D1.l -> D0.l = quot, D1.l = rem)"},
           Telling{"gfa_dfree", "DFREE query free disk space (in: D0.w = drive -> D0.l = free bytes)"},
           Telling{"gfa_rnd", "RND random float generation (-> D0-D2 float 0.0..1.0)"},
           Telling{"gfa_mode", "GRAPHMODE set graphics drawing mode (1=replace, 2=transp, 3=xor, 4=erase)"},
           Telling{"gfa_mfree", "MFREE deallocate dynamic heap memory (in: -(A7) = ptr)"},
           Telling{"gfa_xvdi00", "VDI direct GEM VDI driver call"},
           Telling{"gfa_garcoll", "garbage collection of dynamic string heap"},
       }) {
    EXPECT_EQ(gfa_routine_description_text(t.key), t.text) << t.key;
  }
}

TEST(GfaSlotTables, DisplacementsMatchExactly) {
  struct Case {
    bool a6;
    std::int16_t displacement;
    std::optional<std::string_view> label;
  };
  // The misses sit right beside real rows, to rule out rounding or a nearest match: -25775 is one
  // above the first A4 slot, -19442 is four above the last, and -3 lies between the A6 slots -6
  // and -2. Zero, a positive value and both ends of the 16-bit range must come back empty as well.
  for (const Case c : {Case{false, -25776, "_gfa_put"}, Case{false, -25775, {}}, Case{false, -25780, {}},
                       Case{false, -19446, "_gfa_cls"}, Case{false, -19442, {}}, Case{false, 0, {}},
                       Case{true, -3334, "_gfa_dispatch"}, Case{true, -2, "_gfa_init"},
                       Case{true, -1124, "_gfa_palette"}, Case{true, -1126, {}}, Case{true, -3, {}},
                       Case{true, 0, {}}, Case{true, 2, {}}, Case{true, 32767, {}}, Case{true, -32768, {}}}) {
    const auto routine = c.a6 ? gfa_routine_at_a6_offset(c.displacement)
                              : gfa_routine_at_a4_offset(c.displacement);
    EXPECT_EQ(routine.has_value(), c.label.has_value()) << c.a6 << " " << c.displacement;
    if (routine && c.label) {
      EXPECT_EQ(routine->label, *c.label) << c.displacement;
    }
  }
}

// Compares the two slot tables with the listings over every displacement a 16-bit field can hold.
// Testing the listed rows alone would miss a row that only the catalogue has, which the else
// branches catch.
TEST(GfaSlotTables, EveryListedRowAndNoOther) {
  std::map<int, ListedA4Row> a4;
  for (const auto& row : kListedA4Rows) a4.emplace(row.displacement, row);
  // emplace ignores a key that is already present, so these sizes also prove that no displacement
  // is listed twice. For the A6 rows the count further shows that the parser found them all.
  ASSERT_EQ(a4.size(), 42u);
  std::map<int, std::string> a6;
  for (const auto& [displacement, label] : listed_a6_rows()) a6.emplace(displacement, label);
  ASSERT_EQ(a6.size(), 239u);

  // The counter is an int on purpose. A std::int16_t can never exceed 32767, so a loop with that
  // condition would not end. The cast inside loses nothing, because d stays within the 16-bit
  // range.
  for (int d = -32768; d <= 32767; ++d) {
    const auto displacement = static_cast<std::int16_t>(d);
    const auto in_a4 = gfa_routine_at_a4_offset(displacement);
    if (const auto it = a4.find(d); it != a4.end()) {
      // An ASSERT and not an EXPECT, since the next lines dereference the result. It also ends the
      // sweep at the first missing row.
      ASSERT_TRUE(in_a4) << d;
      EXPECT_EQ(in_a4->label, it->second.label) << d;
      EXPECT_EQ(in_a4->description, it->second.description) << d;
    } else {
      EXPECT_FALSE(in_a4) << d;
    }
    const auto in_a6 = gfa_routine_at_a6_offset(displacement);
    if (const auto it = a6.find(d); it != a6.end()) {
      ASSERT_TRUE(in_a6) << d;
      EXPECT_EQ(in_a6->label, it->second) << d;
      // The A6 listing holds labels only, so here a description merely has to exist and be
      // printable. The exact wording of some of them is checked after the sweep.
      EXPECT_FALSE(in_a6->description.empty()) << d;
      EXPECT_TRUE(std::ranges::all_of(in_a6->description, [](char c) { return c >= 0x20 && c < 0x7F; }))
          << d;
    } else {
      EXPECT_FALSE(in_a6) << d;
    }
  }
  // A std::map is sorted by key, so its first and last entries are the lowest and highest A4
  // displacements, whatever order the rows were written in.
  EXPECT_EQ(a4.begin()->first, -25776);
  EXPECT_EQ(a4.rbegin()->first, -19446);

  struct Telling {
    std::int16_t displacement;
    std::string_view text;
  };
  for (const Telling t : {Telling{-3334, "GFA-BASIC runtime dispatch dispatcher entry"},
                          Telling{-1124, "PALETTE set full color palette table"},
                          Telling{-1036, "free temporary string descriptors"},
                          Telling{-992, "1D array element address calculation"},
                          Telling{-964, "float equality check"},
                          Telling{-664, "SHOWM / HIDEM show/hide mouse cursor"},
                          Telling{-656, "MOUSEX / MOUSEY / MOUSEK read mouse state"},
                          Telling{-496, "GEMDOS direct GEMDOS trap #1 call"},
                          Telling{-124, "string inequality comparison (<>)"},
                          Telling{-84, "C: call external C subroutine"},
                          Telling{-32, "MALLOC / ALLOT dynamic memory allocation"},
                          Telling{-2, "INIT runtime startup initialization"}}) {
    const auto routine = gfa_routine_at_a6_offset(t.displacement);
    ASSERT_TRUE(routine) << t.displacement;
    EXPECT_EQ(routine->description, t.text) << t.displacement;
  }
}

// Ties each sample's text to its digest twice: the stored digest must equal the literal here and
// also the SHA-256 computed from the stored text. Editing a sample's text therefore means updating
// its digest in the catalogue and in this test.
TEST(GfaRoutineSamples, RecordsCarryTheirSourceAndDigest) {
  const auto samples = gfa_routine_samples();
  ASSERT_EQ(samples.size(), 3u);
  struct Expected {
    std::string_view statement;
    std::string_view digest;
    std::int16_t value;
  };
  // Rows are in the order of the samples and are paired with them by index. The size check above
  // keeps the loop from running past this array.
  const Expected expected[] = {
      {"HIDEM", "1a5caf2652b5535e3d79c4521c983e2833a7ecef029a48ad603979fdf92727e0", -164},
      {"A%=MOUSEK", "f98423ae120923c9221bbcaf16ab901976716575dca1f6a6e6a05d96296874a6", -350},
      {"SHOWM", "c829318bda1fa6dcfed643f8c57e0112ce04fcfa37252b8499c4c8020ce80745", -134},
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    EXPECT_EQ(s.statement, expected[i].statement);
    // Each sample is a three-line program with CR LF after every line, the last one included. For
    // HIDEM that makes 6 + 7 + 5 = 18 bytes. The line ends are part of what is hashed, so plain LF
    // would give another digest. The std::string conversion is needed because a literal and a
    // string_view cannot be joined with +.
    EXPECT_EQ(s.sample, "A%=1\r\n" + std::string(s.statement) + "\r\nEND\r\n") << i;
    EXPECT_EQ(s.digest, expected[i].digest) << i;
    const auto sum = vq::pack::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(s.sample.data()), s.sample.size()));
    std::string hex;
    for (const std::uint8_t b : sum) {
      constexpr char kDigits[] = "0123456789abcdef";
      // The high half of the byte goes first: 0x1a, the first byte of the HIDEM digest, becomes
      // '1' and then 'a'. The digits must be lower case, as the strings are compared exactly.
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, s.digest) << i;
    EXPECT_EQ(s.count, 3u) << i;
    EXPECT_EQ(s.value, expected[i].value) << i;
  }
}

// The openings are 68000 code: objdump decodes the HIDEM one as the mouse
// flag test around a Line-A call, and none of the three holds a word it
// cannot decode.
TEST(GfaRoutineSamples, OpeningsDecodeAsCodeUnderObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<std::string> dumps;
  for (const auto& sample : gfa_routine_samples()) {
    // The same path is used for each sample, so the disassembly has to be read before the next
    // round writes its own bytes there.
    const auto file = scratch / "opening.bin";
    ASSERT_TRUE(vq::testing::write_file(file, sample.opening));
    // The file holds bare code without any header, so the format and the processor must both be
    // given on the command line. The path is quoted because the scratch folder's name may contain
    // characters that the shell would interpret.
    const auto out = vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                               vq::testing::shell_quote(file.string()));
    ASSERT_TRUE(out);
    dumps.emplace_back(out->begin(), out->end());
    EXPECT_EQ(dumps.back().find("(bad)"), std::string::npos) << sample.statement;
  }
  std::size_t at = 0;
  // The instructions must appear in this order, though others may stand between them. In the GNU
  // notation %a4@(551) is 551(A4). TAS tests the byte and then sets its top bit, so the branch
  // after it acts on the old value. The word 0xa00a has no mnemonic and is printed as data, which
  // is why it is searched for as .short.
  for (const std::string_view insn : {"st %a4@(551)", "tas %a4@(550)", "bnes", "moveml %d0-%d2/%a0-%a2,%sp@-",
                                      ".short 0xa00a", "moveml %sp@+,%d0-%d2/%a0-%a2", "rts"}) {
    // Each search begins where the previous text was found, which is what enforces the order. Two
    // equal entries in a row would both match the same place, so the list must not hold an
    // instruction twice in succession.
    at = dumps[0].find(insn, at);
    ASSERT_NE(at, std::string::npos) << insn;
  }
}

TEST(GfaRoutineNames, ComparedWithoutCaseLeadingUnderscoresOrBlanks) {
  struct Case {
    const char* candidate;
    bool matches;
  };
  // The longer names show where a match may run on: "gfa_malloc_2" is accepted because an
  // underscore follows the name, while "gfa_mallocx" and "gfa_malloc-2" are not. A shortened name
  // such as "gfa_mall" is refused as well.
  for (const Case c : {Case{"gfa_malloc", true}, Case{"GFA_MALLOC", true},
                       Case{"__gfa_malloc", true}, Case{"gfa_malloc_2", true},
                       Case{" _gfa_malloc\t", true}, Case{"gfa_mallocx", false},
                       Case{"gfa_mall", false}, Case{"gfa_malloc-2", false}}) {
    EXPECT_EQ(gfa_routine_names_match("gfa_malloc", c.candidate), c.matches) << c.candidate;
  }
}

// Covers the rules in the order in which they bite. A missing or odd target is refused wherever it
// lies. An even target outside the text is accepted without further evidence. Inside the text, the
// target must be a known instruction start, and something there must name the routine.
TEST(GfaCallTarget, TrustOutsideTheTextProofInsideIt) {
  constexpr std::uint32_t kText = 0x00010000;
  const std::vector<std::uint8_t> text(0x100, 0x4E);  // no signature matches
  // The odd address is listed as a start too, so that only its oddness
  // can refuse it.
  const AddressSet starts = {kText + 0x10, kText + 0x20, kText + 0x30, kText + 0x31, kText + 0x40};
  const std::unordered_map<std::uint32_t, std::string> symbols = {
      {kText + 0x10, "_gfa_cls"}, {kText + 0x20, "_gfa_mfree"}, {kText + 0x31, "_gfa_malloc"}};
  // The context only points at the address set and the symbol map, so both must outlive every call
  // below. With these values the text covers 0x10000 up to but not including 0x10100.
  const GfaCallTargetContext context{.a6_base = 0x8100,
                                     .text_start = kText,
                                     .basepage_offset = 256,
                                     .text_end = kText + 0x100,
                                     .instruction_starts = &starts,
                                     .symbols = &symbols,
                                     .text = text};
  struct Case {
    const char* name;
    const char* routine;
    std::optional<std::uint32_t> target;
    bool named;
  };
  // The expected answers turn on small differences. 0x10100 is the first address past the text and
  // is accepted, while 0x10101 is refused for being odd. 0x10012 is even and inside but no
  // instruction start. 0x10040 is a start, yet it has no symbol and its bytes match no sample. The
  // padded " _gfa_CLS " shows that the symbol is compared without regard to case or blanks.
  const Case cases[] = {
      {"no target", "_gfa_cls", std::nullopt, false},
      {"odd target at a symbol of the name", "_gfa_malloc", kText + 0x31, false},
      {"odd target beyond the text", "_gfa_cls", kText + 0x101, false},
      {"odd target below the text", "_gfa_cls", kText - 1, false},
      {"beyond the text", "_gfa_cls", kText + 0x100, true},
      {"below the text", "_gfa_cls", kText - 2, true},
      {"not an instruction start", "_gfa_cls", kText + 0x12, false},
      {"the symbol there names it", " _gfa_CLS ", kText + 0x10, true},
      {"the symbol there names another routine", "_gfa_malloc", kText + 0x20, false},
      {"no symbol and no signature", "_gfa_cls", kText + 0x40, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gfa_call_target_is_named(c.routine, c.target, context), c.named) << c.name;
  }
}

}  // namespace
}  // namespace zuviz
