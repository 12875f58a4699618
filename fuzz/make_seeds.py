#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is laid out as its target's comment describes. The records are
built from the byte layouts of the board's files; every byte not set here
is zero. Run it again after changing a layout, and commit what it writes:
    python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
USER_SIZE = 694
CONFIG_SIZE = 7076
CONF_SIZE = 103
CONF_COUNT = 27

RFLAG_BITS = {"L": (0, 0x01), "C": (0, 0x02), "A": (0, 0x08), "*": (0, 0x10), "E": (0, 0x20),
              "N": (0, 0x40), "P": (0, 0x80), "K": (1, 0x01), "M": (1, 0x02), "G": (1, 0x04),
              "1": (1, 0x08), "2": (1, 0x10), "3": (1, 0x20), "4": (1, 0x40), "5": (1, 0x80),
              "6": (2, 0x01)}


def pstr(text, width):
    data = text.encode("latin-1")
    return bytes([len(data)]) + data + bytes(width - 1 - len(data))


def letter_set(letters):
    out = bytearray(4)
    for c in letters:
        code = ord(c) - 64
        out[code // 8] |= 1 << (code % 8)
    return bytes(out)


def user(name="", alt="", birth="", sex="M", xcode=0, flags1=0, flags2=0, sl=0, rflags="",
         eflags="", fflags="", posts=0, uploads=0, downloads=0, uploadk=0, downloadk=0,
         timeon=0, calls=0, tvalue=0):
    rec = bytearray(USER_SIZE)
    rec[0:37] = pstr(name, 37)
    rec[37:37 + 1 + len(alt)] = pstr(alt, 1 + len(alt))
    rec[232:241] = pstr(birth, 9)
    rec[241] = ord(sex)
    rec[452] = xcode
    rec[456] = flags1
    rec[457] = flags2
    rec[459] = sl
    for c in rflags:
        byte, bit = RFLAG_BITS[c]
        rec[460 + byte] |= bit
    rec[463:467] = letter_set(eflags)
    rec[467:471] = letter_set(fflags)
    struct.pack_into("<H", rec, 506, posts)
    struct.pack_into("<HH", rec, 628, uploads, downloads)
    struct.pack_into("<ii", rec, 634, uploadk, downloadk)
    struct.pack_into("<i", rec, 650, timeon)
    struct.pack_into("<Hh", rec, 656, calls, tvalue)
    return bytes(rec)


def conferences(acs_by_letter):
    out = bytearray(CONF_SIZE * CONF_COUNT)
    for letter, acs in acs_by_letter.items():
        at = CONF_SIZE * (ord(letter) - 64)
        out[at:at + CONF_SIZE] = pstr(acs, CONF_SIZE)
    return bytes(out)


def post_ratio(by_sl):
    table = bytearray(256)
    for sl, ratio in by_sl.items():
        table[sl] = ratio
    return bytes(table)


def chunk(data):
    return struct.pack("<H", len(data)) + data


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


SYSOP = user(name="SAM SYSOP", alt="The Sysop", birth="06/10/70", sl=255, rflags="LC*",
             eflags="AZ", fflags="B", posts=500, calls=120, downloads=80, uploads=40,
             downloadk=9000, uploadk=3000, timeon=7200, tvalue=-5, flags1=0x14, xcode=1)
CALLER = user(name="JOHN SMITH", alt="Johnny", birth="12/31/85", sex="F", sl=30, eflags="A",
              posts=42, calls=10, downloads=7, uploads=0, downloadk=700, timeon=600, tvalue=12)
NEWBIE = user(name="new caller", birth="01/01/99", sl=10, calls=1)
TILDE = user(name="~PN01 ~ N01", alt="~PC01{05", sl=20, posts=3, calls=3)
DELETED = user(name="GONE AWAY", sl=50, flags2=0x02, posts=999, calls=9)


def acs_seeds():
    def seed(acs, record, ratios, confs, clock=(1995, 6, 10, 10, 0)):
        year, month, day, hour, minute = clock
        return (struct.pack("<HBBBB", year, month - 1, day - 1, hour, minute)
                + bytes([len(acs)]) + acs.encode("latin-1") + record + post_ratio(ratios)
                + conferences(confs))

    write("fuzz_acs", "terms_and_group", seed("S20|(EA&!GF)CA", CALLER, {30: 50}, {"A": "S10"}))
    write("fuzz_acs", "age_and_time", seed("A25Y600", SYSOP, {}, {}, (1995, 6, 10, 9, 59)))
    write("fuzz_acs", "conference_cycle", seed("CA|CB", CALLER, {}, {"A": "CB", "B": "CA&S20", "@": "C@"}))
    write("fuzz_acs", "post_ratio", seed("VP!XX", CALLER, {30: 42}, {}))
    write("fuzz_acs", "flags_and_x", seed("RL|R*&XI&XA&FB&T0", SYSOP, {255: 100}, {}))
    write("fuzz_acs", "unclosed_group", seed("(S50(EA)|EB)(S20 s 2 0 g m", CALLER, {}, {}))
    write("fuzz_acs", "overrides", seed("S255%CZ^", NEWBIE, {}, {"Z": "%"}))
    write("fuzz_acs", "nested_conferences",
          seed("CZ&C@", SYSOP, {255: 1}, {"Z": "S20|CA&FB", "A": "Y600!CB", "B": "A18", "@": ""}))
    write("fuzz_acs", "empty", seed("", NEWBIE, {}, {}))
    write("fuzz_acs", "full_length", seed(("S10&EA|" * 40)[:255], CALLER, {}, {}))


def expand_seeds():
    def seed(line, records, entries):
        data = bytes([len(line)]) + line.encode("latin-1") + bytes([len(records)]) + b"".join(records)
        data += bytes([len(entries)])
        for table, place, user_no, value in entries:
            data += bytes(["PCRDUKJAB".index(table), place - 1, user_no]) + struct.pack("<i", value)
        return data

    three = [SYSOP, CALLER, NEWBIE]
    ranked = [("P", 1, 1, 500), ("P", 2, 2, 42), ("C", 1, 1, 120), ("R", 1, 2, 42),
              ("B", 1, 1, 300), ("D", 3, 3, 1)]
    write("fuzz_expand_line", "tokens_and_suffixes",
          seed("Top poster: ~PN01{20 ~PP01}05 ~RR01 ~CC01{00 ~BB01}03", three, ranked))
    write("fuzz_expand_line", "carried_user", seed("~PX01~-N01 made ~-C01 calls ~DN03 ~DN49", three, ranked))
    write("fuzz_expand_line", "not_tokens", seed("Cost: ~5.00 each ~pn01 ~ZN99 ~1 }5x ~PN01}5x", three, ranked))
    write("fuzz_expand_line", "tilde_in_name", seed("~PN01 ~PM01 ~-N01", [TILDE, CALLER], [("P", 1, 1, 3)]))
    write("fuzz_expand_line", "past_the_end", seed("~PN01 ~PN02 ~KK01", [CALLER], [("P", 1, 3, 1), ("P", 2, 2, 1)]))
    write("fuzz_expand_line", "full_line", seed("=" * 240 + "~PN01{10~PP", three, ranked))
    write("fuzz_expand_line", "no_tilde", seed("|09\xc9\xcd\xcd\xbb plain text", [], []))


def text_seeds():
    write("fuzz_text_reader", "line_ends", b"crlf\r\ncr\rlf\nlast")
    write("fuzz_text_reader", "ctrl_z", b"one\r\ntwo\x1athree\r\n")
    write("fuzz_text_reader", "long_lines", b"a" * 300 + b"\r\nnext\r\n" + b"b" * 255 + b"\r\n" + b"c" * 256 + b"\n")
    write("fuzz_text_reader", "empty_lines", b"\r\n\r\n\n\r\r\n\n")
    write("fuzz_text_reader", "cr_before_end", b"x\r")
    write("fuzz_text_reader", "binary", bytes(range(256)))


def run_seeds():
    def seed(files, board, run, pairs, acs, t1, t2, config, confs, users):
        return (bytes([files, board, run, len(pairs)]) + bytes(pairs) + chunk(acs) + chunk(t1)
                + chunk(t2) + chunk(config) + chunk(confs) + chunk(users))

    def pair(templ, bulletin, form=0):
        return templ | bulletin << 3 | form << 6

    t1 = (b"|09\xc9\xcd\xcd Top posters \xcd\xcd\xbb\r\n"
          b" 1. ~PN01{20 ~PP01}05 posts\r\n 2. ~PN02{20 ~PP02}05 posts\r\n"
          b" Best ratio: ~RN01 ~RR01\r\n")
    t2 = b"Calls: ~CN01 ~CC01}04\nDownloads: ~DN01 ~DK01\nUploads ~UN01 ~JJ01\rRatio ~AA01 ~BB01\x1aafter"
    users = SYSOP + CALLER + NEWBIE + TILDE + DELETED
    confs = conferences({"A": "S10", "B": "CA&GM"})
    ratios = post_ratio({30: 50, 255: 100})
    all_files = 0x1F
    write("fuzz_run", "small_board",
          seed(all_files, 0, 4, [pair(0, 0), pair(1, 1)], b"S20|CA", t1, t2, ratios, confs, users))
    write("fuzz_run", "lf_control_pairs",
          seed(all_files, 1, 1 | 0x10 | 0x20, [pair(2, 3, 1), pair(4, 1), pair(5, 0), pair(0, 0, 2), pair(3, 4, 3)],
               b"s 2 0 | CB", t1, t2, ratios, confs, users))
    write("fuzz_run", "short_config",
          seed(all_files, 0x08, 4, [pair(0, 0)], b"", t1, t2, b"\x00\x00\x03C:\\", confs, users))
    write("fuzz_run", "missing_users", seed(all_files & ~0x10, 0, 4, [pair(0, 0)], b"S10", t1, t2, ratios, confs, b""))
    write("fuzz_run", "missing_conferences",
          seed(all_files & ~0x08, 2, 8, [pair(0, 0)], b"CA", t1, t2, ratios, b"", users))
    write("fuzz_run", "odd_user_file",
          seed(all_files, 0x10, 0x84, [pair(0, 7), pair(6, 0)], b"S0", t1, t2, ratios, confs[:100],
               users + b"\x05partial"))
    write("fuzz_run", "bad_names",
          seed(all_files, 5, 4, [pair(0, 5), pair(7, 6)], b"", t1, t2, ratios, confs, users))
    write("fuzz_run", "root_of_drive", seed(all_files, 0, 0, [pair(0, 0)], b"", t1, t2, ratios, confs, users))
    write("fuzz_run", "no_config", seed(all_files & ~0x04, 0, 0, [pair(0, 0)], b"", t1, t2, ratios, confs, users))


if __name__ == "__main__":
    acs_seeds()
    expand_seeds()
    text_seeds()
    run_seeds()
