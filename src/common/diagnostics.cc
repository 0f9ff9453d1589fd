#include "common/diagnostics.h"

#include <cstdlib>

namespace quillon {

void exit_after_fatal_error() {
  std::fflush(nullptr);
  std::exit(-1);  // exit also flushes and closes every stream
}

}  // namespace quillon
