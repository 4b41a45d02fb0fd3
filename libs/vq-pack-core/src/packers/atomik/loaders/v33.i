| The Atomik 3.3 program loader, for GNU as (m68k, 68000), shared by the
| plain and the picture image; the including source sets `picture` and
| ends with the text the loader prints, `banner` to `banner_end`. The image
| carries its own 28-byte GEMDOS header; the packer writes the TEXT length.
| Behind the image lie U and P, then the P stream bytes, a zero pad byte
| when P is odd, and the empty relocation table.
|
| The stream is read from its last byte towards its first and the file is
| written from its last byte towards its first, so that its 28-byte header
| ends where this TEXT starts. Bits come from a bit byte with a 1 behind
| them; a new byte is taken only when that 1 is all that is left. Codes:
|   literal run count: 0; k ones and a 0 (k = 1..11); 12 ones and v (8
|     bits) for 11 + v; 12 ones, 8 zeros, h (3) and l (16) for 11 + h:l
|   then, unless the stream is used up, a token:
|   0, s (3 bits): s < 5 a 2-byte match, short offset class s; s = 5, 6 one
|     byte from 1-4 or 5-8 bytes above; s = 7 one of four constant bytes
|   1, the rest of the length code, the long offset class and its bits
| A match may read up to 16,223 bytes above the file's end: those bytes
| are cleared first. The decoder, its tables and the stream run from a copy
| moved up under the stack before the output can reach them; the 28 bytes
| of command line under the decoded header go on the stack and come back.
|
| Not stored yet: assembled, the code comes out about 80 bytes longer than
| the 568-byte plain image allows (and about 115 over the 638-byte picture
| image), so no entry source includes it and `atomik_v33_loader_image`
| still answers that the loaders are not available. An entry source sets
| `picture`, includes this file and ends with the printed text:
|   picture = 0
|   	.include "v33.i"
|   	.ascii	"Atomik 3.3"
|   banner_end:

stack		= 512
lookahead	= 16384

	.text
image:
	.word	0x601A
	.if	picture
	.long	0x2EC
	.else
	.long	0
	.endif
	.long	0,0,0,0,0
	.word	0
| Every Atomik 3.3 program begins by asking XBIOS for the screen; the
| answer is not needed here.
start:
	move.w	#2,-(%sp)
	trap	#14			| Physbase
	pea	banner(%pc)
	pea	(banner_end-banner).w
	move.l	#0x400001,-(%sp)
	trap	#1			| Fwrite(1, ...) to the console
	lea	14(%sp),%sp
	movea.l	4(%sp),%a3		| basepage
| U and P must be non-zero and the stream must lie inside TEXT; the file,
| the cleared bytes above it and the moved block must fit under the stack.
	lea	banner_end(%pc),%a0
	movem.l	(%a0)+,%d5-%d6		| U and P
	tst.l	%d5
	jeq	bad_format
	move.l	12(%a3),%d0
	subi.l	#banner_end+8-start,%d0
	jcs	bad_format
	subq.l	#1,%d6
	cmp.l	%d6,%d0
	jls	bad_format
	addq.l	#1,%d6
	lea	routine(%pc),%a4
	lea	1(%a0,%d6.l),%a2
	move.l	%a2,%d0
	bclr	#0,%d0
	movea.l	%d0,%a2			| the block's end, even
	lea	-stack(%sp),%a6		| and its new end
	move.l	%a6,%d0
	sub.l	%a2,%d0
	jcs	out_of_memory		| the block only moves up
	add.l	%a4,%d0			| its new start
	move.l	#228+lookahead,%d1
	add.l	%a3,%d1
	add.l	%d5,%d1
	jcs	out_of_memory
	cmp.l	%d1,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a6)
	cmpa.l	%a4,%a2
	jhi	1b
	jmp	init-routine(%a6)

	.even
routine:
| The next bit in C and X; the refill leaves X as the add set it.
getbit:
	add.b	%d7,%d7
	jne	1f
	cmpa.l	%a5,%a0
	jls	bad_format
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

init:
	movem.l	228(%a3),%d0-%d4/%a2/%a6
	movem.l	%d0-%d4/%a2/%a6,-(%sp)	| the command line's last 28 bytes
	lea	banner_end+8(%pc),%a5	| the moved stream
	lea	0(%a5,%d6.l),%a0	| and its end
	lea	228(%a3),%a4		| the file's start
	lea	0(%a4,%d5.l),%a1	| and its end
	movea.l	%a1,%a2
	move.w	#lookahead-1,%d0
1:	clr.b	(%a2)+
	dbf	%d0,1b
	lea	getbits(%pc),%a6
	move.b	-(%a0),%d7
	jra	token

| L (d4) bytes from offset d1 above: each written byte comes from o + 1 up.
copy:
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d4,%d0
	jcs	bad_format
	lea	1(%a1,%d1.l),%a2
1:	move.b	-(%a2),-(%a1)
	subq.l	#1,%d4
	jne	1b

token:
	moveq	#0,%d1
	moveq	#11,%d2
1:	jbsr	getbit
	jcc	run
	addq.w	#1,%d1
	dbf	%d2,1b
	moveq	#7,%d2
	jsr	(%a6)
	moveq	#11,%d0
	add.l	%d0,%d1
	cmp.w	%d0,%d1
	jne	run
| The widest count: a low word of 0 or above 32,768 copies nothing.
	moveq	#18,%d2
	jsr	(%a6)
	add.l	%d0,%d1
	tst.w	%d1
	jeq	end_test
	cmpi.w	#32768,%d1
	jhi	end_test
run:
	tst.l	%d1
	jeq	end_test
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d1,%d0
	jcs	bad_format
	move.l	%a0,%d0
	sub.l	%a5,%d0
	cmp.l	%d1,%d0
	jcs	bad_format
1:	move.b	-(%a0),-(%a1)
	subq.l	#1,%d1
	jne	1b
end_test:
	cmpa.l	%a5,%a0
	jne	1f
	cmpi.b	#0x80,%d7
	jeq	unpacked
1:	jbsr	getbit
	jcs	long_match
	moveq	#2,%d2
	jsr	(%a6)
	cmpi.w	#5,%d1
	jcc	one_byte
| A 2-byte match: class s has s + 5 bits above the base 2^(s+5) - 32.
	move.w	%d1,%d3
	moveq	#4,%d2
	add.w	%d1,%d2
	jsr	(%a6)
	addq.w	#5,%d3
	moveq	#-32,%d0
	bset	%d3,%d0
	add.l	%d0,%d1
	moveq	#2,%d4
	jra	copy

one_byte:
	cmpa.l	%a4,%a1
	jeq	bad_format
	move.w	%d1,%d3
	moveq	#1,%d2
	jsr	(%a6)
	subq.w	#6,%d3
	jcs	2f
	jeq	1f
	move.b	constants(%pc,%d1.w),-(%a1)
	jra	token
1:	addq.w	#4,%d1
2:	move.b	0(%a1,%d1.w),-(%a1)
	jra	token
constants:
	.byte	0x60,0x20,0x10,0x08
long_bits:				| bits of each long offset class, less one
	.byte	4,5,7,8,9,10,11,12
long_base:
	.word	0,32,96,352,864,1888,3936,8032

long_match:
	moveq	#1,%d4
1:	jbsr	getbit
	jcc	3f
	addq.w	#1,%d4
	cmpi.w	#7,%d4
	jne	1b
	moveq	#3,%d2
	jsr	(%a6)
	moveq	#6,%d4
	tst.l	%d1
	jne	2f
	moveq	#7,%d2
	jsr	(%a6)
	moveq	#21,%d4
	tst.l	%d1
	jne	2f
	moveq	#13,%d2
	jsr	(%a6)
	move.w	#276,%d4
2:	add.l	%d1,%d4
3:	addq.l	#2,%d4
	moveq	#2,%d2
	jsr	(%a6)
	move.b	long_bits(%pc,%d1.w),%d2
	add.w	%d1,%d1
	move.w	long_base(%pc,%d1.w),%d3
	jsr	(%a6)
	add.l	%d3,%d1
	jra	copy

| d2 + 1 bits into d1, the first one highest.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.l	%d1,%d1
	dbf	%d2,1b
	rts

unpacked:
	.if	picture
| The picture bodies listed in the trailer go back from one 4-bit value per
| pixel to four bitplanes; the trailer itself lies behind the file.
	btst	#0,%d5
	jne	bad_format
	lea	0(%a4,%d5.l),%a6
	moveq	#0,%d6
	move.w	-(%a6),%d6		| N
	jeq	decoded
	lsl.l	#2,%d6
	move.l	%a6,%d0
	sub.l	%a4,%d0
	sub.l	%d6,%d0			| D, the file's length
	jcs	bad_format
	movea.l	%d0,%a5
	lea	0(%a4,%d0.l),%a0	| the last entry
picture_entry:
	move.l	-(%a6),%d0
	btst	#0,%d0
	jne	bad_format
	move.l	%d0,%d1
	addi.l	#32000,%d1
	cmp.l	%a5,%d1
	jhi	bad_format
	lea	0(%a4,%d0.l),%a2
	lea	32000(%a2),%a1
| Each group of 16 pixels: its 64 bits, highest first, go in turn to the
| four planes, which turn round once per bit.
group:
	movem.l	(%a2),%d0-%d1
	moveq	#63,%d2
1:	add.l	%d1,%d1
	addx.l	%d0,%d0
	addx.w	%d3,%d3
	exg	%d3,%d4
	exg	%d4,%d5
	exg	%d5,%d6
	dbf	%d2,1b
	movem.w	%d3-%d6,(%a2)
	addq.l	#8,%a2
	cmpa.l	%a1,%a2
	jcs	group
	cmpa.l	%a0,%a6
	jhi	picture_entry
	.endif

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below `routine`.
decoded:
	.include "../../loader_common/start_program.i"

| What the loader prints: the cursor to row 0, column 5, then its text.
banner:
	.byte	27,'Y',32+0,32+5
