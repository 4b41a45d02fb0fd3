| The preceding Automation 2.3 loader: 804 bytes, the container at file offset 832.
AU_FORM = 1
AU_RELEASE = 23
AU_LEN = 804
	.include "loader.i"
