#include "core/Color.h"

// Array new that fails the usual way, on top of the nothrow form that the
// codec calls so that it can report a picture too large for memory.
void* CColor::operator new[](size_t bytes)
{
    void* array = operator new[](bytes, std::nothrow);
    if (array == nullptr)
        throw std::bad_alloc();
    return array;
}
