/*
 * Aborts when a dbArray block is too small, and instantiates the templates declared extern.
 */
#include "engine/array.h"

#include <cstdio>
#include <cstdlib>

void dbArrayAllocationBelowSize() {
    fprintf(stderr, "Assertion failed: allocate >= size\n");
    abort();
}

template class dbArray<char>;
template class dbArray<signed char>;
template class dbArray<unsigned char>;
