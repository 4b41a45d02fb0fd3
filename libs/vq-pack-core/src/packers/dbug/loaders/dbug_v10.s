| The D-Bug 1.0 program loader, for GNU as (m68k, 68000): a 430-byte
| GEMDOS program, TEXT 402 and every other header field 0. Its last
| longword (file offset 426) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "DBUG" container of the whole program file: the
| magic, the unpacked length, the stream length, then the stream. The
| container's magic is checked against the immediate operand at file
| offset 272.
|
| The stream is read most significant bit first; bits past its end read
| as 0 (they decode as zero literals):
|   0, 8 bits                  a literal
|   1, length, width, offset   a match: the length is 2 + the 1 bits of a
|                              run ended by a 0 (after 254 of them: 256,
|                              no 0), width 1 a 12-bit offset, 0 an 8-bit
|                              one; the distance is the offset + 1
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them.

stack		= 512
MAGIC		= 0x44425547		| "DBUG"

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER

	.include "premove.i"
	.include "bits.i"

| Every token writes at least one byte, so the file's length ends the loop.
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	moveq	#8,%d0
	jbsr	getbit
	jcs	match
	jbsr	getbits			| 0: a literal
	move.b	%d1,(%a1)+
	jra	token

| 1: the length's run (d4 counts the length - 1), its offset's width, the
| offset.
match:
	moveq	#1,%d4
1:	cmpi.w	#255,%d4
	jcc	2f
	jbsr	getbit
	jcc	2f
	addq.w	#1,%d4
	jra	1b
2:	moveq	#8,%d0
	jbsr	getbit
	jcc	3f
	moveq	#12,%d0
3:	jbsr	getbits
	addq.l	#1,%d1
	.include "copy.i"

| The check's operand stands where the packer's template says.
	.org	start + 238
init:
	.include "init.i"
	jra	token

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

	FOOTPRINT_SLOT 398
text_end:
container:
