// GEMDOS (TRAP #1): TOS functions, then the MiNT extensions. Maddalt,
// Mxalloc and Flock came later than the calls around them and stand after
// Fdatime, as in the bindings they were added to.
#include "catalogue_rows.hpp"

namespace vq::tos::rows {
namespace {

constexpr std::string_view kHandle = "GEMDOS file handle";
// Used for word and long results alike. GEMDOS error codes are negative, so the sign decides
// between success and failure.
constexpr std::string_view kStatus = "0 on success, error code otherwise";
// For calls where 0 means the current drive: Dfree, Dgetpath and Dgetcwd. Dsetdrv, Dgetdrv and
// Dlock count from 0 = A and carry their own text, so drive C is 3 here but 2 there. Mixing the
// two up shifts the drive by one.
constexpr std::string_view kDrive = "drive number, 0 = current, 1 = A";
constexpr std::string_view kMintNote = "Only present when MiNT or a compatible kernel is loaded.";

// Stands in for the normal Pexec parameters when the program is already in memory. The list keeps
// one word followed by three pointers, as in the normal form, so each parameter stays at the same
// stack offset and only its meaning changes.
constexpr OsCallParam kPexecGoParams[] = {
    W("mode", "what to load and whether to run it", &kPexecMode),
    P("ptr1", "unused in this mode, conventionally 0"),
    P("basepage", "basepage pointer of the already-loaded program"),
    P("ptr3", "unused in this mode, conventionally 0"),
};

}  // namespace

// The Catalogue constructor in os_calls.cpp calls this first and counts the rows afterwards to
// learn where the GEMDOS part ends. find_os_call takes the first row with a matching number, so
// rows may stand out of numeric order, but a second row with the same number would never be found.
void add_gemdos_calls(CatalogueBuilder& b) {
  // Fixes the trap number at 1 so that a row states only what differs. Parameters must be listed
  // in stack order, starting with the one right after the function number, because
  // param_stack_offset adds up their sizes from there. Variants default to none, as Pexec alone
  // has them.
  const auto add = [&b](std::uint16_t function, std::string_view name,
                        std::string_view description, std::initializer_list<OsCallParam> params,
                        std::initializer_list<OsCallResult> results,
                        std::initializer_list<OsCallVariant> variants = {}) {
    b.add(1, function, name, description, params, results, variants);
  };

  add(0, "Pterm0", "terminate the process with exit code 0", {}, {rvoid()});
  add(1, "Cconin", "read a console character with echo", {},
      {rlong("char", "ASCII code in bits 0-7, scan code in bits 16-23")});
  add(2, "Cconout", "write a character to the console", {W("ch", "character to write")},
      {rvoid()});
  add(3, "Cauxin", "read a character from the aux port", {},
      {rword("char", "character received")});
  add(4, "Cauxout", "write a character to the aux port", {W("ch", "character to send")},
      {rvoid()});
  add(5, "Cprnout", "write a character to the printer", {W("ch", "character to print")},
      {rword("status", "-1 when printed, 0 on time-out")});
  // 255 is a command here, so it cannot be written as a character. The result is tied to parameter
  // 0 holding 255; for a write, say of 65, no result is listed.
  add(6, "Crawio", "raw console input or output",
      {W("w", "character to write, or 255 to read one",
         nullptr, "With 255 the call reads a character instead of writing one.")},
      {when(rlong("char", "character read, 0 when none is waiting"), 0, 255)});
  // Hands control keys such as Ctrl-C to the program as plain data, whereas Cnecin below acts on
  // them. That is the difference between two rows that otherwise look alike.
  add(7, "Crawcin", "read a raw console character without echo", {},
      {rlong("char", "ASCII code in bits 0-7, scan code in bits 16-23")});
  add(8, "Cnecin", "read a console character without echo", {},
      {rlong("char", "ASCII code in bits 0-7, scan code in bits 16-23")});
  add(9, "Cconws", "write a string to the console", {P("str", "NUL-terminated string pointer")},
      {rword("result", "number of characters written")});
  // The caller sets byte 0, the call fills in byte 1, and the text starts at byte 2. A line of up
  // to 80 characters therefore needs a buffer of 82 bytes. The count comes back in the buffer,
  // which is why the call lists no result.
  add(10, "Cconrs", "read an edited line from the console",
      {P("buf", "line buffer pointer",
         "The first byte holds the maximum length; the count and the text follow it.")},
      {rvoid()});
  add(11, "Cconis", "test whether a console character is waiting", {},
      {rword("pending", "-1 when a character is waiting, 0 otherwise")});
  // The result is a bit map, not a status: with drives A and C mounted, bits 0 and 2 are set and
  // the value is 5.
  add(14, "Dsetdrv", "set the current drive", {W("drive", "drive number, 0 = A")},
      {rlong("drive bitmap", "bitmap of the mounted drives, bit 0 = A")});
  add(16, "Cconos", "test whether the console can take output", {},
      {rword("status", "-1 when ready, 0 otherwise")});
  add(17, "Cprnos", "test whether the printer is ready", {},
      {rword("status", "-1 when ready, 0 otherwise")});
  add(18, "Cauxis", "test whether an aux character is waiting", {},
      {rword("status", "-1 when a character is waiting, 0 otherwise")});
  add(19, "Cauxos", "test whether the aux port can take output", {},
      {rword("status", "-1 when ready, 0 otherwise")});
  add(25, "Dgetdrv", "get the current drive", {}, {rword("drive", "current drive, 0 = A")});
  // The address set here stays in force for the process and is where Fsfirst and Fsnext put what
  // they find. The buffer must stay valid for as long as a search uses it.
  add(26, "Fsetdta", "set the disk transfer address", {P("dta", "new DTA buffer pointer")},
      {rvoid()});
  // One parameter selects three actions. 0 enters supervisor mode and returns the old stack
  // pointer, which the program must keep, since passing it back later is how it returns to user
  // mode. 1 is a query with a different result. Both results are tied to parameter 0, and a
  // restoring call matches neither.
  add(32, "Super", "enter or query supervisor mode",
      {L("stack", "0 enters supervisor mode; otherwise the stack to restore", &kSuperMode,
         "A value of 1 only asks for the current mode and changes nothing.")},
      {when(rlong("old ssp", "old supervisor stack pointer"), 0, 0),
       when(rword("mode", "current supervisor state, -1 supervisor or 0 user"), 0, 1)});
  // Bits 0-4 hold the day, 5-8 the month and 9-15 the years since 1980. 1 January 1993 is 13 * 512
  // + 1 * 32 + 1 = 6689, or $1A21.
  add(42, "Tgetdate", "get the system date", {},
      {rword("date", "date in GEMDOS format: year since 1980, month, day")});
  add(43, "Tsetdate", "set the system date",
      {W("date", "date in GEMDOS format: year since 1980, month, day")},
      {rword("result", kStatus)});
  // Bits 0-4 hold the seconds halved, 5-10 the minutes and 11-15 the hours. 12:30:20 is 12 * 2048
  // + 30 * 32 + 10 = 25546, or $63CA. Odd seconds cannot be expressed.
  add(44, "Tgettime", "get the system time", {},
      {rword("time", "time in GEMDOS format: hours, minutes, seconds / 2")});
  add(45, "Tsettime", "set the system time",
      {W("time", "time in GEMDOS format: hours, minutes, seconds / 2")},
      {rword("result", kStatus)});
  add(47, "Fgetdta", "get the disk transfer address", {},
      {rlong("dta", "current DTA buffer pointer")});
  add(48, "Sversion", "get the GEMDOS version number", {},
      {rword("version", "version, major number in the low byte",
             "The bytes are swapped: $1500 reads as version 0.21.")});
  // The count starts at the basepage, so its 256 bytes must be included along with the text, data
  // and BSS that are to stay.
  add(49, "Ptermres", "terminate and stay resident",
      {L("keepcnt", "bytes to keep, counted from the basepage"), W("retcode", "exit code")},
      {rvoid()});
  // Free bytes are the product of three of the longs: 100 free clusters of 2 sectors with 512
  // bytes each give 102400. The buffer must hold 16 bytes.
  add(54, "Dfree", "get the free space of a drive",
      {P("buf", "DISKINFO buffer pointer",
         "Four longs: free clusters, total clusters, sector size, sectors per cluster."),
       W("drive", kDrive)},
      {rword("result", kStatus)});
  add(57, "Dcreate", "create a directory", {P("path", "directory path pointer")},
      {rword("result", kStatus)});
  add(58, "Ddelete", "delete an empty directory", {P("path", "directory path pointer")},
      {rword("result", kStatus)});
  add(59, "Dsetpath", "set the current directory", {P("path", "directory path pointer")},
      {rword("result", kStatus)});
  // Fcreate, Fopen and Fdup pass their result through file_handle, as each returns a new file
  // handle. Dopendir does not, because its directory handle is of another kind and must not be
  // given to Fread or Fclose.
  add(60, "Fcreate", "create a file or truncate an existing one",
      {P("fname", "file name pointer"), W("attr", "attributes of the new file", &kFileAttr)},
      {file_handle(rlong("handle", "file handle, or negative error code",
                         "A positive value is the file handle; a negative value is a GEMDOS "
                         "error code."))});
  add(61, "Fopen", "open an existing file",
      {P("fname", "file name pointer", "Pointer to a NUL-terminated file name."),
       W("mode", "access mode", &kFopenMode, "Open mode: read-only, write-only, or read-write.")},
      {file_handle(rlong("handle", "file handle, or negative error code",
                         "A positive value is the file handle; a negative value is a GEMDOS "
                         "error code."))});
  add(62, "Fclose", "close a file", {W("handle", kHandle)}, {rword("result", kStatus)});
  // The handle is a word and the two others are longs, so they lie at stack offsets 2, 4 and 8.
  // Fewer bytes than asked for is no error: it is how the end of the file shows.
  add(63, "Fread", "read from a file",
      {W("handle", kHandle), L("count", "number of bytes to read"),
       P("buf", "destination buffer pointer")},
      {rlong("bytes read", "bytes read, or negative error code")});
  add(64, "Fwrite", "write to a file",
      {W("handle", kHandle), L("count", "number of bytes to write"),
       P("buf", "source buffer pointer")},
      {rlong("bytes written", "bytes written, or negative error code")});
  add(65, "Fdelete", "delete a file", {P("fname", "file name pointer")},
      {rword("result", kStatus)});
  // The offset comes before the handle, unlike in Fread and Fwrite, which puts the handle at stack
  // offset 6 and the mode at 8. The result counts from the start in every mode: offset -10 from
  // the end of a 100-byte file gives 90.
  add(66, "Fseek", "move the read/write position of a file",
      {L("offset", "signed byte offset"), W("handle", kHandle),
       W("seekmode", "where the offset counts from", &kSeekMode)},
      {rlong("position", "new position from the start, or negative error code")});
  // The meaning of the result depends on parameter 1, wflag: attributes for 0, a status for 1. The
  // condition names that parameter by its index, so inserting one before it means changing both
  // conditions.
  add(67, "Fattrib", "read or write a file's attributes",
      {P("fname", "file name pointer"), W("wflag", "0 = read attributes, 1 = write them"),
       W("attr", "attributes to set when wflag is 1", &kFileAttr)},
      {when(rword("attributes", "current file attributes"), 1, 0),
       when(rword("result", kStatus), 1, 1)});
  // The new handle refers to the same open file. A program keeps it before Fforce redirects the
  // standard handle and passes it to Fforce afterwards to undo the redirection.
  add(69, "Fdup", "duplicate a standard file handle",
      {W("stdh", "standard handle 0-5 to duplicate")},
      {file_handle(rlong("handle", "new non-standard handle, or negative error code"))});
  add(70, "Fforce", "redirect a standard file handle",
      {W("stdh", "standard handle to redirect"), W("nonstdh", "handle it is to refer to")},
      {rword("result", kStatus)});
  add(71, "Dgetpath", "get the current directory of a drive",
      {P("buf", "path buffer pointer"), W("drive", kDrive)}, {rword("result", kStatus)});
  // With -1 the result is a size in bytes, so it must not be treated as an address. That is why
  // the first result is tied to parameter 0 being -1, while the second describes a normal
  // allocation.
  add(72, "Malloc", "allocate memory", {L("number", "bytes to allocate", &kMallocSize)},
      {when(rlong("largest free block", "largest free block size"), 0, -1),
       rlong("block", "allocated block, or null on failure")});
  add(73, "Mfree", "free a memory block", {P("block", "start of a block from Malloc")},
      {rword("result", kStatus)});
  // The leading zero is a real word on the stack. Leaving it out of the row would move the block
  // pointer from offset 4 to 2 and the size from 8 to 6. newsiz is the size that remains, not the
  // amount given back.
  add(74, "Mshrink", "shrink an allocated memory block",
      {W("zero", "reserved, must be 0"), P("block", "start of the block"),
       L("newsiz", "new size in bytes")},
      {rword("result", kStatus)});
  // The mode decides how the three pointers are read. Modes 4 and 6 start a program that is
  // already loaded, so the variants tied to parameter 0 holding 4 or 6 swap in the list above.
  // Mode 6 also lets the child own its memory, so that it is released when the child ends.
  add(75, "Pexec", "load and/or run a program",
      {W("mode", "what to load and whether to run it", &kPexecMode),
       P("name", "program path pointer (see mode)"), P("cmdline", "command tail pointer"),
       P("env", "environment string pointer, 0 = inherit")},
      {rlong("result", "child exit code, overlay basepage, or negative error code")},
      {OsCallVariant{"go, basepage supplied", kPexecGoParams, 0, 4},
       OsCallVariant{"go, free basepage", kPexecGoParams, 0, 6}});
  add(76, "Pterm", "terminate the process", {W("retcode", "exit code")}, {rvoid()});
  // Starts a search whose state is kept in the disk transfer area, so Fsetdta must come first if
  // the program wants a buffer of its own.
  add(78, "Fsfirst", "find the first matching directory entry",
      {P("fspec", "search pattern pointer"),
       W("attr", "attributes of the entries to include", &kFileAttr)},
      {rword("result", "0 when found, error code otherwise",
             "The entry found is written to the disk transfer area.")});
  // Has no parameters because it continues from the transfer area that Fsfirst filled. Changing
  // that buffer, or starting another search in it, loses the place.
  add(79, "Fsnext", "find the next matching directory entry", {},
      {rword("result", "0 when found, error code otherwise")});
  // Like Mshrink, it starts with a reserved word, so the two name pointers lie at offsets 4 and 8.
  add(86, "Frename", "rename or move a file",
      {W("zero", "reserved, must be 0"), P("oldname", "current name pointer"),
       P("newname", "new name pointer")},
      {rword("result", kStatus)});
  // Works on an open handle, not on a name. The buffer holds the time word first and the date word
  // second, packed as for Tgettime and Tgetdate, and wflag sets the direction of the copy.
  add(87, "Fdatime", "read or set a file's date and time",
      {P("timeptr", "pointer to the time and date words"), W("handle", kHandle),
       W("wflag", "0 = read, 1 = set")},
      {rword("result", kStatus)});
  add(20, "Maddalt", "add alternative RAM to the memory pool",
      {P("start", "start of the memory block"), L("size", "size of the block in bytes")},
      {rlong("added", kStatus)});
  // Modes 0 and 1 insist on one kind of memory. 2 prefers ST-RAM and 3 alternative RAM, each
  // falling back on the other kind. The choice matters for buffers that hardware must reach in
  // ST-RAM.
  add(68, "Mxalloc", "allocate memory of a chosen type",
      {L("number", "bytes to allocate, -1 to query the largest block"),
       W("mode", "0 ST-RAM, 1 alternative RAM, 2 and 3 either; higher bits protect")},
      {rlong("block", "allocated block, or null on failure")});
  add(92, "Flock", "lock or unlock a region of a file",
      {W("handle", kHandle), W("mode", "0 = unlock, 1 = lock"),
       L("start", "first byte of the region"), L("length", "length of the region in bytes")},
      {rword("result", kStatus)});

  // The numbers ascend from here to the end. A kernel without these calls answers -32, the GEMDOS
  // code for an unknown function, which is how a program can probe for them.
  add(255, "Syield", "give the processor to other processes", {},
      {rword("result", "always 0", kMintNote)});
  // The call fills both words: the read handle at the pointer and the write handle two bytes
  // later. The result is therefore only a status.
  add(256, "Fpipe", "create a pipe",
      {P("usrh", "pointer to two words for the read and write handles")},
      {rword("result", kStatus)});
  // The long argument stands between two words, so cmd lies at offset 8. Dcntl further down has
  // its command first and its argument last; the two orders must not be made alike.
  add(260, "Fcntl", "control a file or device",
      {W("f", kHandle), L("arg", "argument of the command"), W("cmd", "control command")},
      {rword("result", "command result, or negative error code")});
  add(261, "Finstat", "count the bytes waiting on a handle", {W("f", kHandle)},
      {rlong("result", "bytes that can be read, or negative error code")});
  add(262, "Foutstat", "count the bytes a handle can take", {W("f", kHandle)},
      {rlong("result", "bytes that can be written, or negative error code")});
  add(263, "Fgetchar", "read a character from a handle",
      {W("f", kHandle), W("mode", "terminal mode flags")},
      {rlong("result", "character read, or negative error code")});
  add(264, "Fputchar", "write a character to a handle",
      {W("f", kHandle), L("c", "character to write"), W("mode", "terminal mode flags")},
      {rlong("result", "bytes written, or negative error code")});
  // Two values share the long: the child id in the upper word and the exit status in the lower. A
  // negative long is an error, so the sign must be tested before the long is split.
  add(265, "Pwait", "wait for a child process to end", {},
      {rlong("result", "child id and exit status, or negative error code")});
  add(266, "Pnice", "change the priority of the process",
      {W("delta", "change of priority, negative is higher")},
      {rword("result", "new priority")});
  add(267, "Pgetpid", "get the process id", {}, {rword("result", "process id")});
  add(268, "Pgetppid", "get the parent process id", {},
      {rword("result", "parent process id")});
  add(269, "Pgetpgrp", "get the process group", {}, {rword("result", "process group id")});
  // A pid of 0 means the calling process here but its whole group in Pkill. With both parameters
  // 0, the process becomes the leader of a group numbered after itself.
  add(270, "Psetpgrp", "set the process group of a process",
      {W("pid", "process id, 0 = this process"), W("newgrp", "new group, 0 = own id")},
      {rword("result", "new group id, or negative error code")});
  add(271, "Pgetuid", "get the real user id", {}, {rword("result", "real user id")});
  add(272, "Psetuid", "set the user id", {W("id", "new user id")},
      {rword("result", "new user id, or negative error code")});
  add(273, "Pkill", "send a signal to a process",
      {W("pid", "process id, 0 = own group"), W("sig", "signal number")},
      {rword("result", kStatus)});
  // 0 and 1 are codes rather than addresses, and they may also come back as the previous handler.
  // The result must not be called without checking for them.
  add(274, "Psignal", "set the handler of a signal",
      {W("sig", "signal number"), P("handler", "handler routine, 0 = default, 1 = ignore")},
      {rlong("handler", "previous handler, or negative error code")});
  // Parent and child both return from this call, and the result tells them apart. As memory is
  // shared, the parent waits until the child ends or starts another program; Pfork gives the child
  // a copy instead.
  add(275, "Pvfork", "create a child that shares the parent's memory", {},
      {rword("result", "child id in the parent, 0 in the child")});
  add(276, "Pgetgid", "get the real group id", {}, {rword("result", "real group id")});
  add(277, "Psetgid", "set the group id", {W("id", "new group id")},
      {rword("result", "new group id, or negative error code")});
  // Adds to the mask, whereas Psigsetmask replaces it. With $4 blocked, adding $2 gives $6 and
  // returns $4; passing that $4 to Psigsetmask restores the earlier state.
  add(278, "Psigblock", "block more signals", {L("mask", "signals to add to the blocked set")},
      {rlong("result", "previous blocked-signal mask")});
  add(279, "Psigsetmask", "replace the blocked-signal mask",
      {L("mask", "new blocked-signal mask")},
      {rlong("result", "previous blocked-signal mask")});
  // As -1 means leave unchanged, it cannot itself be stored as the user value.
  add(280, "Pusrval", "read or set the process user value",
      {L("arg", "new value, -1 to leave it unchanged")},
      {rlong("result", "previous user value")});
  add(281, "Pdomain", "read or set the process domain",
      {W("newdom", "0 TOS domain, 1 MiNT domain, -1 query")},
      {rword("result", "previous domain")});
  add(282, "Psigreturn", "return from a signal handler", {}, {rvoid()});
  add(283, "Pfork", "create a child process", {},
      {rword("result", "child id in the parent, 0 in the child")});
  add(284, "Pwait3", "wait for a child, with its resource usage",
      {W("flag", "bit 0 do not block, bit 1 report stopped children"),
       P("rusage", "resource usage buffer pointer, may be 0")},
      {rlong("result", "child id and exit status, or negative error code")});
  // The masks are passed by pointer because the call overwrites them with the handles that are
  // ready, so they must be set again before each call. A time-out of 0 waits forever here, whereas
  // Psemaphore uses -1 for that.
  add(285, "Fselect", "wait until handles are ready",
      {W("timeout", "milliseconds to wait, 0 = forever"), P("rfds", "read handle mask pointer"),
       P("wfds", "write handle mask pointer"), P("xfds", "exception handle mask pointer")},
      {rword("result", "number of ready handles, 0 on time-out")});
  add(286, "Prusage", "get the resource usage of the process",
      {P("r", "buffer pointer for eight longs")}, {rvoid()});
  add(287, "Psetlimit", "read or set a resource limit",
      {W("lim", "which limit"), L("value", "new limit, 0 = none, -1 = query")},
      {rlong("result", "previous limit, or negative error code")});
  add(288, "Talarm", "schedule an alarm signal", {L("secs", "seconds until the alarm, 0 cancels")},
      {rlong("result", "seconds left of the previous alarm")});
  add(289, "Pause", "wait until a signal arrives", {}, {rvoid()});
  add(290, "Sysconf", "query a system limit", {W("n", "which limit, -1 = highest number")},
      {rlong("result", "value of the limit, or negative error code")});
  add(291, "Psigpending", "get the signals waiting to be delivered", {},
      {rlong("result", "mask of pending signals")});
  add(292, "Dpathconf", "query a file-system limit",
      {P("name", "path pointer"), W("n", "which limit, -1 = highest number")},
      {rlong("result", "value of the limit, or negative error code")});
  add(293, "Pmsg", "send or receive a message",
      {W("mo", "operation and blocking mode"), L("mbox", "mailbox id"),
       P("msg", "message buffer pointer")},
      {rlong("result", "0 on success, -1 when it would block, or error code")});
  add(294, "Fmidipipe", "redirect MIDI input and output of a process",
      {W("pid", "process id, 0 = this process"), W("in", "new MIDI input handle"),
       W("out", "new MIDI output handle")},
      {rlong("result", kStatus)});
  add(295, "Prenice", "change the priority of another process",
      {W("pid", "process id"), W("delta", "change of priority")},
      {rword("result", "new priority, or negative error code")});
  // A directory is read by opening it, calling Dreaddir until it reports an error, and closing it
  // with Dclosedir.
  add(296, "Dopendir", "open a directory for reading",
      {P("name", "directory path pointer"), W("flag", "0 long names, 1 TOS-compatible names")},
      {rlong("result", "directory handle, or negative error code")});
  // With long names, the buffer starts with a four-byte file index and the name follows, so buflen
  // must cover both. Directories opened with TOS-compatible names give the name alone.
  add(297, "Dreaddir", "read the next directory entry",
      {W("buflen", "size of the buffer in bytes"), L("dir", "directory handle"),
       P("buf", "entry buffer pointer")},
      {rlong("result", kStatus)});
  add(298, "Drewinddir", "rewind an open directory", {L("dir", "directory handle")},
      {rlong("result", kStatus)});
  add(299, "Dclosedir", "close an open directory", {L("dir", "directory handle")},
      {rlong("result", kStatus)});
  add(300, "Fxattr", "get the extended attributes of a file",
      {W("flag", "0 follow symbolic links, 1 do not"), P("name", "file name pointer"),
       P("buf", "XATTR buffer pointer")},
      {rlong("result", kStatus)});
  add(301, "Flink", "create a hard link",
      {P("oldname", "existing file name pointer"), P("newname", "new link name pointer")},
      {rlong("result", kStatus)});
  add(302, "Fsymlink", "create a symbolic link",
      {P("oldname", "link target pointer"), P("newname", "new link name pointer")},
      {rlong("result", kStatus)});
  add(303, "Freadlink", "read the target of a symbolic link",
      {W("size", "size of the buffer in bytes"), P("buf", "target buffer pointer"),
       P("name", "link name pointer")},
      {rlong("result", kStatus)});
  add(304, "Dcntl", "control a file system or device",
      {W("cmd", "control command"), P("name", "file or device name pointer"),
       L("arg", "argument of the command")},
      {rlong("result", "command result, or negative error code")});
  add(305, "Fchown", "change the owner of a file",
      {P("name", "file name pointer"), W("uid", "new user id"), W("gid", "new group id")},
      {rlong("result", kStatus)});
  add(306, "Fchmod", "change the access mode of a file",
      {P("name", "file name pointer"), W("mo", "new access mode bits")},
      {rlong("result", kStatus)});
  // Bits set in the mask are taken away from new files: octal mask 022 turns mode 666 into 644.
  add(307, "Pumask", "set the file-creation mask", {W("mo", "new file-creation mask")},
      {rlong("result", "previous mask")});
  add(308, "Psemaphore", "create, use or destroy a semaphore",
      {W("mo", "operation: create, destroy, get or release"), L("id", "semaphore id"),
       L("timeout", "milliseconds to wait, -1 = forever")},
      {rlong("result", kStatus)});
  add(309, "Dlock", "lock or unlock a drive",
      {W("mo", "0 = unlock, 1 = lock"), W("drive", "drive number, 0 = A")},
      {rlong("result", kStatus)});
  add(310, "Psigpause", "wait for a signal with a temporary mask",
      {L("mask", "blocked-signal mask while waiting")}, {rvoid()});
  // Either pointer may be 0: without act the call only reports, and without oact the old action is
  // dropped.
  add(311, "Psigaction", "examine or change the action of a signal",
      {W("sig", "signal number"), P("act", "new action pointer, may be 0"),
       P("oact", "pointer for the old action, may be 0")},
      {rlong("result", kStatus)});
  add(312, "Pgeteuid", "get the effective user id", {}, {rword("result", "effective user id")});
  add(313, "Pgetegid", "get the effective group id", {},
      {rword("result", "effective group id")});
  add(314, "Pwaitpid", "wait for a given child process",
      {W("pid", "child id, -1 = any child"),
       W("flag", "bit 0 do not block, bit 1 report stopped children"),
       P("rusage", "resource usage buffer pointer, may be 0")},
      {rlong("result", "child id and exit status, or negative error code")});
  // Takes the size that Dgetpath lacks, so the call can refuse a path that does not fit. The size
  // comes last, at offset 8, unlike in Freadlink, where it comes first.
  add(315, "Dgetcwd", "get the current directory into a sized buffer",
      {P("path", "path buffer pointer"), W("drv", kDrive), W("size", "size of the buffer")},
      {rlong("result", kStatus)});
  add(316, "Salert", "show an alert message to the user",
      {P("msg", "NUL-terminated message pointer")}, {rlong("result", kStatus)});
}

}  // namespace vq::tos::rows
