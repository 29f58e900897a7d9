#include <csignal>
#include <cstdio>
#include <string>

#include "app/cli.h"

int main(int argc, char** argv) {
  // Writing to a closed pipe must end quietly, never kill the process. A
  // write past the file-size limit likewise fails with EFBIG instead, so a
  // save or export reports "file too large" and the window keeps its session.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  quillon::set_process_arguments(argc, argv);
  quillon::Status status = quillon::run_main();
  if (!status) {
    std::string report = quillon::format_error_report(status.error());
    std::fwrite(report.data(), 1, report.size(), stderr);
    return 1;
  }
  return 0;
}
