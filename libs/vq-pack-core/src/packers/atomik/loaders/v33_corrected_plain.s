| The Atomik 3.3 startup loader the packer writes, for an ordinary pack.
picture = 0
checked = 2
	.include "v33_staged.i"
	.ascii	"Atomik 3.3 packed program - checking and unpacking it in place now.."
banner_end:
