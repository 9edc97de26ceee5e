"""The Tavik application firmware image and its Intel HEX text.

The Tavik runs on a small 8-bit MCU with 32 KiB of flash (16-bit instruction words, stored little-endian)
whose boot loader sits in the top 1 KiB from 0x7C00. The application occupies 0x0000 to 0x6BF7; the
display texts follow from 0x6C00. The image is made from a fixed seed, so every run gives the same bytes.

Layout of the application:
  0x0000-0x0053  reset and interrupt vector table: 21 two-word JMP instructions
  0x0054-0x007F  identification record: "TV", software version (major, minor), hardware version,
                 module type, the version as text "Tavik V1.04", zero padding
  0x0080-...     start-up code (clear r1 and SREG, stack pointer to the top of SRAM, call main), the
                 fallback interrupt handler, then the program's functions
  ...-0x6BF5     constant tables: a 5x7 font for the codes 0x20-0x7F and a CRC-16 table
  0x6BF6-0x6BF7  CRC-16/CCITT of 0x0000-0x6BF5, little-endian
"""

import random

APPLICATION_END = 0x6BF8  # first address after the application
VECTOR_COUNT = 21
IDENT_ADDRESS = 0x0054
RESET_HANDLER = 0x0080
RAM_START = 0x0060
RAM_END = 0x085F
HARDWARE_VERSION = 0x01
MODULE_TYPE = 0x54

# Word encodings of the instructions used.
def jmp(byte_address):
    return [0x940C, byte_address // 2]

def call(byte_address):
    return [0x940E, byte_address // 2]

def rcall(word_offset):
    return [0xD000 | (word_offset & 0x0FFF)]

def rjmp(word_offset):
    return [0xC000 | (word_offset & 0x0FFF)]

def ldi(register, value):
    assert 16 <= register <= 31
    return [0xE000 | ((value & 0xF0) << 4) | ((register - 16) << 4) | (value & 0x0F)]

def two_register(opcode, destination, source):
    return [opcode | ((source & 0x10) << 5) | (destination << 4) | (source & 0x0F)]

def eor(d, r): return two_register(0x2400, d, r)
def mov(d, r): return two_register(0x2C00, d, r)
def add(d, r): return two_register(0x0C00, d, r)
def adc(d, r): return two_register(0x1C00, d, r)
def sub(d, r): return two_register(0x1800, d, r)
def and_(d, r): return two_register(0x2000, d, r)
def or_(d, r): return two_register(0x2800, d, r)
def cp(d, r): return two_register(0x1400, d, r)

def out(io, register):
    return [0xB800 | ((io & 0x30) << 5) | (register << 4) | (io & 0x0F)]

def in_(register, io):
    return [0xB000 | ((io & 0x30) << 5) | (register << 4) | (io & 0x0F)]

def lds(register, address): return [0x9000 | (register << 4), address]
def sts(address, register): return [0x9200 | (register << 4), address]
def push(register): return [0x920F | (register << 4)]
def pop(register): return [0x900F | (register << 4)]
def brne(word_offset): return [0xF401 | ((word_offset & 0x7F) << 3)]
def breq(word_offset): return [0xF001 | ((word_offset & 0x7F) << 3)]
def sbi(io, bit): return [0x9A00 | (io << 3) | bit]
def cbi(io, bit): return [0x9800 | (io << 3) | bit]

CLI = [0x94F8]
SEI = [0x9478]
RET = [0x9508]
RETI = [0x9518]

SREG, SPH, SPL = 0x3F, 0x3E, 0x3D


def words_to_bytes(words):
    data = bytearray()
    for word in words:
        data += bytes((word & 0xFF, word >> 8))
    return data


def crc16_ccitt(data, crc=0xFFFF):
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def font_table(rng):
    """Five column bytes per character 0x20-0x7F; bit 7 stays clear in a 7-row font."""
    table = bytearray(5)  # the space is blank
    for _ in range(0x21, 0x80):
        table += bytes(rng.randrange(0x01, 0x80) for _ in range(5))
    return table


def crc_table():
    table = bytearray()
    for value in range(256):
        crc = value << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
        table += bytes((crc & 0xFF, crc >> 8))
    return table


def random_function(rng, address, earlier_functions):
    """A plausible function body: saved registers, loads, arithmetic, I/O, short loops, calls."""
    saved = sorted(rng.sample(range(2, 18), rng.randrange(0, 4))) + [28, 29]
    body = [w for r in saved for w in push(r)]
    for _ in range(rng.randrange(6, 40)):
        kind = rng.randrange(12)
        d = rng.randrange(16, 32)
        r = rng.randrange(0, 32)
        if kind == 0:
            body += ldi(d, rng.randrange(256))
        elif kind == 1:
            body += lds(d, rng.randrange(RAM_START, RAM_END + 1))
        elif kind == 2:
            body += sts(rng.randrange(RAM_START, RAM_END + 1), d)
        elif kind == 3:
            body += rng.choice((add, adc, sub, and_, or_, eor, mov))(d, r)
        elif kind == 4:
            body += cp(d, r) + rng.choice((brne, breq))(-rng.randrange(2, 8))
        elif kind == 5:
            body += in_(d, rng.randrange(0x00, 0x40))
        elif kind == 6:
            body += out(rng.randrange(0x00, 0x40), d)
        elif kind == 7:
            body += rng.choice((sbi, cbi))(rng.randrange(0x00, 0x20), rng.randrange(8))
        elif kind in (8, 9) and earlier_functions:
            target = rng.choice(earlier_functions)
            here = (address + 2 * len(body)) // 2
            offset = target // 2 - (here + 1)
            body += rcall(offset) if -2048 <= offset < 2048 else call(target)
        else:
            body += mov(d, r)
    body += [w for r in reversed(saved) for w in pop(r)]
    body += RETI if rng.randrange(10) == 0 else RET
    return body


def build_image(version, seed=0x7A71):
    """The application bytes 0x0000 to 0x6BF7 for a software version like 0x0104."""
    rng = random.Random(seed)
    major, minor = version >> 8, version & 0xFF
    tables = font_table(rng) + crc_table()
    tables_start = APPLICATION_END - 2 - len(tables)

    code = bytearray()
    bad_interrupt = RESET_HANDLER + 2 * 11
    startup = (eor(1, 1) + out(SREG, 1) + ldi(28, RAM_END & 0xFF) + ldi(29, RAM_END >> 8) +
               out(SPH, 29) + out(SPL, 28) + CLI)
    # main follows the fallback handler; its address is known once the start-up code is laid out.
    main_address = bad_interrupt + 4
    startup += call(main_address) + jmp(bad_interrupt)  # main never returns; the jump is a guard
    startup_bytes = words_to_bytes(startup)
    assert RESET_HANDLER + len(startup_bytes) == bad_interrupt, hex(len(startup_bytes))
    code += startup_bytes + words_to_bytes(jmp(0))

    functions = []
    address = RESET_HANDLER + len(code)
    # main: set up, enable interrupts, then loop forever calling the first functions laid out after it.
    main_words = ldi(16, 0x07) + out(0x33, 16) + SEI
    main_loop_length = 12
    address_after_main = address + 2 * (len(main_words) + main_loop_length)
    function_bodies = bytearray()
    fn_address = address_after_main
    while True:
        words = random_function(rng, fn_address, functions)
        if fn_address + 2 * len(words) > tables_start:
            break
        functions.append(fn_address)
        function_bodies += words_to_bytes(words)
        fn_address += 2 * len(words)
    loop = []
    for target in functions[:5]:
        loop += call(target)
    loop += rjmp(-(len(loop) + 1))
    loop += [0x0000] * (main_loop_length - len(loop))
    code += words_to_bytes(main_words + loop) + function_bodies
    # What is left before the tables is padded with NOP words.
    code += bytes(tables_start - (RESET_HANDLER + len(code)))

    image = bytearray()
    vectors = jmp(RESET_HANDLER)
    handled = {1: 0, 6: 1, 9: 2, 11: 3, 12: 4, 13: 5}  # external interrupt, timers, USART
    for vector in range(1, VECTOR_COUNT):
        if vector in handled and handled[vector] < len(functions):
            vectors += jmp(functions[-1 - handled[vector]])
        else:
            vectors += jmp(bad_interrupt)
    image += words_to_bytes(vectors)
    assert len(image) == IDENT_ADDRESS
    ident = b"TV" + bytes((major, minor, HARDWARE_VERSION, MODULE_TYPE))
    ident += b"Tavik V%X.%02X" % (major, minor) + b"\0"
    image += ident + bytes(RESET_HANDLER - IDENT_ADDRESS - len(ident))
    image += code + tables
    assert len(image) == APPLICATION_END - 2
    image += crc16_ccitt(image).to_bytes(2, "little")
    return bytes(image)


def hex_record(record_type, address, data):
    body = bytes((len(data), address >> 8, address & 0xFF, record_type)) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes((checksum,))).hex().upper()


def hex_lines(image, with_linear_address=False):
    """Intel HEX records of 16 data bytes (the last one shorter), then the end-of-file record."""
    lines = [hex_record(4, 0, b"\0\0")] if with_linear_address else []
    for offset in range(0, len(image), 16):
        lines.append(hex_record(0, offset, image[offset:offset + 16]))
    lines.append(hex_record(1, 0, b""))
    return lines
