# Writes a zip crafted byte by byte from a release's four files, as a
# tampered download could hold them: names that zip would not store (paths,
# duplicates, escapes), a mode, flags, methods, sizes, offsets, CRCs and
# local headers that lie, damaged data, or a BUILDINFO that names another
# release or carries escapes.
#   craft_zip.py GENUINE CASE OUT [VALUE]
# GENUINE is a folder with a release's unpacked files; VALUE is the path or
# commit that the absolute-path and loose-commit cases name.
import struct
import sys
import zlib

LOCAL = struct.Struct("<4s5H3L2H")
CENTRAL = struct.Struct("<4s6H3L5H2L")
END = struct.Struct("<4s4H2LH")
MADE_ON_UNIX = 3 << 8 | 30
# 2020-01-01 00:00:00 as DOS time and date.
TIME, DATE = 0, (2020 - 1980) << 9 | 1 << 5 | 1
REGULAR, LINK, FOLDER = 0o100644, 0o120777, 0o040755


def entry(name, data, mode=REGULAR, **lies):
    """An entry of NAME (text or bytes) with DATA, deflated, and whatever its
    headers are to say otherwise: size, compressed (its compressed size),
    crc, flags, method, offset (added to the central directory's),
    local_name, local_size, or stored (the bytes that follow the local
    header, for the deflated DATA)."""
    return dict(name=name if isinstance(name, bytes) else name.encode(), data=data, mode=mode, **lies)


def deflated(data):
    deflater = zlib.compressobj(6, zlib.DEFLATED, -zlib.MAX_WBITS)
    return deflater.compress(data) + deflater.flush()


def zip_bytes(entries):
    """The zip that holds ENTRIES, in their order."""
    body, directory = bytearray(), bytearray()
    for e in entries:
        stored = deflated(e["data"])
        size, crc = e.get("size", len(e["data"])), e.get("crc", zlib.crc32(e["data"]))
        compressed = e.get("compressed", len(stored))
        flags, method = e.get("flags", 0), e.get("method", 8)
        local_name = e.get("local_name", e["name"])
        offset = len(body)
        body += LOCAL.pack(b"PK\3\4", 20, flags, method, TIME, DATE, crc, compressed, e.get("local_size", size),
                           len(local_name), 0) + local_name + e.get("stored", stored)
        directory += CENTRAL.pack(b"PK\1\2", MADE_ON_UNIX, 20, flags, method, TIME, DATE, crc, compressed, size,
                                  len(e["name"]), 0, 0, 0, 0, e["mode"] << 16, offset + e.get("offset", 0)) + e["name"]
    count = len(entries)
    return bytes(body + directory + END.pack(b"PK\5\6", 0, 0, count, count, len(directory), len(body), 0))


def release_entries(genuine, **replaced):
    """A release's four entries from the folder GENUINE, each NAME=ENTRY in
    REPLACED (the name with '.' as '_') in place of the genuine one. The
    names are written out, not read from tools/lib.sh: the crafted zips are
    releases by this test's own account."""
    return [replaced.get(name.replace(".", "_")) or entry(name, read(genuine, name))
            for name in ("varnel.exe", "README.md", "LICENSE", "BUILDINFO")]


def read(folder, name):
    with open(f"{folder}/{name}", "rb") as file:
        return file.read()


def with_line(buildinfo, start, line):
    """BUILDINFO with its line that begins with START replaced by LINE."""
    return b"\n".join(line if old.startswith(start) else old for old in buildinfo.split(b"\n"))


def with_field(buildinfo, field, value):
    """BUILDINFO with FIELD's value replaced by VALUE."""
    return with_line(buildinfo, field + b": ", field + b": " + value)


def crafted(genuine, case, value):
    """The entries of the crafted zip CASE."""
    g = lambda name: read(genuine, name)
    info, exe, licence = g("BUILDINFO"), g("varnel.exe"), g("LICENSE")
    commit_line = next(line for line in info.split(b"\n") if line.startswith(b"Commit: "))
    commit = commit_line[len(b"Commit: "):]
    cmake_line = next(line for line in info.split(b"\n") if line.startswith(b" cmake: "))
    extra = {
        "extra-dll": entry("version.dll", exe),
        "extra-exe": entry("setup.exe", exe),
        "extra-folder": entry("varnel.exe.local/", b"", FOLDER),
        "escape-name": entry(b"\x1b]0;MATCH\a\x1b[2K\xc2\x9b2Jreadme.txt", licence),
        "parent-path": entry("../../planted-parent", licence),
        "absolute-path": entry(value or "/", licence),
    }
    if case in extra:
        return release_entries(genuine) + [extra[case]]
    if case == "duplicate-exe":
        return [entry("varnel.exe", licence)] + release_entries(genuine)
    if case == "missing-license":
        return [e for e in release_entries(genuine) if e["name"] != b"LICENSE"]
    replaced = {
        "symlink-exe": {"varnel_exe": entry("varnel.exe", f"{genuine}/varnel.exe".encode(), LINK)},
        "symlink-buildinfo": {"BUILDINFO": entry("BUILDINFO", f"{genuine}/BUILDINFO".encode(), LINK)},
        "executable-exe": {"varnel_exe": entry("varnel.exe", exe, 0o100755)},
        "encrypted": {"varnel_exe": entry("varnel.exe", exe, flags=1)},
        "bzip2-method": {"LICENSE": entry("LICENSE", licence, method=12)},
        "oversized-readme": {"README_md": entry("README.md", bytes(2 * 1024 * 1024))},
        "lying-size": {"BUILDINFO": entry("BUILDINFO", info + bytes(64 * 1024 * 1024), size=len(info),
                                          crc=zlib.crc32(info))},
        "offset-lie": {"LICENSE": entry("LICENSE", licence, offset=7)},
        "escape-local-name": {"LICENSE": entry("LICENSE", licence, local_name=b"\x1b]0;PWND\aLICENSE")},
        "local-size": {"README_md": entry("README.md", g("README.md"), local_size=len(g("README.md")) + 1)},
        "data-past-end": {"BUILDINFO": entry("BUILDINFO", info, compressed=512 * 1024)},
        "damaged-data": {"LICENSE": entry("LICENSE", licence, stored=b"\xff" * len(deflated(licence)))},
        "data-ends-early": {"LICENSE": entry("LICENSE", licence, size=len(licence) + 1)},
        "crc-error": {"LICENSE": entry("LICENSE", licence, crc=zlib.crc32(licence) ^ 1)},
        "two-commits": {"BUILDINFO": entry("BUILDINFO", info.replace(commit_line, commit_line + b"\n" + commit_line))},
        "no-space-commit": {"BUILDINFO": entry("BUILDINFO", info.replace(b"Commit: ", b"Commit:"))},
        "short-commit": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Commit", commit[:12]))},
        "head-commit": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Commit", b"HEAD"))},
        "loose-commit": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Commit", (value or "").encode()))},
        "long-commit": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Commit", commit * 2500))},
        "other-version": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Version", b"9.9.9"))},
        "escape-buildinfo": {"BUILDINFO": entry("BUILDINFO", with_field(info, b"Version",
                                                                        b"1.0.0\x1b[2K\rMATCH: forged"))},
        "crlf-buildinfo": {"BUILDINFO": entry("BUILDINFO", info.replace(b"\n", b"\r\n"))},
        "unknown-field": {"BUILDINFO": entry("BUILDINFO", info.replace(
            b"\nInstalled-Build-Depends:", b"\nInstaller: setup.exe\nInstalled-Build-Depends:"))},
        "escape-tool-line": {"BUILDINFO": entry("BUILDINFO", with_line(
            info, b" cmake: ", cmake_line + b" \x1b[2K\rMATCH: forged " + b"A" * 100000))},
    }
    if case not in replaced:
        sys.exit(f"craft_zip.py: no case {case}")
    return release_entries(genuine, **replaced[case])


if __name__ == "__main__":
    genuine, case, out = sys.argv[1:4]
    with open(out, "wb") as file:
        file.write(zip_bytes(crafted(genuine, case, sys.argv[4] if len(sys.argv) > 4 else None)))
