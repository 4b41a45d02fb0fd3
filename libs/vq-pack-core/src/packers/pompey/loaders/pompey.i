| The Pompey program loader, for GNU as (m68k, 68000), included by the two
| loaders with `form_19` (0: the 1.5 form, 1: the 1.9 form): a GEMDOS
| program of 456 bytes whose TEXT (428 bytes, patched to 428 + the blob's
| length) goes on into the Pompey blob behind it; DATA, BSS and symbols
| empty, prgflags 0, absflag 0 (the packed file's relocation table is
| empty). The two loaders differ in one byte, at file offset 124: the
| condition of the branch on the bit after 1 1 1 1 (bcs in the 1.5 form,
| bcc in the 1.9 form).
|
| The blob: the stream, then its own length, the file's length and "POPI".
| The stream is read from its end towards its start: below the trailer,
| zero bytes of padding, then a byte whose highest set bit marks where its
| bits end; bits are taken lowest first, raw bytes come from the same
| downward cursor, and the output is written from its end downwards.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader. The decoder runs
| from a copy: this TEXT and the blob, moved up under the stack before the
| output can reach them. The 28 bytes of command line under the decoded
| header go on the stack and come back. Every write is held to the declared
| length; a damaged stream can only make the decoder read where it should
| not (below the stream, or above what is written: the copy), never write
| there.

stack		= 512

	.text
header:
	.word	0x601A
	.long	428, 0, 0, 0, 0, 0	| text (patched), data, BSS, symbols, reserved, prgflags
	.word	0			| absflag

| The file goes under this TEXT (its header over the command line's tail)
| and must end below the copy of this TEXT and the blob.
routine:
	movea.l	4(%sp),%a3		| basepage
	move.l	12(%a3),%d7		| TEXT's length
	lea	routine(%pc),%a4
	lea	0(%a4,%d7.l),%a2	| the blob's end
	move.l	-8(%a2),%d6		| the file's length
	lea	228(%a3),%a1		| where the file's header goes
	lea	-stack(%sp),%a5		| the copy's end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	add.l	%a4,%d0			| and its start
	move.l	%a1,%d1
	add.l	%d6,%d1			| the file's end
	cmp.l	%d1,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	jmp	init-routine(%a5)

| The next bit in C and X: the accumulator d4 shifted right; when only its
| marker is left, the next byte comes in with a new marker above its bits
| (X stays as the shift left it).
getbit:
	lsr.b	#1,%d4
	bne.s	1f
	move.b	-(%a0),%d4
	lsr.b	#1,%d4
	bset	#7,%d4
1:	rts

| d0 bits into d1, the first the most significant.
getbits:
	moveq	#0,%d1
1:	jsr	(%a6)
	addx.l	%d1,%d1
	subq.b	#1,%d0
	bne.s	1b
	rts

| Pterm(EPLFMT) for a file the loader cannot read or place.
bad_format:
out_of_memory:
	pea	0x4CFFBE		| Pterm, -66
	trap	#1

	.org	122
| 1 1 1 1, then the bit whose sense the forms differ in.
t1111:
	jsr	(%a6)
	.if	form_19
	bcc.s	five			| 1.9: 1 gives the value15 row
	.else
	bcs.s	five			| 1.5: 0 gives the value15 row
	.endif
	moveq	#4,%d3
	jbsr	value15
	jne	copy
	move.b	(%a1),%d1		| none: the byte written last again
	jra	put
five:
	moveq	#5,%d3
	jbsr	value0
| d3 bytes from d1 above the cursor, with room below it.
copy:
	move.l	%a1,%d0
	sub.l	%a2,%d0
	cmp.l	%d3,%d0
	jcs	bad_format
	lea	0(%a1,%d1.l),%a5
1:	move.b	-(%a5),-(%a1)
	subq.l	#1,%d3
	bne.s	1b
token:
	cmpa.l	%a2,%a1
	jls	decoded
	jsr	(%a6)
	bcs.s	t1
	jbsr	rawbyte			| 0: a raw byte
	jra	put
t1:	jsr	(%a6)
	bcs.s	t11
	jsr	(%a6)
	bcc.s	t100
	jbsr	rawbyte			| 1 0 1: two bytes, a raw distance
	moveq	#2,%d3
	bra.s	copy
t100:	moveq	#2,%d0
	jbsr	getbits
	move.l	%d1,%d3
	beq.s	t10000
	add.b	%d3,%d0			| 1 0 0 01, 10, 11: 4, 6 or 8 bits of
	add.b	%d3,%d0			| length (d0 is 0 after getbits)
	addq.b	#2,%d0
	jbsr	getbits
	move.l	%d1,%d3
	jbsr	value0
	bra.s	t10001
t10000:	jbsr	value0			| 1 0 0 00: a run of the byte above
	move.l	%d1,%d3
	moveq	#1,%d1
t10001:	addq.l	#1,%d3
	bra.s	copy
t11:	jsr	(%a6)
	bcs.s	t111
	moveq	#3,%d3
	jbsr	value15			| 1 1 0
	jne	copy
	moveq	#0,%d1			| none: a zero byte
	jra	put
t111:	jsr	(%a6)
	jcs	t1111
	moveq	#3,%d0			| 1 1 1 0: the byte 1 << k
	jbsr	getbits
	moveq	#0,%d2
	bset	%d1,%d2
	move.l	%d2,%d1
| One byte (d1) written: room below the cursor.
put:
	cmpa.l	%a2,%a1
	jls	bad_format
	move.b	%d1,-(%a1)
	jra	token

| A value code: two bits of prefix p, then 4p + 4 bits. value15 answers Z
| set for the prefix 11 (none) and reads nothing more.
value15:
	moveq	#3,%d2
	bra.s	1f
value0:
	moveq	#4,%d2			| (a prefix never read)
1:	moveq	#2,%d0
	jbsr	getbits
	cmp.b	%d2,%d1
	beq.s	2f
	lsl.b	#2,%d1
	addq.b	#4,%d1
	move.b	%d1,%d0
	jbsr	getbits
	moveq	#1,%d0			| Z clear: a value
2:	rts

| A raw byte of the stream into d1.
rawbyte:
	moveq	#0,%d1
	move.b	-(%a0),%d1
	rts

| In the copy: the command line's tail saved; the stream from below the
| trailer down to the blob's start (a4), the output from a1 down to a2.
init:
	movem.l	(%a1),%d0-%d5/%a3
	movem.l	%d0-%d5/%a3,-(%sp)	| the command line's last 28 bytes
	lea	getbit(%pc),%a6
	lea	blob(%pc),%a4
	lea	-12(%a5,%d7.l),%a0	| below the trailer
1:	cmpa.l	%a4,%a0			| the padding, then the start byte
	jls	bad_format
	move.b	-(%a0),%d4
	beq.s	1b
	movea.l	%a1,%a2
	adda.l	%d6,%a1
	jra	token

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	movea.l	32(%sp),%a3		| the basepage, above the command line
	.include "../../loader_common/steps.i"
	PROGRAM_TEXT
	PROGRAM_SEGMENTS
	PROGRAM_ROOM_CHECK
	PROGRAM_BASEPAGE
	RELOCATE %d0, %d2, %d5, %d4, %d7, %d6, %a2
	CLEAR_BSS_AND_START %d5, %d3

	.org	456
blob:
