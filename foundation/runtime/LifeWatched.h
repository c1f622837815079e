#pragma once

#include "foundation/runtime/LifeWatch.h"

#include <boost/core/demangle.hpp>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace OV {

// The base that makes a class watchable by the life watch (LifeWatch.h), named by its
// demangled type name: class Recorder : public OV::LifeWatched<Recorder> { ... };
//
// C++ tells an object's own class only once it is complete, after the constructors and
// before the destructors, where a base's construction and destruction happen. So a
// subclass that wants to be logged and watched under its own name says so, with
// LifeWatchedSubclass<itself> as its first base:
//
//     class TestRecorder : OV::LifeWatchedSubclass<TestRecorder>, public Recorder { ... };
template <class T> class LifeWatched {
protected:
    LifeWatched() {
        if (!LifeWatch::isOn()) return;
        subclassName_ = LifeWatch::takeSubclassName(this);
        LifeWatch::constructed(self(), name(), baseName());
    }
    LifeWatched(const LifeWatched&) : LifeWatched() {}
    LifeWatched& operator=(const LifeWatched&) { return *this; } // the name stays the object's
    ~LifeWatched() {
        if (LifeWatch::isOn()) LifeWatch::destroyed(self(), name(), baseName());
    }

private:
    const void* self() const { return static_cast<const T*>(this); }
    static const std::string& className() {
        static const std::string name = boost::core::demangle(typeid(T).name());
        return name;
    }
    const std::string& name() const { return subclassName_ ? *subclassName_ : className(); }
    std::string_view baseName() const {
        return subclassName_ ? std::string_view(className()) : std::string_view();
    }

    // The class of a subclass that named itself; null for T's own objects and the others.
    const std::string* subclassName_ = nullptr;
};

// The first base of a subclass of a watchable class that is logged and watched under its
// own name (see LifeWatched above). It costs nothing while the watch is off.
template <class S> class LifeWatchedSubclass {
protected:
    LifeWatchedSubclass() {
        if (LifeWatch::isOn()) LifeWatch::willConstructSubclass(this, sizeof(S), &className());
    }
    LifeWatchedSubclass(const LifeWatchedSubclass&) : LifeWatchedSubclass() {}
    LifeWatchedSubclass& operator=(const LifeWatchedSubclass&) = default;
    ~LifeWatchedSubclass() { LifeWatch::forgetSubclassName(this); }

private:
    static const std::string& className() {
        static const std::string name = boost::core::demangle(typeid(S).name());
        return name;
    }
};

// A collection of pointers (plain or smart) and its elements, each named by its type (an
// element of a class with virtual functions by its own class), for a developer's log:
//
//     OV::logMessage("%s", OV::dumpCollection(recorders, true).c_str());
template <class Collection>
std::string dumpCollection(const Collection& collection, bool multiLine) {
    std::vector<LifeWatch::Dumped> elements;
    for (const auto& element : collection) {
        if (!element) {
            elements.push_back({nullptr, {}});
            continue;
        }
        const auto& object = *element;
        using Element = std::remove_cvref_t<decltype(object)>;
        const void* address = &object;
        if constexpr (std::is_polymorphic_v<Element>) address = dynamic_cast<const void*>(&object);
        elements.push_back({address, boost::core::demangle(typeid(object).name())});
    }
    return LifeWatch::dumpCollection(
        {&collection, boost::core::demangle(typeid(collection).name())}, elements, multiLine);
}

} // namespace OV
