| The next bit in C and X, most significant first. The byte is shifted
| through d7 with a 1 behind its bits: it is used up when only that 1 is
| left. Past the stream's end the bytes read as 0.
getbit:
	add.b	%d7,%d7
	jne	1f
	cmpa.l	%a6,%a0			| (X stays as the add left it)
	jcc	2f
	move.b	(%a0)+,%d7
2:	addx.b	%d7,%d7
1:	rts

| A field of d0 (1 or more) bits into d1, first bit most significant.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	subq.w	#1,%d0
	jne	1b
	rts
