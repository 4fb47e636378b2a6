// Corvana Clipwave Studio.
#include "start_up.h"

int main(int argc, char** argv) { return orb::RunProgram(argc, argv); }
