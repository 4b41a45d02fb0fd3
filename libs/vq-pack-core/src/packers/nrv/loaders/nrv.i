| The NRV program loaders, for GNU as (m68k, 68000): the code of a GEMDOS
| program (the builder puts the 28-byte header in front) whose last
| longword the packer fills in with the load footprint of the unpacked
| program: its file length plus its BSS rounded up to even. Its DATA
| segment is the NRV block of the whole program file: the magic, the
| unpacked length, the block's length, then the stream. The including file
| sets VARIANT (0 NRV2B, 1 NRV2D, 2 NRV2E), MAGIC and FOOTPRINT_AT.
|
| The stream interleaves bit bytes, read from bit 7 down and taken only
| when a bit is needed, with the data bytes its tokens take:
|   0                  a literal byte
|   1, gamma g, length g = 2: the last offset again; else a byte b, and
|                      the offset (g - 3) * 256 + b + 1 becomes the last
|                      one (it starts at 1)
| A gamma starts at 1; each step takes a bit below, then a bit that says
| whether another step follows. The length, one more for an offset above
| 3328:
|   NRV2B  two bits f: f + 1 when not 0; else gamma h, h + 3
|   NRV2D  1: 2; 01: 3; 00, gamma h: h + 2
|   NRV2E  1: 2; 01: 3; 001: 4; 000, gamma h: h + 3
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). Every
| read is held to the block's end, every write to the file's length and
| every offset to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE MAGIC

	.even
routine:
	LOADER_EXITS

	GETBIT

| A gamma code into d1.
gamma:
	moveq	#1,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	jbsr	getbit
	jcs	1b
	rts

init:
	BLOCK_STREAM_START 12
	moveq	#-128,%d7		| no bit byte yet
	moveq	#1,%d3			| the last offset

	FLAG_TOKEN match

| The offset into d3, then d4 + 1 bytes from it (MATCH_COPY).
match:
	jbsr	gamma
	subq.l	#3,%d1
	jcs	1f			| 2: the last offset
	lsl.l	#8,%d1
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d1
	addq.l	#1,%d1
	move.l	%d1,%d3
1:
	.if	VARIANT == 0
	moveq	#0,%d4
	jbsr	getbit
	addx.l	%d4,%d4
	jbsr	getbit
	addx.l	%d4,%d4
	tst.l	%d4
	jne	2f			| f + 1 bytes
	jbsr	gamma
	move.l	%d1,%d4
	addq.l	#2,%d4			| h + 3
	.else
	moveq	#1,%d4
	jbsr	getbit
	jcs	2f			| 2 bytes
	moveq	#2,%d4
	jbsr	getbit
	jcs	2f			| 3
	.if	VARIANT == 2
	moveq	#3,%d4
	jbsr	getbit
	jcs	2f			| 4
	jbsr	gamma
	move.l	%d1,%d4
	addq.l	#2,%d4			| h + 3
	.else
	jbsr	gamma
	move.l	%d1,%d4
	addq.l	#1,%d4			| h + 2
	.endif
	.endif
2:	cmpi.l	#0xD00,%d3
	jls	3f
	addq.l	#1,%d4			| a far offset: one byte more
3:	move.l	%d3,%d1
	MATCH_COPY

decoded:
	.include "../../loader_common/compact_start.i"

| The rest is room.
	FOOTPRINT_SLOT FOOTPRINT_AT
text_end:
container:
