"""The extended dialog template (DLGTEMPLATEEX and its items) as stored in an
RT_DIALOG resource. pefile, llvm-readobj and windres find the resource, but
none of them gives its fields as they are stored: windres decompiles them to
resource script, which leaves out every field at its default and the bytes
after the last item."""
import struct
from dataclasses import dataclass, field

DS_SETFONT = 0x40
EXTENDED_SIGNATURE = 0xFFFF


class Reader:
    """Little-endian fields read in turn; raises ValueError past the end."""

    def __init__(self, data):
        self.data = data
        self.offset = 0

    def fields(self, layout):
        size = struct.calcsize("<" + layout)
        if self.offset + size > len(self.data):
            raise ValueError(f"the template ends at byte {len(self.data)}, "
                             f"but a field runs to byte {self.offset + size}")
        values = struct.unpack_from("<" + layout, self.data, self.offset)
        self.offset += size
        return values

    def word(self):
        return self.fields("H")[0]

    def text(self):
        characters = []
        while (character := self.word()) != 0:
            characters.append(chr(character))
        return "".join(characters)

    def name(self):
        """A menu, class or title field: None (a single 0x0000), an ordinal
        (0xFFFF and a 16-bit value) or a string."""
        first = self.fields("H")[0]
        if first == 0x0000:
            return None
        if first == 0xFFFF:
            return self.word()
        self.offset -= 2
        return self.text()

    def align_to_dword(self):
        self.offset = (self.offset + 3) & ~3


@dataclass
class DialogItem:
    help_id: int
    ex_style: int
    style: int
    x: int
    y: int
    cx: int
    cy: int
    id: int
    window_class: object
    title: object
    extra_count: int


@dataclass
class DialogTemplate:
    version: int
    signature: int
    help_id: int
    ex_style: int
    style: int
    item_count: int
    x: int
    y: int
    cx: int
    cy: int
    menu: object = None
    window_class: object = None
    title: str = ""
    # Present when the style has DS_SETFONT: point size, weight, italic,
    # charset and typeface.
    font: tuple = None
    items: list = field(default_factory=list)
    # The offset just past the last item's creation data.
    end: int = 0


def parse_dialog_template(data):
    reader = Reader(data)
    dialog = DialogTemplate(*reader.fields("HHIIIHhhhh"))
    if dialog.version != 1 or dialog.signature != EXTENDED_SIGNATURE:
        raise ValueError(f"not an extended dialog template: version {dialog.version}, "
                         f"signature {dialog.signature:#x}")
    dialog.menu = reader.name()
    dialog.window_class = reader.name()
    dialog.title = reader.text()
    if dialog.style & DS_SETFONT:
        dialog.font = reader.fields("HHBB") + (reader.text(),)
    for _ in range(dialog.item_count):
        reader.align_to_dword()
        values = reader.fields("IIIhhhhI")
        item = DialogItem(*values, window_class=reader.name(), title=reader.name(),
                          extra_count=reader.word())
        # The creation data, when there is any, starts on a WORD boundary,
        # which the offset already is.
        reader.fields(f"{item.extra_count}s")
        dialog.items.append(item)
    dialog.end = reader.offset
    return dialog
