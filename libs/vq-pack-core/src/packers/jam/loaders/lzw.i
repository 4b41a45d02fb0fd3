| The LZW decoder: the member a5 ("LZW!", the unpacked length, its
| length, the stream) is read from its end down and its output written
| from the region's end a1 down, in groups of a flag byte and eight items
| (its bits from bit 0: 1 a literal byte, 0 a match of two bytes: the
| lower one's high nibble and the higher one the ring position P, its low
| nibble the length - 3). d5 counts the bytes written from 4077 on; a
| match copies from (d5 - P) mod 4096 above the write position, a source
| at or past the region's end giving a space. The flash writes the two
| bytes of every match as a word.
decode:
	move.l	4(%a5),%d0
	jeq	decoded
	lea	0(%a6,%d0.l),%a1
	move.l	%a1,%d6			| the region's end
	move.l	8(%a5),%d0
	lea	0(%a5,%d0.l),%a0
	move.w	#4077,%d5
group:
	move.b	-(%a0),%d7
	moveq	#7,%d3
item:
	lsr.b	#1,%d7
	jcc	1f
	move.b	-(%a0),-(%a1)		| a literal
	addq.w	#1,%d5
	jra	4f
1:	move.b	-(%a0),%d1
	move.b	-(%a0),%d2
	moveq	#15,%d4
	and.b	%d2,%d4
	addq.w	#2,%d4			| the length - 1
	lsl.w	#8,%d2
	move.b	%d1,%d2			| the two bytes, the lower one high
	move.w	%d2,%d1
	lsr.w	#4,%d1
	move.b	%d2,%d1			| P
flash:
	move.w	%d2,0x8240:w
	move.w	%d5,%d0
	sub.w	%d1,%d0
	andi.w	#4095,%d0
	lea	0(%a1,%d0.w),%a2
2:	moveq	#0x20,%d0
	cmpa.l	%d6,%a2
	jcc	3f
	move.b	(%a2),%d0
3:	move.b	%d0,-(%a1)
	subq.l	#1,%a2
	addq.w	#1,%d5
	cmpa.l	%a6,%a1
	jls	decoded
	dbf	%d4,2b
4:	cmpa.l	%a6,%a1
	jls	decoded
	dbf	%d3,item
	jra	group
