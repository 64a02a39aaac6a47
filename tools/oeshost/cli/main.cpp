#include <iostream>
#include <string>
#include <vector>

#include "ca_console.h"
#include "cli/app.h"

// The arguments as UTF-8 (on Windows from the UTF-16 command line).
int main(int argc, char** argv) {
  std::vector<std::string> arguments = CA_CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return oeshost::RunOeshost(static_cast<int>(arguments.size()), pointers.data(), std::cout, std::cerr);
}
