/* Resource ids, shared by the dialog template and the program's code. */
#pragma once

/* Dialogs */
#define IDD_LOOKUP 100

/* Controls of IDD_LOOKUP, in tab order */
#define IDC_INPUT  1000
#define IDC_RESULT 1008
#define IDC_NAME   1009
#define IDC_SID    1010
