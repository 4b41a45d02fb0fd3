| The DEK Packer program loader, for GNU as (m68k, 68000): a 466-byte
| GEMDOS program, TEXT 438 and every other header field 0. Its last
| longword (file offset 462) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "DEK!" container of the whole program file: the
| magic, the unpacked length, the stream length, then the stream. The
| container's first longword is compared with the magic kept at file
| offset 114.
|
| The stream: bits read from each byte's top down, a byte taken only when a
| bit is needed; the tokens:
|   0, eight bits                          a literal byte
|   1, length code, distance code          L bytes from D back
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

	.org	start + 86
magic:
	.long	0x44454B21		| "DEK!", at file offset 114

routine:
	MOVED_BLOCK_EXITS

| d0 + 1 bits into d1, the first one read the highest.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	dbf	%d0,1b
	rts

init:
	moveq	#-128,%d7		| no bits left
	STREAM_START
| Every token writes at least one byte, so the file's length ends the loop.
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	jbsr	getbit
	jcs	match
	moveq	#7,%d0			| 0: a literal of eight bits
	jbsr	getbits
	move.b	%d1,(%a1)+
	jra	token

| The length: 0 is 2, 10 is 3, 110 and a bit 4 or 5, 111 and eight bits 6
| to 261.
match:
	moveq	#2,%d4
	jbsr	getbit
	jcc	distance
	addq.w	#1,%d4
	jbsr	getbit
	jcc	distance
	addq.w	#1,%d4
	jbsr	getbit
	jcs	1f
	moveq	#0,%d0
	jbsr	getbits
	add.w	%d1,%d4
	jra	distance
1:	moveq	#7,%d0
	jbsr	getbits
	addq.w	#2,%d4
	add.w	%d1,%d4
| The distance: 0 and six bits or 1 and fourteen, plus one; it must lie
| inside what is written. The copy stops at the output's end.
distance:
	moveq	#5,%d0
	jbsr	getbit
	jcc	1f
	moveq	#13,%d0
1:	jbsr	getbits
	addq.l	#1,%d1			| D
	move.l	%a1,%d2
	sub.l	%a4,%d2
	cmp.l	%d2,%d1
	jhi	bad_format
	movea.l	%a1,%a5
	suba.l	%d1,%a5
	subq.w	#1,%d4
2:	move.b	(%a5)+,(%a1)+		| L bytes
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d4,2b
	jra	token

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

	FOOTPRINT_SLOT 434
text_end:
container:
