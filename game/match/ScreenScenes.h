#pragma once
// The screens a match hands over to, made by name ("MenuLayer", "HelpLayer", "FastLayer1",
// "SeasonLayer2"). The screens register their scene makers; the match asks for them when it is
// left, so it needs no screen's header.
#include <functional>
#include <string>

class QNScene;

using ScreenSceneMaker = std::function<QNScene*()>;

// Replaces any maker of that name; an empty maker removes it.
void registerScreenScene(const std::string& name, ScreenSceneMaker maker);
// A new autoreleased scene of that name, or nullptr when no screen of that name is registered.
QNScene* screenScene(const std::string& name);
