// The cheque layouts (ChequeHKSetup rows) as the cheque print window lists
// them: by position in table order, the order of its layout list.
//
// Each call reads in a read scope of its own; `remove` changes in a write
// scope (committed when removed, rolled back when refused). GUI thread only.
#pragma once

#include "engine/reference.h"
#include "store/cheque_layout.h"
#include "store/outcome.h"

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
    // Removes the layout at a position and commits; done too when there is
    // none there. Refused (the layout stays) while printed cheques or payees
    // name it.
    static Outcome remove(int position);
};
