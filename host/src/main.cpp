#include "cli.hpp"
int main(int argc, char** argv) { quillmarsh::host::cli::parse_cli(argc, argv); }
