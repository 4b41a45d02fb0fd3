/*
 * Holds the arguments the run-time routines take and words each of them for the listing. Routines
 * with the same arguments share one parameter array, and a table sorted by bare routine name leads
 * from a name to its array. The wording has two forms: with a known value the text shows it in a
 * shape that suits the argument's kind, without one it gives little more than the argument's name.
 * An argument loaded from a frame slot can instead be named after the variable in that slot. All
 * tables are constant, so nothing here changes state.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {
namespace {

using K = GfaParameterKind;

// alert
constexpr GfaParameter kParams0[] = {
    {K::NamedValue, "default button", false, 0},
    {K::StringPointer, "", true, 2}};
// allot malloc
constexpr GfaParameter kParams1[] = {
    {K::BytesToAllocate, "", false, 0}};
// astos astos1 astos2 mkistos mklstos stos xstos
constexpr GfaParameter kParams2[] = {
    {K::StringDescriptor, "", true, 1},
    {K::StringPointer, "", true, 0}};
// bfill
constexpr GfaParameter kParams3[] = {
    {K::DestinationPointer, "", true, 0},
    {K::LengthInBytes, "", false, 0},
    {K::FillPattern, "", false, 1}};
// binstr fctof fitof fuwtof fwtof hexistr hexstr menufn mkistr mklstr octistr octstr p0rcnum p0rcr
// p0rinum p0rnum p0rwnum p0xcnum p0xinum p0xnum p0xwnum print_i32 print_i32_crlf spacestr
constexpr GfaParameter kParams4[] = {
    {K::Value, "", false, 0}};
// bmove
constexpr GfaParameter kParams5[] = {
    {K::SourcePointer, "", true, 0},
    {K::DestinationPointer, "", true, 1},
    {K::LengthInBytes, "", false, 0}};
// box line pbox prbox rbox
constexpr GfaParameter kParams6[] = {
    {K::X1Coordinate, "", false, 0},
    {K::Y1Coordinate, "", false, 1},
    {K::X2Coordinate, "", false, 2},
    {K::Y2Coordinate, "", false, 3}};
// c0prstr constr cprstr p0rcstr p0rstr p0xcstr p0xstr prcstr print_str print_str_crlf pxcstr
constexpr GfaParameter kParams7[] = {
    {K::StringPointer, "", true, 2},
    {K::StringLength, "", false, 0}};
// chrstos
constexpr GfaParameter kParams8[] = {
    {K::AsciiCode, "", false, 0},
    {K::StringDescriptor, "", true, 1}};
// chrstr p0rchr prchr
constexpr GfaParameter kParams9[] = {
    {K::AsciiCode, "", false, 0}};
// chsadd
constexpr GfaParameter kParams10[] = {
    {K::StringDescriptor, "", true, 0},
    {K::AsciiCode, "", false, 0}};
// circle pcircle
constexpr GfaParameter kParams11[] = {
    {K::CenterX, "", false, 0},
    {K::CenterY, "", false, 1},
    {K::Radius, "", false, 2}};
// close loc lof
constexpr GfaParameter kParams12[] = {
    {K::Channel, "", false, 0}};
// color
constexpr GfaParameter kParams13[] = {
    {K::ColorIndex, "", false, 0}};
// constos cosadd
constexpr GfaParameter kParams14[] = {
    {K::StringDescriptor, "", true, 0},
    {K::StringPointer, "", true, 2},
    {K::StringLength, "", false, 0}};
// cstof istof wstof
constexpr GfaParameter kParams15[] = {
    {K::FloatVariablePointer, "", true, 0},
    {K::Value, "", false, 0}};
// deffi1 deffi2 deffi3 deffill defsfill
constexpr GfaParameter kParams16[] = {
    {K::FillPattern, "", false, 0}};
// defli1 defli2 defli34 defline
constexpr GfaParameter kParams17[] = {
    {K::LineStyle, "", false, 0}};
// deftext_angle deftx2
constexpr GfaParameter kParams18[] = {
    {K::TextAngle, "", false, 0}};
// deftext_effects deftx3
constexpr GfaParameter kParams19[] = {
    {K::TextEffects, "", false, 0}};
// deftext_size deftx1
constexpr GfaParameter kParams20[] = {
    {K::FontSize, "", false, 0}};
// delay
constexpr GfaParameter kParams21[] = {
    {K::DelaySeconds, "", false, 0}};
// dfree dirstr schdrive
constexpr GfaParameter kParams22[] = {
    {K::DriveId, "", false, 0}};
// dim dimb dimc dimdelet dimf dimi dimq dims dimw era menu
constexpr GfaParameter kParams23[] = {
    {K::ArrayDescriptor, "", true, 0}};
// dpeek lpeek peek
constexpr GfaParameter kParams24[] = {
    {K::MemoryAddress, "", false, 0}};
// ellipse pellipse
constexpr GfaParameter kParams25[] = {
    {K::CenterX, "", false, 0},
    {K::CenterY, "", false, 1},
    {K::RadiusX, "", false, 2},
    {K::RadiusY, "", false, 3}};
// empstos prstr pxstr xstr0kil xstrkill
constexpr GfaParameter kParams26[] = {
    {K::StringDescriptor, "", true, 0}};
// facos fasin fatn fcos fexp ffrac fftoc fftoi fftow fint flog flog10 flt fsin fsqr fstr ftan
// ftrunc ftstr str_float
constexpr GfaParameter kParams27[] = {
    {K::FloatValue, "float value", false, 0},
    {K::FloatValue, "float value", false, 1},
    {K::FloatValue, "float value", false, 2}};
// fadd fadd0 fdiv fdiv0 fmul fmul0 fpow fsub fsub0
constexpr GfaParameter kParams28[] = {
    {K::FloatValue, "float value", false, 0},
    {K::FloatValue, "float value", false, 1},
    {K::FloatValue, "float value", false, 2},
    {K::FloatConstant, "float constant", false, 3},
    {K::FloatConstant, "float constant", false, 4},
    {K::FloatConstant, "float constant", false, 5}};
// faddq1v vfacos vfaddq1 vfasin vfatn vfcos vfexp vffrac vfftoc vfftoi vfftow vfint vflog vflog10
// vflt0 vflt1 vfsin vfsqr vftan vftrunc vvfftoi vvfgt0 vvfgt1 vvfint vvflt0 vvflt1
constexpr GfaParameter kParams29[] = {
    {K::FloatVariablePointer, "", true, 0}};
// fill locate pfill plot point pset ptst xlocate
constexpr GfaParameter kParams30[] = {
    {K::XCoordinate, "", false, 0},
    {K::YCoordinate, "", false, 1}};
// for forc1 forc2 forf1 forf1d forfx fori1 fori2 forw1 forw2
constexpr GfaParameter kParams31[] = {
    {K::NamedValue, "loop descriptor", true, 0},
    {K::FloatValue, "loop limit", false, 0},
    {K::FloatValue, "loop limit", false, 1},
    {K::FloatValue, "loop limit", false, 2}};
// fseek relseek seek
constexpr GfaParameter kParams32[] = {
    {K::Channel, "", false, 0},
    {K::Value, "", false, 1}};
// fval lenstr trimstr upper val valq valsub
constexpr GfaParameter kParams33[] = {
    {K::StringPointer, "", true, 2}};
// fxdiv fxdiv0 fxsub fxsub0
constexpr GfaParameter kParams34[] = {
    {K::FloatConstant, "float constant", false, 3},
    {K::FloatConstant, "float constant", false, 4},
    {K::FloatConstant, "float constant", false, 5},
    {K::FloatValue, "float value", false, 0},
    {K::FloatValue, "float value", false, 1},
    {K::FloatValue, "float value", false, 2}};
// garcoll
constexpr GfaParameter kParams35[] = {
    {K::NamedValue, "heap base", true, 0},
    {K::BytesToAllocate, "", false, 0}};
// graphmod graphmode mode
constexpr GfaParameter kParams36[] = {
    {K::GraphicsMode, "", false, 0}};
// menuxy
constexpr GfaParameter kParams37[] = {
    {K::Value, "", false, 1},
    {K::Value, "", false, 0}};
// misadd mlsadd sadd
constexpr GfaParameter kParams38[] = {
    {K::StringPointer, "", true, 0},
    {K::StringPointer, "", true, 1}};
// next nextf1 nextf1d nextfx
constexpr GfaParameter kParams39[] = {
    {K::NamedValue, "loop descriptor", true, 0}};
// open_in open_out opena openi openo openr openu openw openw6 openwxy openx openxn
constexpr GfaParameter kParams40[] = {
    {K::Channel, "", false, 0},
    {K::StringPointer, "", true, 2}};
// palette
constexpr GfaParameter kParams41[] = {
    {K::PaletteTablePointer, "", true, 0}};
// pause
constexpr GfaParameter kParams42[] = {
    {K::DelayFrames, "", false, 0}};
// proc_return
constexpr GfaParameter kParams43[] = {
    {K::ParameterFrameSize, "", false, 0}};
// psg_read
constexpr GfaParameter kParams44[] = {
    {K::PsgRegister, "", false, 0}};
// psg_write
constexpr GfaParameter kParams45[] = {
    {K::PsgRegister, "", false, 0},
    {K::PsgData, "", false, 1}};
// randomiz randomize
constexpr GfaParameter kParams46[] = {
    {K::RandomSeed, "", false, 0}};
// rcas1 xrca
constexpr GfaParameter kParams47[] = {
    {K::NamedValue, "return vector", true, 2}};
// saget sget
constexpr GfaParameter kParams48[] = {
    {K::X1Coordinate, "", false, 0},
    {K::Y1Coordinate, "", false, 1},
    {K::X2Coordinate, "", false, 2},
    {K::Y2Coordinate, "", false, 3},
    {K::StringPointer, "", true, 2}};
// saput sput sputm
constexpr GfaParameter kParams49[] = {
    {K::XCoordinate, "", false, 0},
    {K::YCoordinate, "", false, 1},
    {K::StringPointer, "", true, 2},
    {K::GraphicsMode, "", false, 2}};
// set2colo set4colo setcolor vset2col vset4col
constexpr GfaParameter kParams50[] = {
    {K::ColorIndex, "", false, 0},
    {K::RgbColor, "", false, 1}};
// sound sound0 sound1 sound2 sound3 sound4 soundp
constexpr GfaParameter kParams51[] = {
    {K::Channel, "", false, 0},
    {K::NoteFrequency, "", false, 1},
    {K::Volume, "", false, 2}};
// text_xy textxy textxyl
constexpr GfaParameter kParams52[] = {
    {K::XCoordinate, "", false, 1},
    {K::YCoordinate, "", false, 2},
    {K::StringPointer, "", true, 2},
    {K::StringLength, "", false, 0}};
// vfadd vfdiv vfeq vfeqeq vfgt vflt vfmul vfne vfpow vfsub
constexpr GfaParameter kParams53[] = {
    {K::FloatVariablePointer, "", true, 0},
    {K::FloatValue, "float value", false, 0},
    {K::FloatValue, "float value", false, 1},
    {K::FloatValue, "float value", false, 2}};
// vfxdiv vfxsub
constexpr GfaParameter kParams54[] = {
    {K::FloatValue, "float value", false, 0},
    {K::FloatValue, "float value", false, 1},
    {K::FloatValue, "float value", false, 2},
    {K::FloatVariablePointer, "", true, 0}};
// vvfadd vvfdiv vvfeq vvfeqeq vvfgt vvflt vvfmul vvfne vvfsub
constexpr GfaParameter kParams55[] = {
    {K::FloatVariablePointer, "", true, 0},
    {K::FloatVariablePointer, "", true, 1}};
// vvfxdiv vvfxsub
constexpr GfaParameter kParams56[] = {
    {K::FloatVariablePointer, "", true, 1},
    {K::FloatVariablePointer, "", true, 0}};

// Sorted by name, for the lookup.
constexpr GfaParameterRow kGfaParameterRows[] = {
    {"alert", kParams0},
    {"allot", kParams1},
    {"astos", kParams2},
    {"astos1", kParams2},
    {"astos2", kParams2},
    {"bfill", kParams3},
    {"binstr", kParams4},
    {"bmove", kParams5},
    {"box", kParams6},
    {"c0prstr", kParams7},
    {"chrstos", kParams8},
    {"chrstr", kParams9},
    {"chsadd", kParams10},
    {"circle", kParams11},
    {"close", kParams12},
    {"color", kParams13},
    {"constos", kParams14},
    {"constr", kParams7},
    {"cosadd", kParams14},
    {"cprstr", kParams7},
    {"cstof", kParams15},
    {"deffi1", kParams16},
    {"deffi2", kParams16},
    {"deffi3", kParams16},
    {"deffill", kParams16},
    {"defli1", kParams17},
    {"defli2", kParams17},
    {"defli34", kParams17},
    {"defline", kParams17},
    {"defsfill", kParams16},
    {"deftext_angle", kParams18},
    {"deftext_effects", kParams19},
    {"deftext_size", kParams20},
    {"deftx1", kParams20},
    {"deftx2", kParams18},
    {"deftx3", kParams19},
    {"delay", kParams21},
    {"dfree", kParams22},
    {"dim", kParams23},
    {"dimb", kParams23},
    {"dimc", kParams23},
    {"dimdelet", kParams23},
    {"dimf", kParams23},
    {"dimi", kParams23},
    {"dimq", kParams23},
    {"dims", kParams23},
    {"dimw", kParams23},
    {"dirstr", kParams22},
    {"dpeek", kParams24},
    {"ellipse", kParams25},
    {"empstos", kParams26},
    {"era", kParams23},
    {"facos", kParams27},
    {"fadd", kParams28},
    {"fadd0", kParams28},
    {"faddq1v", kParams29},
    {"fasin", kParams27},
    {"fatn", kParams27},
    {"fcos", kParams27},
    {"fctof", kParams4},
    {"fdiv", kParams28},
    {"fdiv0", kParams28},
    {"fexp", kParams27},
    {"ffrac", kParams27},
    {"fftoc", kParams27},
    {"fftoi", kParams27},
    {"fftow", kParams27},
    {"fill", kParams30},
    {"fint", kParams27},
    {"fitof", kParams4},
    {"flog", kParams27},
    {"flog10", kParams27},
    {"flt", kParams27},
    {"fmul", kParams28},
    {"fmul0", kParams28},
    {"for", kParams31},
    {"forc1", kParams31},
    {"forc2", kParams31},
    {"forf1", kParams31},
    {"forf1d", kParams31},
    {"forfx", kParams31},
    {"fori1", kParams31},
    {"fori2", kParams31},
    {"forw1", kParams31},
    {"forw2", kParams31},
    {"fpow", kParams28},
    {"fseek", kParams32},
    {"fsin", kParams27},
    {"fsqr", kParams27},
    {"fstr", kParams27},
    {"fsub", kParams28},
    {"fsub0", kParams28},
    {"ftan", kParams27},
    {"ftrunc", kParams27},
    {"ftstr", kParams27},
    {"fuwtof", kParams4},
    {"fval", kParams33},
    {"fwtof", kParams4},
    {"fxdiv", kParams34},
    {"fxdiv0", kParams34},
    {"fxsub", kParams34},
    {"fxsub0", kParams34},
    {"garcoll", kParams35},
    {"graphmod", kParams36},
    {"graphmode", kParams36},
    {"hexistr", kParams4},
    {"hexstr", kParams4},
    {"istof", kParams15},
    {"lenstr", kParams33},
    {"line", kParams6},
    {"loc", kParams12},
    {"locate", kParams30},
    {"lof", kParams12},
    {"lpeek", kParams24},
    {"malloc", kParams1},
    {"menu", kParams23},
    {"menufn", kParams4},
    {"menuxy", kParams37},
    {"misadd", kParams38},
    {"mkistos", kParams2},
    {"mkistr", kParams4},
    {"mklstos", kParams2},
    {"mklstr", kParams4},
    {"mlsadd", kParams38},
    {"mode", kParams36},
    {"next", kParams39},
    {"nextf1", kParams39},
    {"nextf1d", kParams39},
    {"nextfx", kParams39},
    {"octistr", kParams4},
    {"octstr", kParams4},
    {"open_in", kParams40},
    {"open_out", kParams40},
    {"opena", kParams40},
    {"openi", kParams40},
    {"openo", kParams40},
    {"openr", kParams40},
    {"openu", kParams40},
    {"openw", kParams40},
    {"openw6", kParams40},
    {"openwxy", kParams40},
    {"openx", kParams40},
    {"openxn", kParams40},
    {"p0rchr", kParams9},
    {"p0rcnum", kParams4},
    {"p0rcr", kParams4},
    {"p0rcstr", kParams7},
    {"p0rinum", kParams4},
    {"p0rnum", kParams4},
    {"p0rstr", kParams7},
    {"p0rwnum", kParams4},
    {"p0xcnum", kParams4},
    {"p0xcstr", kParams7},
    {"p0xinum", kParams4},
    {"p0xnum", kParams4},
    {"p0xstr", kParams7},
    {"p0xwnum", kParams4},
    {"palette", kParams41},
    {"pause", kParams42},
    {"pbox", kParams6},
    {"pcircle", kParams11},
    {"peek", kParams24},
    {"pellipse", kParams25},
    {"pfill", kParams30},
    {"plot", kParams30},
    {"point", kParams30},
    {"prbox", kParams6},
    {"prchr", kParams9},
    {"prcstr", kParams7},
    {"print_i32", kParams4},
    {"print_i32_crlf", kParams4},
    {"print_str", kParams7},
    {"print_str_crlf", kParams7},
    {"proc_return", kParams43},
    {"prstr", kParams26},
    {"pset", kParams30},
    {"psg_read", kParams44},
    {"psg_write", kParams45},
    {"ptst", kParams30},
    {"pxcstr", kParams7},
    {"pxstr", kParams26},
    {"randomiz", kParams46},
    {"randomize", kParams46},
    {"rbox", kParams6},
    {"rcas1", kParams47},
    {"relseek", kParams32},
    {"sadd", kParams38},
    {"saget", kParams48},
    {"saput", kParams49},
    {"schdrive", kParams22},
    {"seek", kParams32},
    {"set2colo", kParams50},
    {"set4colo", kParams50},
    {"setcolor", kParams50},
    {"sget", kParams48},
    {"sound", kParams51},
    {"sound0", kParams51},
    {"sound1", kParams51},
    {"sound2", kParams51},
    {"sound3", kParams51},
    {"sound4", kParams51},
    {"soundp", kParams51},
    {"spacestr", kParams4},
    {"sput", kParams49},
    {"sputm", kParams49},
    {"stos", kParams2},
    {"str_float", kParams27},
    {"text_xy", kParams52},
    {"textxy", kParams52},
    {"textxyl", kParams52},
    {"trimstr", kParams33},
    {"upper", kParams33},
    {"val", kParams33},
    {"valq", kParams33},
    {"valsub", kParams33},
    {"vfacos", kParams29},
    {"vfadd", kParams53},
    {"vfaddq1", kParams29},
    {"vfasin", kParams29},
    {"vfatn", kParams29},
    {"vfcos", kParams29},
    {"vfdiv", kParams53},
    {"vfeq", kParams53},
    {"vfeqeq", kParams53},
    {"vfexp", kParams29},
    {"vffrac", kParams29},
    {"vfftoc", kParams29},
    {"vfftoi", kParams29},
    {"vfftow", kParams29},
    {"vfgt", kParams53},
    {"vfint", kParams29},
    {"vflog", kParams29},
    {"vflog10", kParams29},
    {"vflt", kParams53},
    {"vflt0", kParams29},
    {"vflt1", kParams29},
    {"vfmul", kParams53},
    {"vfne", kParams53},
    {"vfpow", kParams53},
    {"vfsin", kParams29},
    {"vfsqr", kParams29},
    {"vfsub", kParams53},
    {"vftan", kParams29},
    {"vftrunc", kParams29},
    {"vfxdiv", kParams54},
    {"vfxsub", kParams54},
    {"vset2col", kParams50},
    {"vset4col", kParams50},
    {"vvfadd", kParams55},
    {"vvfdiv", kParams55},
    {"vvfeq", kParams55},
    {"vvfeqeq", kParams55},
    {"vvfftoi", kParams29},
    {"vvfgt", kParams55},
    {"vvfgt0", kParams29},
    {"vvfgt1", kParams29},
    {"vvfint", kParams29},
    {"vvflt", kParams55},
    {"vvflt0", kParams29},
    {"vvflt1", kParams29},
    {"vvfmul", kParams55},
    {"vvfne", kParams55},
    {"vvfsub", kParams55},
    {"vvfxdiv", kParams56},
    {"vvfxsub", kParams56},
    {"wstof", kParams15},
    {"xlocate", kParams30},
    {"xrca", kParams47},
    {"xstos", kParams2},
    {"xstr0kil", kParams26},
    {"xstrkill", kParams26},
};

// "0x" and at least `digits` upper-case hexadecimal digits.
std::string gfa_prefixed_upper_hex(std::uint32_t value, int digits) {
  // The inner braces take their width from `digits`, and the width counts the digits alone because
  // the "0x" is literal text. Longer values are not cut: 5 with two digits gives 0x05, 0x1234 with
  // three gives 0x1234.
  return fmt::format("0x{:0{}X}", value, digits);
}

// Words an argument whose value is known. The switch has no default, so a compiler can warn about
// a kind left out. A new kind needs a case here and in gfa_unknown_argument_text, otherwise its
// arguments get an empty text.
std::string gfa_known_argument_text(const GfaParameter& p, std::uint32_t v) {
  // Coordinates, radii and plain values are printed from this signed view, the other numbers from
  // v itself: 0xFFFFFFF6 reads -10 as a coordinate but would read 4294967286 as a count. All 32
  // bits count, so a negative word has to arrive sign-extended; 0x0000FFF6 reads 65526.
  const auto s = static_cast<std::int32_t>(v);
  switch (p.kind) {
    case K::XCoordinate: return fmt::format("X coordinate ({})", s);
    case K::YCoordinate: return fmt::format("Y coordinate ({})", s);
    case K::CenterX: return fmt::format("center X ({})", s);
    case K::CenterY: return fmt::format("center Y ({})", s);
    case K::X1Coordinate: return fmt::format("X1 coordinate ({})", s);
    case K::Y1Coordinate: return fmt::format("Y1 coordinate ({})", s);
    case K::X2Coordinate: return fmt::format("X2 coordinate ({})", s);
    case K::Y2Coordinate: return fmt::format("Y2 coordinate ({})", s);
    case K::Radius: return fmt::format("radius ({})", s);
    case K::RadiusX: return fmt::format("radius X ({})", s);
    case K::RadiusY: return fmt::format("radius Y ({})", s);
    // Pointers and descriptors leave the value out, so their text is the same whether or not it is
    // known. MemoryAddress, the argument of the peek routines, and the pointers worded as
    // NamedValue do show theirs.
    case K::StringPointer: return "string pointer";
    case K::StringLength: return fmt::format("string length ({})", v);
    case K::ColorIndex: return fmt::format("color index ({})", v);
    // 100 reads "delay: 100 frames (2.00s)" and 75 only "delay: 75 frames". The remainder test
    // alone would let 0 through as "0.00s"; the comparison with 50 keeps it to plain frames.
    case K::DelayFrames:
      // Whole seconds at 50 frames a second are shown as such; fmt writes
      // the decimals the same whatever the locale.
      if (v < 50 || v % 50 != 0) return fmt::format("delay: {} frames", v);
      // v is a multiple of 50 here, so the division is exact and the decimals are always 00.
      return fmt::format("delay: {} frames ({:.2f}s)", v, static_cast<double>(v) / 50.0);
    // The table gives this kind to delay and DelayFrames to pause. The unit depends on the kind
    // alone, so swapping the two would misstate the time by a factor of 50.
    case K::DelaySeconds: return fmt::format("delay: {}s", v);
    // The count is unsigned: a requested size of -1 reads 4294967295.
    case K::BytesToAllocate: return fmt::format("bytes to allocate ({} bytes)", v);
    // The word stays neutral because the table uses this kind both for the file routines, such as
    // close, seek and openi, and for the sound routines.
    case K::Channel: return fmt::format("channel ({})", v);
    // Zero means the current drive, not A:, so the letters start at one.
    case K::DriveId:
      switch (v) {
        case 0: return "drive ID: 0 (current / default)";
        case 1: return "drive ID: 1 (A:)";
        case 2: return "drive ID: 2 (B:)";
        case 3: return "drive ID: 3 (C:)";
        // From 4 on there is no letter, and the number moves into the parentheses: "drive ID (4)".
        default: return fmt::format("drive ID ({})", v);
      }
    case K::RandomSeed: return fmt::format("random seed ({})", v);
    // Signed, so that -1, which is TRUE in GFA-BASIC, reads "value (-1)" and not 4294967295.
    case K::Value: return fmt::format("value ({})", s);
    case K::GraphicsMode:
      switch (v) {
        case 1: return "graphics mode: 1 (replace)";
        case 2: return "graphics mode: 2 (transparent)";
        case 3: return "graphics mode: 3 (xor)";
        case 4: return "graphics mode: 4 (erase)";
        // Takes every number without a name here, 0 included: 7 reads "graphics mode (7)".
        default: return fmt::format("graphics mode ({})", v);
      }
    case K::FontSize: return fmt::format("font size ({})", v);
    case K::TextAngle: return fmt::format("text angle ({})", v);
    // Effects are a bit set that can be combined, which hexadecimal shows better than decimal:
    // bits 0 and 4 together read 0x11, not 17.
    case K::TextEffects: return fmt::format("text effects (0x{:x})", v);
    case K::LineStyle: return fmt::format("line style ({})", v);
    case K::FillPattern: return fmt::format("fill pattern ({})", v);
    case K::NoteFrequency: return fmt::format("note / frequency ({})", v);
    case K::Volume: return fmt::format("volume ({})", v);
    case K::PsgRegister: return fmt::format("PSG register ({})", v);
    // The width of "{:#04X}" counts the "0x": two digits at least, and the
    // prefix stays lower case.
    case K::PsgData: return fmt::format("PSG data ({})", gfa_prefixed_upper_hex(v, 2));
    // Three digits give red, green and blue one each, as in the ST's palette words. The padding
    // keeps the places apart when red is zero: 0x70 reads 0x070.
    case K::RgbColor: return fmt::format("RGB color ({})", gfa_prefixed_upper_hex(v, 3));
    case K::PaletteTablePointer: return "palette table pointer";
    case K::SourcePointer: return "source pointer";
    case K::DestinationPointer: return "destination pointer";
    case K::LengthInBytes: return fmt::format("length in bytes ({} bytes)", v);
    case K::ParameterFrameSize: return fmt::format("parameter frame size ({})", v);
    case K::FloatVariablePointer: return "float variable pointer";
    case K::StringDescriptor: return "string descriptor";
    case K::ArrayDescriptor: return "array descriptor";
    case K::AsciiCode: {
      // Only the low byte is the character. Whatever the upper 24 bits hold is dropped before the
      // range test, so 0x141 is treated as 65 and reads "ASCII code: 65 ('A')".
      const std::uint32_t c = v & 0xFFu;
      // Only printable ASCII is shown as a character. A control code such as 13 would put a
      // carriage return into the comment, and a byte above 126 has no printable ASCII form, so
      // these give the number alone.
      if (c >= 32 && c <= 126) return fmt::format("ASCII code: {} ('{}')", c, static_cast<char>(c));
      return fmt::format("ASCII code ({})", c);
    }
    // The "$" is the usual 68000 assembler mark for hexadecimal; no zeros are added, so 0x4A2
    // reads $4A2.
    case K::MemoryAddress: return fmt::format("memory address (${:X})", v);
    // The table spreads one float over three parameters of the same name, so v is just a piece of
    // the number and would mislead if printed. The name tells "float value", "float constant" and
    // "loop limit" apart, and the text equals that of the unknown case.
    case K::FloatValue:
    case K::FloatConstant: return fmt::format("{} (float)", p.name);
    // The wording comes from the table row, so a NamedValue row must carry a name; an empty one
    // would leave just the number in parentheses. An alert's button 1 reads "default button (1)".
    // Pointers of this kind, such as a loop descriptor, are printed in decimal as well.
    case K::NamedValue: return fmt::format("{} ({})", p.name, v);
  }
  // Reached only by a kind without a case above; the caller then gets an empty text.
  return {};
}

// Words an argument whose value was not found. The names are written out a second time here and
// nothing ties them to those in gfa_known_argument_text, so a change to one switch has to be made
// in the other by hand.
std::string gfa_unknown_argument_text(const GfaParameter& p) {
  switch (p.kind) {
    case K::XCoordinate: return "X coordinate";
    case K::YCoordinate: return "Y coordinate";
    case K::CenterX: return "center X";
    case K::CenterY: return "center Y";
    case K::X1Coordinate: return "X1 coordinate";
    case K::Y1Coordinate: return "Y1 coordinate";
    case K::X2Coordinate: return "X2 coordinate";
    case K::Y2Coordinate: return "Y2 coordinate";
    case K::Radius: return "radius";
    case K::RadiusX: return "radius X";
    case K::RadiusY: return "radius Y";
    case K::StringPointer: return "string pointer";
    case K::StringLength: return "string length";
    case K::ColorIndex: return "color index";
    // The known form reads "delay: 100 frames"; with no number to carry the unit, the unit becomes
    // part of the name.
    case K::DelayFrames: return "delay frames";
    case K::DelaySeconds: return "delay seconds";
    case K::BytesToAllocate: return "bytes to allocate";
    case K::Channel: return "channel";
    case K::DriveId: return "drive ID";
    case K::RandomSeed: return "random seed";
    case K::Value: return "value";
    case K::GraphicsMode: return "graphics mode";
    case K::FontSize: return "font size";
    case K::TextAngle: return "text angle";
    case K::TextEffects: return "text effects";
    case K::LineStyle: return "line style";
    case K::FillPattern: return "fill pattern";
    case K::NoteFrequency: return "note / frequency";
    case K::Volume: return "volume";
    case K::PsgRegister: return "PSG register";
    case K::PsgData: return "PSG data";
    case K::RgbColor: return "RGB color";
    case K::PaletteTablePointer: return "palette table pointer";
    case K::SourcePointer: return "source pointer";
    case K::DestinationPointer: return "destination pointer";
    case K::LengthInBytes: return "length in bytes";
    case K::ParameterFrameSize: return "parameter frame size";
    case K::FloatVariablePointer: return "float variable pointer";
    case K::StringDescriptor: return "string descriptor";
    case K::ArrayDescriptor: return "array descriptor";
    case K::AsciiCode: return "ASCII code";
    case K::MemoryAddress: return "memory address";
    // The "(float)" stays because it describes the type and not a value.
    case K::FloatValue:
    case K::FloatConstant: return fmt::format("{} (float)", p.name);
    // An empty name in the row would give an empty text here.
    case K::NamedValue: return std::string(p.name);
  }
  return {};
}

}  // namespace

// The span views constant data and stays valid for the whole run. Its rows are in ascending order
// of name, which gfa_routine_parameters depends on.
std::span<const GfaParameterRow> gfa_parameter_table() { return kGfaParameterRows; }

// "_gfa_pbox", "gfa_pbox", "_pbox" and "pbox" all give "pbox". The result is a view into the
// argument and lives no longer than the text behind it. Letter case is kept, and as the table's
// names are in lower case, "PBOX" finds no row.
std::string_view gfa_routine_stem(std::string_view routine) {
  // Tried from the longest to the shortest, since "_" also begins "_gfa_". At most one prefix
  // goes, so "__gfa_pbox" becomes "_gfa_pbox" and matches nothing.
  for (const std::string_view prefix : {"_gfa_", "gfa_", "_"}) {
    if (routine.starts_with(prefix)) return routine.substr(prefix.size());
  }
  return routine;
}

// Finds a routine's parameters by its bare name: "gfa_pbox" becomes "pbox", whose row leads to the
// four corner coordinates. An empty result means that the name has no row. The parameters come in
// the order of their array, which need not follow the register numbers: text_xy lists its
// coordinates before the string pointer and ends with the string length.
std::span<const GfaParameter> gfa_routine_parameters(std::string_view routine) {
  const std::string_view stem = gfa_routine_stem(routine);
  const std::span<const GfaParameterRow> rows = kGfaParameterRows;
  // The binary search needs the rows in byte order, where digits come before "_" and "_" before
  // the lower-case letters: "p0rchr" stands before "palette", "text_xy" before "textxy". A row
  // added out of place can hide itself and others from the search without any error.
  const auto it = std::ranges::lower_bound(rows, stem, {}, &GfaParameterRow::name);
  // lower_bound gives the first name not below the stem, which need not be the stem itself: "pboy"
  // lands on "pcircle". A stem above the last row gives end(), which must be ruled out before the
  // name is read.
  if (it == rows.end() || it->name != stem) return {};
  // Rows can share an array, so an edit made for one routine reaches the others: changing the
  // array of box also changes line, pbox, prbox and rbox.
  return it->parameters;
}

// `value` counts only when `value_known` is set; otherwise it is ignored and may hold anything. An
// X coordinate of 10 reads "X coordinate (10)" when known and "X coordinate" when not.
std::string gfa_argument_text(const GfaParameter& parameter, bool value_known, std::uint32_t value) {
  return value_known ? gfa_known_argument_text(parameter, value) : gfa_unknown_argument_text(parameter);
}

// Prefers the name of a variable over the plain wording when `source` is a slot below A5 and the
// parameter is a float, string or array variable. This holds even when the value is known, as the
// texts of these three kinds never show it. Everything else is worded by gfa_argument_text.
std::string gfa_argument_text_for_operand(const GfaParameter& parameter, bool value_known,
                                          std::uint32_t value, const vq::m68k::Operand& source) {
  const auto* frame = source.get<vq::m68k::AddrDisp>();
  // get gives null for an operand of another addressing mode, so that test has to come first. A
  // displacement of zero or more, or another base register, keeps the plain wording.
  if (frame != nullptr && frame->an == 5 && frame->disp < 0) {
    // The magnitude of -32768 is 32768: widen before negating.
    const int m = -static_cast<int>(frame->disp);
    // m runs from 1 to 32768, so it fills exactly four hexadecimal digits. The name depends on the
    // slot alone: -18(A5) gives "f_0012!" at every call that passes it as a float variable.
    switch (parameter.kind) {
      case K::FloatVariablePointer: return fmt::format("float variable (f_{:04x}!)", m);
      // The "$" is BASIC's mark for a string variable, as the "()" below is for an array: -32(A5)
      // reads "string descriptor (s_0020$)".
      case K::StringDescriptor: return fmt::format("string descriptor (s_{:04x}$)", m);
      case K::ArrayDescriptor: return fmt::format("array descriptor (arr_{:04x}())", m);
      // For other kinds the slot gives no name, so a string pointer taken from -8(A5) still reads
      // "string pointer".
      default: break;
    }
  }
  // Also reached from inside the frame test, when the switch ends without a match.
  return gfa_argument_text(parameter, value_known, value);
}

}  // namespace zuviz
