| The historical Sentry 2.11 program loader: 540 bytes.
loader_len	= 540
historical	= 1
nop_at		= 136
reloc_at	= 142
test_at		= 154
second_at	= 120
unpacked_at	= 268
bss		= 11652
banner_len	= 21
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.11 by Morvu"
	.endm
	.include "sentry.i"
