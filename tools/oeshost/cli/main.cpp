#include <iostream>

#include "cli/app.h"

int main(int argc, char** argv) { return oeshost::RunOeshost(argc, argv, std::cout, std::cerr); }
