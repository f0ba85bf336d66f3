// trellic-ros2-shim: how the middleware presents itself to ROS 2.

#include <iostream>
#include <string>
#include <vector>

#include "shim_main.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = trellic_ros2_shim::run_shim(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
