// starfold: the show. The command line and the run set-up live in app/.
#include "app/run.h"

int main(int argc, char** argv) { return sf::app::RunProgram(argc, argv); }
