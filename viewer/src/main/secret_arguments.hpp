#pragma once

// Every local user can read a process's arguments (/proc/PID/cmdline), so a link's secrets leave them
// as soon as the program has its own copy.

namespace quillmarsh::viewer::main {

// Overwrites with zero bytes, in the process's own argument memory, each argument after the program's
// path that the start line masks (a link with its query, a text holding a ticket or key).
void blank_secret_arguments(int argc, char** argv);

}  // namespace quillmarsh::viewer::main
