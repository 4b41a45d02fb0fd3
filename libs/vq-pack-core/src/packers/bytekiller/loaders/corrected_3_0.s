| The corrected Bytekiller 3.0 loader: 426 bytes, the container at file offset 454.
BK_VERSION = 30
BK_FORM = 2
BK_LEN = 426
	.include "loader.i"
