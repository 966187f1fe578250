// A small C++ program: the sample input of the driver.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
