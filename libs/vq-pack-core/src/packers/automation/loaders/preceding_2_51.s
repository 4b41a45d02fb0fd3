| The preceding Automation 2.51 loader: 804 bytes, the container at file offset 832.
AU_FORM = 1
AU_RELEASE = 251
AU_LEN = 804
	.include "loader.i"
