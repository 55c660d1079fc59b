#pragma once
// The shell's name for the common descriptor owner.

#include "common/unique_fd.h"

namespace tw::shell {

using tw::UniqueFd;

}  // namespace tw::shell
