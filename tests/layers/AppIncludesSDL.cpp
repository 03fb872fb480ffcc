// Must not compile: SDL's own header stays inside the display layer.
#include <SDL.h>
