#pragma once
// Keys of the data-file cipher (encrypt() in NSDataExtension.h), one per kind of data file. The
// cipher only keeps casual eyes off the bundled files; these strings are not secrets, and the
// content generator enciphers with the same ones. Changing one makes existing files unreadable.

// Coin-shop definitions (".csd"), 10 characters.
inline constexpr char kGameEngineKeyCoinShop[] = "brx-csd-k1";
// Physics models (".model"), 16 characters.
inline constexpr char kGameEngineKeyPhysicModel[] = "brondix-models-7";
// Animated characters (".character"), 10 characters.
inline constexpr char kGameEngineKeyCharacter[] = "brx-chr-k4";
// Landscape levels, 13 characters; distinct from the other data files' keys.
inline constexpr char kGameEngineKeyLevel[] = "brondix-lvl-9";
