/*
 * Ends the process through std::exit, so atexit handlers and static destructors still run.
 */
#include "core/Exit.h"

#include <cstdlib>

void ExitFailure()
{
    std::exit(1);
}
