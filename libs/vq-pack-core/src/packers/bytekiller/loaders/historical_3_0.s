| The historical Bytekiller 3.0 loader: 388 bytes, the container at file offset 416.
BK_VERSION = 30
BK_FORM = 0
BK_LEN = 388
	.include "loader.i"
