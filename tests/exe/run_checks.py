"""Runs one module of the checks of a built varnel.exe, every TestCase in it:
    run_checks.py MODULE --exe varnel.exe --link-map varnel.map
        --objects 'a.obj;b.obj' --startup-objects 'c.obj;d.obj'
        --fortify-probe probe.obj --readobj llvm-readobj --objdump llvm-objdump
        --nm llvm-nm [--import-definitions 'kernel32.def;user32.def']
MODULE is a module's name such as hardening_test."""
import sys
import unittest

import built_files

if __name__ == "__main__":
    unittest.main(module=None, argv=built_files.parse_command_line(sys.argv), verbosity=2)
