// Loading the file-name lookup list from arbitrary bytes, then resolving every name it maps.
#include <cstdint>
#include <string>

#include "engine/textures/QNFileUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "input.plist");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    QNFileUtils* fu = QNFileUtils::sharedFileUtils();
    fu->setFilenameLookup({});
    fu->purgeCachedEntries();
    fu->loadFilenameLookupDictionaryFromFile(path);
    auto table = fu->filenameLookup();
    for (const auto& entry : table) fu->fullPathForFilename(entry.first);
    return 0;
}
