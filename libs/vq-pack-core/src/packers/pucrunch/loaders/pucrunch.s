| The PUcrunch program loader, for GNU as (m68k, 68000): 380 bytes of code
| (the builder puts the 28-byte header in front) whose last longword, at
| file offset 404, the packer fills in with the load footprint of the
| unpacked program: its file length plus its BSS rounded up to even. Its
| DATA segment is the "PUC!" container of the whole program file: the
| magic, the unpacked length, the stream's length, the run byte, the flags
| (bit 0: runs of the run byte are coded), two zero bytes, then the stream.
|
| The stream interleaves bit bytes, read from bit 7 down and taken only
| when a bit is needed, with the literal bytes:
|   0, a byte            a literal; with runs coded, the run byte is
|                        followed by a gamma n: the run byte n times
|   1, gamma l, gamma o  l + 1 bytes from o back
| A gamma is z 0 bits (30 at most), a 1, then z bits below it.
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). Every
| read is held to the stream's end, every write to the file's length and
| every offset to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE 0x50554321	| "PUC!"

	.even
routine:
	LOADER_EXITS

	GETBIT

| A gamma into d1 (d0 counts its zeros).
gamma:
	moveq	#0,%d0
1:	jbsr	getbit
	jcs	2f
	addq.w	#1,%d0
	cmpi.w	#31,%d0
	jcc	bad_format		| a 31st zero
	jra	1b
2:	moveq	#1,%d1
	jra	4f
3:	jbsr	getbit
	addx.l	%d1,%d1
4:	dbf	%d0,3b
	rts

| d5 the run byte, d6 not 0 when runs are coded.
init:
	CHECKED_STREAM_START 16
	move.b	container+12(%pc),%d5
	moveq	#1,%d6
	and.b	container+13(%pc),%d6
	moveq	#-128,%d7		| no bit byte yet

token:
	cmpa.l	%a2,%a1
	jcc	decoded
	jbsr	getbit
	jcs	match
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d0
	tst.b	%d6
	jeq	1f
	cmp.b	%d5,%d0
	jeq	run
1:	move.b	%d0,(%a1)+		| a literal
	jra	token
run:
	jbsr	gamma
1:	move.b	%d5,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	subq.l	#1,%d1
	jne	1b
	jra	token

| d4 + 1 bytes (the gamma l) from the offset in d1 (MATCH_COPY).
match:
	jbsr	gamma
	move.l	%d1,%d4
	jbsr	gamma
	MATCH_COPY

decoded:
	.include "../../loader_common/compact_start.i"

| The rest is room.
	FOOTPRINT_SLOT 376
text_end:
container:
