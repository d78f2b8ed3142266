/* The two translations behind the dialog's buttons. Each reads the input
 * field and either replaces the result field's text or reports a failure. */
#pragma once

#include "platform/platform.h"

void TranslateNameToSid(HWND dialog);
void TranslateSidToName(HWND dialog);
