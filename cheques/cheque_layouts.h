// The cheque layouts (ChequeHKSetup rows) as the cheque print window lists
// them: by position in table order, the order of its layout list.
//
// Each call reads inside the GUI thread's transaction; `remove` ends it
// (commit when removed, rollback when refused). GUI thread only.
#pragma once

#include "engine/reference.h"
#include "store/cheque_layout.h"

#include <string>
#include <vector>

class ChequeLayouts {
public:
    // The layouts' names in table order (8-bit texts as stored).
    static std::vector<std::string> names();
    // The layout at a position; null when there is none.
    static dbReference<ChequeHKSetup> refAt(int position);
    // The position of a layout; -1 when it is not there (or null).
    static int positionOf(const dbReference<ChequeHKSetup>& layout);
    // Removes the layout at a position and commits. Refused (rolled back, the
    // layout stays) while printed cheques or payees name it: the message to
    // show, else the empty text.
    static std::string remove(int position);
};
