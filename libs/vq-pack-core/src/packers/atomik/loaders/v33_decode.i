| The Atomik 3.3 stream decoder, shared by every 3.3 program loader. The
| including source sets `staged` (the file is decoded above the stream, in
| place, rather than from a stream moved away from it) and `checked` (1:
| the bits may not run below the stream; 2: nor may a literal run), and
| defines `stream_fault` and `memory_fault`, `decoded` (reached once the
| stream is used up) and, for a staged loader, d6: the end of the zero
| bytes above the file's end, the highest byte a match may read. Registers: a0 the stream read backwards,
| a1 the file written backwards, a4 the file's start, a5 the stream's
| start, a6 `getbits`, d7 the bit byte, d5 U.

| The rest of the length code: up to 6 more ones, then 4, 8 or 14 bits.
long_match:
	moveq	#3,%d3
	moveq	#5,%d2
1:	jbsr	getbit
	jcc	2f
	addq.w	#1,%d3
	dbf	%d2,1b
	moveq	#3,%d2
	jsr	(%a6)
	jne	3f
	moveq	#7,%d2
	jsr	(%a6)
	jne	4f
	moveq	#13,%d2
	jsr	(%a6)
	addi.w	#255,%d1
4:	addq.w	#8,%d1
	addq.w	#7,%d1
3:	addq.w	#8,%d1
	move.l	%d1,%d3
2:	moveq	#2,%d2
	jsr	(%a6)
	moveq	#4,%d2
	add.w	%d1,%d2
	moveq	#-32,%d4
	subq.w	#2,%d1
	jcs	offset
	addq.w	#1,%d2
	moveq	#-80,%d4
	add.w	%d4,%d4
| d2 + 1 offset bits above the class base 2^(d2+1) + d4; then d3 bytes,
| each from the offset + 1 above.
offset:
	move.w	%d2,%d0
	jsr	(%a6)
	addq.w	#1,%d0
	bset	%d0,%d1
	add.l	%d4,%d1
	lea	1(%a1,%d1.l),%a2
	.if	staged
	cmpa.l	%d6,%a2
	jhi	stream_fault
	.endif
	jbsr	room
1:	move.b	-(%a2),-(%a1)
	subq.l	#1,%d3
	jne	1b

token:
	moveq	#0,%d3
	moveq	#11,%d2
1:	jbsr	getbit
	jcc	run
	addq.w	#1,%d3
	dbf	%d2,1b
	moveq	#7,%d2
	jsr	(%a6)
	jne	2f
	moveq	#18,%d2
	jsr	(%a6)
2:	add.l	%d1,%d3
	subq.l	#1,%d3			| 11 + the bits read
run:
	tst.w	%d3
	jeq	end_test
	cmpi.w	#32768,%d3
	jhi	end_test
	jbsr	room
	.if	checked > 1
| The run must lie in the stream.
	move.l	%a0,%d0
	sub.l	%a5,%d0
	cmp.l	%d3,%d0
	jcs	stream_fault
	.endif
1:	move.b	-(%a0),-(%a1)
	subq.l	#1,%d3
	jne	1b
end_test:
	cmpa.l	%a5,%a0
	.if	checked
	jcs	stream_fault		| the bits ran below the stream
	.endif
	jne	1f
	cmpi.b	#0x80,%d7
	jeq	decoded
1:	jbsr	getbit
	jcs	long_match
	moveq	#2,%d2
	jsr	(%a6)
	subq.w	#5,%d1
	jcc	one_byte
| A 2-byte match, short class s: s + 5 bits.
	moveq	#9,%d2
	add.w	%d1,%d2
	moveq	#-32,%d4
	moveq	#2,%d3
	jra	offset

one_byte:
	moveq	#1,%d3
	jbsr	room
	move.w	%d1,%d3
	moveq	#1,%d2
	jsr	(%a6)
	subq.w	#1,%d3
	jcs	2f
	jeq	1f
	move.b	constants(%pc,%d1.w),-(%a1)
	jra	token
1:	addq.w	#4,%d1
2:	move.b	0(%a1,%d1.w),-(%a1)
	jra	token
constants:
	.byte	0x60,0x20,0x10,0x08

| d3 bytes must fit in front of a1.
room:
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d3,%d0
	jcs	stream_fault
	.if	staged
| and must not reach the stream bytes not read yet.
	move.l	%a1,%d0
	sub.l	%d3,%d0
	cmp.l	%a0,%d0
	jcs	memory_fault
	.endif
	rts

| The next bit in C and X; the refill leaves X as the add set it.
getbit:
	add.b	%d7,%d7
	jne	1f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

| d2 + 1 bits into d1, the first one highest; Z tells whether they are 0.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	dbf	%d2,1b
	tst.l	%d1
	rts
