// The packer's error type (see error.h).
#include "pack/packer/error.h"

#include <cstring>

namespace packer {

std::string system_error_text(int error_number)
{
    return std::strerror(error_number);
}

} // namespace packer
