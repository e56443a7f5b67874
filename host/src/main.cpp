#include "entry.hpp"

int main(int argc, char** argv) { return quillmarsh::host::entry::host_main(argc, argv); }
