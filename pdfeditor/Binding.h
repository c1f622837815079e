#pragma once

#include <functional>
#include <utility>

// A read-write handle on a value someone else keeps (a SwiftUI-style binding): the host
// decides where the value lives, the view reads and writes it through these two functions.
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        return {[value] { return value; }, [](T) {}};
    }
    // A binding to a variable that outlives the binding.
    static Binding to(T& variable) {
        return {[&variable] { return variable; },
                [&variable](T value) { variable = std::move(value); }};
    }
};
