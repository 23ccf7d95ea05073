// starfold: the native program's entry. The command line and the run set-up are beside it.
#include "app/run.h"

int main(int argc, char** argv) { return sf::app::RunProgram(argc, argv); }
