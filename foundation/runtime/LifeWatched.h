#pragma once

#include "foundation/runtime/LifeWatch.h"

#include <boost/core/demangle.hpp>
#include <string>
#include <typeinfo>

namespace OV {

// The base that makes a class watchable by the life watch (LifeWatch.h), named by its
// demangled type name: class Recorder : public OV::LifeWatched<Recorder> { ... };
template <class T> class LifeWatched {
protected:
    LifeWatched() {
        if (LifeWatch::isOn()) LifeWatch::constructed(self(), className());
    }
    LifeWatched(const LifeWatched&) : LifeWatched() {}
    LifeWatched& operator=(const LifeWatched&) = default;
    ~LifeWatched() {
        if (LifeWatch::isOn()) LifeWatch::destroyed(self(), className());
    }

private:
    const void* self() const { return static_cast<const T*>(this); }
    static std::string className() { return boost::core::demangle(typeid(T).name()); }
};

} // namespace OV
