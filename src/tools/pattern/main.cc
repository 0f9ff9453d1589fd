// quillon-pattern: makes, inspects and converts bit-error patterns.
#include <cstdio>
#include <exception>
#include <new>

#include "tools/pattern/pattern_tool.h"

int main(int argc, char** argv) {
  try {
    return quillon::tools::pattern::run_pattern_tool(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("quillon-pattern: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-pattern: %s\n", e.what());
  }
  return 1;
}
