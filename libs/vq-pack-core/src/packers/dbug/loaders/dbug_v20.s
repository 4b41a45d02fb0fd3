| The D-Bug 2.0 program loader, for GNU as (m68k, 68000): a 526-byte
| GEMDOS program, TEXT 498 and every other header field 0. Its last
| longword (file offset 522) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "DC2" container of the whole program file: the
| magic ("DC2" and a zero byte), the unpacked length, the stream length,
| then the stream. The container's magic is checked against the immediate
| operand at file offset 272.
|
| The stream is read most significant bit first; bits past its end read
| as 0 (they decode as zero literals):
|   0, 0, 8 bits               a literal
|   0, 1, 3 bits n             n + 3 literals, 8 bits each
|   1, length, distance        a match: 0 0 is 2 bytes, 0 1 3 bytes, 1 0
|                              and 2 bits v 4 + v, 1 1 and 6 bits v 8 + v;
|                              then 2 bits c and a field of 6 + 2c bits,
|                              the distance less 1
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them.

stack		= 512
MAGIC		= 0x44433200		| "DC2", 0

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER

	.include "premove.i"
	.include "bits.i"

| Every token writes at least one byte, so the file's length ends the loop.
| A run stops at the output's end.
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	jbsr	getbit
	jcs	match
	moveq	#0,%d4			| 0 0: one literal
	jbsr	getbit
	jcc	1f
	moveq	#3,%d0			| 0 1: a run
	jbsr	getbits
	moveq	#2,%d4
	add.l	%d1,%d4
1:	moveq	#8,%d0
	jbsr	getbits
	move.b	%d1,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d4,1b
	jra	token

| 1: the length (d4 counts it less 1), then the distance.
match:
	moveq	#1,%d4
	jbsr	getbit
	jcs	2f
	jbsr	getbit			| 0 x: 2 + x
	jcc	distance
	addq.w	#1,%d4
	jra	distance
2:	moveq	#2,%d0			| 1 0: 4 + 2 bits
	moveq	#3,%d4
	jbsr	getbit
	jcc	3f
	moveq	#6,%d0			| 1 1: 8 + 6 bits
	moveq	#7,%d4
3:	jbsr	getbits
	add.w	%d1,%d4
	jra	distance

| The check's operand stands where the packer's template says.
	.org	start + 238
init:
	.include "init.i"
	jra	token

distance:
	moveq	#2,%d0
	jbsr	getbits
	add.w	%d1,%d1
	moveq	#6,%d0
	add.w	%d1,%d0			| 6, 8, 10 or 12 bits
	jbsr	getbits
	addq.l	#1,%d1
	.include "copy.i"

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

	FOOTPRINT_SLOT 494
text_end:
container:
