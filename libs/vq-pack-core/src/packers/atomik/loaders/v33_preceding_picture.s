| The Atomik 3.3 startup loader the packer wrote before, for a picture pack.
picture = 1
checked = 1
	.include "v33_staged.i"
	.ascii	"Atomik 3.3 pic"
banner_end:
