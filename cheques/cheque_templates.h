// The saved layout templates (ChequeHKTemplate rows) as the layout designer
// lists them: always ordered by name, a template's place in the list being its
// row position in that order.
//
// Each read runs in a read scope of its own, each change in a write scope that
// commits at once: a template the user was told is saved, renamed or deleted
// stays so whatever becomes of the layout being designed. GUI thread only.
#pragma once

#include "cheques/layout_design.h"
#include "store/outcome.h"

#include <optional>
#include <string>
#include <vector>

class ChequeTemplates {
public:
    // The names, ordered by name (8-bit texts as stored).
    static std::vector<std::string> names();
    // The design of the template at a place; nothing when there is none.
    static std::optional<LayoutDesign> designAt(int position);
    // Stores the design as a new template and commits.
    static Outcome insert(const LayoutDesign& design);
    // Gives the template at a place a new name (Big5) and commits; its place
    // in the list afterwards. Refused without a message when there was no
    // template there.
    static Result<int> rename(int position, const std::string& name);
    // Removes the template at a place and commits; refused without a message
    // when there was none.
    static Outcome remove(int position);
};
