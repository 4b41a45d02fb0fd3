/* A small stack machine: a dense switch over its opcodes, which compilers
 * turn into a jump table. */
#include "corpus.h"

enum {
  OP_HALT, OP_PUSH, OP_POP, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_NEG, OP_DUP,
  OP_SWAP, OP_JMP, OP_JZ, OP_PRINT, OP_AND, OP_OR, OP_SHL, OP_SHR
};

s64 run_program(const u8 *code, size_t size) {
  s64 stack[32];
  int sp = 0;
  size_t pc = 0;
  while (pc < size) {
    const u8 op = code[pc++];
    switch (op) {
      case OP_HALT: return sp > 0 ? stack[sp - 1] : 0;
      case OP_PUSH: stack[sp++] = (s8)code[pc++]; break;
      case OP_POP: --sp; break;
      case OP_ADD: stack[sp - 2] += stack[sp - 1]; --sp; break;
      case OP_SUB: stack[sp - 2] -= stack[sp - 1]; --sp; break;
      case OP_MUL: stack[sp - 2] *= stack[sp - 1]; --sp; break;
      case OP_DIV:
        if (stack[sp - 1] == 0) {
          put_string("Division by zero in program\n");
          return 0;
        }
        stack[sp - 2] /= stack[sp - 1];
        --sp;
        break;
      case OP_NEG: stack[sp - 1] = -stack[sp - 1]; break;
      case OP_DUP: stack[sp] = stack[sp - 1]; ++sp; break;
      case OP_SWAP: {
        const s64 t = stack[sp - 1];
        stack[sp - 1] = stack[sp - 2];
        stack[sp - 2] = t;
        break;
      }
      case OP_JMP: pc = code[pc]; break;
      case OP_JZ: pc = stack[--sp] == 0 ? code[pc] : pc + 1; break;
      case OP_PRINT: put_hex((u32)stack[sp - 1], 8); break;
      case OP_AND: stack[sp - 2] &= stack[sp - 1]; --sp; break;
      case OP_OR: stack[sp - 2] |= stack[sp - 1]; --sp; break;
      case OP_SHL: stack[sp - 2] <<= stack[sp - 1] & 63; --sp; break;
      case OP_SHR: stack[sp - 2] >>= stack[sp - 1] & 63; --sp; break;
      default:
        put_string("Illegal instruction in program\n");
        return -1;
    }
    if (sp < 0 || sp >= 31) {
      put_string("Stack out of range in program\n");
      return -1;
    }
  }
  return 0;
}
