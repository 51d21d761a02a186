"""Writes a small nb.dat for the end-to-end runs of the show: every picture
of the disk's asset list as a solid colour, and the twelve tracks taken from
long fixture modules, all stored (RAR 2.x layout, written by hand).

The member names come from the disk's own asset list (src/resources/assets.h).
usage: python3 make_show_archive.py ASSETS_H MODULES_DIR OUT
"""
import re
import sys

from e2e_files import png, stored_archive

assets_h, modules_dir, out = sys.argv[1:4]
source = open(assets_h).read()
pictures = re.findall(r'\{"([^"]+)", (\d+), (\d+)\}', source)
tracks = re.findall(r'\{"([^"]+\.mo3)", "', source)
assert len(pictures) == 15 and len(tracks) == 12, (len(pictures), len(tracks))

# Colours the test looks for; pictures not named here are black, which the
# additive band and strips add nothing with.
COLOURS = {
    "kvx_logo.kvx": (200, 60, 40),
    "nb_logo.kvx": (40, 200, 60),
    "panel.kvx": (30, 60, 90),
    "credits.kvx": (60, 40, 200),
    "kursor1.png": (250, 250, 250),
    "next_on.png": (250, 250, 0),
}

# Long modules (minutes each), so that nothing ends by itself during a run.
longest = [modules_dir + '/' + f for f in ('dannyelf_ll.mo3', 'QD-ANOTH.mo3', 'tecnoballz.mod')]
members = [(name, open(longest[i % len(longest)], 'rb').read()) for i, name in enumerate(tracks)]
members += [(name, png(COLOURS.get(name, (0, 0, 0)))) for name, w, h in pictures]
open(out, 'wb').write(stored_archive(members))
