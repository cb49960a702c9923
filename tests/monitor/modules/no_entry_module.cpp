// A shared library that is not a module: it has a version text and an exit
// function but no entry function, so the monitor must refuse and release it.
extern "C" const char* const _version = "no entry";
extern "C" void _moddeinit() {}
