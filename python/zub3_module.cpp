// The Python module zub3 over libzub3's C++ API. The interpreter lock is
// released while a job converts, so that threads converting jobs run at once.
#include <zub3/zub3.hpp>

#include "job_export.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <span>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Builds an instance of the given exception class with the status's words as its argument, so
// str() gives them, and adds the kind and offset that the class documents. Nothing is raised here:
// raise makes the object the pending error, while convert_many puts it in its list as an ordinary
// value.
py::object error_object(const py::object& type, const zub3::Status& status) {
    py::object e = type(status.message());
    e.attr("kind") = zub3::error_kind_name(status.kind());
    e.attr("offset") = status.offset();
    return e;
}

// Sets the finished object as the pending error, since the message alone would lose kind and
// offset. The thrown error_already_set takes that error over and pybind11 hands it back to Python.
// All of this needs the interpreter lock, so callers raise after their released block has ended.
[[noreturn]] void raise(const py::object& type, const zub3::Status& status) {
    const py::object e = error_object(type, status);
    PyErr_SetObject(type.ptr(), e.ptr());
    throw py::error_already_set();
}

// A path as the operating system takes it: str and path-like objects through
// os.fsencode, so that names in any encoding reach the file system unchanged.
std::string os_path(const py::object& path) {
    // os.fsencode raises TypeError for an object that is no path, and that leaves here as a C++
    // exception. A name Python got from the system with undecodable bytes in it is turned back
    // into those same bytes.
    return py::bytes(py::module_::import("os").attr("fsencode")(path));
}

// An object's bytes as one contiguous run: PyBUF_SIMPLE refuses a strided
// buffer (a memoryview with a step) with BufferError, so nothing is read
// past what the object holds.
class ByteView {
  public:
    // A failed request throws out of the constructor, so the destructor does not run and nothing
    // is released that was not obtained. After a success the buffer stays exported until the
    // destructor; a bytearray, for one, cannot be resized meanwhile.
    explicit ByteView(const py::handle& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            throw py::error_already_set();
        }
    }
    // Releasing needs the interpreter lock as much as asking does, so a ByteView has to live and
    // die outside a gil_scoped_release block.
    ~ByteView() { PyBuffer_Release(&view_); }
    // One request is paired with one release; a copy would release the same buffer twice.
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    // The span points into the Python object's own memory and must not be used after this view is
    // gone.
    std::span<const uint8_t> bytes() const {
        return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }

  private:
    Py_buffer view_{};
};

// A whole file, read up to the largest job and one record more (what a
// salvage needs to tell a count above 3600 from the records there are).
std::vector<uint8_t> file_bytes(const std::string& path, const py::object& job_error) {
    std::vector<uint8_t> bytes(zub3::MAX_JOB_FILE_SIZE + zub3::JOB_REC_SIZE);
    // The e in the mode opens the file close-on-exec, a C library extension, so a process started
    // meanwhile by another thread does not inherit it.
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) {
        raise(job_error,
              zub3::Status(zub3::ErrorKind::cannot_open, 0, errno, std::strerror(errno)));
    }
    // The vector starts at the full limit and is cut to what arrived. A short count is the normal
    // case, as fread gives one both at the end of the file and on an error; ferror tells them
    // apart. An empty file gives an empty vector, which is left to the job reader to judge.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    // On Linux a directory can be opened for reading and fails at the first read with EISDIR.
    // Without this check it would pass for an empty job instead of giving 'cannot-open'.
    const bool failed = std::ferror(f) != 0;
    // fclose may set errno itself, so the read's own error is saved first.
    const int e = errno;
    std::fclose(f);
    if (failed) {
        raise(job_error, zub3::Status(zub3::ErrorKind::cannot_open, 0, e, std::strerror(e)));
    }
    return bytes;
}

// The bytes of any object with the buffer protocol, copied out under the lock.
std::vector<uint8_t> bytes_of(const py::handle& data) {
    // The view lasts until the returned vector has been filled, and the vector then owes nothing
    // to the Python object.
    const ByteView view(data);
    return {view.bytes().begin(), view.bytes().end()};
}

// near and distance are optional so that a real 0, such as record 0, differs from a value that
// does not apply. Python sees the latter as None.
struct Note {
    std::string kind;
    int type;
    int record;
    std::optional<int> near;
    std::optional<int> distance;
};

// What a salvaging read kept of a job whose records end early.
struct PySalvage {
    std::string kind; // the damage, e.g. 'records-cut-short'
    size_t offset;
    int declared;
    int kept;
    std::string message;
};

// None for a whole job.
py::object to_python(const zub3::Salvage& s) {
    // A read without salvaging does not write to the Salvage its caller made, so calls without
    // salvage=True also come through here and rely on a newly made one having salvaged unset.
    if (!s.salvaged) {
        return py::none();
    }
    return py::cast(PySalvage{zub3::error_kind_name(s.damage.kind()), s.damage.offset(), s.declared,
                              s.kept, s.message});
}

// Holds Python objects, so it has to be made and destroyed under the interpreter lock. Done
// carries the same outcome while the lock is released.
struct PyResult {
    py::bytes plot;
    std::vector<Note> notes;
    int features;
    int records;
    py::object salvaged;
};

// Copies the plot into a Python bytes object and the notes into Note values, so the result does
// not depend on the buffers passed in.
PyResult to_python(const std::vector<uint8_t>& plot, std::span<const zub3::ConversionNote> notes,
                   int features, int records, const zub3::Salvage& salvage) {
    PyResult r{py::bytes(reinterpret_cast<const char*>(plot.data()), plot.size()),
               {},
               features,
               records,
               to_python(salvage)};
    for (const zub3::ConversionNote& n : notes) {
        // A negative by means no other record is involved: -1 becomes None, while 0 stays 0 and
        // names the job's first record. The distance is passed on for curve_far_outside alone, so
        // that its value in another kind of note is not taken for a measurement.
        r.notes.push_back(Note{zub3::note_kind_name(n.kind), n.type, n.record,
                               n.by >= 0 ? std::optional<int>(n.by) : std::nullopt,
                               n.kind == zub3::NoteKind::curve_far_outside
                                   ? std::optional<int>(n.distance)
                                   : std::nullopt});
    }
    return r;
}

// Reads into a new Job, or raises job_error with the reader's status. salvage is filled by the
// salvaging read alone; with salvaging false the caller's object stays as it was.
std::unique_ptr<zub3::Job> job_from(const std::vector<uint8_t>& bytes, bool salvaging,
                                    zub3::Salvage& salvage, const py::object& job_error) {
    auto job = std::make_unique<zub3::Job>();
    const zub3::Status status =
        salvaging ? zub3::read_job_salvaging(bytes, *job, salvage) : zub3::read_job(bytes, *job);
    if (!status) {
        raise(job_error, status);
    }
    return job;
}

// The bytes of a job where they lie when they cannot change (a bytes
// object), else a copy; either way readable without the interpreter lock.
struct JobBytes {
    // Keeps the Python object alive while its bytes are in use. This matters in convert_many,
    // where the iterator may hold the last other reference to an item and drop it on the next
    // step.
    py::object owner;
    // Stays empty for a bytes object.
    std::vector<uint8_t> copy;
    // Points into owner or into copy. Moving a JobBytes keeps it valid, because a moved vector
    // hands over its storage, and so the vector in convert_many may grow. A copied JobBytes would
    // still point into the original's copy, so pass these by reference or move them.
    std::span<const uint8_t> bytes;
};

JobBytes job_bytes(const py::handle& data) {
    JobBytes j{py::reinterpret_borrow<py::object>(data), {}, {}};
    // bytes and its subclasses are used in place. A bytearray or a memoryview could be changed by
    // another thread once the lock is released, so its contents are copied now, under the lock.
    if (PyBytes_Check(data.ptr())) {
        j.bytes = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data.ptr())),
                   static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()))};
    } else {
        j.copy = bytes_of(data);
        j.bytes = j.copy;
    }
    return j;
}

// What a conversion needs besides its input, about 420 KB, kept for the
// next call rather than made anew for each job.
struct Worker {
    // Carries state from one job to the next, which is why convert_job has to be told whether to
    // forget it.
    zub3::Converter converter;
    zub3::Job job;
    zub3::Conversion conversion;
};

// The workers of the fresh-state calls: a call takes one, or makes one when
// all are busy, and gives it back, so there are as many as calls ever ran at
// once. Owned by the module's functions that use it.
class WorkerPool {
  public:
    // The inner block ends the guard before a new Worker is made, so that allocation does not hold
    // up other threads at the pool. A worker taken from the pool still carries the state of its
    // last job; the calls that use the pool therefore convert with fresh set to true.
    std::unique_ptr<Worker> take() {
        {
            const std::lock_guard<std::mutex> mine(turn_);
            if (!idle_.empty()) {
                std::unique_ptr<Worker> w = std::move(idle_.back());
                idle_.pop_back();
                return w;
            }
        }
        return std::make_unique<Worker>();
    }
    // Takes ownership back. The worker must not be touched by the caller afterwards, since another
    // thread may take it at once.
    void give(std::unique_ptr<Worker> w) {
        const std::lock_guard<std::mutex> mine(turn_);
        idle_.push_back(std::move(w));
    }

  private:
    std::mutex turn_;
    // Nothing is removed except by take, so the memory of the busiest moment stays. Three calls at
    // once on an empty pool make three workers; a later single call reuses the one given back
    // last.
    std::vector<std::unique_ptr<Worker>> idle_;
};

// Ties a worker to a scope, so that it goes back to the pool on an exception as well as on a
// normal return. pool has to stay declared before worker, because members are initialised in that
// order and worker's initialiser uses pool.
struct Borrowed {
    WorkerPool& pool;
    std::unique_ptr<Worker> worker = pool.take();
    ~Borrowed() { pool.give(std::move(worker)); }
};

// A conversion's outcome moved out of its worker, for the lock to be taken
// back and the worker to be given back (or to convert the next job) before
// the Python objects are made.
struct Done {
    zub3::Status status;
    std::vector<uint8_t> plot;
    std::vector<zub3::ConversionNote> notes;
    int features = 0;
    int records = 0;
    zub3::Salvage salvage;
};

// Without the interpreter lock.
void convert_job(Worker& w, std::span<const uint8_t> bytes, bool fresh, bool salvaging, Done& d) {
    // Both reads overwrite w.job, so nothing of an earlier job needs clearing first.
    d.status = salvaging ? zub3::read_job_salvaging(bytes, w.job, d.salvage)
                         : zub3::read_job(bytes, w.job);
    // Returning before the converter is touched leaves its kept state as the last converted job
    // left it. Converter.convert promises this for a damaged job.
    if (!d.status) {
        return;
    }
    if (fresh) {
        w.converter.forget_previous_job();
    }
    d.status = w.converter.convert(w.job, w.conversion);
    if (d.status) {
        // The swap hands the plot over without copying it. The worker is left with d's buffer,
        // which is empty because each caller passes a newly made Done.
        d.plot.swap(w.conversion.plot);
        const auto notes = w.conversion.report.notes();
        // The notes are copied because the worker's report is written again by its next
        // conversion, which in convert_many comes before the results are made.
        d.notes.assign(notes.begin(), notes.end());
        d.features = w.conversion.features;
        d.records = w.conversion.records;
    }
}

PyResult to_python(const Done& d) {
    return to_python(d.plot, d.notes, d.features, d.records, d.salvage);
}

// Holds the input, borrows a worker, converts with the lock released, and then raises or builds
// the result with the lock held again. The input and the worker are declared outside the released
// block, so the reference to the Python object is dropped under the lock.
PyResult convert_fresh(WorkerPool& pool, const py::buffer& data, bool salvaging,
                       const py::object& job_error) {
    const JobBytes held = job_bytes(data);
    const Borrowed borrowed{pool};
    Done done;
    {
        py::gil_scoped_release released;
        convert_job(*borrowed.worker, held.bytes, true, salvaging, done);
    }
    if (!done.status) {
        raise(job_error, done.status);
    }
    return to_python(done);
}

// Many jobs in a fresh state each, with the lock released once for them
// all: for jobs so small that taking the lock back after each would cost
// more than converting it. A damaged job gives its JobError in its place.
py::list convert_many(WorkerPool& pool, const py::iterable& jobs, bool salvaging,
                      const py::object& job_error) {
    std::vector<JobBytes> held;
    for (const py::handle item : jobs) {
        // All inputs are gathered before the first conversion. An item without a usable buffer
        // therefore raises out of the whole call, unlike a damaged job, which takes its place in
        // the list.
        held.push_back(job_bytes(item));
    }
    // One slot for each input, so the results keep the order of the jobs whatever fails.
    std::vector<Done> done(held.size());
    {
        // Declared before the release, so at the end of the block the interpreter lock is taken
        // back first and the worker is returned next. Other calls can have it while the Python
        // results are still being made.
        const Borrowed borrowed{pool};
        py::gil_scoped_release released;
        for (size_t i = 0; i < held.size(); ++i) {
            convert_job(*borrowed.worker, held[i].bytes, true, salvaging, done[i]);
        }
    }
    py::list results;
    for (const Done& d : done) {
        results.append(d.status ? py::cast(to_python(d)) : error_object(job_error, d.status));
    }
    return results;
}

// A converter that two Python threads may share: they take turns, since
// the lock is released while it converts.
struct PyConverter {
    // Guarded by turn. Unlike the pool's workers it stays with one Python object, since its
    // converter holds the state that the next job has to see.
    Worker worker;
    std::mutex turn;
};

PyResult convert_kept(PyConverter& self, const py::buffer& data, bool salvaging,
                      const py::object& job_error) {
    const JobBytes held = job_bytes(data);
    Done done;
    {
        // Never wait for the turn while holding the interpreter lock.
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> mine(self.turn);
        convert_job(self.worker, held.bytes, false, salvaging, done);
    }
    if (!done.status) {
        raise(job_error, done.status);
    }
    return to_python(done);
}

struct PyJob {
    py::str name;
    py::bytes name_bytes;
    py::dict parameters;
    std::vector<py::tuple> records;
    // Stays None for a plain read; the read_job binding replaces it after a read from bytes or a
    // salvaging one.
    py::object salvaged = py::none();
};

PyJob to_python(const zub3::Job& job) {
    const std::string_view name = job.name();
    PyJob j;
    j.name_bytes = py::bytes(name.data(), name.size());
    // Every byte has a glyph in code page 437: the decoding cannot fail.
    j.name = py::reinterpret_steal<py::str>(
        PyUnicode_Decode(name.data(), static_cast<Py_ssize_t>(name.size()), "cp437", "strict"));
    j.parameters["record_count"] = job.stParam.iRec_count;
    j.parameters["measure"] = job.stParam.uJob_measure;
    for (const zub3::JOB_REC& r : job.records()) {
        // The field order is the one documented for Job.records, (type, flag, x, y, radius), and
        // callers unpack by position.
        j.records.push_back(
            py::make_tuple(r.cRec_type, r.cRec_flag, r.iRec_x, r.iRec_y, r.iRec_radius));
    }
    return j;
}

struct PyFeature {
    size_t offset;
    int kind;
    py::tuple origin;
    py::tuple box;
    int num_points;
    unsigned data_len;
    std::vector<py::tuple> points;
};

struct PyPlot {
    size_t size;
    py::dict header;
    py::bytes header_bytes;
    std::vector<PyFeature> features;
    // Holds the same tuple objects as the features' points, in one flat list.
    std::vector<py::tuple> records;
};

// The control points are given just when has_ctl is set, so None tells a straight point from a
// curve whose control points are all 0.
py::tuple point_tuple(const zub3::PlotPoint& p) {
    py::object control = py::none();
    if (p.has_ctl) {
        control = py::make_tuple(p.ctl.iC1x, p.ctl.iC1y, p.ctl.iC2x, p.ctl.iC2y);
    }
    return py::make_tuple(p.offset, p.type, p.x, p.y, control);
}

// Reads the header fields through their offsets in the raw header, then walks the features in file
// order, filling the nested and the flat list of points together.
PyPlot to_python(const zub3::Plot& plot) {
    PyPlot r;
    r.size = plot.size;
    const zub3::PlotHeader& h = plot.header;
    r.header["extent"] = py::make_tuple(h.get32(zub3::PH_EXT_MIN_X), h.get32(zub3::PH_EXT_MIN_Y),
                                        h.get32(zub3::PH_EXT_MAX_X), h.get32(zub3::PH_EXT_MAX_Y));
    r.header["job_measure"] = h.get_double(zub3::PH_JOB_MEASURE);
    r.header["feature_count"] = h.get16(zub3::PH_FEATURE_COUNT);
    r.header["max_x_raw"] = h.get32(zub3::PH_MAX_X_RAW);
    r.header["view"] = py::make_tuple(h.get32(zub3::PH_VIEW_X), h.get32(zub3::PH_VIEW_Y),
                                      h.get32(zub3::PH_VIEW_W), h.get32(zub3::PH_VIEW_H));
    r.header_bytes = py::bytes(reinterpret_cast<const char*>(h.bytes), sizeof h.bytes);
    for (const zub3::PlotFeature& f : plot.features) {
        PyFeature pf{f.offset,
                     f.hdr.cKind,
                     py::make_tuple(f.hdr.lOrg_x, f.hdr.lOrg_y),
                     py::make_tuple(f.hdr.iMin_x, f.hdr.iMin_y, f.hdr.iMax_x, f.hdr.iMax_y),
                     f.hdr.iNum_points,
                     f.data_len,
                     {}};
        for (const zub3::PlotPoint& p : f.points) {
            pf.points.push_back(point_tuple(p));
            // This copies a reference, not the tuple, so the flat list costs no second set of
            // tuples. It has to come before pf is moved into the features.
            r.records.push_back(pf.points.back());
        }
        r.features.push_back(std::move(pf));
    }
    return r;
}

} // namespace

PYBIND11_MODULE(zub3, m) {
    m.doc() = "Converts ZUB 3 job files into Tolvane Designdesk plot files.\n\n"
              "convert(job) converts one job in a fresh state, as batch mode does;\n"
              "a Converter keeps what a range run carries from job to job. read_job and\n"
              "read_plot decode the two formats; write_plot writes a plot file as the\n"
              "programs do. A damaged job raises JobError, a damaged plot PlotError, each\n"
              "with the words and the byte offset the programs print.";
    m.attr("__version__") = zub3::version();

    // The exception classes belong to the module; the functions that raise
    // them hold them.
    const auto job_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "zub3.JobError",
        "A job file that cannot be read: .kind names the fault (e.g. 'records-cut-short'),\n"
        ".offset is the byte it was found at, str() the words zubmigrate and zubview print.",
        PyExc_ValueError, nullptr));
    const auto plot_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "zub3.PlotError",
        "A plot file with a structural fault: .kind names it (e.g. 'no-closing-block'),\n"
        ".offset is its byte, str() the words zubview prints.",
        PyExc_ValueError, nullptr));
    const auto export_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "zub3.ExportError",
        "A job that converts but cannot be exported: its geometry is not what its plot\n"
        "draws (a point more than 32767 units from its feature's origin, a circle too\n"
        "large). .kind is 'cannot-export', .offset the byte of the job record it was\n"
        "refused at (-1 for none), str() the words zubmigrate prints.",
        PyExc_ValueError, nullptr));
    m.attr("JobError") = job_error;
    m.attr("PlotError") = plot_error;
    m.attr("ExportError") = export_error;

    // pybind11 turns a vector member into a new list at each access here and in the classes below.
    // Changing such a list in Python does not change the object, and a loop that reads the
    // attribute again on every step pays for the conversion every time.
    py::class_<Note>(m, "Note", "A record the plot does not carry as the job says.")
        .def_readonly("kind", &Note::kind, "why, e.g. 'dropped-near'")
        .def_readonly("type", &Note::type, "the record's type")
        .def_readonly("record", &Note::record, "the record's index in the job")
        .def_readonly("near", &Note::near,
                      "for 'dropped-near' the index of the type-41 record it is near, else None")
        .def_readonly("distance", &Note::distance,
                      "for 'curve-far-outside' how far outside the job's box its farthest "
                      "control point lies, in job units (65535 for that or more), else None")
        .def("__repr__", [](const Note& n) {
            return "Note(kind='" + n.kind + "', type=" + std::to_string(n.type) +
                   ", record=" + std::to_string(n.record) +
                   ", near=" + (n.near ? std::to_string(*n.near) : std::string("None")) +
                   ", distance=" +
                   (n.distance ? std::to_string(*n.distance) : std::string("None")) + ")";
        });

    py::class_<PyResult>(m, "Result", "What one conversion gives.")
        .def_readonly("plot", &PyResult::plot,
                      "the plot file's bytes, as zub3totd JOB PLOT writes them")
        .def_readonly("notes", &PyResult::notes, "the records not carried as the job says")
        .def_readonly("features", &PyResult::features,
                      "the feature starts, as the plot header counts them")
        .def_readonly("records", &PyResult::records, "the job's records walked")
        .def_readonly("salvaged", &PyResult::salvaged,
                      "with salvage=True, a Salvage for a job whose records ended early;\n"
                      "None for a whole job");

    py::class_<PySalvage>(m, "Salvage",
                          "What a salvaging read kept of a job whose records end before its\n"
                          "count says; str() gives the programs' words.")
        .def_readonly("kind", &PySalvage::kind,
                      "the damage: 'records-cut-short' or 'count-too-large'")
        .def_readonly("offset", &PySalvage::offset, "the byte the damage was found at")
        .def_readonly("declared", &PySalvage::declared, "the count the file gives")
        .def_readonly("kept", &PySalvage::kept, "the whole records kept and converted")
        .def("__str__", [](const PySalvage& s) { return s.message; })
        .def("__repr__", [](const PySalvage& s) {
            return "Salvage(kind='" + s.kind + "', offset=" + std::to_string(s.offset) +
                   ", declared=" + std::to_string(s.declared) + ", kept=" + std::to_string(s.kept) +
                   ")";
        });

    // One pool shared by convert and convert_many. Each binding holds a reference, so the workers
    // live as long as either function does.
    const auto pool = std::make_shared<WorkerPool>();
    m.def(
        "convert",
        [job_error, pool](const py::buffer& job, bool salvage) {
            return convert_fresh(*pool, job, salvage, job_error);
        },
        py::arg("job"), py::kw_only(), py::arg("salvage") = false,
        "Converts the bytes of a job file in a fresh state, as batch mode does.\n"
        "Raises JobError for a damaged job. With salvage=True a job whose records end\n"
        "before its count says converts its whole records (Result.salvaged says so),\n"
        "as zubmigrate --salvage does.");
    m.def(
        "convert_many",
        [job_error, pool](const py::iterable& jobs, bool salvage) {
            return convert_many(*pool, jobs, salvage, job_error);
        },
        py::arg("jobs"), py::kw_only(), py::arg("salvage") = false,
        "Converts each job of an iterable of job file bytes in a fresh state, as convert()\n"
        "does, releasing the interpreter lock once for them all: threads converting\n"
        "small jobs this way run at once. A list in the same order: a Result for each\n"
        "job, or for a damaged one its JobError (not raised).");

    py::class_<PyConverter>(
        m, "Converter",
        "Converts jobs one after another, each seeing the previous job's last record,\n"
        "as the range run does. Threads sharing one take turns; give each its own\n"
        "to convert at once.")
        .def(py::init<>())
        .def(
            "convert",
            [job_error](PyConverter& self, const py::buffer& job, bool salvage) {
                return convert_kept(self, job, salvage, job_error);
            },
            py::arg("job"), py::kw_only(), py::arg("salvage") = false,
            "Converts the bytes of a job file after the jobs converted before.\n"
            "Raises JobError for a damaged job (the kept state is then unchanged).")
        .def(
            "forget_previous_job",
            [](PyConverter& self) {
                // The same order as in convert_kept: first release the interpreter lock, then wait
                // for the turn, as another thread may be in the middle of a long conversion.
                py::gil_scoped_release released;
                const std::lock_guard<std::mutex> mine(self.turn);
                self.worker.converter.forget_previous_job();
            },
            "Makes the next job convert as in a fresh converter.");

    py::class_<PyJob>(m, "Job", "A job file read.")
        .def_readonly("name", &PyJob::name, "the name, decoded from code page 437")
        .def_readonly("name_bytes", &PyJob::name_bytes, "the name as stored, up to its first zero")
        .def_readonly("parameters", &PyJob::parameters,
                      "the parameter block: {'record_count': int, 'measure': int}")
        .def_readonly("records", &PyJob::records,
                      "the records walked, as (type, flag, x, y, radius) tuples")
        .def_readonly("salvaged", &PyJob::salvaged,
                      "with salvage=True, a Salvage for a job whose records ended early;\n"
                      "None for a whole job");

    m.def(
        "read_job",
        [job_error](const py::object& source, bool salvage) {
            // A str or an object with __fspath__ is a path. Anything else, a bytes object
            // included, is taken as the contents of a job, so a path given as bytes is read as a
            // job.
            const bool path = py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
            // A plain read of a path goes to the library's own path reader. A salvaging one reads
            // the file here and joins the way taken for bytes.
            if (path && !salvage) {
                zub3::Result<zub3::Job> job =
                    zub3::read_job(std::filesystem::path(os_path(source)));
                if (!job) {
                    raise(job_error, job.status());
                }
                return to_python(*job);
            }
            zub3::Salvage kept;
            const auto job =
                job_from(path ? file_bytes(os_path(source), job_error) : bytes_of(source), salvage,
                         kept, job_error);
            PyJob j = to_python(*job);
            j.salvaged = to_python(kept);
            return j;
        },
        py::arg("source"), py::kw_only(), py::arg("salvage") = false,
        "Reads a job from its bytes or from a file path. Raises JobError for a\n"
        "damaged job (kind 'cannot-open' when the file cannot be read). With\n"
        "salvage=True a job whose records end early keeps its whole records.");

    m.def(
        "export",
        [job_error, export_error](const py::buffer& job, const std::string& format,
                                  std::optional<long> number, const std::string& date) {
            zub3::ExportFormat f{};
            if (!zub3::parse_export_format(format, f)) {
                throw py::value_error("unknown export format '" + format +
                                      "': 'dxf', 'svg' or 'pdf'");
            }
            const JobBytes held = job_bytes(job);
            zub3::ExportInfo info;
            // -1 stands for no number, so number=None and number=-1 give the same export.
            info.number = number.value_or(-1);
            info.date = date;
            std::vector<uint8_t> out;
            zub3::ExportResult r;
            {
                py::gil_scoped_release released;
                const auto parsed = std::make_unique<zub3::Job>();
                zub3::JobError error;
                if (!zub3::read_job(held.bytes, *parsed, error)) {
                    r.ok = false;
                    // Tells a failed read from a refusal by export_job, since both leave ok false.
                    // The value is tested after the lock is taken back, because no Python
                    // exception can be made in here.
                    r.error = -1; // a reader's fault, raised as JobError below
                } else {
                    r = zub3::export_job(*parsed, f, out, info);
                }
            }
            if (r.error == -1) {
                // The reader's words and code, as convert() raises them.
                zub3::Result<zub3::Job> read = zub3::read_job(held.bytes);
                raise(job_error, read.status());
            }
            if (!r.ok) {
                // Built by hand rather than by raise, since the refusal comes as a reason and a
                // record index and not as a Status.
                py::object e = export_error(r.reason);
                e.attr("kind") = "cannot-export";
                // Turns a record's index into its byte in the file: record 0 is at
                // JOB_RECS_OFFSET, record 2 two record sizes further on. A negative index names no
                // record, so there is no place to compute.
                e.attr("offset") =
                    r.record < 0 ? -1 : zub3::JOB_RECS_OFFSET + r.record * zub3::JOB_REC_SIZE;
                PyErr_SetObject(export_error.ptr(), e.ptr());
                throw py::error_already_set();
            }
            return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
        },
        py::arg("job"), py::arg("format"), py::kw_only(), py::arg("number") = py::none(),
        py::arg("date") = "",
        "The bytes of a job file exported as 'dxf', 'svg' or 'pdf' (any case), from its\n"
        "conversion in a fresh state, as zubview --format and zubmigrate --format\n"
        "export it. number and date (e.g. '2024-05-31') go into the file's title line:\n"
        "the job number in DXF's comment and on the PDF page, the date on the page.\n"
        "Raises JobError for a damaged job, ExportError for one whose geometry its\n"
        "plot cannot hold, ValueError for another format.");

    m.def(
        "reason_codes",
        [] {
            std::vector<py::tuple> codes;
            for (const zub3::ReasonCode& c : zub3::reason_codes()) {
                codes.push_back(py::make_tuple(c.code, c.words, c.emitted_by));
            }
            return codes;
        },
        "The reason codes of the programs' reports, as (code, words, emitted_by)\n"
        "tuples; the first are the names JobError.kind and PlotError.kind give.");

    py::class_<PyFeature>(m, "Feature", "One feature of a plot file.")
        .def_readonly("offset", &PyFeature::offset, "the byte of its feature header")
        .def_readonly("kind", &PyFeature::kind, "1, 2 (closed) or 3 (open)")
        .def_readonly("origin", &PyFeature::origin, "(x, y)")
        .def_readonly("box", &PyFeature::box,
                      "(min_x, min_y, max_x, max_y), relative to the origin")
        .def_readonly("num_points", &PyFeature::num_points, "the point count its header gives")
        .def_readonly("data_len", &PyFeature::data_len, "the length of its data")
        .def_readonly("points", &PyFeature::points,
                      "its contour records as (offset, type, x, y, control) tuples; control is\n"
                      "(c1x, c1y, c2x, c2y) for a curve, else None");

    py::class_<PyPlot>(m, "Plot", "A plot file decoded.")
        .def_readonly("size", &PyPlot::size, "the file's size in bytes")
        .def_readonly("header", &PyPlot::header,
                      "the header's fields: extent (min_x, min_y, max_x + 200, max_y + 200),\n"
                      "job_measure, feature_count (the features plus one), max_x_raw,\n"
                      "view (x, y, width, height)")
        .def_readonly("header_bytes", &PyPlot::header_bytes, "the 256 bytes of the header")
        .def_readonly("features", &PyPlot::features, "the features in file order")
        .def_readonly("records", &PyPlot::records,
                      "every contour record in file order, as the features' points");

    m.def(
        "read_plot",
        [plot_error](const py::buffer& data) {
            zub3::Result<zub3::Plot> plot = zub3::read_plot(bytes_of(data));
            if (!plot) {
                raise(plot_error, plot.status());
            }
            return to_python(*plot);
        },
        py::arg("data"), "Decodes the bytes of a plot file. Raises PlotError at its first fault.");

    m.def(
        "write_plot",
        [](const py::object& path, const py::buffer& plot) {
            // Copies the plot and encodes the path under the lock, so that the write below can run
            // without it and touches no Python object.
            const std::vector<uint8_t> bytes = bytes_of(plot);
            const std::string name = os_path(path);
            zub3::Status status;
            {
                py::gil_scoped_release released;
                status = zub3::write_file(name, bytes);
            }
            if (!status) {
                // PyErr_SetFromErrnoWithFilename reads errno, which taking back the lock may have
                // changed since the write failed. Python picks the subclass from it: ENOENT, for
                // example, arrives as FileNotFoundError.
                errno = status.sys_error();
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
                throw py::error_already_set();
            }
        },
        py::arg("path"), py::arg("plot"),
        "Writes plot bytes to path as the programs write plot files: under a temporary\n"
        "file renamed over the target when complete; a device or FIFO in place.\n"
        "Raises OSError.");
}
