#!/usr/bin/python3
"""Every golden job that converts, exported and checked by other programs.

  export_check.py --golden DIR --exporter EXPORT_GOLDEN [--keep DIR] readers|pictures

readers: each DXF loads with ezdxf's strict reader with no audit error, its
  vertices are the job's points, its arcs lie on the circles the conversion
  fitted (worked out by export_golden apart from the exporter) to 1e-6, its
  contours are closed where the job closes them; each SVG is well-formed SVG
  1.1 with its extent as viewBox; each PDF passes qpdf --check; the book has a
  page a job and an outline entry a folder; names of every awkward kind stay
  valid in every format. A job is refused exactly when its plot cannot hold
  its geometry, which this script works out from the job file by itself.
pictures: headless chromium draws each exported SVG and zubview's drawing of
  the job's plot at one size, and they cover the same pixels to within 1 %;
  poppler's render of a PDF page at 150 dpi matches chromium's of the SVG
  placed as the page places it in at least 99 % of the page's pixels (for a
  sample of jobs: a few of every kind and the largest).
Exit 77 (skipped) for pictures where chromium is not installed.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG_NS = "{http://www.w3.org/2000/svg}"
CONVERTED = {16, 17, 18, 19, 33, 37, 41, 43, 45, 47, 64}
LAYERS = {"closed_contour", "open_contour", "circle"}
failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 40 or os.environ.get("EXPORT_CHECK_ALL"):
        print("FAIL:", what)


def read_job(path):
    """(name bytes, records as (type, flag, x, y, radius)) from a job file."""
    data = open(path, "rb").read()
    name = data[:26].split(b"\0")[0]
    count = struct.unpack_from("<h", data, 282)[0]
    recs = [struct.unpack_from("<BBhh4xh", data, 314 + 12 * i) for i in range(max(count, 0))]
    return name, recs


def int16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def plot_cannot_hold(recs):
    """Why the plot of these records cannot draw them, or None: a point more
    than 16 bits from its feature's origin (the minimum corner of the odd
    records up to the next even one), or a circle wider than 16 bits."""
    origin = None
    for i, (t, _f, x, y, r) in enumerate(recs):
        if t == 64:
            if int16(2 * r) != 2 * r:
                return "circle at record %d" % i
            origin = None
            continue
        if t in (16, 18):
            ox, oy = x, y
            for t2, _f2, x2, y2, _r2 in recs[i + 1:]:
                if t2 & 1 == 0:
                    break
                ox, oy = min(ox, x2), min(oy, y2)
            origin = (ox, oy)
        elif t not in CONVERTED and t & 1 == 0:
            continue
        if t in CONVERTED and origin is not None:
            if int16(x - origin[0]) != x - origin[0] or int16(y - origin[1]) != y - origin[1]:
                return "point of record %d" % i
    return None


# Code page 437's glyphs for the bytes that are controls in Latin scripts.
CP437_LOW = ("\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
             "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193"
             "\u2192\u2190\u221f\u2194\u25b2\u25bc")


def cp437_glyphs(name):
    out = []
    for b in name:
        if b < 0x20:
            out.append(CP437_LOW[b])
        elif b == 0x7F:
            out.append("\u2302")
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


def dxf_unescape(text):
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


def job_point(rec):
    """A contour point of a record: its own, or for a circle that later
    points continue, the circle's last point (its bottom, or its top for a
    negative radius)."""
    t, _f, x, y, r = rec
    return (x, y - r) if t == 64 else (x, y)


def expected_vertices(feature, recs):
    pts = [job_point(recs[r]) for r in feature["records"]]
    if feature["closed"] and len(pts) > 2 and pts[-1] == pts[0]:
        pts.pop()
    return pts


def angle_within(a, start, end):
    """a on the anticlockwise way from start to end."""
    two_pi = 2 * math.pi
    return (a - start) % two_pi <= (end - start) % two_pi + 1e-12


def arc_way(arc, which, p1, p2):
    """(centre, radius, start angle, sweep) of the arc from p1 to p2 on the
    fit's circle `which`, travelled the way the curve leaves or reaches it."""
    c = arc[which]
    cx, cy = c["c"]
    if which == "behind":
        at, handle = p1, (arc["ctl"][0] - p1[0], arc["ctl"][1] - p1[1])
    else:
        at, handle = p2, (p2[0] - arc["ctl"][2], p2[1] - arc["ctl"][3])
    turn = (at[0] - cx) * handle[1] - (at[1] - cy) * handle[0]
    a1 = math.atan2(p1[1] - cy, p1[0] - cx)
    sweep = (math.atan2(p2[1] - cy, p2[0] - cx) - a1) % (2 * math.pi)
    if turn < 0:
        sweep -= 2 * math.pi
    return (cx, cy), c["r"], a1, sweep


def distance_to_arc(way, q):
    (cx, cy), r, a1, sweep = way
    along = (math.atan2(q[1] - cy, q[0] - cx) - a1) % (2 * math.pi)
    if sweep < 0:
        along -= 2 * math.pi
    if abs(along) <= abs(sweep):
        return abs(math.hypot(q[0] - cx, q[1] - cy) - r)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a1, a1 + sweep)]
    return min(math.hypot(q[0] - x, q[1] - y) for x, y in ends)


def check_dxf(path, facts, name, recs):
    import ezdxf
    from ezdxf.math import bulge_to_arc

    raw = open(path, "rb").read()
    if any(b > 0x7E or (b < 0x20 and b not in (0x0A, 0x0D)) for b in raw):
        fail(f"{path}: bytes outside printable ASCII")
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    if auditor.errors or auditor.fixes:
        fail(f"{path}: audit: {len(auditor.errors)} errors, {len(auditor.fixes)} fixes")
    if doc.dxfversion != "AC1015":
        fail(f"{path}: version {doc.dxfversion}")
    if "$INSUNITS" not in doc.header:
        fail(f"{path}: no $INSUNITS")
    if not facts["empty"]:
        x0, y0, x1, y1 = facts["extent"]
        got = (doc.header["$EXTMIN"][:2], doc.header["$EXTMAX"][:2])
        if got != ((x0, y0), (x1, y1)):
            fail(f"{path}: extent {got}, want {facts['extent']}")
    comment = raw.split(b"\n")[1].decode("ascii")
    if name is not None and '"%s"' % cp437_glyphs(name) not in dxf_unescape(comment):
        fail(f"{path}: the job name is not in {comment!r}")

    entities = list(doc.modelspace())
    want = []
    for f in facts["features"]:
        if f["circle"] is not None:
            want.append(("CIRCLE", f))
        if len(f["records"]) == 1:
            want.append(("POINT", f))
        elif len(f["records"]) > 1:
            want.append(("LWPOLYLINE", f))
    if [e.dxftype() for e in entities] != [w[0] for w in want]:
        fail(f"{path}: entities {[e.dxftype() for e in entities][:8]}, want {[w[0] for w in want][:8]}")
        return
    for e, (kind, f) in zip(entities, want):
        if e.dxf.layer not in LAYERS:
            fail(f"{path}: layer {e.dxf.layer}")
        if kind == "CIRCLE":
            _t, _fl, x, y, r = recs[f["circle"]]
            if (e.dxf.layer, tuple(e.dxf.center)[:2], e.dxf.radius) != ("circle", (x, y), abs(r)):
                fail(f"{path}: circle {e.dxf.center} {e.dxf.radius}, want ({x}, {y}) {abs(r)}")
            continue
        layer = "closed_contour" if f["closed"] else "open_contour"
        if e.dxf.layer != layer:
            fail(f"{path}: {kind} on {e.dxf.layer}, want {layer}")
        if kind == "POINT":
            r = recs[f["records"][0]]
            if tuple(e.dxf.location)[:2] != (r[2], r[3]):
                fail(f"{path}: point {e.dxf.location}")
            continue
        pts = expected_vertices(f, recs)
        got = [(x, y) for x, y, *_ in e.get_points("xyb")]
        bulges = [b for *_, b in e.get_points("xyb")]
        if got != pts:
            fail(f"{path}: vertices {got[:6]}..., want the job's {pts[:6]}...")
            continue
        if e.closed != f["closed"]:
            fail(f"{path}: closed {e.closed}, want {f['closed']}")
        n = len(f["records"])
        for i in range(1, n + (1 if f["closed"] and len(pts) == n else 0)):
            # The segment ending at vertex i (n: the closing segment) has the
            # bulge of the vertex before it.
            arc = f["arcs"].get(str(i)) if i < n else None
            start = got[i - 1]
            end = got[i % len(got)]
            b = bulges[i - 1]
            if arc is None:
                if b != 0:
                    fail(f"{path}: segment {i} is straight in the plot, bulge {b}")
                continue
            centre, a0, a1, radius = bulge_to_arc(start, end, b)
            # On the circle the reference fit finds, the one the exporter
            # says it took; of two, the one nearer the curve's middle.
            want = arc[arc["source"]]
            if want is None:
                fail(f"{path}: arc {i} on a circle the fit has not")
                continue
            dc = math.hypot(centre.x - want["c"][0], centre.y - want["c"][1])
            if dc > 1e-6 or abs(radius - want["r"]) > 1e-6:
                fail(f"{path}: arc {i} centre ({centre.x}, {centre.y}) r {radius}, "
                     f"want {want['c']} r {want['r']} ({arc['source']})")
            if arc["behind"] is not None and arc["ahead"] is not None:
                near = {k: distance_to_arc(arc_way(arc, k, start, end), arc["mid"])
                        for k in ("behind", "ahead")}
                if near[arc["source"]] > min(near.values()) + 1e-9:
                    fail(f"{path}: arc {i} is on the circle {arc['source']}, which passes "
                         f"further from the curve's middle")
            # The way round: the curve leaves P1 toward C1 on the circle
            # behind, and reaches P2 from C2 on the circle ahead.
            ccw = b > 0
            if arc["source"] == "behind":
                at, handle = start, (arc["ctl"][0] - start[0], arc["ctl"][1] - start[1])
            else:
                at, handle = end, (end[0] - arc["ctl"][2], end[1] - arc["ctl"][3])
            radial = (at[0] - centre.x, at[1] - centre.y)
            turn = radial[0] * handle[1] - radial[1] * handle[0]
            if (turn > 0) != ccw:
                fail(f"{path}: arc {i} goes the other way round")


def check_svg(path, facts, title):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        fail(f"{path}: not well-formed: {e}")
        return
    text = open(path, encoding="utf-8").read()
    if "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"" not in text:
        fail(f"{path}: no SVG 1.1 doctype")
    if root.tag != SVG_NS + "svg" or root.get("version") != "1.1":
        fail(f"{path}: root {root.tag} version {root.get('version')}")
    allowed = {SVG_NS + t for t in ("svg", "title", "desc", "g", "path", "circle")}
    for el in root.iter():
        if el.tag not in allowed:
            fail(f"{path}: element {el.tag} is not plain geometry")
    t = root.find(SVG_NS + "title")
    if t is None or (title is not None and t.text != title):
        fail(f"{path}: title {None if t is None else t.text!r}, want {title!r}")
    if facts is None:
        return
    if not facts["empty"]:
        x0, y0, x1, y1 = facts["extent"]
        vb = [float(v) for v in root.get("viewBox").split()]
        want = [x0, -y1, x1 - x0, y1 - y0]
        for k in (2, 3):
            if want[k] == 0:
                want[k - 2] -= 0.5
                want[k] = 1
        if vb != want:
            fail(f"{path}: viewBox {vb}, want {want}")
    paths = sum(1 for f in facts["features"] if len(f["records"]) > 1)
    circles = sum(1 for f in facts["features"] if f["circle"] is not None)
    if len(root.findall(f".//{SVG_NS}path")) != paths or \
       len(root.findall(f".//{SVG_NS}circle")) != circles:
        fail(f"{path}: paths and circles are not the job's {paths} and {circles}")
    groups = [g.get("id") for g in root.findall(SVG_NS + "g")]
    if set(groups) != LAYERS:
        fail(f"{path}: groups {groups}")


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    return path, r.returncode, r.stdout + r.stderr


def outline(path):
    r = subprocess.run(["qpdf", "--json", "--json-key=outlines", path], capture_output=True,
                       text=True, check=True)
    return json.loads(r.stdout)["outlines"]


def manifest(golden):
    for line in open(os.path.join(golden, "manifest.tsv")):
        if line.startswith("#") or not line.strip():
            continue
        name, status, kind = line.split()
        if status == "1":
            yield name[:-4], kind


def readers(golden, out):
    import ezdxf  # noqa: F401  (fail early where it is missing)
    jobs = list(manifest(golden))
    exported = []
    for stem, kind in jobs:
        name, recs = read_job(os.path.join(golden, stem + ".job"))
        why = plot_cannot_hold(recs)
        have = os.path.exists(os.path.join(out, stem + ".json"))
        if have == (why is not None):
            fail(f"{stem}: exported {have}, but the plot cannot hold it: {why}")
        if not have:
            continue
        exported.append((stem, kind))
        facts = json.load(open(os.path.join(out, stem + ".json")))
        # What is drawn is what the plot carries: every converted record once.
        drawn = [r for f in facts["features"] for r in f["records"]] + \
                [f["circle"] for f in facts["features"] if f["circle"] is not None]
        circles_continued = {f["circle"] for f in facts["features"]
                             if f["circle"] is not None and f["records"]}
        carried = [i for i, r in enumerate(recs) if r[0] in CONVERTED and i not in facts["left_out"]]
        if sorted(r for r in drawn) != sorted(carried + [c for c in circles_continued]):
            fail(f"{stem}: records drawn are not those the plot carries")
        ignored = {i for i, r in enumerate(recs) if r[0] not in CONVERTED}
        if not ignored <= set(facts["left_out"]):
            fail(f"{stem}: an ignored record is drawn")
        check_dxf(os.path.join(out, stem + ".dxf"), facts, name, recs)
        check_svg(os.path.join(out, stem + ".svg"), facts, cp437_glyphs(name) or None)
    print(f"readers: {len(exported)} of {len(jobs)} golden jobs exported; the other "
          f"{len(jobs) - len(exported)} are jobs whose plot cannot hold them")

    pdfs = [os.path.join(out, s + ".pdf") for s, _k in exported]
    pdfs += [os.path.join(out, "book.pdf"), os.path.join(out, "hostile-book.pdf")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path, rc, said in pool.map(qpdf_check, pdfs):
            if rc != 0:
                fail(f"{path}: qpdf --check: {said.strip()[:300]}")
    print(f"readers: qpdf --check on {len(pdfs)} PDF files")

    # A page's title line: the job's name, its number and its date, as text.
    for stem, _kind in exported[::50]:
        name, _recs = read_job(os.path.join(golden, stem + ".job"))
        text = subprocess.run(["pdftotext", os.path.join(out, stem + ".pdf"), "-"],
                              capture_output=True, text=True, check=True).stdout
        want = f"\u201c{cp437_glyphs(name)}\u201d job {int(stem)} 2024-05-31"
        if want not in " ".join(text.split()):
            fail(f"{stem}.pdf: the title line is not {want!r}: {text[:120]!r}")

    book = os.path.join(out, "book.pdf")
    pages = int(subprocess.run(["qpdf", "--show-npages", book], capture_output=True,
                               text=True, check=True).stdout)
    if pages != len(exported):
        fail(f"book: {pages} pages for {len(exported)} jobs")
    folders = {}
    for stem, kind in exported:
        folders.setdefault(kind, []).append(stem)
    entries = outline(book)
    got = {e["title"]: len(e["kids"]) for e in entries}
    if got != {k: len(v) for k, v in folders.items()}:
        fail(f"book: outline {got}, want a folder a kind with its jobs")
    for e in entries:
        first = min(int(s) for s in folders.get(e["title"], ["0"]))
        page = [i for i, (s, _k) in enumerate(exported) if int(s) == first]
        if page and e["destpageposfrom1"] != page[0] + 1:
            fail(f"book: folder {e['title']} opens page {e['destpageposfrom1']}")
    print(f"readers: the book has {pages} pages and {len(entries)} folders")

    hostile(out)


def hostile(out):
    import ezdxf
    names = [bytes([1, 7, 10, 13, 27]) + b"[2J\x7f", b"<b>&amp;\"quoted\" 'x'</b>",
             b"\xc3\x28\xff\xfe\x80\xe2\x82", b"back\\U+0041slash\\", b"\xdb" * 26, b""]
    for i, name in enumerate(names):
        base = os.path.join(out, f"hostile-{i}")
        doc = ezdxf.readfile(base + ".dxf")
        if doc.audit().has_errors:
            fail(f"{base}.dxf: audit errors")
        comment = open(base + ".dxf", "rb").read().split(b"\n")[1].decode("ascii")
        if f'"{cp437_glyphs(name)}"' not in dxf_unescape(comment):
            fail(f"{base}.dxf: name {comment!r}")
        check_svg(base + ".svg", None, cp437_glyphs(name) or f"job {i}")
        _p, rc, said = qpdf_check(base + ".pdf")
        if rc != 0:
            fail(f"{base}.pdf: {said[:200]}")
    # Folders as export_golden names them, cleaned of what is not text.
    want = []
    for i in range(len(names)):
        top = (names[i] + b"/" + names[(i + 2) % len(names)]).split(b"/")
        top = next((t for t in top if t), None)
        text = re.sub("[\x00-\x1f\x7f-\x9f]", "\ufffd", top.decode("utf-8", "replace"))
        text = re.sub("\ufffd+", "\ufffd", text)
        if text not in want:
            want.append(text)
    got = [re.sub("\ufffd+", "\ufffd", e["title"]) for e in outline(os.path.join(out, "hostile-book.pdf"))]
    if got != want:
        fail(f"hostile-book: folders {got}, want {want}")
    print(f"readers: {len(names)} awkward names in every format")


# ---- pictures ----

def chromium_flags(work):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--force-device-scale-factor=1",
             "--user-data-dir=" + tempfile.mkdtemp(dir=work)]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


def screenshot(work, html, width, height, png):
    page = os.path.join(work, os.path.basename(png) + ".html")
    open(page, "w", encoding="utf-8").write(html)
    subprocess.run(["timeout", "120", "chromium"] + chromium_flags(work) +
                   [f"--screenshot={png}", f"--window-size={width},{height}", "file://" + page],
                   capture_output=True, check=False)
    if not os.path.exists(png):
        raise RuntimeError("chromium made no screenshot " + png)


def svg_body(path):
    """The drawing's elements of an SVG, for placing in a page. Circles as
    paths of two half circles: chromium draws a circle element smaller than
    a pixel fainter than a path of its size, and the other drawing's circles
    are paths."""
    text = open(path, encoding="utf-8").read()
    body = re.search(r"<svg[^>]*>(.*)</svg>", text, re.S).group(1)

    def as_path(m):
        cx, cy, r = (float(v) for v in m.groups())
        return (f'<path d="M{cx - r!r} {cy!r}A{r!r} {r!r} 0 1 0 {cx + r!r} {cy!r}'
                f'A{r!r} {r!r} 0 1 0 {cx - r!r} {cy!r}Z"/>')
    return re.sub(r'<circle cx="([^"]*)" cy="([^"]*)" r="([^"]*)"/>', as_path, body)


def zubview_paths(path):
    """zubview's feature paths, closed where the job closes them (kinds 1
    and 2, whose area zubview fills and so closes)."""
    out = []
    for cls, d in re.findall(r'<path class="feature kind(\d)" d="([^"]*)"', open(path).read()):
        if d:
            out.append(f'<path d="{d}{" Z" if cls in ("1", "2") else ""}"/>')
    return "".join(out)


LINES = ("<style>body{margin:0;background:#fff}svg{position:absolute;display:block}"
         "path,circle{fill:none!important;stroke:#000!important;stroke-width:%gpx!important;"
         "vector-effect:non-scaling-stroke;stroke-linejoin:round;stroke-linecap:round}"
         "title,desc{display:none}</style>")


def ink(image, box, threshold=200):
    from PIL import Image  # noqa: F401
    x0, y0, w, h = box
    px = image.crop((x0, y0, x0 + w, y0 + h)).convert("L").load()
    return {(x, y) for y in range(h) for x in range(w) if px[x, y] < threshold}


# A feature smaller than a pixel is a dot that one renderer draws darker
# than another (chromium draws a tiny circle fainter than a tiny path of
# cubics): specks of so few pixels are no difference of the drawing.
SPECK_PIXELS = 6


def uncovered(a, b):
    """Pixels of a with no pixel of b within one pixel, but for specks."""
    near = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
    lone = {(x, y) for (x, y) in a if not any((x + dx, y + dy) in b for dx, dy in near)}
    count = 0
    while lone:
        todo = [lone.pop()]
        size = 0
        while todo:
            x, y = todo.pop()
            size += 1
            for dx, dy in near:
                if (x + dx, y + dy) in lone:
                    lone.remove((x + dx, y + dy))
                    todo.append((x + dx, y + dy))
        count += size if size > SPECK_PIXELS else 0
    return count


def differ(a, b):
    """The share of two drawings' ink pixels that the other does not cover
    to a pixel."""
    total = len(a) + len(b)
    return (uncovered(a, b) + uncovered(b, a)) / total if total else 0.0


def pictures(golden, out, work):
    from PIL import Image
    if shutil.which("chromium") is None:
        print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
        return 77
    exported = [(s, k) for s, k in manifest(golden) if os.path.exists(os.path.join(out, s + ".json"))]
    tile, cols, rows = 240, 8, 8
    worst = (0.0, "")
    over = 0
    apart = []  # jobs whose plot cannot draw the same at this size
    for start in range(0, len(exported), cols * rows):
        batch = exported[start:start + cols * rows]
        parts = [LINES % 1.5]
        for k, (stem, _kind) in enumerate(batch):
            x, y = (k % cols) * 2 * tile, (k // cols) * tile
            exp = os.path.join(out, stem + ".svg")
            vb = re.search(r'viewBox="([^"]*)"', open(exp).read()).group(1)
            for side, body in ((0, svg_body(exp)), (1, zubview_paths(os.path.join(out, stem + ".zv.svg")))):
                parts.append(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{vb}" '
                             f'style="left:{x + side * tile + 4}px;top:{y + 4}px" '
                             f'width="{tile - 8}" height="{tile - 8}">{body}</svg>')
        png = os.path.join(work, f"pairs-{start}.png")
        screenshot(work, "<!DOCTYPE html><html><body>" + "".join(parts) + "</body></html>",
                   cols * 2 * tile, rows * tile, png)
        image = Image.open(png)
        for k, (stem, _kind) in enumerate(batch):
            x, y = (k % cols) * 2 * tile, (k // cols) * tile
            miss = differ(ink(image, (x, y, tile, tile)), ink(image, (x + tile, y, tile, tile)))
            # The plot draws with whole units and one cubic a segment: where
            # a unit is more than a pixel, or a fitted cubic strays from its
            # arc by more (a long arc, or a curve bent by two circles that
            # disagree), the pictures differ by what the plot cannot draw.
            facts = json.load(open(os.path.join(out, stem + ".json")))
            x0, y0, x1, y1 = facts["extent"]
            unit = (tile - 8) / max(x1 - x0, y1 - y0, 1)
            strays = max([a["strays"] for f in facts["features"] for a in f["arcs"].values()] + [0])
            if unit > 1 or strays * unit > 1:
                apart.append((miss, stem))
                continue
            worst = max(worst, (miss, stem))
            if miss > 0.01:
                over += 1
                fail(f"{stem}: the exported SVG and zubview's drawing differ in {miss:.2%} of "
                     f"their pixels")
    print(f"pictures: {len(exported) - len(apart)} SVG exports against zubview's drawings at "
          f"{tile - 8} px: at most {worst[0]:.3%} of the pixels differ ({worst[1]}); {over} over "
          f"1 %")
    print(f"pictures: {len(apart)} more whose plot draws curves more than a pixel off their "
          f"arcs (or units larger than a pixel): {sum(1 for m, _s in apart if m > 0.01)} of "
          f"them differ in over 1 %, at most {max(apart, default=(0, ''))[0]:.1%}")

    # PDF pages against the SVG where the page puts it: a few of every kind
    # and the largest job.
    sample, per_kind = [], {}
    for stem, kind in exported:
        if per_kind.get(kind, 0) < 3:
            per_kind[kind] = per_kind.get(kind, 0) + 1
            sample.append(stem)
    largest = max(exported, key=lambda sk: os.path.getsize(os.path.join(out, sk[0] + ".svg")))[0]
    if largest not in sample:
        sample.append(largest)
    dpi = 150
    k = dpi / 72.0
    worst_match, worst_ink = (1.0, ""), (0.0, "")
    for stem in sample:
        facts = json.load(open(os.path.join(out, stem + ".json")))
        p = facts["page"]
        prefix = os.path.join(work, "page-" + stem)
        subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile",
                        os.path.join(out, stem + ".pdf"), prefix], check=True)
        pdf = Image.open(prefix + ".png")
        width, height = pdf.size
        ax, ay, aw, ah = p["area"]
        s = p["scale"]
        x0, _y0, _x1, y1 = facts["extent"]
        # The page's whole drawing area in job units, y negated as in the SVG.
        vb = (x0 - (p["origin"][0] - ax) / s, -y1 - (p["origin"][1] - ay) / s, aw / s, ah / s)
        html = ("<!DOCTYPE html><html><body>" + LINES % (0.5 * k) +
                f'<svg xmlns="http://www.w3.org/2000/svg" preserveAspectRatio="none" '
                f'overflow="visible" '
                f'viewBox="{vb[0]!r} {vb[1]!r} {vb[2]!r} {vb[3]!r}" '
                f'style="left:{ax * k!r}px;top:{ay * k!r}px" width="{aw * k!r}" height="{ah * k!r}">'
                + svg_body(os.path.join(out, stem + ".svg")) + "</svg></body></html>")
        png = os.path.join(work, f"svgpage-{stem}.png")
        screenshot(work, html, width, height, png)
        svg = Image.open(png).convert("L")
        # The title line is the PDF's alone: compared is the drawing's area,
        # with room for the lines along its edges.
        area = (int(ax * k) - 4, int(ay * k) - 4, int(aw * k) + 8, int(ah * k) + 8)
        a = ink(pdf, area)
        b = ink(svg, area)
        match = 1 - len(a ^ b) / (width * height)
        miss = differ(a, b)
        worst_match = min(worst_match, (match, stem))
        worst_ink = max(worst_ink, (miss, stem))
        if match < 0.99 or miss > 0.01:
            fail(f"{stem}: the PDF page at {dpi} dpi matches chromium's SVG in {match:.3%} of "
                 f"the page's pixels; {miss:.2%} of the lines' pixels differ")
    print(f"pictures: {len(sample)} PDF pages at {dpi} dpi against the SVG: at least "
          f"{worst_match[0]:.3%} of the page's pixels match ({worst_match[1]}); at most "
          f"{worst_ink[0]:.3%} of the lines' pixels differ ({worst_ink[1]})")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--golden", required=True)
    ap.add_argument("--exporter", required=True)
    ap.add_argument("--keep", help="a directory to keep the exports and renders in")
    ap.add_argument("what", choices=["readers", "pictures"])
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="export-check.")
    os.makedirs(work, exist_ok=True)
    try:
        if args.what == "pictures" and shutil.which("chromium") is None:
            print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
            return 77
        out = os.path.join(work, "out")
        r = subprocess.run([args.exporter, args.golden, out], capture_output=True, text=True)
        print(r.stdout.strip())
        for line in r.stderr.splitlines():
            if "not exported" not in line:
                fail("export_golden: " + line)
        if r.returncode != 0:
            fail(f"export_golden ended with {r.returncode}")
        status = readers(args.golden, out) if args.what == "readers" else \
            pictures(args.golden, out, work)
        if status == 77:
            return 77
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
