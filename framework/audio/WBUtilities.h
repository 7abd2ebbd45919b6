#pragma once
#include <string>

class WBUtilities {
public:
    // An absolute path unchanged; otherwise the last component looked up in the resource bundle,
    // in the folder made of the other components; the input itself when there is no such resource.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};
