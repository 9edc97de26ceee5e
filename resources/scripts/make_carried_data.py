#!/usr/bin/env python3
"""Makes the data the program carries, into resources/data (or --out DIR):

  Firmware104.hex      the Tavik firmware V1.04 as Intel HEX text, CR LF line endings
  <blocks>.bin         the six 4096-byte display-text blocks
  MainForm.bin         the window's stored form data: TavikFirmware (scrambled lines of the earlier
                       firmware V1.02 as the designer loaded it) and TavikResource (its display block)

Every output depends only on these scripts, so running it again gives the same bytes.
"""

import argparse
import pathlib
import random

import component_stream
import display_texts
import tavik_firmware

CARRIED_VERSION = 0x0104
STORED_VERSION = 0x0102  # what the designer last loaded into the stored form


def firmware_text(version, with_linear_address=False):
    image = tavik_firmware.build_image(version)
    return tavik_firmware.hex_lines(image, with_linear_address)


def main_form():
    lines = firmware_text(STORED_VERSION, with_linear_address=True)
    assert len(lines) == 1730
    rng = random.Random(0x5EC2)
    held = [component_stream.scramble_line(line, rng) for line in lines]
    firmware = {"ID": 1, "ModuleType": tavik_firmware.MODULE_TYPE, "HardwareVersion": tavik_firmware.HARDWARE_VERSION,
                "SoftwareVersion": STORED_VERSION, "FileName": "Tavik_V102.hex", "UpdateOnOpen": False,
                "Secure": True, "Left": 24, "Top": 16}
    resource = {"ID": 2, "ModuleType": tavik_firmware.MODULE_TYPE, "HardwareVersion": tavik_firmware.HARDWARE_VERSION,
                "SoftwareVersion": STORED_VERSION, "FileName": "DEU_ENG_FRA_IT_V102.bin", "UpdateOnOpen": False,
                "Left": 64, "Top": 16}
    block = display_texts.build_block(display_texts.BLOCKS["DEU_ENG_FRA_IT"], STORED_VERSION)
    return component_stream.form("TMainForm", "MainForm", [
        ("TStringContainer", "TavikFirmware", component_stream.string_container(firmware, held)),
        ("TBinaryContainer", "TavikResource", component_stream.binary_container(resource, block)),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent / "data")
    out = parser.parse_args().out
    out.mkdir(parents=True, exist_ok=True)

    lines = firmware_text(CARRIED_VERSION)
    assert len(lines) == 1729
    (out / "Firmware104.hex").write_bytes("".join(line + "\r\n" for line in lines).encode("ascii"))

    for name, languages in display_texts.BLOCKS.items():
        block = display_texts.build_block(languages, CARRIED_VERSION)
        assert len(block) == display_texts.BLOCK_SIZE
        if name == "DEU_ENG_FRA_IT":
            assert display_texts.non_empty_segments(block) == 26
        (out / (name + ".bin")).write_bytes(block)

    (out / "MainForm.bin").write_bytes(main_form())


if __name__ == "__main__":
    main()
