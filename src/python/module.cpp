// import toxps: the writer for Python programs through the C interface
// (toxps.h), the GIL released while it writes.
//
//   import toxps
//   toxps.convert(["a.jpg", "b.png"], "out.xps", pagesize="Letter", margin="5mm")
#include <pybind11/pybind11.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "toxps.h"

namespace py = pybind11;

namespace {

// toxps.Error, and the kinds of it a caller may catch apart; made once with
// the module.
PyObject *ErrorType = nullptr;
PyObject *SourceErrorType = nullptr;
PyObject *DestinationErrorType = nullptr;
PyObject *StoppedType = nullptr;

// The C interface's objects, freed however the call ends.
struct OptionsDeleter {
  void operator()(toxps_options *o) const { toxps_options_free(o); }
};
struct ErrorDeleter {
  void operator()(toxps_error *e) const { toxps_error_free(e); }
};
typedef std::unique_ptr<toxps_options, OptionsDeleter> Options;
typedef std::unique_ptr<toxps_error, ErrorDeleter> Error;

std::string Text(const Error &error) { return error ? toxps_error_text(error.get()) : "out of memory"; }

std::string TypeName(const py::handle &value) {
  return py::str(value.get_type().attr("__name__"));
}

// The one wording of a wrong type: "option 'fit' must be a str or a number, not list".
py::type_error WrongType(const std::string &what, const std::string &wanted, const py::handle &value) {
  return py::type_error(what + " must be " + wanted + ", not " + TypeName(value));
}

// It goes on as C text, which a zero byte would end: another file, or
// another value than the caller gave.
void NoZeroByte(const std::string &text, const std::string &what) {
  if (text.find('\0') != std::string::npos) throw py::value_error(what + " holds a zero byte");
}

// A name as the writer takes it: bytes as they are, a str as os.fsencode
// makes it (so that a name os.fsdecode made of undecodable bytes names that
// file again), an os.PathLike as what it gives.
std::string Name(const py::handle &value, const std::string &what) {
  if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
      !py::hasattr(value, "__fspath__"))
    throw WrongType(what, "a str, bytes or an os.PathLike", value);
  py::module_ os = py::module_::import("os");
  py::object path = os.attr("fsencode")(value);
  std::string name = path.cast<std::string>();
  NoZeroByte(name, what);
  return name;
}

// A name or a reason back as Python text: what os.fsdecode gives for a
// name, so that undecodable bytes come back as they were given.
py::str Decoded(const char *text) { return py::module_::import("os").attr("fsdecode")(py::bytes(text)); }

// One keyword argument as the text the settings take.
std::string OptionValue(const std::string &name, const py::handle &value) {
  bool isBool = py::isinstance<py::bool_>(value);
  bool isInt = py::isinstance<py::int_>(value) && !isBool;
  bool isNumber = isInt || py::isinstance<py::float_>(value);
  switch (toxps_option_kind_of(name.c_str())) {
    case TOXPS_OPTION_TEXT:
      if (py::isinstance<py::str>(value)) {
        std::string text = value.cast<std::string>();
        NoZeroByte(text, "option '" + name + "'");
        return text;
      }
      if (isNumber) return py::str(value);
      throw WrongType("option '" + name + "'", "a str or a number", value);
    case TOXPS_OPTION_FLAG:
      if (isBool) return value.cast<bool>() ? "true" : "false";
      throw WrongType("option '" + name + "'", "a bool", value);
    case TOXPS_OPTION_COUNT:
      if (isInt) return py::str(value);
      throw WrongType("option '" + name + "'", "an int", value);
    case TOXPS_OPTION_UNKNOWN: break;
  }
  throw py::type_error("convert() got an unexpected keyword argument '" + name + "'");
}

// What the callbacks share with the call: the Python function, and the
// first exception raised in a callback, raised again once the writer is done.
struct Call {
  py::object progress;
  std::exception_ptr raised;
  py::object sink;        // a file object's write, or None
  std::string collected;  // the document, when it is returned as bytes
  std::chrono::steady_clock::time_point asked;  // when signals were last looked at
};

// Python's handlers run only when asked: a Ctrl-C during the call would
// wait for its end. Each event asks, under the GIL, at most every 20 ms
// unless the GIL is held anyway; what a handler raises (KeyboardInterrupt)
// stops the call and comes out of convert.
bool Interrupted(Call *call, bool holdingGil) {
  auto now = std::chrono::steady_clock::now();
  if (!holdingGil && now - call->asked < std::chrono::milliseconds(20)) return false;
  call->asked = now;
  std::unique_ptr<py::gil_scoped_acquire> gil;
  if (!holdingGil) gil.reset(new py::gil_scoped_acquire());
  if (call->raised) return true;
  if (PyErr_CheckSignals() == 0) return false;
  try {
    throw py::error_already_set();
  } catch (...) {
    call->raised = std::current_exception();
  }
  return true;
}

int Planned(void *data, size_t, size_t, const char *) {
  return Interrupted(static_cast<Call *>(data), false);
}

// The document's next bytes, to the file object (under the GIL) or
// collected (without it). What the file object raises stops the
// conversion and comes out of convert.
const char *Collect(void *data, const void *bytes, size_t size) {
  Call *call = static_cast<Call *>(data);
  if (call->sink.is_none()) {
    try {
      call->collected.append(static_cast<const char *>(bytes), size);
      return nullptr;
    } catch (const std::bad_alloc &) {
      return "out of memory";
    }
  }
  py::gil_scoped_acquire gil;
  if (call->raised) return "stopped by an exception";
  try {
    call->sink(py::bytes(static_cast<const char *>(bytes), size));
    return nullptr;
  } catch (...) {
    call->raised = std::current_exception();
    return "the file object's write raised an exception";
  }
}

// As each page's picture is in the document. Runs with the GIL released;
// takes it for the Python side. Anything raised stops the conversion.
int Progress(void *data, size_t page, size_t count, const char *picture, uint64_t) {
  Call *call = static_cast<Call *>(data);
  if (call->progress.is_none()) return Interrupted(call, false);  // read without the GIL: set before
  py::gil_scoped_acquire gil;
  if (Interrupted(call, true)) return 1;
  try {
    py::object answer = call->progress(page, count, Decoded(picture));
    return py::isinstance<py::bool_>(answer) && !answer.cast<bool>();
  } catch (...) {
    call->raised = std::current_exception();
    return 1;
  }
}

// A warning as Python's warnings module tells it; a filter that turns
// warnings into errors stops the conversion at the next page.
void Warning(void *data, const char *text) {
  Call *call = static_cast<Call *>(data);
  py::gil_scoped_acquire gil;
  if (!call->raised && PyErr_WarnEx(PyExc_UserWarning, text, 1) < 0) {
    try {
      throw py::error_already_set();
    } catch (...) {
      call->raised = std::current_exception();
    }
  }
}

py::object Convert(const py::handle &pictures, const py::handle &output, const py::kwargs &options) {
  // One name is iterable too, by its characters: never what was meant.
  if (py::isinstance<py::str>(pictures) || py::isinstance<py::bytes>(pictures) ||
      PyObject_HasAttrString(pictures.ptr(), "__fspath__"))
    throw WrongType("pictures", "a list (an iterable) of names", pictures);
  std::vector<std::string> names;
  for (const py::handle &picture : py::iter(pictures))
    names.push_back(Name(picture, "picture " + std::to_string(names.size() + 1)));
  // A file object (one with write) or None streams the document; anything
  // else names a file.
  bool streamed = output.is_none() || py::hasattr(output, "write");
  std::string destination = streamed ? std::string() : Name(output, "output");
  Options set(toxps_options_new());
  if (!set) throw std::bad_alloc();
  Call call;
  call.progress = py::none();
  call.sink = streamed && !output.is_none() ? py::object(output.attr("write")) : py::object(py::none());
  for (const auto &item : options) {
    std::string name = py::str(item.first);
    if (name == "progress") {
      if (!item.second.is_none() && !PyCallable_Check(item.second.ptr()))
        throw WrongType("option 'progress'", "a callable", item.second);
      call.progress = py::reinterpret_borrow<py::object>(item.second);
      continue;
    }
    std::string value = OptionValue(name, item.second);
    toxps_error *raw = nullptr;
    if (toxps_options_set(set.get(), name.c_str(), value.c_str(), &raw) != 0)
      throw py::value_error(Text(Error(raw)));
  }
  std::vector<const char *> list;
  for (const std::string &name : names) list.push_back(name.c_str());
  toxps_events events = {&call, Planned, Progress, Warning};
  toxps_error *raw = nullptr;
  int failed;
  {
    py::gil_scoped_release released;
    failed = streamed ? toxps_write_to(Collect, &call, list.data(), list.size(), set.get(), &events, &raw)
                      : toxps_write(destination.c_str(), list.data(), list.size(), set.get(), &events, &raw);
  }
  Error error(raw);
  if (call.raised) std::rethrow_exception(call.raised);
  if (!failed) return output.is_none() ? py::object(py::bytes(call.collected)) : py::object(py::none());
  PyObject *type = ErrorType;
  switch (error ? toxps_error_kind_of(error.get()) : TOXPS_ERROR_MEMORY) {
    case TOXPS_ERROR_USAGE: throw py::value_error(Text(error));
    case TOXPS_ERROR_MEMORY: throw std::bad_alloc();
    case TOXPS_ERROR_SOURCE: type = SourceErrorType; break;
    case TOXPS_ERROR_DESTINATION: type = DestinationErrorType; break;
    case TOXPS_ERROR_STOPPED: type = StoppedType; break;
    default: break;
  }
  PyErr_SetString(type, Text(error).c_str());
  throw py::error_already_set();
}

// "    margin (str): space round the picture; ... (default 10px)", a line per
// option, from the table every front end shares.
std::string OptionList() {
  std::string list;
  for (size_t i = 0; toxps_option_name(i); i++) {
    const char *option = toxps_option_name(i);
    std::string name = option;
    for (char &c : name)
      if (c == '-') c = '_';
    toxps_option_kind kind = toxps_option_kind_of(option);
    const char *type = kind == TOXPS_OPTION_FLAG ? "bool" : kind == TOXPS_OPTION_COUNT ? "int" : "str";
    list += "    " + name + " (" + type + "): " + toxps_option_help(option) + "\n";
  }
  return list;
}

}  // namespace

PYBIND11_MODULE(toxps, m) {
  m.doc() = "Pictures (JPEG, PNG, TIFF, GIF, BMP, WebP, PNM, HEIC, AVIF, JPEG 2000, JPEG XL) "
            "into one XPS document, a page per picture; JPEG, PNG and TIFF pictures' bytes "
            "embedded unchanged, the others as PNG of their samples.";
  m.attr("__version__") = toxps_version();
  ErrorType = PyErr_NewExceptionWithDoc(
      "toxps.Error", "The document could not be written; str(error) says why.", nullptr, nullptr);
  if (!ErrorType) throw py::error_already_set();
  m.attr("Error") = py::handle(ErrorType);
  struct Kind {
    PyObject **type;
    const char *name, *doc;
  } kinds[] = {
      {&SourceErrorType, "SourceError", "A picture cannot be read, or is none that can be written."},
      {&DestinationErrorType, "DestinationError", "The document cannot be put in its place."},
      {&StoppedType, "StoppedError", "progress returned False."},
  };
  for (const Kind &kind : kinds) {
    *kind.type = PyErr_NewExceptionWithDoc((std::string("toxps.") + kind.name).c_str(), kind.doc,
                                           ErrorType, nullptr);
    if (!*kind.type) throw py::error_already_set();
    m.attr(kind.name) = py::handle(*kind.type);
  }
  const std::string doc =
      "convert(pictures, output=None, *, progress=None, **options)\n\n"
      "Writes one XPS document to output (a str, bytes or os.PathLike) with a page per picture, in "
      "order; to a file object (anything with a write method) as it is made, its bytes handed "
      "to write in order; with output None, returns the document as bytes. The options are "
      "toxps(1)'s, by their long names with '_' for '-':\n\n" +
      OptionList() +
      "\nTexts such as pagesize='Letter' or margin='5mm' take a str (a number is taken as its "
      "text: margin=10 is 10 px); a bool or an int is the type named above.\n\n"
      "progress(page, count, picture) is called as each page is written; returning False "
      "stops the conversion (toxps.StoppedError), and an exception raised in it stops the conversion "
      "and comes out of convert, as does one raised by a file object's write. On any failure a "
      "named output is as it was; a file object may hold the bytes written before it.\n\n"
      "Raises TypeError for an unknown option or a wrong type, ValueError for a bad value (a "
      "zero byte in a name or a text too), KeyboardInterrupt for a Ctrl-C during the call, "
      "toxps.Error when the document cannot be written: toxps.SourceError for a picture, "
      "toxps.DestinationError for the output's place, toxps.Error itself for the system (the "
      "temporary folder). Warnings (a CMYK JPEG) go to Python's "
      "warnings module as UserWarning.";
  m.def("convert", &Convert, py::arg("pictures"), py::arg("output") = py::none(), doc.c_str());
}
