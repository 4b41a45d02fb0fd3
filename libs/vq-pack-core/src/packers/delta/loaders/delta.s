| The Delta program loader, for GNU as (m68k, 68000): a 360-byte GEMDOS
| program, TEXT 332 and every other header field 0. Its last longword (file
| offset 356) the packer fills in with the load footprint of the unpacked
| program: its file length plus its BSS rounded up to even. Its DATA
| segment is the "DF40" container of the whole program file: the magic,
| the unpacked length, the stream length, then the stream. The container's
| first longword is compared with the magic kept at file offset 112.
|
| The stream: tokens whose flag and gamma bits come from flag bytes, most
| significant bit first, a new flag byte taken from the stream only when a
| bit is needed; literal bytes are taken in between:
|   0, a byte                    a literal
|   1, gamma L, gamma D          L + 1 bytes from D back
| A gamma code: an implied leading 1, then while a 1 comes, one more bit.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them. The 28
| bytes of command line under the decoded header go on the stack and come
| back. Branches are written as jbsr, jra and jCC, which the assembler
| makes as short as their targets allow; the magic is a longword of its
| own behind the jump into the copy, where nothing runs into it.

stack		= 512

	.include "../../loader_common/moved_block.i"

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER

start:
	MOVED_BLOCK_START

	.org	start + 84
magic:
	.long	0x44463430		| "DF40", at file offset 112

routine:
	MOVED_BLOCK_EXITS

	GAMMA

init:
	moveq	#-128,%d7		| no bits left
	STREAM_START
	FLAG_TOKEN match

| The length, then the offset, which must lie inside what is written. The
| copy stops at the output's end.
match:
	jbsr	gamma
	move.l	%d1,%d4			| L
	jbsr	gamma			| D
	MATCH_COPY

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

	FOOTPRINT_SLOT 328
text_end:
container:
