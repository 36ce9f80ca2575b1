#pragma once
// A shared library loaded when the program first needs it instead of at start: the
// sound player, the mixer and the JPEG decoder are not mapped, nor their relocations
// run, for as long as a clock that never uses them runs. The functions are declared by
// the library's own headers:
//
//   #define ALSA_FUNCTIONS(F) F(snd_mixer_open) F(snd_mixer_close)
//   BRINLOW_LOADED_LIBRARY(AlsaLibrary, "libasound.so.2", ALSA_FUNCTIONS)
//
// declares the struct AlsaLibrary, holding a pointer of each function's own type under
// its own name, and AlsaLibrary::load(error): the library, loaded and looked up on the
// first call, or nullptr with the reason in `error` when it or one of its functions is
// missing. A library that could not be loaded is not tried again.

#include <string>

namespace platform {

// dlopen's handle of `file`, or nullptr with dlerror's text in `error`.
void* openLibrary(const char* file, std::string& error);
// The address of `name` in the library, or nullptr with the reason in `error`.
void* librarySymbol(void* handle, const char* file, const char* name, std::string& error);

} // namespace platform

#define BRINLOW_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define BRINLOW_LIBRARY_LOOKUP(name)                                                                     \
    if (!(library.name = reinterpret_cast<decltype(&::name)>(                                             \
              ::platform::librarySymbol(handle, file, #name, outcome.error))))                            \
        return outcome;

#define BRINLOW_LOADED_LIBRARY(Type, fileName, FUNCTIONS)                                               \
    struct Type {                                                                                         \
        FUNCTIONS(BRINLOW_LIBRARY_POINTER)                                                                \
        static const Type* load(std::string& error)                                                       \
        {                                                                                                 \
            struct Outcome {                                                                              \
                const Type* library = nullptr;                                                            \
                std::string error;                                                                        \
            };                                                                                            \
            static const Outcome loaded = [] {                                                            \
                static Type library;                                                                      \
                Outcome outcome;                                                                          \
                const char* const file = fileName;                                                        \
                void* const handle = ::platform::openLibrary(file, outcome.error);                        \
                if (!handle)                                                                              \
                    return outcome;                                                                       \
                FUNCTIONS(BRINLOW_LIBRARY_LOOKUP)                                                         \
                outcome.library = &library;                                                               \
                return outcome;                                                                           \
            }();                                                                                          \
            if (!loaded.library)                                                                          \
                error = loaded.error;                                                                     \
            return loaded.library;                                                                        \
        }                                                                                                 \
    };
