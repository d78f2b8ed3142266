"""Runs one suite of the checks of a built varnel.exe:
    run_checks.py SUITE --exe varnel.exe --link-map varnel.map
        --objects 'a.obj;b.obj' --startup-objects 'c.obj;d.obj'
        --fortify-probe probe.obj --readobj llvm-readobj --objdump llvm-objdump
        --nm llvm-nm
SUITE is a unittest name such as hardening_test.Hardening."""
import sys
import unittest

import built_files

if __name__ == "__main__":
    unittest.main(module=None, argv=built_files.parse_command_line(sys.argv), verbosity=2)
