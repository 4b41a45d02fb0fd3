| The Pompey 1.9 program loader: 456 bytes.
form_19		= 1
	.include "pompey.i"
