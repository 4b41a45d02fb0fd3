// BIOS (TRAP #13) and XBIOS (TRAP #14). The XBIOS table keeps the order in
// which the functions were added to the bindings: Blitmode and the STE
// shifter calls stand between Puntaes and Floprate, then come the Falcon
// video, DSP and sound calls.
#include "catalogue_rows.hpp"

namespace vq::tos::rows {
namespace {

// Appends one record per BIOS and XBIOS function to a catalogue builder that the caller owns. Each
// adder wraps the builder's add in a lambda that fixes the trap number, 13 or 14, and passes no
// sub-forms, so the variants of these records stay empty. Parameters stand in the order in which
// they lie above the stacked function word, and offsets follow from their kinds, so a wrong kind
// or a swapped pair moves the parameters after it. Helpers build the rows that several functions
// share. Texts are views of string literals and value tables are held by pointer, so the records
// own neither.
constexpr std::string_view kDeviceNote =
    "The BIOS character-device number: 0 is the printer, 1 the aux port, and 2 the console.";
// Shared by rows of both tables, so a change of wording here shows up in BIOS and XBIOS results
// alike. The width is not part of the text: Rwabs pairs it with a long, Flopfmt with a word.
constexpr std::string_view kStatus = "0 on success, error code otherwise";
// Kept apart from the general status text because these DSP calls report failure as -1 rather than
// as one of several error codes.
constexpr std::string_view kDspStatus = "0 on success, -1 on failure";
constexpr std::string_view kPrevious = "previous setting, or negative error code";
// The filler is a long that still occupies 4 bytes of stack. Leaving it out of a row would place
// the drive number at offset 6 instead of 10.
constexpr std::string_view kFiller = "unused, conventionally 0";
constexpr std::string_view kFloppy = "floppy drive, 0 = A, 1 = B";
constexpr std::string_view kBiosDrive = "BIOS drive number, 0 = A";

// Builds the parameter afresh for each row that takes a character device. It fills both optional
// arguments of W, the value table first and the note second; the table gives names to the numbers
// while the note explains them in a sentence.
OsCallParam device() {
  return W("dev", "BIOS character device", &kBiosDevice, kDeviceNote);
}

}  // namespace

// Row positions match the function numbers 0 to 12 here, but lookups go by the function field, so
// nothing in a row depends on its position. A second row with an existing number would be hidden
// behind the first one.
void add_bios_calls(CatalogueBuilder& b) {
  // Captures the builder by reference, which is fine because the lambda does not outlive this
  // call. The braced lists live until the end of each add statement, and the builder copies them
  // before that.
  const auto add = [&b](std::uint16_t function, std::string_view name,
                        std::string_view description, std::initializer_list<OsCallParam> params,
                        std::initializer_list<OsCallResult> results) {
    // The trap goes into the upper half of a record's identity: Bconin, function 2, gets 13 *
    // 65536 + 2 = 851970.
    b.add(13, function, name, description, params, results);
  };
  add(0, "Getmpb", "fill in the memory parameter block",
      {P("mpb", "memory parameter block pointer")}, {rvoid()});
  add(1, "Bconstat", "test whether a device has a character waiting", {device()},
      {rword("pending", "-1 when a character is waiting, 0 otherwise")});
  // The result has to be a long, since a word would cut off the scan code. A result of $001E0061
  // splits into scan code $1E and ASCII $61, the letter a.
  add(2, "Bconin", "read a character from a device", {device()},
      {rlong("char", "ASCII code in bits 0-7, scan code in bits 16-23")});
  add(3, "Bconout", "write a character to a device", {device(), W("ch", "character to write")},
      {rlong("result", "-1 when written, 0 on failure")});
  // The mixed kinds show how offsets add up from 2: rwflag at 2, buf at 4, cnt at 8, recnr at 10
  // and dev at 12. Only the pointer takes 4 bytes.
  add(4, "Rwabs", "read or write logical sectors",
      {W("rwflag", "direction and media-change handling", &kRwabsFlag),
       P("buf", "transfer buffer pointer"), W("cnt", "number of sectors"),
       W("recnr", "first sector number"), W("dev", kBiosDrive)},
      {rlong("result", kStatus)});
  // The first argument is a vector number and not an address: the TRAP #1 vector at $84 is number
  // $84 / 4 = 33. With -1 as the handler the call changes nothing and still returns the current
  // address.
  add(5, "Setexc", "read or set an exception vector",
      {W("vecnum", "vector number, address / 4"), P("vec", "new handler, -1 to only read")},
      {rlong("handler", "previous handler address")});
  add(6, "Tickcal", "get the system timer's milliseconds per tick", {},
      {rlong("tick", "milliseconds between timer ticks")});
  add(7, "Getbpb", "get the BIOS parameter block of a drive", {W("dev", kBiosDrive)},
      {rlong("bpb", "BPB pointer, or 0 on failure")});
  add(8, "Bcostat", "test whether a device can take output", {device()},
      {rlong("ready", "-1 when ready, 0 otherwise")});
  // Three outcomes and not a yes or no: 1 means that the BIOS cannot tell, so a caller that tests
  // for 2 alone would miss a possible change.
  add(9, "Mediach", "test whether a drive's medium has changed", {W("dev", kBiosDrive)},
      {rlong("media", "0 unchanged, 1 maybe changed, 2 changed")});
  // A set bit means that the drive exists: a result of 5 has bits 0 and 2 set, which stands for
  // drives A and C.
  add(10, "Drvmap", "get the bitmap of installed drives", {},
      {rlong("drives", "bitmap of drives, bit 0 = A")});
  add(11, "Kbshift", "read or set the keyboard shift state",
      {W("mode", "new shift state, -1 to only read", &kKbshiftMode)},
      {rlong("shift", "shift state before the call")});
  add(12, "Lrwabs", "read or write logical sectors with long sector numbers",
      {W("rwflag", "direction and media-change handling", &kRwabsFlag),
       P("buf", "transfer buffer pointer"), W("cnt", "number of sectors"),
       W("recnr", "first sector number, -1 for the long number"), W("dev", kBiosDrive)},
      {rlong("result", kStatus)});
}

// Rows 0 to 39 sit at the index equal to their function number, but after that the match ends:
// Blitmode, 64, is at index 40 and Floprate, 41, at index 43. Numbers such as 40 and 45 have no
// row. Find a record by its function field, not by indexing or a binary search.
void add_xbios_calls(CatalogueBuilder& b) {
  const auto add = [&b](std::uint16_t function, std::string_view name,
                        std::string_view description, std::initializer_list<OsCallParam> params,
                        std::initializer_list<OsCallResult> results) {
    // Keeps these numbers apart from the BIOS ones, which overlap: function 2 is Physbase here and
    // Bconin under trap 13.
    b.add(14, function, name, description, params, results);
  };
  // Writes the rows of the DSP block exchanges, which share one signature: two pointer and size
  // pairs at offsets 2, 6, 10 and 14. It calls the add lambda through a reference, so it must be
  // declared after it. A function with any other parameter needs a row of its own.
  const auto dsp_block = [&add](std::uint16_t function, std::string_view name,
                                std::string_view description) {
    add(function, name, description,
        {P("data_in", "data to send to the DSP"), L("size_in", "number of words to send"),
         P("data_out", "buffer for the DSP's reply"), L("size_out", "number of words to receive")},
        {rvoid()});
  };
  // Writes the rows of the floppy calls that work on a run of sectors. The stack layout is fixed
  // at buf 2, filler 6, devno 10, sectno 12, trackno 14, sideno 16 and count 18; only the meaning
  // of the buffer differs, so its description is passed in.
  const auto floppy_io = [&add](std::uint16_t function, std::string_view name,
                                std::string_view description, std::string_view buf) {
    add(function, name, description,
        {P("buf", buf), L("filler", kFiller), W("devno", kFloppy),
         W("sectno", "first sector, from 1"), W("trackno", "track number"),
         W("sideno", "side, 0 or 1"), W("count", "number of sectors")},
        {rword("result", kStatus)});
  };
  // Gives a word result the common name "previous" for the TT calls that return the old setting.
  // It captures nothing, as it only builds a value.
  const auto previous_word = [](std::string_view description) {
    return rword("previous", description);
  };

  add(0, "Initmouse", "initialise the mouse handler",
      {W("type", "0 disable, 1 relative, 2 absolute, 4 keycode mode"),
       P("param", "mouse parameter block pointer"), P("vec", "mouse packet handler")},
      {rvoid()});
  add(1, "Ssbrk", "reserve memory at the top of RAM", {W("count", "bytes to reserve")},
      {rlong("block", "start of the reserved memory")});
  add(2, "Physbase", "get the physical screen address", {},
      {rlong("physbase", "screen memory the video hardware shows")});
  add(3, "Logbase", "get the logical screen address", {},
      {rlong("logbase", "screen memory that drawing goes to")});
  // The result is built first and then given its value table, because rword has no argument for
  // one. The same table serves the rez parameter of Setscreen, so both show the same names.
  add(4, "Getrez", "get the current screen resolution", {},
      {named(rword("rez", "current resolution code"), &kRez)});
  // Each argument has its own "unchanged" marker in its own width: $FFFFFFFF for the two addresses
  // and $FFFF for the resolution. To change only the logical screen, pass its address, then -1 as
  // a long and -1 as a word.
  add(5, "Setscreen", "set the screen addresses and resolution",
      {P("laddr", "new logical screen, -1 = unchanged"),
       P("paddr", "new physical screen, -1 = unchanged"),
       W("rez", "new resolution, -1 = unchanged", &kRez)},
      {rvoid()});
  // The call reads 16 words, so the pointer must lead to 32 bytes.
  add(6, "Setpalette", "set all 16 palette registers", {P("palptr", "pointer to 16 colour words")},
      {rvoid()});
  // The conditional result comes with an unconditional one that covers the other cases. Index 1 is
  // the color parameter, counted from 0: color -1 selects "current palette value", while color
  // $777 selects "previous palette value". The condition holds a signed 32-bit -1, so a stacked
  // word of $FFFF has to be sign-extended before it is compared.
  add(7, "Setcolor", "read or set one palette register",
      {W("colornum", "palette register number"), W("color", "new colour value, -1 to query")},
      {when(rword("colour", "current palette value"), 1, -1),
       rword("colour", "previous palette value")});
  floppy_io(8, "Floprd", "read floppy sectors", "destination buffer pointer");
  floppy_io(9, "Flopwr", "write floppy sectors", "source buffer pointer");
  add(10, "Flopfmt", "format a floppy track",
      {P("buf", "work buffer pointer"), L("filler", kFiller), W("devno", kFloppy),
       W("spt", "sectors per track"), W("trackno", "track number"), W("sideno", "side, 0 or 1"),
       W("interlv", "sector interleave"), L("magic", "must be $87654321"),
       W("virgin", "fill word of the sectors")},
      {rword("result", kStatus, "On failure the buffer lists the bad sectors.")});
  // A hook for a resident debugger: TOS itself ignores it, but programs under
  // test call it, and a listing should name the call.
  add(11, "Dbmsg", "send a message to a resident debugger",
      {W("rsrvd", "reserved, must be 5"), W("msg_num", "message number, $F0nn for a text of nn bytes"),
       L("msg_arg", "message argument or text pointer")},
      {rvoid()});
  // The count is one less than the length: 2 sends 3 bytes, and 0 still sends one. Ikbdws below
  // counts in the same way.
  add(12, "Midiws", "write a string to the MIDI port",
      {W("count", "number of bytes minus 1"), P("ptr", "bytes to send")}, {rvoid()});
  add(13, "Mfpint", "set an MFP interrupt handler",
      {W("intno", "MFP interrupt number 0-15"), P("vector", "new handler routine")}, {rvoid()});
  add(14, "Iorec", "get the input buffer record of a device",
      {W("dev", "0 RS-232, 1 keyboard, 2 MIDI")}, {rlong("iorec", "IOREC pointer")});
  // Six words at offsets 2 to 12. The result packs four 8-bit registers into one long, with UCR in
  // the top byte and SCR in the lowest, so a word result would lose the first two.
  add(15, "Rsconf", "configure the serial port",
      {W("baud", "baud rate code, -1 = unchanged"), W("flowctl", "flow control mode"),
       W("ucr", "USART control register"), W("rsr", "receiver status register"),
       W("tsr", "transmitter status register"), W("scr", "synchronous character register")},
      {rlong("rsconf", "previous UCR, RSR, TSR and SCR packed in a long")});
  // With -1 for all three tables nothing is replaced, and the call serves to fetch the KEYTAB
  // pointer.
  add(16, "Keytbl", "set the keyboard translation tables",
      {P("unshift", "unshifted table, -1 = unchanged"), P("shift", "shifted table, -1 = unchanged"),
       P("capslock", "Caps Lock table, -1 = unchanged")},
      {rlong("keytbl", "pointer to the KEYTAB record")});
  // The top byte is not part of the number, so the range is 0 to 16777215.
  add(17, "Random", "get a 24-bit pseudo-random number", {},
      {rlong("random", "random number in bits 0-23")});
  add(18, "Protobt", "build a boot sector in memory",
      {P("buf", "512-byte boot sector buffer"), L("serialno", "serial number, -1 keep, >$FFFFFF random"),
       W("disktype", "disk format code, -1 = unchanged"),
       W("execflag", "0 not executable, 1 executable, -1 unchanged")},
      {rvoid()});
  floppy_io(19, "Flopver", "verify floppy sectors", "buffer for the list of bad sectors");
  add(20, "Scrdmp", "print a hard copy of the screen", {}, {rvoid()});
  // The single result applies when parameter 0, function, holds 5. There is no unconditional
  // result beside it, so for the values 0 to 4 the row offers none that applies.
  add(21, "Cursconf", "configure the text cursor",
      {W("function", "0 hide, 1 show, 2 blink, 3 steady, 4 set rate, 5 get rate"),
       W("rate", "blink rate in frames")},
      {when(rword("rate", "current blink rate"), 0, 5)});
  add(22, "Settime", "set the keyboard processor's clock",
      {L("time", "date and time in GEMDOS format")}, {rvoid()});
  add(23, "Gettime", "get the keyboard processor's clock", {},
      {rlong("time", "date and time in GEMDOS format")});
  add(24, "Bioskeys", "restore the default keyboard tables", {}, {rvoid()});
  add(25, "Ikbdws", "send bytes to the keyboard processor",
      {W("count", "number of bytes minus 1"), P("ptr", "bytes to send")}, {rvoid()});
  add(26, "Jdisint", "disable an MFP interrupt", {W("intno", "MFP interrupt number 0-15")},
      {rvoid()});
  add(27, "Jenabint", "enable an MFP interrupt", {W("intno", "MFP interrupt number 0-15")},
      {rvoid()});
  // One word holds both the register number and the direction: 7 reads register 7, and 7 + 128 =
  // 135 writes it. The data word comes first on the stack and is present for reads too.
  add(28, "Giaccess", "read or write a sound chip register",
      {W("data", "value to write"), W("reg", "register number, +128 to write")},
      {rbyte("register", "value of the register")});
  // Despite the parameter's name the value is a mask and not a bit number: $EF clears bit 4 and
  // keeps the others. Ongibit takes the opposite form, $10 to set bit 4.
  add(29, "Offgibit", "clear a bit of the sound chip's port A",
      {W("bitno", "AND mask of the bits to keep")}, {rvoid()});
  add(30, "Ongibit", "set a bit of the sound chip's port A",
      {W("bitno", "OR mask of the bits to set")}, {rvoid()});
  add(31, "Xbtimer", "start an MFP timer with a handler",
      {W("timer", "0 A, 1 B, 2 C, 3 D"), W("control", "timer control value"),
       W("data", "timer data value"), P("vec", "interrupt handler routine")},
      {rvoid()});
  add(32, "Dosound", "start a sound chip script",
      {P("ptr", "sound script pointer, -1 to query")},
      {rlong("sound script", "pointer to the running script, 0 when idle")});
  add(33, "Setprt", "read or set the printer configuration",
      {W("config", "configuration bits, -1 to query")}, {rword("config", "previous configuration")});
  add(34, "Kbdvbase", "get the keyboard vector table", {},
      {rlong("kbdvbase", "KBDVECS pointer")});
  // Both old values share one word: $0F02 means a delay of 15 frames and a repeat every 2 frames.
  // Since -1 leaves a value unchanged, passing it twice only reads them.
  add(35, "Kbrate", "read or set the key repeat rate",
      {W("delay", "frames before repeat, -1 = unchanged"),
       W("rate", "frames between repeats, -1 = unchanged")},
      {rword("mode", "previous delay in the high byte, rate in the low byte")});
  add(36, "Prtblk", "print a block of screen or memory", {P("pblkptr", "PBDEF block pointer")},
      {rvoid()});
  add(37, "Vsync", "wait for the next vertical blank", {}, {rvoid()});
  // The width is long because the result is whatever the called routine leaves in D0, which can
  // use the full register.
  add(38, "Supexec", "run a routine in supervisor mode",
      {P("func", "routine to call in supervisor mode")},
      {rlong("result", "value the routine returns in D0")});
  add(39, "Puntaes", "discard the AES and restart", {}, {rvoid()});
  // Bit 0 tells whether the blitter is used and bit 1 whether there is one: 3 means present and in
  // use, 2 present but not used.
  add(64, "Blitmode", "read or set the blitter mode",
      {W("mode", "bit 0 use the blitter, -1 to query")},
      {rword("mode", "previous mode, bit 1 set when a blitter is present")});
  add(80, "Esetshift", "set the STE/TT shifter mode", {W("shftmode", "new shifter mode")},
      {rword("shiftmode", "previous shifter mode")});
  add(81, "Egetshift", "get the STE/TT shifter mode", {},
      {rword("shiftmode", "current shifter mode")});
  add(41, "Floprate", "read or set a floppy drive's step rate",
      {W("devno", kFloppy), W("newrate", "step rate code, -1 to query")},
      {rword("previous", "previous step rate code")});
  // ACSI and SCSI share one number range split at 8, so device 10 is SCSI unit 2. The long sector
  // number comes first here, at offset 2, unlike the order in Rwabs.
  add(42, "DMAread", "read sectors from an ACSI or SCSI device",
      {L("sector", "first sector number"), W("count", "number of sectors"),
       P("buffer", "destination buffer pointer"), W("devno", "device number, 0-7 ACSI, 8-15 SCSI")},
      {rword("result", kStatus)});
  add(43, "DMAwrite", "write sectors to an ACSI or SCSI device",
      {L("sector", "first sector number"), W("count", "number of sectors"),
       P("buffer", "source buffer pointer"), W("devno", "device number, 0-7 ACSI, 8-15 SCSI")},
      {rword("result", kStatus)});
  // The long result has two readings chosen by devno: a pointer for -2, a device number otherwise.
  // A word would cut the pointer.
  add(44, "Bconmap", "map a serial port to BIOS device 1",
      {W("devno", "port device number, -1 query, -2 table")},
      {rlong("bconmap", "previous device, or BCONMAP pointer")});
  add(46, "NVMaccess", "read, write or reset the non-volatile memory",
      {W("opcode", "0 read, 1 write, 2 reset"), W("start", "first byte"),
       W("count", "number of bytes"), P("buffer", "data buffer pointer")},
      {rword("result", kStatus)});
  add(82, "EsetBank", "select the TT palette bank", {W("banknum", "bank 0-15, -1 to query")},
      {previous_word("previous bank")});
  add(83, "EsetColor", "read or set one TT palette register",
      {W("colornum", "palette register number"), W("color", "new colour value, -1 to query")},
      {previous_word("previous colour value")});
  add(84, "EsetPalette", "set a range of TT palette registers",
      {W("colornum", "first register"), W("count", "number of registers"),
       P("paletteptr", "colour words to load")},
      {rvoid()});
  add(85, "EgetPalette", "read a range of TT palette registers",
      {W("colornum", "first register"), W("count", "number of registers"),
       P("paletteptr", "buffer for the colour words")},
      {rvoid()});
  add(86, "EsetGray", "switch the TT grey-scale mode",
      {W("swtch", "0 colour, 1 grey, -1 query")}, {previous_word("previous grey mode")});
  add(87, "EsetSmear", "switch the TT smear mode", {W("swtch", "0 off, 1 on, -1 query")},
      {previous_word("previous smear mode")});
  add(88, "Vsetmode", "set the Falcon video mode", {W("modecode", "mode word, -1 to query")},
      {rword("result", "previous mode word")});
  add(89, "VgetMonitor", "get the connected monitor type", {},
      {named(rword("result", "monitor type code"), &kFalconMonitor)});
  // The bits combine: 6 takes both vertical and horizontal sync from outside and keeps the
  // internal clock.
  add(90, "VsetSync", "select external video sync",
      {W("flag", "bit 0 external clock, bit 1 vertical, bit 2 horizontal sync")}, {rvoid()});
  add(91, "VgetSize", "get the screen memory size of a video mode",
      {W("mode", "Falcon mode word")}, {rlong("size", "bytes of screen memory")});
  add(92, "VsetMask", "set the overlay colour masks",
      {W("ormask", "OR mask for colours"), W("andmask", "AND mask for colours"),
       W("overlay", "0 off, 1 on")},
      {rvoid()});
  // VIDEL colours are longs, so 16 registers need 64 bytes, where the ST and TT palette calls use
  // words.
  add(93, "VsetRGB", "set a range of VIDEL palette registers",
      {W("index", "first register"), W("count", "number of registers"),
       P("array", "longs of RGB values")},
      {rvoid()});
  add(94, "VgetRGB", "read a range of VIDEL palette registers",
      {W("index", "first register"), W("count", "number of registers"),
       P("array", "buffer for the RGB longs")},
      {rvoid()});
  add(95, "VcheckMode", "check a Falcon video mode for the monitor",
      {W("modecode", "mode word to check")}, {rword("result", "nearest mode the monitor shows")});
  dsp_block(96, "Dsp_DoBlock", "send and receive a block of DSP words");
  dsp_block(97, "Dsp_BlkHandShake", "exchange DSP words with handshaking");
  dsp_block(98, "Dsp_BlkUnpacked", "exchange DSP words held in longs");
  // The transfer goes on by interrupt after the call has returned, so the data and the counter
  // behind blocks_done must stay valid until the last block is through. A program follows the
  // progress by reading that long.
  add(99, "Dsp_InStream", "send blocks to the DSP by interrupt",
      {P("data_in", "data to send"), L("block_size", "words per block"),
       L("num_blocks", "number of blocks"), P("blocks_done", "long counting sent blocks")},
      {rvoid()});
  add(100, "Dsp_OutStream", "receive blocks from the DSP by interrupt",
      {P("data_out", "receive buffer"), L("block_size", "words per block"),
       L("num_blocks", "number of blocks"), P("blocks_done", "long counting received blocks")},
      {rvoid()});
  // Each direction has its own block size, but there is one block count for both. The six 4-byte
  // parameters lie at offsets 2, 6, 10, 14, 18 and 22.
  add(101, "Dsp_IOStream", "exchange blocks with the DSP by interrupt",
      {P("data_in", "data to send"), P("data_out", "receive buffer"),
       L("block_insize", "words sent per block"), L("block_outsize", "words received per block"),
       L("num_blocks", "number of blocks"), P("blocks_done", "long counting finished blocks")},
      {rvoid()});
  add(102, "Dsp_RemoveInterrupts", "stop the DSP transfer interrupts",
      {W("mask", "bit 0 transmit, bit 1 receive")}, {rvoid()});
  add(103, "Dsp_GetWordSize", "get the DSP word size", {},
      {rword("result", "bytes per DSP word")});
  add(104, "Dsp_Lock", "reserve the DSP for this program", {},
      {rword("result", "0 when locked, -1 when already in use")});
  add(105, "Dsp_Unlock", "release the DSP", {}, {rvoid()});
  // Gives its two answers through the pointers, which is why the result is void although the call
  // reports values.
  add(106, "Dsp_Available", "get the free DSP memory",
      {P("xavailable", "long for the free X words"), P("yavailable", "long for the free Y words")},
      {rvoid()});
  add(107, "Dsp_Reserve", "reserve DSP memory for a program",
      {L("xreserve", "X words to reserve"), L("yreserve", "Y words to reserve")},
      {rword("result", kDspStatus)});
  add(108, "Dsp_LoadProg", "load and run a DSP program from a .LOD file",
      {P("file", ".LOD file name pointer"), W("ability", "program ability code"),
       P("buffer", "work buffer for the converted program")},
      {rword("result", kDspStatus)});
  // The size counts DSP words of 24 bits and not bytes: a program of 300 bytes has a codesize of
  // 100.
  add(109, "Dsp_ExecProg", "run a DSP program from memory",
      {P("codeptr", "program in DSP binary form"), L("codesize", "program size in DSP words"),
       W("ability", "program ability code")},
      {rvoid()});
  add(110, "Dsp_ExecBoot", "load a DSP bootstrap program",
      {P("codeptr", "program in DSP binary form"), L("codesize", "program size in DSP words"),
       W("ability", "program ability code")},
      {rvoid()});
  add(111, "Dsp_LodToBinary", "convert a .LOD file to DSP binary form",
      {P("file", ".LOD file name pointer"), P("codeptr", "buffer for the binary program")},
      {rlong("size", "program size in DSP words, or negative on failure")});
  add(112, "Dsp_TriggerHC", "trigger a DSP host command", {W("vector", "host command vector")},
      {rvoid()});
  add(113, "Dsp_RequestUniqueAbility", "get an unused DSP ability code", {},
      {rword("result", "new ability code")});
  add(114, "Dsp_GetProgAbility", "get the ability of the loaded DSP program", {},
      {rword("result", "ability code of the program")});
  add(115, "Dsp_FlushSubroutines", "remove all DSP subroutines", {}, {rvoid()});
  // Failure is 0 here and not -1 as in Dsp_LoadProg, because the result is a handle that
  // Dsp_RunSubroutine takes later.
  add(116, "Dsp_LoadSubroutine", "install a DSP subroutine",
      {P("codeptr", "subroutine in DSP binary form"), L("codesize", "size in DSP words"),
       W("ability", "subroutine ability code")},
      {rword("result", "subroutine handle, 0 on failure")});
  add(117, "Dsp_InqSubrAbility", "find a DSP subroutine by ability",
      {W("ability", "ability code to look for")},
      {rword("result", "subroutine handle, 0 when none")});
  add(118, "Dsp_RunSubroutine", "run an installed DSP subroutine",
      {W("handle", "subroutine handle")}, {rword("result", kDspStatus)});
  add(119, "Dsp_Hf0", "read or set host flag 0", {W("flag", "0 clear, 1 set, -1 read")},
      {rword("result", "state of the flag")});
  add(120, "Dsp_Hf1", "read or set host flag 1", {W("flag", "0 clear, 1 set, -1 read")},
      {rword("result", "state of the flag")});
  add(121, "Dsp_Hf2", "read host flag 2", {}, {rword("result", "state of the flag")});
  add(122, "Dsp_Hf3", "read host flag 3", {}, {rword("result", "state of the flag")});
  dsp_block(123, "Dsp_BlkWords", "exchange 16-bit words with the DSP");
  dsp_block(124, "Dsp_BlkBytes", "exchange bytes with the DSP");
  add(125, "Dsp_HStat", "read the DSP host interface status", {},
      {rbyte("status", "interface status register")});
  add(126, "Dsp_SetVectors", "set the DSP transfer interrupt routines",
      {P("receiver", "routine for received words, 0 = none"),
       P("transmitter", "routine for words to send, 0 = none")},
      {rvoid()});
  add(127, "Dsp_MultBlocks", "exchange several blocks with the DSP",
      {L("numsend", "number of blocks to send"), L("numreceive", "number of blocks to receive"),
       P("sendblocks", "descriptors of the blocks to send"),
       P("receiveblocks", "descriptors of the blocks to receive")},
      {rvoid()});
  // Success is 1 here, while unlocksnd reports 0, so a common test for zero does not fit both
  // calls. A negative value means failure in each.
  add(128, "locksnd", "reserve the sound system", {},
      {rlong("previous", "1 when locked, negative when already locked")});
  add(129, "unlocksnd", "release the sound system", {},
      {rlong("previous", "0 when released, negative when not locked")});
  // The setting number selects what data means, and -1 as data reads the setting without changing
  // it.
  add(130, "soundcmd", "read or set a sound system setting",
      {W("mode", "setting to read or change", &kSoundcmdMode),
       W("data", "new value, -1 to query")},
      {rlong("previous", kPrevious)});
  add(131, "setbuffer", "set the play or record buffer",
      {W("reg", "which buffer", &kSoundBufferRegion), P("begaddr", "start of the buffer"),
       P("endaddr", "end of the buffer")},
      {rlong("previous", kStatus)});
  add(132, "setmode", "set the sample format", {W("mode", "sample format", &kFalconSoundMode)},
      {rlong("previous", kStatus)});
  // Both arguments are one less than the number of tracks: 0 stands for one track and 3 for four.
  add(133, "settracks", "set the number of play and record tracks",
      {W("playtracks", "play tracks minus 1"), W("rectracks", "record tracks minus 1")},
      {rlong("previous", kStatus)});
  add(134, "setmontracks", "select the track heard on the speaker",
      {W("montrack", "track number 0-3")}, {rlong("previous", kStatus)});
  add(135, "setinterrupt", "choose the interrupt at buffer end",
      {W("src_inter", "interrupt source", &kSoundIntSource),
       W("cause", "when it interrupts", &kSoundIntCause)},
      {rlong("previous", kStatus)});
  // What the long holds depends on mode: with -1 it is the current bits, otherwise a status in
  // which 0 is success.
  add(136, "buffoper", "start or stop play and record",
      {W("mode", "play and record bits, -1 to query", &kBuffoperFlags)},
      {rlong("previous", "current bits when queried, else 0 or error code")});
  add(137, "dsptristate", "connect or isolate the DSP from the crossbar",
      {W("dspxmit", "DSP transmit line", &kDspTristate),
       W("dsprec", "DSP receive line", &kDspTristate)},
      {rlong("previous", kStatus)});
  add(138, "gpio", "use the DSP connector's general-purpose pins",
      {W("mode", "operation on the pins", &kGpioMode), W("data", "direction or data bits")},
      {rlong("previous", "pin states when read, else 0")});
  // Five words at offsets 2, 4, 6, 8 and 10. The first four have value tables of their own, so
  // swapping two rows would attach the wrong names to a number as well as the wrong offset.
  add(139, "devconnect", "connect a crossbar source to destinations",
      {W("src", "source device", &kDevconnectSource),
       W("dst", "destination devices", &kDevconnectDest),
       W("srcclk", "clock of the source", &kDevconnectClock),
       W("prescale", "sample rate divider", &kDevconnectPrescale),
       W("protocol", "0 handshake on, 1 handshake off")},
      {rlong("previous", kStatus)});
  add(140, "sndstatus", "read or reset the sound system status",
      {W("reset", "what to do", &kSndstatusCmd)},
      {rlong("previous", "status bits: errors and clipping")});
  // The caller supplies the room for the answer: four longs, so 16 bytes.
  add(141, "buffptr", "get the current play and record positions",
      {P("ptr", "buffer for four longs")}, {rlong("previous", kStatus)});
  // Length is in bytes and not in samples. Flags of 3 mean stereo and 16-bit, 4 bytes per sample
  // frame, so one second at 10000 Hz needs an slen of 40000.
  add(165, "WavePlay", "play a sample through the system sound",
      {W("flags", "bit 0 stereo, bit 1 16-bit, bit 2 repeat"), L("rate", "sample rate in Hz"),
       P("sptr", "sample data pointer"), L("slen", "sample length in bytes")},
      {rword("result", kStatus)});
}

}  // namespace vq::tos::rows
