/*
 * Opens a shared library and finds functions in it by name, using the handle from the first step;
 * nothing here closes it.
 */
#include "platform/LoadedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* openLibrary(const char* file, std::string& error)
{
    // Local: the library's names do not become anyone else's.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror also clears it, so the one result is kept and tested.
        const char* why = ::dlerror();
        error = why ? why : std::string(file) + " cannot be loaded";
    }
    return handle;
}

void* librarySymbol(void* handle, const char* file, const char* name, std::string& error)
{
    void* address = ::dlsym(handle, name);
    if (!address)
        error = std::string(file) + " lacks " + name;
    return address;
}

} // namespace platform
