| The end shared by the JAM loaders, entered when the region a6 holds the
| whole program file and it fits (checks.i): back to user mode with colour 0 as it was, the
| program relocated in the region for its final place a3 (the TEXT start)
| and the basepage given its lengths and starts; then a move routine, run
| from the screen's end where nothing of the program lies, copies TEXT and
| DATA down to a3, clears the BSS and starts the program with the stack
| as TOS left it. V40: the 4.0 routine (blocks of four longwords, the BSS
| but at least 1024 bytes, the caller's registers back); BSS_BYTES (2.4)
| clears the BSS and 1536 bytes more byte by byte; else (2.1) the BSS but
| at least 2052 bytes. MIN_CLEAR (1024 unless set): the least that the
| 4.0 routine clears. EVEN_BSS (0 unless set): a program whose TEXT and
| DATA add up to an odd length has its BSS at an odd address, where the
| longword clears (4.0 and 2.1) and the zeros read for the registers (2.x)
| would stop the 68000 with an address error; the routine then clears the
| odd byte alone and reads the zeros from the next even address.
	.ifndef	MIN_CLEAR
MIN_CLEAR = 1024
	.endif
	.ifndef	EVEN_BSS
EVEN_BSS = 0
	.endif
finish:
	move.w	(%sp)+,0x8240:w
	move.w	#32,-(%sp)
	trap	#1			| Super: back to user mode
	addq.l	#6,%sp
	movem.l	2(%a6),%d1-%d4		| TEXT, DATA, BSS and symbol lengths
	lea	28(%a6),%a1		| the program's TEXT in the region
| Relocation: a first offset (0: none), then bytes, 1 for 254 on without
| a fix-up, 0 at the end. The first offset is read byte by byte: the
| stream may start at an odd address.
	tst.w	26(%a6)			| absolute: nothing to fix up
	jne	relocated
	lea	0(%a1,%d1.l),%a0
	adda.l	%d2,%a0
	adda.l	%d4,%a0
	moveq	#3,%d5
1:	lsl.l	#8,%d0
	move.b	(%a0)+,%d0
	dbf	%d5,1b
	tst.l	%d0
	jeq	relocated
	move.l	%a3,%d5
2:	add.l	%d5,0(%a1,%d0.l)
3:	moveq	#0,%d4
	move.b	(%a0)+,%d4
	jeq	relocated
	add.l	%d4,%d0
	subq.b	#1,%d4
	jne	2b
	addi.l	#253,%d0
	jra	3b
relocated:
	lea	-244(%a3),%a0		| the basepage's TEXT length
	move.l	%d1,(%a0)+
	move.l	%a3,%d0
	add.l	%d1,%d0
	move.l	%d0,(%a0)+		| DATA start
	move.l	%d2,(%a0)+
	add.l	%d2,%d0
	move.l	%d0,(%a0)+		| BSS start
	move.l	%d3,(%a0)
	move.l	%a3,%d5
	.if	V40
	cmpi.l	#MIN_CLEAR,%d3
	jcc	4f
	move.l	#MIN_CLEAR,%d3
4:	lsr.l	#4,%d3			| blocks of 16 bytes, less one
	moveq	#MOVER_SIZE-1,%d4
	.else
	.if	BSS_BYTES
	addi.l	#1536,%d3
	.else
	cmpi.l	#2052,%d3
	jcc	4f
	move.l	#2052,%d3
4:	lsr.l	#2,%d3			| longwords, less one
	.endif
	moveq	#MOVER_SIZE-1,%d4
	.endif
	lea	32512(%a4),%a2
	lea	mover(%pc),%a0
5:	move.b	(%a0)+,(%a2)+
	dbf	%d4,5b
	jmp	32512(%a4)

| d0 the BSS start, d3 the clear count, d5 and a3 the TEXT start, a1 the
| program's TEXT in the region.
mover:
	.if	V40
	lea	mover_jump+2(%pc),%a2
	move.l	%a3,(%a2)		| the jump's target
1:	move.l	(%a1)+,(%a3)+
	move.l	(%a1)+,(%a3)+
	move.l	(%a1)+,(%a3)+
	move.l	(%a1)+,(%a3)+
	cmpa.l	%d0,%a3
	jls	1b
	movea.l	%d0,%a2
	.if	EVEN_BSS
	btst	#0,%d0
	jeq	2f
	clr.b	(%a2)+
	.endif
2:	clr.l	(%a2)+
	clr.l	(%a2)+
	clr.l	(%a2)+
	clr.l	(%a2)+
	subq.l	#1,%d3
	jcc	2b
	movem.l	(%sp)+,%d1-%d7/%a0-%a6
	moveq	#0,%d0
mover_jump:
	.word	0x4EF9			| jmp to an absolute long address
	.long	0
	.else
1:	move.l	(%a1)+,(%a3)+
	cmpa.l	%d0,%a3
	jls	1b
	movea.l	%d0,%a0
	movea.l	%d0,%a2
	.if	BSS_BYTES
2:	clr.b	(%a2)+
	subq.l	#1,%d3
	jne	2b
	.else
	.if	EVEN_BSS
	btst	#0,%d0
	jeq	2f
	clr.b	(%a2)+
	.endif
2:	clr.l	(%a2)+
	subq.l	#1,%d3
	jcc	2b
	.endif
| Every register 0 (a0 too: a program that finds it set takes itself for
| an accessory), the cleared BSS supplying the zeros.
	.if	EVEN_BSS
	move.l	%a0,%d4
	addq.l	#1,%d4
	bclr	#0,%d4
	movea.l	%d4,%a0
	.endif
	move.l	%d5,-(%sp)
	movem.l	(%a0),%d0-%d7/%a1-%a6
	suba.l	%a0,%a0
	rts
	.endif
mover_end:
