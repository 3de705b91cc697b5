#include <iostream>

#include "cli/Zepractl.h"

int main(int argc, char** argv) { return zepra::ZepractlMain(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr); }
