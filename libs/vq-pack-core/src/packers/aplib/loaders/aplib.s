| The aPLib program loader, for GNU as (m68k, 68000): the 510 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last
| longword (file offset 534) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "AP01" container of the whole program file: the
| magic, the unpacked length, the stream length, then the stream.
|
| The stream: the first byte as it is, then tokens whose control bits come
| from tag bytes, most significant bit first, a new tag byte taken from the
| stream whenever the last one is used up:
|   0, a byte                 a literal
|   10, gamma 2, gamma n      after a literal: n bytes from the last offset
|   10, gamma g, byte, gamma n  a match: offset (g - 3) * 256 + byte after
|                             a literal, (g - 2) * 256 + byte after a
|                             match; n plus 2 below offset 128, plus 1
|                             from 1280, plus 2 from 32000
|   110, byte b               0: the end; else offset b / 2, 2 + b mod 2
|   111, 4 bits d             0: a zero byte; else one byte d back
| A gamma code: after an implied leading 1, pairs of a value bit and a
| go-on bit.

	.include "../../loader_common/rebuild.i"

	.text
start:
	LOADER_ENTRY
	movea.l	16(%a3),%a6		| DATA: the container
	move.l	20(%a3),%d6
	cmpi.l	#0x41503031,(%a6)	| "AP01"
	bne.w	bad_format
	move.l	4(%a6),%d7		| the unpacked file's length
| The footprint covers the file and its BSS: it must fit under what the
| loader keeps at the top of the TPA, before anything is moved.
	move.l	footprint(%pc),%d0
	lea	-28(%a2,%d0.l),%a0
	movea.l	4(%a3),%a1
	lea	-1024-(routine_end-routine)(%a1),%a1
	cmpa.l	%a1,%a0
	bhi.w	out_of_memory
	moveq	#0,%d5			| no work area
	LOADER_LAYOUT

	.even
routine:
	LOADER_ROUTINE_HEAD
	movea.l	v_payload(%a5),%a0
	lea	12(%a0),%a0		| the stream
	movea.l	%a1,%a4			| the output's start
	movea.l	%a1,%a2
	adda.l	v_len(%a5),%a2		| and its end
	moveq	#-128,%d7		| no tag bits left
	move.b	(%a0)+,(%a1)+
| Every token writes at least one byte, so the file's length ends the loop.
literal_done:
	moveq	#0,%d4			| last-was-match clear
token:
	cmpa.l	%a2,%a1
	bcc.w	finish
	bsr.s	getbit
	bcs.s	1f
	move.b	(%a0)+,(%a1)+		| 0: a literal
	bra.s	literal_done
1:	bsr.s	getbit
	bcc.s	gamma_match
	bsr.s	getbit
	bcc.s	short_match
	moveq	#16,%d0			| 111: four bits behind a stop bit
2:	bsr.s	getbit
	addx.b	%d0,%d0
	bcc.s	2b
	neg.l	%d0
	beq.s	3f			| a zero byte
	move.b	0(%a1,%d0.l),%d0
3:	move.b	%d0,(%a1)+
	bra.s	literal_done

| The next control bit in C and X. The tag byte is shifted through d7 with
| a 1 behind its bits: the byte is used up when only that 1 is left.
getbit:
	add.b	%d7,%d7
	bne.s	1f
	move.b	(%a0)+,%d7
	addx.b	%d7,%d7
1:	rts

short_match:
	moveq	#0,%d3
	move.b	(%a0)+,%d3
	beq.s	bad			| the end token, early
	moveq	#1,%d1
	lsr.b	#1,%d3			| the offset
	addx.l	%d1,%d1			| 2 + the low bit
	bra.s	match

| The high part of the offset: gamma - 3 after a literal, gamma - 2 after a
| match; -1 is the repeat of the last offset.
gamma_match:
	bsr.s	gamma
	subq.l	#3,%d1
	add.l	%d4,%d1
	bmi.s	repeat
	lsl.l	#8,%d1
	move.b	(%a0)+,%d1
	move.l	%d1,%d3			| the new last offset
	bsr.s	gamma
| The length's band, by the offset's low word: the one offset of 65536
| reads as 0 there and takes the 2 that it is owed either way.
	cmpi.w	#32000,%d3
	bcs.s	2f
	addq.l	#1,%d1
2:	cmpi.w	#1280,%d3
	bcs.s	3f
	addq.l	#1,%d1
3:	cmpi.w	#128,%d3
	bcc.s	match
	addq.l	#2,%d1
	bra.s	match
repeat:
	bsr.s	gamma
match:
	bsr.s	copy
	moveq	#1,%d4			| last-was-match set
	bra.s	token

| A gamma code into d1; more than 32 bits is neither length nor offset.
gamma:
	moveq	#1,%d1
1:	bsr.s	getbit
	addx.l	%d1,%d1
	bcs.s	bad
	bsr.s	getbit
	bcs.s	1b
	rts

| d1 bytes from d3 bytes back: the offset inside what is written, the
| bytes within what is left.
copy:
	move.l	%a1,%d2
	sub.l	%a4,%d2
	cmp.l	%d2,%d3
	bhi.s	bad
	move.l	%a2,%d2
	sub.l	%a1,%d2
	cmp.l	%d2,%d1
	bhi.s	bad
	movea.l	%a1,%a3
	suba.l	%d3,%a3
	bra.s	2f
1:	move.b	(%a3)+,(%a1)+
2:	subq.l	#1,%d1
	bcc.s	1b
	rts

bad:
	bra.w	bad_format

	LOADER_FINISH
	.even
routine_end:

	FOOTPRINT_SLOT 506
text_end:
