/*
 * Reports C++ failures to Python by setting the interpreter's error indicator and throwing
 * error_already_set, which pybind11 carries to the caller, so the interpreter lock must be held.
 */
#include "python_errors.h"

#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>

namespace isletrix::python {

namespace py = pybind11;

namespace {

[[noreturn]] void raise(PyObject* type, const char* message)
{
    PyErr_SetString(type, message);
    throw py::error_already_set();
}

} // namespace

void raiseAsPython(WorkOn source, const std::string& name)
{
    try {
        // Rethrowing sorts the exception in flight by type: bad_alloc must be caught before its
        // base std::exception, and other types pass on unchanged.
        throw;
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        raise(PyExc_MemoryError, (name + ": not enough memory").c_str());
    } catch (const std::exception& error) {
        raise(source == WorkOn::File ? PyExc_OSError : PyExc_ValueError, error.what());
    }
}

void raiseValueError(const std::string& message)
{
    raise(PyExc_ValueError, message.c_str());
}

void raiseTypeError(const std::string& message)
{
    raise(PyExc_TypeError, message.c_str());
}

void raiseMemoryError(const std::string& message)
{
    raise(PyExc_MemoryError, message.c_str());
}

} // namespace isletrix::python
