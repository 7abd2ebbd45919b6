#pragma once
// The platform's named exception: a name that says what kind of programming error it is
// ("GridBase", "Frame Grabber") and a reason in words. what() gives the reason.
#include <stdexcept>
#include <string>

class NSException : public std::runtime_error {
public:
    NSException(std::string name_, const std::string& reason_) : std::runtime_error(reason_), name(std::move(name_)) {}
    std::string reason() const { return what(); }

    std::string name;
};
