// The keyword sets of the parser, as data.
#pragma once

#include <array>
#include <string_view>

namespace vq::assembler::detail {

// Ascending byte order (a word before its own extensions): searched by
// bisection.
inline constexpr std::array<std::string_view, 215> kDirectiveKeywords{{
    "ABS", "ALIGN", "ALTMACRO", "ARCH", "ASCII", "ASCIIL", "ASCIIZ", "ASCIZ",
    "ASSERT", "BALIGN", "BLK", "BLKB", "BLKL", "BLKW", "BSS", "BSSD",
    "BSSI", "BSSLONG", "BYTE", "CARGS", "CHIP", "CLIST", "CLRFO", "CLRSO",
    "CNOP", "CODE", "COMLINE", "COMM", "COMMENT", "CPU", "CSEG", "DATA",
    "DATLONG", "DB", "DC", "DCB", "DL", "DPHRASE", "DR", "DS",
    "DSEG", "DW", "DX", "EINLINE", "EJECT", "ELIF", "ELSE", "ELSEC",
    "ELSEIF", "END", "ENDC", "ENDIF", "ENDM", "ENDMOD", "ENDPART", "ENDR",
    "ENDSEC", "ENDSPE", "ENTRY", "EQU", "EQUR", "ER68_ASS", "EREM", "ERROR",
    "EVEN", "EVEN.L", "EVEN.Q", "EVEN.W", "EXITM", "EXP", "EXPORT", "EXTERN",
    "EXTRN", "FAIL", "FILE", "FILL", "FO", "FORMAT", "FPU", "GET",
    "GLOBAL", "GLOBL", "GOTO", "HIDDEN", "IBYTES", "IDENT", "IDNT", "IF",
    "IFB", "IFC", "IFD", "IFDEF", "IFEQ", "IFGE", "IFGT", "IFLE",
    "IFLT", "IFMACROD", "IFMACROND", "IFNB", "IFNC", "IFND", "IFNDEF", "IFNE",
    "IIF", "IMPORT", "INCBIN", "INCDIR", "INCLUDE", "INFORM", "INIT", "INLINE",
    "INT", "IRP", "IRPC", "LCOMM", "LIST", "LLEN", "LOAD", "LOC",
    "LOCAL", "LONG", "LS", "LST", "MACHINE", "MACRO", "MAC_BUFFL", "MASK2",
    "MEXIT", "MLIST", "MODUL", "MODULE", "NLIST", "NOALTMACRO", "NOEXP", "NOFORMAT",
    "NOL", "NOLIST", "NOPAGE", "ODD", "OFFSET", "OPSYN", "OPT", "ORG",
    "OUTPUT", "P2ALIGN", "PAGE", "PAGELEN", "PAGEWID", "PARGS", "PART", "PATH",
    "PHRASE", "PIC", "PLEN", "POPCPU", "POPP", "POPSECTION", "PRGFLAGS", "PRINT",
    "PRVD", "PRVI", "PUBLIC", "PUSHCPU", "PUSHP", "PUSHSECTION", "QPHRASE", "REG",
    "REM", "REP", "REPEAT", "REPT", "RORG", "RS", "RSEND", "RSEVEN",
    "RSRESET", "RSSET", "RSSTRUCT", "RSUNION", "RUN", "SAVE", "SECTION", "SET",
    "SETFO", "SETSO", "SETSTR", "SHORT", "SHRD", "SHRI", "SIZE", "SO",
    "SPACE", "SPC", "STRING", "SUBTTL", "TEXT", "TITLE", "TTL", "TXTLONG",
    "TYPE", "UNDEFMAC", "UNTIL", "UNTILEQ", "UNTILGE", "UNTILGT", "UNTILLE", "UNTILLT",
    "UNTILNE", "WEAK", "WHILE", "WORD", "XDEF", "XLIST", "XREF",
}};

// The instruction mnemonics, grouped by length as written (the operandless
// ones are a set of their own).
inline constexpr std::array<std::string_view, 304> kInstructionMnemonics{{
    "OR", "BS", "BZ", "BT", "BF", "ST", "SF", "ADD",
    "SUB", "MUL", "DIV", "NEG", "EXT", "AND", "ORI", "EOR",
    "NOT", "LSL", "LSR", "ASL", "ASR", "ROL", "ROR", "CMP",
    "CHK", "TST", "TAS", "CLR", "BRA", "BSR", "JMP", "JSR",
    "JRA", "JEQ", "JNE", "JLT", "JGT", "JLE", "JGE", "JCS",
    "JCC", "JHI", "JLS", "JMI", "JPL", "JVC", "JVS", "JHS",
    "JLO", "EXG", "PEA", "LEA", "BEQ", "BNE", "BLT", "BGT",
    "BLE", "BGE", "BCS", "BCC", "BHI", "BLS", "BMI", "BPL",
    "BVC", "BVS", "BHS", "BLO", "BSE", "BNS", "BZE", "BNZ",
    "DBT", "DBF", "SEQ", "SNE", "SLT", "SGT", "SLE", "SGE",
    "SCS", "SCC", "SHI", "SLS", "SMI", "SPL", "SVC", "SVS",
    "FBF", "FBT", "FSF", "FST", "RTD", "RTM", "MOVE", "MOVQ",
    "ADDA", "ADDI", "ADDQ", "ADDX", "SUBA", "SUBI", "SUBQ", "SUBX",
    "MULS", "MULU", "DIVS", "DIVU", "DIVL", "NEGX", "EXTB", "ANDI",
    "EORI", "ROXL", "ROXR", "BSET", "BCLR", "BCHG", "BTST", "CMPA",
    "CMPI", "CMPM", "CMP2", "CHK2", "STOP", "BKPT", "JBRA", "JBSR",
    "LINK", "UNLK", "SWAP", "TRAP", "DBRA", "DBEQ", "DBNE", "DBLT",
    "DBGT", "DBLE", "DBGE", "DBCS", "DBCC", "DBHI", "DBLS", "DBMI",
    "DBPL", "DBVC", "DBVS", "DBHS", "DBLO", "DBZE", "DBNZ", "FADD",
    "FSUB", "FMUL", "FDIV", "FNEG", "FABS", "FINT", "FMOD", "FREM",
    "FCMP", "FTST", "FCOS", "FSIN", "FTAN", "FEXP", "FBEQ", "FBNE",
    "FBLT", "FBGT", "FBLE", "FBGE", "FBCS", "FBCC", "FBHI", "FBLS",
    "FBMI", "FBPL", "FSEQ", "FSOR", "FSUN", "FSNE", "FSSF", "FSGT",
    "FSGE", "FSLT", "FSLE", "FSGL", "FSST", "FDBF", "FDBT", "PACK",
    "UNPK", "CINV", "MOVEA", "MOVEM", "MOVEQ", "MOVEP", "MOVES", "MOVEC",
    "MULSL", "MULUL", "DIVSL", "DIVUL", "FMOVE", "FSQRT", "FACOS", "FASIN",
    "FATAN", "FLOG2", "FLOGN", "FETOX", "FSOGT", "FSOGE", "FSOLT", "FSOLE",
    "FSOGL", "FSUEQ", "FSUGT", "FSUGE", "FSULT", "FSULE", "FSSEQ", "FSGLE",
    "FSNGL", "FSNLE", "FSNLT", "FSNGE", "FSNGT", "FSSNE", "FDBEQ", "FDBOR",
    "FDBUN", "FDBNE", "FDBSF", "FDBGT", "FDBGE", "FDBLT", "FDBLE", "FDBGL",
    "FDBST", "FSAVE", "PMOVE", "PTEST", "PLOAD", "PSAVE", "PLPAR", "PLPAW",
    "BFCHG", "BFCLR", "BFFFO", "BFINS", "BFSET", "BFTST", "CALLM", "CPUSH",
    "CINVA", "CINVL", "CINVP", "LINEA", "ALINE", "LINEF", "FLINE", "MOVE.Q",
    "FMOVEM", "FINTRZ", "FLOG10", "FSCALE", "FSNGLE", "FDBOGT", "FDBOGE", "FDBOLT",
    "FDBOLE", "FDBOGL", "FDBUEQ", "FDBUGT", "FDBUGE", "FDBULT", "FDBULE", "FDBSEQ",
    "FDBGLE", "FDBNGL", "FDBNLE", "FDBNLT", "FDBNGE", "FDBNGT", "FDBSNE", "PFLUSH",
    "BFEXTS", "BFEXTU", "CPUSHA", "CPUSHL", "CPUSHP", "LINE_A", "LINE_F", "FSGLDIV",
    "FSGLMUL", "FGETEXP", "FGETMAN", "FDBNGLE", "PFLUSHN", "FMOVECR", "FRESTORE", "PRESTORE",
}};

// Grouped by length, not in byte order, so a bisection over this array as it stands would miss
// words; keywords.cpp searches a sorted copy instead. All of these words are also in
// kDirectiveKeywords, and a new one has to be entered in both tables to be found by both lookups,
// there at its place in byte order. The array size must match the number of words: one word too
// many does not compile, while one too few leaves an empty entry at the end, which sorts first and
// would match an empty word.
inline constexpr std::array<std::string_view, 65> kStructureKeywords{{
    "IF", "LS", "IFB", "IFC", "IFD", "IIF", "IRP", "REM",
    "ABS", "ORG", "END", "GET", "LST", "IFEQ", "IFGE", "IFGT",
    "IFLE", "IFLT", "IFNB", "IFNC", "IFND", "IFNE", "ELSE", "ELIF",
    "ENDC", "ENDM", "ENDR", "REPT", "IRPC", "EREM", "PART", "IFDEF",
    "ELSEC", "ENDIF", "MACRO", "MEXIT", "EXITM", "RSSET", "RSEND", "UNTIL",
    "WHILE", "IFNDEF", "ELSEIF", "ENDMOD", "ENDSEC", "ENDSPE", "REPEAT", "OFFSET",
    "INCBIN", "INCDIR", "MODULE", "ENDPART", "RSRESET", "RSUNION", "UNTILEQ", "UNTILGE",
    "UNTILGT", "UNTILLE", "UNTILLT", "UNTILNE", "SECTION", "INCLUDE", "IFMACROD", "RSSTRUCT",
    "IFMACROND",
}};

}  // namespace vq::assembler::detail
