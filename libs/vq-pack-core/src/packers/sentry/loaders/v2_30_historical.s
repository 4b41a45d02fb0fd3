| The historical Sentry 2.30 program loader: 516 bytes.
loader_len	= 516
historical	= 1
nop_at		= 110
reloc_at	= 116
test_at		= 128
second_at	= 94
unpacked_at	= 242
bss		= 11676
banner_len	= 20
	.macro	BANNER_TEXT
	.asciz	"Sentry v2.3 by Morvu"
	.endm
	.include "sentry.i"
