| The NRV2B program loader, for GNU as (m68k, 68000): 366 bytes of code,
| the footprint at file offset 390 once the header is in front (nrv.i).
VARIANT = 0
MAGIC = 0x4E525642		| "NRVB"
FOOTPRINT_AT = 362
	.include "nrv.i"
