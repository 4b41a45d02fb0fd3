| The program loader of Pack-Ice 2.20 to 2.40 (VERSION 220, 231, 234 or
| 240), for GNU as (m68k, 68000). The TEXT is this loader followed by the
| whole ICE container of the packed file; the packer fills in the
| container's length less 120 (the ADDA.L to a5) and the file's length (the
| ADDA.L to a6). a4 points 120 bytes above the container's start: the file
| is decoded in place to a4 from a6 down, relocated there, its basepage
| fields written, and a routine moved above the decoded file copies its
| TEXT and DATA down over this loader, clears the BSS and starts it.
| CORRECTED builds the corrected loader of the same version (no header;
| the listed fixes marked below); without it the packer's historical one.
| The packer's switches: the relocation block's first word becomes
| BRA.S to `relocated` (relocate off), and with it the clearing's first
| word a BRA.S to its closing JMP.
	.include "bits.i"
	.text
	.if	CORRECTED == 0
image:	.word	0x601A
	.long	member - start		| TEXT: the loader, then the container
	.long	0, 0, 0, 0
	.long	1			| prgflags
	.word	0xFFFF			| absolute: GEMDOS leaves it unrelocated
	.endif
start:
	bra.s	1f
	.ascii	"Pack-Ice"
1:	lea	member+120(%pc),%a4
	movea.l	%a4,%a5
	.word	0xDBFC			| adda.l #container length - 120,a5
	.long	0
	movea.l	%a4,%a6
	.word	0xDDFC			| adda.l #file length,a6
	.long	0
	bsr.w	decode
	movea.l	4(%sp),%a5		| the basepage
	lea	256(%a5),%a6		| its TEXT: where the program goes
	lea	28(%a4),%a1		| the decoded TEXT
| Relocation, base TEXT: a first offset (0: none), then bytes, 1 for 254
| on without relocating, 0 at the end.
reloc:
	move.l	%a6,%d0
	lea	28(%a4),%a0
	adda.l	2(%a4),%a0
	adda.l	6(%a4),%a0
	adda.l	14(%a4),%a0		| the table, behind the symbols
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
	lea	0(%a1,%d1.l),%a2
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
	lea	2(%a4),%a3
	movem.l	(%a3)+,%d1/%d3/%d5	| TEXT, DATA and BSS lengths
	move.l	%a6,%d0
	move.l	%d0,%d2
	add.l	%d1,%d2			| the DATA
	move.l	%d2,%d4
	add.l	%d3,%d4			| the BSS
	movem.l	%d0-%d5,8(%a5)		| the basepage
	move.l	%d1,%d2
	add.l	%d3,%d2			| the copy count
	.if	VERSION != 240
	.if	CORRECTED
	nop
	.else
	add.l	(%a3),%d2		| and the symbols
	.endif
	.endif
| The routine goes above the decoded file's TEXT and DATA and above the
| program's BSS, with room to spare.
	.if	VERSION == 240
	lea	2(%a1,%d2.l),%a2
	adda.l	%d5,%a2
	.else
	movea.l	%d2,%a2
	adda.l	%a1,%a2
	adda.l	%d5,%a2
	addq.l	#2,%a2
	.endif
	.if	CORRECTED
	move.l	%a2,%d0
	andi.w	#0xFFFE,%d0
	movea.l	%d0,%a2
	.endif
	movea.l	%a6,%a3
	lea	routine(%pc),%a0
	movea.l	%a2,%a5
	.if	VERSION == 220 && CORRECTED == 0
	moveq	#0x44,%d0
	.else
	moveq	#7,%d0
	.endif
5:	move.l	(%a0)+,(%a5)+
	dbf	%d0,5b
	.if	CORRECTED
	nop
	.else
	lsr.l	#3,%d2
	.endif
	.if	VERSION == 240
	jmp	(%a2)
	.else
	move.l	%a2,-(%sp)
	rts
	.endif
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
	.endif
clear:
	movea.l	-232(%a6),%a3		| the basepage's BSS
	move.l	-228(%a6),%d1
	suba.l	%a0,%a0
	.if	CORRECTED
	tst.l	%d1
	beq.s	2f
1:	clr.b	(%a3)+
	subq.l	#1,%d1
	bne.s	1b
2:
	.else
	lsr.l	#3,%d1
	.if	VERSION == 234
1:	move.l	%a0,(%a3)+
	move.l	%a0,(%a3)+
	.else
1:	clr.l	(%a3)+
	clr.l	(%a3)+
	.endif
	dbf	%d1,1b
	.endif
	jmp	(%a6)
| The decoder: the container ends at a5, its output ends at a6 and starts
| at a4.
OFS2S = -1
OFS2L = 63
OFS8 = 31
OFS5 = -1
OFS12 = 287
FAR_CALLS = VERSION == 220
decode:
	movea.l	%a5,%a0
	movea.l	%a6,%a1
	move.b	-(%a0),%d7		| the last byte, its marker kept
	R_LOOP	%a4, 1, FAR_CALLS
| What came out must be a program; else the loader ends with an error
| rather than run it.
decoded:
	cmpi.w	#0x601A,(%a4)
	beq.s	1f
	move.w	#1,-(%sp)
	move.w	#0x4C,-(%sp)		| Pterm
	trap	#1
1:	rts
	R_GETBIT8
	R_GETBITS
	R_COUNT
	R_LENGTH
	R_OFFSET
counts:
	.word	1, 1, 3,  1, 4, 3,  2, 7, 7,  7, 14, 255,  14, 269, -1
member:
	.if	(reloc - start) != 46
	.error	"the relocation block is not at 74"
	.endif
