| The LZ4 program loader, for GNU as (m68k, 68000): the 358 bytes of TEXT
| that the packer puts behind a 28-byte GEMDOS header. Its last two
| longwords (file offsets 378 and 382) the packer fills in with the
| unpacked program's BSS, rounded up to even, and the unpacked file's
| length. Its DATA segment is the "LZ41" container of the whole program
| file: the magic, the unpacked length, the packed length, then the
| sequences.
|
| A sequence: a token whose high nibble counts the literals and whose low
| nibble is the match's length - 4, each nibble 15 extended by bytes while
| they are 255; the literals; then a little-endian offset (0 ends the
| decoding) and the match. The last sequence has literals only, so the
| output's end is tested after the literals and after each match.

	.include "../../loader_common/forward.i"

	.text
start:
	FORWARD_ENTRY file_len, bss_len

| The copied routine starts 84 bytes into the code.
	.org	start + 84
routine:
	lea	-28(%a1),%a1		| where the file's header goes
	movea.l	%a1,%a2
	cmpi.l	#0x4C5A3431,(%a4)+	| "LZ41"
	bne.s	start_program
	move.l	(%a4)+,%d0		| the file's length
	beq.s	start_program
	cmp.l	file_len(%pc),%d0
	bhi.s	bad_format
	adda.l	%d0,%a2			| the output's end
	lea	4(%a4),%a0		| the sequences, past the packed length
sequence:
	cmpa.l	%a2,%a1
	bcc.s	start_program
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	move.w	%d0,%d3			| the match's nibble
	lsr.w	#4,%d0
	bsr.s	extend
	bra.s	2f
1:	move.b	(%a0)+,(%a1)+
2:	subq.l	#1,%d0
	bcc.s	1b
	cmpa.l	%a2,%a1
	bcc.s	start_program
	moveq	#0,%d1
	move.b	1(%a0),%d1
	lsl.w	#8,%d1
	move.b	(%a0),%d1
	addq.l	#2,%a0
	tst.w	%d1
	beq.s	start_program
	movea.l	%a1,%a5
	suba.l	%d1,%a5
	moveq	#15,%d0
	and.w	%d3,%d0
	bsr.s	extend
	addq.l	#3,%d0			| the length - 1
3:	move.b	(%a5)+,(%a1)+
	subq.l	#1,%d0
	bcc.s	3b
	bra.s	sequence

	FORWARD_EXITS

| A nibble of 15 in d0 takes the bytes that follow, up to one below 255.
extend:
	cmpi.w	#15,%d0
	bne.s	2f
1:	moveq	#0,%d1
	move.b	(%a0)+,%d1
	add.l	%d1,%d0
	not.b	%d1
	beq.s	1b
2:	rts

	FORWARD_START

| The rest is room: the two parameters sit in the code's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 350
bss_len:
	.long	0
file_len:
	.long	0
routine_end:
