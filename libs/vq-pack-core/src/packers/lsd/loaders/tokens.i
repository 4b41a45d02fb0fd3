| The token loop of an LSD stream, read from its end down: literal runs and
| matches, each copied down from the output's end (a1) to its start (a2).
| MegaPacker's stream is the same but for distances one bit wider: its
| loader sets WIDER to 1, the LSD loader to 0. `bits` (d2 + 1 bits into d0)
| and the exits are the including loader's.
token:
	cmpa.l	%a2,%a1
	jls	start_program
	moveq	#0,%d0
	moveq	#1,%d2
	bsr.s	bits
	btst	#1,%d0
	bne.s	three
	moveq	#7+WIDER,%d2		| 01: a pair, 8-bit distance (9 wider)
	moveq	#1,%d3
	tst.b	%d0
	bne.s	match
	moveq	#2,%d2			| 00: 1 to 8 literals
	bra.s	run
three:
	moveq	#0,%d2
	bsr.s	bits
	cmpi.b	#6,%d0
	bcc.s	eight
	move.w	%d0,%d2			| 100 and 101: 3 or 4 bytes, 9 or 10 bits
	addq.w	#4+WIDER,%d2		| (10 or 11 wider)
	move.w	%d0,%d3
	subq.w	#2,%d3
	bra.s	match
eight:
	move.b	%d0,%d4
	moveq	#7,%d2
	moveq	#0,%d0
	bsr.s	bits
	move.w	%d0,%d3
	btst	#0,%d4
	beq.s	long_match
	addq.w	#8,%d3			| 111: 9 to 264 literals
	bra.s	literal
long_match:
	moveq	#11+WIDER,%d2		| 110: 1 to 256 bytes, 12-bit distance (13 wider)
match:
	moveq	#0,%d0
	bsr.s	bits
	tst.l	%d0
	beq.s	bad_format
copy:
	cmpa.l	%a2,%a1
	bls.s	bad_format
	subq.l	#1,%a1
	move.b	0(%a1,%d0.l),(%a1)
	dbf	%d3,copy
	bra.s	token
run:
	moveq	#0,%d0
	bsr.s	bits
	move.w	%d0,%d3
literal:
	cmpa.l	%a2,%a1
	bls.s	bad_format
	moveq	#7,%d2
	bsr.s	bits
	move.b	%d0,-(%a1)
	dbf	%d3,literal
	bra.s	token
