#include "gui/shell/Program.h"

int main(int argc, char** argv) { return kovra::gui::Program::Main(argc, argv); }
