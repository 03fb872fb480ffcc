// Must not compile: the program reaches SDL only through the screen and the
// event pump.
#include "display/SDL.h"
