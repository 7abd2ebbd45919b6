// A preload (LD_PRELOAD=libvirtual_pad_probe.so) that gives a program one game controller, one of
// SDL's virtual joysticks, played from outside: with VIRTUAL_PAD=<file>, the lines appended to that
// file are read each time the program polls SDL for events, one action a line:
//   attach | detach | down <button> | up <button> | press <button> | axis <axis> <value>
// Buttons: a b x y back guide start leftstick rightstick leftshoulder rightshoulder up down left
// right. Axes: leftx lefty rightx righty lefttrigger righttrigger, values -32768 to 32767. A press
// lets go three polls later, so the program sees the button down and then up. Each action is
// echoed on stderr ("virtual-pad: <line>").
//
// SDL is the program's own, found when first needed; nothing of SDL is linked into the probe.
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int (*realPoll)(SDL_Event*);
static SDL_Joystick* pad;
static int padIndex = -1;
static FILE* commands;
static char pending[256];
static size_t pendingLength;
static int releaseButton = -1, releaseIn;

#define SDL_FN(name) ((__typeof__(&name))dlsym(RTLD_DEFAULT, #name))

static int buttonNamed(const char* name) {
    static const char* const names[] = {"a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick",
                                        "leftshoulder", "rightshoulder", "up", "down", "left", "right"};
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); ++i)
        if (strcmp(name, names[i]) == 0) return i;  // SDL_GameControllerButton's order
    return -1;
}

static int axisNamed(const char* name) {
    static const char* const names[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); ++i)
        if (strcmp(name, names[i]) == 0) return i;  // SDL_GameControllerAxis's order
    return -1;
}

static void attach(void) {
    if (pad) return;
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "virtual pad";
    padIndex = SDL_FN(SDL_JoystickAttachVirtualEx)(&desc);
    if (padIndex < 0) {
        fprintf(stderr, "virtual-pad: cannot attach (%s)\n", SDL_FN(SDL_GetError)());
        return;
    }
    pad = SDL_FN(SDL_JoystickOpen)(padIndex);
}

static void detach(void) {
    if (!pad) return;
    SDL_FN(SDL_JoystickClose)(pad);
    SDL_FN(SDL_JoystickDetachVirtual)(padIndex);
    pad = NULL;
    padIndex = -1;
}

static void act(char* line) {
    char verb[32] = "", what[32] = "";
    int value = 0;
    if (sscanf(line, "%31s %31s %d", verb, what, &value) < 1) return;
    fprintf(stderr, "virtual-pad: %s\n", line);
    if (strcmp(verb, "attach") == 0) return attach();
    if (strcmp(verb, "detach") == 0) return detach();
    if (!pad) return;
    if (strcmp(verb, "axis") == 0) {
        const int axis = axisNamed(what);
        if (axis >= 0) SDL_FN(SDL_JoystickSetVirtualAxis)(pad, axis, (Sint16)value);
        return;
    }
    const int button = buttonNamed(what);
    if (button < 0) return;
    const int down = strcmp(verb, "down") == 0 || strcmp(verb, "press") == 0;
    SDL_FN(SDL_JoystickSetVirtualButton)(pad, button, down ? SDL_PRESSED : SDL_RELEASED);
    if (strcmp(verb, "press") == 0) {
        releaseButton = button;
        releaseIn = 3;
    }
}

// New whole lines of the file, each acted on; at most one press waits for its release at a time.
static void readCommands(void) {
    if (!commands) {
        const char* path = getenv("VIRTUAL_PAD");
        if (!path || !(commands = fopen(path, "r"))) return;
    }
    if (releaseButton >= 0) {
        if (--releaseIn > 0) return;
        if (pad) SDL_FN(SDL_JoystickSetVirtualButton)(pad, releaseButton, SDL_RELEASED);
        releaseButton = -1;
        return;  // the release is seen before the next action
    }
    for (int c; (c = fgetc(commands)) != EOF;) {
        if (c != '\n') {
            if (pendingLength + 1 < sizeof pending) pending[pendingLength++] = (char)c;
            continue;
        }
        pending[pendingLength] = '\0';
        pendingLength = 0;
        act(pending);
        if (releaseButton >= 0) return;
    }
    clearerr(commands);  // more may be appended
}

int SDL_PollEvent(SDL_Event* event) {
    if (!realPoll) realPoll = (int (*)(SDL_Event*))dlsym(RTLD_NEXT, "SDL_PollEvent");
    if (SDL_FN(SDL_WasInit)(SDL_INIT_GAMECONTROLLER)) readCommands();
    return realPoll ? realPoll(event) : 0;
}
