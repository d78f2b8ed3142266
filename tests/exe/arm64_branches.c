/* An ARM64 exe with one branch through a register that the guard's branch
 * check must refuse, or none. BRANCH_FAULT says which:
 *   0  nothing: the control, a call through the import table and a call of
 *      a pointer that the check saw in x15, kept in x8
 *   1  unchecked: the pointer is called with no check
 *   2  moved: the register is changed between the check and the call
 *   3  other: x15 holds another value than the register that is called
 *   4  data: the pointer is read from writable data, not the import table
 *   5  merged: one of two paths into the call skips the check
 *   6  clobbered: the pointer is kept in x10, which the check may change
 * Written in assembly, so that each sequence is exactly the one named. */

/* The call of the guard's check through its pointer. Before each sequence, x0
 * holds the pointer to call and x1 another value. */
#define CHECK                                          \
    "  adrp x9, __guard_check_icall_fptr\n"            \
    "  ldr x9, [x9, :lo12:__guard_check_icall_fptr]\n" \
    "  blr x9\n"

#if BRANCH_FAULT == 0
#define CALL_POINTER "  mov x15, x0\n  mov x8, x0\n" CHECK "  blr x8\n"
#elif BRANCH_FAULT == 1
#define CALL_POINTER "  mov x8, x0\n  blr x8\n"
#elif BRANCH_FAULT == 2
#define CALL_POINTER "  mov x15, x0\n  mov x8, x0\n" CHECK "  add x8, x8, #16\n  blr x8\n"
#elif BRANCH_FAULT == 3
#define CALL_POINTER "  mov x15, x1\n  mov x8, x0\n" CHECK "  blr x8\n"
#elif BRANCH_FAULT == 4
#define CALL_POINTER "  adrp x8, BranchFixturePointer\n  ldr x8, [x8, :lo12:BranchFixturePointer]\n  blr x8\n"
#elif BRANCH_FAULT == 5
#define CALL_POINTER "  mov x8, x0\n  cbz x1, 1f\n  mov x15, x0\n" CHECK "1:\n  blr x8\n"
#elif BRANCH_FAULT == 6
#define CALL_POINTER "  mov x15, x0\n  mov x10, x0\n" CHECK "  blr x10\n"
#endif

/* clang-format off */
__asm__(".text\n"
        ".globl BranchFixtureEntry\n"
        "BranchFixtureEntry:\n"
        "  str x30, [sp, #-16]!\n"
        "  adrp x8, __imp_GetLastError\n"
        "  ldr x8, [x8, :lo12:__imp_GetLastError]\n"
        "  blr x8\n"
        "  mov x1, x0\n"
        "  adrp x0, BranchFixtureTarget\n"
        "  add x0, x0, :lo12:BranchFixtureTarget\n"
        CALL_POINTER
        "  ldr x30, [sp], #16\n"
        "  ret\n"
        ".p2align 4\n"
        "BranchFixtureTarget:\n"
        "  ret\n"
        ".data\n"
        ".p2align 3\n"
        "BranchFixturePointer:\n"
        "  .quad BranchFixtureTarget\n");
/* clang-format on */
