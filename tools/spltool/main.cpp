/*
 * Runs the tool on the process arguments with the standard streams and exits with Run's status.
 */
#include <iostream>

#include "tools/spltool/spltool.h"

int main(int argc, char** argv) { return spltool::Run(argc, argv, std::cout, std::cerr); }
