| The ICE decoder: the member a5 ("Ice!", its length, the unpacked
| length, the stream) is read from its last byte down and its output
| written from the region's end a1 down. A literal run (flag 1 and a
| count) is followed by a match unless the output is complete; a match
| of offset -1 repeats the byte written last. The flash writes the bit
| byte once per literal run.
decode:
	move.l	8(%a5),%d0
	jeq	decoded
	lea	0(%a6,%d0.l),%a1
	move.l	4(%a5),%d0
	lea	-1(%a5,%d0.l),%a0
	move.b	(%a0),%d7		| the final bit byte, its marker kept
pass:
	bsr.w	getbit			| a word always: the flash keeps its place
	jcc	2f
flash:
	move.w	%d7,0x8240:w
	lea	ice_counts(%pc),%a2
	jbsr	count
1:	move.b	-(%a0),-(%a1)
	dbf	%d3,1b
	cmpa.l	%a6,%a1
	jls	decoded
2:	jbsr	length
	jbsr	offset
	tst.w	%d5
	jpl	3f
	moveq	#1,%d5			| the run: distance 1
	jra	4f
3:	add.w	%d4,%d5
4:	lea	0(%a1,%d5.w),%a2
	subq.w	#1,%d4
5:	move.b	-(%a2),-(%a1)
	dbf	%d4,5b
	cmpa.l	%a6,%a1
	jhi	pass
	jra	decoded
ice_counts:
	.word	1, 1, 3,  1, 4, 3,  2, 7, 7,  7, 14, 255,  14, 269, -1
