| The historical Bytekiller 2.0 loader: 398 bytes, the container at file offset 426.
BK_VERSION = 20
BK_FORM = 0
BK_LEN = 398
	.include "loader.i"
