#include <cstdio>

int main() {
  std::puts("Olsfit: perform OLS regression using HAR file data");
  return 1;
}
