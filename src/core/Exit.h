#pragma once

// Ends the process after a reported failure, with status 1. Every fail-fast
// reporter of the program ends here; nothing is released on the way out.
[[noreturn]] void ExitFailure();
