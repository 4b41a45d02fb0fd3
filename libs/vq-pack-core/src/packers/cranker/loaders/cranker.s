| The Cranker program loader, for GNU as (m68k, 68000): the 622 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last two
| longwords (file offsets 642 and 646) the packer fills in with the BSS
| length of the unpacked program made even and the program's file length.
| Its DATA segment is the container of the whole program file: the magic
| ("CRNK", or "CRAN", kept at file offsets 248 and 256), the unpacked
| length, the stream length, then the stream, which the data segment's end
| bounds.
|
| The stream: LZO1X tokens, one byte t each, read in one of three states
| that say what a t below 16 is: S0 (after a match without trailing
| literals, and at the start) a literal run, S1 (after a run of 4 or more)
| a 3-byte match from 2049 to 3072 back, S2 (after 1 to 3 literals) a
| 2-byte match up to 1024 back. From 16 on t is a match in any state:
|   64..255  (t >> 5) + 1 bytes from ((t >> 2) & 7) + 8 * b + 1 back
|   32..63   length t & 31 (0: extended) + 2, then b0 b1: distance
|            (b0 >> 2) + 64 * b1 + 1
|   16..31   length t & 7 (0: extended) + 2, then b0 b1: o = (b0 >> 2)
|            + 64 * b1, 0 with bit 3 of t clear is the end, else the
|            distance is o + 16384, 16384 more with bit 3 set
| A match's last field (t, or b0) ends in its trailing literal count. An
| extended count is 255 for each zero byte, then the first one that is not
| zero. A first byte of 18 or more is a run of t - 17 literals.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them. The 28
| bytes of command line under the decoded header go on the stack and come
| back. Every read is held to the data segment's end, every write to the
| declared length, every distance to what is written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
| The container must hold its header, declare the file length the packer
| wrote, and the file with its BSS must fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	moveq	#-12,%d0
	add.l	20(%a3),%d0		| DATA's length - 12: the stream's room
	jcc	bad_format
	move.l	(%a0)+,%d1
	cmp.l	magic(%pc),%d1
	jeq	1f
	cmp.l	magic_alt(%pc),%d1
	jne	bad_format
1:	move.l	(%a0)+,%d5		| the file's length
	cmp.l	file_length(%pc),%d5
	jne	bad_format
	move.l	%d0,%d6
	lea	228(%a3),%a1		| where the file's header goes
	move.l	bss_length(%pc),%d1
	add.l	%d5,%d1
	jcs	out_of_memory
	add.l	%a1,%d1
	jcs	out_of_memory
	MOVE_BLOCK_UP 4, %d0
	jmp	init-routine(%a5)

	.even
routine:
	GETBYTE

| d1 (1 or more) literals, held to the stream's and the output's ends.
literals:
	move.l	%a6,%d0
	sub.l	%a0,%d0
	cmp.l	%d1,%d0
	jcs	bad_format
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jcs	bad_format
	subq.l	#1,%d1
1:	move.b	(%a0)+,(%a1)+
	subq.l	#1,%d1
	jcc	1b
	rts

| An extended count: d1 (the field's largest value) + 255 for every zero
| byte + the first byte that is not zero. Every zero is a byte of the
| stream, so the count cannot wrap before the stream ends.
extended:
	jbsr	getbyte
	jne	1f
	addi.l	#255,%d1
	jra	extended
1:	add.l	%d0,%d1
	rts

| The two distance bytes b0 b1 of the long forms: (b0 >> 2) + 64 * b1 in
| d2, b0 (whose low bits count the trailing literals) in d4.
distance14:
	jbsr	getbyte
	move.l	%d0,%d4
	move.l	%d0,%d2
	lsr.l	#2,%d2
	jbsr	getbyte
	lsl.l	#6,%d0
	add.l	%d0,%d2
	rts

	LOADER_EXITS

| S1 and S2: the short matches, 3 bytes from 2049 on or 2 bytes from 1 on.
short_match:
	move.l	%d0,%d4
	move.l	%d0,%d2
	lsr.l	#2,%d2
	jbsr	getbyte
	lsl.l	#2,%d0
	add.l	%d0,%d2
	addq.l	#1,%d2
	moveq	#2,%d1
	cmpi.b	#1,%d7
	jne	copy
	addi.l	#2048,%d2		| S1: 3 bytes from 2049 on
	moveq	#3,%d1
	jra	copy

| The magics stand where the packer's template says, between routines.
	.org	start + 220
magic:
	.long	0x43524E4B		| "CRNK", at file offset 248
	.org	start + 228
magic_alt:
	.long	0x4352414E		| "CRAN", at file offset 256

init:
	STREAM_START
	moveq	#0,%d7			| S0
	jbsr	getbyte
	cmpi.w	#18,%d0
	jcs	token
	moveq	#-17,%d1
	add.l	%d0,%d1			| a first run of 1 to 238
	moveq	#2,%d7			| S2
	moveq	#4,%d0
	cmp.l	%d0,%d1
	jcs	1f
	moveq	#1,%d7			| S1
1:	jbsr	literals

next:
	jbsr	getbyte
token:
	cmpi.w	#16,%d0
	jcc	long_forms
	tst.b	%d7
	jne	short_match
	move.l	%d0,%d1			| S0: a run of t + 3 literals
	jne	1f
	moveq	#15,%d1
	jbsr	extended
1:	addq.l	#3,%d1
	jbsr	literals
	moveq	#1,%d7
	jra	next

long_forms:
	cmpi.w	#64,%d0
	jcs	middle
	move.l	%d0,%d4
	move.l	%d0,%d1
	lsr.l	#5,%d1
	addq.l	#1,%d1
	move.l	%d0,%d2
	lsr.l	#2,%d2
	andi.l	#7,%d2
	jbsr	getbyte
	lsl.l	#3,%d0
	add.l	%d0,%d2
	addq.l	#1,%d2
	jra	copy

middle:
	cmpi.w	#32,%d0
	jcs	far
	moveq	#31,%d1
	and.l	%d0,%d1
	jne	1f
	moveq	#31,%d1
	jbsr	extended
1:	addq.l	#2,%d1
	jbsr	distance14
	addq.l	#1,%d2
	jra	copy

far:
	move.l	%d0,%d3
	moveq	#7,%d1
	and.l	%d0,%d1
	jne	1f
	moveq	#7,%d1
	jbsr	extended
1:	addq.l	#2,%d1
	jbsr	distance14
	btst	#3,%d3
	jne	2f
	tst.l	%d2
	jeq	ended
	jra	3f
2:	addi.l	#16384,%d2
3:	addi.l	#16384,%d2

| d1 bytes from d2 back, inside what is written and the declared length;
| then the trailing literals of d4.
copy:
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d0,%d2
	jhi	bad_format
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jcs	bad_format
	movea.l	%a1,%a5
	suba.l	%d2,%a5
	subq.l	#1,%d1
1:	move.b	(%a5)+,(%a1)+
	subq.l	#1,%d1
	jcc	1b
	moveq	#0,%d7			| S0
	moveq	#3,%d1
	and.l	%d4,%d1
	jeq	next
	moveq	#2,%d7			| S2
	jbsr	literals
	jra	next

| The end marker must come with the whole file written.
ended:
	cmpa.l	%a2,%a1
	jne	bad_format

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
	.include "../../loader_common/start_program.i"

| The rest is room: the two patch slots are the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 614
bss_length:
	.long	0
file_length:
	.long	0
container:
