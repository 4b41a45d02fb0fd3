| The Atomik 3.3 startup loader the packer wrote before, for an ordinary pack.
picture = 0
checked = 1
	.include "v33_staged.i"
	.ascii	"Atomik 3.3 packed program: unpacking"
banner_end:
