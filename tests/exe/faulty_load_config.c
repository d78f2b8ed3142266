/* An exe whose load configuration lld must refuse once its warnings are
 * fatal, as they are for every exe of the project. LOAD_CONFIG_FAULT says
 * what is wrong with it:
 *   0  nothing: the control, which must link
 *   1  misaligned: it starts one byte past a pointer's alignment
 *   2  undersized: its size and its data end before the guard's fields
 *   3  a guard field that holds another value than lld's symbol
 * Only the fields that lld checks are set; the rest are zero. */

#include "load_config_layout.h"

/* The offset of GuardCFFunctionTable and the structure's size, as the
 * runtime's load configuration has them, and the zeros from the long-jump
 * table's count to GuardEHContinuationTable and from its count to the end. */
#define GUARD_OFFSET ASM_EXPAND(LOAD_CONFIG_GUARD_FUNCTION_TABLE)
#define SIZE         ASM_EXPAND(LOAD_CONFIG_SIZE)
#ifdef _WIN64
#define POINTER                 ".quad "
#define FILL_TO_EH_CONTINUATION ".zero 0x108 - 0xC0\n"
#define FILL_TO_END             ".zero 0x148 - 0x118\n"
#else
#define POINTER                 ".long "
#define FILL_TO_EH_CONTINUATION ".zero 0xA4 - 0x78\n"
#define FILL_TO_END             ".zero 0xC4 - 0xAC\n"
#endif

#if LOAD_CONFIG_FAULT == 1
#define ALIGNMENT ".p2align 3\n .byte 0\n"
#else
#define ALIGNMENT ".p2align 3\n"
#endif
#if LOAD_CONFIG_FAULT == 3
#define FUNCTION_TABLE POINTER "0\n"
#else
#define FUNCTION_TABLE POINTER ASM_NAME(__guard_fids_table) "\n"
#endif

/* clang-format off */
__asm__(".section .rdata,\"dr\"\n"
        ALIGNMENT
        ".globl " ASM_NAME(_load_config_used) "\n"
        ASM_NAME(_load_config_used) ":\n"
#if LOAD_CONFIG_FAULT == 2
        "  .long " GUARD_OFFSET "\n"
        "  .zero " GUARD_OFFSET " - 4\n"
#else
        "  .long " SIZE "\n"
        "  .zero " GUARD_OFFSET " - 4\n"
        "  " FUNCTION_TABLE
        "  " POINTER ASM_NAME(__guard_fids_count) "\n"
        "  .long " ASM_NAME(__guard_flags) "\n"
        "  .zero 12\n" /* CodeIntegrity */
        "  " POINTER ASM_NAME(__guard_iat_table) ", " ASM_NAME(__guard_iat_count) "\n"
        "  " POINTER ASM_NAME(__guard_longjmp_table) ", " ASM_NAME(__guard_longjmp_count) "\n"
        "  " FILL_TO_EH_CONTINUATION
        "  " POINTER ASM_NAME(__guard_eh_cont_table) ", " ASM_NAME(__guard_eh_cont_count) "\n"
        "  " FILL_TO_END
#endif
        ".text\n");
/* clang-format on */

int FaultyLoadConfigEntry(void)
{
    return 0;
}
