// Named values of call parameters, call results and register bit fields: an
// enumeration names single values, a flag set names bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::tos {

// Tells a reader of a table how to match it: Enumeration compares the whole value, FlagSet tests
// the bits of each entry.
enum class ValueStyle : std::uint8_t { Enumeration = 0, FlagSet = 1 };

// The value is signed because some calls use -1 as a special argument; a 32-bit 0xFFFFFFFF has to
// be passed as -1 to match.
struct NamedValue {
  std::int32_t value = 0;
  std::string_view name;
};

// A view that owns nothing: `values` and the names must outlive the table. The tables here meet
// this with static arrays and string literals.
struct ValueTable {
  std::string_view name;  // the type name, "FopenMode"
  std::span<const NamedValue> values;
  // Enumeration is the default, so a table of bits has to name FlagSet explicitly.
  ValueStyle style = ValueStyle::Enumeration;
};

// The name of the first entry equal to `value`.
std::optional<std::string_view> value_name(const ValueTable& table, std::int32_t value);

// Appends, in table order, the name of every non-zero entry whose bits are
// all set in `value` (entries may overlap, so several can match the same
// bits) and returns the bits that no appended entry covers.
std::int32_t flag_names(const ValueTable& table, std::int32_t value,
                        std::vector<std::string_view>& names);

// The tables of the call catalogue. `Rez` and `FalconMonitor` also name
// hardware register fields.
inline constexpr NamedValue kBiosDeviceValues[] = {
    {0, "printer"}, {1, "aux/RS232"}, {2, "console"},
    {3, "MIDI"},    {4, "keyboard"},  {5, "raw console"},
};
inline constexpr ValueTable kBiosDevice{"BiosDevice", kBiosDeviceValues};

inline constexpr NamedValue kBuffoperFlagsValues[] = {
    {1, "play enable"}, {2, "play repeat"}, {4, "record enable"}, {8, "record repeat"},
};
// For example, 5 splits into "play enable" and "record enable" with nothing left over, while 16
// matches no entry and comes back whole as the uncovered rest.
inline constexpr ValueTable kBuffoperFlags{"BuffoperFlags", kBuffoperFlagsValues,
                                           ValueStyle::FlagSet};

inline constexpr NamedValue kDevconnectClockValues[] = {
    {0, "25.175 MHz internal"}, {1, "external clock"}, {2, "32 MHz internal"},
};
inline constexpr ValueTable kDevconnectClock{"DevconnectClock", kDevconnectClockValues};

inline constexpr NamedValue kDevconnectDestValues[] = {
    {1, "DMA record"}, {2, "DSP receive"}, {4, "external output"}, {8, "DAC"},
};
// Destinations are bits because one source can feed several of them: 9 names "DMA record" and
// "DAC". The sources further down are plain numbers, one per connection.
inline constexpr ValueTable kDevconnectDest{"DevconnectDest", kDevconnectDestValues,
                                            ValueStyle::FlagSet};

// The rates belong to the 25.175 MHz clock, divided by 256 and by the value plus one: value 1
// gives 25175000 / 256 / 2, about 49170 Hz, and value 11 divides by 12 for about 8195 Hz. With
// another clock the same value gives another rate. The values 6, 8 and 10 have no entry and so no
// name.
inline constexpr NamedValue kDevconnectPrescaleValues[] = {
    {0, "TT compatible"}, {1, "49170 Hz"}, {2, "32780 Hz"}, {3, "24585 Hz"}, {4, "19668 Hz"},
    {5, "16390 Hz"},      {7, "12292 Hz"}, {9, "9834 Hz"},  {11, "8195 Hz"},
};
inline constexpr ValueTable kDevconnectPrescale{"DevconnectPrescale", kDevconnectPrescaleValues};

inline constexpr NamedValue kDevconnectSourceValues[] = {
    {0, "DMA playback"}, {1, "DSP transmit"}, {2, "external input"}, {3, "ADC"},
};
inline constexpr ValueTable kDevconnectSource{"DevconnectSource", kDevconnectSourceValues};

inline constexpr NamedValue kDspTristateValues[] = {{0, "tristate"}, {1, "enable"}};
inline constexpr ValueTable kDspTristate{"DspTristate", kDspTristateValues};

inline constexpr NamedValue kFalconMonitorValues[] = {
    {0, "ST mono"}, {1, "ST colour"}, {2, "VGA colour"}, {3, "TV colour"},
};
inline constexpr ValueTable kFalconMonitor{"FalconMonitor", kFalconMonitorValues};

inline constexpr NamedValue kFalconSoundModeValues[] = {
    {0, "8-bit stereo"}, {1, "16-bit stereo"}, {2, "8-bit mono"},
};
inline constexpr ValueTable kFalconSoundMode{"FalconSoundMode", kFalconSoundModeValues};

inline constexpr NamedValue kFileAttrValues[] = {
    {1, "read-only"},     {2, "hidden"},     {4, "system"},
    {8, "volume label"},  {16, "directory"}, {32, "archive"},
};
// A value of 33 names "read-only" and "archive". An attribute of 0 yields no names and no rest, so
// a caller has to word a plain file itself.
inline constexpr ValueTable kFileAttr{"FileAttr", kFileAttrValues, ValueStyle::FlagSet};

inline constexpr NamedValue kFopenModeValues[] = {
    {0, "read-only"}, {1, "write-only"}, {2, "read/write"},
};
inline constexpr ValueTable kFopenMode{"FopenMode", kFopenModeValues};

inline constexpr NamedValue kGpioModeValues[] = {
    {0, "set I/O direction"}, {1, "read bits"}, {2, "write bits"},
};
inline constexpr ValueTable kGpioMode{"GpioMode", kGpioModeValues};

// Just the special argument is listed. Other arguments are sets of shift-key bits, for which
// value_name finds nothing.
inline constexpr NamedValue kKbshiftModeValues[] = {{-1, "query, do not set"}};
inline constexpr ValueTable kKbshiftMode{"KbshiftMode", kKbshiftModeValues};

// An ordinary size has no name here and is left to be shown as a number; -1 is the one argument
// that asks a question instead of allocating.
inline constexpr NamedValue kMallocSizeValues[] = {{-1, "query largest free block"}};
inline constexpr ValueTable kMallocSize{"MallocSize", kMallocSizeValues};

// The numbering has gaps: 1 and 2 are not listed and get no name.
inline constexpr NamedValue kPexecModeValues[] = {
    {0, "load & go"},           {3, "load, no go"},       {4, "go, basepage supplied"},
    {5, "create basepage only"}, {6, "go, free basepage"}, {7, "create basepage, TOS 1.4+"},
};
inline constexpr ValueTable kPexecMode{"PexecMode", kPexecModeValues};

// The entry -1 makes sense as a call argument that leaves the resolution alone; the other entries
// are the resolutions themselves.
inline constexpr NamedValue kRezValues[] = {
    {-1, "no change"}, {0, "ST low"}, {1, "ST medium"}, {2, "ST high"},
};
inline constexpr ValueTable kRez{"Rez", kRezValues};

inline constexpr NamedValue kRwabsFlagValues[] = {
    {0, "read"}, {1, "write"}, {2, "read, no media change"}, {3, "write, no media change"},
};
// Kept as an enumeration although 2 acts like an added bit. As a flag set, "read" could not be
// named, because flag_names passes over entries with the value 0.
inline constexpr ValueTable kRwabsFlag{"RwabsFlag", kRwabsFlagValues};

inline constexpr NamedValue kSeekModeValues[] = {
    {0, "from start"}, {1, "from current"}, {2, "from end"},
};
inline constexpr ValueTable kSeekMode{"SeekMode", kSeekModeValues};

inline constexpr NamedValue kSndstatusCmdValues[] = {
    {0, "check status"}, {1, "reset sound system"},
};
inline constexpr ValueTable kSndstatusCmd{"SndstatusCmd", kSndstatusCmdValues};

inline constexpr NamedValue kSoundBufferRegionValues[] = {{0, "play"}, {1, "record"}};
inline constexpr ValueTable kSoundBufferRegion{"SoundBufferRegion", kSoundBufferRegionValues};

inline constexpr NamedValue kSoundIntCauseValues[] = {
    {0, "no interrupts"}, {1, "end of play buffer"}, {2, "end of record buffer"},
    {3, "either play or record"},
};
// Again whole values rather than bits: 3 has a name of its own instead of being split into 1 and
// 2, and 0 is named too.
inline constexpr ValueTable kSoundIntCause{"SoundIntCause", kSoundIntCauseValues};

inline constexpr NamedValue kSoundIntSourceValues[] = {{0, "Timer A"}, {1, "MFP interrupt 7"}};
inline constexpr ValueTable kSoundIntSource{"SoundIntSource", kSoundIntSourceValues};

// These values choose which setting a call addresses. The setting's own data is a separate
// argument that this table does not describe.
inline constexpr NamedValue kSoundcmdModeValues[] = {
    {0, "left attenuation"},   {1, "right attenuation"},  {2, "left input gain"},
    {3, "right input gain"},   {4, "adder input select"}, {5, "ADC input select"},
    {6, "prescale select"},
};
inline constexpr ValueTable kSoundcmdMode{"SoundcmdMode", kSoundcmdModeValues};

// Other arguments to this call are stack addresses, so a value without a name is normal here.
inline constexpr NamedValue kSuperModeValues[] = {
    {0, "enter supervisor mode"}, {1, "query current mode"},
};
inline constexpr ValueTable kSuperMode{"SuperMode", kSuperModeValues};

// The 24 tables above, ordered by name.
std::span<const ValueTable* const> os_value_tables();

}  // namespace vq::tos
