#include "startup/entry.hpp"

int main(int argc, char** argv) { return quillmarsh::host::entry::build_runtime(argc, argv); }
