| The Sentry program loader, for GNU as (m68k, 68000), included by the
| eight loaders of the four releases with their layout: `loader_len`, the
| file offsets `nop_at` (the marker 4E71 4E71), `reloc_at` (the relocation
| stream's offset in the packed file, patched), `test_at` (where the
| corrected loader reads the first relocation longword byte by byte: 72 00
| 74 03), `second_at` (the text length again, patched; 0: none, the text
| length comes from the basepage), `unpacked_at` (the packed file's length,
| patched), the header's `bss`, the `banner` and `historical` (1: the
| longword-only move, relocation read and BSS clear of the first loaders).
|
| The TEXT goes on into the body behind the loader: a Sentry stream read
| from its end toward its start, 32-bit little-endian bit words (the first
| with an end marker below its bits) and literal bytes sharing one cursor.
| The loader prints its banner, moves itself and the body up under the
| stack, and from that copy decodes the whole file into a work area 1024
| bytes above its TEXT, relocates the program there for its final place,
| fills in the basepage from the decoded header, moves TEXT and DATA down
| to the TEXT base, clears the BSS and starts the program as TOS started
| the loader. Every read is held to the body, every write to the declared
| length, every copy source to what is written; the output and the BSS must
| end below the copy.

	.macro	TABLES
| The bits of the four entries of each table, then the first base.
short_offsets:
	.byte	4, 5, 7, 9, 1
long_lengths:
	.byte	2, 3, 5, 9, 6
long_offsets:
	.byte	5, 8, 9, 13, 1
| The literal-run levels: bits and base.
levels:
	.byte	2, 2, 3, 5, 4, 12, 5, 27
	.endm

stack		= 512
work		= 1024

	.text
header:
	.word	0x601A
	.long	loader_len-28		| text length: patched
	.long	0			| data
	.long	bss
	.long	0			| symbols
	.long	0			| reserved
	.long	0			| prgflags
	.word	0xFFFF			| absflag: nothing to relocate

| The banner, then the text length into d5; the loader's TEXT and the body
| behind it go up under the stack (byte by byte: the body's end may be
| odd), and the copy goes on at `entry`.
start:
routine:
	pea	banner(%pc)
	move.w	#9,-(%sp)
	trap	#1			| Cconws (its 6 bytes stay till the start)
	movea.l	10(%sp),%a6		| the basepage
	.if	second_at
	move.l	second(%pc),%d5
	.else
	move.l	12(%a6),%d5
	.endif
	lea	routine(%pc),%a4
	lea	0(%a4,%d5.l),%a0	| the TEXT's end
	lea	-stack(%sp),%a5
	moveq	#1,%d0			| the copy's end as odd as the TEXT's,
	and.w	%d5,%d0			| so that the copied code stands at an
	suba.w	%d0,%a5			| even address
1:	move.b	-(%a0),-(%a5)
	cmpa.l	%a4,%a0
	jhi	1b
	jmp	entry-routine(%a5)

| The word below the body's cursor a0 (not below a4), little-endian, into
| d7.
word:
	move.l	%a0,%d6
	sub.l	%a4,%d6
	subq.l	#4,%d6
	jcs	bad_format
	moveq	#3,%d6
1:	lsl.l	#8,%d7
	move.b	-(%a0),%d7
	dbf	%d6,1b
	rts

| (the tables, where this loader has the room for them)
	.if	second_at >= 120
	TABLES
	.endif

	.if	second_at
	.org	second_at
second:
	.long	loader_len-28		| the text length: patched
	.endif

| Pterm(EPLFMT) for a file the loader cannot read or place.
bad_format:
	pea	0x4CFFBE		| Pterm, -66
	trap	#1

	.org	nop_at-4
entry:
	jbsr	decode			| a2 and a0: the file's header
	nop
	nop
	.word	0x203C			| move.l #offset,d0: the relocation
	.long	0			| stream's offset in the file, patched
| The stream's first longword, then one byte per step (1: 254 on; 0: the
| end). The TEXT's address goes into d4.
	.if	test_at-reloc_at-12
	adda.l	%d0,%a0
	lea	28(%a2),%a1		| the program's TEXT here
	move.l	8(%a6),%d4		| and its final address
	.else
	lea	0(%a2,%d0.l),%a0
	lea	28(%a2),%a1
	.endif
	.if	historical
	move.l	(%a0)+,%d1		| one longword access: even streams only
	.else
	moveq	#0,%d1
	moveq	#3,%d2
2:	lsl.l	#8,%d1
	move.b	(%a0)+,%d1
	dbf	%d2,2b
	.endif
	.if	test_at-reloc_at-12
	.else
	move.l	8(%a6),%d4
	.endif
	tst.l	%d1
	jeq	relocated
1:	add.l	%d4,0(%a1,%d1.l)
2:	moveq	#0,%d0
	move.b	(%a0)+,%d0
	jeq	relocated
	add.l	%d0,%d1
	subq.b	#1,%d0
	jne	1b
	addi.l	#253,%d1
	jra	2b
| TEXT and DATA (d5 bytes) down to the TEXT base, then the BSS (d6 bytes)
| cleared.
relocated:
	movea.l	%a1,%a0
	movea.l	%d4,%a1
	move.l	%d5,%d0
	lsr.l	#2,%d0
	jra	2f
1:	move.l	(%a0)+,(%a1)+
2:	subq.l	#1,%d0
	jcc	1b
	.if	historical
| (of a multiple of four bytes only: the rest stays behind)
	move.l	%d6,%d0
	addq.l	#3,%d0
	lsr.l	#2,%d0
	jra	2f
1:	clr.l	(%a1)+			| (from an even start only)
2:	subq.l	#1,%d0
	jcc	1b
	.else
	moveq	#3,%d1			| the last 1 to 3 bytes
	and.w	%d5,%d1
	jra	2f
1:	move.b	(%a0)+,(%a1)+
2:	dbf	%d1,1b
| Exactly the BSS: a byte at an odd start, 16-byte blocks, single bytes.
	move.l	%d6,%d0
	jeq	start_program
	move.w	%a1,%d1
	lsr.b	#1,%d1
	jcc	1f
	clr.b	(%a1)+
	subq.l	#1,%d0
1:	moveq	#15,%d1
	and.w	%d0,%d1
	lsr.l	#4,%d0
	jra	3f
2:	clr.l	(%a1)+
	clr.l	(%a1)+
	clr.l	(%a1)+
	clr.l	(%a1)+
3:	subq.l	#1,%d0
	jcc	2b
	jra	5f
4:	clr.b	(%a1)+
5:	dbf	%d1,4b
	.endif
start_program:
	addq.l	#6,%sp			| the stack as TOS left it
	suba.l	%a0,%a0			| a0 0: not an accessory
	movea.l	%d4,%a1
	jmp	(%a1)

| A value of the table at a5 (the bits of its four entries, then the first
| base): two bits of entry, then its bits over its base, the first base
| plus the ranges of the entries before it.
value:
	moveq	#2,%d0
	jbsr	getbits
	moveq	#0,%d2
	move.b	4(%a5),%d2
	jra	2f
1:	move.b	(%a5)+,%d0
	moveq	#1,%d6
	lsl.w	%d0,%d6
	add.w	%d6,%d2
2:	dbf	%d1,1b
	move.b	(%a5),%d0
	jbsr	getbits
	add.w	%d2,%d1
	rts

bad_format_2:
	jra	bad_format

	.org	unpacked_at
unpacked:
	.long	0			| the packed file's length: patched

| The whole file decoded, from its end, into the work area: a0 the body's
| cursor, a4 its start; a1 the output's cursor, a2 its start, a3 its end;
| d7 the bit word, d3 a token's length. The output must end below the
| copy; a corrupt stream's last token may write below the work area, into
| the loader left behind, which nothing uses any more.
decode:
	lea	work+256(%a6),%a2
	move.l	unpacked(%pc),%d0
	lea	0(%a2,%d0.l),%a1
	movea.l	%a1,%a3
	lea	routine(%pc),%a4
	lea	0(%a4,%d5.l),%a0	| the body's end
	cmpa.l	%a4,%a3
	jhi	bad_format_2
	lea	body(%pc),%a4
	jbsr	word
	jra	token

| The next bit in C and X: the word shifted out through its top; when only
| its end marker is left, the next word comes in with a new marker below.
getbit:
	add.l	%d7,%d7
	jne	1f
	jbsr	word
	add.l	%d7,%d7
	bset	#0,%d7			| (C and X stay)
1:	rts

| d0 bits (1 to 13) into d1, the first the most significant.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	subq.b	#1,%d0
	jne	1b
	rts

copy_token:
	moveq	#2,%d3
	jbsr	getbit
	jcs	1f
	moveq	#8,%d0			| 1 0: two bytes, 8 bits of distance
	jbsr	getbits
	jra	copy
1:	lea	short_offsets(%pc),%a5
	moveq	#3,%d3
	jbsr	getbit
	jcc	3f			| 1 1 0: three bytes
	moveq	#2,%d0
	jbsr	getbits
	add.w	%d1,%d3			| 1 1 1 vv: 4 to 6 bytes
	tst.w	%d1
	jne	3f
	lea	long_lengths(%pc),%a5	| 1 1 1 00: 7 to 562 bytes
	jbsr	value
	move.w	%d1,%d3
	addq.w	#1,%d3
	lea	long_offsets(%pc),%a5
3:	jbsr	value
| d3 bytes from d1 above.
copy:
	lea	0(%a1,%d1.l),%a5
	subq.w	#1,%d3
1:	move.b	-(%a5),-(%a1)
	dbf	%d3,1b
token:
	cmpa.l	%a2,%a1
	jls	decoded
	jbsr	getbit
	jcs	copy_token
	moveq	#1,%d3			| 0 0: one literal
	jbsr	getbit
	jcc	literals
	moveq	#2,%d3			| 0 1 0: two
	jbsr	getbit
	jcc	literals
	lea	levels(%pc),%a5		| 0 1 1: levels of 2 to 5 bits
	moveq	#3,%d4
1:	move.b	(%a5)+,%d0
	jbsr	getbits
	move.b	(%a5)+,%d3
	tst.w	%d1
	dbne	%d4,1b
	jeq	bad_format_2		| (no level ended the count)
	add.w	%d1,%d3
literals:
	subq.w	#1,%d3
1:	move.b	-(%a0),-(%a1)
	dbf	%d3,1b
	jra	token

| The file is whole: a program's header, its lengths in the basepage (d5
| TEXT and DATA, d6 the BSS); the BSS must end below the copy.
decoded:
	movem.l	2(%a2),%d1/%d3/%d6	| TEXT, DATA and BSS lengths
	move.l	8(%a6),%d2
	add.l	%d1,%d2			| DATA's address
	move.l	%d2,%d4
	add.l	%d3,%d4			| the BSS's
	movem.l	%d1-%d4/%d6,12(%a6)
	move.l	%d1,%d5
	add.l	%d3,%d5
	move.l	%d4,%d0
	add.l	%d6,%d0
	lea	routine-16(%pc),%a0
	cmp.l	%a0,%d0
	jhi	bad_format_2
	.if	test_at-reloc_at-12
	movea.l	%a2,%a0
	.endif
	rts

	.if	second_at < 120
	TABLES
	.endif

	.org	loader_len-banner_len-1
banner:
	BANNER_TEXT
body:
