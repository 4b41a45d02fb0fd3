| The historical Automation 2.3 loader: 794 bytes, the container at file offset 822.
AU_FORM = 0
AU_RELEASE = 23
AU_LEN = 794
	.include "loader.i"
