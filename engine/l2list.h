// dbL2List: an intrusive, circular, doubly linked list. The same type is the
// head of a list and the link inside each element.
//
// Invariants
//  - An empty head, and an element that is in no list, point at themselves.
//  - Unlinking (also done by the destructor) leaves the element self-linked,
//    so unlinking twice is harmless.
//  - No lock of its own: the owner of the list guards it.
#pragma once

struct dbL2List {
    dbL2List* next;
    dbL2List* prev;

    dbL2List() : next(this), prev(this) {}
    ~dbL2List() { unlink(); }
    dbL2List(const dbL2List&) = delete;
    dbL2List& operator=(const dbL2List&) = delete;

    // Inserts the element right after this head.
    void link(dbL2List* element) {
        element->prev = this;
        element->next = next;
        next->prev = element;
        next = element;
    }
    void unlink() {
        next->prev = prev;
        prev->next = next;
        next = prev = this;
    }
    bool isEmpty() const { return next == this; }
};
