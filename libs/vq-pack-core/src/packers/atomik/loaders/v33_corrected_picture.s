| The Atomik 3.3 startup loader the packer writes, for a picture pack.
picture = 1
checked = 2
	.include "v33_staged.i"
	.ascii	"Atomik 3.3 (picture) - checking and unpacking."
banner_end:
