/* What the dialog must show, written out once for both drivers: the C++
 * driver's cases and the ARM64 driver in C (arm64/), which has no C++
 * runtime to link. Plain C: literals, macros and tables of rows that the
 * includer turns into its own rows by defining the row's macro.
 *
 * The answers are those of the accounts that Windows and Wine both define,
 * as an English Windows and Wine 8 name them; an oracle that asked the
 * system with the program's own calls would pass the program's faults. */
#pragma once

/* The system's text for each failure that the cases meet, which Wine words
 * its own way; each ends with the line break that the system's message has. */
/* ERROR_NONE_MAPPED (1332): an account name or SID that the system does not know. */
#define NONE_MAPPED_WINE_TEXT    L"No security ID mapped.\r\n"
#define NONE_MAPPED_WINDOWS_TEXT L"No mapping between account names and security IDs was done.\r\n"
/* ERROR_INVALID_SID (1337): text that is no SID string. */
#define INVALID_SID_WINE_TEXT    L"Invalid SID.\r\n"
#define INVALID_SID_WINDOWS_TEXT L"The security ID structure is invalid.\r\n"

/* A previous result, so that a lookup's effect on the field shows. */
#define EARLIER_RESULT L"earlier result, longer than any answer to the cases"

/* The most characters of the input field that each button reads. They are
 * stated here, as the user sees them, and on purpose not taken from the
 * program: the cases are an oracle of what the user sees, and hold the
 * program to them. */
#define NAME_LIMIT 511
#define SID_LIMIT  255

/* What Wine does wrong with a SID string of blanks (failed_lookups.h). */
#define WINE_READS_PAST_BLANKS \
    "Wine's SID parser reads past the end of a string of blanks, so its answer depends on what lies after it"
