// The process entry on Linux.
#include "app/program_linux.h"

int main(int argc, char** argv) { quorix::run_program(quorix::program_shell_options(argc, argv)); }
