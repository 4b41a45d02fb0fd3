| The Q-Pac 3 program loader, for GNU as (m68k, 68000): 412 bytes of code
| (the builder puts the 28-byte header in front) whose last two longwords,
| at file offsets 432 and 436, the packer fills in with the unpacked
| program's BSS length made even and its file length. Its DATA segment is
| the "QP3!" container of the whole program file: the magic, the unpacked
| length, the stream's length, a reserved longword, then the stream.
|
| The stream is bits only, each byte's from bit 7 down, a field's first
| bit its highest:
|   0, 8 bits            a literal
|   1, a distance, a length: the distance 0 and 7 bits v, or 1 and 12 bits
|                        v, is v + 1; the length 00 2, 01 3, 10 4, 11 and
|                        4 bits m below 15: 5 + m, 11 1111 and 8 bits x:
|                        20 + x
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). Every
| read is held to the stream's end, every write to the file's length and
| every distance to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_LENGTHS_MOVE 0x51503321	| "QP3!"

	.even
routine:
	LOADER_EXITS

	GETBIT

| d2 + 1 bits into d1, the first one highest.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	dbf	%d2,1b
	rts

init:
	CHECKED_STREAM_START 16
	moveq	#-128,%d7		| no bit byte yet

token:
	cmpa.l	%a2,%a1
	jcc	decoded
	jbsr	getbit
	jcs	match
	moveq	#7,%d2
	jbsr	getbits
	move.b	%d1,(%a1)+		| a literal
	jra	token

| The distance into d3, then d4 + 1 bytes from it (MATCH_COPY).
match:
	moveq	#6,%d2
	jbsr	getbit
	jcc	1f
	moveq	#11,%d2
1:	jbsr	getbits
	addq.l	#1,%d1
	move.l	%d1,%d3
	moveq	#1,%d2
	jbsr	getbits
	move.l	%d1,%d4
	addq.l	#1,%d4			| 2, 3 or 4 bytes
	cmpi.w	#4,%d4
	jne	2f
	moveq	#3,%d2
	jbsr	getbits
	add.l	%d1,%d4			| 5 + m
	cmpi.w	#15,%d1
	jne	2f
	moveq	#7,%d2
	jbsr	getbits
	add.l	%d1,%d4			| 20 + x
2:	move.l	%d3,%d1
	MATCH_COPY

decoded:
	.include "../../loader_common/compact_start.i"

| The rest is room: the two parameters are the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 404
bss_length:
	.long	0
file_length:
	.long	0
text_end:
container:
