/* Lookups through the dialog's buttons that the system resolves, one entry
 * each, for both drivers (dialog_answers.h says why):
 *
 *   RESOLVED_LOOKUP("name", button, input, result)
 *
 * where button is IDC_SID or IDC_NAME (resource.h). The includer defines
 * RESOLVED_LOOKUP as a row of its own table, which is why this header has
 * no include guard; a row made where it is written here names this line. */
RESOLVED_LOOKUP("sid.system", IDC_SID, L"SYSTEM", L"S-1-5-18")
RESOLVED_LOOKUP("sid.system-lower-case", IDC_SID, L"system", L"S-1-5-18")
RESOLVED_LOOKUP("sid.system-with-domain", IDC_SID, L"NT AUTHORITY\\SYSTEM", L"S-1-5-18")
RESOLVED_LOOKUP("sid.administrators", IDC_SID, L"Administrators", L"S-1-5-32-544")
RESOLVED_LOOKUP("sid.administrators-with-domain", IDC_SID, L"BUILTIN\\Administrators", L"S-1-5-32-544")
RESOLVED_LOOKUP("sid.everyone", IDC_SID, L"Everyone", L"S-1-1-0")
RESOLVED_LOOKUP("name.system", IDC_NAME, L"S-1-5-18", L"NT AUTHORITY\\SYSTEM")
RESOLVED_LOOKUP("name.administrators", IDC_NAME, L"S-1-5-32-544", L"BUILTIN\\Administrators")
RESOLVED_LOOKUP("name.users", IDC_NAME, L"S-1-5-32-545", L"BUILTIN\\Users")
/* Everyone's domain is empty; the backslash is shown all the same. */
RESOLVED_LOOKUP("name.everyone", IDC_NAME, L"S-1-1-0", L"\\Everyone")
/* SDDL's two-letter aliases stand for SIDs wherever a SID string is read. */
RESOLVED_LOOKUP("name.sddl-alias", IDC_NAME, L"BA", L"BUILTIN\\Administrators")
