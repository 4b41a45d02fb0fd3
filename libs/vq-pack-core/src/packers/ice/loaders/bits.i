| The routines of the Pack-Ice decoders, as macros. Both streams are read
| from their end down through a0 and write their output from its end down
| through a1; they share the literal counts, the match lengths and the
| match offsets (whose bases each stream sets), and differ in the width of
| their bit buffer d7, which keeps a 1 behind its data bits.

| The 2.x bit buffer is one byte: when only its marker is left, the byte
| below a0 comes in with a new marker behind it. The bit is in C and X.
	.macro	R_GETBIT8
getbit:
	add.b	%d7,%d7
	bne.s	1f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts
	.endm

| The 1.13 and 2.11 bit buffer is a longword, filled from the four bytes
| below a0 one at a time (the stream may end at an odd address). Neither
| read4 nor the branches touch X, which carries the marker in.
	.macro	R_GETBIT32
getbit:
	add.l	%d7,%d7
	bne.s	1f
	bsr.s	read4
	addx.l	%d7,%d7
1:	rts
read4:
	moveq	#3,%d6
2:	move.b	-(%a0),%d7
	ror.l	#8,%d7
	dbf	%d6,2b
	rts
	.endm

| d2 + 1 bits, most significant first, into d1.
	.macro	R_GETBITS
getbits:
	moveq	#0,%d1
1:	bsr.s	getbit
	addx.w	%d1,%d1
	dbf	%d2,1b
	rts
	.endm

| A literal count into d3 (the count - 1): after the flag 1, a 0 bit is one
| literal; else rows of (width - 1, count - 1 at value 0, the value that
| goes on to the next row) from the table at a2.
	.macro	R_COUNT
count:
	moveq	#0,%d3
	bsr.s	getbit
	bcc.s	2f
1:	move.w	(%a2)+,%d2
	bsr.s	getbits
	move.w	(%a2)+,%d3
	add.w	%d1,%d3
	cmp.w	(%a2)+,%d1
	beq.s	1b
2:	rts
	.endm

| A match length into d4: 0 is 2, 10 is 3, 110 + 1 bit 4 + v, 1110 + 2
| bits 6 + v, 1111 + 10 bits 10 + v.
	.macro	R_LENGTH
length:
	moveq	#2,%d4
	bsr.s	getbit
	bcc.s	2f
	moveq	#3,%d4
	bsr.s	getbit
	bcc.s	2f
	moveq	#0,%d2
	moveq	#4,%d4
	bsr.s	getbit
	bcc.s	1f
	moveq	#1,%d2
	moveq	#6,%d4
	bsr.s	getbit
	bcc.s	1f
	moveq	#9,%d2
	moveq	#10,%d4
1:	bsr.s	getbits
	add.w	%d1,%d4
2:	rts
	.endm

| The offset value after a length d4, into d5: for 2, 0 + 6 bits or 1 +
| 9 bits; for more, 0 + 8 bits, 10 + 5 bits or 11 + 12 bits; each added to
| its base (OFS2S, OFS2L, OFS8, OFS5, OFS12, set by the stream).
	.macro	R_OFFSET
offset:
	cmpi.w	#2,%d4
	bne.s	3f
	bsr.s	getbit
	bcs.s	1f
	moveq	#5,%d2
	moveq	#OFS2S,%d5
	bra.s	5f
1:	moveq	#8,%d2
	moveq	#OFS2L,%d5
	bra.s	5f
3:	bsr.s	getbit
	bcs.s	4f
	moveq	#7,%d2
	moveq	#OFS8,%d5
	bra.s	5f
4:	bsr.s	getbit
	bcs.s	6f
	moveq	#4,%d2
	moveq	#OFS5,%d5
	bra.s	5f
6:	moveq	#11,%d2
	move.w	#OFS12,%d5
5:	bsr.s	getbits
	add.w	%d1,%d5
	rts
	.endm

| The decode loop down to the output start in BOUND: a literal run (flag 1
| and a count) is followed by a match unless the output is complete. With
| NEGATIVE_ONE the 2.x offset -1 stands for a distance of 1; else the
| distance is the length plus the offset. FAR calls the length and offset
| routines with word branches. The loop ends at `decoded`.
	.macro	R_LOOP	bound, negative_one, far
pass:
	bsr.s	getbit
	bcc.s	2f
	lea	counts(%pc),%a2
	bsr.s	count
1:	move.b	-(%a0),-(%a1)
	dbf	%d3,1b
	cmpa.l	\bound,%a1
	bls.s	decoded
	.if	\far
2:	bsr.w	length
	bsr.w	offset
	.else
2:	bsr.s	length
	bsr.s	offset
	.endif
	.if	\negative_one
	tst.w	%d5
	bpl.s	3f
	moveq	#1,%d5
	bra.s	4f
	.endif
3:	add.w	%d4,%d5
4:	lea	0(%a1,%d5.w),%a2
	subq.w	#1,%d4
5:	move.b	-(%a2),-(%a1)
	dbf	%d4,5b
	cmpa.l	\bound,%a1
	bhi.s	pass
	.endm
