| The LZH decoder: the member a5 ("LZH!", the unpacked length, the
| stream's length, the stream with its bytes reversed) is read from the
| stream's end down, each byte from its top bit, and its output written
| from the region's end a1 down to the region's start a6. One adaptive
| Huffman tree codes the literals and the match lengths: it is updated
| after every symbol and rebuilt with halved counts when the root's count
| reaches 0x8000, at the same symbol as the packer does, or every later
| code would be misread. A match's position is a prefix code for its upper
| six bits and six plain bits; its bytes come from position + 1 above the
| write position, the copy running from the top down, into the 61 spaces
| written past the region's end for the matches that reach there. A match
| that would run below the region stops the loader.
| The PMC loader decodes its "SFHD" block, which has a member's layout,
| with it too.
| The tables live in a work area of WORK bytes, cleared first: V40 puts it
| 62 bytes past the region's end rounded up to even, inside the BSS that
| the program asks for; else it is the WORK bytes right below the stack.
| While decoding: a2 the counts, a3 the children, a4 the parents (the
| tail's a3 and a4 kept on the stack), a0 the read position, d7 the bit
| byte with its marker (bits.i), d6 the flash word. Nodes are byte
| offsets (index x 2); a leaf's child entry is 1254 + 2 x its symbol, the
| parents' entry at that offset its node.
NODES2 = 1254
ROOT2 = 1252
SYMS2 = 628
CHILD = 1256
PARENT = 2512
POS = 4394			| the upper bits and the code length by the
				| first eight bits of a position, 256 each

decode:
	move.l	UNPACKED(%a5),%d0
	jeq	decoded
	movem.l	%a3-%a4,-(%sp)
	.if	V40
	lea	63(%a6,%d0.l),%a2
	move.l	%a2,%d1
	bclr	#0,%d1
	movea.l	%d1,%a2
	.else
	lea	-WORK(%sp),%sp
	movea.l	%sp,%a2
	.endif
	movea.l	%a2,%a0
	move.w	#WORK/4-1,%d1
1:	clr.l	(%a0)+
	dbf	%d1,1b
	lea	CHILD(%a2),%a3
	lea	PARENT(%a2),%a4
| The first tree: every symbol counted once, each pair of nodes from the
| bottom under the next internal node, the root last.
	moveq	#0,%d1
	move.w	#NODES2,%d2
2:	move.w	#1,0(%a2,%d1.w)
	move.w	%d2,0(%a3,%d1.w)
	addq.w	#2,%d2
	addq.w	#2,%d1
	cmpi.w	#SYMS2,%d1
	jcs	2b
	moveq	#0,%d2
3:	move.w	0(%a2,%d2.w),%d3
	add.w	2(%a2,%d2.w),%d3
	move.w	%d3,0(%a2,%d1.w)
	move.w	%d2,0(%a3,%d1.w)
	addq.w	#4,%d2
	addq.w	#2,%d1
	cmpi.w	#NODES2,%d1
	jcs	3b
	move.w	#-1,0(%a2,%d1.w)	| above the root: ends the scans of `update`
	jbsr	parents
| The position tables: code length L from 3 to 8 for the upper bits k
| below each row's end, 256 >> L values of the first eight bits for each.
	lea	POS(%a2),%a0
	lea	pos_rows(%pc),%a1
	moveq	#0,%d1			| k
	moveq	#3,%d2			| L
	moveq	#32,%d3
4:	move.b	(%a1)+,%d4
5:	move.w	%d3,%d5
	subq.w	#1,%d5
6:	move.b	%d1,(%a0)
	move.b	%d2,256(%a0)
	addq.l	#1,%a0
	dbf	%d5,6b
	addq.b	#1,%d1
	cmp.b	%d4,%d1
	jne	5b
	addq.w	#1,%d2
	lsr.w	#1,%d3
	jne	4b
	lea	0(%a6,%d0.l),%a1	| the region's end
	movea.l	%a1,%a0
	moveq	#60,%d1
7:	move.b	#0x20,(%a0)+
	dbf	%d1,7b
	move.l	8(%a5),%d0
	lea	12(%a5,%d0.l),%a0	| the stream's end
	moveq	#-128,%d7		| no bit left
	move.w	#0x00FF,%d6
	jra	symbol

| The rebuild: the leaves gathered at the bottom in their order with
| their counts halved (rounded up), then each pair from the bottom summed
| into an internal node placed above the last node not counting more.
rebuild:
	moveq	#0,%d1
	moveq	#0,%d2
1:	move.w	0(%a3,%d1.w),%d3
	cmpi.w	#NODES2,%d3
	jcs	2f
	move.w	%d3,0(%a3,%d2.w)
	move.w	0(%a2,%d1.w),%d3
	addq.w	#1,%d3
	lsr.w	#1,%d3
	move.w	%d3,0(%a2,%d2.w)
	addq.w	#2,%d2
2:	addq.w	#2,%d1
	cmpi.w	#NODES2,%d1
	jcs	1b
	moveq	#0,%d1
3:	move.w	0(%a2,%d1.w),%d3
	add.w	2(%a2,%d1.w),%d3
	move.w	%d2,%d4
4:	subq.w	#2,%d4
	cmp.w	0(%a2,%d4.w),%d3
	jcs	4b
	addq.w	#2,%d4
	move.w	%d2,%d5
	jra	6f
5:	move.w	-2(%a2,%d5.w),0(%a2,%d5.w)
	move.w	-2(%a3,%d5.w),0(%a3,%d5.w)
	subq.w	#2,%d5
6:	cmp.w	%d4,%d5
	jhi	5b
	move.w	%d3,0(%a2,%d4.w)
	move.w	%d1,0(%a3,%d4.w)
	addq.w	#4,%d1
	addq.w	#2,%d2
	cmpi.w	#NODES2,%d2
	jcs	3b
| Every node's children point back at it; the root's parent stays 0.
parents:
	moveq	#0,%d1
7:	move.w	0(%a3,%d1.w),%d3
	move.w	%d1,0(%a4,%d3.w)
	cmpi.w	#NODES2,%d3
	jcc	8f
	move.w	%d1,2(%a4,%d3.w)
8:	addq.w	#2,%d1
	cmpi.w	#NODES2,%d1
	jcs	7b
	rts

| The update after the symbol whose leaf entry is d0 (kept): from its
| leaf up to the root, each count one more; a node that now counts more
| than the one above it changes places with the last node counting less.
update:
	cmpi.w	#0x8000,ROOT2(%a2)
	jne	1f
	jbsr	rebuild
1:	move.w	0(%a4,%d0.w),%d1	| k
2:	lea	0(%a2,%d1.w),%a5
	move.w	(%a5)+,%d2
	addq.w	#1,%d2
	cmp.w	(%a5),%d2
	jhi	3f
	move.w	%d2,-(%a5)
	move.w	0(%a4,%d1.w),%d1
	jne	2b
	rts
3:	addq.l	#2,%a5
	cmp.w	(%a5),%d2
	jhi	3b
	move.w	-(%a5),0(%a2,%d1.w)
	move.w	%d2,(%a5)
	move.l	%a5,%d3
	sub.l	%a2,%d3			| l
	move.w	0(%a3,%d1.w),%d4
	move.w	0(%a3,%d3.w),%d5
	move.w	%d5,0(%a3,%d1.w)
	move.w	%d4,0(%a3,%d3.w)
	move.w	%d3,0(%a4,%d4.w)
	cmpi.w	#NODES2,%d4
	jcc	4f
	move.w	%d3,2(%a4,%d4.w)
4:	move.w	%d1,0(%a4,%d5.w)
	cmpi.w	#NODES2,%d5
	jcc	5f
	move.w	%d1,2(%a4,%d5.w)
5:	move.w	0(%a4,%d3.w),%d1
	jne	2b
	rts

| d2 + 1 bits, first bit highest, appended to d1.
getbits:
1:	add.b	%d7,%d7
	jne	2f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
2:	addx.w	%d1,%d1
	dbf	%d2,1b
	rts

pos_rows:
	.byte	1, 4, 12, 24, 48, 64	| the first k of the next code length

| One symbol: the flash (unless the including loader sets LZH_FLASH to
| 0), the walk from the root one bit per node, the update; a literal or a
| match.
	.ifndef	LZH_FLASH
LZH_FLASH = 1
	.endif
	.if	LZH_FLASH
	.org	start + FLASH_AT - 2
symbol:
	ror.w	#1,%d6
flash:
	.if	FLASH_LONG
	move.w	%d6,0xFFFF8240:l
	.else
	move.w	%d6,0x8240:w
	.endif
	.else
symbol:
	.endif
	move.w	ROOT2(%a3),%d0
1:	add.b	%d7,%d7
	jne	2f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
2:	jcc	3f
	addq.w	#2,%d0
3:	move.w	0(%a3,%d0.w),%d0
	cmpi.w	#NODES2,%d0
	jcs	1b
	jbsr	update
	subi.w	#NODES2,%d0
	lsr.w	#1,%d0
	cmpi.w	#256,%d0
	jcc	4f
	move.b	%d0,-(%a1)
	cmpa.l	%a6,%a1
	jhi	symbol
	jra	lzh_done
4:	moveq	#0,%d1
	moveq	#7,%d2
	jbsr	getbits
	lea	POS(%a2),%a5
	adda.w	%d1,%a5
	moveq	#0,%d3
	move.b	(%a5),%d3
	moveq	#0,%d2
	move.b	256(%a5),%d2
	subq.w	#3,%d2
	jbsr	getbits
	andi.w	#63,%d1
	lsl.w	#6,%d3
	or.w	%d3,%d1			| the position
	lea	1(%a1,%d1.w),%a5
	subi.w	#254,%d0		| the length - 1
	ext.l	%d0
	move.l	%a1,%d2
	sub.l	%a6,%d2
	cmp.l	%d2,%d0
	jcc	lzh_bad
5:	move.b	-(%a5),-(%a1)
	dbf	%d0,5b
	cmpa.l	%a6,%a1
	jhi	symbol
lzh_done:
	lea	decoded(%pc),%a5
	jra	1f
lzh_bad:
	lea	bad_format(%pc),%a5
1:
	.if	V40
	.else
	lea	WORK(%sp),%sp
	.endif
	movem.l	(%sp)+,%a3-%a4
	jmp	(%a5)
