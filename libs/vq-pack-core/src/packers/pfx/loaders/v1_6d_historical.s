| The historical PFX 1.6d program loader: 562 bytes.
loader_len	= 562
historical	= 1
	.macro	BANNER_TEXT
	.ascii	"PFX 1.6d"
	.endm
	.include "pfx.i"
