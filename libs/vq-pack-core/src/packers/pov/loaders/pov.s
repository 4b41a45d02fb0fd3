| The POV Packer program loader, for GNU as (m68k, 68000): a 352-byte
| GEMDOS program whose last longword (file offset 348) the packer fills in
| with the load footprint of the unpacked program: its file length plus its
| BSS rounded up to even. Its DATA segment is the "POV1" block of the whole
| program file: the magic, the unpacked length, then groups of a control
| byte and up to eight tokens, one for each of its bits from bit 7 down:
|   0          a literal byte
|   1, 00 v c  the byte v, c + 1 times
|   1, t g     t not 0: (t & 15) + 2 bytes from (t >> 4) * 256 + g + 1
|              back; when t & 15 is 15, a byte x follows and the length
|              is 17 + x
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). The 28
| bytes of command line under the decoded header go on the stack and come
| back. Every write is held to the file's length and every distance to
| what is written; a token starts only below the block's end, and the
| bytes it reads past it are the block's own.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The block must be this packer's, the footprint must cover the declared
| file, and the file with its BSS must fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE 0x504F5631	| "POV1"

	.even
routine:
	LOADER_EXITS

init:
	BLOCK_STREAM_START 8
group:
	moveq	#7,%d5
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d6		| the control byte
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	cmpa.l	%a6,%a0
	jcc	bad_format
	add.b	%d6,%d6
	jcs	special
	move.b	(%a0)+,(%a1)+		| a literal
token_done:
	dbf	%d5,token
	jra	group

special:
	moveq	#0,%d0
	move.b	(%a0)+,%d0		| t
	jne	match
	move.b	(%a0)+,%d1		| a run: the byte
	move.b	(%a0)+,%d0		| and its count - 1
1:	move.b	%d1,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d0,1b
	jra	token_done

| d3 counts the copy's bytes less one.
match:
	moveq	#15,%d3
	and.b	%d0,%d3
	lsr.b	#4,%d0
	lsl.w	#8,%d0
	move.b	(%a0)+,%d0
	addq.w	#1,%d0			| the distance
	cmpi.b	#15,%d3
	jne	1f
	moveq	#15,%d3
	add.b	(%a0)+,%d3		| 17 + x bytes
	jcc	1f
	addi.w	#256,%d3
1:	addq.w	#1,%d3
	movea.l	%a1,%a5
	suba.l	%d0,%a5
	cmpa.l	%a4,%a5
	jcs	bad_format		| before the output's start
2:	move.b	(%a5)+,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d3,2b
	jra	token_done

decoded:
	.include "../../loader_common/compact_start.i"

	FOOTPRINT_SLOT 320
text_end:
container:
