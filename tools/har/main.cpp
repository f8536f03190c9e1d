// har: the companion tool of Olsfit for HAR files (see tools/har/cli.h).
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "support/runtime_fault.h"
#include "tools/har/cli.h"

int main(int argc, char** argv) {
  // Only the time format follows the user's locale: numbers keep the "C"
  // locale's decimal point.
  std::setlocale(LC_TIME, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return olsfit::hartool::RunHarTool(args, std::cout, std::cerr);
  } catch (const olsfit::RuntimeFault& fault) {
    std::cout.flush();
    std::cerr << "Runtime error: " << fault.what() << '\n';
    return olsfit::kRuntimeFaultExitStatus;
  }
}
