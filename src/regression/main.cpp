#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "regression/olsfit_run.h"
#include "support/runtime_fault.h"

int main(int argc, char** argv) {
  // Only the time of day follows the user's locale; numbers keep the "C"
  // locale's decimal point.
  std::setlocale(LC_TIME, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return olsfit::RunOlsfit(args, std::cout, std::cin);
  } catch (const olsfit::RuntimeFault& fault) {
    std::cout.flush();
    std::cerr << "Runtime error: " << fault.what() << '\n';
    return olsfit::kRuntimeFaultExitStatus;
  }
}
