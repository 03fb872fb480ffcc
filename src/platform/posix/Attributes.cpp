#include "platform/Attributes.h"

// NOTE: POSIX has no calls for extended attributes, and the systems that
// have them each have calls of their own; none are seen, so none are kept.
bool CopyAttributes(const char*, int)
{
    return true;
}
