// The extension module query2aql._native: the library's one-call conversion
// for Python, and the result types the package exports.
//
//   from query2aql import _native
//   conversion = _native.convert('{"return":{"entities":[0]},"entities":[{"type":"airports"}]}')
//   conversion.query       # 'LET n0 = (\n\tFOR x IN airports \n...'
//
// The package's __init__ makes ConversionError and the two kind enumerations
// and hands them over with _use() before anything converts; users import the
// package, never this module.
//
// A Conversion keeps the library's result as it came and makes the Python
// objects when they are asked for: a call to convert costs the conversion
// and one small object, and convert_many, whose results are made on one
// thread, keeps that part short. The bind variables, decoded with the json
// module, are kept once made.
//
// Threads: convert runs on the calling thread, without the interpreter's lock
// for a large document; convert_many converts on threads of its own, which
// never touch Python, while the calling thread makes the results. Each
// thread converts with the converter query2aql::Convert keeps for it, kept
// from one document to the next.
#include <nanobind/nanobind.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "query2aql/errors/error.h"
#include "query2aql/lint/lint.h"
#include "query2aql/query2aql.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

using Outcome = std::expected<query2aql::Conversion, query2aql::errors::Error>;


// The kinds run from 0 to their last enumerator.
constexpr std::size_t errorKindCount = static_cast<std::size_t>(query2aql::errors::Kind::EntityOffPaths) + 1;
constexpr std::size_t warningKindCount = static_cast<std::size_t>(query2aql::lint::Kind::Omitted) + 1;

// What the package hands over at import, and the json module's functions,
// imported on first use so that importing the package does not import json.
// They live as long as the process: plain pointers, each holding a reference,
// so that nothing is released after the interpreter has shut down.
struct ErrorAttributeNames {
    PyObject *kind, *path, *line, *column, *offset, *expected, *index, *count, *warnings;
};
struct PackageObjects {
    PyObject* conversionError = nullptr;
    ErrorAttributeNames attributeNames{};
    std::array<PyObject*, errorKindCount> errorKinds{};
    std::array<PyObject*, warningKindCount> warningKinds{};
    PyObject* jsonDumps = nullptr;
    PyObject* jsonLoads = nullptr;
};
PackageObjects package;

nb::handle jsonFunction(PyObject*& function, const char* name) {
    if (function == nullptr) function = nb::object(nb::module_::import_("json").attr(name)).release().ptr();
    return function;
}

nb::object errorKind(query2aql::errors::Kind kind) {
    return nb::borrow(package.errorKinds[static_cast<std::size_t>(kind)]);
}

nb::object warningKind(query2aql::lint::Kind kind) {
    return nb::borrow(package.warningKinds[static_cast<std::size_t>(kind)]);
}

nb::str text(std::string_view value) { return nb::str(value.data(), value.size()); }

// A path the library leaves empty is None: the error is about no one key.
nb::object pathOrNone(const std::string& path) { return path.empty() ? nb::none() : nb::object(text(path)); }

template <typename Number>
nb::object numberOrNone(const std::optional<Number>& value) {
    return value ? nb::cast(*value) : nb::none();
}

// A warning as Python sees it; immutable.
struct Warning {
    query2aql::lint::Warning value;
};

nb::list warningList(const std::vector<query2aql::lint::Warning>& warnings) {
    nb::list list;
    for (const query2aql::lint::Warning& warning : warnings) list.append(nb::cast(Warning{warning}));
    return list;
}

// A converted document as Python sees it. The query and the warnings are
// made anew at each access; the bind variables are decoded once.
struct Conversion {
    query2aql::Conversion value;
    bool bound = false;
    nb::object bindVars;

    nb::object BindVars() {
        if (!bound) return nb::none();
        if (!bindVars.is_valid()) bindVars = jsonFunction(package.jsonLoads, "loads")(text(value.BindVars));
        return bindVars;
    }
};

bool sameWarnings(const std::vector<query2aql::lint::Warning>& a, const std::vector<query2aql::lint::Warning>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
        return x.Kind == y.Kind && x.Path == y.Path && x.Message == y.Message;
    });
}

// A ConversionError with its message and the attributes its __init__ would
// set, made without running __init__, so that a refused document costs about
// as much as a converted one. An attribute left None is not set: the class
// gives None for it.
struct ErrorAttributes {
    nb::object kind{}, path{}, line{}, column{}, offset{}, expected{}, index{}, count{};
    nb::list warnings{};
};

nb::object newConversionError(std::string_view message, ErrorAttributes&& attributes) {
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(package.conversionError);
    const nb::tuple args = nb::make_tuple(text(message));
    nb::object error = nb::steal(type->tp_new(type, args.ptr(), nullptr));
    if (!error.is_valid()) throw nb::python_error();
    const auto set = [&](PyObject* name, const nb::object& value) {
        if (value.is_valid() && !value.is_none() && PyObject_SetAttr(error.ptr(), name, value.ptr()) != 0) {
            throw nb::python_error();
        }
    };
    const ErrorAttributeNames& names = package.attributeNames;
    set(names.kind, attributes.kind);
    set(names.path, attributes.path);
    set(names.line, attributes.line);
    set(names.column, attributes.column);
    set(names.offset, attributes.offset);
    set(names.expected, attributes.expected);
    set(names.index, attributes.index);
    set(names.count, attributes.count);
    set(names.warnings, attributes.warnings);
    return error;
}

using query2aql::errors::TextPosition;

// One number of a warning's place, or None for a warning without one.
nb::object positionPart(const std::optional<TextPosition>& position, std::size_t TextPosition::*part) {
    return position ? nb::cast((*position).*part) : nb::none();
}

// The ConversionError for a refused document.
nb::object conversionError(const query2aql::errors::Error& error) {
    const query2aql::errors::Place& place = error.Place();
    ErrorAttributes attributes{.kind = errorKind(error.Kind()), .path = pathOrNone(place.Path)};
    if (place.Position) {
        attributes.line = nb::cast(place.Position->Line);
        attributes.column = nb::cast(place.Position->Column);
        attributes.offset = nb::cast(place.Position->Offset);
    }
    if (!place.Expected.empty()) attributes.expected = text(place.Expected);
    attributes.index = numberOrNone(place.Index);
    attributes.count = numberOrNone(place.Count);
    return newConversionError(error.Message(), std::move(attributes));
}

// The ConversionError for a document that has warnings under strict: the
// first warning's text, kind and path, as the command's --strict reports it,
// and every warning in `warnings`.
nb::object strictError(const std::vector<query2aql::lint::Warning>& warnings) {
    const query2aql::lint::Warning& first = warnings.front();
    ErrorAttributes attributes{
        .kind = warningKind(first.Kind), .path = pathOrNone(first.Path), .warnings = warningList(warnings)};
    if (first.Position) {
        attributes.line = nb::cast(first.Position->Line);
        attributes.column = nb::cast(first.Position->Column);
        attributes.offset = nb::cast(first.Position->Offset);
    }
    return newConversionError(first.Text(), std::move(attributes));
}

// The Python object for one outcome: a Conversion, or a ConversionError
// (returned, not raised) with `refused` set.
nb::object resultObject(Outcome&& outcome, bool bind, bool strict, bool& refused) {
    refused = !outcome || (strict && !outcome->Warnings.empty());
    if (!outcome) return conversionError(outcome.error());
    if (refused) return strictError(outcome->Warnings);
    return nb::cast(Conversion{std::move(*outcome), bind, {}}, nb::rv_policy::move);
}

// The document's bytes as the library reads them: a str as UTF-8, bytes as
// they are, a dict as the json module writes it (its text kept in `owner`);
// nothing for any other type.
std::optional<std::string_view> documentText(nb::handle document, nb::object& owner) {
    PyObject* object = document.ptr();
    if (PyDict_Check(object)) {
        owner = jsonFunction(package.jsonDumps, "dumps")(document, "allow_nan"_a = false);
        object = owner.ptr();
    }
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) throw nb::python_error();  // a lone surrogate: UnicodeEncodeError
        return std::string_view(data, static_cast<std::size_t>(size));
    }
    if (PyBytes_Check(object)) {
        return std::string_view(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    }
    return std::nullopt;
}

[[noreturn]] void notADocument(const std::string& name, nb::handle document) {
    throw nb::type_error(
        (name + " must be str, bytes or dict, not " + nb::type_name(document.type()).c_str()).c_str());
}

// Converting a document this large takes long enough that other Python
// threads should run meanwhile; below it, giving the lock up and taking it
// back would cost more than the wait.
constexpr std::size_t releaseFrom = 64 * 1024;

nb::object convert(nb::handle document, bool bind, bool strict) {
    nb::object owner;
    const std::optional<std::string_view> documentBytes = documentText(document, owner);
    if (!documentBytes) notADocument("convert() argument 'document'", document);
    const query2aql::Options options{.Bind = bind};
    // Convert keeps a converter for each thread, so that its storage serves
    // the thread's next call.
    Outcome outcome;
    if (documentBytes->size() >= releaseFrom) {
        nb::gil_scoped_release unlocked;
        outcome = query2aql::Convert(*documentBytes, options);
    } else {
        outcome = query2aql::Convert(*documentBytes, options);
    }
    bool refused = false;
    nb::object result = resultObject(std::move(outcome), bind, strict, refused);
    if (!refused) return result;
    // An empty result with the error set raises it without a C++ exception,
    // whose unwinding would cost more than the whole conversion.
    PyErr_SetObject(package.conversionError, result.ptr());
    return nb::object();
}

// The cores this process may run on, as the command counts them for --jobs 0.
std::size_t usableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<std::size_t>(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Documents go to the threads in blocks of this many, taken from a shared
// counter: few enough takes that the counter costs nothing, small enough
// that a run of large documents does not leave the other threads idle.
constexpr std::size_t block = 64;

// The conversions of one convert_many call. Its threads take blocks of
// documents from a shared counter and convert them, never touching Python,
// while the calling thread turns the finished blocks, in input order, into
// Python objects: making the results, which needs the interpreter's lock
// and so runs on one thread only, overlaps the conversions instead of
// following them. A failure of the library itself (memory) stops the
// threads and is thrown from WaitForMore. The texts must outlive it.
class Conversions {
public:
    Conversions(std::span<const std::string_view> texts, query2aql::Options options, std::size_t threads)
        : texts_(texts), options_(options), outcomes_(texts.size()), done_((texts.size() + block - 1) / block) {
        workers_.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }

    // Stops the threads at their next block and waits for them.
    ~Conversions() {
        next_ = done_.size();
        workers_.clear();
    }

    // Waits until the block after the `ready` outcomes has been converted;
    // gives the number of outcomes now ready, all of them from the start.
    std::size_t WaitForMore(std::size_t ready) {
        std::unique_lock hold(lock_);
        std::size_t first = ready / block;
        changed_.wait(hold, [&] { return failure_ || done_[first]; });
        if (failure_) std::rethrow_exception(failure_);
        while (first < done_.size() && done_[first]) ++first;
        return std::min(first * block, texts_.size());
    }

    Outcome& operator[](std::size_t i) { return outcomes_[i]; }

private:
    void work() {
        try {
            for (std::size_t b = next_++; b < done_.size(); b = next_++) {
                const std::size_t end = std::min((b + 1) * block, texts_.size());
                for (std::size_t i = b * block; i < end; ++i) outcomes_[i] = query2aql::Convert(texts_[i], options_);
                {
                    const std::lock_guard hold(lock_);
                    done_[b] = true;
                }
                changed_.notify_one();
            }
        } catch (...) {
            {
                const std::lock_guard hold(lock_);
                if (!failure_) failure_ = std::current_exception();
            }
            next_ = done_.size();
            changed_.notify_one();
        }
    }

    std::span<const std::string_view> texts_;
    const query2aql::Options options_;
    std::vector<Outcome> outcomes_;
    std::atomic<std::size_t> next_{0};  // the next block to take
    std::mutex lock_;                   // guards done_ and failure_
    std::condition_variable changed_;
    std::vector<bool> done_;  // by block
    std::exception_ptr failure_;
    std::vector<std::jthread> workers_;  // last: they stop before the rest goes
};

// Pauses the cyclic garbage collector while the results are made: they are
// many new objects, some of them tracked (a ConversionError, its attributes'
// dict, its list of warnings), and the collections they would start, each
// walking all that had been made, would cost more than making them.
class CollectorPaused {
public:
    CollectorPaused() : collecting_(PyGC_Disable() != 0) {}
    ~CollectorPaused() {
        if (collecting_) PyGC_Enable();
    }
    CollectorPaused(const CollectorPaused&) = delete;
    CollectorPaused& operator=(const CollectorPaused&) = delete;

private:
    bool collecting_;
};

nb::list convertMany(nb::handle documents, bool bind, bool strict, int jobs) {
    if (jobs < 0) throw nb::value_error("jobs must be 0 (one thread per core) or more");
    // One document where a list of them belongs would otherwise be read as
    // the characters or bytes, or the keys, that iterating it gives.
    if (PyUnicode_Check(documents.ptr()) || PyBytes_Check(documents.ptr()) || PyDict_Check(documents.ptr())) {
        throw nb::type_error(("convert_many() argument 'documents' must be an iterable of documents, not one " +
                              std::string(nb::type_name(documents.type()).c_str()))
                                 .c_str());
    }
    const nb::object sequence = nb::steal(
        PySequence_Fast(documents.ptr(), "convert_many() argument 'documents' must be an iterable of documents"));
    if (!sequence.is_valid()) throw nb::python_error();
    const std::size_t count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence.ptr()));
    PyObject** items = PySequence_Fast_ITEMS(sequence.ptr());

    // Every text is taken before any conversion: the str and bytes objects
    // stay alive in `sequence`, the dicts' texts in `owners`.
    std::vector<std::string_view> texts(count);
    std::vector<nb::object> owners(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> documentBytes = documentText(items[i], owners[i]);
        if (!documentBytes) {
            notADocument("convert_many() argument 'documents'[" + std::to_string(i) + "]", items[i]);
        }
        texts[i] = *documentBytes;
    }

    nb::list results = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(count)));
    if (count == 0) return results;
    const std::size_t wanted = jobs == 0 ? usableCores() : static_cast<std::size_t>(jobs);
    Conversions conversions(texts, {.Bind = bind}, std::clamp<std::size_t>((count + block - 1) / block, 1, wanted));
    bool refused = false;
    for (std::size_t made = 0; made < count;) {
        std::size_t ready = 0;
        {
            nb::gil_scoped_release unlocked;
            ready = conversions.WaitForMore(made);
        }
        const CollectorPaused paused;
        for (; made < ready; ++made) {
            PyList_SET_ITEM(results.ptr(), static_cast<Py_ssize_t>(made),
                            resultObject(std::move(conversions[made]), bind, strict, refused).release().ptr());
        }
        // Ctrl-C, or any signal's handler that raises, ends a long call here,
        // and leaving stops the threads.
        if (PyErr_CheckSignals() != 0) throw nb::python_error();
    }
    return results;
}

// Takes the package's exception type and kind enumerations; each kind's
// member is the one whose value is the library's stable name for it.
void use(nb::handle conversionError, nb::handle errorKinds, nb::handle warningKinds) {
    package.conversionError = nb::borrow(conversionError).release().ptr();
    package.attributeNames = {
        .kind = PyUnicode_InternFromString("kind"),
        .path = PyUnicode_InternFromString("path"),
        .line = PyUnicode_InternFromString("line"),
        .column = PyUnicode_InternFromString("column"),
        .offset = PyUnicode_InternFromString("offset"),
        .expected = PyUnicode_InternFromString("expected"),
        .index = PyUnicode_InternFromString("index"),
        .count = PyUnicode_InternFromString("count"),
        .warnings = PyUnicode_InternFromString("warnings"),
    };
    for (std::size_t k = 0; k < errorKindCount; ++k) {
        const auto name = query2aql::errors::Name(static_cast<query2aql::errors::Kind>(k));
        package.errorKinds[k] = errorKinds(text(name)).release().ptr();
    }
    for (std::size_t k = 0; k < warningKindCount; ++k) {
        const auto name = query2aql::lint::Name(static_cast<query2aql::lint::Kind>(k));
        package.warningKinds[k] = warningKinds(text(name)).release().ptr();
    }
}

template <std::size_t Count, typename Kind, typename Namer>
nb::tuple kindNames(Namer name) {
    nb::list names;
    for (std::size_t k = 0; k < Count; ++k) names.append(text(name(static_cast<Kind>(k))));
    return nb::tuple(names);
}

}  // namespace

NB_MODULE(_native, m) {
    m.attr("VERSION") = text(query2aql::Version());
    m.attr("ERROR_KINDS") = kindNames<errorKindCount, query2aql::errors::Kind>(
        [](query2aql::errors::Kind kind) { return query2aql::errors::Name(kind); });
    m.attr("WARNING_KINDS") = kindNames<warningKindCount, query2aql::lint::Kind>(
        [](query2aql::lint::Kind kind) { return query2aql::lint::Name(kind); });
    m.def("_use", &use, "conversion_error"_a, "error_kinds"_a, "warning_kinds"_a);

    nb::class_<Warning>(m, "Warning", "A document that converts into a query that cannot mean what it says.")
        .def_prop_ro("kind", [](const Warning& w) { return warningKind(w.value.Kind); })
        .def_prop_ro("path", [](const Warning& w) { return text(w.value.Path); })
        .def_prop_ro("message", [](const Warning& w) { return text(w.value.Message); })
        .def_prop_ro("line", [](const Warning& w) { return positionPart(w.value.Position, &TextPosition::Line); })
        .def_prop_ro("column", [](const Warning& w) { return positionPart(w.value.Position, &TextPosition::Column); })
        .def_prop_ro("offset", [](const Warning& w) { return positionPart(w.value.Position, &TextPosition::Offset); })
        .def("__str__", [](const Warning& w) { return text(w.value.Text()); })
        .def("__repr__",
             [](const Warning& w) {
                 return nb::str("Warning(kind={!r}, path={!r}, message={!r})")
                     .format(warningKind(w.value.Kind), text(w.value.Path), text(w.value.Message));
             })
        .def("__eq__",
             [](const Warning& w, nb::handle other) -> nb::object {
                 if (!nb::isinstance<Warning>(other)) return nb::borrow(Py_NotImplemented);
                 return nb::bool_(sameWarnings({w.value}, {nb::cast<const Warning&>(other).value}));
             })
        .def("__hash__", [](const Warning& w) {
            return nb::hash(nb::make_tuple(static_cast<int>(w.value.Kind), text(w.value.Path), text(w.value.Message)));
        });

    nb::class_<Conversion>(m, "Conversion", "A converted document: query, bind_vars, warnings, cursor_body().")
        .def_prop_ro("query", [](const Conversion& c) { return text(c.value.Query); })
        .def_prop_ro("bind_vars", &Conversion::BindVars)
        .def_prop_ro("warnings", [](const Conversion& c) { return warningList(c.value.Warnings); })
        .def(
            "cursor_body",
            [](Conversion& c, nb::kwargs options) {
                nb::dict body;
                body["query"] = text(c.value.Query);
                if (c.bound) body["bindVars"] = nb::steal(PyDict_Copy(c.BindVars().ptr()));
                for (auto [key, value] : options) {
                    if (body.contains(key)) {
                        throw nb::type_error(
                            nb::str("cursor_body() sets {!r} itself").format(key).c_str());
                    }
                    body[key] = value;
                }
                return body;
            },
            "options"_a)
        .def("__repr__",
             [](Conversion& c) {
                 return nb::str("Conversion(query={!r}, bind_vars={!r}, warnings={!r})")
                     .format(text(c.value.Query), c.BindVars(), warningList(c.value.Warnings));
             })
        .def("__eq__",
             [](const Conversion& c, nb::handle other) -> nb::object {
                 if (!nb::isinstance<Conversion>(other)) return nb::borrow(Py_NotImplemented);
                 const Conversion& o = nb::cast<const Conversion&>(other);
                 return nb::bool_(c.bound == o.bound && c.value.Query == o.value.Query &&
                                  c.value.BindVars == o.value.BindVars &&
                                  sameWarnings(c.value.Warnings, o.value.Warnings));
             })
        .def("__hash__", [](const Conversion& c) {
            return nb::hash(nb::make_tuple(text(c.value.Query), text(c.value.BindVars)));
        });

    m.def("convert", &convert, "document"_a.none(), nb::kw_only(), "bind"_a = false, "strict"_a = false,
          nb::sig("def convert(document: str | bytes | dict, *, bind: bool = False, strict: bool = False) "
                  "-> Conversion"),
          "Converts one document; raises ConversionError when it cannot (with strict, when it has warnings).");
    m.def("convert_many", &convertMany, "documents"_a.none(), nb::kw_only(), "bind"_a = false, "strict"_a = false,
          "jobs"_a.noconvert() = 0,
          nb::sig("def convert_many(documents: Iterable[str | bytes | dict], *, bind: bool = False, "
                  "strict: bool = False, jobs: int = 0) -> list[Conversion | ConversionError]"),
          "Converts every document on `jobs` threads (0: one per core) while this one makes the results;\n"
          "gives them in input order, a ConversionError in the place of each document that does not convert.");
}
