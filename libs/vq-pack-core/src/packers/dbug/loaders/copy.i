| A match of d4 + 1 bytes from d1 back, which must lie inside what is
| written; the copy stops at the output's end.
copy:
	move.l	%a1,%d2
	sub.l	%a4,%d2
	cmp.l	%d2,%d1
	jhi	bad_format
	movea.l	%a1,%a5
	suba.l	%d1,%a5
1:	move.b	(%a5)+,(%a1)+
	cmpa.l	%a2,%a1
	jcc	decoded
	dbf	%d4,1b
	jra	token
