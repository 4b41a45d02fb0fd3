| The Shrinkler program loader, for GNU as (m68k, 68000): 432 bytes of code
| (the builder puts the 28-byte header in front) whose last longword, at
| file offset 456, the packer fills in with the load footprint of the
| unpacked program: its file length plus its BSS rounded up to even. Its
| DATA segment is the container of the whole program file: "SH01" (or
| "Shri"), the file's length, the stream's length, then the range-coded
| stream.
|
| The entry (80 bytes) moves the DATA to an even address 4 KiB above the
| footprint, copies the decoding loop (the 352 bytes from `loop` on)
| behind it and goes on there: the file is decoded over this TEXT, from
| the address of its header, 228 bytes into the basepage, and started as
| TOS started this loader (loader_common/compact_start.i).
|
| The model: 1536 probabilities (that the next bit is 1, in 65536ths), all
| 0x8000 at first, in a table on the stack, and a range of a 16-bit size
| and value. A literal is 8 bits on the tree rooted at context 1; every
| later token has a kind bit (context 0, or 256 at an odd output address),
| 1 for a match; a match that follows a literal first says (context 1535)
| whether it takes the last offset again; otherwise, and always after a
| match, comes an offset number (offset + 2, 2 ends the stream; contexts
| from 768), then the length number (contexts from 1024). A number n >= 2
| of k + 1 bits is k - 1 ones and a zero at the contexts base + 2,
| base + 4, ..., then its bits below the top one, from bit k - 1 down, at
| base + 2j + 1.
|
| Every read is held to the DATA's end, every write to the file's length;
| every offset must lie inside what is written, and the end must come at
| the file's end. A file shorter than its header, or longer than the
| footprint, is refused before anything is decoded.

loop_length	= 352
room		= 3072 + 28 + 32	| the table, the saved command line, calls

	.include "../../loader_common/steps.i"

	.text
start:
	movea.l	4(%sp),%a3		| basepage
	lea	228(%a3),%a4		| where the file's header goes
	move.l	20(%a3),%d2		| DATA's length
	bclr	#0,%d2			| even, for the loop's copy (an odd DATA
					| has no pad byte: its last one stays)
	move.l	footprint(%pc),%d0
	cmp.l	%sp,%d0
	jhi	memory			| (so that no sum below wraps)
	addq.l	#1,%d0
	bclr	#0,%d0
	lea	4096(%a4),%a0
	adda.l	%d0,%a0			| DATA's new place
	lea	0(%a0,%d2.l),%a6	| and the loop's, behind it
	lea	-loop_length-room(%sp),%a1
	cmpa.l	%a6,%a1
	jcs	memory
	lea	loop(%pc),%a1
	movea.l	%a6,%a2
	moveq	#loop_length/4-1,%d1
1:	move.l	(%a1)+,(%a2)+
	dbf	%d1,1b
	lea	0(%a1,%d2.l),%a2	| DATA's end (a1 its start)
	movea.l	%a6,%a5
1:	move.w	-(%a2),-(%a5)		| from the end: it moves up
	cmpa.l	%a1,%a2
	jhi	1b
	jmp	(%a6)
memory:
	moveq	#-39,%d0		| ENSMEM
	jra	pterm

| The copied loop, entered with a0 the container, a6 its end (the loop's
| start), a4 where the file's header goes.
	.org	start + 80
loop:
	movem.l	(%a4),%d0-%d1/%d3-%d7
	movem.l	%d0-%d1/%d3-%d7,-(%sp)	| the command line's last 28 bytes
	movem.l	(%a0)+,%d0/%d5-%d6	| the magic, the file's length (and the stream's)
	cmpi.l	#0x53483031,%d0		| "SH01"
	jeq	1f
	cmpi.l	#0x53687269,%d0		| "Shri"
	jeq	1f
bad_format:
	moveq	#-66,%d0		| EPLFMT
pterm:
	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm
1:	moveq	#28,%d0
	cmp.l	%d0,%d5
	jcs	bad_format		| no room for a header
	cmp.l	footprint(%pc),%d5
	jhi	bad_format		| more than the footprint holds
	movea.l	%a4,%a1			| the output
	lea	0(%a4,%d5.l),%a2	| and its end
| The probabilities, context c at 2c(a5), 1535 at -2(a5) (context -1).
	lea	-3070(%sp),%a5
1:	move.w	#0x8000,-(%sp)
	cmpa.l	%a5,%sp
	jcc	1b
	moveq	#1,%d6			| size
	moveq	#0,%d7			| value
	moveq	#-128,%d3		| no bit byte yet
| d5, the last offset, is the file's length at first: a match that takes
| it before any offset was coded reaches before the output's start.

| A literal: 8 bits on the tree from context 1, the top one first.
literal:
	moveq	#1,%d1
1:	jbsr	decide
	addx.b	%d1,%d1
	jcc	1b
	cmpa.l	%a2,%a1
	jcc	bad_format
	move.b	%d1,(%a1)+
	jbsr	kind
	jcc	literal
	moveq	#-1,%d1			| context 1535
	jbsr	decide
	jcs	length			| the last offset again
offset:
	moveq	#768>>8,%d1
	jbsr	number
	subq.l	#2,%d4
	jeq	end
	move.l	%d4,%d5
length:
	moveq	#1024>>8,%d1
	jbsr	number
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d5,%d0
	jcs	bad_format		| before the output's start
	movea.l	%a1,%a3
	suba.l	%d5,%a3
1:	cmpa.l	%a2,%a1
	jcc	bad_format
	move.b	(%a3)+,(%a1)+
	subq.l	#1,%d4
	jne	1b
	jbsr	kind
	jcc	literal
	jra	offset

| A number into d4, d1 its base context / 256: the ones and the zero (63
| at most), then the bits below the top one.
number:
	lsl.w	#8,%d1
1:	addq.w	#2,%d1
	tst.b	%d1
	jmi	bad_format
	jbsr	decide
	jcs	1b
	moveq	#1,%d4
2:	subq.b	#1,%d1
	jbsr	decide
	addx.l	%d4,%d4
	subq.b	#1,%d1
	jne	2b
	rts

| The kind bit into C: its context 256 at an odd output address.
kind:
	move.w	%a1,%d1
	lsl.w	#8,%d1
	andi.w	#256,%d1
| One decision at context d1 (kept), its bit in C and X; d0, d2 and a3
| are used. The range is first doubled until its size has bit 15 set,
| taking a stream bit into the value each time; the threshold is
| size x p / 65536; below it the bit is 1 and p grows by 4095 after
| losing a sixteenth, otherwise 0 and p only loses the sixteenth.
decide:
	tst.w	%d6
	jmi	2f
	add.b	%d3,%d3
	jne	1f
	cmpa.l	%a6,%a0			| (X stays as the add left it)
	jcc	far_bad_format
	move.b	(%a0)+,%d3
	addx.b	%d3,%d3
1:	addx.w	%d7,%d7
	add.w	%d6,%d6
	jra	decide
2:	lea	0(%a5,%d1.w),%a3
	adda.w	%d1,%a3
	move.w	(%a3),%d2		| p
	move.w	%d2,%d0
	lsr.w	#4,%d0
	sub.w	%d0,(%a3)
	mulu.w	%d6,%d2
	swap	%d2			| the threshold
	cmp.w	%d2,%d7
	jcs	3f
	sub.w	%d2,%d7			| 0: C and X clear
	sub.w	%d2,%d6
	rts
3:	move.w	%d2,%d6
	subi.w	#0xF001,(%a3)		| + 4095, p below 0xF001: C and X set
	rts
far_bad_format:
	jra	bad_format

| The end code must come at the file's end; then the program starts.
end:
	cmpa.l	%a2,%a1
	jne	far_bad_format
	lea	3072(%sp),%sp		| the table
	lea	-228(%a4),%a3		| the basepage
	.include "../../loader_common/compact_start.i"

	FOOTPRINT_SLOT 428
text_end:
container:
