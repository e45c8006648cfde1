# Extracts every stored or deflated member of the ZIP archives in a folder with Python's
# zipfile and prints "archive<TAB>member<TAB>extracted file" lines. "-" marks a member
# that is not compared: zipfile refuses it, or the archive is inconsistent in a way the
# two readers settle differently (zipfile trusts the central directory, our reader the
# end record's count and the local headers). Duplicate and non-ASCII names are left out.
import os
import struct
import sys
import zipfile

corpus, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
count = 0


def consistent_archive(raw, archive, infos):
    end = raw[-22:]
    if len(raw) < 22 or end[:4] != b"PK\x05\x06":
        return False  # a comment or damage: our reader walks the local headers instead
    entries, = struct.unpack("<H", end[10:12])
    start, = struct.unpack("<I", end[16:20])
    return entries == len(infos) and start == archive.start_dir


def consistent_member(raw, info):
    local = raw[info.header_offset:info.header_offset + 30]
    if len(local) < 30 or local[:4] != b"PK\x03\x04":
        return False
    flags, method, _, _, _, compressed, length = struct.unpack("<HHHHIII", local[6:26])
    if method != info.compress_type:
        return False
    return bool(flags & 8) or (compressed == info.compress_size and length == info.file_size)


for name in sorted(os.listdir(corpus)):
    path = os.path.join(corpus, name)
    if not name.endswith(".zip"):
        continue
    try:
        raw = open(path, "rb").read()
        archive = zipfile.ZipFile(path)
        infos = archive.infolist()
    except Exception:
        continue
    whole = consistent_archive(raw, archive, infos)
    names = [i.filename for i in infos]
    for info in infos:
        member = info.filename
        if not member.isascii() or names.count(member) != 1 or "\t" in member or "\n" in member or not member:
            continue
        target = "-"
        if whole and consistent_member(raw, info) and info.compress_type in (0, 8) and not info.flag_bits & 1:
            try:
                data = archive.read(info)
                count += 1
                target = os.path.join(out, str(count))
                with open(target, "wb") as f:
                    f.write(data)
            except Exception:
                target = "-"
        print(f"{path}\t{member}\t{target}")
