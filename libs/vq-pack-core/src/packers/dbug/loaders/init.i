| In the copy: the container's magic, the operand of the check, must be
| the version's; then the stream and its end.
	lea	container(%pc),%a0
	cmpi.l	#MAGIC,(%a0)+
	jne	bad_format
	addq.l	#8,%a0			| the stream, moved
	lea	0(%a0,%d6.l),%a6	| and its end
