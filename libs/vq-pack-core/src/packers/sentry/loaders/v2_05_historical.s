| The historical Sentry 2.05 program loader: 536 bytes.
loader_len	= 536
historical	= 1
nop_at		= 106
reloc_at	= 112
test_at		= 126
second_at	= 0
unpacked_at	= 258
bss		= 0
banner_len	= 21
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.05 by Morvu"
	.endm
	.include "sentry.i"
