| The Escape program loader, for GNU as (m68k, 68000): a 28-byte GEMDOS
| header and 290 bytes of TEXT, the 318 bytes that the packer puts in front
| of the item. Its last longword (file offset 314) the packer fills in with
| the load footprint of the unpacked program: its file length plus its BSS
| rounded up to even. Its DATA segment is the "ESCP" item of the whole
| program file: the magic, the file's length N, then groups of a flag byte
| and eight tokens, the flag's bits from bit 7 down:
|   0, a byte                    a literal
|   1, two bytes, high first     (length - 2) in bits 0-3, (distance - 1)
|                                above: 2 to 17 bytes from 1 to 4096 back
| The magic the item must start with is the immediate operand of the
| check, at file offset 114.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) above the footprint before the output can
| reach them. The 28 bytes of command line under the decoded header go on
| the stack and come back.
|
| The room is tight: the BSS is bounded by the footprint the packer wrote
| (the program's own header is not checked again), and the token bounds
| are checked once a token, so a damaged item may read a byte or two past
| its end before it is refused; nothing is written outside the output.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
header:
	.word	0x601A
	.long	footprint+4-start, 0, 0, 0, 0, 0
	.word	0
| The item must hold its header; the file it declares must fit in the
| footprint, and the footprint under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	item+4(%pc),%a0
	moveq	#-8,%d6
	add.l	20(%a3),%d6		| DATA's length - 8: the token bytes
	jcc	bad_format
	move.l	(%a0)+,%d5		| the file's length
	lea	228(%a3),%a1		| where the file's header goes
	move.l	footprint(%pc),%d1
	cmp.l	%d1,%d5
	jhi	out_of_memory
	add.l	%a1,%d1
	jcs	out_of_memory
	MOVE_BLOCK_UP 0, %d6
	jmp	init-routine(%a5)

routine:
	LOADER_EXITS

init:
	move.l	#0x45534350,%d1		| "ESCP", at file offset 114
	cmp.l	item(%pc),%d1
	jne	bad_format
	lea	item+8(%pc),%a0		| the tokens, moved
	lea	0(%a0,%d6.l),%a6	| and their end
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	moveq	#-128,%d7		| no flag bits left
| Every token writes at least one byte, so the file's length ends the loop.
| A token needs a byte at least, and the last one must end inside the
| item. The flag byte is shifted through d7 with a 1 behind its bits: it
| is used up when only that 1 is left, and the next one is taken.
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	cmpa.l	%a6,%a0
	jcc	bad_format
	add.b	%d7,%d7
	jne	1f
	move.b	(%a0)+,%d7
	addx.b	%d7,%d7			| (X as the add left it: the 1)
1:	jcs	match
	move.b	(%a0)+,(%a1)+		| 0: a literal
	jra	token

| The distance must lie inside what is written; the copy stops at the
| output's end.
match:
	move.b	(%a0)+,%d1
	lsl.w	#8,%d1
	move.b	(%a0)+,%d1
	moveq	#15,%d2
	and.w	%d1,%d2
	addq.w	#1,%d2			| the length - 1
	lsr.w	#4,%d1			| the distance - 1
	lea	-1(%a1),%a5
	suba.w	%d1,%a5
	cmpa.l	%a4,%a5
	jcs	bad_format
1:	move.b	(%a5)+,(%a1)+
	cmpa.l	%a2,%a1
	dbcc	%d2,1b
	jra	token

| The program's header, the basepage, its relocation and its BSS.
decoded:
	cmpa.l	%a6,%a0
	jhi	bad_format
	PROGRAM_TEXT
	PROGRAM_SEGMENTS
	PROGRAM_BASEPAGE
	RELOCATE %d0, %d2, %d5, %d4, %d7, %d6, %a2
	CLEAR_BSS_AND_START %d5, %d3

	FOOTPRINT_SLOT 286
item:
