/*
 * Stores key and value pairs in one vector, whose order is the order in which the keys were added.
 * Each lookup by key scans that vector from the front, so its cost grows with the number of
 * entries. Insert and the list constructor go through the same scan, which keeps keys unique.
 */
#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace varnhold {

// A small map that keeps its keys in insertion order; replacing a value keeps
// the key where it was. Roster notes and counters come back in the order written.
template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        // A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives a=3,
        // b=2.
        for (const auto& e : entries) {
            insert(e.first, e.second);
        }
    }

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }

    // Points into the vector, so a later insert of a new key or a remove can leave it dangling.
    const V* find(const QString& key) const
    {
        const auto i = indexOf(key);
        return i < 0 ? nullptr : &m_entries[size_t(i)].second;
    }
    V value(const QString& key, const V& fallback = V()) const
    {
        const V* v = find(key);
        return v ? *v : fallback;
    }

    void insert(const QString& key, V value)
    {
        const auto i = indexOf(key);
        if (i >= 0) {
            m_entries[size_t(i)].second = std::move(value);
        } else {
            m_entries.emplace_back(key, std::move(value));
        }
    }
    bool remove(const QString& key)
    {
        const auto i = indexOf(key);
        if (i < 0) {
            return false;
        }
        // Later entries move up one place; a removed key that is inserted again goes to the end.
        m_entries.erase(m_entries.begin() + i);
        return true;
    }

    QList<QString> keys() const
    {
        QList<QString> out;
        out.reserve(size());
        for (const auto& e : m_entries) {
            out.append(e.first);
        }
        return out;
    }

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Order counts: the same pairs inserted in another order compare unequal.
    bool operator==(const OrderedMap& other) const = default;

private:
    qsizetype indexOf(const QString& key) const
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                return qsizetype(i);
            }
        }
        return -1;
    }

    std::vector<Entry> m_entries;
};

using NamedNotes = OrderedMap<QString>;
using NamedCounters = OrderedMap<qint64>;

} // namespace varnhold
