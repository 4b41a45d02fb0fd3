| The historical PFX 1.2 program loader: 414 bytes.
loader_len	= 414
historical	= 1
	.macro	BANNER_TEXT
	.ascii	"PFX 1.2"
	.endm
	.include "pfx.i"
