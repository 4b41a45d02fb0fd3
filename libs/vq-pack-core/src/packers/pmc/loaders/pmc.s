| The PowerPlayer Music Compressor program loader, for GNU as (m68k,
| 68000): a 1150-byte GEMDOS program whose last two longwords (file offsets
| 1142 and 1146) the packer fills in with the unpacked program's BSS length
| made even and the program's file length. Its DATA segment is the "SFHD"
| block of the whole program file: the magic, the unpacked length, the
| stream's length, then the JAM LZH stream, its bytes reversed. A block
| of the delta-coded form ("SFCD") is decoded as well, its bytes then
| summed up from the first.
|
| The block moves to an even address 1 KiB above the program's footprint,
| the decoder is copied behind it, and the file is decoded so that its
| 28-byte header ends where this TEXT starts, by the JAM LZH decoder
| (jam/loaders/lzh.i), whose tables take the WORK bytes under the stack;
| the program is then started as TOS started this loader
| (loader_common/forward.i).
V40 = 0
FLASH_LONG = 0
LZH_FLASH = 0
WORK = 5376
UNPACKED = 4

	.include "../../loader_common/forward.i"
| The decoder's tables, and its stack, lie under the stack too.
stack_room	= WORK + 256

	.text
	LOADER_HEADER
start:
	FORWARD_ENTRY file_len, bss_len

| The copied routine starts 84 bytes into TEXT; d1 is the block's length.
| The block must be one of the two, declare the file the packer wrote, and
| hold the stream it declares.
	.org	start + 84
routine:
	lea	-28(%a1),%a6		| where the file's header goes
	movea.l	%a4,%a5			| the block
	cmpi.l	#0x53464844,(%a5)	| "SFHD"
	beq.s	1f
	cmpi.l	#0x53464344,(%a5)	| "SFCD"
	bne.s	bad_format
1:	move.l	UNPACKED(%a5),%d0
	cmp.l	file_len(%pc),%d0
	bne.s	bad_format
	moveq	#-12,%d0
	add.l	%d1,%d0
	bcc.s	bad_format		| no room for the header
	cmp.l	8(%a5),%d0
	bcs.s	bad_format		| a stream longer than the block
	jra	decode

	FORWARD_EXITS

	.include "../../jam/loaders/lzh.i"

| The delta-coded form: each byte after the first is the sum of those up
| to it; a4 is the block again.
decoded:
	cmpi.b	#0x43,2(%a4)		| "SFCD"
	bne.s	start_program
	move.l	file_len(%pc),%d0
	movea.l	%a6,%a0
	subq.l	#1,%d0
	bra.s	2f
1:	move.b	(%a0)+,%d1
	add.b	%d1,(%a0)
2:	subq.l	#1,%d0
	bcc.s	1b

	FORWARD_START

| The rest is room: the two parameters are the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 1114
bss_len:
	.long	0
file_len:
	.long	0
routine_end:
text_end:
