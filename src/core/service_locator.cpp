/*
 * Keeps the process's service entries in one list and finds them by type and tag with a linear
 * search. The header's templates build the entries and pass them in with their types erased.
 * Removal takes an entry out of the list first and runs its close hook afterwards, while a local
 * variable still holds the instance.
 */
#include "core/service_locator.h"

#include <algorithm>
#include <vector>

namespace varnhold {

namespace {

struct Slot {
    std::type_index type;
    QString tag;
    std::shared_ptr<void> instance;
    bool permanent;
    std::function<void()> close;
};

// Few entries: a vector keeps registration order, which removal of all follows backwards.
std::vector<Slot>& registry()
{
    static auto* s = new std::vector<Slot>(); // never destroyed: no teardown after the app is gone
    return *s;
}

auto findSlot(const std::type_index& type, const QString& tag)
{
    auto& s = registry();
    return std::find_if(s.begin(), s.end(),
                        [&](const Slot& x) { return x.type == type && x.tag == tag; });
}

} // namespace

void ServiceLocator::insert(Key key, Entry entry)
{
    registry().push_back(Slot{key.type, key.tag, std::move(entry.instance), entry.permanent,
                           std::move(entry.close)});
}

std::shared_ptr<void> ServiceLocator::lookup(const Key& key)
{
    auto it = findSlot(key.type, key.tag);
    return it == registry().end() ? nullptr : it->instance;
}

bool ServiceLocator::isPermanent(const Key& key)
{
    auto it = findSlot(key.type, key.tag);
    return it != registry().end() && it->permanent;
}

bool ServiceLocator::removeEntry(const Key& key, bool force)
{
    auto it = findSlot(key.type, key.tag);
    if (it == registry().end() || (it->permanent && !force)) {
        return false;
    }
    // The hook made by makeEntry() has just a weak reference, so this local keeps the instance
    // alive until the hook has run.
    Slot slot = std::move(*it);
    registry().erase(it);
    // Closed after it left the container, so onClose() may register again.
    if (slot.close) {
        slot.close();
    }
    return true;
}

void ServiceLocator::resetForTests(bool includingPermanent)
{
    std::vector<Slot> removed;
    auto& s = registry();
    for (auto it = s.end(); it != s.begin();) {
        --it;
        if (includingPermanent || !it->permanent) {
            removed.push_back(std::move(*it));
            it = s.erase(it);
        }
    }
    // Hooks wait until the walk is over, since one that registers or removes entries would
    // invalidate the iterator. Entries they add stay registered.
    for (auto& slot : removed) {
        if (slot.close) {
            slot.close();
        }
    }
}

int ServiceLocator::count()
{
    return static_cast<int>(registry().size());
}

} // namespace varnhold
