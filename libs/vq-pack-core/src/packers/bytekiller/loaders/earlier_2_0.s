| The earlier corrected Bytekiller 2.0 loader, recognised but no longer written: 424 bytes.
BK_VERSION = 20
BK_FORM = 1
BK_LEN = 424
	.include "loader.i"
