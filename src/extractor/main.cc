#include <cstdio>

#include "extractor/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  parex::prepare_process();
  const parex::Console console{stdout, stderr, parex::is_terminal(stdout)};
  return parex::run_parex(argc, argv, console);
}
