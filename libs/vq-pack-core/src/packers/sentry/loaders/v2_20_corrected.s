| The corrected Sentry 2.20 program loader: 582 bytes.
loader_len	= 582
historical	= 0
nop_at		= 110
reloc_at	= 116
test_at		= 128
second_at	= 94
unpacked_at	= 310
bss		= 11678
banner_len	= 19
	.macro	BANNER_TEXT
	.asciz	"Sentry 2.2 by Morvu"
	.endm
	.include "sentry.i"
