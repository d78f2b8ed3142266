/* The two translations behind the dialog's buttons. Each reads the input
 * field and either replaces the result field's text or reports a failure. */
#pragma once

#include "platform/platform.h"

/* The translations' buffers, terminator included: characters for text, bytes
 * for the SID. The unit tests, the fuzzer and the benchmark size their
 * cases and buffers by these, so that each capacity is written down here
 * alone. */
#define NAME_INPUT_CAPACITY   512 /* an account name of up to 511 characters */
#define SID_INPUT_CAPACITY    256 /* a SID string of up to 255 characters */
#define SID_BUFFER_SIZE       256
#define ACCOUNT_TEXT_CAPACITY 256 /* a domain or an account's name */

void TranslateNameToSid(HWND dialog);
void TranslateSidToName(HWND dialog);
