| The Bytekiller program loaders, for GNU as (m68k, 68000). One source for
| all six: the including file sets
|   BK_VERSION  20 or 30: where the depack routine runs and when the loader
|               enters supervisor mode;
|   BK_FORM     0 the historical loader, 1 the earlier corrected revision,
|               2 the corrected loader;
|   BK_LEN      the loader's length, which the program layout fixes: the
|               container starts right behind the loader.
|
| The loader runs as the TEXT of a GEMDOS program. It moves its depack
| routine out of the way, moves the container (and the byte after it) down
| to TEXT-64, decodes it so that the unpacked program's 28-byte header ends
| at TEXT, fills in the basepage, relocates the program, and starts it with
| the registers it was entered with (3.0: a0 to a2 cleared, see below).
|
| The corrected forms also take a program without relocations (first
| offset 0), clear the unpacked program's BSS, and walk the relocation
| stream only up to its 0 byte, only inside the unpacked file, and only to
| longwords inside its TEXT and DATA. The current corrected form reads the
| first relocation offset byte by byte, so that the stream may start at an
| odd address.

	.text
loader_start:
	movem.l	%d0-%d7/%a3-%a6,-(%sp)
.if BK_VERSION == 30
	clr.l	-(%sp)
	move.w	#0x20,-(%sp)
	trap	#1			| Super(0)
	move.l	%d0,2(%sp)		| the frame that takes the old stack back
.endif
	lea	container(%pc),%a3
	.word	0x263c			| move.l #n,%d3: n is written by the packer
length_field:
	.long	0
	lea	routine(%pc),%a4
.if BK_VERSION == 20
	movem.l	%a0-%a2,(%a4)		| a0 to a2 as TOS gave them, carried with the copy
.endif
.if BK_VERSION == 30
	movea.l	58(%sp),%a5		| basepage
	movea.l	0x4c6.w,%a0		| _dskbufp: 1 KiB that nothing else uses now
.else
	movea.l	52(%sp),%a5		| basepage
	lea	0x7fd00,%a0
.endif
	movea.l	%a0,%a1
	move.w	#(routine_end-routine)/2-1,%d0
1:	move.w	(%a4)+,(%a0)+
	dbf	%d0,1b
	jmp	routine_code-routine(%a1)

| From here on the code runs from its copy.
routine:
| 3.0's Super() call, the loader's first instructions, has lost a0 to a2
| before they can be kept: its program starts with them 0, as TOS starts a
| program (C start-up code tells a desk accessory by a0 not being 0).
saved_a0_a2:
	.long	0, 0, 0
routine_code:
	lea	256(%a5),%a6		| TEXT
	lea	-64(%a6),%a0
	move.l	%d3,%d0
1:	move.b	(%a3)+,(%a0)+		| n + 1 bytes: the container and the byte after it
	subq.l	#1,%d0
	bcc.s	1b
.if BK_VERSION == 20
	clr.l	-(%sp)
	move.w	#0x20,-(%sp)
	trap	#1			| Super(0)
	move.l	%d0,2(%sp)
.endif

| Decode. a0: the stream, read from its end; a1: the output, written from
| its end down to a2 = TEXT-28; d0: the bit buffer; d5: the checksum.
	lea	-64(%a6),%a0
	move.l	(%a0)+,%d1		| packed length
	move.l	(%a0)+,%d2		| unpacked length
	move.l	(%a0)+,%d5		| checksum
	adda.l	%d1,%a0
	lea	-28(%a6),%a2
	lea	0(%a2,%d2.l),%a1
	move.l	%a1,%d6			| end of the unpacked file
	move.w	0x8240.w,%d7		| colour 0, to restore
	move.l	-(%a0),%d0
	eor.l	%d0,%d5
decode:
	cmpa.l	%a2,%a1
	bls.s	decoded
	bsr.s	getbit
	bcs.s	decode_1
	bsr.s	getbit
	bcs.s	match_2
	moveq	#2,%d1			| 0 0: 1 to 8 literals
	bsr.s	getbits
	move.w	%d2,%d3
literals:
	moveq	#7,%d1
	bsr.s	getbits
.if BK_FORM != 0
	cmpa.l	%a2,%a1
	bls.s	decoded
.endif
	move.b	%d2,-(%a1)
	dbf	%d3,literals
	bra.s	decode
match_2:				| 0 1: two bytes, 8-bit offset
	moveq	#7,%d1
	bsr.s	getbits
	moveq	#1,%d3
	bra.s	copy
decode_1:
	moveq	#1,%d1
	bsr.s	getbits
	subq.w	#2,%d2
	bmi.s	match_3_4
	bne.s	long_literals
	moveq	#7,%d1			| 1 1 0: n + 1 bytes, 12-bit offset
	bsr.s	getbits
	move.w	%d2,%d3
	moveq	#11,%d1
	bsr.s	getbits
	bra.s	copy
long_literals:				| 1 1 1: n + 9 literals
	moveq	#7,%d1
	bsr.s	getbits
	move.w	%d2,%d3
	addq.w	#8,%d3
	bra.s	literals
match_3_4:				| 1 0 0: three bytes, 9-bit offset; 1 0 1: four, 10-bit
	move.w	%d2,%d3
	addq.w	#4,%d3
	move.w	%d3,%d1
	addq.w	#6,%d1
	bsr.s	getbits
copy:
.if BK_FORM != 0
	cmpa.l	%a2,%a1
	bls.s	decoded
.endif
	move.b	-1(%a1,%d2.w),-(%a1)
	dbf	%d3,copy
	bra.s	decode

| The next bit in C and X. A buffer that holds only its marker bit loads the
| next longword, whose marker is the X bit shifted in above it.
getbit:
	lsr.l	#1,%d0
	bne.s	1f
	move.l	-(%a0),%d0
	move.w	%a0,0x8240.w		| colour 0 shows the progress
	eor.l	%d0,%d5
	move.w	#0x10,%ccr
	roxr.l	#1,%d0
1:	rts

| d1 + 1 bits into d2, the first one highest.
getbits:
	moveq	#0,%d2
1:	bsr.s	getbit
	addx.l	%d2,%d2
	dbf	%d1,1b
	rts

decoded:
	move.w	%d7,0x8240.w
	tst.l	%d5
	beq.s	1f
	move.w	#0x700,0x8240.w		| red: the checksum did not come out
1:	trap	#1			| Super(old stack): back to user mode
	addq.l	#6,%sp

| The basepage: text, data and BSS lengths and starts of the unpacked
| program, from its header at TEXT-28.
	movea.l	%a6,%a0
	move.l	-26(%a6),%d0
	move.l	%d0,12(%a5)
	adda.l	%d0,%a0
	move.l	%a0,16(%a5)
	move.l	-22(%a6),%d0
	move.l	%d0,20(%a5)
	adda.l	%d0,%a0
	move.l	%a0,24(%a5)
	move.l	-18(%a6),28(%a5)

| Relocation, base TEXT; the stream's bytes are cleared as they are read.
	tst.w	-2(%a6)
	bne.s	relocated
	movea.l	%a0,%a1
	adda.l	-14(%a6),%a1		| behind the symbol table
.if BK_FORM == 2
	moveq	#3,%d2
1:	lsl.l	#8,%d0
	move.b	(%a1),%d0
	clr.b	(%a1)+
	dbf	%d2,1b
.else
	move.l	(%a1),%d0
	clr.l	(%a1)+
.endif
.if BK_FORM != 0
	tst.l	%d0
	beq.s	relocated
	move.l	-26(%a6),%d3
	add.l	-22(%a6),%d3
	subq.l	#4,%d3			| the last offset a longword can start at
	bcs.s	relocated
.endif
	move.l	%a6,%d1
reloc_at:
.if BK_FORM != 0
	cmp.l	%d3,%d0
	bhi.s	relocated
.endif
	add.l	%d1,0(%a6,%d0.l)
reloc_next:
.if BK_FORM != 0
	cmpa.l	%d6,%a1
	bcc.s	relocated
.endif
	moveq	#0,%d2
	move.b	(%a1),%d2
	beq.s	relocated
	clr.b	(%a1)+
	add.l	%d2,%d0
	subq.b	#1,%d2
	bne.s	reloc_at
	add.l	#253,%d0		| a 1 byte: 254 on without relocating
	bra.s	reloc_next
relocated:

.if BK_FORM != 0
	move.l	-18(%a6),%d0		| clear the BSS
	bra.s	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d0
	bcc.s	1b
.endif

| Every register as the loader found it, then TEXT (basepage + 256).
	movem.l	saved_a0_a2(%pc),%a0-%a2
	movem.l	(%sp)+,%d0-%d7/%a3-%a6
	move.l	4(%sp),-(%sp)
	addi.l	#256,(%sp)
	rts
routine_end:

| The rest is room: the program layout fixes where the container starts
| (a loader that grew past its length stops the assembler here).
	.org	loader_start + BK_LEN
container:
