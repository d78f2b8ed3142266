"""The exe's resources: the lookup dialog's template, field by field, and
nothing else. The expected values are literals written out here, not read
from res/."""
import unittest

from built_files import exe
from dialog_template import parse_dialog_template

RT_DIALOG = 5
IDD_LOOKUP = 100
JAPANESE_JAPAN = 0x0411
EDIT_CLASS = 0x0081
BUTTON_CLASS = 0x0080


def key(entry):
    return entry.id if entry.name is None else str(entry.name)


def resources():
    """(type, name, language, data) of every leaf of the resource tree."""
    tree = getattr(exe(), "DIRECTORY_ENTRY_RESOURCE", None)
    return [(key(kind), key(name), key(language),
             exe().get_data(language.data.struct.OffsetToData, language.data.struct.Size))
            for kind in (tree.entries if tree else [])
            for name in kind.directory.entries
            for language in name.directory.entries]


def lookup_dialog(test):
    found = [data for kind, name, _, data in resources()
             if kind == RT_DIALOG and name == IDD_LOOKUP]
    test.assertTrue(found, "no RT_DIALOG resource #100; the resources are "
                    f"{[entry[:3] for entry in resources()]}")
    return found[0]


# In template order, which is the tab order. Title None: no text, stored as a
# single 0x0000.
EXPECTED_ITEMS = [
    ("IDC_INPUT", 1000, EDIT_CLASS, (5, 5, 222, 12), 0x50810080, None),
    ("IDC_RESULT", 1008, EDIT_CLASS, (5, 22, 222, 12), 0x50810880, None),
    ("IDC_NAME", 1009, BUTTON_CLASS, (5, 52, 52, 15), 0x50010000, "Name"),
    ("IDC_SID", 1010, BUTTON_CLASS, (62, 52, 52, 15), 0x50010000, "SID"),
]


class Template(unittest.TestCase):
    def test_is_the_exes_only_resource(self):
        found = [entry[:3] for entry in resources()]
        self.assertEqual(found, [(RT_DIALOG, IDD_LOOKUP, JAPANESE_JAPAN)],
                         "expected only the lookup dialog: type #5 (RT_DIALOG), name #100, "
                         "language 0x0411")

    def test_header_is_the_lookup_dialogs(self):
        dialog = parse_dialog_template(lookup_dialog(self))
        for name, expected in [("version", 1), ("signature", 0xFFFF), ("help_id", 0),
                               ("ex_style", 0), ("style", 0x90C808CC), ("item_count", 4),
                               ("x", 0), ("y", 0), ("cx", 247), ("cy", 72), ("menu", None),
                               ("window_class", None), ("title", "Varnel Tool"),
                               ("font", (8, 400, 0, 1, "Ms Shell Dlg 2"))]:
            with self.subTest(field=name):
                self.assertEqual(getattr(dialog, name), expected)

    def test_items_are_the_lookup_dialogs(self):
        dialog = parse_dialog_template(lookup_dialog(self))
        self.assertEqual(len(dialog.items), len(EXPECTED_ITEMS))
        for item, (name, id, window_class, rectangle, style, title) in zip(dialog.items,
                                                                          EXPECTED_ITEMS):
            with self.subTest(item=name):
                self.assertEqual(
                    (item.help_id, item.ex_style, f"{item.style:#010x}",
                     (item.x, item.y, item.cx, item.cy), item.id, item.window_class,
                     item.title, item.extra_count),
                    (0, 0, f"{style:#010x}", rectangle, id, window_class, title, 0),
                    "(help id, extended style, style, rectangle, id, class, title, "
                    "creation data size)")

    def test_ends_where_the_resource_ends(self):
        data = lookup_dialog(self)
        dialog = parse_dialog_template(data)
        # Only the padding that brings the template to a DWORD boundary may
        # follow the last item, and it holds zeros.
        self.assertLess(len(data) - dialog.end, 4,
                        f"the template ends at byte {dialog.end} but the resource is "
                        f"{len(data)} bytes long")
        self.assertEqual(data[dialog.end:], bytes(len(data) - dialog.end), "padding")
