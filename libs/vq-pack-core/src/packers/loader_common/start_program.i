| The end of a loader that has decoded the whole file to 256(a3), the
| basepage's own TEXT: the program's header is read, the basepage filled
| in, the TEXT relocated and the BSS cleared, the saved command-line
| registers put back over the header and the program started. The BSS must
| end below the loader's `routine`; the including loader defines
| `bad_format` and `out_of_memory`, and keeps d0/d5/d7/a0-a1/a4/a6 of the
| command line's tail on the stack.
	.include "../../loader_common/steps.i"
	PROGRAM_TEXT
	PROGRAM_HEADER_CHECK
	PROGRAM_SEGMENTS
	PROGRAM_ROOM_CHECK
	PROGRAM_BASEPAGE
	RELOCATE %d0, %d2, %d5, %d4, %d7, %d6, %a2
	CLEAR_BSS_AND_START %d5, %d3
