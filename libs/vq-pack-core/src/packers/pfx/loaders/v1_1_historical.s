| The historical PFX 1.1 program loader: 420 bytes.
loader_len	= 420
historical	= 1
	.macro	BANNER_TEXT
	.ascii	"PFX 1.1"
	.endm
	.include "pfx.i"
