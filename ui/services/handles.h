// Window handles: what a note's record keeps in its handle field so that other parts of the
// program can reach the note's open window. A handle is a positive integer that fits the field,
// N(10,0), so at most 9,999,999,999.
//
// Handles outlive the windows they named: the field keeps the number after the window closed,
// after the program ended, and in copies of the record (the trash, a restored note). Sending to
// such a stale handle must do nothing. Within a run the registry never hands a number out twice;
// across runs it starts from a random base, so that a number stored by an earlier run is very
// unlikely to name a window of this one.
//
// The registry belongs to the user-interface thread; it is not locked.
#pragma once

#include <unordered_map>

namespace qx::ui {

// Window messages the notes understand, with the numbers they have always had.
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_NOTEHIDE = WM_USER + 2;
inline constexpr int WM_NOTESHUTDOWN = WM_USER + 3;
inline constexpr int WM_NOTEPROPS = WM_USER + 4;
// The note's text was changed in its record by another window: the note shows what it holds now.
inline constexpr int WM_NOTETEXT = WM_USER + 5;
inline constexpr int SC_CLOSE = 0xF060;

// Something a handle can name: a note window.
class MessageTarget {
  public:
    // A target that goes away while a handle still names it takes itself out of the
    // process-wide registry, so the handle turns stale instead of dangling.
    virtual ~MessageTarget();
    virtual void handleMessage(int message, long long wParam, long long lParam) = 0;
};

class HandleRegistry {
  public:
    static constexpr long long kMaxHandle = 9'999'999'999LL;

    // Starts from a random base between 1,000,000 and 1,000,000,000.
    HandleRegistry();
    // Starts from `firstHandle` (clamped to 1..kMaxHandle); for tests.
    explicit HandleRegistry(long long firstHandle);
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // A new handle for `target`: the number after the last one handed out, wrapping from
    // kMaxHandle to 1 and skipping numbers in use. A null target gets 0, which names nothing.
    long long add(MessageTarget* target);
    // The handle names nothing from now on; unknown handles are ignored.
    void remove(long long handle);
    // The handle names `target` from now on (a window re-created to change its style keeps its
    // handle). An unknown handle stays unknown; a null target removes the handle.
    void replace(long long handle, MessageTarget* target);
    // Every handle that names `target` names nothing from now on.
    void removeTarget(const MessageTarget* target);
    // What the handle names, or nullptr.
    MessageTarget* find(long long handle) const;
    // Calls the named target's handleMessage at once and returns true; false, doing nothing,
    // when the handle is stale, unknown or 0. The target may remove itself, or be deleted,
    // while it handles the message.
    bool send(long long handle, int message, long long wParam = 0, long long lParam = 0);

    std::size_t size() const { return targets_.size(); }

  private:
    std::unordered_map<long long, MessageTarget*> targets_;
    long long next_;
};

// The process-wide registry of the note windows.
HandleRegistry& handles();

}  // namespace qx::ui
