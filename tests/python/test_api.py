"""The module's readers, notes, writer and errors, checked against the
programs that read and write the same files."""

import collections
import errno
import json
import os
import pathlib
import re
import sys

import pytest

import zub3
from conftest import GOLDEN, plot_name, program, run


def test_notes_agree_with_the_migration_report(tmp_path, batch_jobs):
    report = tmp_path / "report.jsonl"
    run([program("zubmigrate"), "-n", "-q", str(GOLDEN / "batch"), "-o", str(tmp_path / "out"),
         "--report", str(report)])
    rows = {pathlib.Path(row["source"]).name: row
            for row in map(json.loads, report.read_text().splitlines())}
    noted = 0
    for name, job, plot in batch_jobs:
        if plot is None:
            continue
        result = zub3.convert(job)
        counts = collections.Counter(note.kind for note in result.notes)
        assert {kind: counts[kind] for kind in rows[name]["notes"]} == rows[name]["notes"], name
        assert (result.records, result.features) == (rows[name]["records_converted"],
                                                      rows[name]["features"]), name
        records = zub3.read_job(job).records
        for note in result.notes:
            assert records[note.record][0] == note.type, name
            if note.kind == "dropped-near":
                assert note.near < note.record and records[note.near][0] == 41, name
            else:
                assert note.near is None, name
            assert (note.distance is not None and note.distance > 0) == (
                note.kind == "curve-far-outside"), name
        noted += bool(result.notes)
    assert noted > 0


def test_read_job_from_bytes_and_from_every_kind_of_path(tmp_path):
    source = GOLDEN / "batch" / "0001.job"
    data = source.read_bytes()
    odd = tmp_path / "n\xe4me\x01.job"  # a name no encoding makes text of
    odd.write_bytes(data)
    jobs = [zub3.read_job(given) for given in
            (data, bytearray(data), memoryview(data), str(source), source, odd)]
    count = int.from_bytes(data[282:284], "little", signed=True)
    for job in jobs:
        assert job.name_bytes == data[:26].split(b"\0")[0]
        assert job.name == job.name_bytes.decode("cp437")
        assert job.parameters == {"record_count": count,
                                  "measure": int.from_bytes(data[294:296], "little")}
        assert len(job.records) == count
        for k, record in enumerate(job.records):
            raw = data[314 + 12 * k: 326 + 12 * k]
            assert record == (raw[0], raw[1], int.from_bytes(raw[2:4], "little", signed=True),
                              int.from_bytes(raw[4:6], "little", signed=True),
                              int.from_bytes(raw[10:12], "little", signed=True))
    with pytest.raises(zub3.JobError) as missing:
        zub3.read_job(tmp_path / "none.job")
    assert (missing.value.kind, missing.value.offset) == ("cannot-open", 0)
    assert str(missing.value) == os.strerror(errno.ENOENT)
    with pytest.raises(TypeError):
        zub3.read_job(12)


def test_read_plot_decodes_what_zubview_lists(tmp_path):
    data = (GOLDEN / "batch" / "0001.plt").read_bytes()
    plot = zub3.read_plot(data)
    assert plot.size == len(data) and plot.header_bytes == data[:256]
    h = plot.header
    assert h["feature_count"] == len(plot.features) + 1
    min_x, min_y, max_x, max_y = h["extent"]
    assert h["view"] == (min_x - 500, min_y - 500, max_x - min_x + 500, max_y - min_y + 500)
    listing = run([program("zubview"), "--dump", str(GOLDEN / "batch" / "0001.plt")]).stdout
    for i, f in enumerate(plot.features, 1):
        (ox, oy), (x0, y0, x1, y1) = f.origin, f.box
        assert (f"feature {i} @{f.offset}: kind {f.kind}, origin ({ox}, {oy}), points "
                f"{f.num_points}, box ({x0}, {y0})-({x1}, {y1}), data {f.data_len} bytes") in listing
        assert len(f.points) == f.num_points
        for k, (offset, kind, x, y, control) in enumerate(f.points):
            assert re.search(rf"@{offset} +point {k} +type 0x{kind:02x} \w+ +\({x}, {y}\)", listing)
            assert (control is not None) == (kind == 0x11)
            if control is not None:
                assert re.search(rf"@{offset + 5} +control +c1 \({control[0]}, {control[1]}\) "
                                 rf"c2 \({control[2]}, {control[3]}\)", listing)
    assert plot.records == [p for f in plot.features for p in f.points]


@pytest.mark.parametrize("cut, kind", [
    (lambda d: d[:100], "plot-short-header"),
    (lambda d: d[:300], "block-cut-short"),
    (lambda d: d + b"\0", "trailing-bytes"),
    (lambda d: b"\5" + d[1:], "bad-header"),
])
def test_damaged_plots_raise_what_zubview_prints(tmp_path, cut, kind):
    damaged = tmp_path / "damaged.plt"
    damaged.write_bytes(cut((GOLDEN / "batch" / "0001.plt").read_bytes()))
    with pytest.raises(zub3.PlotError) as fault:
        zub3.read_plot(damaged.read_bytes())
    assert isinstance(fault.value, ValueError) and fault.value.kind == kind
    assert str(fault.value).startswith(f"offset {fault.value.offset}: ")
    if kind != "bad-header":  # zubview does not take such a file for a plot
        told = run([program("zubview"), "--dump", str(damaged)]).stderr.strip()
        assert told == f"zubview: {damaged}: {fault.value}"


def test_write_plot_writes_what_zub3totd_writes(tmp_path):
    job = GOLDEN / "batch" / "0002.job"
    run([program("zub3totd"), str(job), str(tmp_path / "by_program.plt")])
    target = tmp_path / "by_module.plt"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    zub3.write_plot(target, zub3.convert(job.read_bytes()).plot)
    assert target.read_bytes() == (tmp_path / "by_program.plt").read_bytes()
    assert os.stat(target).st_mode & 0o777 == 0o640  # replaced, its mode kept
    assert sorted(os.listdir(tmp_path)) == ["by_module.plt", "by_program.plt"]
    with pytest.raises(IsADirectoryError):
        zub3.write_plot(tmp_path, b"x")
    with pytest.raises(FileNotFoundError) as missing:
        zub3.write_plot(tmp_path / "no" / "x.plt", b"x")
    assert missing.value.filename == str(tmp_path / "no" / "x.plt")


def test_help_and_version_read_as_documented():
    assert zub3.__version__ == run([program("zub3totd"), "--version"]).stdout.split()[1]
    assert "convert(job: buffer, *, salvage: bool = False) -> zub3.Result" in zub3.convert.__doc__
    for name in ("convert", "Converter", "read_job", "read_plot", "write_plot", "JobError",
                 "PlotError", "Result", "Note", "Job", "Plot", "Feature"):
        assert getattr(zub3, name).__doc__, name


def test_buffers_are_read_whole_or_refused():
    job = (GOLDEN / "batch" / "0001.job").read_bytes()
    want = zub3.convert(job).plot
    for given in (bytearray(job), memoryview(job), memoryview(b"xx" + job)[2:]):
        assert zub3.convert(given).plot == want
        assert zub3.convert_many([given])[0].plot == want
    doubled = bytes(b for c in job for b in (c, 0))
    with pytest.raises(BufferError):
        zub3.convert(memoryview(doubled)[::2])  # strided: not one run of bytes
    with pytest.raises(TypeError):
        zub3.convert("not bytes")
    with pytest.raises(TypeError):
        zub3.convert_many([job, 5])


def test_the_python_example_writes_the_reference_plots(tmp_path):
    example = GOLDEN.parents[2] / "examples" / "api" / "convert.py"
    jobs = [GOLDEN / "batch" / name for name in ("0001.job", "0008.job", "0041.job")]
    done = run([sys.executable, str(example), *map(str, jobs), "-o", str(tmp_path)])
    assert done.returncode == 1  # 0041.job is damaged
    assert done.stderr.splitlines() == [
        f"convert.py: {jobs[1]}: converted with notes: 2 dropped-near, 2 straight-near-start",
        f"convert.py: {jobs[2]}: record 3 of 3 is cut short at byte 349"]
    assert sorted(os.listdir(tmp_path)) == ["0001.plt", "0008.plt"]
    for name in ("0001", "0008"):
        assert (tmp_path / f"{name}.plt").read_bytes() == (GOLDEN / "batch" / f"{name}.plt").read_bytes()


def test_salvage_keeps_the_whole_records_of_damaged_jobs(batch_jobs):
    """A job whose records end early converts, with salvage=True, as the same
    job with its count rewritten to the whole records there are; one cut
    short before its records raises as without it."""
    salvaged = 0
    for name, job, plot in batch_jobs:
        if plot is not None:
            assert zub3.convert(job, salvage=True).salvaged is None, name
            continue
        with pytest.raises(zub3.JobError) as plain:
            zub3.convert(job)
        if plain.value.kind in ("short-header", "short-parameters"):
            with pytest.raises(zub3.JobError):
                zub3.convert(job, salvage=True)
            continue
        result = zub3.convert(job, salvage=True)
        s = result.salvaged
        assert (s.kind, s.offset) == (plain.value.kind, plain.value.offset), name
        assert result.records == s.kept < s.declared, name
        assert str(s) == f"kept {s.kept} of {s.declared} records, the file ends at byte {len(job)}"
        rewritten = job[:282] + s.kept.to_bytes(2, "little", signed=True) + job[284:]
        assert result.plot == zub3.convert(rewritten).plot, name
        assert zub3.read_job(job, salvage=True).salvaged.kept == s.kept, name
        assert zub3.read_job(GOLDEN / "batch" / name, salvage=True).records == \
            zub3.read_job(rewritten).records, name
        [many] = zub3.convert_many([job], salvage=True)
        assert many.plot == result.plot, name
        salvaged += 1
    assert salvaged == 22


def test_reason_codes_name_the_job_errors():
    codes = [code for code, _words, _by in zub3.reason_codes()]
    assert len(codes) == len(set(codes))
    with pytest.raises(zub3.JobError) as e:
        zub3.convert(b"x")
    assert e.value.kind == codes[1] == "short-header"
    assert {"records-cut-short", "target-collision", "stray-plot"} <= set(codes)


def test_export_is_zubview_s_export(tmp_path, batch_jobs):
    """Every reference job that converts exports, as zubview exports it (a
    sample against the program); the jobs the plot cannot hold raise
    ExportError with the reason code of the report."""
    exported = refused = 0
    for i, (name, job, plot) in enumerate(batch_jobs):
        if plot is None:
            with pytest.raises(zub3.JobError):
                zub3.export(job, "dxf")
            continue
        number = int(name[:4])
        try:
            files = {f: zub3.export(job, f.upper() if i % 2 else f, number=number,
                                    date="2024-05-31")
                     for f in ("dxf", "svg", "pdf")}
        except zub3.ExportError as e:
            assert e.kind == "cannot-export"
            assert "than the plot can hold" in str(e)
            record = int(str(e).split(":")[0].split()[1])
            assert e.offset == 314 + 12 * record
            refused += 1
            continue
        exported += 1
        assert files["dxf"].startswith(b'999\nZUB 3 job "')
        assert f"(number {number})".encode() in files["dxf"].split(b"\n")[1]
        assert files["pdf"].startswith(b"%PDF-")
        if i % 50 == 0:
            source = tmp_path / name
            source.write_bytes(job)
            stamp = 1717171200  # 2024-05-31T16:00Z: that day in any zone from UTC-16 to +8
            os.utime(source, (stamp, stamp))
            for f, got in files.items():
                out = tmp_path / f"{name}.{f}"
                r = run([program("zubview"), str(source), "--format", f, "-o", str(out)])
                assert r.returncode == 0, r.stderr
                assert out.read_bytes() == got, (name, f)
    assert (exported, refused) == (1099, 36)
    assert "cannot-export" in [code for code, _w, _by in zub3.reason_codes()]


def test_export_refuses_what_it_cannot_do():
    job = (GOLDEN / "batch" / "0001.job").read_bytes()
    with pytest.raises(ValueError, match="unknown export format 'png'"):
        zub3.export(job, "png")
    with pytest.raises(zub3.JobError) as e:
        zub3.export(job[:300], "svg")
    assert e.value.kind == "short-parameters" and e.value.offset == 300
    with pytest.raises(TypeError):
        zub3.export("not bytes", "dxf")
    # The same bytes whatever holds them, and nothing kept between calls.
    assert zub3.export(memoryview(job), "svg") == zub3.export(bytearray(job), "svg")
    assert zub3.export(job, "dxf") == zub3.export(job, "dxf", number=None)
