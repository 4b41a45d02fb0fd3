/*
 * Holds the field tables of the hardware registers as compile-time data and answers look-ups into
 * them. Each field table describes one register, or one machine group's form of it, and kLayouts
 * ties the tables to register names and machine sets. hw_register_bits scans kLayouts in order and
 * takes the first match; a register without an entry gets one of the ready-made rows in
 * kWholeFields. The value tables that Named fields point to are also gathered in kValueTables for
 * callers that want them all. The spans handed out refer to constant arrays with static storage,
 * so they stay valid for the whole run and need no set-up call.
 */
#include "vq/hw/bit_fields.hpp"

#include <array>

#include "field_values.hpp"

namespace vq::hw {
namespace {

// Short names keep the rows below on one or two lines. The columns are name, shift, width, access,
// machines, meaning, value table and description, filled by position, so reordering the members of
// HwBitField would break the rows. A machines column of 0 adds no restriction beyond the
// register's own set.
constexpr FieldAccess kRead = FieldAccess::Read;
constexpr FieldAccess kWrite = FieldAccess::Write;
constexpr FieldAccess kReadWrite = FieldAccess::ReadWrite;

// Fields are listed as the register manuals list them, which is not always
// by bit position (dma_mode's reserved bit 0 follows register_select). A
// register whose bits mean one thing when read and another when written
// lists both sets.
constexpr HwBitField kContermBits[] = {
    {"keyclick", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "keyclick sound"},
    {"repeat", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "key repeat"},
    {"bell", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "system bell sound on Ctrl-G"},
    {"shift_keys", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "Kbshift state in bits 24-31 of Bconin"},
    {"reserved", 4, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The banks run against their numbers: bank 1 is in bits 0-1 and bank 0 in bits 2-3. A value of
// $04 therefore gives bank0 = ($04 & $0C) >> 2 = 1 and bank1 = 0. Both look their size up in the
// same table.
constexpr HwBitField kMemconfBits[] = {
    {"bank1", 0, 2, kReadWrite, 0, BitMeaning::Named, &kMmuMemoryBank, "memory bank 1 size"},
    {"bank0", 2, 2, kReadWrite, 0, BitMeaning::Named, &kMmuMemoryBank, "memory bank 0 size"},
    {"reserved", 4, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The rows are read-only, so writable() is false for them, and together they fill the byte. For
// $96 the fields are ram_wait 0, video_bus_width 1, rom_wait 1, st_ram_size 1 and monitor_type 2.
constexpr HwBitField kHwConfigBits[] = {
    {"ram_wait", 0, 1, kRead, 0, BitMeaning::Named, &kFalconRamWait, "RAM wait states"},
    {"video_bus_width", 1, 1, kRead, 0, BitMeaning::Named, &kVideoBusWidth, "video bus width"},
    {"rom_wait", 2, 2, kRead, 0, BitMeaning::Named, &kFalconRomWait, "ROM wait states"},
    {"st_ram_size", 4, 2, kRead, 0, BitMeaning::Named, &kFalconStRamSize, "ST-RAM size"},
    {"monitor_type", 6, 2, kRead, 0, BitMeaning::Named, &tos::kFalconMonitor, "Monitor type"},
};

// The reserved bits 1, 4 and 7 are not adjacent, so each needs a row of its own: a field is one
// contiguous run of bits. The CPU and blitter clocks share a value table; $05 sets both speed bits
// and nothing else.
constexpr HwBitField kBusCtrlBits[] = {
    {"cpu_speed", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMsteCpuSpeed, "CPU clock"},
    {"reserved", 1, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"blitter_speed", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMsteCpuSpeed, "blitter clock"},
    {"blitter", 3, 1, kReadWrite, 0, BitMeaning::Named, &kBlitterOnOff, "blitter"},
    {"reserved", 4, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"bus_mode", 5, 1, kReadWrite, 0, BitMeaning::Named, &kFalconBusMode, "bus mode"},
    {"reset", 6, 1, kReadWrite, 0, BitMeaning::Named, &kFalconReset, "reset kind"},
    {"reserved", 7, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Bit 1 selects 50 Hz when set and 60 Hz when clear; bit 0 switches to an
// external sync.
constexpr HwBitField kSyncmodeBits[] = {
    {"source", 0, 1, kReadWrite, 0, BitMeaning::Named, &kVideoSyncSource, "sync source"},
    {"rate", 1, 1, kReadWrite, 0, BitMeaning::Named, &kVideoSyncRate, "vertical refresh rate"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The resolution mask is 3, so $02 extracts as 2 and is named through tos::kRez. The reserved row
// has mask $3F << 2 = $FC, which completes the byte.
constexpr HwBitField kShiftmodeBits[] = {
    {"resolution", 0, 2, kReadWrite, 0, BitMeaning::Named, &tos::kRez, "screen resolution"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// This layout is 16 bits wide, and its widths add up to 16. The palette bank is a plain number and
// so carries no value table. $0100 sets just truecolour, while $0010 sets just eight_bitplanes;
// the two modes are independent bits, not codes of one field.
constexpr HwBitField kSpshiftBits[] = {
    {"palette_bank", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr,
     "palette bank in 4-plane modes"},
    {"eight_bitplanes", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "8 bitplanes"},
    {"external_vsync", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "external vertical sync"},
    {"external_hsync", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "external horizontal sync"},
    {"reserved", 7, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"truecolour", 8, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "true-colour mode"},
    {"overlay", 9, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "overlay mode"},
    {"two_colour", 10, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "2-colour mode"},
    {"reserved", 11, 5, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// A 16-bit layout. $0186 splits into monitor 2, base_clock 1, video_bus_width 1 and hz_base_offset
// 1, with the remaining fields 0. The monitor field is a bare number here, unlike monitor_type in
// hw_config, which has a value table. The two polarity bits share one table, so they have to keep
// the same sense.
constexpr HwBitField kVidelVcoBits[] = {
    {"monitor", 0, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "monitor kind"},
    {"base_clock", 2, 1, kReadWrite, 0, BitMeaning::Named, &kVideoBaseClock, "pixel base clock"},
    {"half_line_hsync", 3, 1, kReadWrite, 0, BitMeaning::Named, &kHalfLineHSyncs,
     "half-line horizontal syncs"},
    {"reserved", 4, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"vsync_polarity", 5, 1, kReadWrite, 0, BitMeaning::Named, &kSyncPolarity,
     "vertical sync polarity"},
    {"hsync_polarity", 6, 1, kReadWrite, 0, BitMeaning::Named, &kSyncPolarity,
     "horizontal sync polarity"},
    {"video_bus_width", 7, 1, kReadWrite, 0, BitMeaning::Named, &kVideoBusWidth, "video bus width"},
    {"hz_base_offset", 8, 1, kReadWrite, 0, BitMeaning::Named, &kHzBaseOffset,
     "horizontal base offset"},
    {"reserved", 9, 7, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Line doubling and skipping are separate flags below a 2-bit pixel width. $0005 gives
// double_lines 1, skip_line 0 and pixel_width ($0005 & $000C) >> 2 = 1. The 12 reserved bits
// complete the 16-bit word.
constexpr HwBitField kVidelVdmBits[] = {
    {"double_lines", 0, 1, kReadWrite, 0, BitMeaning::Named, &kVdmDoubleLines, "line doubling"},
    {"skip_line", 1, 1, kReadWrite, 0, BitMeaning::Named, &kVdmSkipLine, "line skipping"},
    {"pixel_width", 2, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "pixel width"},
    {"reserved", 4, 12, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The first ten rows describe a written word and the last four a read one; each set covers the 16
// bits once. The sets overlap, so a reader has to filter by readable() or writable() first: bit 1
// is address_a0 when written but sector_count_nonzero when read. A written $0190 sets
// register_select, device_target and direction.
constexpr HwBitField kDmaModeBits[] = {
    {"address_a0", 1, 1, kWrite, 0, BitMeaning::Named, &kDmaPin, "controller address line A0"},
    {"address_a1", 2, 1, kWrite, 0, BitMeaning::Named, &kDmaPin, "controller address line A1"},
    {"access_target", 3, 1, kWrite, 0, BitMeaning::Named, &kDmaTargetFdcHdc,
     "controller register access"},
    {"register_select", 4, 1, kWrite, 0, BitMeaning::Named, &kDmaRegister, "DMA register select"},
    {"reserved", 0, 1, kWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"enable", 6, 1, kWrite, 0, BitMeaning::Named, &kDmaEnable, "DMA transfer"},
    {"reserved", 5, 1, kWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"device_target", 7, 1, kWrite, 0, BitMeaning::Named, &kDmaTarget, "controller select"},
    {"direction", 8, 1, kWrite, 0, BitMeaning::Named, &kDmaDirection, "transfer direction"},
    {"reserved", 9, 7, kWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"no_error", 0, 1, kRead, 0, BitMeaning::Named, &kDmaStatus, "DMA error status"},
    {"sector_count_nonzero", 1, 1, kRead, 0, BitMeaning::Named, &kDmaStatus,
     "sector count not zero"},
    {"data_request", 2, 1, kRead, 0, BitMeaning::Named, &kDmaStatus, "controller data request"},
    {"reserved", 3, 13, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The machine split is made per field here, not per layout, so the register has a single entry in
// kLayouts. Bit 3 depends on both machine and direction: on the Falcon it reads as dma_active and
// is reserved when written, while on the TT it belongs to the reserved run of bits 3-15. A
// consumer has to check both columns, or it sees several fields for one bit.
constexpr HwBitField kDmaDensityBits[] = {
    {"density", 0, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "floppy density"},
    {"reserved", 2, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"dma_active", 3, 1, kRead, kFalcon, BitMeaning::Named, &kMfpInterruptLatch,
     "DMA transfer active"},
    {"reserved", 3, 1, kWrite, kFalcon, BitMeaning::Reserved, nullptr, "reserved"},
    {"reserved", 3, 13, kReadWrite, kTt, BitMeaning::Reserved, nullptr, "reserved"},
    {"reserved", 4, 12, kReadWrite, kFalcon, BitMeaning::Reserved, nullptr, "reserved"},
};

// Control bits sit at the bottom and status bits at the top, with bits 2-5 reserved between them.
// $03 sets direction and enable; $40 reports that the byte count reached zero. The two status bits
// borrow the MFP latch table for their set and clear names.
constexpr HwBitField kTtScsiDmaControlBits[] = {
    {"direction", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDmaDirection, "transfer direction"},
    {"enable", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "SCSI DMA"},
    {"reserved", 2, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"byte_count_zero", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "byte count reached zero"},
    {"bus_error", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "bus error during DMA"},
};

// Each end-of-buffer event has two routes, MFP interrupt 7 in bits 0-1 and timer A in bits 2-3,
// with replay on the even bit and record on the odd one. $05 therefore enables both routes for
// replay and none for record.
constexpr HwBitField kSndBufferInterruptBits[] = {
    {"replay_mfp7", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "MFP interrupt 7 at end of replay"},
    {"record_mfp7", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "MFP interrupt 7 at end of record"},
    {"replay_timera", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer A event at end of replay"},
    {"record_timera", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer A event at end of record"},
    {"reserved", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "reserved"},
    {"reserved", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "reserved"},
    {"reserved", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "reserved"},
    {"reserved", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "reserved"},
};

// One layout serves several machines through the machines column. The TT has a single 8-bit row
// marked Undocumented, the STE has replay bits only, and the Falcon adds record and buffer select
// in bits 4, 5 and 7. Taken for one of these machines, the rows cover the byte once; taken
// unfiltered, they overlap. $03 is replay enabled with the loop bit set on STE and Falcon alike.
constexpr HwBitField kSndCtrlBits[] = {
    {"undocumented", 0, 8, kReadWrite, kTt, BitMeaning::Undocumented, nullptr,
     "layout not documented on this machine"},
    {"replay_enable", 0, 1, kReadWrite, kSte | kFalcon, BitMeaning::Named, &kDisabledEnabled,
     "DMA replay"},
    {"replay_loop", 1, 1, kReadWrite, kSte | kFalcon, BitMeaning::Named, &kLoopOneShot,
     "replay repeat"},
    {"reserved", 2, 2, kReadWrite, kSte | kFalcon, BitMeaning::Reserved, nullptr, "reserved"},
    {"record_enable", 4, 1, kReadWrite, kFalcon, BitMeaning::Named, &kDisabledEnabled,
     "DMA record"},
    {"record_loop", 5, 1, kReadWrite, kFalcon, BitMeaning::Named, &kLoopOneShot, "record repeat"},
    {"reserved", 4, 2, kReadWrite, kSte, BitMeaning::Reserved, nullptr, "reserved"},
    {"reserved", 6, 1, kReadWrite, kSte | kFalcon, BitMeaning::Reserved, nullptr, "reserved"},
    {"buffer", 7, 1, kReadWrite, kFalcon, BitMeaning::Named, &kReplayRecord,
     "buffer register select"},
    {"reserved", 7, 1, kReadWrite, kSte, BitMeaning::Reserved, nullptr, "reserved"},
};

// The count is stored minus one, so $00 means one track and $03 means four. For $30 the fields are
// dac_track 3 and track_count 0: one track is replayed.
constexpr HwBitField kSndTrackBits[] = {
    {"track_count", 0, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "replay tracks minus one"},
    {"reserved", 2, 2, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"dac_track", 4, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "track sent to the DAC"},
    {"reserved", 6, 2, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Bit 6 is what separates the machines: sample width on the Falcon, reserved on the STE. The TT
// again has one undocumented row over the whole byte, overlapping the others unless the caller
// filters by machine. $81 gives mono 1 and sample_rate 1.
constexpr HwBitField kSndModeBits[] = {
    {"sample_rate", 0, 2, kReadWrite, kSte | kFalcon, BitMeaning::Number, nullptr,
     "DMA sound sample rate"},
    {"reserved", 2, 4, kReadWrite, kSte | kFalcon, BitMeaning::Reserved, nullptr, "reserved"},
    {"sixteen_bit", 6, 1, kReadWrite, kFalcon, BitMeaning::Named, &kDmaSoundWidth, "sample width"},
    {"reserved", 6, 1, kReadWrite, kSte, BitMeaning::Reserved, nullptr, "reserved"},
    {"mono", 7, 1, kReadWrite, kSte | kFalcon, BitMeaning::Named, &kDmaSoundChannels,
     "channel mode"},
    {"undocumented", 0, 8, kReadWrite, kTt, BitMeaning::Undocumented, nullptr,
     "layout not documented on this machine"},
};

// Listed from bit 15 downwards as four nibbles of one shape: a select bit, a 2-bit clock and a
// handshake bit. The clock of the top nibble has mask 3 << 13 = $6000, so $2000 extracts as 1. The
// external input and DMA playback have select tables of their own, since their select bit is named
// differently from the plain connect bit.
constexpr HwBitField kCrossbarSourceBits[] = {
    {"adc_select", 15, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarConnect,
     "A/D converter connection"},
    {"adc_clock", 13, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarClock, "A/D converter clock"},
    {"adc_handshake", 12, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "A/D converter handshake"},
    {"external_select", 11, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarExternalInput,
     "external input connection"},
    {"external_clock", 9, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarClock,
     "external input clock"},
    {"external_handshake", 8, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "external input handshake"},
    {"dsp_transmit_select", 7, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarConnect,
     "DSP transmit connection"},
    {"dsp_transmit_clock", 5, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarClock,
     "DSP transmit clock"},
    {"dsp_transmit_handshake", 4, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "DSP transmit handshake"},
    {"dma_playback_select", 3, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarDmaPlayback,
     "DMA playback connection"},
    {"dma_playback_clock", 1, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarClock,
     "DMA playback clock"},
    {"dma_playback_handshake", 0, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "DMA playback handshake"},
};

// Uses the same four-nibble shape as the source register, but the middle two bits choose a source
// instead of a clock, and so use kCrossbarSource. $6000 gives dac_source 3, and $0002 gives
// dma_record_source 1. The external output and DMA record have their own select tables.
constexpr HwBitField kCrossbarDestinationBits[] = {
    {"dac_select", 15, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarConnect,
     "D/A converter connection"},
    {"dac_source", 13, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarSource,
     "D/A converter source"},
    {"dac_handshake", 12, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "D/A converter handshake"},
    {"external_select", 11, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarExternalOutput,
     "external output connection"},
    {"external_source", 9, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarSource,
     "external output source"},
    {"external_handshake", 8, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "external output handshake"},
    {"dsp_record_select", 7, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarConnect,
     "DSP record connection"},
    {"dsp_record_source", 5, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarSource,
     "DSP record source"},
    {"dsp_record_handshake", 4, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "DSP record handshake"},
    {"dma_record_select", 3, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarDmaRecord,
     "DMA record connection"},
    {"dma_record_source", 1, 2, kReadWrite, 0, BitMeaning::Named, &kCrossbarSource,
     "DMA record source"},
    {"dma_record_handshake", 0, 1, kReadWrite, 0, BitMeaning::Named, &kCrossbarHandshake,
     "DMA record handshake"},
};

// Only the low nibble divides: $F7 extracts as 7, because the mask $0F drops the reserved bits.
constexpr HwBitField kCrossbarExtDividerBits[] = {
    {"divide", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "external clock divider"},
    {"reserved", 4, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Has the same geometry as the external divider, but a separate table, because the description
// names the sync clock. A change of layout in one is not carried over to the other.
constexpr HwBitField kCrossbarSyncDividerBits[] = {
    {"divide", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "sync clock divider"},
    {"reserved", 4, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The 2-bit count is looked up in kRecordTracks, whereas the replay count in snd_track is a plain
// number without a table.
constexpr HwBitField kCodecRecordTracksBits[] = {
    {"count", 0, 2, kReadWrite, 0, BitMeaning::Named, &kRecordTracks, "record tracks"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The sources are two flags, not one 2-bit code, so they can both be set: $03 gives adc 1 and
// multiplexer 1. They share one table for the selected state.
constexpr HwBitField kCodecInputSourceBits[] = {
    {"adc", 0, 1, kReadWrite, 0, BitMeaning::Named, &kCodecSourceSelected, "ADC as source"},
    {"multiplexer", 1, 1, kReadWrite, 0, BitMeaning::Named, &kCodecSourceSelected,
     "multiplexer as source"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Right is bit 0 and left is bit 1, the same order as in the codec gain, attenuation and overflow
// fields. $02 therefore sets the left input's bit and leaves the right one at 0.
constexpr HwBitField kCodecAdcInputBits[] = {
    {"right", 0, 1, kReadWrite, 0, BitMeaning::Named, &kCodecAdcInput, "right ADC input"},
    {"left", 1, 1, kReadWrite, 0, BitMeaning::Named, &kCodecAdcInput, "left ADC input"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Two 4-bit gains fill the byte with no reserved bits. $5A is left 5 and right 10.
constexpr HwBitField kCodecAmplificationBits[] = {
    {"right", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "right input gain"},
    {"left", 4, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "left input gain"},
};

// The two attenuations sit in the middle of a 16-bit word with a reserved nibble on either side,
// which is why right starts at bit 4 and not at bit 0 as in the gain register. $0A50 gives left 10
// and right 5. The reserved nibbles carry distinct names here, so a look-up by name can tell them
// apart.
constexpr HwBitField kCodecAttenuationBits[] = {
    {"reserved_low", 0, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"right", 4, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "right output attenuation"},
    {"left", 8, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "left output attenuation"},
    {"reserved_high", 12, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// One overflow flag for each channel, independent of the other: $01 is right only, $02 left only
// and $03 both.
constexpr HwBitField kCodecStatusBits[] = {
    {"right_overflow", 0, 1, kReadWrite, 0, BitMeaning::Named, &kCodecOverflow,
     "right channel overflow"},
    {"left_overflow", 1, 1, kReadWrite, 0, BitMeaning::Named, &kCodecOverflow,
     "left channel overflow"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The pins share a single 3-bit field, so extract returns 0 to 7 and not one flag per pin; $05
// comes back as 5.
constexpr HwBitField kCodecGpxDirectionBits[] = {
    {"pins", 0, 3, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "GPIO pin directions"},
    {"reserved", 3, 5, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Has the same bit positions as the direction register, so a bit of one refers to the same pin as
// that bit of the other. The data is a plain number with a null value table; $FD extracts as 5
// once the reserved bits are masked off.
constexpr HwBitField kCodecGpxDataBits[] = {
    {"pins", 0, 3, kReadWrite, 0, BitMeaning::Number, nullptr, "GPIO pin data"},
    {"reserved", 3, 5, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The operation has four codes, 0 to 3, each looked up by name. $02 selects code 2; bits 2-7 do
// not influence it.
constexpr HwBitField kBltHopBits[] = {
    {"operation", 0, 2, kReadWrite, 0, BitMeaning::Named, &kBlitterHalftoneOperation,
     "halftone operation"},
    {"reserved", 2, 6, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The sixteen logical operations are reported by number, so no value table is attached. $03 gives
// operation 3.
constexpr HwBitField kBltOpBits[] = {
    {"operation", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "logical operation"},
    {"reserved", 4, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

constexpr HwBitField kBltCtrlBits[] = {
    {"line", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "halftone line number"},
    {"reserved", 4, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"smudge", 5, 1, kReadWrite, 0, BitMeaning::Named, &kBltSmudge, "smudge mode"},
    {"hog", 6, 1, kReadWrite, 0, BitMeaning::Named, &kBltHog, "bus hog mode"},
    {"busy", 7, 1, kReadWrite, 0, BitMeaning::Named, &kBltBusy, "blitter busy"},
};

// The top bits are flags and only the low nibble is the shift count. $84 gives fxsr 1, nfsr 0 and
// skew 4, where reading the byte whole would give 132.
constexpr HwBitField kBltSkewBits[] = {
    {"skew", 0, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "source skew"},
    {"reserved", 4, 2, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"nfsr", 6, 1, kReadWrite, 0, BitMeaning::Named, &kBltNoFinalSourceRead,
     "no final source read"},
    {"fxsr", 7, 1, kReadWrite, 0, BitMeaning::Named, &kBltForceExtraSourceRead,
     "force extra source read"},
};

// The positions match those of tt_scsi_dma_control, yet the table is kept apart because its enable
// bit describes SCC DMA. $42 means the byte count reached zero with the enable bit set and
// direction 0.
constexpr HwBitField kSccDmaCtrlBits[] = {
    {"direction", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDmaDirection, "transfer direction"},
    {"enable", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "SCC DMA"},
    {"reserved", 2, 4, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"byte_count_zero", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "byte count reached zero"},
    {"bus_error", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "bus error during DMA"},
};

// Bits 0 and 3 are reserved; the row for bit 3 stands last, so a row's position in the table does
// not give its bit number. $14 has bits 2 and 4 set, which are hsync and vsync. The value table is
// the one the MFP mask registers use.
constexpr HwBitField kVmeSysMaskBits[] = {
    {"reserved", 0, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"software", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "software interrupt mask"},
    {"hsync", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "horizontal blank interrupt mask"},
    {"vsync", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "vertical blank interrupt mask"},
    {"scc", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask, "SCC interrupt mask"},
    {"mfp", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask, "MFP interrupt mask"},
    {"sysfail", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME SYSFAIL interrupt mask"},
    {"reserved", 3, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Mirrors vme_sys_mask bit for bit, so one constant picks the same interrupt in both: $20 is the
// SCC in either register. The rows are read-only and use the latch table, as they report pending
// interrupts and not masks.
constexpr HwBitField kVmeSysStatBits[] = {
    {"reserved", 0, 1, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"software", 1, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "software interrupt pending"},
    {"hsync", 2, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "horizontal blank interrupt pending"},
    {"vsync", 4, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "vertical blank interrupt pending"},
    {"scc", 5, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "SCC interrupt pending"},
    {"mfp", 6, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "MFP interrupt pending"},
    {"sysfail", 7, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "VME SYSFAIL interrupt pending"},
    {"reserved", 3, 1, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// A single trigger bit at the bottom, with a reserved run of mask $7F << 1 = $FE above it.
constexpr HwBitField kVmeSysIntBits[] = {
    {"force", 0, 1, kReadWrite, 0, BitMeaning::Named, &kVmeForceInterrupt,
     "force system interrupt"},
    {"reserved", 1, 7, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Same shape and value table as vme_sys_int; just the description differs, telling a VME interrupt
// from a system interrupt.
constexpr HwBitField kVmeVmeIntBits[] = {
    {"force", 0, 1, kReadWrite, 0, BitMeaning::Named, &kVmeForceInterrupt, "force VME interrupt"},
    {"reserved", 1, 7, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The bit number is the interrupt level: irqN sits at bit N, so $28 covers levels 3 and 5. Bit 0
// is reserved because level 0 means no interrupt on the 68000 family.
constexpr HwBitField kVmeMaskBits[] = {
    {"reserved", 0, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"irq1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 1 interrupt mask"},
    {"irq2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 2 interrupt mask"},
    {"irq3", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 3 interrupt mask"},
    {"irq4", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 4 interrupt mask"},
    {"irq5", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 5 interrupt mask"},
    {"irq6", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 6 interrupt mask"},
    {"irq7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "VME IRQ 7 interrupt mask"},
};

// Follows the level-to-bit rule of vme_mask, so ANDing the two registers compares like with like.
// The rows are read-only; $08 reports IRQ 3 as pending.
constexpr HwBitField kVmeStatBits[] = {
    {"reserved", 0, 1, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"irq1", 1, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 1 interrupt pending"},
    {"irq2", 2, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 2 interrupt pending"},
    {"irq3", 3, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 3 interrupt pending"},
    {"irq4", 4, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 4 interrupt pending"},
    {"irq5", 5, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 5 interrupt pending"},
    {"irq6", 6, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 6 interrupt pending"},
    {"irq7", 7, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "VME IRQ 7 interrupt pending"},
};

// The cache field takes the seven bits above the clock bit, with mask $7F << 1 = $FE. Its value is
// looked up as a whole, so $03 gives cache 1 and $FF gives cache 127, both with cpu_speed 1.
constexpr HwBitField kMsteCacheCtrlBits[] = {
    {"cpu_speed", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMsteCpuSpeed, "CPU clock"},
    {"cache", 1, 7, kReadWrite, 0, BitMeaning::Named, &kMsteCacheEnable, "cache"},
};

// Switch settings can only be read, so no row is writable. $40 gives floppy_hd 1 and leaves the
// other fields at 0. Bit 0 uses the installed table, while bits 6 and 7 use the active one.
constexpr HwBitField kMsteTtDipBits[] = {
    {"cattamaran", 0, 1, kRead, 0, BitMeaning::Named, &kInstalledNotInstalled, "Cattamaran board"},
    {"reserved", 1, 5, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"floppy_hd", 6, 1, kRead, 0, BitMeaning::Named, &kActiveInactive, "high-density floppy"},
    {"sound_dma", 7, 1, kRead, 0, BitMeaning::Named, &kActiveInactive, "DMA sound"},
};

// The Falcon's switches are registered under a name of their own, so the choice between this table
// and mste_tt_dip is made by name, not by machine set. Bit 6 changes meaning between them, from
// high-density floppy to floppy controller, and bit 7 keeps its name but uses another value table.
constexpr HwBitField kFalconDipBits[] = {
    {"reserved", 0, 5, kRead, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"floppy_density", 5, 1, kRead, 0, BitMeaning::Named, &kFalconFloppyDensity, "floppy density"},
    {"floppy_controller", 6, 1, kRead, 0, BitMeaning::Named, &kFalconFloppyController,
     "floppy controller"},
    {"sound_dma", 7, 1, kRead, 0, BitMeaning::Named, &kInstalledNotInstalled, "DMA sound"},
};

// The host and transfer modes are 2-bit numbers, split by the flags between them. $18 sets both
// host flags, $80 sets init only, and $60 gives transfer_mode 3.
constexpr HwBitField kDspIcrBits[] = {
    {"host_mode", 0, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "host interrupt mode"},
    {"reserved", 2, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"host_flag0", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDspHostFlag, "host flag 0"},
    {"host_flag1", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDspHostFlag, "host flag 1"},
    {"transfer_mode", 5, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "host transfer mode"},
    {"init", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDspInit, "initialise the host interface"},
};

// The command bit has to be removed before the vector is read: $93 is host_command 1 with vector
// $13 = 19. The vector is the number stored in the five bits, not an address.
constexpr HwBitField kDspCvrBits[] = {
    {"vector", 0, 5, kReadWrite, 0, BitMeaning::Number, nullptr, "host command vector"},
    {"reserved", 5, 2, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"host_command", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDspHostCommand,
     "host command pending"},
};

// The host flags keep the positions they have in dsp_icr, bits 3 and 4, and share its value table.
// $C1 shows txde 1, rxdf 1 and status 1.
constexpr HwBitField kDspIsrBits[] = {
    {"status", 0, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "receive and transmit status"},
    {"reserved", 2, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"host_flag0", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDspHostFlag, "host flag 0"},
    {"host_flag1", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDspHostFlag, "host flag 1"},
    {"reserved", 5, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"txde", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDspTransmitEmpty, "transmit register empty"},
    {"rxdf", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDspReceiveFull, "receive register full"},
};

// The form for ST, STE, Mega STE and TT. The inputs are given as numbers with no value table, so a
// note shows the raw line level and does not interpret it. $80 gives monochrome_detect 1. The bit
// order is the reference for the active edge table, whose names repeat these with _edge added.
constexpr HwBitField kMfpGpipBitsSt[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "Centronics busy input"},
    {"rs232_dcd", 1, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "RS-232 carrier detect input"},
    {"rs232_cts", 2, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "RS-232 clear to send input"},
    {"reserved", 3, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"keyboard_midi", 4, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "keyboard and MIDI ACIAs input"},
    {"fdc_hdc", 5, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "floppy and hard-disk controller input"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "RS-232 ring indicator input"},
    {"monochrome_detect", 7, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "monochrome monitor detect input"},
};

// Differs from the other form in bits 1, 2, 3, 5 and 7; bits 0, 4 and 6 keep their names. $80 is
// the DMA sound input here, where the other machines have monochrome detect, so picking the wrong
// layout would mislabel the signal.
constexpr HwBitField kMfpGpipBitsFalcon[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "Centronics busy input"},
    {"centronics_ack", 1, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "Centronics acknowledge input"},
    {"midi", 2, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "MIDI input"},
    {"dsp", 3, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "DSP input"},
    {"keyboard_midi", 4, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "keyboard and MIDI ACIAs input"},
    {"fdc_hdc_ide", 5, 1, kReadWrite, 0, BitMeaning::Number, nullptr,
     "floppy, hard-disk and IDE controller input"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "RS-232 ring indicator input"},
    {"sound", 7, 1, kReadWrite, 0, BitMeaning::Number, nullptr, "DMA sound input"},
};

// Bit n sets the active edge of the input at bit n of mfp_gpip, so the two tables have to be
// changed together. $10 sets the bit of the keyboard and MIDI line. Reserved bit 3 stays reserved
// in both.
constexpr HwBitField kMfpAerBitsSt[] = {
    {"centronics_busy_edge", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of Centronics busy"},
    {"rs232_dcd_edge", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of RS-232 carrier detect"},
    {"rs232_cts_edge", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of RS-232 clear to send"},
    {"reserved", 3, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"keyboard_midi_edge", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of keyboard and MIDI ACIAs"},
    {"fdc_hdc_edge", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of floppy and hard-disk controller"},
    {"ring_edge", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of RS-232 ring indicator"},
    {"monochrome_detect_edge", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of monochrome monitor detect"},
};

// Follows the Falcon input table line by line. $08 concerns the DSP line, a bit that is reserved
// on the other machines.
constexpr HwBitField kMfpAerBitsFalcon[] = {
    {"centronics_busy_edge", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of Centronics busy"},
    {"centronics_ack_edge", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of Centronics acknowledge"},
    {"midi_edge", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge, "active edge of MIDI"},
    {"dsp_edge", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge, "active edge of DSP"},
    {"keyboard_midi_edge", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of keyboard and MIDI ACIAs"},
    {"fdc_hdc_ide_edge", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of floppy, hard-disk and IDE controller"},
    {"ring_edge", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of RS-232 ring indicator"},
    {"sound_edge", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpActiveEdge,
     "active edge of DMA sound"},
};

// Fields are named after pins and not after the signals wired to them, so one table is right for
// both wirings and the layout needs no machine set. $81 sets the direction bits of pins 0 and 7.
constexpr HwBitField kMfpDdrBits[] = {
    {"pin0", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 0"},
    {"pin1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 1"},
    {"pin2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 2"},
    {"pin3", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 3"},
    {"pin4", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 4"},
    {"pin5", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 5"},
    {"pin6", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 6"},
    {"pin7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpPortDirection, "direction of GPIP 7"},
};

// The bit order of this table is shared by the pending, in-service and mask registers of the A
// group, so a constant such as $20 means timer A in each of them. $21 enables timers A and B. The
// ring input is GPIP 6 and keeps bit 6 here.
constexpr HwBitField kMfpIeraBitsSt[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer B interrupt enable"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART transmit error interrupt enable"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART transmit buffer empty interrupt enable"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART receive error interrupt enable"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART receive buffer full interrupt enable"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer A interrupt enable"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "RS-232 ring indicator interrupt enable"},
    {"gpip7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "GPIP 7 monochrome detect interrupt enable"},
};

// Only bit 7 departs from the other machines' form: it is DMA sound instead of GPIP 7 monochrome
// detect. The other seven rows are repeated, because a layout refers to one contiguous table and
// cannot borrow rows from another.
constexpr HwBitField kMfpIeraBitsFalcon[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer B interrupt enable"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART transmit error interrupt enable"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART transmit buffer empty interrupt enable"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART receive error interrupt enable"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "USART receive buffer full interrupt enable"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer A interrupt enable"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "RS-232 ring indicator interrupt enable"},
    {"sound", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "DMA sound interrupt enable"},
};

// Interrupt bits do not follow the input pin numbers beyond bit 2. The keyboard line is bit 4 in
// mfp_gpip but bit 6 here, and the disk controller moves from bit 5 to bit 7. $60 enables the
// keyboard and MIDI interrupt together with timer C.
constexpr HwBitField kMfpIerbBitsSt[] = {
    {"gpip0", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "GPIP 0 Centronics busy interrupt enable"},
    {"gpip1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "GPIP 1 RS-232 carrier detect interrupt enable"},
    {"gpip2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "GPIP 2 RS-232 clear to send interrupt enable"},
    {"blitter", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "blitter done interrupt enable"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer D interrupt enable"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer C interrupt enable"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "keyboard and MIDI ACIAs interrupt enable"},
    {"fdc_hdc", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "floppy and hard-disk controller interrupt enable"},
};

// Bits 0 to 3 and bit 7 are named after the Falcon's own signals, while the timers and the
// keyboard line keep bits 4, 5 and 6. $08 is the DSP here and the blitter on the other machines.
constexpr HwBitField kMfpIerbBitsFalcon[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "Centronics busy interrupt enable"},
    {"centronics_ack", 1, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "Centronics acknowledge interrupt enable"},
    {"midi", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "MIDI interrupt enable"},
    {"dsp", 3, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "DSP interrupt enable"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer D interrupt enable"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "timer C interrupt enable"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "keyboard and MIDI ACIAs interrupt enable"},
    {"fdc_hdc_ide", 7, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled,
     "floppy, hard-disk and IDE controller interrupt enable"},
};

// Has the field names and positions of mfp_iera, so the register name is what tells pending from
// enabled in a note: the same timer_a at bit 5 appears in both. The values come from the latch
// table instead of the disabled and enabled one.
constexpr HwBitField kMfpIpraBitsSt[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer B interrupt pending"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit error interrupt pending"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit buffer empty interrupt pending"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive error interrupt pending"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive buffer full interrupt pending"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer A interrupt pending"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "RS-232 ring indicator interrupt pending"},
    {"gpip7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 7 monochrome detect interrupt pending"},
};

// Bit 7 reports DMA sound instead of monochrome detect. For $A0 the pending sources are sound and
// timer A.
constexpr HwBitField kMfpIpraBitsFalcon[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer B interrupt pending"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit error interrupt pending"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit buffer empty interrupt pending"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive error interrupt pending"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive buffer full interrupt pending"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer A interrupt pending"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "RS-232 ring indicator interrupt pending"},
    {"sound", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "DMA sound interrupt pending"},
};

// Same sources in the same bits as mfp_ierb. $20 means timer C is pending and $08 the blitter; the
// gpip prefix is kept for the first three inputs only.
constexpr HwBitField kMfpIprbBitsSt[] = {
    {"gpip0", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 0 Centronics busy interrupt pending"},
    {"gpip1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 1 RS-232 carrier detect interrupt pending"},
    {"gpip2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 2 RS-232 clear to send interrupt pending"},
    {"blitter", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "blitter done interrupt pending"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer D interrupt pending"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer C interrupt pending"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "keyboard and MIDI ACIAs interrupt pending"},
    {"fdc_hdc", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "floppy and hard-disk controller interrupt pending"},
};

// Matches the Falcon form of mfp_ierb, including the IDE controller joined to the disk line in bit
// 7. $06 reports MIDI and Centronics acknowledge together.
constexpr HwBitField kMfpIprbBitsFalcon[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "Centronics busy interrupt pending"},
    {"centronics_ack", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "Centronics acknowledge interrupt pending"},
    {"midi", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "MIDI interrupt pending"},
    {"dsp", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "DSP interrupt pending"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer D interrupt pending"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer C interrupt pending"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "keyboard and MIDI ACIAs interrupt pending"},
    {"fdc_hdc_ide", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "floppy, hard-disk and IDE controller interrupt pending"},
};

// Keeps the A-group order and the latch table of the pending register, but the descriptions say in
// service, so the tables cannot be merged without losing that distinction. $20 is timer A in
// service.
constexpr HwBitField kMfpIsraBitsSt[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer B interrupt in service"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit error interrupt in service"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit buffer empty interrupt in service"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive error interrupt in service"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive buffer full interrupt in service"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer A interrupt in service"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "RS-232 ring indicator interrupt in service"},
    {"gpip7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 7 monochrome detect interrupt in service"},
};

// As in the other Falcon A-group tables, sound takes bit 7. A receive buffer full interrupt in
// service shows as $10 on either form.
constexpr HwBitField kMfpIsraBitsFalcon[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer B interrupt in service"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit error interrupt in service"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART transmit buffer empty interrupt in service"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive error interrupt in service"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "USART receive buffer full interrupt in service"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer A interrupt in service"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "RS-232 ring indicator interrupt in service"},
    {"sound", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "DMA sound interrupt in service"},
};

// B-group order with in-service wording. $40 is the keyboard and MIDI interrupt in service, and
// $10 is timer D.
constexpr HwBitField kMfpIsrbBitsSt[] = {
    {"gpip0", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 0 Centronics busy interrupt in service"},
    {"gpip1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 1 RS-232 carrier detect interrupt in service"},
    {"gpip2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "GPIP 2 RS-232 clear to send interrupt in service"},
    {"blitter", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "blitter done interrupt in service"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer D interrupt in service"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer C interrupt in service"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "keyboard and MIDI ACIAs interrupt in service"},
    {"fdc_hdc", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "floppy and hard-disk controller interrupt in service"},
};

// B-group order with the Falcon's signal names. $80 covers floppy, hard disk and IDE alike, since
// the three share one interrupt bit and the field cannot say which one raised it.
constexpr HwBitField kMfpIsrbBitsFalcon[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "Centronics busy interrupt in service"},
    {"centronics_ack", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "Centronics acknowledge interrupt in service"},
    {"midi", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "MIDI interrupt in service"},
    {"dsp", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "DSP interrupt in service"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer D interrupt in service"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "timer C interrupt in service"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "keyboard and MIDI ACIAs interrupt in service"},
    {"fdc_hdc_ide", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "floppy, hard-disk and IDE controller interrupt in service"},
};

// The A-group sources once more, now with the mask table for their values. The mask is a register
// separate from the enable one, so $20 here and $20 in mfp_iera set different states of the same
// timer A.
constexpr HwBitField kMfpImraBitsSt[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer B interrupt mask"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART transmit error interrupt mask"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART transmit buffer empty interrupt mask"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART receive error interrupt mask"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART receive buffer full interrupt mask"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer A interrupt mask"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "RS-232 ring indicator interrupt mask"},
    {"gpip7", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "GPIP 7 monochrome detect interrupt mask"},
};

// Sound replaces monochrome detect in bit 7, as in the Falcon's enable, pending and in-service
// tables. $81 sets the mask bits of sound and timer B.
constexpr HwBitField kMfpImraBitsFalcon[] = {
    {"timer_b", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer B interrupt mask"},
    {"tx_error", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART transmit error interrupt mask"},
    {"tx_empty", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART transmit buffer empty interrupt mask"},
    {"rx_error", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART receive error interrupt mask"},
    {"rx_full", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "USART receive buffer full interrupt mask"},
    {"timer_a", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer A interrupt mask"},
    {"ring", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "RS-232 ring indicator interrupt mask"},
    {"sound", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "DMA sound interrupt mask"},
};

// B-group order with the mask table. $20 sets the bit of timer C, and $DF is every bit except that
// one.
constexpr HwBitField kMfpImrbBitsSt[] = {
    {"gpip0", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "GPIP 0 Centronics busy interrupt mask"},
    {"gpip1", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "GPIP 1 RS-232 carrier detect interrupt mask"},
    {"gpip2", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "GPIP 2 RS-232 clear to send interrupt mask"},
    {"blitter", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "blitter done interrupt mask"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer D interrupt mask"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer C interrupt mask"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "keyboard and MIDI ACIAs interrupt mask"},
    {"fdc_hdc", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "floppy and hard-disk controller interrupt mask"},
};

// Completes the Falcon's interrupt tables. A signal renamed in one of its B-group tables has to be
// renamed in the other three as well, or a note would give one bit different names by register.
constexpr HwBitField kMfpImrbBitsFalcon[] = {
    {"centronics_busy", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "Centronics busy interrupt mask"},
    {"centronics_ack", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "Centronics acknowledge interrupt mask"},
    {"midi", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask, "MIDI interrupt mask"},
    {"dsp", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask, "DSP interrupt mask"},
    {"timer_d", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer D interrupt mask"},
    {"timer_c", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "timer C interrupt mask"},
    {"keyboard_midi", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "keyboard and MIDI ACIAs interrupt mask"},
    {"fdc_hdc_ide", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptMask,
     "floppy, hard-disk and IDE controller interrupt mask"},
};

// The base field is only the upper nibble of the vector number. $48 gives base 4, which stands for
// vectors from $40 on, and software_eoi 1. The reserved bits 0-2 lie below the mode bit.
constexpr HwBitField kMfpVrBits[] = {
    {"reserved", 0, 3, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"software_eoi", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpEndOfInterrupt,
     "end-of-interrupt mode"},
    {"base", 4, 4, kReadWrite, 0, BitMeaning::Number, nullptr, "vector base, high nibble"},
};

// The mode is looked up over all four low bits, so codes up to 15 can reach the value table. $17
// splits into mode 7 and reset 1; the reset bit has to be masked off before the mode is compared.
constexpr HwBitField kMfpTacrBits[] = {
    {"mode", 0, 4, kReadWrite, 0, BitMeaning::Named, &kMfpTimerMode, "timer A mode"},
    {"reset", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpTimerReset, "timer A output reset"},
    {"reserved", 5, 3, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Same positions and value tables as timer A's control register, with timer B in the descriptions.
// $08 gives mode 8 and reset 0.
constexpr HwBitField kMfpTbcrBits[] = {
    {"mode", 0, 4, kReadWrite, 0, BitMeaning::Named, &kMfpTimerMode, "timer B mode"},
    {"reset", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpTimerReset, "timer B output reset"},
    {"reserved", 5, 3, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// Two timers share the byte: D in the low nibble and C in the high one. $51 is timer C mode 5 and
// timer D mode 1, so changing one timer means preserving the other's bits. The modes are 3 bits
// wide and plain numbers, unlike the 4-bit named modes of timers A and B.
constexpr HwBitField kMfpTcdcrBits[] = {
    {"timer_d_mode", 0, 3, kReadWrite, 0, BitMeaning::Number, nullptr, "timer D mode"},
    {"reserved", 3, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"timer_c_mode", 4, 3, kReadWrite, 0, BitMeaning::Number, nullptr, "timer C mode"},
    {"reserved", 7, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
};

// The word length is stored inverted: the number of data bits is 8 minus the field. $88 gives
// word_length 0, hence 8 bits, with frame_format 1, clock_divide 1 and parity off. $E8 has
// word_length 3, hence 5 bits. The parity sense is a separate bit from the parity enable.
constexpr HwBitField kMfpUcrBits[] = {
    {"reserved", 0, 1, kReadWrite, 0, BitMeaning::Reserved, nullptr, "reserved"},
    {"parity_even", 1, 1, kReadWrite, 0, BitMeaning::Named, &kParity, "parity sense"},
    {"parity_enable", 2, 1, kReadWrite, 0, BitMeaning::Named, &kDisabledEnabled, "parity"},
    {"frame_format", 3, 2, kReadWrite, 0, BitMeaning::Number, nullptr, "start and stop bits"},
    {"word_length", 5, 2, kReadWrite, 0, BitMeaning::Number, nullptr,
     "word length, 8 minus the value"},
    {"clock_divide", 7, 1, kReadWrite, 0, BitMeaning::Named, &kUsartClockDivide, "clock divider"},
};

// Mixes two control bits, receiver_enable and sync_strip, with status bits, and names them all
// through one latch table. $81 is an enabled receiver with a full buffer; $50 reports an overrun
// and a frame error together.
constexpr HwBitField kMfpRsrBits[] = {
    {"receiver_enable", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "receiver enable"},
    {"sync_strip", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "sync character strip"},
    {"character_in_progress", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "character in progress"},
    {"search_break", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "sync search or break detect"},
    {"frame_error", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "frame error"},
    {"parity_error", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "parity error"},
    {"overrun_error", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "overrun error"},
    {"buffer_full", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "receive buffer full"},
};

// Bit 7 is the counterpart of the receiver's buffer_full but means empty, so the same $80 has
// opposite sense in the two registers. The low and high output choices are given as separate
// flags; $06 sets both. $81 is an enabled transmitter with an empty buffer.
constexpr HwBitField kMfpTsrBits[] = {
    {"transmitter_enable", 0, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "transmitter enable"},
    {"low_bit", 1, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "output low when disabled"},
    {"high_bit", 2, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "output high when disabled"},
    {"break", 3, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch, "send break"},
    {"end_of_transmission", 4, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "end of transmission"},
    {"auto_turnaround", 5, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "auto turnaround"},
    {"underrun_error", 6, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "underrun error"},
    {"buffer_empty", 7, 1, kReadWrite, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "transmit buffer empty"},
};

// One address holds two registers: control when written (first four rows) and status when read
// (the other eight). Each set fills the byte. Written, $96 is clock_divide 2, word_format 5,
// transmit_control 0 and receive_interrupt 1. Read, the same $96 is transmit_data_empty, dcd,
// framing_error and interrupt_request, so the direction has to be known before a value is
// explained.
constexpr HwBitField kIkbdCtrlBits[] = {
    {"clock_divide", 0, 2, kWrite, 0, BitMeaning::Named, &kAciaClockDivide,
     "counter divide select"},
    {"word_format", 2, 3, kWrite, 0, BitMeaning::Number, nullptr,
     "word length, parity and stop bits"},
    {"transmit_control", 5, 2, kWrite, 0, BitMeaning::Named, &kAciaTransmitControl,
     "transmitter control"},
    {"receive_interrupt", 7, 1, kWrite, 0, BitMeaning::Named, &kAciaReceiveInterrupt,
     "receive interrupt"},
    {"receive_data_full", 0, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "receive data register full"},
    {"transmit_data_empty", 1, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "transmit data register empty"},
    {"dcd", 2, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "data carrier detect"},
    {"cts", 3, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "clear to send"},
    {"framing_error", 4, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "framing error"},
    {"receive_overrun", 5, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "receiver overrun"},
    {"parity_error", 6, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "parity error"},
    {"interrupt_request", 7, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "interrupt request"},
};

// Both fields span the whole byte, so just the access column separates them. A written byte is
// named through kIkbdCommand; a byte read back is left as a number.
constexpr HwBitField kIkbdDataBits[] = {
    {"command", 0, 8, kWrite, 0, BitMeaning::Named, &kIkbdCommand,
     "command to the keyboard processor"},
    {"rx_data", 0, 8, kRead, 0, BitMeaning::Number, nullptr, "byte from the keyboard processor"},
};

// Repeats the rows of the keyboard ACIA control register for the MIDI one, in the same order and
// with the same direction split. A correction to either table has to be made in both. Written, $95
// gives clock_divide 1, word_format 5 and receive_interrupt 1.
constexpr HwBitField kMidiCtrlBits[] = {
    {"clock_divide", 0, 2, kWrite, 0, BitMeaning::Named, &kAciaClockDivide,
     "counter divide select"},
    {"word_format", 2, 3, kWrite, 0, BitMeaning::Number, nullptr,
     "word length, parity and stop bits"},
    {"transmit_control", 5, 2, kWrite, 0, BitMeaning::Named, &kAciaTransmitControl,
     "transmitter control"},
    {"receive_interrupt", 7, 1, kWrite, 0, BitMeaning::Named, &kAciaReceiveInterrupt,
     "receive interrupt"},
    {"receive_data_full", 0, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "receive data register full"},
    {"transmit_data_empty", 1, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "transmit data register empty"},
    {"dcd", 2, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "data carrier detect"},
    {"cts", 3, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "clear to send"},
    {"framing_error", 4, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "framing error"},
    {"receive_overrun", 5, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "receiver overrun"},
    {"parity_error", 6, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch, "parity error"},
    {"interrupt_request", 7, 1, kRead, 0, BitMeaning::Named, &kMfpInterruptLatch,
     "interrupt request"},
};

// Registers of the MFP whose inputs are wired differently on the Falcon have
// a second layout for it.
constexpr HwBitLayout kLayouts[] = {
    {"conterm", 0, kContermBits},
    {"memconf", 0, kMemconfBits},
    {"hw_config", 0, kHwConfigBits},
    {"bus_ctrl", 0, kBusCtrlBits},
    {"syncmode", 0, kSyncmodeBits},
    {"shiftmode", 0, kShiftmodeBits},
    {"spshift", 0, kSpshiftBits},
    {"videl_vco", 0, kVidelVcoBits},
    {"videl_vdm", 0, kVidelVdmBits},
    {"dma_mode", 0, kDmaModeBits},
    {"dma_density", 0, kDmaDensityBits},
    {"tt_scsi_dma_control", 0, kTtScsiDmaControlBits},
    {"snd_buffer_interrupt", 0, kSndBufferInterruptBits},
    {"snd_ctrl", 0, kSndCtrlBits},
    {"snd_track", 0, kSndTrackBits},
    {"snd_mode", 0, kSndModeBits},
    {"crossbar_source", 0, kCrossbarSourceBits},
    {"crossbar_destination", 0, kCrossbarDestinationBits},
    {"crossbar_ext_divider", 0, kCrossbarExtDividerBits},
    {"crossbar_sync_divider", 0, kCrossbarSyncDividerBits},
    {"codec_record_tracks", 0, kCodecRecordTracksBits},
    {"codec_input_source", 0, kCodecInputSourceBits},
    {"codec_adc_input", 0, kCodecAdcInputBits},
    {"codec_amplification", 0, kCodecAmplificationBits},
    {"codec_attenuation", 0, kCodecAttenuationBits},
    {"codec_status", 0, kCodecStatusBits},
    {"codec_gpx_direction", 0, kCodecGpxDirectionBits},
    {"codec_gpx_data", 0, kCodecGpxDataBits},
    {"blt_hop", 0, kBltHopBits},
    {"blt_op", 0, kBltOpBits},
    {"blt_ctrl", 0, kBltCtrlBits},
    {"blt_skew", 0, kBltSkewBits},
    {"scc_dma_ctrl", 0, kSccDmaCtrlBits},
    {"vme_sys_mask", 0, kVmeSysMaskBits},
    {"vme_sys_stat", 0, kVmeSysStatBits},
    {"vme_sys_int", 0, kVmeSysIntBits},
    {"vme_vme_int", 0, kVmeVmeIntBits},
    {"vme_mask", 0, kVmeMaskBits},
    {"vme_stat", 0, kVmeStatBits},
    {"mste_cache_ctrl", 0, kMsteCacheCtrlBits},
    {"mste_tt_dip", 0, kMsteTtDipBits},
    {"falcon_dip", 0, kFalconDipBits},
    {"dsp_icr", 0, kDspIcrBits},
    {"dsp_cvr", 0, kDspCvrBits},
    {"dsp_isr", 0, kDspIsrBits},
    {"mfp_gpip", kSt | kSte | kMegaSte | kTt, kMfpGpipBitsSt},
    {"mfp_gpip", kFalcon, kMfpGpipBitsFalcon},
    {"mfp_aer", kSt | kSte | kMegaSte | kTt, kMfpAerBitsSt},
    {"mfp_aer", kFalcon, kMfpAerBitsFalcon},
    {"mfp_ddr", 0, kMfpDdrBits},
    {"mfp_iera", kSt | kSte | kMegaSte | kTt, kMfpIeraBitsSt},
    {"mfp_iera", kFalcon, kMfpIeraBitsFalcon},
    {"mfp_ierb", kSt | kSte | kMegaSte | kTt, kMfpIerbBitsSt},
    {"mfp_ierb", kFalcon, kMfpIerbBitsFalcon},
    {"mfp_ipra", kSt | kSte | kMegaSte | kTt, kMfpIpraBitsSt},
    {"mfp_ipra", kFalcon, kMfpIpraBitsFalcon},
    {"mfp_iprb", kSt | kSte | kMegaSte | kTt, kMfpIprbBitsSt},
    {"mfp_iprb", kFalcon, kMfpIprbBitsFalcon},
    {"mfp_isra", kSt | kSte | kMegaSte | kTt, kMfpIsraBitsSt},
    {"mfp_isra", kFalcon, kMfpIsraBitsFalcon},
    {"mfp_isrb", kSt | kSte | kMegaSte | kTt, kMfpIsrbBitsSt},
    {"mfp_isrb", kFalcon, kMfpIsrbBitsFalcon},
    {"mfp_imra", kSt | kSte | kMegaSte | kTt, kMfpImraBitsSt},
    {"mfp_imra", kFalcon, kMfpImraBitsFalcon},
    {"mfp_imrb", kSt | kSte | kMegaSte | kTt, kMfpImrbBitsSt},
    {"mfp_imrb", kFalcon, kMfpImrbBitsFalcon},
    {"mfp_vr", 0, kMfpVrBits},
    {"mfp_tacr", 0, kMfpTacrBits},
    {"mfp_tbcr", 0, kMfpTbcrBits},
    {"mfp_tcdcr", 0, kMfpTcdcrBits},
    {"mfp_ucr", 0, kMfpUcrBits},
    {"mfp_rsr", 0, kMfpRsrBits},
    {"mfp_tsr", 0, kMfpTsrBits},
    {"ikbd_ctrl", 0, kIkbdCtrlBits},
    {"ikbd_data", 0, kIkbdDataBits},
    {"midi_ctrl", 0, kMidiCtrlBits},
};

// One shared text for the six fallback rows below, so that they differ only in width and access.
constexpr std::string_view kWhole = "whole register value";
// Registers without bit structure: the whole element, by width, read/write
// or read-only.
constexpr HwBitField kWholeFields[] = {
    {"value", 0, 8, kReadWrite, 0, BitMeaning::Number, nullptr, kWhole},
    {"value", 0, 16, kReadWrite, 0, BitMeaning::Number, nullptr, kWhole},
    {"value", 0, 32, kReadWrite, 0, BitMeaning::Number, nullptr, kWhole},
    {"value", 0, 8, kRead, 0, BitMeaning::Number, nullptr, kWhole},
    {"value", 0, 16, kRead, 0, BitMeaning::Number, nullptr, kWhole},
    {"value", 0, 32, kRead, 0, BitMeaning::Number, nullptr, kWhole},
};

// A value table used by many fields appears once. The size is written out: adding an entry without
// raising 73 does not compile, while raising it without adding one leaves a null pointer at the
// end for callers to trip over. A new table used by a field has to be entered here by hand, as
// nothing derives this list from the fields.
constexpr std::array<const tos::ValueTable*, 73> kValueTables = {
    &kDisabledEnabled,
    &kMmuMemoryBank,
    &kFalconRamWait,
    &kVideoBusWidth,
    &kFalconRomWait,
    &kFalconStRamSize,
    &tos::kFalconMonitor,
    &kMsteCpuSpeed,
    &kBlitterOnOff,
    &kFalconBusMode,
    &kFalconReset,
    &kVideoSyncRate,
    &kVideoSyncSource,
    &tos::kRez,
    &kVideoBaseClock,
    &kHalfLineHSyncs,
    &kSyncPolarity,
    &kHzBaseOffset,
    &kVdmDoubleLines,
    &kVdmSkipLine,
    &kDmaPin,
    &kDmaTargetFdcHdc,
    &kDmaRegister,
    &kDmaEnable,
    &kDmaTarget,
    &kDmaDirection,
    &kDmaStatus,
    &kMfpInterruptLatch,
    &kLoopOneShot,
    &kReplayRecord,
    &kDmaSoundWidth,
    &kDmaSoundChannels,
    &kCrossbarConnect,
    &kCrossbarClock,
    &kCrossbarHandshake,
    &kCrossbarExternalInput,
    &kCrossbarDmaPlayback,
    &kCrossbarSource,
    &kCrossbarExternalOutput,
    &kCrossbarDmaRecord,
    &kRecordTracks,
    &kCodecSourceSelected,
    &kCodecAdcInput,
    &kCodecOverflow,
    &kMfpPortDirection,
    &kBlitterHalftoneOperation,
    &kBltSmudge,
    &kBltHog,
    &kBltBusy,
    &kBltNoFinalSourceRead,
    &kBltForceExtraSourceRead,
    &kMfpInterruptMask,
    &kVmeForceInterrupt,
    &kMsteCacheEnable,
    &kInstalledNotInstalled,
    &kActiveInactive,
    &kFalconFloppyDensity,
    &kFalconFloppyController,
    &kDspHostFlag,
    &kDspInit,
    &kDspHostCommand,
    &kDspTransmitEmpty,
    &kDspReceiveFull,
    &kMfpActiveEdge,
    &kMfpEndOfInterrupt,
    &kMfpTimerMode,
    &kMfpTimerReset,
    &kParity,
    &kUsartClockDivide,
    &kAciaClockDivide,
    &kAciaTransmitControl,
    &kAciaReceiveInterrupt,
    &kIkbdCommand,
};

}  // namespace

// The span covers the array itself, so nothing is copied and a register with two forms appears as
// two separate entries.
std::span<const HwBitLayout> hw_bit_layouts() { return kLayouts; }

// Tries the layouts first and looks at size, read_only and writable_on only when none fits. A
// register with a layout therefore gets its fields whatever size is passed in.
std::span<const HwBitField> hw_register_bits(std::string_view name, MachineSet machines,
                                             std::uint8_t size, bool read_only,
                                             MachineSet writable_on) {
  for (const HwBitLayout& layout : kLayouts) {
    // A machine set of 0 fits any register of that name; otherwise one common machine is enough.
    // For mfp_gpip with kFalcon (8), the first entry has 1 + 2 + 16 + 4 = 23, and 23 & 8 is 0, so
    // the scan goes on to the Falcon entry. If the caller passes all machines (31), both overlap
    // and the earlier entry wins.
    if (layout.register_name == name && (layout.machines == 0 || (layout.machines & machines))) {
      return layout.fields;
    }
  }
  // Position in kWholeFields, whose rows go by width 8, 16 and 32 bits, first read/write and then
  // read-only.
  std::size_t index = 0;
  switch (size) {
    case 1:
      index = 0;
      break;
    case 2:
      index = 1;
      break;
    case 4:
      index = 2;
      break;
    default:
      // With no layout and no fallback width the caller gets an empty span, so it should not take
      // the first field without checking.
      return {};
  }
  // Steps over the three read/write rows to the read-only row of the same width: a read-only word
  // goes from 1 to 4. A register that some machine can write keeps the read/write row, even when
  // read_only is set.
  if (read_only && writable_on == 0) index += 3;
  // The result is a one-element view into the table. The largest index is 2 + 3 = 5, the last row,
  // so the view stays in range; adding a width means moving the offset of 3 along with the rows.
  return std::span<const HwBitField>(kWholeFields).subspan(index, 1);
}

// The array converts to a span of 73 pointers in the order listed above.
std::span<const tos::ValueTable* const> hw_field_value_tables() { return kValueTables; }

}  // namespace vq::hw
