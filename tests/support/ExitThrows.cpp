// The test programs' process exit: linked into each of them as an object of
// its own, so that the one in the core library is never linked in.

#include "core/Exit.h"
#include "support/Failure.h"

void ExitFailure()
{
    throw FailureExit{};
}
