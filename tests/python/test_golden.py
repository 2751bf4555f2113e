"""The reference set through the module: the bytes batch mode and the range
run write, and the faults the programs report for the damaged jobs."""

import re
import threading

import zub3
from conftest import GOLDEN, plot_name, program, run


def test_every_job_converts_to_its_reference_plot(batch_jobs):
    converted = failed = 0
    for name, job, plot in batch_jobs:
        if plot is None:
            failed += 1
            continue
        result = zub3.convert(job)
        assert result.plot == plot, name
        assert result.records == len(zub3.read_job(job).records), name
        converted += 1
    assert (converted, failed) == (1135, 49)


def test_damaged_jobs_raise_what_zubview_and_zubmigrate_print(batch_jobs, tmp_path):
    damaged = [name for name, _job, plot in batch_jobs if plot is None]
    sources = [str(GOLDEN / "batch" / name) for name in damaged]
    migrated = run([program("zubmigrate"), "-n", "-q", *sources, "-o", str(tmp_path / "out")])
    migrate_lines = migrated.stderr.splitlines()
    for name, source in zip(damaged, sources):
        dumped = run([program("zubview"), "--dump", source])
        assert dumped.returncode == 1, name
        words = dumped.stderr.strip().removeprefix("zubview: " + source + ": ")
        assert "zubmigrate: " + source + ": failed: " + words in migrate_lines, name
        for given in (source, (GOLDEN / "batch" / name).read_bytes()):
            try:
                zub3.convert(given if isinstance(given, bytes) else open(given, "rb").read())
            except zub3.JobError as e:
                error = e
            else:
                raise AssertionError(name + ": converted")
            assert str(error) == words, name
            assert int(re.search(r"at byte (\d+)", words).group(1)) == error.offset, name
            assert error.kind in ("short-header", "short-parameters", "count-too-large",
                                  "records-cut-short"), name
        try:
            zub3.read_job(source)
        except zub3.JobError as e:
            assert (str(e), e.offset) == (words, error.offset), name
        else:
            raise AssertionError(name + ": read")


def test_range_sequence_through_one_converter():
    converter = zub3.Converter()
    rows = [line.split("\t") for line in (GOLDEN / "range" / "sequence.tsv").read_text().splitlines()
            if line and not line.startswith("#")]
    assert len(rows) > 1000
    kept_differs = 0
    for number, source, differs in rows:
        job = (GOLDEN / "batch" / source).read_bytes()
        want = (GOLDEN / ("range/" + plot_name(number) if differs == "yes"
                          else "batch/" + plot_name(source))).read_bytes()
        assert converter.convert(job).plot == want, number
        kept_differs += differs == "yes"
    assert kept_differs == 13
    # Forgetting gives a fresh start: the first differing job converts as batch mode does.
    first = next(row for row in rows if row[2] == "yes")
    converter.forget_previous_job()
    job = (GOLDEN / "batch" / first[1]).read_bytes()
    assert converter.convert(job).plot == zub3.convert(job).plot


def test_threads_give_the_bytes_one_thread_gives(batch_jobs):
    good = [(job, plot) for _name, job, plot in batch_jobs if plot is not None]
    mismatches = [0] * 4

    def work(t):
        for k in range(len(good)):
            job, plot = good[(k + t * len(good) // 4) % len(good)]
            if zub3.convert(job).plot != plot:
                mismatches[t] += 1

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert mismatches == [0, 0, 0, 0]


def test_threads_sharing_one_converter_take_turns():
    job = (GOLDEN / "batch" / "0001.job").read_bytes()
    alone = zub3.Converter()
    alone.convert(job)
    again = alone.convert(job).plot  # what the job gives after itself
    shared = zub3.Converter()
    shared.convert(job)
    plots = []

    def work():
        for _ in range(50):
            plots.append(shared.convert(job).plot)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert len(plots) == 200 and set(plots) == {again}


def test_convert_many_gives_each_job_what_convert_gives(batch_jobs):
    results = zub3.convert_many(job for _name, job, _plot in batch_jobs)
    assert len(results) == len(batch_jobs)
    for (name, job, plot), result in zip(batch_jobs, results):
        if plot is None:
            assert isinstance(result, zub3.JobError), name
            try:
                zub3.convert(job)
            except zub3.JobError as e:
                assert (str(result), result.kind, result.offset) == (str(e), e.kind, e.offset)
        else:
            single = zub3.convert(job)
            assert (result.plot, result.records, result.features) == (
                plot, single.records, single.features), name
            assert [(n.kind, n.record, n.near) for n in result.notes] == [
                (n.kind, n.record, n.near) for n in single.notes], name
    assert zub3.convert_many([]) == []
