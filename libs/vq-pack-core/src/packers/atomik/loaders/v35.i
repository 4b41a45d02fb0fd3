| The Atomik 3.5 program loader, for GNU as (m68k, 68000), shared by the
| plain and picture loaders of every layout. The including source sets
| `header` (1: the image carries its own 28-byte GEMDOS header, every field
| zero but the magic and the absolute flag; 0: the text alone), `picture`
| and `flush`, and ends with the text the loader prints, then the label
| `banner_end`. Behind the loader lie U and P, the P payload bytes, and
| whatever the layout puts after them (a pad byte, a relocation table).
|
| The payload is an "ATM5" stream without its 12-byte header; a plain
| member also leaves out the stream's last byte, its zero picture count. It
| is read from its last byte towards its first and the file is written
| from its last byte towards its first, so that the file's 28-byte header
| ends where this TEXT starts. Bits come from a bit byte with a 1 behind
| them; a new byte is taken only when that 1 is all that is left, and the
| stream's bytes come from the same position. The stream is a run of
| chunks, each with its header: a flag and the nibble g the odd-nibble
| table leaves out, a flag and the 16-byte short-literal table, the length
| threshold X, and the chunk's length K. Symbols:
|   0, a byte: a literal
|   1, the length code n (k zeros and a 1 for k <= X; X + 1 zeros and 4,
|     8 or 14 more bits), then
|     n = 0: 1 and 4 bits, a short literal (the table's entry, or the byte
|       written last less a signed nibble); 0, a 2-bit class, an offset:
|       a 2-byte match
|     n > 0: a 3-bit class and an offset, a match of n + 2 bytes
| An offset of a class of b bits is its base and b bits, or with the
| odd-nibble flag its base, b - 4 high bits and a coded low nibble. A match
| may read up to 16,223 bytes above the file's end: those bytes are
| cleared first. The decoder and the stream run from a copy moved up under
| the stack before the output can reach them; the 28 bytes of command line
| under the decoded header go on the stack and come back. A picture file
| ends with one 4-byte offset per picture body; the bodies, stored one
| 4-bit value per pixel, go back to four bitplanes before the program
| starts.

lookahead	= 16384
| The chunk state, on the stack under the saved command line.
f1		= 0		| odd-nibble offsets
f2		= 1		| short literals from the table
nib_g		= 2		| the nibble the odd table leaves out
pictures	= 3		| the picture count
odd_table	= 4		| 7 odd nibbles
byte_table	= 12		| 16 bytes
state		= 28

	.text
image:
	.if	header
	.word	0x601A
	.long	0,0,0,0,0,0
	.word	0xFFFF
	.endif
start:
	movea.l	4(%sp),%a3		| basepage
| The text ends at the loader's end: the high byte of U behind it, zero
| for any file that fits in memory, ends the string.
	pea	banner(%pc)
	move.w	#9,-(%sp)
	trap	#1			| Cconws
	addq.l	#6,%sp
	movem.l	228(%a3),%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-(%sp)	| the command line's last 28 bytes
	lea	-state(%sp),%sp
| The routine and the stream, up to the end of TEXT, go under the stack.
	movea.l	8(%a3),%a2
	adda.l	12(%a3),%a2
	lea	routine(%pc),%a0
	lea	-16(%sp),%a6
1:	move.w	-(%a2),-(%a6)
	cmpa.l	%a0,%a2
	jhi	1b
	jmp	(%a6)

	.even
routine:
| The stream must lie in the moved block, and the file and the cleared
| bytes above it below it. (The stack lies at the top of the TPA, far above
| TEXT: the block always moves up.)
	lea	banner_end(%pc),%a0
	move.l	(%a0)+,%d5		| U
	move.l	(%a0)+,%d6		| P
	movea.l	%a0,%a5			| the stream
	move.l	%sp,%d0
	sub.l	%a0,%d0
	cmp.l	%d6,%d0
	jcs	bad_format
	adda.l	%d6,%a0			| and its end
	lea	228(%a3),%a4		| the file
	lea	routine-lookahead(%pc),%a2
	move.l	%a2,%d0
	sub.l	%a4,%d0
	jcs	out_of_memory
	cmp.l	%d5,%d0
	jcs	out_of_memory
	lea	0(%a4,%d5.l),%a1	| and its end
	movea.l	%a1,%a2
	move.w	#lookahead-1,%d0
1:	clr.b	(%a2)+
	dbf	%d0,1b
	.if	picture
	move.b	-(%a0),pictures(%sp)
	.endif
	move.b	-(%a0),%d7		| the first bit byte
	lea	getbits(%pc),%a6

| A chunk header; the tables keep their contents when their flag is 0.
chunk:
	jbsr	getbit
	scs	f1(%sp)
	jcc	2f
	move.b	-(%a0),%d0
	move.b	%d0,nib_g(%sp)
| The first seven odd nibbles other than g.
	lea	odd_table(%sp),%a2
	moveq	#7,%d2
	moveq	#1,%d1
1:	cmp.b	%d1,%d0
	jeq	3f
	move.b	%d1,(%a2)+
	subq.w	#1,%d2
	jeq	2f
3:	addq.w	#2,%d1
	jra	1b
2:	jbsr	getbit
	scs	f2(%sp)
	jcc	2f
	lea	byte_table(%sp),%a2
	moveq	#15,%d2
1:	move.b	-(%a0),(%a2)+
	dbf	%d2,1b
2:	moveq	#0,%d4
	move.b	-(%a0),%d4		| X
	moveq	#0,%d0
	move.b	-(%a0),%d0
	lsl.w	#8,%d0
	move.b	-(%a0),%d0		| K
	move.l	%a1,%d6
	sub.l	%d0,%d6			| where the chunk ends

| A chunk ends only when the output reaches its end exactly (a chunk
| longer than the room left never does, and fails for want of room); the
| stream ends only between chunks.
symbol:
	cmpa.l	%d6,%a1
	jeq	chunk_end
	jbsr	getbit
	jcs	code
	moveq	#1,%d3
	jbsr	room
	move.b	-(%a0),-(%a1)
	jra	symbol
chunk_end:
	cmpa.l	%a5,%a0
	jhi	chunk
	jeq	decoded
bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| d3 bytes must fit in front of a1.
room:
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d3,%d0
	jcs	bad_format
	rts

| The next bit in C and X; the refill leaves X as the add set it.
getbit:
	add.b	%d7,%d7
	jne	1f
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

| d2 + 1 bits into d1, the first one highest; Z tells whether they are 0.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	dbf	%d2,1b
	tst.w	%d1
	rts

code:
	moveq	#0,%d3
1:	jbsr	getbit
	jcs	length
	addq.w	#1,%d3
	cmp.w	%d4,%d3
	jls	1b
	moveq	#3,%d2
	jsr	(%a6)
	jne	3f
	moveq	#7,%d2
	jsr	(%a6)
	jne	4f
	moveq	#13,%d2
	jsr	(%a6)
	addi.w	#255,%d1
4:	addi.w	#15,%d1
3:	move.w	%d4,%d3
	add.w	%d1,%d3
length:
	tst.w	%d3
	jne	long_class
	jbsr	getbit
	jcc	pair
	moveq	#3,%d2
	jsr	(%a6)			| v
	moveq	#1,%d3
	jbsr	room
	tst.b	f2(%sp)
	jeq	1f
	move.b	byte_table(%sp,%d1.w),-(%a1)
	jra	symbol
1:	lsl.b	#4,%d1
	asr.b	#4,%d1
	move.b	(%a1),%d0
	sub.b	%d1,%d0
	move.b	%d0,-(%a1)
	jra	symbol

pair:
	moveq	#1,%d2
	jra	1f
long_class:
	moveq	#2,%d2
1:	jsr	(%a6)			| the class
	addq.w	#2,%d3			| the match length
	moveq	#0,%d2
	move.b	class_bits(%pc,%d1.w),%d2
	add.w	%d1,%d1
	move.w	class_base(%pc,%d1.w),%d0
	tst.b	f1(%sp)
	jne	odd_offset
	subq.w	#1,%d2
	jsr	(%a6)
	jra	copy
class_bits:
	.byte	5,6,8,9,10,11,12,13
class_base:
	.word	0,32,96,352,864,1888,3936,8032
| The high bits, then the low nibble: 3 bits z, an odd nibble for z < 7;
| else 0 for g, or 1 and 3 bits for an even nibble.
odd_offset:
	subq.w	#5,%d2
	jsr	(%a6)
	lsl.w	#4,%d1
	add.w	%d1,%d0
	moveq	#2,%d2
	jsr	(%a6)
	cmpi.w	#7,%d1
	jeq	1f
	move.b	odd_table(%sp,%d1.w),%d1
	jra	copy
1:	jbsr	getbit
	jcs	2f
	moveq	#0,%d1
	move.b	nib_g(%sp),%d1
	jra	copy
2:	moveq	#2,%d2
	jsr	(%a6)
	add.w	%d1,%d1
| d3 bytes, each from the offset + 1 above.
copy:
	add.w	%d0,%d1
	lea	1(%a1,%d1.w),%a2
	jbsr	room
1:	move.b	-(%a2),-(%a1)
	subq.w	#1,%d3
	jne	1b
	jra	symbol

| A stream that leaves the front of the file alone leaves it zero, which
| no program starts with.
decoded:
	cmpa.l	%a4,%a1
	jne	bad_format
	.if	picture
| The offsets below U, each of a 32,000-byte body inside the file, which
| is U less them and must hold them all; a picture file has at least one.
	moveq	#0,%d0
	move.b	pictures(%sp),%d0
	jne	1f
9:	jra	bad_format
1:	move.l	%d0,%d1
	mulu.w	#32004,%d1
	cmp.l	%d1,%d5
	jcs	9b
	lea	0(%a4,%d5.l),%a2
	lsl.w	#2,%d0
	movea.l	%d5,%a0
	suba.w	%d0,%a0			| the file's length
	lea	-32000(%a0),%a0		| the last offset a body may have
picture_entry:
	move.l	-(%a2),%d0
	cmp.l	%a0,%d0
	jhi	9b
	btst	#0,%d0
	jne	9b
	lea	0(%a4,%d0.l),%a1
	lea	32000(%a1),%a5
| Each group of 16 pixels: its 64 bits, highest first, go in turn to the
| four planes, which turn round once per bit.
group:
	movem.l	(%a1),%d0-%d1
	moveq	#63,%d2
1:	add.l	%d1,%d1
	addx.l	%d0,%d0
	addx.w	%d3,%d3
	exg	%d3,%d4
	exg	%d4,%d5
	exg	%d5,%d6
	dbf	%d2,1b
	movem.w	%d3-%d6,(%a1)
	addq.l	#8,%a1
	cmpa.l	%a5,%a1
	jcs	group
	subq.b	#1,pictures(%sp)
	jne	picture_entry
restored:
	.endif

	.if	flush
| A 68020 or 68030 keeps the loader's own code in its instruction cache,
| where the program now lies: both caches are cleared (and a 68040's
| pushed) before the program starts.
	pea	caches(%pc)
	move.w	#38,-(%sp)
	trap	#14			| Supexec
	addq.l	#6,%sp
	.endif
	lea	state(%sp),%sp

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below `routine`.
	.include "../../loader_common/start_program.i"

	.if	flush
| In supervisor mode: the cookie jar's "_CPU" tells the processor.
caches:
	move.l	0x5A0.w,%d0
	jeq	9f
	movea.l	%d0,%a0
1:	move.l	(%a0)+,%d0
	jeq	9f
	cmpi.l	#0x5F435055,%d0
	jeq	2f
	addq.l	#4,%a0
	jra	1b
2:	move.l	(%a0),%d0
	cmpi.l	#20,%d0
	jcs	9f
	cmpi.l	#40,%d0
	jcc	3f
	.word	0x4E7A,0x0002		| movec cacr,d0
	ori.w	#0x0808,%d0		| clear both caches
	.word	0x4E7B,0x0002		| movec d0,cacr
	rts
3:	.word	0xF4F8			| cpusha bc
9:	rts
	.endif

banner:
