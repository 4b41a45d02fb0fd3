| The corrected Sentry 2.05 program loader: 600 bytes.
loader_len	= 600
historical	= 0
nop_at		= 106
reloc_at	= 112
test_at		= 126
second_at	= 0
unpacked_at	= 322
bss		= 0
banner_len	= 21
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.05 by Morvu"
	.endm
	.include "sentry.i"
