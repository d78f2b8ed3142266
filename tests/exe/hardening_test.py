"""The exe's hardening, read from its headers, and the compiler's part of it,
read from the program's objects."""
import unittest

import pefile

from built_files import arch, checked, exe, is_64_bit, object_symbols, source_name, object_machine

IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20


def undefined_names(path):
    """The source names that an object leaves for the linker to resolve."""
    return [source_name(name, object_machine(path)) for name in object_symbols(path).undefined]


class Hardening(unittest.TestCase):
    def test_is_a_gui_program(self):
        self.assertEqual(exe().OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_dll_characteristics_ask_for_the_mitigations(self):
        # High-entropy addresses need the 64-bit address space. lld writes
        # no SafeSEH table, so an x86 image declares that it has no SEH
        # handlers at all, and the loader refuses to run any that a
        # corrupted stack points to; x64 and ARM64 unwind by table.
        required = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
        required += ["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"] if is_64_bit() else \
            ["IMAGE_DLLCHARACTERISTICS_NO_SEH"]
        characteristics = exe().OPTIONAL_HEADER.DllCharacteristics
        for name in required:
            with self.subTest(flag=name):
                self.assertTrue(characteristics & pefile.DLL_CHARACTERISTICS[name],
                                f"{name} is not set; DllCharacteristics are {characteristics:#x}")

    def test_keeps_its_relocations(self):
        # Without its relocations the loader cannot move the image, whatever
        # DYNAMIC_BASE asks for.
        self.assertFalse(exe().FILE_HEADER.IMAGE_FILE_RELOCS_STRIPPED,
                         "IMAGE_FILE_RELOCS_STRIPPED is set")
        absolute = pefile.RELOCATION_TYPE["IMAGE_REL_BASED_ABSOLUTE"]
        fixups = [entry for block in getattr(exe(), "DIRECTORY_ENTRY_BASERELOC", [])
                  for entry in block.entries if entry.type != absolute]
        self.assertTrue(fixups, "the base relocation directory is empty")

    def test_no_section_is_writable_and_executable(self):
        self.assertTrue(exe().sections)
        for section in exe().sections:
            with self.subTest(section=section.Name.rstrip(b"\0").decode()):
                self.assertFalse(section.IMAGE_SCN_MEM_WRITE and section.IMAGE_SCN_MEM_EXECUTE,
                                 "the section is writable and executable")

    def test_is_stripped(self):
        self.assertEqual(exe().FILE_HEADER.PointerToSymbolTable, 0,
                         "the exe has a COFF symbol table")
        self.assertEqual(exe().FILE_HEADER.NumberOfSymbols, 0)
        # lld records CET compatibility as a debug directory entry of its own
        # type; nothing else may be there.
        for entry in getattr(exe(), "DIRECTORY_ENTRY_DEBUG", []):
            self.assertEqual(entry.struct.Type, IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS,
                             "the exe has debug data of another type")

    def test_has_no_time_stamp(self):
        # A time stamp would make every build differ from the last.
        self.assertEqual(exe().FILE_HEADER.TimeDateStamp, 0)

    # Stack protection and fortified routines are the compiler's work, and
    # the stripped exe keeps no names to show them, so they are read from
    # the objects that went into it.
    #
    # -fstack-protector-strong guards every function with an array on its
    # stack; the error box's and the translations' text buffers are such
    # arrays, so their objects must call __stack_chk_fail against
    # __stack_chk_guard. The entry and the dialog procedure keep no arrays
    # and rightly get no guard.
    def test_stack_buffers_are_guarded(self):
        for source in ("error_box.cpp", "translate.cpp"):
            with self.subTest(source=source):
                found = [path for path in checked.objects if source in path]
                self.assertTrue(found, f"no object of {source} in {checked.objects}")
                undefined = undefined_names(found[0])
                for name in ("__stack_chk_fail", "__stack_chk_guard"):
                    self.assertIn(name, undefined, f"{found[0]} does not reference {name}")

    def test_startup_runtime_defines_the_guard_and_failure_routines(self):
        # The guard and the failure routines that the program's objects call
        # are the start-up runtime's, which is compiled without the stack
        # protector (why, docs/startup.md).
        defined = []
        for path in checked.startup_objects:
            defined += [source_name(name, object_machine(path))
                        for name in object_symbols(path).defined]
            with self.subTest(object=path):
                self.assertNotIn("__stack_chk_fail", undefined_names(path),
                                 "the object is compiled with the stack protector")
        for name in ("__stack_chk_guard", "__stack_chk_fail", "__chk_fail"):
            self.assertIn(name, defined, "the start-up runtime does not define it")

    def test_leaves_out_libssps_own_set_up(self):
        # libssp's own set-up (docs/startup.md says why not) shows by its
        # message.
        self.assertNotIn(b"*** stack smashing detected ***", exe().__data__,
                         "the exe holds libssp's message")

    def test_compile_options_fortify_copies(self):
        # MinGW's headers fortify only the narrow string and stdio routines
        # (memcpy, strcpy, sprintf and the like). The program uses none of
        # them (the object checks allow only its wide text routines, which
        # have no checked forms), so its own objects cannot show
        # _FORTIFY_SOURCE at work. The probe is compiled in the same
        # directory with the same options as the program, and copies into a
        # fixed-size array with a length known only at run time: fortified,
        # that copy becomes __memcpy_chk.
        undefined = undefined_names(checked.fortify_probe)
        self.assertIn("__memcpy_chk", undefined, "the probe's copy is not fortified")
        self.assertNotIn("memcpy", undefined, "the probe calls the unchecked memcpy")
