| The Pampuk program loader, for GNU as (m68k, 68000): a 360-byte GEMDOS
| program whose last longword (file offset 356) the packer fills in with the
| load footprint of the unpacked program: its file length plus its BSS
| rounded up to even. Its DATA segment is the "PAMP" container of the whole
| program file: the magic, the unpacked length, the stream's length, then
| the stream.
|
| The stream interleaves bit bytes, read from bit 7 down and taken only
| when a bit is needed, with the data bytes its tokens take:
|   0                           a literal byte
|   1, gamma l, 0, b            l + 1 bytes from b + 1 back
|   1, gamma l, 1, gamma h, b   l + 1 bytes from h * 256 + b + 1 back
| A gamma starts at 1; while a 1 comes, one more bit goes in below.
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). The 28
| bytes of command line under the decoded header go on the stack and come
| back. Every read is held to the stream's end, every write to the file's
| length and every distance to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The container must be this packer's, the footprint must cover the
| declared file, and the file with its BSS must fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE 0x50414D50	| "PAMP"

	.even
routine:
	LOADER_EXITS

	GETBIT

	GAMMA

| The stream must lie inside the moved DATA.
init:
	CHECKED_STREAM_START 12
	moveq	#-128,%d7		| no bit byte yet

	FLAG_TOKEN match

match:
	GAMMA_HIGH_MATCH

decoded:
	.include "../../loader_common/compact_start.i"

	FOOTPRINT_SLOT 328
text_end:
container:
