// The tables that name the values of register bit fields. All are
// enumerations.
#pragma once

#include "vq/tos/enums.hpp"

namespace vq::hw {

// The pattern for the pairs below: an array of value and text, then a ValueTable that joins it to
// a name equal to the constant's without the leading k. The array comes first because the table's
// initialiser refers to it. As inline constexpr variables, both are constant-initialised and are
// one object across all sources that include the header. Entries are listed by ascending value.
inline constexpr tos::NamedValue kDisabledEnabledValues[] = {{0, "disabled"}, {1, "enabled"}};
inline constexpr tos::ValueTable kDisabledEnabled{"DisabledEnabled", kDisabledEnabledValues};

// The codes do not double evenly: 1 is 512 KiB but 2 is 2 MiB, so a size cannot be had by shifting
// 256 KiB by the code. The reserved entry gives every code of a two-bit field a text.
inline constexpr tos::NamedValue kMmuMemoryBankValues[] = {
    {0, "256 KiB"}, {1, "512 KiB"}, {2, "2 MiB"}, {3, "reserved"}};
inline constexpr tos::ValueTable kMmuMemoryBank{"MmuMemoryBank", kMmuMemoryBankValues};

// The code runs against the count: 0 is the slower setting with one wait state, and 1 has none.
inline constexpr tos::NamedValue kFalconRamWaitValues[] = {{0, "1 wait state"},
                                                           {1, "0 wait states"}};
inline constexpr tos::ValueTable kFalconRamWait{"FalconRamWait", kFalconRamWaitValues};

inline constexpr tos::NamedValue kVideoBusWidthValues[] = {{0, "16-bit"}, {1, "32-bit"}};
inline constexpr tos::ValueTable kVideoBusWidth{"VideoBusWidth", kVideoBusWidthValues};

// The code is not the number of wait states. Code 1 means two and code 2 means one, so the entries
// must not be put in order of their text.
inline constexpr tos::NamedValue kFalconRomWaitValues[] = {
    {0, "0 wait states"}, {1, "2 wait states"}, {2, "1 wait state"}, {3, "reserved"}};
inline constexpr tos::ValueTable kFalconRomWait{"FalconRomWait", kFalconRomWaitValues};

// The steps are irregular (1, 4, 14), so the size has to come from the table and not from
// arithmetic on the code.
inline constexpr tos::NamedValue kFalconStRamSizeValues[] = {
    {0, "1 MB"}, {1, "4 MB"}, {2, "14 MB"}, {3, "reserved"}};
inline constexpr tos::ValueTable kFalconStRamSize{"FalconStRamSize", kFalconStRamSizeValues};

inline constexpr tos::NamedValue kMsteCpuSpeedValues[] = {{0, "8 MHz"}, {1, "16 MHz"}};
inline constexpr tos::ValueTable kMsteCpuSpeed{"MsteCpuSpeed", kMsteCpuSpeedValues};

// Active low: a clear bit means on. kDisabledEnabled has the opposite sense and would report the
// blitter's state the wrong way round.
inline constexpr tos::NamedValue kBlitterOnOffValues[] = {{0, "on"}, {1, "off"}};
inline constexpr tos::ValueTable kBlitterOnOff{"BlitterOnOff", kBlitterOnOffValues};

inline constexpr tos::NamedValue kFalconBusModeValues[] = {{0, "STe"}, {1, "Falcon"}};
inline constexpr tos::ValueTable kFalconBusMode{"FalconBusMode", kFalconBusModeValues};

// A set bit stands for a warm start, so a field that reads 0 is named as a cold start.
inline constexpr tos::NamedValue kFalconResetValues[] = {{0, "cold start"}, {1, "warm start"}};
inline constexpr tos::ValueTable kFalconReset{"FalconReset", kFalconResetValues};

// The higher code is the lower rate: 0 is 60 Hz and 1 is 50 Hz.
inline constexpr tos::NamedValue kVideoSyncRateValues[] = {{0, "60 Hz"}, {1, "50 Hz"}};
inline constexpr tos::ValueTable kVideoSyncRate{"VideoSyncRate", kVideoSyncRateValues};

inline constexpr tos::NamedValue kVideoSyncSourceValues[] = {{0, "internal"}, {1, "external"}};
inline constexpr tos::ValueTable kVideoSyncSource{"VideoSyncSource", kVideoSyncSourceValues};

// Here 0 is 32 MHz and 1 is 25.175 MHz. kCrossbarClock names the same two frequencies with other
// codes, so the two tables cannot stand in for each other.
inline constexpr tos::NamedValue kVideoBaseClockValues[] = {{0, "32 MHz"}, {1, "25.175 MHz"}};
inline constexpr tos::ValueTable kVideoBaseClock{"VideoBaseClock", kVideoBaseClockValues};

inline constexpr tos::NamedValue kHalfLineHSyncsValues[] = {{0, "none"}, {1, "15 from start"}};
inline constexpr tos::ValueTable kHalfLineHSyncs{"HalfLineHSyncs", kHalfLineHSyncsValues};

inline constexpr tos::NamedValue kSyncPolarityValues[] = {{0, "negative"}, {1, "positive"}};
inline constexpr tos::ValueTable kSyncPolarity{"SyncPolarity", kSyncPolarityValues};

// Setting the bit halves the offset, from 128 cycles to 64.
inline constexpr tos::NamedValue kHzBaseOffsetValues[] = {{0, "128 cycles"}, {1, "64 cycles"}};
inline constexpr tos::ValueTable kHzBaseOffset{"HzBaseOffset", kHzBaseOffsetValues};

inline constexpr tos::NamedValue kVdmDoubleLinesValues[] = {{0, "normal"}, {1, "double lines"}};
inline constexpr tos::ValueTable kVdmDoubleLines{"VdmDoubleLines", kVdmDoubleLinesValues};

inline constexpr tos::NamedValue kVdmSkipLineValues[] = {{0, "normal"}, {1, "skip line"}};
inline constexpr tos::ValueTable kVdmSkipLine{"VdmSkipLine", kVdmSkipLineValues};

inline constexpr tos::NamedValue kDmaPinValues[] = {{0, "low"}, {1, "high"}};
inline constexpr tos::ValueTable kDmaPin{"DmaPin", kDmaPinValues};

// Lists the FDC as 0 and the HDC as 1. kDmaTarget further down has the same two texts with the
// codes swapped, so check which sense a field has before choosing between them.
inline constexpr tos::NamedValue kDmaTargetFdcHdcValues[] = {{0, "FDC"}, {1, "HDC"}};
inline constexpr tos::ValueTable kDmaTargetFdcHdc{"DmaTargetFdcHdc", kDmaTargetFdcHdcValues};

// Selects what an access goes to: the controller's own register at 0, or the DMA sector counter at
// 1.
inline constexpr tos::NamedValue kDmaRegisterValues[] = {{0, "FDC register"},
                                                         {1, "sector count register"}};
inline constexpr tos::ValueTable kDmaRegister{"DmaRegister", kDmaRegisterValues};

// Active low, like kBlitterOnOff: 0 leaves DMA on and 1 turns it off.
inline constexpr tos::NamedValue kDmaEnableValues[] = {{0, "DMA on"}, {1, "DMA off"}};
inline constexpr tos::ValueTable kDmaEnable{"DmaEnable", kDmaEnableValues};

// The reverse of kDmaTargetFdcHdc: here 0 is the HDC and 1 the FDC. Merging the two tables would
// swap the device names for one set of fields.
inline constexpr tos::NamedValue kDmaTargetValues[] = {{0, "HDC"}, {1, "FDC"}};
inline constexpr tos::ValueTable kDmaTarget{"DmaTarget", kDmaTargetValues};

// Direction is seen from the computer: 0 reads from the drive controller and 1 writes to it.
inline constexpr tos::NamedValue kDmaDirectionValues[] = {{0, "read FDC/HDC"},
                                                          {1, "write FDC/HDC"}};
inline constexpr tos::ValueTable kDmaDirection{"DmaDirection", kDmaDirectionValues};

// An error shows as 0, not 1. Each code also covers two conditions, so 0 alone cannot tell an idle
// DMA from a failed one.
inline constexpr tos::NamedValue kDmaStatusValues[] = {{0, "inactive/error"},
                                                       {1, "active/no error"}};
inline constexpr tos::ValueTable kDmaStatus{"DmaStatus", kDmaStatusValues};

// The texts describe the state of a latched bit, not whether an interrupt is allowed;
// kMfpInterruptMask has the wording for that.
inline constexpr tos::NamedValue kMfpInterruptLatchValues[] = {{0, "clear"}, {1, "set"}};
inline constexpr tos::ValueTable kMfpInterruptLatch{"MfpInterruptLatch", kMfpInterruptLatchValues};

// The name puts loop first, but the codes run the other way: 0 is one-shot and 1 is loop.
inline constexpr tos::NamedValue kLoopOneShotValues[] = {{0, "one-shot"}, {1, "loop"}};
inline constexpr tos::ValueTable kLoopOneShot{"LoopOneShot", kLoopOneShotValues};

inline constexpr tos::NamedValue kReplayRecordValues[] = {{0, "replay"}, {1, "record"}};
inline constexpr tos::ValueTable kReplayRecord{"ReplayRecord", kReplayRecordValues};

inline constexpr tos::NamedValue kDmaSoundWidthValues[] = {{0, "8-bit"}, {1, "16-bit"}};
inline constexpr tos::ValueTable kDmaSoundWidth{"DmaSoundWidth", kDmaSoundWidthValues};

// A set bit means fewer channels: 0 is stereo and 1 is mono. In kDmaSoundWidth, by contrast, the
// set bit is the larger format.
inline constexpr tos::NamedValue kDmaSoundChannelsValues[] = {{0, "stereo"}, {1, "mono"}};
inline constexpr tos::ValueTable kDmaSoundChannels{"DmaSoundChannels", kDmaSoundChannelsValues};

inline constexpr tos::NamedValue kCrossbarConnectValues[] = {{0, "disconnected"}, {1, "connected"}};
inline constexpr tos::ValueTable kCrossbarConnect{"CrossbarConnect", kCrossbarConnectValues};

// Code 0 is 25.175 MHz and code 2 is 32 MHz, with the external clock between them, so the codes
// follow neither frequency nor the order in kVideoBaseClock.
inline constexpr tos::NamedValue kCrossbarClockValues[] = {
    {0, "25.175 MHz"}, {1, "external"}, {2, "32 MHz"}, {3, "reserved"}};
inline constexpr tos::ValueTable kCrossbarClock{"CrossbarClock", kCrossbarClockValues};

// Active low: 0 means that handshaking is on.
inline constexpr tos::NamedValue kCrossbarHandshakeValues[] = {{0, "on"}, {1, "off"}};
inline constexpr tos::ValueTable kCrossbarHandshake{"CrossbarHandshake", kCrossbarHandshakeValues};

// Code 1 stands for a whole group of destinations, so it says only that the DSP input is not the
// one meant.
inline constexpr tos::NamedValue kCrossbarExternalInputValues[] = {{0, "DSP input"},
                                                                   {1, "all other destinations"}};
inline constexpr tos::ValueTable kCrossbarExternalInput{"CrossbarExternalInput",
                                                        kCrossbarExternalInputValues};

// Code 0 carries two facts at once, that handshaking is in use and that the DSP record side is the
// partner. Code 1 only rules that partner out. kCrossbarDmaRecord does the same for the other
// direction, with DSP transmit as the partner.
inline constexpr tos::NamedValue kCrossbarDmaPlaybackValues[] = {{0, "handshaking; DSP record"},
                                                                 {1, "not DSP record"}};
inline constexpr tos::ValueTable kCrossbarDmaPlayback{"CrossbarDmaPlayback",
                                                      kCrossbarDmaPlaybackValues};

// All four codes of a two-bit field name a real source, so there is no reserved entry as in
// kCrossbarClock.
inline constexpr tos::NamedValue kCrossbarSourceValues[] = {
    {0, "DMA playback"}, {1, "DSP transmit"}, {2, "external input"}, {3, "A/D converter"}};
inline constexpr tos::ValueTable kCrossbarSource{"CrossbarSource", kCrossbarSourceValues};

// The output counterpart of kCrossbarExternalInput: 0 singles out the DSP and 1 lumps the other
// sources together.
inline constexpr tos::NamedValue kCrossbarExternalOutputValues[] = {{0, "DSP output"},
                                                                    {1, "all other sources"}};
inline constexpr tos::ValueTable kCrossbarExternalOutput{"CrossbarExternalOutput",
                                                         kCrossbarExternalOutputValues};

// Mirrors kCrossbarDmaPlayback, but the partner is DSP transmit, because recording takes data from
// the DSP while playback feeds it.
inline constexpr tos::NamedValue kCrossbarDmaRecordValues[] = {{0, "handshaking; DSP transmit"},
                                                               {1, "not DSP transmit"}};
inline constexpr tos::ValueTable kCrossbarDmaRecord{"CrossbarDmaRecord", kCrossbarDmaRecordValues};

// The code is the number of tracks less one: 0 records one track and 3 records four.
inline constexpr tos::NamedValue kRecordTracksValues[] = {
    {0, "record 1 track"}, {1, "record 2 tracks"}, {2, "record 3 tracks"}, {3, "record 4 tracks"}};
inline constexpr tos::ValueTable kRecordTracks{"RecordTracks", kRecordTracksValues};

inline constexpr tos::NamedValue kCodecSourceSelectedValues[] = {{0, "not selected"},
                                                                 {1, "selected"}};
inline constexpr tos::ValueTable kCodecSourceSelected{"CodecSourceSelected",
                                                      kCodecSourceSelectedValues};

// Names the input of the A/D converter, with the microphone at 0 and the sound chip at 1.
inline constexpr tos::NamedValue kCodecAdcInputValues[] = {{0, "microphone"}, {1, "sound chip"}};
inline constexpr tos::ValueTable kCodecAdcInput{"CodecAdcInput", kCodecAdcInputValues};

inline constexpr tos::NamedValue kCodecOverflowValues[] = {{0, "none"}, {1, "overflow"}};
inline constexpr tos::ValueTable kCodecOverflow{"CodecOverflow", kCodecOverflowValues};

// A set bit makes the port line an output. A cleared direction field therefore reads as all
// inputs.
inline constexpr tos::NamedValue kMfpPortDirectionValues[] = {{0, "input"}, {1, "output"}};
inline constexpr tos::ValueTable kMfpPortDirection{"MfpPortDirection", kMfpPortDirectionValues};

// The code works as two flags: bit 0 brings in the halftone and bit 1 the source. With both set
// (3) the two are ANDed, and with neither (0) the result is all ones, which is the neutral value
// for AND.
inline constexpr tos::NamedValue kBlitterHalftoneOperationValues[] = {
    {0, "all ones"}, {1, "halftone"}, {2, "source"}, {3, "source AND halftone"}};
inline constexpr tos::ValueTable kBlitterHalftoneOperation{"BlitterHalftoneOperation",
                                                           kBlitterHalftoneOperationValues};

inline constexpr tos::NamedValue kBltSmudgeValues[] = {{0, "normal"}, {1, "smudge"}};
inline constexpr tos::ValueTable kBltSmudge{"BltSmudge", kBltSmudgeValues};

// At 0 the blitter shares the bus with the processor; at 1 it keeps the bus to itself.
inline constexpr tos::NamedValue kBltHogValues[] = {{0, "share bus"}, {1, "hog bus"}};
inline constexpr tos::ValueTable kBltHog{"BltHog", kBltHogValues};

inline constexpr tos::NamedValue kBltBusyValues[] = {{0, "not busy"}, {1, "busy"}};
inline constexpr tos::ValueTable kBltBusy{"BltBusy", kBltBusyValues};

// The field is phrased as a negative: 1 means the last source read is left out, and 0 means it
// takes place.
inline constexpr tos::NamedValue kBltNoFinalSourceReadValues[] = {{0, "final source read"},
                                                                  {1, "no final source read"}};
inline constexpr tos::ValueTable kBltNoFinalSourceRead{"BltNoFinalSourceRead",
                                                       kBltNoFinalSourceReadValues};

// A separate flag from kBltNoFinalSourceRead: this one adds a source read, that one drops one, so
// each needs its own table.
inline constexpr tos::NamedValue kBltForceExtraSourceReadValues[] = {
    {0, "normal"}, {1, "force extra source read"}};
inline constexpr tos::ValueTable kBltForceExtraSourceRead{"BltForceExtraSourceRead",
                                                          kBltForceExtraSourceReadValues};

// The sense is easy to invert: a set mask bit lets the interrupt through, so 1 is unmasked and 0
// is masked.
inline constexpr tos::NamedValue kMfpInterruptMaskValues[] = {{0, "masked"}, {1, "unmasked"}};
inline constexpr tos::ValueTable kMfpInterruptMask{"MfpInterruptMask", kMfpInterruptMaskValues};

inline constexpr tos::NamedValue kVmeForceInterruptValues[] = {{0, "normal"},
                                                               {1, "force interrupt"}};
inline constexpr tos::ValueTable kVmeForceInterrupt{"VmeForceInterrupt", kVmeForceInterruptValues};

// Enabled is 127, that is 0x7F with seven bits set, so this table suits a field at least seven
// bits wide and not a single bit. The values 1 to 126 have no text; a one-bit field that holds 1
// would find no entry here.
inline constexpr tos::NamedValue kMsteCacheEnableValues[] = {{0, "disabled"}, {127, "enabled"}};
inline constexpr tos::ValueTable kMsteCacheEnable{"MsteCacheEnable", kMsteCacheEnableValues};

// The codes run against the order of the name: 0 is not installed and 1 is installed.
inline constexpr tos::NamedValue kInstalledNotInstalledValues[] = {{0, "not installed"},
                                                                   {1, "installed"}};
inline constexpr tos::ValueTable kInstalledNotInstalled{"InstalledNotInstalled",
                                                        kInstalledNotInstalledValues};

// As with kInstalledNotInstalled, the name's order is not the code order: 0 is inactive and 1 is
// active.
inline constexpr tos::NamedValue kActiveInactiveValues[] = {{0, "inactive"}, {1, "active"}};
inline constexpr tos::ValueTable kActiveInactive{"ActiveInactive", kActiveInactiveValues};

// Only 0 states a density; 1 leaves it open.
inline constexpr tos::NamedValue kFalconFloppyDensityValues[] = {{0, "quad density"},
                                                                 {1, "don't care"}};
inline constexpr tos::ValueTable kFalconFloppyDensity{"FalconFloppyDensity",
                                                      kFalconFloppyDensityValues};

inline constexpr tos::NamedValue kFalconFloppyControllerValues[] = {{0, "AJAX"}, {1, "WD1772"}};
inline constexpr tos::ValueTable kFalconFloppyController{"FalconFloppyController",
                                                         kFalconFloppyControllerValues};

// Has the same texts as kMfpInterruptLatch but its own table name, so the two stay distinct.
inline constexpr tos::NamedValue kDspHostFlagValues[] = {{0, "clear"}, {1, "set"}};
inline constexpr tos::ValueTable kDspHostFlag{"DspHostFlag", kDspHostFlagValues};

inline constexpr tos::NamedValue kDspInitValues[] = {{0, "normal"}, {1, "initialise"}};
inline constexpr tos::ValueTable kDspInit{"DspInit", kDspInitValues};

inline constexpr tos::NamedValue kDspHostCommandValues[] = {{0, "no command"}, {1, "host command"}};
inline constexpr tos::ValueTable kDspHostCommand{"DspHostCommand", kDspHostCommandValues};

// Seen from the host, 1 means there is room to write. In kDspReceiveFull 1 means there is data to
// read, so in both tables a set bit is the one that lets a transfer go ahead.
inline constexpr tos::NamedValue kDspTransmitEmptyValues[] = {{0, "not empty"}, {1, "empty"}};
inline constexpr tos::ValueTable kDspTransmitEmpty{"DspTransmitEmpty", kDspTransmitEmptyValues};

inline constexpr tos::NamedValue kDspReceiveFullValues[] = {{0, "not full"}, {1, "full"}};
inline constexpr tos::ValueTable kDspReceiveFull{"DspReceiveFull", kDspReceiveFullValues};

// Names the transition that triggers the interrupt: 0 is the falling edge and 1 the rising edge.
inline constexpr tos::NamedValue kMfpActiveEdgeValues[] = {{0, "high to low"}, {1, "low to high"}};
inline constexpr tos::ValueTable kMfpActiveEdge{"MfpActiveEdge", kMfpActiveEdgeValues};

// At 0 the end of interrupt is automatic; at 1 software has to signal it.
inline constexpr tos::NamedValue kMfpEndOfInterruptValues[] = {{0, "automatic"}, {1, "software"}};
inline constexpr tos::ValueTable kMfpEndOfInterrupt{"MfpEndOfInterrupt", kMfpEndOfInterruptValues};

// Codes 1 to 7 choose a prescaler and the divisors follow no formula: 3 is 16 but 4 is 50. Code 8
// needs a fourth bit, so a three-bit field can reach only stopped and the delay modes. The values
// 9 to 15 of a four-bit field have no entry.
inline constexpr tos::NamedValue kMfpTimerModeValues[] = {
    {0, "stopped"},    {1, "delay / 4"},   {2, "delay / 10"},  {3, "delay / 16"}, {4, "delay / 50"},
    {5, "delay / 64"}, {6, "delay / 100"}, {7, "delay / 200"}, {8, "event count"}};
inline constexpr tos::ValueTable kMfpTimerMode{"MfpTimerMode", kMfpTimerModeValues};

inline constexpr tos::NamedValue kMfpTimerResetValues[] = {{0, "normal"}, {1, "force low"}};
inline constexpr tos::ValueTable kMfpTimerReset{"MfpTimerReset", kMfpTimerResetValues};

// 0 is odd and 1 is even, which is not the order in which the numbers themselves are odd and even.
inline constexpr tos::NamedValue kParityValues[] = {{0, "odd"}, {1, "even"}};
inline constexpr tos::ValueTable kParity{"Parity", kParityValues};

inline constexpr tos::NamedValue kUsartClockDivideValues[] = {{0, "normal"}, {1, "divide by 16"}};
inline constexpr tos::ValueTable kUsartClockDivide{"UsartClockDivide", kUsartClockDivideValues};

// Code 3 is a command, not a divisor: it resets the chip. Codes 0 and 1 match kUsartClockDivide,
// but that table ends there, so a two-bit ACIA field needs this one.
inline constexpr tos::NamedValue kAciaClockDivideValues[] = {
    {0, "normal"}, {1, "divide by 16"}, {2, "divide by 64"}, {3, "master reset"}};
inline constexpr tos::ValueTable kAciaClockDivide{"AciaClockDivide", kAciaClockDivideValues};

// Each code sets the RTS level and the transmit interrupt together, so the two bits must be looked
// up as one value. RTS high comes only with the interrupt disabled, and code 3 sends a break
// instead of naming either setting.
inline constexpr tos::NamedValue kAciaTransmitControlValues[] = {
    {0, "RTS low; transmit interrupt disabled"},
    {1, "RTS low; transmit interrupt enabled"},
    {2, "RTS high; transmit interrupt disabled"},
    {3, "send break"}};
inline constexpr tos::ValueTable kAciaTransmitControl{"AciaTransmitControl",
                                                      kAciaTransmitControlValues};

// Same texts as kDisabledEnabled, kept under a name of its own.
inline constexpr tos::NamedValue kAciaReceiveInterruptValues[] = {{0, "disabled"}, {1, "enabled"}};
inline constexpr tos::ValueTable kAciaReceiveInterrupt{"AciaReceiveInterrupt",
                                                       kAciaReceiveInterruptValues};

// Keys are whole command bytes in decimal, with gaps such as 29 to 31. From 135 on, a query is the
// matching set command plus 128: 11 sets the mouse threshold and 139 asks for it. 128 itself is
// the reset. Several codes share a text, for example 136, 137 and 138, which correspond to the
// three mouse modes 8, 9 and 10, so a text does not lead back to one code.
inline constexpr tos::NamedValue kIkbdCommandValues[] = {
    {7, "set mouse button action"},
    {8, "enable relative mouse reporting"},
    {9, "enable absolute mouse reporting"},
    {10, "set mouse keycode mode"},
    {11, "set mouse threshold"},
    {12, "set mouse scale"},
    {13, "interrogate mouse position"},
    {14, "load mouse position"},
    {15, "set mouse Y axis down"},
    {16, "set mouse Y axis up"},
    {17, "resume output"},
    {18, "disable mouse"},
    {19, "pause output"},
    {20, "enable joystick reporting"},
    {21, "disable joystick reporting"},
    {22, "interrogate joystick"},
    {23, "set joystick monitoring"},
    {24, "set joystick fire button monitoring"},
    {25, "set joystick keycode mode"},
    {26, "disable joysticks"},
    {27, "set time-of-day clock"},
    {28, "interrogate time-of-day clock"},
    {32, "upload code"},
    {33, "read controller memory"},
    {34, "execute uploaded code"},
    {128, "reset"},
    {135, "interrogate mouse button action"},
    {136, "interrogate mouse mode"},
    {137, "interrogate mouse mode"},
    {138, "interrogate mouse mode"},
    {139, "interrogate mouse threshold"},
    {140, "interrogate mouse scale"},
    {143, "interrogate mouse Y axis"},
    {144, "interrogate mouse Y axis"},
    {146, "interrogate mouse availability"},
    {148, "interrogate joystick mode"},
    {149, "interrogate joystick mode"},
    {153, "interrogate joystick mode"},
    {154, "interrogate joystick availability"}};
inline constexpr tos::ValueTable kIkbdCommand{"IkbdCommand", kIkbdCommandValues};

}  // namespace vq::hw
