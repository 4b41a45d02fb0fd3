| The corrected Automation 2.51 loader: 816 bytes, the container at file offset 844.
AU_FORM = 2
AU_RELEASE = 251
AU_LEN = 816
	.include "loader.i"
