| The F-Packer 2 program loader, for GNU as (m68k, 68000): a 342-byte
| GEMDOS program whose last longword (file offset 338) the packer fills in
| with the load footprint: the program file's length plus its BSS made
| even. Its DATA segment is the "FTL2" container of the whole program file:
| the magic, the unpacked length, the stream's length, then the stream.
|
| The stream is read forwards. Flag and code bits come from a bit byte,
| highest bit first; a new bit byte is taken only when a bit is needed and
| the last one is used up, and a literal is the next byte at the moment it
| is needed, so bit bytes and literals interleave:
|   0                  a literal
|   1, gamma b, gamma g  b + 1 bytes (no more than are still missing) from
|                      g back, g no more than what is written
| A gamma starts at 1; each 1 bit is followed by a data bit appended below
| it, and a 0 bit ends it.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader. The decoder runs
| from a copy: the TEXT from `routine` on and the DATA behind it are one
| block, moved up under the stack (512 bytes left to it) before the output
| can reach them. The 28 bytes of command line under the decoded header go
| on the stack and come back. Every read is held to the stream's end,
| every write to the file's length and every distance to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The footprint covers the declared file, and the file with its BSS must
| fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE

	.even
routine:
	LOADER_EXITS

	GETBIT

| A gamma code in d2; it stops growing at the largest longword.
gamma:
	moveq	#1,%d2
1:	bsr.s	getbit
	jcc	3f
	bsr.s	getbit
	addx.l	%d2,%d2
	jcc	1b
	moveq	#-1,%d2
	jra	1b
3:	rts

init:
	lea	container+12(%pc),%a0	| the stream, moved
	move.l	-4(%a0),%d0
	lea	-stack(%sp),%a6
	suba.l	%a0,%a6
	cmp.l	%a6,%d0
	jhi	bad_format		| a stream longer than DATA
	lea	0(%a0,%d0.l),%a6	| its end
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	moveq	#-128,%d7		| no bit byte yet

token:
	bsr.s	getbit
	jcs	match
	cmpa.l	%a6,%a0
	jcc	bad_format		| no literal left
	move.b	(%a0)+,(%a1)+
	jra	more
match:
	bsr.s	gamma
	move.l	%d2,%d3			| b
	bsr.s	gamma			| g
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d0,%d2
	jhi	bad_format		| farther back than the output goes
	movea.l	%a1,%a5
	suba.l	%d2,%a5
	move.l	%a2,%d0
	sub.l	%a1,%d0			| the bytes still missing
	cmp.l	%d0,%d3
	jcc	1f
	addq.l	#1,%d3
	move.l	%d3,%d0
1:	move.b	(%a5)+,(%a1)+
	subq.l	#1,%d0
	jne	1b
more:
	cmpa.l	%a2,%a1
	jcs	token

	.include "../../loader_common/compact_start.i"

| The rest is room: the footprint is the TEXT's last longword (a loader
| that grew past it stops the assembler here).
	.org	start + 310
footprint:
	.long	0
text_end:
container:
