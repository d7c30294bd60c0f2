#pragma once

#include <stdexcept>

namespace isletrix {

// A picture file that cannot be read or written. The message names the file
// and the reason, ready to show to a user.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace isletrix
