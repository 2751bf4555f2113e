"""Converts ZUB 3 job files into Tolvane Designdesk plot files."""

import os
from typing import Iterable, Optional, Union

# What the functions take as bytes: any object with the buffer protocol.
_Bytes = Union[bytes, bytearray, memoryview]

__version__: str

class JobError(ValueError):
    """A job file that cannot be read; str() gives the programs' words."""

    kind: str
    offset: int

class PlotError(ValueError):
    """A plot file with a structural fault; str() gives zubview's words."""

    kind: str
    offset: int

class ExportError(ValueError):
    """A job that converts but whose geometry its plot cannot hold."""

    kind: str
    offset: int

class Note:
    """A record the plot does not carry as the job says."""

    @property
    def kind(self) -> str: ...
    @property
    def type(self) -> int: ...
    @property
    def record(self) -> int: ...
    @property
    def near(self) -> Optional[int]: ...
    @property
    def distance(self) -> Optional[int]: ...

class Salvage:
    """What a salvaging read kept of a job whose records end before its count says."""

    @property
    def kind(self) -> str: ...
    @property
    def offset(self) -> int: ...
    @property
    def declared(self) -> int: ...
    @property
    def kept(self) -> int: ...

class Result:
    """What one conversion gives."""

    @property
    def plot(self) -> bytes: ...
    @property
    def notes(self) -> list[Note]: ...
    @property
    def features(self) -> int: ...
    @property
    def records(self) -> int: ...
    @property
    def salvaged(self) -> Optional[Salvage]: ...

def convert(job: _Bytes, *, salvage: bool = False) -> Result:
    """Converts the bytes of a job file in a fresh state, as batch mode does."""

def convert_many(
    jobs: Iterable[_Bytes], *, salvage: bool = False
) -> list[Union[Result, JobError]]:
    """Converts each job in a fresh state, the interpreter lock released once."""

class Converter:
    """Converts jobs one after another with the state a range run keeps."""

    def __init__(self) -> None: ...
    def convert(self, job: _Bytes, *, salvage: bool = False) -> Result: ...
    def forget_previous_job(self) -> None: ...

class Job:
    """A job file read."""

    @property
    def name(self) -> str: ...
    @property
    def name_bytes(self) -> bytes: ...
    @property
    def parameters(self) -> dict[str, int]: ...
    @property
    def records(self) -> list[tuple[int, int, int, int, int]]: ...
    @property
    def salvaged(self) -> Optional[Salvage]: ...

def read_job(
    source: Union[_Bytes, str, os.PathLike[str], os.PathLike[bytes]], *, salvage: bool = False
) -> Job:
    """Reads a job from its bytes or from a file path."""

def export(
    job: _Bytes, format: str, *, number: Optional[int] = None, date: str = ""
) -> bytes:
    """The job exported as 'dxf', 'svg' or 'pdf', as zubview --format exports it."""

def reason_codes() -> list[tuple[str, str, str]]:
    """The reason codes of the programs' reports: (code, words, emitted_by)."""

# (offset, type, x, y, control): control is (c1x, c1y, c2x, c2y) for a curve.
_Point = tuple[int, int, int, int, Optional[tuple[int, int, int, int]]]

class Feature:
    """One feature of a plot file."""

    @property
    def offset(self) -> int: ...
    @property
    def kind(self) -> int: ...
    @property
    def origin(self) -> tuple[int, int]: ...
    @property
    def box(self) -> tuple[int, int, int, int]: ...
    @property
    def num_points(self) -> int: ...
    @property
    def data_len(self) -> int: ...
    @property
    def points(self) -> list[_Point]: ...

class Plot:
    """A plot file decoded."""

    @property
    def size(self) -> int: ...
    @property
    def header(self) -> dict[str, object]: ...
    @property
    def header_bytes(self) -> bytes: ...
    @property
    def features(self) -> list[Feature]: ...
    @property
    def records(self) -> list[_Point]: ...

def read_plot(data: _Bytes) -> Plot:
    """Decodes the bytes of a plot file."""

def write_plot(path: Union[str, os.PathLike[str], os.PathLike[bytes]], plot: _Bytes) -> None:
    """Writes plot bytes to path as the programs write plot files."""
