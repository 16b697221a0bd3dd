#include <cstdio>

int main() {
  std::puts("kovra " KOVRA_VERSION);
  return 0;
}
