// noctua: runs beside one IRC server as an operator and watches its clients.
#include "monitor/core/startup.hpp"

int main(int argc, char** argv) { return noctua_main(argc, argv); }
