| The routines of the bit-coded decoders (V2 and ICE), as macros: each
| loader lays them out in the order that puts its flash instruction where
| the packer patches it.

| The bit reader of the backward streams: the bit byte in d7 keeps a 1
| behind its data bits; when only that 1 is left, the byte below the read
| position a0 is taken, the 1 entering behind it. The bit is in C and X.
	.macro	R_GETBIT
getbit:
	add.b	%d7,%d7
	jne	1f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts
	.endm

| d2 + 1 bits, most significant first, into d1.
	.macro	R_GETBITS
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.w	%d1,%d1
	dbf	%d2,1b
	rts
	.endm

| A literal count: after the flag 1, a 0 means one literal; else rows of
| (width - 1, count - 1 at value 0, the value that goes on to the next row)
| from the table at a2. Into d3: the count - 1.
	.macro	R_COUNT
count:
	moveq	#0,%d3
	jbsr	getbit
	jcc	2f
1:	move.w	(%a2)+,%d2
	jbsr	getbits
	move.w	(%a2)+,%d3
	add.w	%d1,%d3
	cmp.w	(%a2)+,%d1
	jeq	1b
2:	rts
	.endm

| A match length into d4: 0 is 2, 10 is 3, 110 + 1 bit 4 + v, 1110 + 2
| bits 6 + v, 1111 + 10 bits 10 + v.
	.macro	R_LENGTH
length:
	moveq	#2,%d4
	jbsr	getbit
	jcc	2f
	moveq	#3,%d4
	jbsr	getbit
	jcc	2f
	moveq	#0,%d2
	moveq	#4,%d4
	jbsr	getbit
	jcc	1f
	moveq	#1,%d2
	moveq	#6,%d4
	jbsr	getbit
	jcc	1f
	moveq	#9,%d2
	moveq	#10,%d4
1:	jbsr	getbits
	add.w	%d1,%d4
2:	rts
	.endm

| The offset after a length d4 into d5: for 2, 0 + 6 bits or 1 + 9 bits;
| for more, 0 + 8 bits, 10 + 5 bits or 11 + 12 bits; each added to its
| base (OFS2S, OFS2L, OFS8, OFS5, OFS12, set by the loader).
	.macro	R_OFFSET
offset:
	cmpi.w	#2,%d4
	jne	3f
	jbsr	getbit
	jcs	1f
	moveq	#5,%d2
	moveq	#OFS2S,%d5
	jra	5f
1:	moveq	#8,%d2
	moveq	#OFS2L,%d5
	jra	5f
3:	jbsr	getbit
	jcs	4f
	moveq	#7,%d2
	moveq	#OFS8,%d5
	jra	5f
4:	jbsr	getbit
	jcs	6f
	moveq	#4,%d2
	moveq	#OFS5,%d5
	jra	5f
6:	moveq	#11,%d2
	move.w	#OFS12,%d5
5:	jbsr	getbits
	add.w	%d1,%d5
	rts
	.endm
