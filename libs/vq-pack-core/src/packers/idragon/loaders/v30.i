| What the two Ivory Dragon 3.0 loaders share, for GNU as (m68k, 68000): the
| field decoders and the unpacking loop of the stream, and the message
| block's lines. Each loader places them at its own offsets (the areas the
| packer rewrites are named by AT in the loader).

| The fields: d1 (1 to 13) bits in d2, the first one highest; a distance
| code and a length code in d2, through their class tables.
	.macro	IDRAGON_FIELDS
getbits:
	moveq	#0,%d2
	subq.w	#1,%d1
1:	bsr.s	getbit
	addx.l	%d2,%d2
	dbf	%d1,1b
	rts

| A distance code in d2.
distance:
	moveq	#2,%d1
	bsr.s	getbits
	move.w	%d2,%d4
	moveq	#0,%d1
	move.b	offset_bits(%pc,%d4.w),%d1
	bsr.s	getbits
	add.w	%d4,%d4
	add.w	offset_base(%pc,%d4.w),%d2
	rts
offset_bits:
	.byte	8, 10, 12, 13
offset_base:
	.word	0, 256, 1280, 5376

| A length code in d2.
length:
	moveq	#2,%d1
	bsr.s	getbits
	move.w	%d2,%d4
	move.w	%d2,%d1
	add.w	%d1,%d1
	addq.w	#2,%d1
	bsr.s	getbits
	add.w	%d4,%d4
	add.w	length_base(%pc,%d4.w),%d2
	rts
length_base:
	.word	0, 3, 18, 81
	.endm

| The unpacking loop's head: the flash area, the output's start ends the
| loop at `decoded`, and a 0 reads a literal's 8 bits into d2 (the loader
| stores it next).
	.macro	IDRAGON_LOOP_HEAD
loop:
	nop				| the flash
	nop
	nop
	nop
	nop
	nop
	nop
	cmpa.l	%a4,%a1
	jls	decoded
	jbsr	getbit
	jcs	1f
	moveq	#8,%d1			| 0: a literal
	jbsr	getbits
	.endm

| The rest of a token: the copies and the run of literals.
	.macro	IDRAGON_LOOP_TAIL
	jra	loop
1:	jbsr	getbit
	jcs	3f
	jbsr	getbit
	jcs	2f
	moveq	#4,%d1			| 1 0 0: one byte
	jbsr	getbits
	addq.l	#1,%d2
	moveq	#1,%d3
	jra	copy
2:	moveq	#3,%d1			| 1 0 1
	jbsr	getbits
	move.l	%d2,%d3
	jne	2f
	moveq	#9,%d1			| two bytes
	jbsr	getbits
	moveq	#2,%d3
	jra	copy
2:	addq.l	#2,%d3			| z + 2 bytes
	jbsr	distance
	jra	copy
3:	jbsr	getbit
	jcs	4f
	jbsr	length			| 1 1 0: a long copy
	moveq	#10,%d3
	add.l	%d2,%d3
	jbsr	distance
	jra	copy
4:	jbsr	length			| 1 1 1: a run
	moveq	#7,%d3
	add.l	%d2,%d3
	jra	run
	.endm

| The message block's lines of spaces, between the screen's colour and
| cursor codes.
	.macro	IDRAGON_MESSAGE_LINES
block:
	.byte	0x1B, 0x62, 0x01, 0x1B, 0x48
	.fill	40, 1, 0x20
	.byte	0x0A, 0x0D, 0x0A, 0x0D
	.fill	40, 1, 0x20
	.byte	0x0A, 0x0D, 0x0A, 0x0D
	.fill	40, 1, 0x20
	.byte	0x0A, 0x0D
	.fill	40, 1, 0x20
	.byte	0x0A, 0x0D
	.endm
