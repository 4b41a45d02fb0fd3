| The corrected Sentry 2.30 program loader: 584 bytes.
loader_len	= 584
historical	= 0
nop_at		= 110
reloc_at	= 116
test_at		= 128
second_at	= 94
unpacked_at	= 310
bss		= 11676
banner_len	= 20
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.3 by Morvu"
	.endm
	.include "sentry.i"
