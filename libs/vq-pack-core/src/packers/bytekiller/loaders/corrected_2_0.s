| The corrected Bytekiller 2.0 loader: 436 bytes, the container at file offset 464.
BK_VERSION = 20
BK_FORM = 2
BK_LEN = 436
	.include "loader.i"
