| The LZSA2 program loader, for GNU as (m68k, 68000): the 600 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last
| longword (file offset 624) the packer fills in with the length of the
| unpacked program file. Its DATA segment is the "LZS2" container of that
| file.
|
| The block: tokens XYZ LL MMM, each a literal run, then, while the file
| is not whole, a match:
|   LL         literals: 0 .. 2, or 3 and a count
|   literals   as they are
|   XYZ = 0    the last match's distance again
|   XYZ = 1    a nibble x: x + 1 back
|   XYZ = 2    a nibble x and a byte b: x * 256 + b + 17 back
|   XYZ = 3    the same + 273
|   XYZ = 4    a little-endian word: that far back, never 0
|   MMM        the match's length - 2: 0 .. 6, or 7 and a count
| A count (to 3 literals, to 9 bytes of match): a nibble below 15 added;
| else 15 plus a byte below 239; else 254 plus the little-endian word
| behind that byte. Nibbles come two to a byte, the high one first; the
| low one waits for the next nibble asked for, in this token or a later
| one.

LZSA_MAGIC	= 0x4C5A5332		| "LZS2"

	.include "lzsa.i"

	.text
start:
	LZSA_LOADER_START

	.even
routine:
| d1 plus a count: a nibble below 15; 15 and a byte below 239; 254 and
| the word behind that byte.
count:
	jbsr	nibble
	cmpi.b	#15,%d0
	jne	2f
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	cmpi.b	#239,%d0
	jcs	1f
	addi.w	#239,%d1
	jbsr	le16
1:	add.l	#15,%d0
2:	add.l	%d0,%d1
	rts

| The next nibble into d0: the one waiting in d4 (d5 set), else the high
| half of a new byte, whose low half then waits.
nibble:
	moveq	#0,%d0
	not.b	%d5
	jeq	1f
	move.b	(%a0)+,%d4
	move.b	%d4,%d0
	lsr.b	#4,%d0
	rts
1:	moveq	#15,%d0
	and.b	%d4,%d0
	rts

	LZSA_LE16

	LOADER_EXITS

	LZSA_INIT
	moveq	#-1,%d2			| no match yet: nothing to repeat
	moveq	#0,%d5			| no nibble waiting
| Every token's literals, then, while the file is not whole, its match.
token:
	move.b	(%a0)+,%d3		| the token, read as a byte only
	moveq	#0x18,%d1
	and.b	%d3,%d1
	lsr.b	#3,%d1			| LL
	cmpi.b	#3,%d1
	jne	1f
	jbsr	count
1:	LZSA_LITERALS
	cmpa.l	%a2,%a1
	jcc	decoded
| The distance - 1 into d2, where it stays for a repeat.
	move.b	%d3,%d0
	lsr.b	#5,%d0			| the offset's form
	jeq	length			| 0: the last distance again
	subq.b	#1,%d0
	jeq	near
	subq.b	#3,%d0
	jcs	middle
	jne	bad_format		| 5, 6 and 7 are no form
	moveq	#0,%d0
	jbsr	le16			| 4: a word, never 0
	subq.l	#1,%d0
	move.l	%d0,%d2
	jra	length
near:
	jbsr	nibble
	move.l	%d0,%d2
	jra	length
middle:
	jbsr	nibble
	move.l	%d0,%d2
	lsl.w	#8,%d2
	move.b	(%a0)+,%d2
	moveq	#16,%d0
	btst	#5,%d3
	jeq	1f
	move.w	#272,%d0
1:	add.l	%d0,%d2
length:
	moveq	#7,%d1
	and.b	%d3,%d1
	addq.w	#2,%d1			| MMM + 2
	cmpi.b	#9,%d1
	jne	2f
	jbsr	count
2:	LZSA_MATCH 1
	cmpa.l	%a2,%a1
	jcs	token

	LZSA_DECODED

| The rest is room: the slot sits in the TEXT's last longword (a loader
| that grew past it stops the assembler here).
	.org	start + 596
slot:
	.long	0
container:
