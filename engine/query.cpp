/*
 * Builds a query as a linked chain of text and parameter elements drawn from a shared pool, and
 * clears what was compiled from it. Appending writes through lastLink and then calls
 * elementAppended, which in a query destroys the compiled form. Fragments build chains of their
 * own and hand them over by splice, which relinks the elements without copying them. Chains go
 * back to the pool whole, under its mutex.
 */
#include "engine/query.h"

#include "engine/error.h"
#include "engine/expr_node.h"

dbQueryElementAllocator& dbQueryElementAllocator::instance() {
    // Never destroyed: static queries may return their chains during exit.
    static dbQueryElementAllocator* allocator = new dbQueryElementAllocator;
    return *allocator;
}

dbQueryElement* dbQueryElementAllocator::allocate() {
    std::lock_guard<std::mutex> guard(mutex);
    dbQueryElement* element = freeList;
    if (element != nullptr) {
        freeList = element->next;
    } else {
        element = static_cast<dbQueryElement*>(dbHeapAlloc(sizeof(dbQueryElement)));
    }
    outstanding += 1;
    return element;
}

void dbQueryElementAllocator::deallocate(dbQueryElement* first, dbQueryElement** lastLink) {
    if (first == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    // The count must run before the splice, while the chain still ends in null. Returning A, B
    // onto a free list X gives A, B, X and lowers outstanding by 2.
    for (dbQueryElement* e = first; e != nullptr; e = e->next) outstanding -= 1;
    *lastLink = freeList;
    freeList = first;
}

dbQueryElementAllocator::~dbQueryElementAllocator() {
    std::lock_guard<std::mutex> guard(mutex);
    while (freeList != nullptr) {
        dbQueryElement* next = freeList->next;
        dbHeapFree(freeList);
        freeList = next;
    }
}

void* dbQueryElement::operator new(size_t size) {
    dbCheck(size == sizeof(dbQueryElement));
    return dbQueryElementAllocator::instance().allocate();
}

void dbQueryElement::operator delete(void* element) {
    if (element == nullptr) return;
    dbQueryElement* e = static_cast<dbQueryElement*>(element);
    // Makes a chain of one, so the count in deallocate stops here and does not follow an old link.
    e->next = nullptr;
    dbQueryElementAllocator::instance().deallocate(e, &e->next);
}

void dbCompiledQuery::destroy() {
    if (tree != nullptr || orderBy != nullptr) {
        dbExprNodeAllocator& allocator = dbExprNodeAllocator::instance();
        std::lock_guard<std::recursive_mutex> guard(allocator.getMutex());
        // Once the node allocator is no longer live the trees are left alone; the list nodes below
        // are still deleted.
        if (allocator.isLive()) {
            dbExprNode::destroyTree(tree);
            for (dbOrderByNode* key = orderBy; key != nullptr; key = key->next) {
                dbExprNode::destroyTree(key->expr);
            }
        }
    }
    tree = nullptr;
    while (orderBy != nullptr) {
        dbOrderByNode* next = orderBy->next;
        delete orderBy;
        orderBy = next;
    }
    while (followBy != nullptr) {
        dbFollowByNode* next = followBy->next;
        delete followBy;
        followBy = next;
    }
    table = nullptr;
    startFrom = StartFromAny;
    startFromParam = nullptr;
    limitSpecified = false;
    limitStart = limitCount = 0;
    limitStartParam = limitCountParam = nullptr;
}

void dbElementChain::append(int kind, const void* pointer, dbTableDescriptor* refTable) {
    dbQueryElement* element = new dbQueryElement(kind, pointer, refTable);
    *lastLink = element;
    lastLink = &element->next;
    nextIsParameter = kind == elemText;
    elementAppended();
}

void dbElementChain::releaseElements() {
    dbQueryElementAllocator::instance().deallocate(elements, lastLink);
    elements = nullptr;
    // Back to this chain's own head; otherwise the next append would write into an element the
    // pool already holds.
    lastLink = &elements;
    nextIsParameter = false;
}

void dbElementChain::splice(dbElementChain& other) {
    // An empty chain's lastLink points at its own elements field, so taking it over would send
    // later appends into other.
    if (other.elements == nullptr) return;
    *lastLink = other.elements;
    lastLink = other.lastLink;
    other.elements = nullptr;
    other.lastLink = &other.elements;
    other.nextIsParameter = false;
}

dbQueryFragment::dbQueryFragment(const dbQualifiedName& name) {
    appendText(name.fieldName);
    if (name.componentName != nullptr) {
        appendText(".");
        appendText(name.componentName);
    }
    nextIsParameter = false;
}

dbQueryFragment::dbQueryFragment(dbQueryFragment&& other) noexcept {
    // Read first, because splice clears the flag of a non-empty other.
    bool otherNextIsParameter = other.nextIsParameter;
    splice(other);
    nextIsParameter = otherNextIsParameter;
}

dbQuery& dbQuery::addFragment(dbQueryFragment& fragment) {
    appendText("(");
    splice(fragment);
    appendText(")");
    // The closing text has just set the flag, which would turn the next addString into a
    // parameter.
    nextIsParameter = false;
    return *this;
}

void dbQuery::reset() {
    releaseElements();
    destroy();
}

dbQueryFragment dbDateTimeAscendingOrder(const char* fieldName) {
    return dbQueryFragment(dbQualifiedName(fieldName, "stamp"));
}

dbQueryFragment dbDateTimeDescendingOrder(const char* fieldName) {
    dbQueryFragment fragment(dbQualifiedName(fieldName, "stamp"));
    fragment.addText("desc");
    return fragment;
}

dbQueryFragment dbDateTimeBetween(const char* fieldName, const dbDateTime& from, const dbDateTime& till) {
    dbQueryFragment fragment(dbQualifiedName(fieldName, "stamp"));
    // For a field named created the chain reads: created . stamp between, from.stamp, and,
    // till.stamp.
    fragment.addText("between").addInt4Param(from.stamp).addText("and").addInt4Param(till.stamp);
    return fragment;
}
