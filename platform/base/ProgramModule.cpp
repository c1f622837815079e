#include "platform/base/ProgramModule.h"

#include "platform/base/ProgramFiles.h"
#include "platform/base/SystemLog.h"

#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

ProgramModule loadModule(const std::string& path, const std::string& entry) {
    // RTLD_LOCAL: what the module brings along stays the module's, and nothing the program
    // loads later binds to it by accident.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return {nullptr, why ? why : "can't load " + path};
    }
    dlerror();
    void* function = dlsym(library, entry.c_str());
    if (!function) {
        dlclose(library);
        return {nullptr, path + " has no " + entry};
    }
    return {function, {}};
}

const ProgramModule& programModule(const std::string& fileName, const std::string& entry,
                                   const std::string& feature) {
    struct Slot {
        std::once_flag loaded;
        ProgramModule module;
    };
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Slot>> slots;
    Slot* slot = nullptr;
    {
        // Held only to find the slot: loading one module (which may take a while) holds up
        // nobody who asks for another.
        std::lock_guard lock(mutex);
        auto& found = slots[fileName];
        if (!found) found = std::make_unique<Slot>();
        slot = found.get();
    }
    std::call_once(slot->loaded, [&] {
        const std::string folder = programModulesFolder();
        if (folder.empty())
            slot->module = {nullptr, "no lib/tovrelle folder near the program"};
        else
            slot->module = loadModule(folder + "/" + fileName, entry);
        if (!slot->module.entry) systemLog(feature + " can't be used: " + slot->module.problem);
    });
    return slot->module;
}

} // namespace platform
