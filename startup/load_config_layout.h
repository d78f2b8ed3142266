/* What the load configuration's writers and readers share: the name that
 * C's NAME has in assembly, and the offsets of the fields that more than one
 * of them reads (startup/load_config.c, the start-up probe's guard check,
 * the exe checks' faulty load configurations). The whole layout is in
 * load_config.c, field by field. */
#pragma once

/* x86 prefixes an underscore. */
#define ASM_STRING(text) #text
#define ASM_EXPAND(text) ASM_STRING(text)
#define ASM_NAME(name)   ASM_EXPAND(__USER_LABEL_PREFIX__) #name

/* The structure's size, as Windows' current SDK has it, and the offsets
 * of GuardCFFunctionTable, GuardCFFunctionCount and GuardFlags, which
 * MinGW-w64 10's headers do not declare. */
#ifdef _WIN64
#define LOAD_CONFIG_SIZE                 0x148
#define LOAD_CONFIG_GUARD_FUNCTION_TABLE 0x80
#define LOAD_CONFIG_GUARD_FUNCTION_COUNT 0x88
#define LOAD_CONFIG_GUARD_FLAGS          0x90
#else
#define LOAD_CONFIG_SIZE                 0xC4
#define LOAD_CONFIG_GUARD_FUNCTION_TABLE 0x50
#define LOAD_CONFIG_GUARD_FUNCTION_COUNT 0x54
#define LOAD_CONFIG_GUARD_FLAGS          0x58
#endif
