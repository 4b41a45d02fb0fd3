| The picture trailer of an Atomik 3.3 program, once the file is decoded
| from a4 on (U bytes, d5): the bodies it lists go back to bitplanes. The
| including source defines `stream_fault`; d0-d7 and a0-a2/a5 are used.
| The count word, then the entries below it, each the offset of a 32,000-
| byte body that must lie in the file; the file is the image less them.
	btst	#0,%d5
	jne	stream_fault
	lea	0(%a4,%d5.l),%a2
	moveq	#0,%d0
	move.w	-(%a2),%d0
	jeq	restored
	lsl.l	#2,%d0
	movea.l	%a2,%a0
	suba.l	%d0,%a0			| the file's end
	move.l	%a0,%d7
	sub.l	%a4,%d7
	subi.l	#32000,%d7		| the last offset a body may have
	jcs	stream_fault
picture_entry:
	cmpa.l	%a0,%a2
	jls	restored
	move.l	-(%a2),%d0
	cmp.l	%d7,%d0
	jhi	stream_fault
	btst	#0,%d0
	jne	stream_fault
	lea	0(%a4,%d0.l),%a1
	lea	32000(%a1),%a5
| Each group of 16 pixels: its 64 bits, highest first, go in turn to the
| four planes, which turn round once per bit.
group:
	movem.l	(%a1),%d0-%d1
	moveq	#63,%d2
1:	add.l	%d1,%d1
	addx.l	%d0,%d0
	addx.w	%d3,%d3
	exg	%d3,%d4
	exg	%d4,%d5
	exg	%d5,%d6
	dbf	%d2,1b
	movem.w	%d3-%d6,(%a1)
	addq.l	#8,%a1
	cmpa.l	%a5,%a1
	jcs	group
	jra	picture_entry
restored:
