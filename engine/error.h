// The engine's error state.
//
// Every engine operation reports a failure the same way: it records a numeric code and a message
// with SetEngineError and returns a neutral result. With error reporting on, the failure is handed
// at once to HandleEngineError, which raises EQuorvexError (raise errors on) or shows a stop box
// and ends the program; with reporting off the caller reads the code. Messages end with the
// failing operation in square brackets: "Unable to flush file [FlushFile]".
//
// Codes are the Windows error numbers for system failures (2 file not found, 32 sharing
// violation, ...), 100-106 for file input/output, 150-162 for the old critical errors, 200-209
// for run-time errors, and 210-266 and 1003-1300 for the engine's own conditions.
//
// The state exists once per process and is used from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace qx {

class EQuorvexError : public std::exception {
public:
    explicit EQuorvexError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

using ErrorHook = void (*)();

struct EngineErrorState {
    std::uint16_t code = 0;       // the last failure of the current operation
    std::uint16_t lastCode = 0;   // kept until ErrorMessage reads it
    std::string lastMessage;
    bool reporting = true;        // hand failures to HandleEngineError at once
    bool raiseErrors = false;     // the handler raises instead of ending the program
    ErrorHook hook = nullptr;     // replaces the handler's own action when set
    bool halted = false;          // the handler has ended the program; ignore the rest
};

EngineErrorState& engineErrors();

// The current operation's error code; 0 when it has not failed.
inline std::uint16_t EngineErrorCode() { return engineErrors().code; }
// Most operations start with this.
inline void ClearEngineError() { engineErrors().code = 0; }

void SetEngineError(std::uint16_t code, const std::string& message);
// Records a failure without calling the handler, for the few operations that only note it.
void NoteEngineError(std::uint16_t code, const std::string& message);
// Records a failure that must interrupt the operation whatever the reporting setting: with
// reporting on the handler has raised (or ended the program) already; with it off this raises
// EQuorvexError with the text ErrorMessage returns.
[[noreturn]] void RaiseEngineError(std::uint16_t code, const std::string& message);
void HandleEngineError();
// Empty for 0, else "Error # " + code + " (" + its text + ")".
std::string ErrorCodeText(std::uint16_t code);
std::string TakeLastMessage();
// Empty when no error is waiting, else ErrorCodeText + CR LF + TakeLastMessage; reads it once.
std::string ErrorMessage();
bool SetErrorReporting(bool on);
bool SetRaiseErrors(bool on);

// Frees what the pointer owns and empties it; an empty pointer is error 9.
template <typename T>
void FreeEngineMem(std::unique_ptr<T>& p) {
    if (!p) {
        SetEngineError(9, "Attempt to free NIL pointer [FreeMem()]");
        return;
    }
    p.reset();
}

// Back to the start-of-process state (tests).
void ResetEngineErrors();

}  // namespace qx
