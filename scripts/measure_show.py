#!/usr/bin/python3
"""Measures the show's pictures from frames the capture tool draws.

usage: scripts/measure_show.py BUILD_DIR [landscape|floor|cut|dots|logo|wisp|all]...

Draws 320x200 frames of the assets in BUILD_DIR/demo with BUILD_DIR/ondrelle-capture into a
scratch folder and prints, per scene, the figures the art is judged by:
  landscape  1:20-2:40 at 10 fps: share of lit 8x8 blocks (mean luma > 12) that are flat
             (luma s.d. < 2), share of the frame that is black (luma < 3), and the far
             ground's grain in rows 40-69 (mean luma change over one column against that
             over four: about 0.25 for smooth ground, 1 for speckle)
  floor      the same frames drawn with a height map of one grey and entry 128 of the three
             palettes marked green: the share of lit blocks showing only ground beyond the
             light spot's reach (flat whatever a map of gentle slopes holds), per frame,
             against the flat share
  cut        3:06-3:12 at 60 fps: mean luma of every frame
  dots       3:00-4:63 at 10 fps: median luma of the bright spots' peaks, last frame with a
             spot brighter than the backdrop around it
  logo       6:08-7:47 at 10 fps: share of pixels with luma >= 96, share of the frame showing
             the lit logo (pixels equal to the logo's)
  wisp       order 5 at 60 fps: largest share of pure-white pixels
Needs numpy (Debian: python3-numpy).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np


def read_png(path):
    """RGB pixels of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = {2: 3, 6: 4}[colour]
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, width * channels + 1)
    rows = raw[:, 1:].astype(np.int32)
    out = np.zeros_like(rows)
    for y in range(height):
        kind, line = raw[y, 0], rows[y]
        up = out[y - 1] if y else np.zeros_like(line)
        if kind == 0:
            out[y] = line
        elif kind == 2:
            out[y] = (line + up) & 255
        else:
            cur = np.zeros_like(line)
            for x in range(len(line)):
                left = cur[x - channels] if x >= channels else 0
                ul = up[x - channels] if x >= channels else 0
                if kind == 1:
                    pred = left
                elif kind == 3:
                    pred = (left + up[x]) // 2
                else:
                    p = left + up[x] - ul
                    pa, pb, pc = abs(p - left), abs(p - up[x]), abs(p - ul)
                    pred = left if pa <= pb and pa <= pc else up[x] if pb <= pc else ul
                cur[x] = (line[x] + pred) & 255
            out[y] = cur
    return out.reshape(height, width, channels)[:, :, :3]


def luma(rgb):
    return 0.299 * rgb[:, :, 0] + 0.587 * rgb[:, :, 1] + 0.114 * rgb[:, :, 2]


def frames(build, start, end, rate, scratch, data=None):
    data = data or os.path.join(build, "demo")
    folder = os.path.join(scratch, f"{os.path.basename(data)}-{start}-{end}-{rate}".replace(":", "_"))
    if not os.path.isdir(folder):
        os.makedirs(folder)
        subprocess.run(["timeout", "-k", "10", "900", os.path.join(build, "ondrelle-capture"),
                        "--data", data, "--png", folder, "--rate", str(rate),
                        "--from", start, "--to", end, "--quiet", "--jobs", "6"], check=True)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    for name in names:
        yield name, read_png(os.path.join(folder, name))


def block_view(plane):
    return plane.reshape(25, 8, 40, 8).transpose(0, 2, 1, 3).reshape(25, 40, 64)


def flat_blocks(rgb):
    """The lit blocks and the flat ones among them."""
    blocks = block_view(luma(rgb))
    lit = blocks.mean(axis=2) > 12
    return lit, lit & (blocks.std(axis=2) < 2)


def landscape(build, scratch):
    flats, blacks, speckles = [], [], []
    for name, rgb in frames(build, "1:20", "2:40", 10, scratch):
        lit, flat = flat_blocks(rgb)
        flats.append(100.0 * flat.sum() / max(1, lit.sum()))
        blacks.append(100.0 * (luma(rgb) < 3).mean())
        # Far ground, rows 40 to 69: how much of its change from column to column is grain.
        # Over smooth ground a step of one column changes the luma by about a quarter of a
        # step of four; over speckle, one column changes it as much as four do.
        far = luma(rgb)[40:70]
        ground = (far[:, 4:] > 12) & (far[:, :-4] > 12)
        one = np.abs(far[:, 1:-3] - far[:, :-4])[ground]
        four = np.abs(far[:, 4:] - far[:, :-4])[ground]
        speckles.append(one.mean() / four.mean() if four.size and four.mean() > 0 else 0.0)
    flats, blacks = np.array(flats), np.array(blacks)
    if os.environ.get("MEASURE_SERIES"):
        print(" ".join(f"{v:.0f}" for v in flats))
    worst = int(flats.argmax())
    print(f"landscape: {len(flats)} frames; flat lit blocks median {np.median(flats):.1f} %, "
          f"worst {flats.max():.1f} % (frame {worst}), frames over 8 %: {(flats > 8).sum()}")
    print(f"landscape: black share median {np.median(blacks):.1f} %, worst {blacks.max():.1f} %")
    print(f"landscape: far ground's grain (one-column over four-column luma change) median "
          f"{np.median(speckles):.2f}, worst {max(speckles):.2f}")


def probe_demo(build, scratch):
    """Loose assets for the floor: a height map of one grey, so that the ground is lit by the
    light spot alone, and entry 128 (flat ground) of the landscape's palettes pure green."""
    data = os.path.join(scratch, "probe")
    subprocess.run(["timeout", "-k", "10", "300", os.path.join(build, "ondrelle-tool"), "make-assets",
                    data, "--loose"], check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(data, "ondrel.dat"))
    for which in (1, 2, 3):
        path = os.path.join(data, "gfx", f"voxelp{which}.tga")
        with open(path, "r+b") as f:
            head = f.read(18)
            f.seek(18 + head[0] + 128 * head[7] // 8)
            f.write(bytes([0, 255, 0]))
    path = os.path.join(data, "gfx", "voxel.tga")
    with open(path, "r+b") as f:
        head = f.read(18)
        assert head[2] == 1, "the height map is expected uncompressed"
        f.seek(18 + head[0] + struct.unpack("<H", head[5:7])[0] * head[7] // 8)
        f.write(bytes([128]) * (256 * 256))
    return data


def floor(build, scratch):
    """Flat ground no map can avoid: the ground beyond the light spot's reach, which only
    slopes steeper than a map can hold would bring into it."""
    data = probe_demo(build, scratch)
    pairs = zip(frames(build, "1:20", "2:40", 10, scratch),
                frames(build, "1:20", "2:40", 10, scratch, data))
    rows = []
    for (_, rgb), (_, probe) in pairs:
        lit, flat = flat_blocks(rgb)
        m = probe.astype(np.int32)
        green = block_view(((m[:, :, 1] > m[:, :, 0] + m[:, :, 2]) & (m[:, :, 1] > 24)).astype(np.float32))
        probeLit = block_view(luma(probe)).mean(axis=2) > 12
        unlit = probeLit & (green.mean(axis=2) > 0.99)
        rows.append((100.0 * flat.sum() / max(1, lit.sum()), 100.0 * unlit.sum() / max(1, probeLit.sum())))
    rows = np.array(rows)
    over = rows[:, 0] - rows[:, 1]
    print(f"floor: ground beyond the light's reach median {np.median(rows[:, 1]):.1f} %, worst {rows[:, 1].max():.1f} % "
          f"of lit blocks; flat share minus floor median {np.median(over):.1f}, worst {over.max():.1f} points; "
          f"frames over 8 % and over floor + 3: {((rows[:, 0] > 8) & (over > 3)).sum()}")
    if os.environ.get("MEASURE_SERIES"):
        print(" ".join(f"{a:.0f}/{b:.0f}" for a, b in rows))


def cut(build, scratch):
    means = [luma(rgb).mean() for _, rgb in frames(build, "3:06", "3:12", 60, scratch)]
    print(f"cut 3:06-3:12: mean luma lowest {min(means):.1f}, highest {max(means):.1f}")


# Orders 3 and 4 last 2 x 64 rows of 120 ms: 153 frames at 10 fps, the last at 15.3 s.
DOTS_FRAMES = 154


def dots(build, scratch):
    peaks, last = [], None
    for index, (name, rgb) in enumerate(frames(build, "3:00", "5:00", 10, scratch)):
        if index >= DOTS_FRAMES:
            break
        y = luma(rgb)
        pad = np.pad(y, 6, mode="edge")
        # A spot: the brightest pixel of its 7x7 neighbourhood, well above the 13x13 ring's
        # median (the backdrop with its trails).
        local = np.max([pad[6 + dy:206 + dy, 6 + dx:326 + dx] for dy in range(-3, 4) for dx in range(-3, 4)], axis=0)
        ring = np.median([pad[6 + dy:206 + dy, 6 + dx:326 + dx] for dy in (-6, 6) for dx in range(-6, 7, 2)]
                         + [pad[6 + dy:206 + dy, 6 + dx:326 + dx] for dx in (-6, 6) for dy in range(-6, 7, 2)], axis=0)
        spots = (y == local) & (y >= ring + 10)
        if spots.sum() >= 3:
            last = index
            peaks.extend(y[spots].tolist())
    print(f"dots: median spot peak luma {np.median(peaks):.0f}, last frame with spots "
          f"{last} of {DOTS_FRAMES} (10 fps from 3:00)")


def logo(build, scratch):
    sigil = os.path.join(scratch, "sigil.png")
    subprocess.run(["timeout", "-k", "10", "60", os.path.join(build, "ondrelle-tool"), "image", "gfx\\sigil.jpg",
                    sigil, "--pack", os.path.join(build, "demo", "ondrel.dat")], check=True, stdout=subprocess.DEVNULL)
    picture = read_png(sigil)
    bright, shown, brightShown = [], [], []
    for _, rgb in frames(build, "6:08", "7:47", 10, scratch):
        bright.append(100.0 * (luma(rgb) >= 96).mean())
        # Where the light falls the overlay copies the logo's pixel whole.
        lit = (rgb == picture).all(axis=2)
        shown.append(100.0 * lit.mean())
        brightShown.append(100.0 * (lit & (luma(rgb) >= 96)).sum() / max(1, lit.sum()))
    print(f"logo: luma >= 96 lowest {min(bright):.1f} %, median {np.median(bright):.1f} %; "
          f"lit logo shown lowest {min(shown):.1f} %, median {np.median(shown):.1f} %, "
          f"frames under 10 %: {sum(v < 10 for v in shown)} of {len(shown)}; luma >= 96 within the lit "
          f"logo median {np.median(brightShown):.0f} %")
    if os.environ.get("MEASURE_SERIES"):
        print(" ".join(f"{a:.0f}/{b:.0f}" for a, b in zip(bright, shown)))


def wisp(build, scratch):
    shares = [100.0 * (rgb.min(axis=2) == 255).mean() for _, rgb in frames(build, "5:00", "6:00", 60, scratch)]
    print(f"wisp: pure white largest {max(shares):.2f} %, median {np.median(shares):.2f} %")


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0 if len(sys.argv) >= 2 else 2
    build = sys.argv[1]
    wanted = sys.argv[2:] or ["all"]
    scenes = {"landscape": landscape, "floor": floor, "cut": cut, "dots": dots, "logo": logo, "wisp": wisp}
    for name in wanted:
        if name != "all" and name not in scenes:
            print(f"measure_show: no measure named {name}", file=sys.stderr)
            return 2
    with tempfile.TemporaryDirectory(prefix="measure_show_") as scratch:
        for name, measure in scenes.items():
            if "all" in wanted or name in wanted:
                measure(build, scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
