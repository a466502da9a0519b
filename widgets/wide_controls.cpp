// The wide-text controls have no code of their own; this file gives their
// meta-objects a home in the library.
#include "widgets/wide_controls.h"
