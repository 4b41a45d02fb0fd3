| The decoder of the streams whose bits come from each byte's bottom up,
| with a match's length naming the width of its offset (the MCA Packer and
| Multi-Pak program loaders, for GNU as, m68k, 68000), after the loader's
| own test of its container's magic: a4 at the container's unpacked length,
| a1 = a2 where the file's header goes. A field's first bit is its lowest:
|   0, 8 bits                    a literal
|   1 0, 8 bits v                2 bytes from v + 1 back
|   1 1 0, 9 bits v              3 bytes from v + 1 back
|   1 1 1 0, 10 bits v           4 bytes from v + 1 back
|   1 1 1 1, 8 bits m, 12 bits v m + 5 bytes from v + 1 back
| The output's end is tested between tokens only: the packer's last match
| ends there, and the slack above the output takes any longer one. Ends at
| `start_program` (loader_common/forward.i); the exits lie inside, in
| reach of FORWARD_MOVE.
	.macro	CLASS_TOKENS
	move.l	(%a4)+,%d0		| the file's length
	beq.s	start_program
	cmp.l	footprint(%pc),%d0
	bhi.s	bad_format
	adda.l	%d0,%a2			| the output's end
	movea.l	%a4,%a0			| the stream
	moveq	#1,%d7			| no bits left
token:
	cmpa.l	%a2,%a1
	bcc.s	start_program
	bsr.s	getbit
	bcs.s	match
	moveq	#8,%d1
	bsr.s	getbits
	move.b	%d0,(%a1)+
	bra.s	token

| Each further 1 of the tag makes the copy a byte longer and its offset a
| bit wider, up to the long form with a length of its own.
match:
	moveq	#2,%d3			| the length
	moveq	#8,%d1			| the offset's bits
1:	bsr.s	getbit
	bcc.s	2f
	addq.w	#1,%d1
	addq.w	#1,%d3
	cmpi.w	#5,%d3
	bne.s	1b
	moveq	#8,%d1
	bsr.s	getbits
	move.w	%d0,%d3
	addq.w	#5,%d3
	moveq	#12,%d1
2:	bsr.s	getbits
	addq.l	#1,%d0
	movea.l	%a1,%a5
	suba.l	%d0,%a5
	subq.w	#1,%d3
3:	move.b	(%a5)+,(%a1)+
	dbf	%d3,3b
	bra.s	token

	FORWARD_EXITS

| The next bit in C. The byte is shifted through d7 with a 1 above its bits:
| the byte is used up when only that 1 is left.
getbit:
	lsr.w	#1,%d7
	bne.s	1f
	move.b	(%a0)+,%d7
	bset	#8,%d7
	lsr.w	#1,%d7
1:	rts

| d1 bits into d0, the first one lowest.
getbits:
	moveq	#0,%d0
	moveq	#0,%d2
1:	bsr.s	getbit
	bcc.s	2f
	bset	%d2,%d0
2:	addq.w	#1,%d2
	cmp.w	%d1,%d2
	bne.s	1b
	rts
	.endm
