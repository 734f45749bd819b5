#pragma once

// The program run with arguments: a command on the console, no window, no display needed.
namespace CommandLine {

// Runs the command the arguments name and returns the exit status. Creates the program's
// core application (there must be none yet).
int run(int argc, char *argv[]);

} // namespace CommandLine
