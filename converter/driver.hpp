// The carryover program: command line, detection, loading, the integrity
// pass and the document.
#pragma once

/// Runs the whole conversion and returns the exit status.
int carryover_main(int argc, char** argv);
