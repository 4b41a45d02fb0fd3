| The 4-Packer program loader, for GNU as (m68k, 68000): a 296-byte GEMDOS
| program whose last two longwords (file offsets 288 and 292) the packer
| fills in with the unpacked program's BSS length made even and the
| program's file length. Its DATA segment is the "4PAK" container of the
| whole program file: the magic, the unpacked length, then the stream.
|
| The stream: a byte t, then
|   0x00        the end
|   0x01-0x7F   t literal bytes
|   0x80-0xFF   a byte b: (t & 0x1F) + 3 bytes from 1024 - v back, where
|               v = ((t >> 5) & 3) * 256 + b
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them. The 28
| bytes of command line under the decoded header go on the stack and come
| back. Every write is held to the file's length and every distance to
| what is written; a read passes the data segment's end by one byte at
| most, and the token it reads there fails.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The container must declare the file length the packer wrote, and the
| file with its BSS must fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_LENGTHS_MOVE

	.even
routine:
	LOADER_EXITS

init:
	BLOCK_STREAM_START 8

| A literal run copies from the stream, a match from 1 to 1024 back; both
| are held to the file's length, and no read passes the stream's end by
| more than the byte of a token. The end token may only follow the file.
token:
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	jeq	bad_format
	jmi	match
	movea.l	%a0,%a5
	adda.l	%d0,%a0
	cmpa.l	%a6,%a0
	jhi	bad_format
	jra	copy
| 0xFC00 + v in a word is minus the distance.
match:
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	%d0,%d1
	ext.w	%d1
	lsl.w	#3,%d1
	move.b	(%a0)+,%d1
	lea	0(%a1,%d1.w),%a5
	cmpa.l	%a4,%a5
	jcs	bad_format
	andi.w	#0x1F,%d0
	addq.w	#3,%d0
copy:
	move.l	%a2,%d1
	sub.l	%a1,%d1
	cmp.l	%d0,%d1
	jcs	bad_format
	subq.w	#1,%d0
1:	move.b	(%a5)+,(%a1)+
	dbf	%d0,1b
	cmpa.l	%a2,%a1
	jcs	token

	.include "../../loader_common/compact_start.i"

| The rest is room: the two patch slots are the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 260
bss_length:
	.long	0
file_length:
	.long	0
text_end:
container:
