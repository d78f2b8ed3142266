/* Lookups through the dialog's buttons that the system does not resolve,
 * one entry each, for both drivers (dialog_answers.h says why):
 *
 *   FAILED_LOOKUP("name", button, input, failure, dismissal, wineFault)
 *
 * where button is IDC_SID or IDC_NAME (resource.h), failure is noneMapped
 * or invalidSid (the texts of dialog_answers.h), dismissal is how the box
 * is dismissed (ClickOk, EnterKey or SpaceKey), and wineFault is NULL or
 * what Wine does wrong in a case that Windows passes: under Wine such a
 * case's failures do not count. The includer defines FAILED_LOOKUP as a row
 * of its own table, which is why this header has no include guard.
 *
 * No row has a code that the system has no text for, which the box would
 * show by its number ("Error 1234 (0x000004D2)"): under Wine every input
 * fails with one of these two codes, whose texts the system has. */
FAILED_LOOKUP("sid.unknown-name", IDC_SID, L"no-such-account-e2e", noneMapped, ClickOk, NULL)
FAILED_LOOKUP("sid.blanks", IDC_SID, L"   ", noneMapped, EnterKey, NULL)
FAILED_LOOKUP("sid.unknown-domain", IDC_SID, L"NO-SUCH-DOMAIN\\SYSTEM", noneMapped, SpaceKey, NULL)
FAILED_LOOKUP("name.garbage", IDC_NAME, L"garbage", invalidSid, ClickOk, NULL)
FAILED_LOOKUP("name.blanks", IDC_NAME, L"   ", invalidSid, EnterKey, WINE_READS_PAST_BLANKS)
FAILED_LOOKUP("name.account-name", IDC_NAME, L"SYSTEM", invalidSid, SpaceKey, NULL)
FAILED_LOOKUP("name.no-such-account", IDC_NAME, L"S-1-5-21-1-2-3-4", noneMapped, ClickOk, NULL)
FAILED_LOOKUP("name.unknown-authority", IDC_NAME, L"S-1-99-1", noneMapped, EnterKey, NULL)
