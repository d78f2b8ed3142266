/* The driver's output, written to its standard output with WriteFile. */
#include "report.h"

void Print(const char *text)
{
    DWORD length = 0;
    while (text[length] != '\0')
        ++length;
    DWORD written = 0;
    /* WriteFile takes a count of bytes, hence the loop above. Its result is not looked at, so
       output that cannot be written does not change how a case goes. */
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

void PrintWide(const wchar_t *text)
{
    char narrow[128];
    int used = 0;
    for (; *text != L'\0'; ++text) {
        /* The line breaks that end the system's texts, as C writes them. */
        if (*text == L'\r' || *text == L'\n') {
            narrow[used++] = '\\';
            narrow[used++] = *text == L'\r' ? 'r' : 'n';
        } else {
            /* Anything outside printable ASCII is shown as a question mark, so two texts that
               differ can look alike here; the comparison itself uses the wide text. */
            narrow[used++] = *text >= 0x20 && *text < 0x7F ? (char)*text : '?';
        }
        /* One character adds at most two places. Going on only below 126 means that the next ends
           at 127 at most, which leaves the last of the 128 for the terminator. */
        if (used >= COUNT_OF(narrow) - 2) {
            narrow[used] = '\0';
            Print(narrow);
            used = 0;
        }
    }
    narrow[used] = '\0';
    Print(narrow);
}

/* Writes the digits from the buffer's end backwards, so the text starts at the returned pointer
   and not at DIGITS: 42 in base 10 puts down 2, then 4 before it. The text lives in the caller's
   buffer of NUMBER_DIGITS characters. BASE can be 2 to 16. */
const char *NumberText(unsigned long long value, unsigned base, char *digits)
{
    int start = NUMBER_DIGITS - 1;
    digits[start] = '\0';
    /* The body runs once even for 0, which gives "0" and not an empty text. */
    do {
        digits[--start] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return digits + start;
}

void PrintNumber(unsigned long value)
{
    char digits[NUMBER_DIGITS];
    Print(NumberText(value, 10, digits));
}

void PrintHex(unsigned long long value)
{
    char digits[NUMBER_DIGITS];
    Print(NumberText(value, 16, digits));
}

static void PrintSite(Site site)
{
    Print(site.file);
    Print(":");
    PrintNumber((unsigned long)site.line);
    Print(": ");
}

/* The start of a failure's line: the case's row first, then the check. */
static void StartFailure(CaseRun *run, Site check, const char *what)
{
    /* RunCase takes any count but 0 as a failed case. */
    ++run->failures;
    Print("    ");
    PrintSite(run->row);
    PrintSite(check);
    Print(what);
}

BOOL ExpectAt(CaseRun *run, Site check, BOOL holds, const char *what)
{
    if (!holds) {
        StartFailure(run, check, what);
        Print("\n");
    }
    /* Handed back so that callers can chain checks with && or leave on a failure. */
    return holds;
}

BOOL SameText(const wchar_t *a, const wchar_t *b)
{
    while (*a != L'\0' && *a == *b) {
        ++a;
        ++b;
    }
    /* The loop stops at the first difference or at the end of A, so this is true only when both
       texts end together. */
    return *a == *b;
}

BOOL ExpectTextAt(CaseRun *run, Site check, const wchar_t *expected, const wchar_t *seen, const char *what)
{
    BOOL same = SameText(expected, seen);
    if (!same) {
        StartFailure(run, check, what);
        Print(": expected \"");
        PrintWide(expected);
        Print("\", seen \"");
        PrintWide(seen);
        Print("\"\n");
    }
    return same;
}

BOOL ExpectNumberAt(CaseRun *run, Site check, unsigned long expected, unsigned long seen, const char *what)
{
    if (expected != seen) {
        StartFailure(run, check, what);
        Print(": expected ");
        PrintNumber(expected);
        Print(", seen ");
        PrintNumber(seen);
        Print("\n");
    }
    return expected == seen;
}
