#pragma once

#include <map>

namespace varnhold {

// Damage value to probability, ascending by value, with the smallest and largest value.
// An empty distribution stands for damage that cannot be read; its min and max are 1.
struct DamageDistribution {
    std::map<int, double> probabilities;
    int min = 1;
    int max = 1;

    bool isEmpty() const { return probabilities.empty(); }

    // The uncapped average: the sum of value times probability.
    double mean() const
    {
        double sum = 0.0;
        for (const auto& [value, probability] : probabilities) {
            sum += value * probability;
        }
        return sum;
    }

    // Sets min and max from the values (1 and 1 when there is none).
    void updateRange()
    {
        if (probabilities.empty()) {
            min = max = 1;
        } else {
            min = probabilities.begin()->first;
            max = probabilities.rbegin()->first;
        }
    }

    // Maps every value through f, adding the probabilities of values that meet.
    template <typename F>
    void transformValues(F f)
    {
        std::map<int, double> mapped;
        for (const auto& [value, probability] : probabilities) {
            mapped[f(value)] += probability;
        }
        probabilities = std::move(mapped);
        updateRange();
    }
};

} // namespace varnhold
