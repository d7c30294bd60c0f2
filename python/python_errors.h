#pragma once

#include <string>

namespace isletrix::python {

// Where the work that failed started from: a file, whose every failure but
// memory is one of reading it (OSError), or an array in hand, which fails
// only by not fitting the options (ValueError).
enum class WorkOn { File, Array };

// Raises the Python exception for the exception being handled: call it from a
// catch (...) block. The core's messages are kept as they are; memory running
// out is MemoryError "NAME: not enough memory", as isletrix-count says it.
[[noreturn]] void raiseAsPython(WorkOn source, const std::string& name);

// Raises ValueError with this message.
[[noreturn]] void raiseValueError(const std::string& message);
[[noreturn]] void raiseTypeError(const std::string& message);
[[noreturn]] void raiseMemoryError(const std::string& message);

} // namespace isletrix::python
