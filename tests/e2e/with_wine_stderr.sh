#!/bin/sh
# Runs COMMAND, the driver under Wine, with its standard error into FILE.
# Wine writes the traces that the process-start cases ask of their children
# to the Unix standard error that each child inherits, the driver's; the
# driver reads FILE by its Windows name (Wine's Z: drive is the Unix root),
# from VARNEL_E2E_WINE_STDERR. Whatever else is in FILE is shown afterwards,
# without the loader's and the relay's lines. Exits as COMMAND does.
#   with_wine_stderr.sh FILE COMMAND...
file=$1
shift
VARNEL_E2E_WINE_STDERR=Z:$file "$@" 2>"$file"
code=$?
grep -v -E ':trace:|^[0-9a-f]+:[0-9a-f]+:(Call|Ret|Starting) ' "$file" >&2
exit $code
