| The Atomik 3.5 picture program loader of the historical layout: 738
| bytes with its header (absolute, no relocation table); the member follows
| at 738.
header = 1
picture = 1
flush = 0
	.include "v35.i"
	.ascii	"Atomik 3.5"
banner_end:
