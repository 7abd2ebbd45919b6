#pragma once
// Menu data files: property lists "<name>.menudata" in the bundle that describe menu screens. Each
// file is parsed once per run into gameEngineMenuDataCache. Every value of such a file is read
// through the rules here, so a whole file follows one convention: numbers come from numbers or from
// strings that begin with a decimal number, anything else reads 0; image names are plain file names.
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PropertyList.h"

// Parsed files by name (without the extension): a dictionary of root dictionaries.
extern platform::PlistValue* gameEngineMenuDataCache;

// The root dictionary of "<name>.menudata": the cached one, else the bundle file read now and kept
// in the cache. nullptr when the name is not a plain file name, or the file is missing, unreadable
// or not a dictionary (nothing is cached then). The result stays valid for the life of the cache.
const platform::PlistValue* gameEngineMenuDataFile(const std::string& name);

// The value rules: a number as it is (true reads 1), a string by its leading optionally signed
// decimal number ("12" 12, "-3.7" -3.7, "7px" 7, "abc" 0), anything else and a missing key 0.
double gameEngineMenuNumber(const platform::PlistValue& value);
// The number truncated toward zero, held to the int range.
int gameEngineMenuInt(const platform::PlistValue& value);
float gameEngineMenuFloat(const platform::PlistValue& value);
// The string, or nullptr when the key is missing or holds something else.
const std::string* gameEngineMenuString(const platform::PlistValue& value);

// An image or font name as the file names it: its last path component with every "-hd" taken
// out (the file lookup adds the device's suffix again).
std::string gameEngineMenuReducedName(const std::string& name);

// Every occurrence of `from` replaced, left to right.
std::string gameEngineMenuReplacingAll(const std::string& s, const std::string& from, const std::string& to);

// The device classes of menu data: the key suffix of the running device.
enum class GameEngineMenuDeviceClass { Tablet, FourInchPhone, Phone };
GameEngineMenuDeviceClass gameEngineMenuDeviceClass();
// "IPad", "IPhone5" or "IPhone".
const char* gameEngineMenuDeviceSuffix(GameEngineMenuDeviceClass deviceClass);
// The entry's "position<suffix>.x"/".y" for the running device, whole points; no fallback.
CGPoint gameEngineMenuPosition(const platform::PlistValue& entry);
