#pragma once

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A back-and-forward history with a current position, as browsers keep one: objects oldest
// first, `historyIndex` the current one (-1 for none). With a defaults store set, the
// history is written there after every change (the index is not). Objects compare with ==;
// the history holds an object once unless `allowsDuplicates`.
//
//     HistoryTracker<std::string> history;
//     history.navigateToObject("Inbox");
//     history.navigateToObject("Work");
//     history.navigateBack();            // current: "Inbox"
//
// Main thread only.
template <class Object> class HistoryTracker {
public:
    using Serialize = std::function<std::optional<platform::Value>(const Object&)>;
    using Deserialize = std::function<std::optional<Object>(const platform::Value&)>;

    bool allowsDuplicates() const { return allowsDuplicates_; }
    void setAllowsDuplicates(bool allows) { allowsDuplicates_ = allows; }
    bool wrapsAround() const { return wrapsAround_; }
    void setWrapsAround(bool wraps) { wrapsAround_ = wraps; }
    std::int64_t historyIndex() const { return historyIndex_; }
    void setHistoryIndex(std::int64_t index) { historyIndex_ = index; }
    const std::vector<Object>& history() const { return history_; }

    // Keeps the history in `defaults` under `key` from now on, and replaces it with the one
    // stored there (values that don't deserialize are skipped). The index stays.
    void useHistoryDefaults(std::shared_ptr<platform::UserDefaults> defaults, std::string key,
                            Serialize serialize, Deserialize deserialize) {
        defaults_ = std::move(defaults);
        key_ = std::move(key);
        serialize_ = std::move(serialize);
        deserialize_ = std::move(deserialize);
        history_.clear();
        for (const auto& value : defaults_->arrayForKey(key_).value_or(platform::Value::Array()))
            if (auto object = deserialize_(value)) history_.push_back(std::move(*object));
    }

    void maySaveHistoryToDefaults() {
        if (!defaults_) return;
        platform::Value::Array values;
        for (const auto& object : history_)
            if (auto value = serialize_(object)) values.push_back(std::move(*value));
        defaults_->set(key_, platform::Value(std::move(values)));
    }

    // These leave the index where it is.
    void replaceHistory(std::vector<Object> history) {
        history_ = std::move(history);
        maySaveHistoryToDefaults();
    }
    void addHistoryObject(Object object) {
        history_.push_back(std::move(object));
        maySaveHistoryToDefaults();
    }
    void insertHistoryObject(Object object, std::size_t index) {
        history_.insert(history_.begin() + std::ptrdiff_t(std::min(index, history_.size())),
                        std::move(object));
        maySaveHistoryToDefaults();
    }

    std::optional<Object> currentHistoryObject() const { return at(historyIndex_); }

    // Makes the object current right after the current one; without duplicates it leaves
    // its old places first. What came after stays reachable forward.
    void navigateToObject(const Object& object) {
        std::int64_t position =
            allowsDuplicates_ ? historyIndex_ : removeObjectWithoutChangingHistoryIndex(object);
        position = std::max<std::int64_t>(position, -1);
        history_.insert(history_.begin() + std::ptrdiff_t(position + 1), object);
        maySaveHistoryToDefaults();
        historyIndex_ = position + 1;
    }

    // Drops what came after the current object and appends the object as the new current
    // one, unless it is the current one already (without duplicates).
    void navigateForwardToObject(const Object& object) {
        if (!allowsDuplicates_ && currentHistoryObject() == object) return;
        if (historyIndex_ + 1 < std::int64_t(history_.size()))
            history_.erase(history_.begin() + std::ptrdiff_t(historyIndex_ + 1), history_.end());
        history_.push_back(object);
        maySaveHistoryToDefaults();
        ++historyIndex_;
    }

    void navigateForward() {
        if (historyIndex_ < 0 || historyIndex_ + 1 >= std::int64_t(history_.size())) {
            if (wrapsAround_ && !history_.empty()) historyIndex_ = 0;
            return;
        }
        ++historyIndex_;
    }

    void navigateBack() {
        if (historyIndex_ >= 1)
            --historyIndex_;
        else if (wrapsAround_ && !history_.empty())
            historyIndex_ = std::int64_t(history_.size()) - 1;
    }

    std::optional<Object> nextHistoryObject() const {
        if (historyIndex_ < 0) return std::nullopt;
        if (historyIndex_ + 1 < std::int64_t(history_.size())) return at(historyIndex_ + 1);
        return wrapsAround_ ? at(0) : std::nullopt;
    }

    std::optional<Object> previousHistoryObject() const {
        if (historyIndex_ < 0) return std::nullopt;
        if (historyIndex_ >= 1) return at(historyIndex_ - 1);
        return wrapsAround_ ? at(std::int64_t(history_.size()) - 1) : std::nullopt;
    }

    // Removes every occurrence; answers where the current object stands afterwards (one
    // before it when it was removed itself).
    std::int64_t removeObjectWithoutChangingHistoryIndex(const Object& object) {
        std::int64_t position = historyIndex_;
        for (std::int64_t index = std::int64_t(history_.size()) - 1; index >= 0; --index) {
            if (!(history_[std::size_t(index)] == object)) continue;
            if (index <= historyIndex_) --position;
            history_.erase(history_.begin() + std::ptrdiff_t(index));
        }
        maySaveHistoryToDefaults();
        return position;
    }

    void removeObjectFromHistory(const Object& object) {
        std::int64_t position = removeObjectWithoutChangingHistoryIndex(object);
        if (history_.empty())
            historyIndex_ = -1;
        else if (position < 0)
            historyIndex_ = wrapsAround_ ? std::int64_t(history_.size()) - 1 : 0;
        else
            historyIndex_ = position;
    }

private:
    std::optional<Object> at(std::int64_t index) const {
        if (index < 0 || index >= std::int64_t(history_.size())) return std::nullopt;
        return history_[std::size_t(index)];
    }

    bool allowsDuplicates_ = false;
    bool wrapsAround_ = false;
    std::int64_t historyIndex_ = -1;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
    Serialize serialize_;
    Deserialize deserialize_;
    std::vector<Object> history_;
};
