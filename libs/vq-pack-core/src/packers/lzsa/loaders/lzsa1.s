| The LZSA1 program loader, for GNU as (m68k, 68000): the 410 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last
| longword (file offset 434) the packer fills in with the length of the
| unpacked program file. Its DATA segment is the "LZS1" container of that
| file.
|
| The block: tokens O LLL MMMM, each a literal run, then, while the file
| is not whole, a match:
|   LLL        literals: 0 .. 6, or 7 and an extension
|   literals   as they are
|   O = 0      a byte b: b back, 0 for 256
|   O = 1      a little-endian word: that far back, never 0
|   MMMM       the match's length - 3: 0 .. 14, or 15 and an extension
| An extension (to 7 literals, to 18 bytes of match): a byte below 249
| added, or 249 plus the little-endian word behind the byte.

LZSA_MAGIC	= 0x4C5A5331		| "LZS1"

	.include "lzsa.i"

	.text
start:
	LZSA_LOADER_START

	.even
routine:
| d1 plus an extension: a byte below 249, or 249 and the word behind it.
extend:
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	cmpi.b	#249,%d0
	jcs	1f
	addi.w	#249,%d1
	jbsr	le16
1:	add.l	%d0,%d1
	rts

	LZSA_LE16

	LOADER_EXITS

	LZSA_INIT
| Every token's literals, then, while the file is not whole, its match.
token:
	move.b	(%a0)+,%d3		| the token, read as a byte only
	moveq	#0x70,%d1
	and.b	%d3,%d1
	lsr.b	#4,%d1			| LLL
	cmpi.b	#7,%d1
	jne	1f
	jbsr	extend
1:	LZSA_LITERALS
	cmpa.l	%a2,%a1
	jcc	decoded
	moveq	#0,%d0
	tst.b	%d3
	jmi	2f
	move.b	(%a0)+,%d0		| a byte, 0 for 256
	subq.b	#1,%d0
	jra	3f
2:	jbsr	le16			| a word, never 0
	subq.l	#1,%d0
3:	move.l	%d0,%d2
	moveq	#15,%d1
	and.b	%d3,%d1
	addq.w	#3,%d1			| MMMM + 3
	cmpi.b	#18,%d1
	jne	4f
	jbsr	extend
4:	LZSA_MATCH 1			| d2: the distance - 1
	cmpa.l	%a2,%a1
	jcs	token

	LZSA_DECODED

| The rest is room: the slot sits in the TEXT's last longword (a loader
| that grew past it stops the assembler here).
	.org	start + 406
slot:
	.long	0
container:
