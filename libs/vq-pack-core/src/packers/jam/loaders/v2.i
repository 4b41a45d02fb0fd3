| The V2 decoder: the member a5 ("LSD!", the unpacked length, its length
| - 4, the stream, a pad byte when the stream's length is odd, the
| trailer 80 00 or 00 00) is read from its end down and its output written
| from the region's end a1 down. A pass is a literal run (flag 1 and a
| count; flag 0 none) and, unless the read position has come down to the
| stream's start, a match: its bytes come from L + O above the write
| position, copied from the top down. The flash: FLASH_LIT writes the read
| address at every literal, FLASH_PASS a rotating word once per pass.
decode:
	move.l	4(%a5),%d0
	jeq	decoded
	lea	0(%a6,%d0.l),%a1
	move.l	8(%a5),%d0
	lea	1(%a5,%d0.l),%a0	| the member's end - 3
	tst.b	1(%a0)
	jpl	1f
	subq.l	#1,%a0			| a pad byte before the trailer
1:	move.b	(%a0),%d7		| the final bit byte, its marker kept
	lea	12(%a5),%a5		| the stream's start
	move.w	#0x00FE,%d6
pass:
	.if	FLASH_PASS
	ror.w	#1,%d6
flash:
	.if	FLASH_LONG
	move.w	%d6,0xFFFF8240:l
	.else
	move.w	%d6,0x8240:w
	.endif
	.endif
	jbsr	getbit
	jcc	2f
	lea	v2_counts(%pc),%a2
	jbsr	count
1:	move.b	-(%a0),-(%a1)
	.if	FLASH_LIT
flash:
	move.w	%a0,0xFFFF8240:l
	.endif
	dbf	%d3,1b
2:	cmpa.l	%a5,%a0
	jls	decoded
	jbsr	length
	jbsr	offset
	add.w	%d4,%d5
	lea	0(%a1,%d5.w),%a2
	subq.w	#1,%d4
3:	move.b	-(%a2),-(%a1)
	dbf	%d4,3b
	jra	pass
v2_counts:
	.word	1, 1, 3,  1, 4, 3,  2, 7, 7,  9, 14, -1
