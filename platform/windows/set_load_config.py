#!/usr/bin/env python3
"""Points a linked PE image's load configuration entry at its _load_config_used symbol.

This linker leaves the entry empty; without it Windows never reads the image's dependent-load
flags, and resolves the static imports beside the program before the system folder.
Usage: set_load_config.py <nm> <image>
"""
import struct
import subprocess
import sys

LOAD_CONFIG_ENTRY = 10


def main(nm, image):
    symbols = subprocess.run([nm, image], check=True, capture_output=True, text=True).stdout
    address = None
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in ("_load_config_used", "__load_config_used"):
            address = int(fields[0], 16)
    if address is None:
        sys.exit(f"set_load_config.py: {image} has no _load_config_used")
    with open(image, "r+b") as file:
        data = bytearray(file.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic == 0x20B:  # PE32+
            image_base = struct.unpack_from("<Q", data, optional + 24)[0]
            directories = optional + 112
        else:
            image_base = struct.unpack_from("<I", data, optional + 28)[0]
            directories = optional + 96
        # The structure starts with its own size.
        rva = address - image_base
        size = None
        sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
        for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
            header = sections + 40 * i
            virtual_size, virtual_address, _, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            if virtual_address <= rva < virtual_address + virtual_size:
                size = struct.unpack_from("<I", data, raw_offset + rva - virtual_address)[0]
        if not size:
            sys.exit(f"set_load_config.py: {image}: _load_config_used lies in no section")
        struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG_ENTRY, rva, size)
        file.seek(0)
        file.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
