#pragma once

#include "platform/base/KeyValueObservable.h"
#include "platform/base/ValueTransformer.h"

#include <memory>
#include <string>

// Keeps a key path of one object (the dependent) equal to a key path of another (the
// origin), optionally through a value transformer, one way or both ways. Binding copies the
// origin's value to the dependent at once and again after every change of the origin; a
// value equal to the dependent's current one is not written, so two-way bindings settle.
//
// Bindings are usually made with bindKeyPath (ValueBinding.h), which keeps the binder in
// the dependent. A binder made directly lives as long as its owner keeps it:
//
//     auto binder = ValueBinder::create();
//     binder->bindDependent(*button, "enabled", *checkBox, "state", nullptr);
//     binder->setTwoWayBinding(true);   // changes of the button reach the box, too
//
// Neither object is kept alive by the binder: unbind before either goes away. Objects
// whose values change by user action (controls) announce those changes through their
// key-value observing like any other object, so one binder class serves every origin.
class ValueBinder {
public:
    static std::shared_ptr<ValueBinder> create();

    ValueBinder(const ValueBinder&) = delete;
    ValueBinder& operator=(const ValueBinder&) = delete;

    // Binds `dependentKeyPath` of `dependent` to `originKeyPath` of `origin`, ending any
    // earlier binding of this binder (and binding its reverse binder anew when two-way).
    void bindDependent(platform::KeyValueObservable& dependent, std::string dependentKeyPath,
                       platform::KeyValueObservable& origin, std::string originKeyPath,
                       std::shared_ptr<const platform::ValueTransformer> transformer);

    // The origin's value, through the transformer: forward, or in reverse on the reverse
    // binder of a two-way binding.
    platform::Value originValue() const;

    // Writes `originValue()` to the dependent unless the dependent already holds an equal
    // value. Does nothing before the binder is bound.
    void setDependentValueToOriginValue();

    bool twoWayBinding() const { return twoWayBinding_; }
    // Switched on, changes of the dependent are carried back to the origin (through the
    // transformer's reverse direction) by a reverse binder that this binder owns. On a
    // binder not bound yet, the reverse binder is made when it is bound.
    void setTwoWayBinding(bool twoWayBinding);

    // True on the binder that carries values back from dependent to origin.
    bool isReverseBinder() const { return isReverseBinder_; }

    platform::KeyValueObservable* dependent() const { return dependent_; }
    const std::string& dependentKeyPath() const { return dependentKeyPath_; }
    platform::KeyValueObservable* origin() const { return origin_; }
    const std::string& originKeyPath() const { return originKeyPath_; }
    const std::shared_ptr<const platform::ValueTransformer>& transformer() const {
        return transformer_;
    }
    const std::shared_ptr<ValueBinder>& reverseBinder() const { return reverseBinder_; }

    // Writes one line to the system log for debugging a binding:
    // "<prefix>: <class>:<address> '<key path>' <value> <- <class>:<address> '<key path>'
    // <value> (<- <untransformed value>)", the last part only when the transformer changed
    // the origin's value.
    void dumpValues(const std::string& prefix) const;

private:
    ValueBinder() = default;

    void makeReverseBinder();

    bool twoWayBinding_ = false;
    bool isReverseBinder_ = false;
    platform::KeyValueObservable* dependent_ = nullptr; // not owned
    std::string dependentKeyPath_;
    platform::KeyValueObservable* origin_ = nullptr; // not owned
    std::string originKeyPath_;
    std::shared_ptr<const platform::ValueTransformer> transformer_;
    std::shared_ptr<ValueBinder> reverseBinder_;
    platform::ObserverToken originToken_;
};
