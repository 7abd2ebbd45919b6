// The program: hands control to the application run loop with the game's delegate class.
#include "game/screens/GameEngine.h"
#include "platform/app/UIApplication.h"

int main(int argc, char* argv[]) {
    GameEngine::registerClasses();
    NSAutoreleasePool pool;
    return UIApplicationMain(argc, argv, nullptr, "GameEngineAppDelegate");
}
