#pragma once

// The count of processor cores this process may run on (its affinity, where
// the system has one), at least 1.
unsigned UsableCores();
