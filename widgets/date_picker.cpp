#include "widgets/date_picker.h"

// Past the sections' walk to the window's focus chain.
bool DatePicker::focusNextPrevChild(bool next) { return QAbstractSpinBox::focusNextPrevChild(next); }
