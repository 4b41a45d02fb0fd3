| The MarlPack program loader, for GNU as (m68k, 68000): the 628 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last two
| longwords (file offsets 648 and 652) the packer fills in with the BSS
| length of the unpacked program made even and the program's file length.
| Its DATA segment is the container of the whole program file: the magic
| ("VIRU", kept at file offset 238), a reserved longword, the LZ77B stream's
| length, the file's length, the length of the run-length stream that the
| LZ77B stream gives, then the LZ77B stream.
|
| LZ77B: byte-aligned tokens told apart by the top bits of their first byte
| t; a match's distance counts back from the output's end, and 0 to 3
| trailing literals (its low two bits) follow it and go out before it:
|   00..7F t b1        distance t * 4 + (b1 >> 6), ((b1 >> 2) & 15) + 3 bytes
|   80..BF t b1 b2     distance (t & 63) * 256 + b1, (b2 >> 2) + 4 bytes
|   C0..DF t b1 b2 b3  distance (t & 31) * 512 + b1 * 2 + (b2 >> 7),
|                      (b2 & 127) * 64 + (b3 >> 2) + 5 bytes
|   E0..FF t           (t & 31) * 4 + 4 literals, cut at the declared length
| The run-length stream: an escape byte, then bytes that stand for
| themselves, escape 0 for the escape byte, escape c v for c copies of v.
|
| Memory, from the basepage's command line up: the file (its 28-byte header
| ends where this TEXT starts), the run-length stream right behind it (the
| file's BSS may cover it once both stages are done), then free room, then
| the TEXT from `routine` on and the DATA behind it, moved as one block up
| under the stack (512 bytes left to it) before the output can reach them.
| The program is then relocated, its BSS cleared, the basepage filled in,
| and it starts as TOS started this loader: the same stack, with the
| basepage at 4(sp). The 28 bytes of command line under the decoded header
| go on the stack and come back. Every read is held to its stream's end,
| every write to its stage's declared length, every distance to what is
| written.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
| The container must hold its header and the stream it declares and the
| file length the packer wrote; the file with the larger of its BSS and the
| run-length stream behind it must fit under the moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	move.l	20(%a3),%d0		| DATA's length, even for the word moves
	btst	#0,%d0
	jne	bad_format
	moveq	#-20,%d1
	add.l	%d1,%d0			| the stream's room
	jcc	bad_format
	move.l	(%a0),%d1
	cmp.l	magic(%pc),%d1
	jne	bad_format
	movem.l	8(%a0),%d4-%d6		| the stream's, the file's, the run-length stream's lengths
	cmp.l	%d4,%d0
	jcs	bad_format
	cmp.l	file_length(%pc),%d5
	jne	bad_format
	moveq	#28,%d1
	cmp.l	%d1,%d5			| a whole header at least
	jcs	bad_format
	move.l	bss_length(%pc),%d1
	cmp.l	%d6,%d1
	jcc	1f
	move.l	%d6,%d1
1:	add.l	%d5,%d1
	jcs	out_of_memory
	lea	228(%a3),%a1		| where the file's header goes
	add.l	%a1,%d1			| and where its room ends
	jcs	out_of_memory
	MOVE_BLOCK_UP 20, %d0
	jmp	init-routine(%a5)

	.even
routine:
	GETBYTE

| d0 (1 to 128) literals, held to the stream's end and the stage's length.
literals:
	move.l	%a6,%d3
	sub.l	%a0,%d3
	cmp.l	%d0,%d3
	jcs	bad_format
	move.l	%a2,%d3
	sub.l	%a5,%d3
	cmp.l	%d0,%d3
	jcs	bad_format
	subq.w	#1,%d0
1:	move.b	(%a0)+,(%a5)+
	dbf	%d0,1b
	rts

	LOADER_EXITS

| The magic stands where the packer's template says, between routines.
	.org	start + 210
magic:
	.long	0x56495255		| "VIRU", at file offset 238

| The LZ77B stage writes the run-length stream from a4 (behind the file)
| to a2; a0 reads the stream up to a6.
init:
	lea	container+20(%pc),%a0	| the stream, moved
	lea	0(%a0,%d4.l),%a6	| and its end
	lea	0(%a1,%d5.l),%a4	| the run-length stream's start
	lea	0(%a4,%d6.l),%a2	| and its end
	movea.l	%a4,%a5
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes

token:
	cmpa.l	%a2,%a5
	jcc	lz77b_done
	jbsr	getbyte
	move.l	%d0,%d2			| t
	cmpi.b	#0xE0,%d0
	jcs	match
	moveq	#31,%d1			| a literal block, cut at the length
	and.l	%d1,%d0
	addq.l	#1,%d0
	lsl.l	#2,%d0
	move.l	%a2,%d1
	sub.l	%a5,%d1
	cmp.l	%d0,%d1
	jcc	1f
	move.l	%d1,%d0
1:	jbsr	literals
	jra	token

| The distance into d2, the length into d1, the byte that ends in the
| trailing literal count into d4.
match:
	jbsr	getbyte			| b1
	tst.b	%d2
	jmi	1f
	move.l	%d0,%d4			| Symbol 0
	lsl.l	#2,%d2
	move.l	%d0,%d1
	lsr.l	#6,%d1
	add.l	%d1,%d2
	lsr.l	#2,%d0
	moveq	#15,%d1
	and.l	%d0,%d1
	addq.l	#3,%d1
	jra	copy
1:	cmpi.b	#0xC0,%d2
	jcc	2f
	moveq	#63,%d1			| Symbol 1
	and.l	%d1,%d2
	lsl.l	#8,%d2
	add.l	%d0,%d2
	jbsr	getbyte			| b2
	move.l	%d0,%d4
	move.l	%d0,%d1
	lsr.l	#2,%d1
	addq.l	#4,%d1
	jra	copy
2:	moveq	#31,%d1			| Symbol 2
	and.l	%d1,%d2
	lsl.l	#8,%d2
	add.l	%d0,%d2
	jbsr	getbyte			| b2
	add.b	%d0,%d0			| its top bit into X
	addx.l	%d2,%d2
	move.l	%d0,%d1
	lsl.l	#5,%d1
	jbsr	getbyte			| b3
	move.l	%d0,%d4
	lsr.l	#2,%d0
	add.l	%d0,%d1
	addq.l	#5,%d1

| The trailing literals, which must fit; then d1 bytes from d2 back (1 at
| least, inside what is written), cut at the length.
copy:
	moveq	#3,%d0
	and.l	%d4,%d0
	jeq	1f
	jbsr	literals
1:	tst.l	%d2
	jeq	bad_format
	move.l	%a5,%d0
	sub.l	%a4,%d0
	cmp.l	%d0,%d2
	jhi	bad_format
	move.l	%a2,%d0
	sub.l	%a5,%d0
	cmp.l	%d1,%d0
	jcc	2f
	move.l	%d0,%d1
2:	movea.l	%a5,%a1
	suba.l	%d2,%a1
	subq.w	#1,%d1
	jcs	token			| the trailing literals ended the stage
3:	move.b	(%a1)+,(%a5)+
	dbf	%d1,3b
	jra	token

| The run-length stage reads a4 to a2 and writes the file from 228(a3) up
| to a4; a run is cut at the file's end.
lz77b_done:
	lea	228(%a3),%a1
	movea.l	%a4,%a0
	movea.l	%a2,%a6
	jbsr	getbyte
	move.l	%d0,%d3			| the escape byte
rle:
	cmpa.l	%a4,%a1
	jcc	decoded
	jbsr	getbyte
	cmp.b	%d3,%d0
	jne	1f
	jbsr	getbyte			| the count
	move.l	%d0,%d1
	move.l	%d3,%d0
	tst.l	%d1
	jeq	1f			| escape, 0: the escape byte
	jbsr	getbyte			| the value
	move.l	%a4,%d2
	sub.l	%a1,%d2
	cmp.l	%d1,%d2
	jcc	2f
	move.l	%d2,%d1
2:	subq.w	#1,%d1
3:	move.b	%d0,(%a1)+
	dbf	%d1,3b
	jra	rle
1:	move.b	%d0,(%a1)+
	jra	rle

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

| The rest is room: the two patch slots are the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 620
bss_length:
	.long	0
file_length:
	.long	0
container:
