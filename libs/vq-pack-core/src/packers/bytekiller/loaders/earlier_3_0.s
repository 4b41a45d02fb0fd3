| The earlier corrected Bytekiller 3.0 loader, recognised but no longer written: 414 bytes.
BK_VERSION = 30
BK_FORM = 1
BK_LEN = 414
	.include "loader.i"
