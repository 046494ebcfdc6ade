// Error values: a failure is a value that carries one message text.
//
//   errors::Error err = errors::New("non-existing entity referenced in return");
//   err.Message();                 // the text, unchanged
//   err == errors::New(err.Message())  // true: equal messages, equal errors
//
// Errors are returned, never thrown, by the reader and the converter.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace errors {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    [[nodiscard]] const std::string& Message() const noexcept { return message_; }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
};

// Makes an error from its message, as a reader expects to see it written.
[[nodiscard]] inline Error New(std::string_view message) { return Error(std::string(message)); }

}  // namespace errors
