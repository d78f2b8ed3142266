# Writes a zip with exactly the entries given, as a tampered download could
# hold them: names that zip would not store (paths, duplicates, escapes),
# symbolic links and folders.
#   craft_zip.py OUT ENTRY...
# where an ENTRY is NAME=FILE (a file with FILE's bytes), NAME->TARGET (a
# symbolic link to TARGET) or NAME/ (a folder).
import sys
import warnings
import zipfile

UNIX = 3

def entry(spec):
    if "->" in spec:
        name, target = spec.split("->", 1)
        return name, 0o120777, target.encode()
    if spec.endswith("/"):
        return spec, 0o040755, b""
    name, source = spec.split("=", 1)
    with open(source, "rb") as file:
        return name, 0o100644, file.read()

# zipfile warns of a duplicate name, which is what some cases are for.
warnings.simplefilter("ignore")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for spec in sys.argv[2:]:
        name, mode, data = entry(spec)
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.create_system = UNIX
        info.external_attr = mode << 16
        archive.writestr(info, data)
