"""Checks of the recordings `nimbra --record` writes, for
record_end_to_end.sh. Every file is read back with Debian's ffprobe and
ffmpeg, never with the project's own code. Each command prints what it found
on one line and exits 0, or prints "FAIL: ..." and exits 1.

usage: python3 record_checks.py COMMAND ARGS...   (the commands are below)
"""
import json
import math
import os
import pty
import re
import signal
import struct
import subprocess
import sys
import time

FPS = 30
PICTURE = (640, 480)   # the show's picture, before --scale


def fail(text):
    print(f"FAIL: {text}")
    sys.exit(1)


def run(args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail(f"{' '.join(args)}: exit code {done.returncode}: {done.stderr.decode(errors='replace')[-500:]}")
    return done.stdout


def probe(path, *entries):
    return json.loads(run(['ffprobe', '-v', 'error', '-of', 'json', *entries, path]))


def track_titles(assets_h):
    """The songs' titles as the disk shows them, track by track: the quoted
    part of each title in src/resources/assets.h."""
    source = open(assets_h).read()
    titles = re.findall(r'\{"[^"]+\.mo3", "\'(.*?)\'\s+by [^"]*"\}', source)
    if len(titles) != 12:
        fail(f"{assets_h}: {len(titles)} track titles found, not 12")
    return [t.strip() for t in titles]


def cmd_titles(assets_h, *tracks):
    """titles ASSETS_H TRACK...: prints the titles of the tracks, one a line."""
    titles = track_titles(assets_h)
    for t in tracks:
        print(titles[int(t)])


# Expected streams, by container: the video's codec, pixel format and (for
# the MP4) profile; the sound's codec, profile and sample format.
STREAMS = {
    'mkv': ({'codec_name': 'ffv1', 'pix_fmt': 'bgr0'},
            {'codec_name': 'flac', 'sample_fmt': 's16'}),
    'mp4': ({'codec_name': 'h264', 'pix_fmt': 'yuv420p', 'profile': 'High'},
            {'codec_name': 'aac', 'profile': 'LC'}),
}


def cmd_streams(path, container, scale):
    """streams FILE mkv|mp4 SCALE: one video stream of the picture's size
    times SCALE at 30/1 fps and one 48 kHz stereo sound stream, with the
    container's codecs; prints the video frame count."""
    scale = int(scale)
    info = probe(path, '-show_streams')
    video = [s for s in info['streams'] if s['codec_type'] == 'video']
    audio = [s for s in info['streams'] if s['codec_type'] == 'audio']
    if len(video) != 1 or len(audio) != 1:
        fail(f"{path}: {len(video)} video and {len(audio)} sound streams, not one of each")
    v, a = video[0], audio[0]
    want_v, want_a = STREAMS[container]
    want_v = dict(want_v, width=PICTURE[0] * scale, height=PICTURE[1] * scale, r_frame_rate=f'{FPS}/1')
    want_a = dict(want_a, sample_rate='48000', channels=2, channel_layout='stereo')
    for stream, want, kind in ((v, want_v, 'video'), (a, want_a, 'sound')):
        for key, value in want.items():
            if stream.get(key) != value:
                fail(f"{path}: {kind} {key} is {stream.get(key)!r}, not {value!r}")
    print(f"{v['codec_name']} {v['pix_fmt']} {v['width']}x{v['height']} {v['r_frame_rate']}"
          f" {v.get('profile', '')}; {a['codec_name']} {a.get('profile', '')} {a['sample_rate']} Hz"
          f" {a['channels']} channels {a.get('sample_fmt', '')}".replace('  ', ' '))


def frames_and_seconds(path):
    counted = probe(path, '-select_streams', 'v:0', '-count_packets', '-show_entries',
                    'stream=nb_read_packets:format=duration')
    return int(counted['streams'][0]['nb_read_packets']), float(counted['format']['duration'])


def cmd_frames(path, expected):
    """frames FILE EXPECTED: the counted video frames equal EXPECTED and the
    file's duration times 30, within one frame."""
    frames, seconds = frames_and_seconds(path)
    if frames != int(expected):
        fail(f"{path}: {frames} video frames, not {expected}")
    if abs(frames - seconds * FPS) > 1:
        fail(f"{path}: {frames} video frames, but {seconds} s x {FPS} is {seconds * FPS:.1f}")
    print(f"{frames} frames, {seconds} s")


def cmd_chapters(path, mode, *titles):
    """chapters FILE whole|starts TITLE...: the chapters are TITLE... in
    order, the first from 0, each beginning where the one before ends, the
    last ("Credits") the file's last 20 s, begun with the song that brings
    the credits in (up to two frames before them). With "starts" only the
    titles and the beginnings are held against that. Prints "START END
    TITLE" lines."""
    chapters = probe(path, '-show_chapters')['chapters']
    got = [c.get('tags', {}).get('title') for c in chapters]
    if got != list(titles):
        fail(f"{path}: chapters {got}, not {list(titles)}")
    _, seconds = frames_and_seconds(path)
    starts = [float(c['start_time']) for c in chapters]
    ends = [float(c['end_time']) for c in chapters]
    frame = 1.0 / FPS
    if abs(starts[0]) > 1e-3:
        fail(f"{path}: the first chapter begins at {starts[0]} s")
    if not -2 * frame - 1e-3 <= starts[-1] - (seconds - 20.0) <= 1e-3:
        fail(f"{path}: the credits begin at {starts[-1]} s, not 20 s before the end ({seconds} s)")
    if any(b <= a for a, b in zip(starts, starts[1:])):
        fail(f"{path}: chapter beginnings {starts} do not increase")
    if mode == 'whole':
        for i in range(len(chapters) - 1):
            if abs(ends[i] - starts[i + 1]) > 1e-3:
                fail(f"{path}: chapter '{got[i]}' ends at {ends[i]} s, the next begins at {starts[i + 1]} s")
        if abs(ends[-1] - seconds) > frame:
            fail(f"{path}: the last chapter ends at {ends[-1]} s, the file at {seconds} s")
    for s, e, t in zip(starts, ends, got):
        print(f"{s:.6f} {e:.6f} {t}")


def cmd_extract(path, outdir, *indices):
    """extract FILE OUTDIR INDEX...: the video frames of those indices, in
    one pass (select by frame number), as OUTDIR/INDEX.bgr0."""
    wanted = sorted(set(int(i) for i in indices))
    width, height = (int(x) for x in probe(path, '-select_streams', 'v:0', '-show_entries',
                                            'stream=width,height')['streams'][0].values())
    select = '+'.join(f'eq(n\\,{i})' for i in wanted)
    raw = run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', '0:v:0', '-vf', f"select='{select}'",
               '-vsync', '0', '-frames:v', str(len(wanted)), '-f', 'rawvideo', '-pix_fmt', 'bgr0', '-'])
    size = width * height * 4
    if len(raw) != size * len(wanted):
        fail(f"{path}: {len(raw) // size} of the frames {wanted} could be read")
    for k, i in enumerate(wanted):
        with open(os.path.join(outdir, f'{i}.bgr0'), 'wb') as out:
            out.write(raw[k * size:(k + 1) * size])
    print(f"{len(wanted)} frames of {width}x{height}")


def cmd_same_frame(recorded, reference, scale):
    """same-frame REC.bgr0 REF.bgra SCALE: every pixel of the recorded frame
    is a uniform SCALE x SCALE block, and the blocks' pixels equal the
    reference picture's byte for byte on B, G and R."""
    scale = int(scale)
    w, h = PICTURE
    rec = open(recorded, 'rb').read()
    ref = open(reference, 'rb').read()
    if len(ref) != w * h * 4 or len(rec) != w * h * 4 * scale * scale:
        fail(f"{recorded}: {len(rec)} bytes against {len(ref)} of the reference, at scale {scale}")
    row = w * scale * 4
    differing, first = 0, None
    for y in range(h):
        top = rec[y * scale * row:(y * scale + 1) * row]
        for k in range(1, scale):
            if rec[(y * scale + k) * row:(y * scale + k + 1) * row] != top:
                fail(f"{recorded}: output row {y * scale + k} differs from row {y * scale} (not {scale}x{scale} blocks)")
        for k in range(1, scale):
            for c in range(3):
                if top[c::4 * scale] != top[4 * k + c::4 * scale]:
                    fail(f"{recorded}: in output row {y * scale} the columns of a block differ")
        ref_row = ref[y * w * 4:(y + 1) * w * 4]
        for c in range(3):
            if top[c::4 * scale] != ref_row[c::4]:
                bad = [x for x in range(w) if top[4 * scale * x + c] != ref_row[4 * x + c]]
                differing += len(bad)
                if first is None:
                    x = bad[0]
                    first = (x, y, tuple(top[4 * scale * x:4 * scale * x + 3]), tuple(ref_row[4 * x:4 * x + 3]))
    if differing:
        x, y, got, want = first
        fail(f"{recorded}: {differing} channel values differ from {reference}; first at ({x}, {y}):"
             f" B,G,R {got}, the reference {want}")
    print(f"equal to the reference byte for byte (B, G, R){f', in {scale}x{scale} blocks' if scale > 1 else ''}")


def cmd_differ(a, b, left, top, width, height):
    """differ A.bgra B.bgra LEFT TOP WIDTH HEIGHT: the two pictures differ
    inside the rectangle."""
    pa, pb = open(a, 'rb').read(), open(b, 'rb').read()
    left, top, width, height = int(left), int(top), int(width), int(height)
    w = PICTURE[0]
    for y in range(top, top + height):
        s = slice((y * w + left) * 4, (y * w + left + width) * 4)
        if pa[s] != pb[s]:
            print(f"{a} and {b} differ in the rectangle")
            return
    fail(f"{a} and {b} are the same in ({left}, {top}) {width}x{height}")


def samples(raw):
    n = len(raw) // 2
    return struct.unpack(f'<{n}h', raw[:2 * n])


def cmd_same_sound(recorded_raw, wav, seconds, most):
    """same-sound REC.s16le WAV SECONDS MOST: the recording's first SECONDS
    of 48 kHz stereo equal the WAV's samples (after its 44-byte header);
    MOST is the largest difference a sample may show. Prints how many
    differ and by how much."""
    count = int(float(seconds) * 48000) * 2
    rec = samples(open(recorded_raw, 'rb').read()[:2 * count])
    ref = samples(open(wav, 'rb').read()[44:44 + 2 * count])
    if len(rec) != count or len(ref) != count:
        fail(f"{len(rec)} recorded and {len(ref)} rendered samples, not {count}")
    if rec == ref:
        print(f"the first {seconds} s ({count} samples) are equal byte for byte")
        return
    diffs = [abs(x - y) for x, y in zip(rec, ref)]
    differing = sum(1 for d in diffs if d)
    worst = max(diffs)
    first = next(i for i, d in enumerate(diffs) if d)
    text = (f"{differing} of {count} samples differ ({100.0 * differing / count:.2f} %), by at most {worst};"
            f" the first at sample frame {first // 2} ({first // 2 / 48000:.3f} s)")
    if worst > int(most) or differing > count // 100:
        fail(text)
    print(f"NOT byte for byte: {text}")


def pcm16(value):
    """A mixer's float sample as the disk's 16-bit conversion gives it:
    clamped to full scale, multiplied by 32767 in single precision, rounded
    to the nearest whole number, halves away from zero."""
    v = min(max(value, -1.0), 1.0)
    v = struct.unpack('<f', struct.pack('<f', v * 32767.0))[0]
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def cmd_same_mix(recorded_raw, mix_f32):
    """same-mix REC.s16le MIX.f32: every sample of the recording is the
    mixer's float sample of the reference run, converted to 16 bits; the
    two are as long as each other."""
    rec = samples(open(recorded_raw, 'rb').read())
    raw = open(mix_f32, 'rb').read()
    ref = [pcm16(v) for v in struct.unpack(f'<{len(raw) // 4}f', raw)]
    if len(rec) != len(ref):
        fail(f"{len(rec)} recorded samples against {len(ref)} mixed")
    first = next((i for i, (x, y) in enumerate(zip(rec, ref)) if x != y), None)
    if first is not None:
        fail(f"sample {first} (frame {first // 2 // 1600}) is {rec[first]}, the mixer gave {ref[first]}")
    print(f"all {len(rec)} samples are the mixer's, byte for byte")


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def cmd_fades(raw, outro_start, frames):
    """fades REC.s16le OUTRO_START FRAMES: the sound lasts as long as the
    FRAMES video frames, and over the outro's last 0.5 s it is far quieter
    (under a quarter by RMS) than over its seconds 12 to 14."""
    data = open(raw, 'rb').read()
    start = float(outro_start)
    end = len(data) // 4 / 48000
    if abs(end - int(frames) / FPS) > 1.0 / FPS:
        fail(f"{end} s of sound for {frames} video frames")

    def between(a, b):
        return samples(data[int(a * 48000) * 4:int(b * 48000) * 4])
    loud, last = rms(between(start + 12, start + 14)), rms(between(end - 0.5, end))
    if not loud or last >= loud / 4:
        fail(f"outro: RMS {last:.0f} over the last 0.5 s against {loud:.0f} over its seconds 12 to 14")
    print(f"outro: RMS {loud:.0f} over its seconds 12 to 14, {last:.0f} over its last 0.5 s")


def cmd_silent(raw, frames):
    """silent REC.s16le FRAMES: FRAMES video frames' worth of stereo samples
    (1600 a frame), every one of them zero."""
    data = open(raw, 'rb').read()
    want = int(frames) * 1600 * 4
    if abs(len(data) - want) > 4 * 1600:
        fail(f"{len(data)} bytes of sound, not about {want}")
    if data.count(0) != len(data):
        fail(f"{len(data) - data.count(0)} of {len(data)} bytes of the sound are not zero")
    print(f"{len(data) // 4} sample frames, all zero")


def cmd_boxes(path):
    """boxes FILE.mp4: the top-level boxes run to the file's end, ftyp first,
    moov before mdat."""
    size = os.path.getsize(path)
    kinds = []
    with open(path, 'rb') as f:
        at = 0
        while at < size:
            f.seek(at)
            head = f.read(16)
            length, kind = struct.unpack('>I4s', head[:8])
            if length == 1:
                length = struct.unpack('>Q', head[8:16])[0]
            elif length == 0:
                length = size - at
            if length < 8:
                fail(f"{path}: a box of {length} bytes at byte {at}")
            kinds.append(kind.decode('latin-1'))
            at += length
    if at != size:
        fail(f"{path}: the boxes end at byte {at}, the file at {size}")
    if kinds[:1] != ['ftyp'] or 'moov' not in kinds or 'mdat' not in kinds \
            or kinds.index('moov') > kinds.index('mdat'):
        fail(f"{path}: top-level boxes {kinds}")
    print(' '.join(kinds))


def cmd_tags(path, *pairs):
    """tags FILE KEY=VALUE...: the container's tags have those values."""
    tags = probe(path, '-show_format')['format'].get('tags', {})
    for pair in pairs:
        key, value = pair.split('=', 1)
        if tags.get(key) != value:
            fail(f"{path}: tag {key} is {tags.get(key)!r}, not {value!r}")
    print(', '.join(pairs))


def flat_block(ref, size=16):
    """The most colourful block of size x size picture pixels whose every
    channel varies by at most 2: (left, top, (r, g, b))."""
    w, h = PICTURE
    best = None
    for top in range(0, h - size + 1, 8):
        for left in range(0, w - size + 1, 8):
            lo, hi = [255] * 3, [0] * 3
            for y in range(top, top + size):
                row = ref[(y * w + left) * 4:(y * w + left + size) * 4]
                for c in range(3):
                    lo[c], hi[c] = min(lo[c], min(row[c::4])), max(hi[c], max(row[c::4]))
            if max(b - a for a, b in zip(lo, hi)) > 2:
                continue
            b, g, r = ((a + z) / 2 for a, z in zip(lo, hi))
            score = max(r, g, b) - min(r, g, b) + (r + g + b) / 6
            if best is None or score > best[0]:
                best = (score, left, top, (r, g, b))
    if best is None:
        fail("the reference picture has no flat area")
    return best[1:]


def cmd_flat_colour(path, index, reference, scale, most):
    """flat-colour FILE INDEX REF.bgra SCALE MOST: in video frame INDEX of
    FILE, decoded to rgb24, the reference's most colourful flat area has the
    reference's colour, within MOST per channel (its inner part, on average)."""
    scale, most, index = int(scale), float(most), int(index)
    ref = open(reference, 'rb').read()
    left, top, colour = flat_block(ref)
    w, h = PICTURE[0] * scale, PICTURE[1] * scale
    raw = run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', '0:v:0', '-vf',
               f"select='eq(n\\,{index})'", '-vsync', '0', '-frames:v', '1', '-f', 'rawvideo',
               '-pix_fmt', 'rgb24', '-'])
    if len(raw) != w * h * 3:
        fail(f"{path}: frame {index} could not be read ({len(raw)} bytes)")
    margin = 2 * scale   # the codec's blur at the area's edges stays out
    xs = range(left * scale + margin, (left + 16) * scale - margin)
    ys = range(top * scale + margin, (top + 16) * scale - margin)
    sums = [0, 0, 0]
    for y in ys:
        for x in xs:
            for c in range(3):
                sums[c] += raw[(y * w + x) * 3 + c]
    got = [s / (len(xs) * len(ys)) for s in sums]
    text = (f"frame {index}, area ({left}, {top}) 16x16: R,G,B {tuple(round(v, 1) for v in got)},"
            f" the reference {tuple(round(v, 1) for v in colour)}")
    if any(abs(g - r) > most for g, r in zip(got, colour)):
        fail(text)
    print(text)


def cmd_interrupt(name, target, stderr_file, *command):
    """interrupt INT|TERM|HUP TARGET STDERR COMMAND...: starts COMMAND (the
    three signals at their defaults, whatever this process inherited), waits
    until TARGET's temporary file (TARGET.partial-XXXXXXXX) has grown past
    1 MiB, sends the signal and waits for the end. Prints "exit code N ..."
    or "killed by SIGNAL ..."."""
    signum = getattr(signal, 'SIG' + name)

    def defaults():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)
    folder, base = os.path.split(target)
    pattern = re.compile(re.escape(base) + r'\.partial-[A-Za-z0-9]{8}$')
    with open(stderr_file, 'wb') as err:
        child = subprocess.Popen(list(command), stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                 preexec_fn=defaults)
    grown = None
    until = time.monotonic() + 600
    while grown is None and child.poll() is None and time.monotonic() < until:
        for entry in os.listdir(folder or '.'):
            path = os.path.join(folder, entry)
            if entry.startswith(base + '.partial-') and os.path.getsize(path) > 1 << 20:
                grown = entry
        time.sleep(0.05)
    if grown is None:
        child.kill()
        child.wait()
        fail(f"SIG{name}: no temporary file beside {target} grew past 1 MiB: {os.listdir(folder or '.')}")
    if not pattern.match(grown):
        child.kill()
        child.wait()
        fail(f"SIG{name}: the temporary file is named {grown!r}, not {base}.partial-XXXXXXXX")
    size = os.path.getsize(os.path.join(folder, grown))
    child.send_signal(signum)
    try:
        code = child.wait(timeout=120)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        fail(f"SIG{name}: the program still ran 120 s after the signal")
    ended = f"exit code {code}" if code >= 0 else f"killed by {signal.Signals(-code).name}"
    print(f"{ended} (SIG{name} sent with {grown} at {size} bytes)")


PROGRESS = re.compile(r'^nimbra: recorded (\d+) % \((\d+):(\d\d) of (\d+):(\d\d), [0-9.]+x real time\)$')
FINAL = r"^nimbra: recorded '{}': {} frames, [0-9.]+ s of show in [0-9.]+ s \([0-9.]+x real time\); a frame took .+$"


def cmd_log_progress(stderr_file, path, frames):
    """log-progress STDERR PATH FRAMES: a standard error that is no terminal
    has the plain "recorded N %" lines at 10 % steps (10 to 90), the show's
    times in them increasing and its whole length the file's, and ends with
    the closing line for PATH and FRAMES; no terminal control codes."""
    text = open(stderr_file, encoding='utf-8', errors='replace').read()
    if '\r' in text or '\033' in text:
        fail(f"{stderr_file}: terminal control codes without a terminal")
    lines = text.splitlines()
    steps = [PROGRESS.match(line) for line in lines if line.startswith('nimbra: recorded ') and '%' in line]
    if not steps or not all(steps):
        fail(f"{stderr_file}: progress lines not of the plain form: {lines}")
    percents = [int(m.group(1)) for m in steps]
    if percents != list(range(10, 100, 10)):
        fail(f"{stderr_file}: progress at {percents} %")
    done = [int(m.group(2)) * 60 + int(m.group(3)) for m in steps]
    totals = {int(m.group(4)) * 60 + int(m.group(5)) for m in steps}
    whole = int(int(frames) / FPS)
    if any(b <= a for a, b in zip(done, done[1:])) or totals != {whole}:
        fail(f"{stderr_file}: times {done} of {sorted(totals)} s (the file: {whole} s)")
    if not re.match(FINAL.format(re.escape(path), frames), lines[-1]):
        fail(f"{stderr_file}: the last line is {lines[-1]!r}")
    print(f"progress at {percents} %, then: {lines[-1][:60]}...")


def shown_line(written):
    """What a terminal shows of a line written with carriage returns and
    "erase to the end of the line" codes."""
    shown, cursor, i = [], 0, 0
    while i < len(written):
        if written.startswith('\r', i):
            cursor, i = 0, i + 1
        elif written.startswith('\033[K', i):
            del shown[cursor:]
            i += 3
        else:
            if cursor < len(shown):
                shown[cursor] = written[i]
            else:
                shown.append(written[i])
            cursor, i = cursor + 1, i + 1
    return ''.join(shown)


def cmd_terminal_progress(path, frames, *command):
    """terminal-progress PATH FRAMES COMMAND...: runs COMMAND with its
    standard error on a pseudo-terminal and reads all of it: the line is
    rewritten in place ("\\r\\033[K" and "Recording ... real time ... left"),
    and the last line, as the terminal shows it, is the closing line for
    PATH and FRAMES, with nothing of a progress line left in it."""
    master, slave = pty.openpty()
    child = subprocess.Popen(list(command), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    chunks = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:   # EIO: the last holder of the terminal has closed it
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    code = child.wait()
    text = b''.join(chunks).decode('utf-8', errors='replace')
    with open(path + '.terminal', 'w') as keep:
        keep.write(text)
    if code != 0:
        fail(f"under a terminal: exit code {code}: {text[-300:]!r}")
    rewrites = re.findall(r'\r\033\[KRecording +\d+ % +\d+:\d\d / \d+:\d\d +[0-9.]+x real time +\d+:\d\d left', text)
    if len(rewrites) < 2:
        fail(f"under a terminal: {len(rewrites)} rewritten progress lines: {text[:300]!r}")
    lines = text.replace('\r\n', '\n').rstrip('\n').split('\n')
    shown = shown_line(lines[-1])
    if not re.match(FINAL.format(re.escape(path), frames), shown) or '\033' in shown:
        fail(f"under a terminal: the last line shows {shown!r} (written {lines[-1]!r})")
    print(f"{len(rewrites)} rewrites of the progress line, e.g. {rewrites[len(rewrites) // 2][4:]!r};"
          f" last line {shown[:50]!r}...")


def main():
    commands = {name[4:].replace('_', '-'): f for name, f in globals().items() if name.startswith('cmd_')}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        fail(f"usage: record_checks.py {'|'.join(sorted(commands))} ARGS...")
    commands[sys.argv[1]](*sys.argv[2:])


if __name__ == '__main__':
    main()
