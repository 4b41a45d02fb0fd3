| The Gollum program loader, for GNU as (m68k, 68000): a 378-byte GEMDOS
| program image (its 28-byte header, 346 bytes of code, and a last longword
| at file offset 374 that the packer fills in with the load footprint of the
| unpacked program: its file length plus its BSS rounded up to even).
| Its DATA segment is the container of the whole program file: the magic
| "GOLM" or A0 00 A0 0A, the unpacked length, the stream length, a spare
| longword, then the stream. The two magics it accepts are kept at file
| offsets 116 and 124.
|
| The stream, repeated until the file is whole:
|   a length byte k and k literals; after k = 255 another length byte
|   a word w below 0x8000: (w & 31) + 4 bytes from w >> 5 back (0: the end)
|   a word w from 0x8000: a byte c, c + 4 bytes from w & 0x7FFF back
| Copies stop at the file's end. A stream that ends, or reaches its end
| word, before the file is whole is refused: only a whole file is started.
| So is one that ends right behind a run of 255 literals, which the packer
| never writes (it follows such a run with a 0).
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them. The 28
| bytes of command line under the decoded header go on the stack and come
| back. Branches are written as jbsr, jra and jCC, which the assembler
| makes as short as their targets allow.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The container must hold its header and the stream it declares, with one
| of the two magics; the file it declares must fit in the footprint, and
| the file and its BSS under the moved block, which moves up.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	moveq	#-16,%d0
	add.l	20(%a3),%d0		| DATA's length - 16
	jcc	bad_format
	move.l	(%a0)+,%d1
	cmp.l	magic(%pc),%d1
	jeq	1f
	cmp.l	magic_alt(%pc),%d1
	jne	bad_format
1:	move.l	(%a0)+,%d5		| the file's length
	move.l	(%a0)+,%d6		| the stream's
	cmp.l	%d6,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	footprint(%pc),%d1
	cmp.l	%d1,%d5
	jhi	out_of_memory
	add.l	%a1,%d1
	jcs	out_of_memory
	MOVE_BLOCK_UP 4, %d0
	jra	moved

| The magics sit at fixed places, with the jump into the moved block
| between them.
	.org	start + 88
magic:
	.long	0x474F4C4D		| "GOLM", at file offset 116
moved:
	jmp	init-routine(%a5)
magic_alt:
	.long	0xA000A00A		| at file offset 124

	.even
routine:
	LOADER_EXITS

| A byte read for a token may lie past the stream's end (the stack's room
| follows the moved block); what was read is checked against the end
| before it is used.
init:
	lea	container+16(%pc),%a0	| the stream, moved
	lea	0(%a0,%d6.l),%a6	| and its end
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
| Literal runs: each inside the stream.
run:
	moveq	#0,%d1
	move.b	(%a0)+,%d1		| k
	move.l	%a6,%d2
	sub.l	%a0,%d2
	cmp.l	%d1,%d2
	jlt	bad_format		| (signed: the stream may be over)
	move.w	%d1,%d3
	jra	2f
1:	cmpa.l	%a2,%a1
	jcc	decoded
	move.b	(%a0)+,(%a1)+
2:	dbf	%d1,1b
	addq.b	#1,%d3
	jeq	run			| 255: another run
	cmpa.l	%a2,%a1
	jcc	decoded
| A match token, and the long form's length byte, inside the stream; the
| distance inside what is written.
	moveq	#0,%d1
	move.b	(%a0)+,%d1
	lsl.w	#8,%d1
	move.b	(%a0)+,%d1		| w
	moveq	#0,%d4
	bclr	#15,%d1
	jne	1f
	moveq	#31,%d4
	and.w	%d1,%d4
	lsr.w	#5,%d1			| the distance; 0 is the end word
	jra	2f
1:	move.b	(%a0)+,%d4		| c
2:	cmpa.l	%a6,%a0
	jhi	bad_format
	tst.w	%d1
	jeq	bad_format
	addq.w	#3,%d4			| the length - 1
	movea.l	%a1,%a5
	suba.l	%d1,%a5
	cmpa.l	%a4,%a5
	jcs	bad_format
| Byte by byte, so that an overlapping copy repeats; it stops at the
| file's end.
1:	move.b	(%a5)+,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d4,1b
	jra	run

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	PROGRAM_TEXT
	PROGRAM_HEADER_CHECK
	movem.l	-26(%a2),%d1/%d3/%d5-%d6	| text, data, BSS and symbol lengths
	move.l	%a2,%d0
	move.l	%d0,%d2
	add.l	%d1,%d2			| DATA
	move.l	%d2,%d4
	add.l	%d3,%d4			| the BSS
	lea	routine(%pc),%a0
	suba.l	%d4,%a0
	cmpa.l	%d5,%a0
	jcs	out_of_memory
	movem.l	%d0-%d5,8(%a3)		| the basepage
| Relocation and the start (loader_common/steps.i).
	RELOCATE %d2, %d0, %d4, %d6, %d7, %d6
	CLEAR_BSS_AND_START %d4, %d5

	FOOTPRINT_SLOT 346
text_end:
container:
