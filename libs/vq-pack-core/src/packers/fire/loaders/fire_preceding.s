| The preceding Pack-Fire program loader: 574 bytes, its block at 574. It is
| the current loader's decoder in the layout of the release before.
block_at	= 574
	.include "fire.i"
