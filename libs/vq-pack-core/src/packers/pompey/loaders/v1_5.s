| The Pompey 1.5 program loader: 456 bytes.
form_19		= 0
	.include "pompey.i"
