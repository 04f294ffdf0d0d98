// exprshell: reads expressions from standard input up to "end" and runs them.
#include <iostream>

#include "entry.h"

int main() { return runEntry(std::cin, std::cout, std::cerr); }
