#pragma once

// The process-wide service container.
//
// Entries are keyed by type and an optional text tag. Registering runs the
// instance's `onInit()` at once and synchronously (when the type has one);
// registering a type+tag that already holds an instance keeps the existing one
// and returns it. Permanent entries are never removed by remove(); replace()
// swaps the instance and keeps the mark.
//
// Ownership: the container holds a std::shared_ptr to every instance; callers
// that keep a service keep a shared_ptr (or a QPointer to a QObject service).
// QObject services must have no parent. On removal the container calls
// `onClose()` (when the type has one) and drops its reference. Make QObject
// services with makeService<T>(…) (or hand over a raw pointer): their last
// reference then deletes them with deleteLater(), so a coroutine or signal
// still running inside them finishes first.
//
// Used from the UI thread only. Hooks run outside the container's bookkeeping,
// so an onInit() may itself register or look up other entries.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <type_traits>

namespace varnhold {

class ServiceLocator {
public:
    // Registers `instance` under T and `tag`; gives the registered instance.
    template <typename T>
    static std::shared_ptr<T> put(std::shared_ptr<T> instance, bool permanent = false,
                                  const QString& tag = {})
    {
        if (auto existing = find<T>(tag)) {
            return existing;
        }
        if (!instance) {
            return nullptr;
        }
        insert(key<T>(tag), makeEntry<T>(instance, permanent));
        if constexpr (requires(T& t) { t.onInit(); }) {
            instance->onInit();
        }
        return instance;
    }

    // Takes ownership of a raw pointer (a convenience for `new Service`).
    template <typename T>
    static std::shared_ptr<T> put(T* instance, bool permanent = false, const QString& tag = {})
    {
        return put<T>(adopt(instance), permanent, tag);
    }

    // Awaits the builder, then registers its result (not permanent unless asked)
    // and gives the registered instance — the existing one when the type+tag is
    // already taken by then. (Arguments by value: the task may outlive the call.)
    template <typename T>
    static QCoro::Task<std::shared_ptr<T>> putAsync(
        std::function<QCoro::Task<std::shared_ptr<T>>()> builder, bool permanent = false,
        QString tag = {})
    {
        auto built = co_await builder();
        co_return put<T>(std::move(built), permanent, tag);
    }

    // Swaps the instance under T and `tag` (registering it when absent): the
    // old one is closed, the new one started; the permanent mark is kept or,
    // for a new entry, taken from `permanent`.
    template <typename T>
    static std::shared_ptr<T> replace(std::shared_ptr<T> instance, bool permanent = false,
                                      const QString& tag = {})
    {
        if (isRegistered<T>(tag)) {
            permanent = isPermanent(key<T>(tag));
            removeEntry(key<T>(tag), true);
        }
        return put<T>(std::move(instance), permanent, tag);
    }

    // The instance under T and `tag`, or null.
    template <typename T>
    static std::shared_ptr<T> find(const QString& tag = {})
    {
        return std::static_pointer_cast<T>(lookup(key<T>(tag)));
    }

    template <typename T>
    static bool isRegistered(const QString& tag = {})
    {
        return lookup(key<T>(tag)) != nullptr;
    }

    // Removes a non-permanent entry and closes it; false when there was none
    // or it is permanent.
    template <typename T>
    static bool remove(const QString& tag = {})
    {
        return removeEntry(key<T>(tag), false);
    }

    // For tests: removes every non-permanent entry, or every entry at all.
    static void resetForTests(bool includingPermanent = false);

    static int count();

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator==(const Key& o) const { return type == o.type && tag == o.tag; }
    };
    struct Entry {
        std::shared_ptr<void> instance;
        bool permanent = false;
        std::function<void()> close;
    };

    template <typename T>
    static Key key(const QString& tag)
    {
        return Key{std::type_index(typeid(T)), tag};
    }

    template <typename T>
    static Entry makeEntry(const std::shared_ptr<T>& instance, bool permanent)
    {
        Entry e;
        e.instance = instance;
        e.permanent = permanent;
        if constexpr (requires(T& t) { t.onClose(); }) {
            std::weak_ptr<T> weak = instance;
            e.close = [weak] {
                if (auto s = weak.lock()) {
                    s->onClose();
                }
            };
        }
        return e;
    }

    template <typename T>
    static std::shared_ptr<T> adopt(T* instance)
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            return std::shared_ptr<T>(instance, [](T* p) { p->deleteLater(); });
        } else {
            return std::shared_ptr<T>(instance);
        }
    }

    static void insert(Key key, Entry entry);
    static std::shared_ptr<void> lookup(const Key& key);
    static bool isPermanent(const Key& key);
    static bool removeEntry(const Key& key, bool force);
};

// Makes a QObject service held by the container: deleted through deleteLater.
template <typename T, typename... Args>
std::shared_ptr<T> makeService(Args&&... args)
{
    T* p = new T(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<QObject, T>) {
        return std::shared_ptr<T>(p, [](T* o) { o->deleteLater(); });
    } else {
        return std::shared_ptr<T>(p);
    }
}

} // namespace varnhold
