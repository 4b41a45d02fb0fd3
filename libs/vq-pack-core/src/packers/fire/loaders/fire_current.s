| The current Pack-Fire program loader: 610 bytes, its block at 610.
block_at	= 610
	.include "fire.i"
