#include "converter/driver.hpp"

int main(int argc, char** argv) { return carryover_main(argc, argv); }
