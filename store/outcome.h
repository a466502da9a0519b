// Outcome: what an action that a window asks of the logic ended with. It is
// the one way a refusal or a failure travels from the logic to a window.
//
//  - done: the action did all it should (and its write scope committed).
//  - refused: the input or the stored data does not allow the action, and
//    the logic changed nothing. message() is the program's own text (UTF-8,
//    untranslated: the window translates it), with "%1" filled in by
//    argument() when that is not empty; field() names what the user should
//    correct, as the action's own enum (its value 0 for nothing in particular).
//    A refusal without a message is silent: what the action was about is
//    gone (removed meanwhile), and the window just shows its list again.
//  - failed: something outside the user's hands failed, and the action's
//    write scope rolled back what it had written. From the engine (a damaged
//    or lost database file, a full disk or a full file, a revoked lock):
//    failure() is the engine's exception, message() the program's words for
//    a damaged, lost or full file (store/database_failure.h), else the
//    general words (the window shows the engine's own text after them). From elsewhere (a printer, a file): message()
//    and argument() as for a refusal, failure() null.
//
// A logic function that a window calls runs its work through attempt(), so
// an engine error reaches the window as a failed Outcome, never as an
// exception. An action that also hands back a value returns a struct that
// holds an Outcome beside it (Result<T> for one value).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "engine/error.h"

class Outcome {
public:
    Outcome() = default;  // done

    static Outcome refused(std::string message) { return refused(0, std::move(message)); }
    template <class Field>
    static Outcome refused(Field field, std::string message, std::string argument = {}) {
        return Outcome(Kind::refused, int(field), std::move(message), std::move(argument));
    }
    static Outcome failed(const dbException& error);
    static Outcome failed(std::string message, std::string argument = {}) {
        return Outcome(Kind::failed, 0, std::move(message), std::move(argument));
    }

    bool done() const { return kind_ == Kind::done; }
    bool isRefused() const { return kind_ == Kind::refused; }
    bool isFailed() const { return kind_ == Kind::failed; }

    const std::string& message() const { return message_; }
    const std::string& argument() const { return argument_; }
    template <class Field>
    Field field() const {
        return Field(field_);
    }
    // The engine's exception of a failed outcome; null for any other.
    const dbException* failure() const { return failure_ ? &*failure_ : nullptr; }

private:
    enum class Kind { done, refused, failed };
    Outcome(Kind kind, int field, std::string message, std::string argument)
        : kind_(kind), field_(field), message_(std::move(message)), argument_(std::move(argument)) {}

    Kind kind_ = Kind::done;
    int field_ = 0;
    std::string message_;
    std::string argument_;
    std::optional<dbException> failure_;
};

// An Outcome and the value a done action hands back.
template <class T>
struct Result {
    Outcome outcome;
    T value{};
};

// Runs an action that answers an Outcome; an engine error it throws becomes
// a failed Outcome (the action's scopes have rolled back as it left them).
template <class Action>
Outcome attempt(Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const dbException& error) {
        return Outcome::failed(error);
    }
}
