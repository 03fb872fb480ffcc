// Must not compile: the program reaches files only through the codec.
#include "file/FileIO.h"
