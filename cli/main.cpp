#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/Zepractl.h"

int main(int argc, char** argv) {
  int status = zepra::ZepractlMain(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
  // Output lost on a full disk or a closed pipe is a failure, with its reason.
  if (std::cout) errno = 0;  // else errno still tells why it failed
  std::cout.flush();
  // Failures were told already; only a run that seemed to succeed is told here.
  if (!std::cout && (status == zepra::kExitOk || status == zepra::kExitDifferent)) {
    const int error = errno;
    std::fprintf(stderr, "zepractl: the output cannot be written: %s\n",
                 error ? std::strerror(error) : "unknown reason");
    status = zepra::kExitUsage;
  }
  return status;
}
