| The corrected Sentry 2.11 program loader: 608 bytes.
loader_len	= 608
historical	= 0
nop_at		= 136
reloc_at	= 142
test_at		= 154
second_at	= 120
unpacked_at	= 336
bss		= 11652
banner_len	= 21
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.11 by Morvu"
	.endm
	.include "sentry.i"
