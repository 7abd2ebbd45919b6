#pragma once
// After every test the checks registered here look for what the test left running or set in the
// process (a timer, a transfer, a service global...). What they find fails the test that left it and
// is put right, so the next test starts clean whatever the order.
#include <string>

namespace testsupport {

// Answers what was left behind ("" for nothing) after putting it right.
using LeftoverCheck = std::string (*)();

// For a static registration: `static const bool registered = addLeftoverCheck(&check);`.
bool addLeftoverCheck(LeftoverCheck check);

// Work that another thread finishes for the test, waited for after each test before anything is
// counted (the stores' writes): `static const bool registered = addWorkDrain(&finish);`.
bool addWorkDrain(void (*drain)());

// Installs the listener that runs the checks; called once by main().
void installLeftoverChecks();

}  // namespace testsupport
