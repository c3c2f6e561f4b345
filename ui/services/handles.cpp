#include "ui/services/handles.h"

#include <QRandomGenerator>
#include <algorithm>

namespace qx::ui {

MessageTarget::~MessageTarget() {
    handles().removeTarget(this);
}

HandleRegistry::HandleRegistry()
    : next_(static_cast<long long>(QRandomGenerator::system()->bounded(1'000'000, 1'000'000'001))) {
}

HandleRegistry::HandleRegistry(long long firstHandle)
    : next_(std::clamp(firstHandle, 1LL, kMaxHandle)) {}

long long HandleRegistry::add(MessageTarget* target) {
    if (!target) return 0;
    // There are ten billion numbers and a handful of windows: the loop ends at once in practice
    // and in any case before it has gone round.
    while (targets_.contains(next_)) next_ = next_ == kMaxHandle ? 1 : next_ + 1;
    const long long handle = next_;
    targets_.emplace(handle, target);
    next_ = next_ == kMaxHandle ? 1 : next_ + 1;
    return handle;
}

void HandleRegistry::remove(long long handle) {
    targets_.erase(handle);
}

void HandleRegistry::replace(long long handle, MessageTarget* target) {
    const auto it = targets_.find(handle);
    if (it == targets_.end()) return;
    if (target)
        it->second = target;
    else
        targets_.erase(it);
}

void HandleRegistry::removeTarget(const MessageTarget* target) {
    std::erase_if(targets_, [target](const auto& entry) { return entry.second == target; });
}

MessageTarget* HandleRegistry::find(long long handle) const {
    const auto it = targets_.find(handle);
    return it == targets_.end() ? nullptr : it->second;
}

// Nothing of the registry is held across the call: the target may add, remove or replace
// handles, itself included, and may delete itself.
bool HandleRegistry::send(long long handle, int message, long long wParam, long long lParam) {
    MessageTarget* target = find(handle);
    if (!target) return false;
    target->handleMessage(message, wParam, lParam);
    return true;
}

// Never destroyed: a window deleted during the program's end still finds the registry to take
// itself out of.
HandleRegistry& handles() {
    static HandleRegistry* const registry = new HandleRegistry;
    return *registry;
}

}  // namespace qx::ui
