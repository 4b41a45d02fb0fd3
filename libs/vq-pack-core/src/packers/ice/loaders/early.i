| The program loader of the early Pack-Ice releases (2.11 to 2.13) and,
| with V113, of 1.13, for GNU as (m68k, 68000). The TEXT is this loader
| followed by the packed stream of the whole file; a4 points at the loader
| itself, and the packer fills in the end of the stream counted from there
| (the ADDA.L to a5) and, before 1.13, the file's length (the MOVE.L to
| d7; the 1.13 stream ends with it). The file is decoded above the stream,
| relocated there, its basepage fields written, and a routine moved above
| the decoded file copies its TEXT and DATA down over this loader, clears
| the BSS and starts it. CORRECTED builds the corrected loader (no header;
| the listed fixes marked below); without it the packer's historical one.
| The packer's switches: the relocation block's first word becomes
| BRA.S to `relocated` (relocate off), and with it the clearing's first
| word a BRA.S to its closing JMP.
	.include "bits.i"
	.text
	.if	CORRECTED == 0
image:	.word	0x601A
	.long	member - start		| TEXT: the loader, then the stream
	.long	0, 0, 0, 0
	.long	1			| prgflags
	.word	0xFFFF			| absolute: GEMDOS leaves it unrelocated
	.endif
start:
	.if	V113
	bra.s	1f
	.ascii	"Pack-Ice 1.13 unpacking!"
1:	lea	start(%pc),%a4
	movea.l	%a4,%a5
	.word	0xDBFC			| adda.l #stream end + 4 - 28,a5
	.long	0
	bsr.w	decode
	lea	28(%a3),%a1		| the decoded TEXT
	movem.l	2(%a3),%d3/%d5/%d7	| TEXT, DATA and BSS lengths
	.else
	bra.s	1f
	.ascii	"Pack-Ice"
1:	lea	start(%pc),%a4
	movea.l	%a4,%a5
	.word	0xDBFC			| adda.l #stream end - 28,a5
	.long	0
	move.l	%a5,%d0
	addq.l	#1,%d0
	.word	0x2E3C			| move.l #file length,d7
	.long	0
	andi.w	#0xFFFE,%d0
	movea.l	%d0,%a3			| the output, above the stream
	bsr.w	decode
	.endif
| Relocation, base TEXT: a first offset (0: none), then bytes, 1 for 254
| on without relocating, 0 at the end. An absolute program has none.
reloc:
	tst.w	26(%a3)
	bne.s	relocated
	move.l	%a4,%d0
	lea	28(%a3),%a5
	movea.l	%a5,%a0
	adda.l	2(%a3),%a0
	adda.l	6(%a3),%a0
	adda.l	14(%a3),%a0		| the table, behind the symbols
	.if	CORRECTED		| the first offset may lie at an odd address
	moveq	#0,%d1
	moveq	#3,%d2
2:	lsl.l	#8,%d1
	move.b	(%a0)+,%d1
	dbf	%d2,2b
	tst.l	%d1
	.else
	move.l	(%a0)+,%d1
	.endif
	beq.s	relocated
	lea	0(%a5,%d1.l),%a2
	moveq	#0,%d1
3:	add.l	%d0,(%a2)
4:	move.b	(%a0)+,%d1
	beq.s	relocated
	adda.w	%d1,%a2
	subq.b	#1,%d1
	bne.s	3b
	lea	253(%a2),%a2
	bra.s	4b
relocated:
	.if	V113
	move.l	%a4,%d4
	add.l	%d3,%d4			| the DATA
	move.l	%d4,%d6
	add.l	%d5,%d6			| the BSS
	movem.l	%d3-%d7,-244(%a4)	| the basepage, past its TEXT base
	move.l	%d3,%d2
	add.l	%d5,%d2			| the copy count
	lea	14(%a3),%a3
	.else
	lea	28(%a3),%a1		| the decoded TEXT
	addq.l	#2,%a3
	movem.l	(%a3)+,%d1/%d3/%d5	| TEXT, DATA and BSS lengths
	move.l	%a4,%d2
	add.l	%d1,%d2			| the DATA
	move.l	%d2,%d4
	add.l	%d3,%d4			| the BSS
	movem.l	%d1-%d5,-244(%a4)	| the basepage, past its TEXT base
	move.l	%d1,%d2
	add.l	%d3,%d2			| the copy count
	.endif
	.if	CORRECTED
	nop
	.else
	add.l	(%a3),%d2		| and the symbols
	.endif
| The routine goes above the decoded file's TEXT and DATA and above the
| program's BSS, with room to spare.
	.if	V113
	movea.l	%d2,%a2
	adda.l	%a1,%a2
	adda.l	%d7,%a2
	addq.l	#2,%a2
	.else
	lea	2(%a1,%d2.l),%a2
	adda.l	%d5,%a2
	.endif
	.if	CORRECTED
	move.l	%a2,%d0
	andi.w	#0xFFFE,%d0
	movea.l	%d0,%a2
	.endif
	movea.l	%a4,%a3
	lea	routine(%pc),%a0
	movea.l	%a2,%a5
	moveq	#10,%d0
5:	move.l	(%a0)+,(%a5)+
	dbf	%d0,5b
	suba.l	%a0,%a0			| no accessory, even when the clearing is skipped
	.if	CORRECTED
	nop
	.else
	lsr.l	#3,%d2
	.endif
	move.l	%a2,-(%sp)
	rts
routine:
	.if	CORRECTED
	tst.l	%d2
	beq.s	2f
1:	move.b	(%a1)+,(%a3)+
	subq.l	#1,%d2
	bne.s	1b
2:
	.else
1:	move.l	(%a1)+,(%a3)+
	move.l	(%a1)+,(%a3)+
	dbf	%d2,1b
	subi.l	#0x10000,%d2
	bcc.s	1b
	.endif
clear:
	movea.l	-232(%a4),%a3		| the basepage's BSS
	move.l	-228(%a4),%d1
	suba.l	%a0,%a0
	.if	CORRECTED
	tst.l	%d1
	beq.s	2f
1:	clr.b	(%a3)+
	subq.l	#1,%d1
	bne.s	1b
2:
	.else
	addq.l	#7,%d1
	lsr.l	#3,%d1
	bra.s	2f
1:	clr.l	(%a3)+
	clr.l	(%a3)+
2:	subq.l	#1,%d1
	bcc.s	1b
	.endif
	jmp	(%a4)
	.if	CORRECTED
	nop
	nop
	nop
	nop
	nop
	nop
	.endif
| The decoder: the stream ends at a5; before 1.13 the output starts at a3
| and is d7 bytes long, in 1.13 its length ends the stream and the output
| goes above it.
OFS2S = 0
OFS2L = 64
OFS8 = 32
OFS5 = 0
OFS12 = 288
decode:
	movea.l	%a5,%a0
	.if	V113
	bsr.w	read4			| the file's length
	move.l	%a5,%d0
	addq.l	#1,%d0
	andi.w	#0xFFFE,%d0
	movea.l	%d0,%a3
	.endif
	lea	0(%a3,%d7.l),%a1
	bsr.w	read4			| the last bits, their marker kept
	R_LOOP	%a3, 0, 1
| What came out must be a program; else the loader says so and ends
| rather than run it.
decoded:
	cmpi.w	#0x601A,(%a3)
	bne.s	1f
	rts
1:	pea	damaged(%pc)
	move.w	#9,-(%sp)		| Cconws
	trap	#1
	move.w	#1,-(%sp)
	move.w	#0x4C,-(%sp)		| Pterm
	trap	#1
	R_GETBIT32
	R_GETBITS
	R_COUNT
	R_LENGTH
	R_OFFSET
counts:
	.if	V113
	.word	1, 1, 3,  1, 4, 3,  2, 7, 7,  9, 14, -1
	.else
	.word	1, 1, 3,  1, 4, 3,  2, 7, 7,  7, 14, 255,  14, 269, -1
	.endif
damaged:
	.if	V113
	.asciz	"Pack-Ice: the packed file is damaged\r\n"
	.else
	.asciz	"Pack-Ice: this packed program is damaged; not run.\r\n"
	.endif
	.even
member:
	.if	V113 && (reloc - start) != 52
	.error	"the relocation block is not at 80"
	.endif
	.if	V113 == 0 && (reloc - start) != 42
	.error	"the relocation block is not at 70"
	.endif
