| The historical Sentry 2.20 program loader: 514 bytes.
loader_len	= 514
historical	= 1
nop_at		= 110
reloc_at	= 116
test_at		= 128
second_at	= 94
unpacked_at	= 242
bss		= 11678
banner_len	= 19
	.macro	BANNER_TEXT
	.asciz	"Sentry 2.2 by Morvu"
	.endm
	.include "sentry.i"
