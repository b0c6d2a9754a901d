#include <cstdio>

int main() {
  std::fputs("tarnel-launcher: the window is not built yet\n", stderr);
  return 0;
}
