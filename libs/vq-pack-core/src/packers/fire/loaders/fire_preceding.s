| The preceding Pack-Fire program loader: 574 bytes, its block at 574.
block_at	= 574
	.include "fire.i"
